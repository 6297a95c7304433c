/*
 * Random replies are fed to ReplyDocument and to QXmlStreamReader, and the test stops at the first
 * one on which the two disagree. Generator writes a reply as bytes; the walk's four functions then
 * judge it, and the helpers built on Qt's reader work out what they should have said. Acceptance
 * is compared first, then the decoded bytes, the field texts and the elements. The helpers share
 * one reader, so each must be done with it before the next begins. Two counts at the end make sure
 * that the replies were varied enough to mean something.
 */
#include "Sonos/ReplyDocument.h"

#include <QRandomGenerator>
#include <QTest>
#include <QXmlStreamReader>

#include <array>
#include <string_view>

// The reply walk judged against Qt's XML reader on generated replies: small
// documents from a grammar of what replies hold and of what breaks them,
// half of them mutated (bytes cut out, moved, inserted, the end cut off).
// From a fixed seed, so a difference found is found again.
namespace {

// The bounds at the end of the test are fractions of this number, so it can be changed without
// touching them.
constexpr int replies = 200000;

// Pieces of character data: the five entities, character references at
// the edges of what a document may hold, "]" runs, white space and UTF-8
// sequences at the edges of each lead byte; then those that break a
// document, or are left to Qt's reader: other entities and references, a
// "]]>", "<", control and zero characters, noncharacters, bytes beyond
// UTF-8.
constexpr std::array<std::string_view, 31> goodPieces = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#60;",
    "&#x41;", "&#xD7FF;", "&#xE000;", "&#xFFFD;", "&#x10FFFF;", "]", "]]", "]>", "]]]]]]]]]]]]]]]]]]]", ">", "\t",
    "\n", "\r", "\r\n", "\xc3\xa9", "\xc2\x80", "\xdf\xbf", "\xe0\xa0\x80", "\xe0\xbf\xbf", "\xed\x9f\xbf",
    "\xee\x80\x80", "\xef\x80\x80", "\xef\xbf\xbd", "\xf0\x90\x80\x80", "\xf4\x8f\xbf\xbf"};
// Whether a piece does harm depends on where it lands: "<" breaks character data but is plain text
// inside a comment. No outcome is therefore noted with the pieces; Qt's reader decides. The
// explicit length on the first piece keeps its zero byte, which a view made from the literal alone
// would drop.
constexpr std::array<std::string_view, 25> badPieces = {std::string_view("]]\0", 3), "&am", "&nbsp;",
    "&", "&amp", "&#0;", "&#xD800;", "&#xFFFE;", "&#x110000;", "&#X41;", "&#;", "&#x;", "]]>", "<", "\x01",
    std::string_view("\0", 1), "]\0", "\xef\xbf\xbe", "\xef\xbf\xbf", "\xed\xa0\x80", "\xe0\x9f\xbf",
    "\xf4\x90\x80\x80", "\xff", "\xc0\xaf", "\xf0\x8f\xbf\xbf"};

// Element names; those that are fields of a device description are read
// for their text.
constexpr std::array<std::string_view, 13> elementNames
    = {"r", "a", "b:c", "UDN", "roomName", "friendlyName", "x:UDN", "d-e", "_f", ".g", "1h", "\xc3\xa9", "a:b:c"};
constexpr std::array<std::string_view, 7> attributeNames = {"a", "b", "c", "a:b", "x", "y2", "z-z"};
// The order matters: results from firstTexts and qtTexts are lists with one place for each name
// here, compared place by place.
const QList<QLatin1StringView> fieldNames
    = {QLatin1StringView("UDN"), QLatin1StringView("roomName"), QLatin1StringView("friendlyName")};

// Every choice draws from one random sequence. An added, removed or reordered draw changes all the
// replies after it, so a known failing reply may then no longer turn up under the same seed.
class Generator {
public:
    explicit Generator(quint32 seed) : m_random(seed) { }

