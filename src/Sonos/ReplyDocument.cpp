#include "Sonos/ReplyDocument.h"

#include "Sonos/ReplyScan.h"
#include "Sonos/ReplyText.h"

#include <QHash>
#include <QString>
#include <QVarLengthArray>
#include <QXmlStreamReader>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <vector>

using namespace ReplyScan;
using namespace ReplyText;

namespace {

// How a walk ended.
enum class Verdict {
    whole,
    broken,
    // The document holds something the walk leaves to Qt's reader.
    foreign,
};

bool isSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// The ASCII characters of names as Qt's reader takes them: a name starts
// with a letter or "_" and goes on with those, digits, "-" and ".".
enum NameClass : uchar { nameStart = 1, nameCharacter = 2 };

constexpr std::array<uchar, 128> nameClasses = [] {
    std::array<uchar, 128> classes {};
    for (int c = 0; c < 128; ++c) {
        const bool start = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        const bool character = start || (c >= '0' && c <= '9') || c == '-' || c == '.';
        classes[std::size_t(c)] = uchar((start ? nameStart : 0) | (character ? nameCharacter : 0));
    }
    return classes;
}();

bool isNameStart(char16_t c)
{
    return c < 128 && (nameClasses[c] & nameStart);
}

bool isNameCharacter(char16_t c)
{
    return c < 128 && (nameClasses[c] & nameCharacter);
}

bool isDocumentCharacter(quint32 value)
{
    return value == 0x9 || value == 0xA || value == 0xD || (value >= 0x20 && value <= 0xD7FF)
        || (value >= 0xE000 && value <= 0xFFFD) || (value >= 0x10000 && value <= 0x10FFFF);
}

// The length of the character at `at` (a byte or a unit at least 0x20, or
// one of tab, line feed and carriage return, or more); 0 when a document may
// not hold it. The bytes are valid UTF-8: beyond ASCII only U+FFFE and U+FFFF
// are refused.
qsizetype characterLength(QByteArrayView text, qsizetype at)
{
    const uchar lead = uchar(text[at]);
    if (lead < 0x80)
        return lead >= 0x20 || isSpace(lead) ? 1 : 0;
    // A continuation byte, its lead byte gone over in the wide scan.
    if (lead < 0xC0)
        return 1;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0) {
        const bool noncharacter = lead == 0xEF && uchar(text[at + 1]) == 0xBF && (uchar(text[at + 2]) & 0xFE) == 0xBE;
        return noncharacter ? 0 : 3;
    }
    return 4;
}

qsizetype characterLength(QStringView text, qsizetype at)
{
    const char16_t unit = text[at].unicode();
    if (unit < 0x80)
        return unit >= 0x20 || isSpace(unit) ? 1 : 0;
    // A surrogate, paired or not, is a character here as it is to Qt's
    // reader.
    return QChar::isSurrogate(unit) || isDocumentCharacter(unit) ? 1 : 0;
}

bool isPlain(char16_t c)
{
    return c >= 0x20 && c != u'<' && c != u'&' && c != u']';
}

// The entity at `at` (an "&"), read a word at a time where eight bytes are
// left.
qsizetype entityHere(QByteArrayView text, qsizetype at, char &character)
{
    return at + 8 <= text.size() ? entityIn(qFromLittleEndian<quint64>(text.data() + at), character)
                                 : entityAt(text, at, character);
}

qsizetype entityHere(QStringView text, qsizetype at, char &character)
{
    return entityAt(text, at, character);
}

// How the walk reads plain character data (the characters it need not look
// at one by one, and the five entities) and what it writes: `run` goes from
// `at` to the first character before `end` the walk has to look at itself,
// or to `end`; `entity` and `literal` get every other entity the document
// holds, in order.

// What the walk tells of the content as it goes, which the outputs that
// only read or decode leave aside: an element's start and end, a piece of
// character data (the five entities in it as they stand), a character
// reference's character, and what a CDATA section holds.
struct Unheard {
    template <typename View>
    void startElement(View)
    {
    }
    void endElement() { }
    template <typename View>
    void attribute(View, qsizetype, qsizetype)
    {
    }
    void characters(qsizetype, qsizetype) { }
    void character(quint32) { }
    void cdata(qsizetype, qsizetype) { }
};

