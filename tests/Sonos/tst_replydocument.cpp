/*
 * Feeds XML documents to ReplyDocument and compares its verdicts with fixed expectations. A data
 * function fills a table and the test of the same name runs once per row. Two of the tests pass a
 * row's bytes to isWhole as text, through QString::fromUtf8, and to decodedOnce raw, so a rule
 * kept on only one of the two ways shows up. decodedOnce is mostly judged by whether it returns a
 * value, and in one test by the bytes it returns; firstTexts is judged by the texts it picks out.
 */
#include "Sonos/ReplyDocument.h"
#include "support/FakeSpeaker.h"

#include <QTest>

#include <array>

namespace {

const QString avTransport = QStringLiteral("urn:schemas-upnp-org:service:AVTransport:1");
const QString topology = QStringLiteral("urn:schemas-upnp-org:service:ZoneGroupTopology:1");

// Replies as speakers send them: values escaped once more inside the SOAP
// body, a zone group state with an escaped name and a DIDL-Lite track.
QList<std::pair<const char *, QByteArray>> replies()
{
    const QString state = QStringLiteral(
        "<ZoneGroupState><ZoneGroups><ZoneGroup Coordinator=\"RINCON_A01400\" ID=\"RINCON_A01400:1\">"
        "<ZoneGroupMember UUID=\"RINCON_A01400\" Location=\"http://192.168.1.20:1400/xml/device_description.xml\" "
        "ZoneName=\"Mom &amp; Dad\"/></ZoneGroup></ZoneGroups><VanishedDevices></VanishedDevices></ZoneGroupState>");
    const QString track = QStringLiteral(
        "<DIDL-Lite xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><item id=\"-1\"><dc:title>Don&apos;t Stop"
        "</dc:title><dc:creator>Queen</dc:creator></item></DIDL-Lite>");
    // Only the bodies are kept, since the cut test needs the XML alone and no status or headers.
    // The first member of each pair becomes the row's name, so the names must stay distinct.
    return {
        {"zone group state", FakeSpeaker::soapReply(topology, "GetZoneGroupState", {{"ZoneGroupState", state}}).body},
        {"position", FakeSpeaker::soapReply(avTransport, "GetPositionInfo",
                         {{"Track", "1"}, {"TrackMetaData", track}, {"RelTime", "0:01:27"}}).body},
        {"fault", FakeSpeaker::fault(701).body},
    };
}

// An element with `count` attributes, its name `name`.
QByteArray manyAttributes(const QByteArray &name, int count)
{
    // For the name "r" and a count of 2 the result is <r a0="" a1=""/>. The number in each
    // attribute name keeps the names distinct, so a refusal can come from the count or the
    // characters but not from a repeated attribute.
    QByteArray document = "<" + name;
    for (int i = 0; i < count; ++i)
        document += " a" + QByteArray::number(i) + "=\"\"";
    return document + "/>";
}

} // namespace