    QByteArray reply()
    {
        // The byte order mark and the declaration come before anything else, because XML accepts
        // them only at the very start. The misc calls put white space, comments and instructions
        // around the root element, where they are allowed.
        QByteArray out;
        if (chance(5))
            out += "\xef\xbb\xbf";
        if (chance(3))
            out += declaration();
        misc(out);
        element(out, 0);
        misc(out);
        if (chance(2))
            mutate(out);
        return out;
    }

private:
    // Gives 0 to n - 1, so n must be positive. Callers pass constants or sizes that cannot be
    // zero; mutate checks for an empty reply before it draws.
    int below(int n) { return int(m_random.bounded(n)); }
    bool chance(int oneIn) { return below(oneIn) == 0; }
    template <std::size_t N>
    std::string_view pick(const std::array<std::string_view, N> &from)
    {
        return from[std::size_t(below(int(N)))];
    }

    QByteArray declaration()
    {
        // The list mixes ordinary forms with another version, another encoding and odd spacing.
        // Some may be refused, which is fine as long as both sides agree.
        static constexpr std::array<std::string_view, 7> declarations = {"<?xml version=\"1.0\"?>",
            "<?xml version='1.0' encoding='utf-8'?>", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>",
            "<?xml version=\"1.0\" standalone='no' ?>", "<?xml version=\"1.1\"?>",
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "<?xml  version = \"1.0\"  ?>"};
        const std::string_view declaration = pick(declarations);
        return QByteArray(declaration.data(), qsizetype(declaration.size()));
    }

    void misc(QByteArray &out)
    {
        // Runs zero to two rounds, and one round in four adds nothing, so many replies have little
        // or nothing outside the root.
        for (int i = below(3); i > 0; --i) {
            switch (below(4)) {
            case 0:
                out += chance(2) ? "\n" : " \t\r\n";
                break;
            case 1:
                comment(out);
                break;
            case 2:
                instruction(out);
                break;
            default:
                break;
            }
        }
    }

    void plain(QByteArray &out)
    {
        // The letters include quotes, "-" and "?", so harmless-looking text can still end an
        // attribute value early or put "--" into a comment.
        static constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyz0123456789 -=/'\"?!";
        // The limit is drawn once, before the loop: up to 7 characters in most calls, up to 39 in
        // a quarter of them.
        for (int i = below(chance(4) ? 40 : 8); i > 0; --i)
            out += letters[std::size_t(below(int(letters.size())))];
    }

    void text(QByteArray &out)
    {
        // There are two rounds on average, half of them add a piece, and one piece in twelve is
        // bad, so a text holds about 1/12 of a bad piece. A higher share would leave few whole
        // replies. Good pieces can also combine into trouble: "]]" followed directly by ">" makes
        // "]]>".
        for (int i = below(5); i > 0; --i) {
            plain(out);
            if (chance(2)) {
                const std::string_view piece = chance(12) ? pick(badPieces) : pick(goodPieces);
                out.append(piece.data(), qsizetype(piece.size()));
            }
        }
        plain(out);
    }

    void comment(QByteArray &out)
    {
        out += "<!--";
        text(out);
        // The extra dash makes the comment end in "--->", which XML forbids although the end mark
        // is there.
        if (chance(6))
            out += "-";
        out += "-->";
    }

    void instruction(QByteArray &out)
    {
        // XML reserves "xml" in any mix of cases as a target, while "xml-x" is an ordinary name.
        // The list holds both sides of that rule.
        static constexpr std::array<std::string_view, 5> targets = {"p", "q-r", "xml", "XmL", "xml-x"};
        out += "<?";
        const std::string_view target = pick(targets);
        out.append(target.data(), qsizetype(target.size()));
        if (chance(2)) {
            out += ' ';
            text(out);
        }
        out += "?>";
    }