// Text only read.
struct Reading : Unheard {
    qsizetype run(QStringView text, qsizetype at, qsizetype end)
    {
        const char16_t *units = text.utf16();
        for (;;) {
            if (at + 8 <= end) {
                const int plain = firstMarkedUnit<'<', '&', ']'>(units + at);
                at += plain;
                if (plain == 8)
                    continue;
            } else if (at >= end) {
                break;
            } else if (isPlain(units[at]) && units[at] < 0x8000) {
                ++at;
                continue;
            }
            char character = 0;
            const qsizetype length = units[at] == u'&' ? entityAt(text, at, character) : 0;
            if (length == 0)
                break;
            at += length;
        }
        return at;
    }
    void entity(qsizetype, qsizetype, char) { }
    void literal(qsizetype, qsizetype) { }
};

// Bytes written out as the walk goes, with the five entities decoded: those
// of character data and attribute values as the walk reads them, and those
// in what a comment, a processing instruction or a CDATA section holds as
// they stand. What the walk goes over by itself is copied when the next
// entity comes.
class Decoding : public Unheard {
public:
    explicit Decoding(const QByteArray &document)
        : m_document(document)
        , m_result(document.size(), Qt::Uninitialized)
        , m_out(m_result.data())
    {
    }

    qsizetype run(QByteArrayView text, qsizetype at, qsizetype end)
    {
        // Markup right away, as after every tag of nested elements: nothing
        // to copy yet.
        if (at < end && text[at] == '<')
            return at;
        copyUpTo(at);
        const char *in = text.data();
        char *out = m_out;
        for (;;) {
            if (at + 16 <= end) {
                // Sixteen bytes stored at once (the output never runs ahead
                // of the input, so they fit), those before the first mark
                // kept.
                const int plain = firstMarkedByte<'<', '&', ']'>(in + at);
                std::memcpy(out, in + at, 16);
                at += plain;
                out += plain;
                if (plain == 16)
                    continue;
            } else if (at >= end) {
                break;
            } else if (isPlain(uchar(in[at])) && uchar(in[at]) < 0x80) {
                *out++ = in[at++];
                continue;
            }
            char character = 0;
            const qsizetype length = in[at] == '&' ? entityHere(text, at, character) : 0;
            if (length == 0)
                break;
            *out++ = character;
            at += length;
        }
        m_out = out;
        m_copied = at;
        return at;
    }

    void entity(qsizetype at, qsizetype length, char character)
    {
        copyUpTo(at);
        *m_out++ = character;
        m_copied = at + length;
    }

    void literal(qsizetype from, qsizetype to)
    {
        const QByteArrayView view(m_document);
        for (qsizetype at = indexOf(view, '&', from); at >= 0 && at < to; at = indexOf(view, '&', at + 1)) {
            char character = 0;
            if (const qsizetype length = entityAt(view, at, character)) {
                entity(at, length, character);
                at += length - 1;
            }
        }
    }

    QByteArray result()
    {
        copyUpTo(m_document.size());
        m_result.truncate(m_out - m_result.constData());
        return m_result;
    }

private:
    void copyUpTo(qsizetype at)
    {
        // A few bytes, as between two marks close together, stored as
        // sixteen at once where the document has them (the output never
        // runs ahead of the input, so they fit).
        if (at - m_copied <= 16 && m_copied + 16 <= m_document.size())
            std::memcpy(m_out, m_document.constData() + m_copied, 16);
        else
            std::memcpy(m_out, m_document.constData() + m_copied, std::size_t(at - m_copied));
        m_out += at - m_copied;
        m_copied = at;
    }

    const QByteArray &m_document;
    QByteArray m_result;
    char *m_out = nullptr;
    qsizetype m_copied = 0;
};

// One walk over a document, in the grammar of XML 1.0 as Qt's reader applies
// it: names are an NCName with at most one ":" and another NCName after it,
// only the XML declaration at the very start names the target "xml" in any
// case, and the five predefined entities are the only ones.
// Up to this many attribute names of an element are compared pairwise.
constexpr qsizetype fewAttributes = 8;
// The longest name the walk reads itself, prefix and ":" included.
constexpr qsizetype longestName = 4096;

template <typename View, typename Output>
class Walk {
public:
    Walk(View text, Output &output)
        : m_text(text)
        , m_size(text.size())
        , m_output(output)
    {
    }

    Verdict read()
    {
        if (startsWithByteOrderMark())
            m_at = byteOrderMarkLength();
        if (matchesAt(m_text, m_at, "<?xml") && m_at + 5 < m_size && isSpace(unit(m_at + 5)) && !declaration())
            return m_verdict;
        if (!misc(false) || !element() || !misc(true))
            return m_verdict;
        return Verdict::whole;
    }

private:
    char16_t unit(qsizetype at) const { return at < m_size ? unitAt(m_text, at) : 0; }
    bool sees(std::string_view text) const { return matchesAt(m_text, m_at, text); }