// A speaker's reply read to its end: whether it is one whole XML document,
// as text and as UTF-8 bytes (the zone group reply's way), which decodes its
// entities in the same walk.
class ReplyDocumentTest : public QObject {
    Q_OBJECT

private slots:
    // What Qt's XML reader takes for a document, the walk takes: each row is
    // a rule the walk applies itself, or a document it leaves to Qt's reader
    // (a document type declaration, another encoding).
    void wholeDocuments_data()
    {
        // asText is what isWhole must answer for the document read as a QString, asBytes whether
        // decodedOnce must return a value for the raw bytes. The two differ in one row alone, the
        // doubled byte order mark; a new row normally repeats the same value.
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("asText");
        QTest::addColumn<bool>("asBytes");
        QTest::newRow("element alone") << QByteArray("<r/>") << true << true;
        QTest::newRow("declaration, comments and instructions around the root")
            << QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n"
                          "<!-- c --><?p x?><r/>\n<!-- after --><?q?>\n")
            << true << true;
        // QString::fromUtf8 drops a leading byte order mark, so the text way never sees this one.
        // The bytes way gets it and has to step over it before it looks for the declaration, which
        // may only stand at the very start.
        QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf<?xml version='1.0'?><r/>") << true << true;
        // Covers both kinds of quotes, white space around "=", a bare apostrophe and a bare >
        // inside a double-quoted value, an empty value and a prefixed name. The prefix d is
        // declared nowhere, so an undeclared namespace is no reason to refuse.
        QTest::newRow("attributes")
            << QByteArray("<r a=\"1\" b = '2' c=\"&lt;&#34;&#x27;'&gt;>\" d:e=\"\"/>") << true << true;
        // Has each predefined entity, decimal and hexadecimal references, and raw characters of
        // two, three and four UTF-8 bytes. The "]]" followed by a space and the "]&gt;" must both
        // pass, because only the literal run "]]>" is forbidden in character data.
        QTest::newRow("references and characters")
            << QByteArray("<r>&lt;&gt;&amp;&quot;&apos; &#9;&#x10FFFF;&#xe000; \xc3\xa9 \xe4\xb8\xad "
                          "\xf0\x9f\x8e\xb5 \xef\xbf\xbd ]] ]&gt; </r>") << true << true;
        // The "]] " inside the section lacks the > right after it, so the section goes on and
        // closes at the later "]]>". Neither <a> nor the bare ampersand counts as markup in there.
        QTest::newRow("CDATA holding markup") << QByteArray("<r><![CDATA[<a> & ]] ]]></r>") << true << true;
        QTest::newRow("nested with space before the end of an end tag")
            << QByteArray("<a:b><c>t</c ><d/></a:b>") << true << true;
        // Well-formed XML, yet expected to be refused in both forms: a reply with a document type
        // declaration does not count as a document here, whether or not the declaration has any
        // content.
        QTest::newRow("document type declaration") << QByteArray("<!DOCTYPE r><r/>") << false << false;
        // The declared name alone does not make the document unacceptable. Its bytes are plain
        // ASCII, which read the same in ISO-8859-1 and in UTF-8, so both ways can agree on it.
        QTest::newRow("encoding other than UTF-8 declared")
            << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r/>") << true << true;
        QTest::newRow("empty") << QByteArray("") << false << false;
        QTest::newRow("white space only") << QByteArray(" \n") << false << false;
        QTest::newRow("declaration only") << QByteArray("<?xml version=\"1.0\"?>") << false << false;
        QTest::newRow("cut in a start tag's name") << QByteArray("<r><va") << false << false;
        QTest::newRow("cut in an attribute value") << QByteArray("<r a=\"1") << false << false;
        QTest::newRow("cut after an attribute") << QByteArray("<r a=\"1\"") << false << false;
        QTest::newRow("cut in a reference") << QByteArray("<r>&am") << false << false;
        // The inner element is complete here and only the root is still open, so a check that
        // looks for a closed value and not for the end of the root would wrongly pass it.
        QTest::newRow("cut after the last element's text") << QByteArray("<r><v>3</v>") << false << false;
        QTest::newRow("cut in an end tag") << QByteArray("<r><v>3</v></") << false << false;
        QTest::newRow("cut before the last >") << QByteArray("<r><v>3</v></r") << false << false;
        QTest::newRow("cut in a comment") << QByteArray("<r/><!-- c -") << false << false;
        QTest::newRow("cut in CDATA") << QByteArray("<r><![CDATA[x]]") << false << false;
        QTest::newRow("cut in an instruction") << QByteArray("<r/><?p x?") << false << false;
        QTest::newRow("cut in the declaration") << QByteArray("<?xml version=\"1.0\"") << false << false;
        QTest::newRow("end tag of another element") << QByteArray("<r><v>3</w></r>") << false << false;
        QTest::newRow("end tags crossed") << QByteArray("<r><v></r></v>") << false << false;
        QTest::newRow("second root") << QByteArray("<r/><s/>") << false << false;
        QTest::newRow("text after the root") << QByteArray("<r/>x") << false << false;
        QTest::newRow("reference after the root") << QByteArray("<r/>&amp;") << false << false;
        QTest::newRow("text before the root") << QByteArray("x<r/>") << false << false;
        QTest::newRow("undeclared entity") << QByteArray("<r>&nbsp;</r>") << false << false;
        QTest::newRow("entity without semicolon") << QByteArray("<r>&lt</r>") << false << false;
        QTest::newRow("bare ampersand") << QByteArray("<r>a & b</r>") << false << false;
        QTest::newRow("bare ampersand in an attribute") << QByteArray("<r a=\"&\"/>") << false << false;
        QTest::newRow("< in an attribute") << QByteArray("<r a=\"<\"/>") << false << false;
        QTest::newRow("unquoted attribute") << QByteArray("<r a=1/>") << false << false;
        // XML forbids a repeated attribute name in one tag whatever the values are. The rows
        // further down repeat this with names between the two and with longer lists, where finding
        // the pair takes more than a look at the neighbour.
        QTest::newRow("attribute twice") << QByteArray("<r a=\"1\" a=\"2\"/>") << false << false;
        QTest::newRow("attributes without space between") << QByteArray("<r a=\"1\"b=\"2\"/>") << false << false;
        QTest::newRow("]]> in text") << QByteArray("<r>a]]>b</r>") << false << false;
        QTest::newRow("control character in text") << QByteArray("<r>\x01</r>") << false << false;
        // The length of 9 is given because the constructor without it stops at the first zero byte
        // and would leave "<r>a", a cut document that is refused for another reason.
        QTest::newRow("zero character in text") << QByteArray(QByteArray("<r>a\x00</r>", 9)) << false << false;
        QTest::newRow("control character in an attribute") << QByteArray("<r a=\"\x0b\"/>") << false << false;
        QTest::newRow("control character in a comment") << QByteArray("<r><!--\x02--></r>") << false << false;
        QTest::newRow("noncharacter U+FFFE") << QByteArray("<r>\xef\xbf\xbe</r>") << false << false;
        QTest::newRow("noncharacter U+FFFF in an attribute") << QByteArray("<r a=\"\xef\xbf\xbf\"/>") << false << false;
        QTest::newRow("-- in a comment") << QByteArray("<r><!-- a -- b --></r>") << false << false;
        QTest::newRow("---> ending a comment") << QByteArray("<r><!-- a ---></r>") << false << false;
        QTest::newRow("reference to character zero") << QByteArray("<r>&#0;</r>") << false << false;
        QTest::newRow("reference to a surrogate") << QByteArray("<r>&#xD800;</r>") << false << false;
        QTest::newRow("reference beyond Unicode") << QByteArray("<r>&#x110000;</r>") << false << false;
        // XML allows only a lower-case x for a hexadecimal reference, so &#x41; would be the
        // letter A while this one is malformed.
        QTest::newRow("reference with upper-case X") << QByteArray("<r>&#X41;</r>") << false << false;
        QTest::newRow("declaration after white space") << QByteArray(" <?xml version=\"1.0\"?><r/>") << false << false;
        QTest::newRow("instruction named XML") << QByteArray("<r><?XmL x?></r>") << false << false;
        QTest::newRow("version 1.1") << QByteArray("<?xml version=\"1.1\"?><r/>") << false << false;
        QTest::newRow("CDATA before the root") << QByteArray("<![CDATA[x]]><r/>") << false << false;
        QTest::newRow("name starting with a digit") << QByteArray("<1r/>") << false << false;
        QTest::newRow("space in />") << QByteArray("<r/ >") << false << false;
        QTest::newRow("name ending in :") << QByteArray("<r:/>") << false << false;
        // QString::fromUtf8 removes the first mark, and the text way then takes the one that is
        // left. The raw bytes still hold both, and there the second is refused, hence the
        // differing expectations.
        QTest::newRow("byte order mark twice") << QByteArray("\xef\xbb\xbf\xef\xbb\xbf<r/>") << true << false;
        QTest::newRow("declared entity") << QByteArray("<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>") << false << false;
        QTest::newRow("document type declaration after another encoding declared")
            << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><!DOCTYPE r><r/>") << false << false;
        // These eight bytes are <r/> in little-endian UTF-16. Read as UTF-8 they are ASCII
        // characters with a zero after each, and zero characters are not allowed in a tag. The
        // length is needed to get past the first zero.
        QTest::newRow("bytes read as UTF-16") << QByteArray("<\0r\0/\0>\0", 8) << false << false;
        QTest::newRow("attribute twice, another between") << QByteArray("<r a=\"1\" b=\"2\" a=\"3\"/>") << false << false;
        // Eleven attributes in which b comes second and again last, so the pair is nine places
        // apart. The next row puts the pair side by side at the end, and the one after it has no
        // pair at all.
        QTest::newRow("attribute twice among many")
            << QByteArray("<r a=\"\" b=\"\" c=\"\" d=\"\" e=\"\" f=\"\" g=\"\" h=\"\" i=\"\" j=\"\" b=\"\"/>") << false
            << false;
        QTest::newRow("last attribute twice among many")
            << QByteArray("<r a=\"\" b=\"\" c=\"\" d=\"\" e=\"\" f=\"\" g=\"\" h=\"\" i=\"\" j=\"\" j=\"\"/>") << false
            << false;
        // a:a and a are different names, because the prefix counts as part of the name when
        // repeated attributes are looked for. A comparison of the local parts alone would refuse
        // this row.
        QTest::newRow("many attributes, each once")
            << QByteArray("<r a=\"\" b=\"\" c=\"\" d=\"\" e=\"\" f=\"\" g=\"\" h=\"\" i=\"\" j=\"\" a:a=\"\"/>") << true
            << true;
        // Qt's reader is not asked about one with that many: it compares
        // their names pairwise.
        QTest::newRow("name beyond ASCII, 64 attributes") << manyAttributes("\xc3\xa9", 64) << true << true;
        // With the row above this fixes the limit for names that are not plain ASCII: 64
        // attributes pass and 65 are refused, although every name in the tag differs. The next row
        // shows that 500 attributes are no trouble when the names are plain.
        QTest::newRow("name beyond ASCII, 65 attributes") << manyAttributes("\xc3\xa9", 65) << false << false;
        QTest::newRow("plain names, 500 attributes") << manyAttributes("r", 500) << true << true;
        QTest::newRow("a long run of ]") << "<r>" + QByteArray(1000, ']') + "</r>" << true << true;
        // Only the last two brackets form "]]>" with the > that follows, so the walk has to
        // remember how a run of brackets ends and not just how it begins. The row above has the
        // same run without the >.
        QTest::newRow("a long run of ] ending in ]]>") << "<r>" + QByteArray(1000, ']') + "></r>" << false << false;
        // The last two of the five brackets belong to the closing "]]>", which leaves a]]] as
        // content. Code that steps over brackets in pairs would miss the end of the section.
        QTest::newRow("CDATA ending in a run of ]") << QByteArray("<r><![CDATA[a]]]]]></r>") << true << true;
        // The brackets before the a have no > behind them and are content. The single ] after the
        // section is ordinary text, and must not be joined with the brackets that closed the
        // section.
        QTest::newRow("CDATA holding runs of ]") << QByteArray("<r><![CDATA[]]]]]a]]]]]]]>]</r>") << true << true;
        // The section ends at the first "]]>". The second one therefore stands in character data,
        // where that run is forbidden.
        QTest::newRow("]]> after CDATA ending in a run of ]") << QByteArray("<r><![CDATA[]]]]]>]]></r>") << false << false;
        QTest::newRow("] runs, one ending in ]]>") << QByteArray("<r>]]]a]]b]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]>c</r>")
                                                 << false << false;
        // Names of up to 4096 characters; longer ones are left to Qt's
        // reader, which mostly refuses them.
        const QByteArray longest(4096, 'n');
        QTest::newRow("element name of 4096 characters") << "<" + longest + "></" + longest + ">" << true << true;
        QTest::newRow("element name of 4097 characters") << "<" + longest + "n/>" << false << false;
        // The limit counts the whole name with prefix and colon: "p:" and 4094 letters make 4096.
        // One letter more, in the next row, is already too long.
        QTest::newRow("prefixed name of 4096 characters") << "<p:" + longest.sliced(2) + "/>" << true << true;
        QTest::newRow("prefixed name of 4097 characters") << "<p:" + longest.sliced(1) + "/>" << false << false;
        QTest::newRow("prefix making a name of 4097 characters") << "<" + longest + ":p/>" << false << false;
        QTest::newRow("attribute name of 4097 characters") << "<r " + longest + "n=\"\"/>" << false << false;
        QTest::newRow("instruction target of 4097 characters") << "<r><?" + longest + "n?></r>" << false << false;
        // Left to Qt's reader, which takes a zero character after "]]"
        // (not after one "]").
        QTest::newRow("zero character after ]]") << QByteArray("<r>]]\0</r>", 10) << true << true;
        // The length of 9 again carries the zero byte through. The row above differs only by a
        // second bracket and is accepted, so the two together pin down a special case that a
        // simplification would easily lose.
        QTest::newRow("zero character after ]") << QByteArray("<r>]\0</r>", 9) << false << false;
        // The decimal references repeat three of the hexadecimal edges: 55295 is D7FF, 57344 is
        // E000 and 65533 is FFFD. The first two lie on either side of the surrogates; tab, line
        // feed and carriage return are the only characters below 32 that may be referenced.
        QTest::newRow("character references at the edges")
            << QByteArray("<r>&#xD7FF;&#xE000;&#xFFFD;&#x10000;&#x10FFFF;&#55295;&#57344;&#65533;&#32;&#9;&#xA;&#xD;</r>")
            << true << true;
        QTest::newRow("reference to U+FFFE") << QByteArray("<r>&#xFFFE;</r>") << false << false;
        QTest::newRow("reference to U+FFFF") << QByteArray("<r>&#65535;</r>") << false << false;
        QTest::newRow("reference to U+DFFF") << QByteArray("<r>&#xDFFF;</r>") << false << false;
        QTest::newRow("reference to U+1F") << QByteArray("<r>&#x1F;</r>") << false << false;
        QTest::newRow("document type declaration cut") << QByteArray("<!DOCTYPE r><r>") << false << false;
    }
    void wholeDocuments()
    {
        QFETCH(QByteArray, document);
        QFETCH(bool, asText);
        QFETCH(bool, asBytes);
        QCOMPARE(ReplyDocument::isWhole(QString::fromUtf8(document)), asText);
        // Only the presence of a result is compared here. What the decoded bytes look like is
        // checked in decodedOnceDecodesTheFiveEntitiesOnce.
        QCOMPARE(ReplyDocument::decodedOnce(document).has_value(), asBytes);
    }

    // Each character the walk looks at itself, at every place of the wide
    // scan's first two blocks and after them: in character data, an
    // attribute value, a comment, CDATA and an instruction, behind 0 to 33
    // plain bytes and before as many or none.
    void specialCharacterAtEachPlace_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("whole");
        struct Context {
            const char *name;
            const char *open;
            const char *close;
        };
        // The order matters: taken holds one answer per context by position, so a context moved or
        // added here needs the same change in every piece below.
        const Context contexts[] = {{"text", "<r>", "</r>"}, {"attribute", "<r a=\"", "\"/>"},
            {"comment", "<r><!--", "--></r>"}, {"CDATA", "<r><![CDATA[", "]]></r>"}, {"instruction", "<r><?p ", "?></r>"}};
        // Whether each context takes it, in the order above.
        const struct {
            const char *name;
            QByteArray piece;
            // For example "]]>" is refused in text and in CDATA, where it closes the section early
            // and leaves the real closing mark standing in text. It is harmless in an attribute, a
            // comment and an instruction.
            std::array<bool, 5> taken;
        } pieces[] = {
            {"]]>", "]]>", {false, true, true, false, true}},
            {"]]", "]]", {true, true, true, true, true}},
            {"<", "<", {false, false, true, true, true}},
            {"&amp;", "&amp;", {true, true, true, true, true}},
            {"&am;", "&am;", {false, false, true, true, true}},
            {"--", "--", {true, true, false, true, true}},
            {"control character", "\x01", {false, false, false, false, false}},
            {"tab", "\t", {true, true, true, true, true}},
            {"U+0080", "\xc2\x80", {true, true, true, true, true}},
            {"U+0800, lead byte E0", "\xe0\xa0\x80", {true, true, true, true, true}},
            {"U+0FFF, lead byte E0", "\xe0\xbf\xbf", {true, true, true, true, true}},
            {"U+D7FF, lead byte ED", "\xed\x9f\xbf", {true, true, true, true, true}},
            {"U+E000", "\xee\x80\x80", {true, true, true, true, true}},
            {"U+F000, lead byte EF", "\xef\x80\x80", {true, true, true, true, true}},
            {"U+FFFD", "\xef\xbf\xbd", {true, true, true, true, true}},
            {"U+FFFE", "\xef\xbf\xbe", {false, false, false, false, false}},
            {"U+FFFF", "\xef\xbf\xbf", {false, false, false, false, false}},
            {"U+10000, lead byte F0", "\xf0\x90\x80\x80", {true, true, true, true, true}},
            {"U+10FFFF, lead byte F4", "\xf4\x8f\xbf\xbf", {true, true, true, true, true}},
        };
        // Must have at least 33 characters, since first() may not ask for more than there are;
        // these are 36. None of them is special in any of the contexts, so the piece alone decides
        // the outcome.
        const QByteArray plain = "abcdefghijklmnopqrstuvwxyz0123456789";
        for (std::size_t c = 0; c < std::size(contexts); ++c) {
            for (const auto &piece : pieces) {
                for (int before = 0; before <= 33; ++before) {
                    // Behind 5 plain bytes the piece is followed by 28 and then by none. The first
                    // keeps the plain bytes at 33 in total, the second puts the piece directly
                    // against the closing mark, where a block-wise scan has the fewest bytes left.
                    for (const int after : {33 - before, 0}) {
                        QTest::addRow("%s in %s after %d bytes, %d before the end", piece.name, contexts[c].name,
                            before, after)
                            << contexts[c].open + plain.first(before) + piece.piece + plain.first(after) + contexts[c].close
                            << piece.taken[c];
                    }
                }
            }
        }
    }
    void specialCharacterAtEachPlace()
    {
        QFETCH(QByteArray, document);
        QFETCH(bool, whole);
        QCOMPARE(ReplyDocument::isWhole(QString::fromUtf8(document)), whole);
        QCOMPARE(ReplyDocument::decodedOnce(document).has_value(), whole);
    }

    // Bytes beyond UTF-8 at the edges of each lead byte, in a text longer
    // than the wide scan's block.
    void bytesThatAreNoUtf8AreNoDocument_data()
    {
        // Only decodedOnce is asked, because QString::fromUtf8 would turn the malformed bytes into
        // U+FFFD, a character the walk accepts, and the text way could not tell the difference.
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("FF") << QByteArray("\xff");
        QTest::newRow("continuation byte alone") << QByteArray("\x80");
        QTest::newRow("C0, overlong") << QByteArray("\xc0\xaf");
        // These three bytes would spell U+07FF, which fits in two bytes. A lead byte E0 therefore
        // needs a second byte of at least A0, though other lead bytes of three-byte characters
        // take one from 80.
        QTest::newRow("E0 below A0, overlong") << QByteArray("\xe0\x9f\xbf");
        QTest::newRow("E0 cut") << QByteArray("\xe0\xa0");
        // Would decode to U+D800, the first surrogate. The accepted neighbour ED 9F BF, U+D7FF, is
        // in the table of special characters above.
        QTest::newRow("ED from A0, a surrogate") << QByteArray("\xed\xa0\x80");
        QTest::newRow("ED BF, a surrogate") << QByteArray("\xed\xbf\xbf");
        QTest::newRow("F0 below 90, overlong") << QByteArray("\xf0\x8f\xbf\xbf");
        // Would decode to U+110000, one past the last code point. F4 8F BF BF, one step lower, is
        // accepted in the table above.
        QTest::newRow("F4 from 90, beyond Unicode") << QByteArray("\xf4\x90\x80\x80");
        QTest::newRow("F5") << QByteArray("\xf5\x80\x80\x80");
    }
    void bytesThatAreNoUtf8AreNoDocument()
    {
        QFETCH(QByteArray, bytes);
        // Sixteen plain bytes on each side let the wide scan meet the malformed ones. The second
        // check has no padding, so the same bytes also pass through the handling of short
        // remainders; there the cut E0 A0 is followed directly by "<", which cannot continue it.
        QVERIFY(!ReplyDocument::decodedOnce("<r>0123456789abcdef" + bytes + "0123456789abcdef</r>"));
        QVERIFY(!ReplyDocument::decodedOnce("<r>" + bytes + "</r>"));
    }

    // A reply that ends anywhere before its last ">" is no document.
    void everyCutOfARealReplyIsNoDocument_data()
    {
        QTest::addColumn<QByteArray>("reply");
        for (const auto &[name, reply] : replies())
            QTest::newRow(name) << reply;
    }
    void everyCutOfARealReplyIsNoDocument()
    {
        QFETCH(QByteArray, reply);
        // The whole reply has to pass first, otherwise the refusals below would prove nothing.
        QVERIFY(ReplyDocument::isWhole(QString::fromUtf8(reply)));
        QVERIFY(ReplyDocument::decodedOnce(reply));
        // Begins at 0, so the empty document is one of the cuts. On failure the message is the cut
        // itself, which shows where the walk wrongly took the reply for complete.
        for (qsizetype kept = 0; kept < reply.lastIndexOf('>'); ++kept) {
            const QByteArray cut = reply.left(kept);
            QVERIFY2(!ReplyDocument::isWhole(QString::fromUtf8(cut)), cut.constData());
            QVERIFY2(!ReplyDocument::decodedOnce(cut), cut.constData());
        }
    }

    // The text of the first element of each name, as Qt's reader's
    // readElementText gives it with its children's text; an empty list
    // where the document is no whole one.
    void firstTextsOfADescription_data()
    {
        // The list in texts follows the order of names in the test: UDN, roomName, friendlyName,
        // whatever their order in the document. std::nullopt stands for an element that does not
        // occur, an empty string for one that does but has no text.
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QList<std::optional<QString>>>("texts");
        using Texts = QList<std::optional<QString>>;
        // The document has roomName before UDN while the result has UDN first. The spaces around
        // Den are gone in the expected text, so the ends are trimmed.
        QTest::newRow("each field once") << QByteArray("<root><device><roomName> Den </roomName><UDN>uuid:R1</UDN>"
                                                       "<friendlyName>192.168.1.2 - Sonos One</friendlyName></device></root>")
                                         << Texts{QStringLiteral("uuid:R1"), QStringLiteral("Den"),
                                                QStringLiteral("192.168.1.2 - Sonos One")};
        // <d:UDN/> matches UDN once the prefix is set aside, and being first it wins with an empty
        // text over the uuid:R2 after it. There is no friendlyName, hence std::nullopt.
        QTest::newRow("the first, empty, counts, and a prefix is no part of the name")
            << QByteArray("<root><d:UDN/><UDN>uuid:R2</UDN><roomName>A</roomName><roomName>B</roomName></root>")
            << Texts{QString(), QStringLiteral("A"), std::nullopt};
        // Text of children, CDATA and references is joined in order and the comment adds nothing.
        // Both the pair \r\n and the single \r come out as \n, as XML requires of line breaks.
        QTest::newRow("children's text, CDATA, references, line breaks")
            << QByteArray("<root><roomName>Mom <b>&amp;</b> <![CDATA[<Dad>]]>&#x2019;s<!-- not -->\r\nden\rx</roomName>"
                          "</root>")
            << Texts{std::nullopt, QStringLiteral("Mom & <Dad>\u2019s\nden\nx"), std::nullopt};
        // The UDN inside roomName adds its b to abc but is not taken as the first UDN; that is the
        // later d. A field being read swallows the elements within it.
        QTest::newRow("a field within a field is part of its text")
            << QByteArray("<root><roomName>a<UDN>b</UDN>c</roomName><UDN>d</UDN></root>")
            << Texts{QStringLiteral("d"), QStringLiteral("abc"), std::nullopt};
        QTest::newRow("no document") << QByteArray("<root><UDN>uuid:R3</UDN>") << Texts{};
    }
    void firstTextsOfADescription()
    {
        QFETCH(QByteArray, document);
        QFETCH(QList<std::optional<QString>>, texts);
        const QList<QLatin1StringView> names
            = {QLatin1StringView("UDN"), QLatin1StringView("roomName"), QLatin1StringView("friendlyName")};
        const auto read = ReplyDocument::firstTexts(QString::fromUtf8(document), names);
        // An empty list in the row means that no value at all may come back, which differs from a
        // list of three std::nullopt for a whole document without any of the fields.
        QCOMPARE(read.has_value(), !texts.isEmpty());
        if (read)
            QCOMPARE(*read, texts);
    }

    // The five entities are decoded once wherever they stand, those in a
    // comment, an instruction or CDATA too; character references stay.
    // Entities stand far from the end of a value and within its last
    // sixteen bytes, where the walk reads byte by byte.
    void decodedOnceDecodesTheFiveEntitiesOnce()
    {
        const QByteArray document = "<?p &lt;?><r a=\"&quot;0123456789abcdef0123456789&amp;amp;&lt;\" b='&#60;'>"
                                    "&lt;ZoneGroup Name=&quot;Mom &amp;amp; Dad&quot;/&gt; &#38;0123456789abcdef"
                                    "<!-- &gt; --><![CDATA[&apos;]]>&lt;&gt;</r>";
        // The result need not be well-formed: the attribute a now has bare quotes in it. The rules
        // are applied to the document as it came in, and &amp;amp; becomes &amp; and not a bare
        // ampersand, since nothing is decoded twice.
        const QByteArray decoded = "<?p <?><r a=\"\"0123456789abcdef0123456789&amp;<\" b='&#60;'>"
                                   "<ZoneGroup Name=\"Mom &amp; Dad\"/> &#38;0123456789abcdef"
                                   "<!-- > --><![CDATA[']]><></r>";
        QCOMPARE(ReplyDocument::decodedOnce(document), std::optional<QByteArray>(decoded));
        // Left to Qt's reader, a document is decoded the same.
        const QByteArray declaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
        // The leading instruction is replaced by the declaration: it is 10 bytes long before
        // decoding and 7 after, as &lt; shrinks to one character. Changing that instruction means
        // changing both numbers.
        QCOMPARE(ReplyDocument::decodedOnce(declaration + document.sliced(10)),
            std::optional<QByteArray>(declaration + decoded.sliced(7)));
    }
};

QTEST_GUILESS_MAIN(ReplyDocumentTest)
#include "tst_replydocument.moc"