    // Up to 13 attributes, some names given twice.
    void attributes(QByteArray &out)
    {
        // Gives 0 to 3 attributes, or in one case of eight 8 to 13. The array below is sized for
        // that upper end and has to grow with it.
        const int count = chance(8) ? 8 + below(6) : below(4);
        std::array<std::pair<std::string_view, int>, 13> names;
        for (int i = 0; i < count; ++i) {
            // Above three attributes a name gets its index as a suffix, such as "a0" or "b1", so
            // that names repeat only where an earlier pair is copied on purpose. With up to three
            // there is no suffix (-1), and the same name may also be drawn twice by chance.
            names[std::size_t(i)] = i > 0 && chance(12) ? names[std::size_t(below(i))]
                                                        : std::pair(pick(attributeNames), count > 3 ? i : -1);
            const auto &[name, number] = names[std::size_t(i)];
            // Without the blank the attribute runs into what stands before it: the element's name
            // for the first one, the closing quote of the previous value for the others.
            out += chance(10) ? "" : " ";
            out.append(name.data(), qsizetype(name.size()));
            if (number >= 0)
                out += QByteArray::number(number);
            out += chance(8) ? " = " : "=";
            const char quote = chance(3) ? '\'' : '"';
            out += quote;
            text(out);
            out += quote;
        }
    }

    void element(QByteArray &out, int depth)
    {
        // The indexes depend on the order of elementNames: 0 is "r", and 3 + below(4) covers UDN,
        // roomName, friendlyName and x:UDN. This makes fields common enough to reach the count
        // that the test asks for at its end.
        std::string_view name
            = chance(4) ? elementNames[0] : elementNames[std::size_t(chance(2) ? 3 + below(4) : below(int(elementNames.size())))];
        // Now and then a name about as long as Qt's reader takes.
        QByteArray longName;
        if (chance(2000)) {
            // The name has 4093 to 4098 letters, two more with the suffix. The array is declared
            // outside this block because name is only a view into it and is read again for the end
            // tag.
            longName = QByteArray(4093 + below(6), 'n') + (chance(2) ? ":p" : "");
            name = std::string_view(longName.constData(), std::size_t(longName.size()));
        }
        out += '<';
        out.append(name.data(), qsizetype(name.size()));
        attributes(out);
        // Below depth 5 an element may have children; at 5 it is closed at once. That bounds the
        // recursion, with at most six elements nested in each other.
        if (chance(4) || depth > 4) {
            out += chance(10) ? " />" : "/>";
            return;
        }
        out += '>';
        for (int i = below(4); i > 0; --i) {
            switch (below(6)) {
            case 0:
            case 1:
                text(out);
                break;
            case 2:
                element(out, depth + 1);
                break;
            case 3:
                comment(out);
                break;
            // References stay undecoded in a CDATA section, and a "]]>" within the text ends it
            // early, leaving the rest as character data.
            case 4:
                out += "<![CDATA[";
                text(out);
                out += "]]>";
                break;
            default:
                instruction(out);
                break;
            }
        }
        out += "</";
        out.append(name.data(), qsizetype(name.size()));
        out += chance(8) ? " >" : ">";
    }

    void mutate(QByteArray &out)
    {
        // Makes one to three changes, and stops early if one of them has emptied the reply, since
        // no position could be drawn then.
        for (int i = 1 + below(3); i > 0 && !out.isEmpty(); --i) {
            const qsizetype at = below(int(out.size()));
            // Takes 1 to 6 bytes, cut down to what is left after the position. These are bytes and
            // not characters, so a change may split a UTF-8 sequence.
            const qsizetype length = std::min<qsizetype>(1 + below(6), out.size() - at);
            switch (below(5)) {
            case 0:
                out.remove(at, length);
                break;
            case 1:
                // mid makes a copy before the insertion, so the original bytes stay and the piece
                // then stands in the reply twice.
                out.insert(below(int(out.size())), out.mid(at, length));
                break;
            case 2: {
                const std::string_view piece = chance(2) ? pick(badPieces) : pick(goodPieces);
                out.insert(at, piece.data(), qsizetype(piece.size()));
                break;
            }
            case 3:
                // The string has 16 characters, matching below(16). If one is added or dropped,
                // the number must follow.
                out[at] = "<>&;\"'=/!?[]-: x"[below(16)];
                break;
            default:
                out.truncate(at);
                break;
            }
        }
    }

    QRandomGenerator m_random;
};