    bool broken()
    {
        m_verdict = Verdict::broken;
        return false;
    }

    bool foreign()
    {
        m_verdict = Verdict::foreign;
        return false;
    }

    bool startsWithByteOrderMark() const
    {
        if constexpr (std::is_same_v<View, QStringView>)
            return m_size > 0 && unit(0) == 0xFEFF;
        else
            return sees("\xEF\xBB\xBF");
    }

    static qsizetype byteOrderMarkLength() { return std::is_same_v<View, QStringView> ? 1 : 3; }

    // Whether white space was skipped.
    bool skipSpace()
    {
        const qsizetype start = m_at;
        while (m_at < m_size && isSpace(unit(m_at)))
            ++m_at;
        return m_at > start;
    }

    // A name of ASCII letters, digits, "_", "-" and "." that starts with a
    // letter or "_" (with `qualified`, two such with a ":" between them),
    // followed by white space, `end` or `otherEnd`. Qt's reader takes other
    // names in some places and not in others: it judges those.
    std::optional<View> name(bool qualified, char16_t end, char16_t otherEnd = 0)
    {
        const qsizetype start = m_at;
        const auto other = [this] {
            if (m_at >= m_size)
                broken();
            else
                foreign();
            return std::nullopt;
        };
        for (int part = 0; part < (qualified ? 2 : 1); ++part) {
            if (part > 0) {
                if (unit(m_at) != u':')
                    break;
                ++m_at;
            }
            if (!isNameStart(unit(m_at)))
                return other();
            while (isNameCharacter(unit(m_at)) && m_at - start <= longestName)
                ++m_at;
            // Qt's reader reads a longer name a way of its own.
            if (m_at - start > longestName)
                return other();
        }
        const char16_t next = unit(m_at);
        if (m_at >= m_size || !(isSpace(next) || next == end || (otherEnd != 0 && next == otherEnd)))
            return other();
        return m_text.sliced(start, m_at - start);
    }

    // `<?xml` and white space stand at the start. What is not the plain
    // declaration (version 1.0, an encoding, standalone yes or no, in that
    // order) goes to Qt's reader, which knows its variants and what an
    // encoding it names does to bytes.
    bool declaration()
    {
        m_at += 5;
        skipSpace();
        const auto pseudoAttribute = [this](std::string_view name) -> std::optional<View> {
            if (!sees(name))
                return std::nullopt;
            m_at += qsizetype(name.size());
            skipSpace();
            if (unit(m_at) != u'=')
                return std::nullopt;
            ++m_at;
            skipSpace();
            const char16_t quote = unit(m_at);
            if (quote != u'"' && quote != u'\'')
                return std::nullopt;
            const qsizetype start = ++m_at;
            while (m_at < m_size && unit(m_at) != quote)
                ++m_at;
            if (m_at >= m_size)
                return std::nullopt;
            return m_text.sliced(start, m_at++ - start);
        };
        const auto is = [](View value, std::string_view text) {
            return value.size() == qsizetype(text.size()) && matchesAt(value, 0, text);
        };
        const std::optional<View> version = pseudoAttribute("version");
        if (!version || !is(*version, "1.0"))
            return foreign();
        bool spaced = skipSpace();
        if (spaced && sees("encoding")) {
            const std::optional<View> encoding = pseudoAttribute("encoding");
            if (!encoding || !isEncodingName(*encoding))
                return foreign();
            spaced = skipSpace();
        }
        if (spaced && sees("standalone")) {
            const std::optional<View> standalone = pseudoAttribute("standalone");
            if (!standalone || !(is(*standalone, "yes") || is(*standalone, "no")))
                return foreign();
            skipSpace();
        }
        if (!sees("?>"))
            return foreign();
        m_at += 2;
        return true;
    }

    // Text declared in a QString is read as it is, whatever encoding its
    // declaration names; bytes are read here only as UTF-8.
    static bool isEncodingName(View name)
    {
        if constexpr (std::is_same_v<View, QStringView>) {
            if (name.isEmpty() || !(isNameStart(unitAt(name, 0)) && unitAt(name, 0) != u'_'))
                return false;
            for (qsizetype i = 1; i < name.size(); ++i) {
                if (!isNameCharacter(unitAt(name, i)))
                    return false;
            }
            return true;
        } else {
            return name.compare(QByteArrayView("utf-8"), Qt::CaseInsensitive) == 0;
        }
    }

