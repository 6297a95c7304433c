#include "Sonos/ReplyDocument.h"
#include "support/FakeSpeaker.h"

#include <QTest>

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
    return {
        {"zone group state", FakeSpeaker::soapReply(topology, "GetZoneGroupState", {{"ZoneGroupState", state}}).body},
        {"position", FakeSpeaker::soapReply(avTransport, "GetPositionInfo",
                         {{"Track", "1"}, {"TrackMetaData", track}, {"RelTime", "0:01:27"}}).body},
        {"fault", FakeSpeaker::fault(701).body},
    };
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
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("asText");
        QTest::addColumn<bool>("asBytes");
        QTest::newRow("element alone") << QByteArray("<r/>") << true << true;
        QTest::newRow("declaration, comments and instructions around the root")
            << QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n"
                          "<!-- c --><?p x?><r/>\n<!-- after --><?q?>\n")
            << true << true;
        QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf<?xml version='1.0'?><r/>") << true << true;
        QTest::newRow("attributes")
            << QByteArray("<r a=\"1\" b = '2' c=\"&lt;&#34;&#x27;'&gt;>\" d:e=\"\"/>") << true << true;
        QTest::newRow("references and characters")
            << QByteArray("<r>&lt;&gt;&amp;&quot;&apos; &#9;&#x10FFFF;&#xe000; \xc3\xa9 \xe4\xb8\xad "
                          "\xf0\x9f\x8e\xb5 \xef\xbf\xbd ]] ]&gt; </r>") << true << true;
        QTest::newRow("CDATA holding markup") << QByteArray("<r><![CDATA[<a> & ]] ]]></r>") << true << true;
        QTest::newRow("nested with space before the end of an end tag")
            << QByteArray("<a:b><c>t</c ><d/></a:b>") << true << true;
        QTest::newRow("document type declaration") << QByteArray("<!DOCTYPE r><r/>") << true << true;
        QTest::newRow("encoding other than UTF-8 declared")
            << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r/>") << true << true;
        QTest::newRow("empty") << QByteArray("") << false << false;
        QTest::newRow("white space only") << QByteArray(" \n") << false << false;
        QTest::newRow("declaration only") << QByteArray("<?xml version=\"1.0\"?>") << false << false;
        QTest::newRow("cut in a start tag's name") << QByteArray("<r><va") << false << false;
        QTest::newRow("cut in an attribute value") << QByteArray("<r a=\"1") << false << false;
        QTest::newRow("cut after an attribute") << QByteArray("<r a=\"1\"") << false << false;
        QTest::newRow("cut in a reference") << QByteArray("<r>&am") << false << false;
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
        QTest::newRow("attribute twice") << QByteArray("<r a=\"1\" a=\"2\"/>") << false << false;
        QTest::newRow("attributes without space between") << QByteArray("<r a=\"1\"b=\"2\"/>") << false << false;
        QTest::newRow("]]> in text") << QByteArray("<r>a]]>b</r>") << false << false;
        QTest::newRow("control character in text") << QByteArray("<r>\x01</r>") << false << false;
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
        QTest::newRow("reference with upper-case X") << QByteArray("<r>&#X41;</r>") << false << false;
        QTest::newRow("declaration after white space") << QByteArray(" <?xml version=\"1.0\"?><r/>") << false << false;
        QTest::newRow("instruction named XML") << QByteArray("<r><?XmL x?></r>") << false << false;
        QTest::newRow("version 1.1") << QByteArray("<?xml version=\"1.1\"?><r/>") << false << false;
        QTest::newRow("CDATA before the root") << QByteArray("<![CDATA[x]]><r/>") << false << false;
        QTest::newRow("name starting with a digit") << QByteArray("<1r/>") << false << false;
        QTest::newRow("space in />") << QByteArray("<r/ >") << false << false;
        QTest::newRow("name ending in :") << QByteArray("<r:/>") << false << false;
        QTest::newRow("byte order mark twice") << QByteArray("\xef\xbb\xbf\xef\xbb\xbf<r/>") << true << false;
        QTest::newRow("declared entity") << QByteArray("<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>") << true << true;
        QTest::newRow("document type declaration cut") << QByteArray("<!DOCTYPE r><r>") << false << false;
    }
    void wholeDocuments()
    {
        QFETCH(QByteArray, document);
        QFETCH(bool, asText);
        QFETCH(bool, asBytes);
        QCOMPARE(ReplyDocument::isWhole(QString::fromUtf8(document)), asText);
        QCOMPARE(ReplyDocument::decodedOnce(document).has_value(), asBytes);
    }

    void bytesThatAreNoUtf8AreNoDocument()
    {
        QVERIFY(!ReplyDocument::decodedOnce("<r>\xff</r>"));
        QVERIFY(!ReplyDocument::decodedOnce("<r>\xed\xa0\x80</r>"));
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
        QVERIFY(ReplyDocument::isWhole(QString::fromUtf8(reply)));
        QVERIFY(ReplyDocument::decodedOnce(reply));
        for (qsizetype kept = 0; kept < reply.lastIndexOf('>'); ++kept) {
            const QByteArray cut = reply.left(kept);
            QVERIFY2(!ReplyDocument::isWhole(QString::fromUtf8(cut)), cut.constData());
            QVERIFY2(!ReplyDocument::decodedOnce(cut), cut.constData());
        }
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
        const QByteArray decoded = "<?p <?><r a=\"\"0123456789abcdef0123456789&amp;<\" b='&#60;'>"
                                   "<ZoneGroup Name=\"Mom &amp; Dad\"/> &#38;0123456789abcdef"
                                   "<!-- > --><![CDATA[']]><></r>";
        QCOMPARE(ReplyDocument::decodedOnce(document), std::optional<QByteArray>(decoded));
        // Left to Qt's reader, a document is decoded the same.
        QCOMPARE(ReplyDocument::decodedOnce("<!DOCTYPE r>" + document.sliced(10)),
            std::optional<QByteArray>("<!DOCTYPE r>" + decoded.sliced(7)));
    }
};

QTEST_GUILESS_MAIN(ReplyDocumentTest)
#include "tst_replydocument.moc"