// One reader for every reply: made anew for each, it would take most of the
// test's time.
QXmlStreamReader &cleared()
{
    static QXmlStreamReader reader;
    reader.clear();
    // With namespace processing off, a prefix such as the one in "b:c" needs no declaration. Left
    // on, undeclared prefixes would be errors and the two sides would be judging by different
    // rules.
    reader.setNamespaceProcessing(false);
    return reader;
}

template <typename Input>
bool qtReadsWhole(const Input &xml)
{
    // Taken as a template so that it reads both text and bytes. Given bytes, Qt's reader does the
    // decoding itself, which is what decodedOnce is measured against.
    QXmlStreamReader &reader = cleared();
    reader.addData(xml);
    bool element = false;
    // readNext stands on the left of the "or" so that it runs in each round. The other way round,
    // it would be skipped once an element had been seen, and the loop would not end.
    while (!reader.atEnd())
        element = reader.readNext() == QXmlStreamReader::StartElement || element;
    return element && !reader.hasError();
}

// Qt's reader's text of the first element of each field name, matched by
// the name's part after a prefix.
QList<std::optional<QString>> qtTexts(const QString &xml)
{
    QList<std::optional<QString>> texts(fieldNames.size());
    QXmlStreamReader &reader = cleared();
    reader.addData(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        QStringView name = reader.qualifiedName();
        // Cuts at the first colon, so "x:UDN" counts as UDN, but "a:b:c" becomes "b:c". qtElements
        // below takes the last part instead, which here would be "c".
        if (const qsizetype colon = name.indexOf(QLatin1Char(':')); colon >= 0)
            name = name.sliced(colon + 1);
        const qsizetype field = fieldNames.indexOf(name);
        // Reading the text moves the reader past the element's end and takes in the text of its
        // children. A field nested inside one that is read here is therefore not found by itself.
        // A later element of the same name leaves the first text in place.
        if (field >= 0 && !texts[field])
            texts[field] = reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
    }
    return texts;
}

// Qt's reader's elements: each one's name after a prefix, its attributes,
// and the character data directly inside it.
std::optional<QList<ReplyDocument::Element>> qtElements(const QString &xml)
{
    QList<ReplyDocument::Element> elements;
    // Holds the positions of the elements still open, innermost last. Positions stay valid while
    // the list grows, which pointers into it would not.
    QList<qsizetype> open;
    QXmlStreamReader &reader = cleared();
    reader.addData(xml);
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            open.append(elements.size());
            // Empty parts are dropped, so the name is the last part that has any letters; a name
            // made of colons alone is kept whole.
            const QList<QStringView> pieces = reader.qualifiedName().split(QLatin1Char(':'), Qt::SkipEmptyParts);
            ReplyDocument::Element element;
            element.name = (pieces.isEmpty() ? reader.qualifiedName() : pieces.last()).toString();
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                element.attributes.insert(attribute.qualifiedName().toString(), attribute.value().toString());
            elements.append(element);
        } else if (token == QXmlStreamReader::Characters && !open.isEmpty()) {
            // Text goes to the innermost open element: in <r>x<a>y</a>z</r>, "r" gets "xz" and "a"
            // gets "y". CDATA sections arrive as the same kind of token and are added too.
            elements[open.last()].text += reader.text();
        } else if (token == QXmlStreamReader::EndElement && !open.isEmpty()) {
            open.removeLast();
        }
    }
    if (reader.hasError() || elements.isEmpty())
        return std::nullopt;
    return elements;
}