    // White space, comments and processing instructions before the root
    // element (up to its "<") or after it (up to the end).
    bool misc(bool afterRoot)
    {
        for (;;) {
            skipSpace();
            if (m_at >= m_size)
                return afterRoot || broken();
            if (unit(m_at) != u'<')
                return broken();
            if (sees("<!--")) {
                if (!comment())
                    return false;
            } else if (sees("<?")) {
                if (!processingInstruction())
                    return false;
            } else if (sees("<!")) {
                // A document type declaration is taken for none.
                return broken();
            } else {
                return !afterRoot || broken();
            }
        }
    }

    // The root element, from its "<" to its end tag.
    bool element()
    {
        QVarLengthArray<View, 16> open;
        ++m_at;
        if (!startTag(open))
            return false;
        while (!open.isEmpty()) {
            if (!characterData())
                return false;
            // At a "<".
            if (sees("</")) {
                m_at += 2;
                const std::optional<View> closed = name(true, u'>');
                if (!closed)
                    return false;
                if (*closed != open.last())
                    return broken();
                skipSpace();
                if (unit(m_at) != u'>')
                    return broken();
                ++m_at;
                open.removeLast();
                m_output.endElement();
            } else if (sees("<!--")) {
                if (!comment())
                    return false;
            } else if (sees("<![CDATA[")) {
                const qsizetype start = m_at + 9;
                if (!literal(9, "]]>"))
                    return false;
                m_output.cdata(start, m_at - 3);
            } else if (sees("<!")) {
                return broken();
            } else if (sees("<?")) {
                if (!processingInstruction())
                    return false;
            } else {
                ++m_at;
                if (!startTag(open))
                    return false;
            }
        }
        return true;
    }

    // After the "<": the name, the attributes, and ">" (the element pushed
    // on `open`) or "/>".
    bool startTag(QVarLengthArray<View, 16> &open)
    {
        const std::optional<View> element = name(true, u'/', u'>');
        if (!element)
            return false;
        m_output.startElement(*element);
        // Names compared pairwise while they are few, the rest at the end.
        QVarLengthArray<View, fewAttributes> attributes;
        for (;;) {
            const bool spaced = skipSpace();
            if (unit(m_at) == u'>' || sees("/>")) {
                if (attributes.size() > fewAttributes && !distinct(attributes))
                    return broken();
                if (unit(m_at) == u'>') {
                    ++m_at;
                    open.append(*element);
                } else {
                    m_at += 2;
                    m_output.endElement();
                }
                return true;
            }
            if (!spaced)
                return broken();
            const std::optional<View> attribute = name(true, u'=');
            if (!attribute)
                return false;
            skipSpace();
            if (unit(m_at) != u'=')
                return broken();
            ++m_at;
            skipSpace();
            const qsizetype valueStart = m_at + 1;
            if (!attributeValue())
                return false;
            m_output.attribute(*attribute, valueStart, m_at - 1);
            if (attributes.size() < fewAttributes) {
                for (const View &earlier : attributes) {
                    if (earlier == *attribute)
                        return broken();
                }
            }
            attributes.append(*attribute);
        }
    }

    // Whether no two of `names` are the same: their hashes (with the
    // process's random seed) sorted into about one bucket a name by their
    // top bits, names compared within a bucket where hashes are equal.
    static bool distinct(const QVarLengthArray<View, fewAttributes> &names)
    {
        const std::size_t seed = QHashSeed::globalSeed();
        const std::size_t count = std::size_t(names.size());
        const int bits = std::bit_width(count);
        // The top bits of the hash mixed with all of its bits.
        const auto bucketOf = [bits](std::size_t hash) {
            return std::size_t((quint64(hash) * 0x9E37'79B9'7F4A'7C15ull) >> (64 - bits));
        };
        std::vector<std::size_t> hashes(count);
        std::vector<quint32> starts((std::size_t(1) << bits) + 1, 0);
        for (std::size_t i = 0; i < count; ++i) {
            hashes[i] = qHash(names[qsizetype(i)], seed);
            ++starts[bucketOf(hashes[i]) + 1];
        }
        for (std::size_t bucket = 1; bucket < starts.size(); ++bucket)
            starts[bucket] += starts[bucket - 1];
        std::vector<quint32> order(count);
        std::vector<quint32> filled(starts.begin(), starts.end() - 1);
        for (std::size_t i = 0; i < count; ++i)
            order[filled[bucketOf(hashes[i])]++] = quint32(i);
        for (std::size_t bucket = 0; bucket + 1 < starts.size(); ++bucket) {
            for (quint32 i = starts[bucket]; i < starts[bucket + 1]; ++i) {
                for (quint32 j = i + 1; j < starts[bucket + 1]; ++j) {
                    if (hashes[order[i]] == hashes[order[j]] && names[order[i]] == names[order[j]])
                        return false;
                }
            }
        }
        return true;
    }

    bool attributeValue()
    {
        const char16_t quote = unit(m_at);
        if (quote != u'"' && quote != u'\'')
            return broken();
        const qsizetype end = indexOf(m_text, char(quote), ++m_at);
        if (end < 0)
            return broken();
        for (;;) {
            m_at = m_output.run(m_text, m_at, end);
            if (m_at >= end)
                break;
            const char16_t c = unit(m_at);
            if (c == u'<')
                return broken();
            if (c == u'&') {
                if (!reference())
                    return false;
                continue;
            }
            const qsizetype length = characterLength(m_text, m_at);
            if (length == 0)
                return broken();
            m_at += length;
        }
        m_at = end + 1;
        return true;
    }

    // Character data up to the next "<"; the document may not end within an
    // element.
    bool characterData()
    {
        qsizetype piece = m_at;
        for (;;) {
            m_at = m_output.run(m_text, m_at, m_size);
            if (m_at >= m_size)
                return broken();
            const char16_t c = unit(m_at);
            if (c == u'<') {
                m_output.characters(piece, m_at);
                return true;
            }
            if (c == u'&') {
                const bool numbered = unit(m_at + 1) == u'#';
                if (numbered)
                    m_output.characters(piece, m_at);
                if (!reference())
                    return false;
                if (numbered) {
                    m_output.character(m_referenced);
                    piece = m_at;
                }
            } else if (c == u']') {
                // A run of "]" read once, to its end: "]]>" may stand only
                // there.
                qsizetype after = m_at + 1;
                while (after < m_size && unit(after) == u']')
                    ++after;
                if (after - m_at >= 2 && after < m_size && unit(after) == u'>')
                    return broken();
                // Qt's reader lets a zero character after "]]" pass.
                if (after < m_size && unit(after) == 0)
                    return foreign();
                m_at = after;
            } else {
                const qsizetype length = characterLength(m_text, m_at);
                if (length == 0)
                    return broken();
                m_at += length;
            }
        }
    }

    // At an "&": one of the five entities, or a character reference to a
    // character a document may hold.
    bool reference()
    {
        if (unit(m_at + 1) != u'#') {
            char character = 0;
            const qsizetype length = entityHere(m_text, m_at, character);
            if (length == 0)
                return broken();
            m_output.entity(m_at, length, character);
            m_at += length;
            return true;
        }
        m_at += 2;
        const bool hex = unit(m_at) == u'x';
        if (hex)
            ++m_at;
        const qsizetype digitsStart = m_at;
        quint32 value = 0;
        for (;; ++m_at) {
            const char16_t c = unit(m_at);
            int digit = -1;
            if (c >= u'0' && c <= u'9')
                digit = c - u'0';
            else if (hex && c >= u'a' && c <= u'f')
                digit = c - u'a' + 10;
            else if (hex && c >= u'A' && c <= u'F')
                digit = c - u'A' + 10;
            if (digit < 0)
                break;
            // Past the last character every value is as wrong.
            value = std::min<quint32>(value * (hex ? 16 : 10) + quint32(digit), 0x110000);
        }
        // Qt's reader reads the digits as a number of its own, which takes
        // more than digits: it judges what is not plain digits and ";".
        if (m_at == digitsStart || unit(m_at) != u';')
            return m_at >= m_size ? broken() : foreign();
        if (!isDocumentCharacter(value))
            return broken();
        ++m_at;
        m_referenced = value;
        return true;
    }

    // At "<!--": the comment, which may not hold "--".
    bool comment()
    {
        m_at += 4;
        const qsizetype start = m_at;
        for (;;) {
            m_at = skipUnmarked<'-'>(m_text, m_at, m_size);
            if (m_at >= m_size)
                return broken();
            if (sees("--")) {
                if (unit(m_at + 2) != u'>')
                    return broken();
                m_output.literal(start, m_at);
                m_at += 3;
                return true;
            }
            const qsizetype length = characterLength(m_text, m_at);
            if (length == 0)
                return broken();
            m_at += length;
        }
    }

    // At "<?": the target (no "xml" in any case: the declaration stands only
    // at the start), then "?>" or white space, text and "?>".
    bool processingInstruction()
    {
        m_at += 2;
        const std::optional<View> target = name(false, u'?');
        if (!target)
            return false;
        if (target->size() == 3 && (unitAt(*target, 0) | 0x20) == u'x' && (unitAt(*target, 1) | 0x20) == u'm'
            && (unitAt(*target, 2) | 0x20) == u'l')
            return broken();
        if (sees("?>")) {
            m_at += 2;
            return true;
        }
        if (!isSpace(unit(m_at)))
            return broken();
        return literal(0, "?>");
    }

    // `skip` characters on: text of characters a document may hold, up to
    // `end`.
    bool literal(qsizetype skip, std::string_view end)
    {
        m_at += skip;
        const qsizetype start = m_at;
        for (;;) {
            m_at = end.front() == ']' ? skipUnmarked<']'>(m_text, m_at, m_size) : skipUnmarked<'?'>(m_text, m_at, m_size);
            if (m_at >= m_size)
                return broken();
            if (sees(end)) {
                m_output.literal(start, m_at);
                m_at += qsizetype(end.size());
                return true;
            }
            // A run of "]" in CDATA read once: "]]>" may end it only at its
            // end.
            if (end.front() == ']' && unit(m_at) == u']') {
                qsizetype after = m_at + 1;
                while (after < m_size && unit(after) == u']')
                    ++after;
                if (after - m_at >= 2 && after < m_size && unit(after) == u'>') {
                    m_output.literal(start, after - 2);
                    m_at = after + 1;
                    return true;
                }
                m_at = after;
                continue;
            }
            const qsizetype length = characterLength(m_text, m_at);
            if (length == 0)
                return broken();
            m_at += length;
        }
    }

    const View m_text;
    const qsizetype m_size;
    Output &m_output;
    qsizetype m_at = 0;
    // The character of the last character reference read.
    quint32 m_referenced = 0;
    Verdict m_verdict = Verdict::broken;
};

template <typename View, typename Output>
Verdict walk(View text, Output &output)
{
    return Walk<View, Output>(text, output).read();
}

// Qt's reader reads in time linear in the size of a document it is given:
// it compares an element's attribute names pairwise, so no start tag may
// hold more than a few (the "=" between one "<" and the next bound their
// number), and it applies what a document type declaration declares to
// every element, so there may be none.
template <typename View>
bool qtReadsFast(View text)
{
    constexpr int mostAttributes = 64;
    int equals = 0;
    for (qsizetype at = indexOf(text, '<', 0); at >= 0 && at < text.size(); ++at) {
        at = skipUnmarked<'<', '='>(text, at, text.size());
        if (at >= text.size())
            break;
        const char16_t c = unitAt(text, at);
        if (c == u'<') {
            if (matchesAt(text, at, "<!DOCTYPE"))
                return false;
            equals = 0;
        } else if (c == u'=' && ++equals > mostAttributes) {
            return false;
        }
    }
    return true;
}

QString toText(QStringView text)
{
    return text.toString();
}

QString toText(QByteArrayView utf8)
{
    return QString::fromUtf8(utf8);
}

// Character data from `from` to `to` of `document` appended to `text`, the
// five entities decoded where `entities`; a line break as a carriage return
// and a line feed, or a carriage return alone, is read as a line feed.
template <typename View>
void appendText(QString &text, View document, qsizetype from, qsizetype to, bool entities)
{
    for (qsizetype at = from; at < to;) {
        const char16_t c = unitAt(document, at);
        char character = 0;
        qsizetype length = 0;
        if (c == u'\r') {
            text += QLatin1Char('\n');
            at += at + 1 < to && unitAt(document, at + 1) == u'\n' ? 2 : 1;
        } else if (entities && c == u'&' && (length = entityAt(document, at, character)) > 0) {
            text += QLatin1Char(character);
            at += length;
        } else {
            qsizetype next = at + 1;
            while (next < to && unitAt(document, next) != u'\r' && unitAt(document, next) != u'&')
                ++next;
            text += toText(document.sliced(at, next - at));
            at = next;
        }
    }
}

// Text of the elements a reading asks for, gathered as the walk goes.
template <typename View>
class Gathering : public Reading {
public:
    Gathering(View document, const QList<QLatin1StringView> &names)
        : m_document(document)
        , m_names(names)
        , m_texts(names.size())
    {
    }

    void startElement(View name)
    {
        if (m_field >= 0) {
            ++m_depth;
            return;
        }
        // The name's local part, after a prefix.
        for (qsizetype at = 0; at < name.size(); ++at) {
            if (unitAt(name, at) == u':') {
                name = name.sliced(at + 1);
                break;
            }
        }
        for (qsizetype i = 0; i < m_names.size(); ++i) {
            if (!m_texts[i] && name.size() == m_names[i].size()
                && matchesAt(name, 0, std::string_view(m_names[i].data(), std::size_t(m_names[i].size())))) {
                m_field = i;
                m_depth = 0;
                m_text.clear();
                return;
            }
        }
    }

    void endElement()
    {
        if (m_field < 0)
            return;
        if (m_depth > 0) {
            --m_depth;
            return;
        }
        m_texts[m_field] = m_text.trimmed();
        m_field = -1;
    }

    void characters(qsizetype from, qsizetype to)
    {
        if (m_field >= 0)
            append(from, to, true);
    }

    void character(quint32 value)
    {
        if (m_field >= 0)
            m_text.append(QStringView(QChar::fromUcs4(char32_t(value))));
    }

    void cdata(qsizetype from, qsizetype to)
    {
        if (m_field >= 0)
            append(from, to, false);
    }

    QList<std::optional<QString>> texts() const { return m_texts; }

private:
    void append(qsizetype from, qsizetype to, bool entities) { appendText(m_text, m_document, from, to, entities); }

    const View m_document;
    const QList<QLatin1StringView> &m_names;
    QList<std::optional<QString>> m_texts;
    // The element being read and how deep the walk is within it.
    qsizetype m_field = -1;
    int m_depth = 0;
    QString m_text;
};

// The same from Qt's reader, for a document the walk leaves to it.
QList<std::optional<QString>> qtTexts(const QString &xml, const QList<QLatin1StringView> &names)
{
    QList<std::optional<QString>> texts(names.size());
    QXmlStreamReader reader(xml);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        QStringView name = reader.qualifiedName();
        if (const qsizetype colon = name.indexOf(QLatin1Char(':')); colon >= 0)
            name = name.sliced(colon + 1);
        const qsizetype field = names.indexOf(name);
        if (field < 0 || texts[field])
            continue;
        texts[field] = reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
    }
    return texts;
}

// The last piece of `name` split at ":", empty pieces left out; the whole
// name when none is left.
QStringView localPart(QStringView name)
{
    qsizetype end = name.size();
    while (end > 0 && name[end - 1] == u':')
        --end;
    if (end == 0)
        return name;
    const qsizetype colon = name.first(end).lastIndexOf(QLatin1Char(':'));
    return name.sliced(colon + 1, end - colon - 1);
}

// An attribute value as Qt's reader gives it, from a value the walk found
// well-formed: the five entities and character references decoded, and tab,
// line feed, carriage return and CR LF each read as one space.
QString attributeText(QStringView value)
{
    QString text;
    for (qsizetype at = 0; at < value.size();) {
        const char16_t c = value[at].unicode();
        char character = 0;
        if (c == u'\r' || c == u'\n' || c == u'\t') {
            text += QLatin1Char(' ');
            at += c == u'\r' && at + 1 < value.size() && value[at + 1] == u'\n' ? 2 : 1;
        } else if (c == u'&' && at + 1 < value.size() && value[at + 1] == u'#') {
            // Plain digits up to ";", of a character a document may hold.
            at += 2;
            const bool hex = value[at] == u'x';
            at += hex ? 1 : 0;
            char32_t referenced = 0;
            for (; value[at] != u';'; ++at) {
                const char16_t digit = value[at].unicode();
                const int worth = digit <= u'9' ? digit - u'0' : (digit | 0x20) - u'a' + 10;
                referenced = std::min<char32_t>(referenced * (hex ? 16 : 10) + char32_t(worth), 0x110000);
            }
            ++at;
            text += QStringView(QChar::fromUcs4(referenced));
        } else if (c == u'&') {
            at += entityAt(value, at, character);
            text += QLatin1Char(character);
        } else {
            qsizetype next = at + 1;
            while (next < value.size() && value[next] != u'&' && value[next].unicode() >= 0x20)
                ++next;
            text += value.sliced(at, next - at);
            at = next;
        }
    }
    return text;
}

// Every element, gathered as the walk goes.
class Listing : public Reading {
public:
    explicit Listing(QStringView document)
        : m_document(document)
    {
    }