// The five entities decoded once, wherever they stand.
QByteArray decodedEverywhere(const QByteArray &document)
{
    // Decoded characters go straight to the result and are not looked at again, so "&amp;lt;"
    // becomes "&lt;" and not "<". Anything else that starts with "&", such as "&nbsp;", is copied
    // byte by byte. Comments and CDATA sections get no special treatment.
    static constexpr std::pair<std::string_view, char> entities[]
        = {{"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
    QByteArray result;
    for (qsizetype at = 0; at < document.size();) {
        bool decoded = false;
        for (const auto &[entity, character] : entities) {
            if (document[at] != '&')
                break;
            if (QByteArrayView(document).sliced(at).startsWith(QByteArrayView(entity.data(), qsizetype(entity.size())))) {
                result += character;
                at += qsizetype(entity.size());
                decoded = true;
                break;
            }
        }
        if (!decoded)
            result += document[at++];
    }
    return result;
}

QByteArray shown(const QByteArray &reply)
{
    // Markup characters stay readable, while control bytes and bytes beyond ASCII become %XX. A
    // "%" is encoded too, so the exact reply can be recovered from a failure message.
    return reply.toPercentEncoding(" <>&;\"'=/!?[]-:#");
}

} // namespace

class ReplyDifferentialTest : public QObject {
    Q_OBJECT

private slots:
    void theWalkAgreesWithQtsReader()
    {
        Generator generator(87);
        int whole = 0;
        int texts = 0;
        for (int i = 0; i < replies; ++i) {
            const QByteArray reply = generator.reply();
            // Bytes that are not UTF-8 become replacement characters here, so the text may be
            // whole although the bytes are not. decodedOnce, which takes the bytes, therefore
            // needs its own condition below.
            const QString text = QString::fromUtf8(reply);
            const bool qtWhole = qtReadsWhole(text);
            whole += qtWhole;
            // A zero byte is valid UTF-8, so it is ruled out separately for the first four bytes.
            // The minimum keeps first() within replies shorter than that.
            const bool utf8 = QByteArrayView(reply).isValidUtf8()
                && !QByteArrayView(reply).first(std::min<qsizetype>(4, reply.size())).contains('\0');
            const std::optional<QByteArray> decoded = ReplyDocument::decodedOnce(reply);
            const std::optional<QList<std::optional<QString>>> fields = ReplyDocument::firstTexts(text, fieldNames);
            const std::optional<QList<ReplyDocument::Element>> elements = ReplyDocument::elements(text);
            // The message is made only for a reply judged otherwise.
            const auto differs = [&](const char *what) {
                QTest::qFail(qPrintable(QStringLiteral("%1: %2").arg(QLatin1StringView(what),
                                 QString::fromLatin1(shown(reply)))),
                    __FILE__, __LINE__);
            };
            // Each failure returns at once, so a single reply is reported. The checks on
            // acceptance come before those on content, which rely on them.
            if (ReplyDocument::isWhole(text) != qtWhole)
                return differs("isWhole");
            // The expected answer comes from reading the bytes, not from qtWhole, because Qt's
            // reader may judge bytes and text differently.
            if (decoded.has_value() != (utf8 && qtReadsWhole(reply)))
                return differs("decodedOnce");
            if (decoded && *decoded != decodedEverywhere(reply))
                return differs("decodedOnce's text");
            if (fields.has_value() != qtWhole)
                return differs("firstTexts");
            if (elements.has_value() != qtWhole)
                return differs("elements");
            // At this point fields being present means that Qt's reader accepted the reply and
            // that elements is present too, so the Qt helpers run on whole documents only.
            if (fields) {
                // Without a field's name in it, Qt's reader would find none.
                const bool named = std::any_of(fieldNames.cbegin(), fieldNames.cend(),
                    [&](QLatin1StringView name) { return text.contains(name); });
                if (*fields != (named ? qtTexts(text) : QList<std::optional<QString>>(fieldNames.size())))
                    return differs("firstTexts' text");
                if (elements != qtElements(text))
                    return differs("elements");
                texts += int(std::count_if(fields->cbegin(), fields->cend(), [](const auto &t) { return t.has_value(); }));
            }
        }
        // The generator makes both kinds, and fields to read.
        QVERIFY2(whole > replies / 10 && whole < replies * 9 / 10, QByteArray::number(whole).constData());
        // With 200000 replies, more than 20000 and fewer than 180000 must be whole, and more than
        // 10000 field texts must have been found. Otherwise agreement could come from replies that
        // are nearly all broken or have nothing to read. A failure prints the count.
        QVERIFY2(texts > replies / 20, QByteArray::number(texts).constData());
    }
};

// The test needs no GUI application. The moc output follows because the test class is declared in
// this source file.
QTEST_GUILESS_MAIN(ReplyDifferentialTest)
#include "tst_replydifferential.moc"