    void startElement(QStringView name)
    {
        m_open.append(m_elements.size());
        m_elements.append({localPart(name).toString(), {}, {}});
    }

    void attribute(QStringView name, qsizetype from, qsizetype to)
    {
        m_elements.last().attributes.insert(name.toString(), attributeText(m_document.sliced(from, to - from)));
    }

    void endElement() { m_open.removeLast(); }

    void characters(qsizetype from, qsizetype to) { appendText(innermost(), m_document, from, to, true); }
    void character(quint32 value) { innermost().append(QStringView(QChar::fromUcs4(char32_t(value)))); }
    void cdata(qsizetype from, qsizetype to) { appendText(innermost(), m_document, from, to, false); }

    QList<ReplyDocument::Element> elements() const { return m_elements; }

private:
    QString &innermost() { return m_elements[m_open.last()].text; }

    const QStringView m_document;
    QList<ReplyDocument::Element> m_elements;
    // The elements open where the walk is, innermost last.
    QList<qsizetype> m_open;
};

// The same from Qt's reader, for a document the walk leaves to it.
std::optional<QList<ReplyDocument::Element>> qtElements(const QString &xml)
{
    QList<ReplyDocument::Element> elements;
    QList<qsizetype> open;
    QXmlStreamReader reader(xml);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            open.append(elements.size());
            ReplyDocument::Element element;
            element.name = localPart(reader.qualifiedName()).toString();
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                element.attributes.insert(attribute.qualifiedName().toString(), attribute.value().toString());
            elements.append(std::move(element));
            break;
        }
        case QXmlStreamReader::Characters:
            if (!open.isEmpty())
                elements[open.last()].text += reader.text();
            break;
        case QXmlStreamReader::EndElement:
            if (!open.isEmpty())
                open.removeLast();
            break;
        default:
            break;
        }
    }
    if (reader.hasError() || elements.isEmpty())
        return std::nullopt;
    return elements;
}

template <typename Input>
bool qtReadsWhole(const Input &xml)
{
    QXmlStreamReader reader(xml);
    reader.setNamespaceProcessing(false);
    bool element = false;
    while (!reader.atEnd())
        element = reader.readNext() == QXmlStreamReader::StartElement || element;
    return element && !reader.hasError();
}

} // namespace

bool ReplyDocument::isWhole(QStringView xml)
{
    Reading reading;
    switch (walk(xml, reading)) {
    case Verdict::whole:
        return true;
    case Verdict::broken:
        return false;
    case Verdict::foreign:
        break;
    }
    return qtReadsFast(xml) && qtReadsWhole(xml.toString());
}

std::optional<QList<std::optional<QString>>> ReplyDocument::firstTexts(
    QStringView xml, const QList<QLatin1StringView> &names)
{
    Gathering<QStringView> gathering(xml, names);
    switch (walk(xml, gathering)) {
    case Verdict::whole:
        return gathering.texts();
    case Verdict::broken:
        return std::nullopt;
    case Verdict::foreign:
        break;
    }
    if (!qtReadsFast(xml) || !qtReadsWhole(xml.toString()))
        return std::nullopt;
    return qtTexts(xml.toString(), names);
}

std::optional<QByteArray> ReplyDocument::decodedOnce(const QByteArray &utf8)
{
    if (!QByteArrayView(utf8).isValidUtf8())
        return std::nullopt;
    // Qt's reader would take bytes with a zero byte among the first four
    // for UTF-16 or UTF-32: a reply is UTF-8.
    if (QByteArrayView(utf8).first(std::min<qsizetype>(4, utf8.size())).contains('\0'))
        return std::nullopt;
    Decoding decoding(utf8);
    const Verdict verdict = walk(QByteArrayView(utf8), decoding);
    if (verdict == Verdict::whole)
        return decoding.result();
    if (verdict == Verdict::broken || !qtReadsFast(QByteArrayView(utf8)) || !qtReadsWhole(utf8))
        return std::nullopt;
    Decoding everywhere(utf8);
    everywhere.literal(0, utf8.size());
    return everywhere.result();
}

std::optional<QList<ReplyDocument::Element>> ReplyDocument::elements(QStringView xml)
{
    Listing listing(xml);
    switch (walk(xml, listing)) {
    case Verdict::whole:
        return listing.elements();
    case Verdict::broken:
        return std::nullopt;
    case Verdict::foreign:
        break;
    }
    if (!qtReadsFast(xml))
        return std::nullopt;
    return qtElements(xml.toString());
}
