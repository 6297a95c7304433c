#include "Sonos/ReplyDocument.h"

#include "Sonos/ReplyText.h"

#include <QString>
#include <QVarLengthArray>
#include <QXmlStreamReader>
#include <QtEndian>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>
#include <type_traits>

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

// Where among the sixteen bytes at `in` the first stands that plain
// character data does not hold: "<", "&", "]", a control character or a byte
// beyond ASCII; 16 when there is none.
int firstMarkedByte(const char *in)
{
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    // As signed bytes, those beyond ASCII are below 0x20 too.
    const __m128i marked = _mm_or_si128(
        _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('<'))),
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('&')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8(']'))));
    const unsigned mask = unsigned(_mm_movemask_epi8(marked));
    return mask == 0 ? 16 : std::countr_zero(mask);
#else
    // Eight bytes at a time, each byte marked by its high bit: after the XOR
    // a byte sought is a zero byte, and the lowest mark is exact (a false one
    // needs a true one below it).
    constexpr quint64 ones = 0x0101'0101'0101'0101ull, highs = 0x8080'8080'8080'8080ull;
    const auto zeroBytes = [](quint64 bytes) { return (bytes - ones) & ~bytes & highs; };
    for (int half = 0; half < 2; ++half) {
        const quint64 word = qFromLittleEndian<quint64>(in + 8 * half);
        const quint64 marked = (((word - 0x20 * ones) | word) & highs) | zeroBytes(word ^ ('<' * ones))
            | zeroBytes(word ^ ('&' * ones)) | zeroBytes(word ^ (']' * ones));
        if (marked != 0)
            return 8 * half + std::countr_zero(marked) / 8;
    }
    return 16;
#endif
}

// The same for the eight UTF-16 units at `in`: "<", "&", "]", a control
// character or a unit from 0x8000 (where surrogates and the two
// noncharacters lie).
int firstMarkedUnit(const char16_t *in)
{
#if defined(__SSE2__)
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    const __m128i marked = _mm_or_si128(
        _mm_or_si128(_mm_cmplt_epi16(units, _mm_set1_epi16(0x20)), _mm_cmpeq_epi16(units, _mm_set1_epi16('<'))),
        _mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16('&')), _mm_cmpeq_epi16(units, _mm_set1_epi16(']'))));
    const unsigned mask = unsigned(_mm_movemask_epi8(marked));
    return mask == 0 ? 8 : std::countr_zero(mask) / 2;
#else
    constexpr quint64 ones = 0x0001'0001'0001'0001ull, highs = 0x8000'8000'8000'8000ull;
    const auto zeroUnits = [](quint64 lanes) { return (lanes - ones) & ~lanes & highs; };
    for (int half = 0; half < 2; ++half) {
        const quint64 units = qFromLittleEndian<quint64>(in + 4 * half);
        const quint64 marked = (((units - 0x20 * ones) | units) & highs) | zeroUnits(units ^ ('<' * ones))
            | zeroUnits(units ^ ('&' * ones)) | zeroUnits(units ^ (']' * ones));
        if (marked != 0)
            return 4 * half + std::countr_zero(marked) / 16;
    }
    return 8;
#endif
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

// Text only read.
struct Reading {
    qsizetype run(QStringView text, qsizetype at, qsizetype end)
    {
        const char16_t *units = text.utf16();
        for (;;) {
            if (at + 8 <= end) {
                const int plain = firstMarkedUnit(units + at);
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
class Decoding {
public:
    explicit Decoding(const QByteArray &document)
        : m_document(document)
        , m_result(document.size(), Qt::Uninitialized)
        , m_out(m_result.data())
    {
    }

    qsizetype run(QByteArrayView text, qsizetype at, qsizetype end)
    {
        copyUpTo(at);
        const char *in = text.data();
        char *out = m_out;
        for (;;) {
            if (at + 16 <= end) {
                // Sixteen bytes stored at once (the output never runs ahead
                // of the input, so they fit), those before the first mark
                // kept.
                const int plain = firstMarkedByte(in + at);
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
            while (isNameCharacter(unit(m_at)))
                ++m_at;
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
            } else if (sees("<!DOCTYPE")) {
                return foreign();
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
            } else if (sees("<!--")) {
                if (!comment())
                    return false;
            } else if (sees("<![CDATA[")) {
                if (!literal(9, "]]>"))
                    return false;
            } else if (sees("<!DOCTYPE")) {
                return foreign();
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
        QVarLengthArray<View, 16> attributes;
        for (;;) {
            const bool spaced = skipSpace();
            if (unit(m_at) == u'>') {
                ++m_at;
                open.append(*element);
                return true;
            }
            if (sees("/>")) {
                m_at += 2;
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
            if (!attributeValue())
                return false;
            for (const View &earlier : attributes) {
                if (earlier == *attribute)
                    return broken();
            }
            attributes.append(*attribute);
        }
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
        for (;;) {
            m_at = m_output.run(m_text, m_at, m_size);
            if (m_at >= m_size)
                return broken();
            const char16_t c = unit(m_at);
            if (c == u'<')
                return true;
            if (c == u'&') {
                if (!reference())
                    return false;
            } else if (c == u']') {
                if (sees("]]>"))
                    return broken();
                // Qt's reader lets a zero character after "]" pass at times.
                qsizetype after = m_at + 1;
                while (after < m_size && unit(after) == u']')
                    ++after;
                if (after < m_size && unit(after) == 0)
                    return foreign();
                ++m_at;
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
        return true;
    }

    // At "<!--": the comment, which may not hold "--".
    bool comment()
    {
        m_at += 4;
        const qsizetype start = m_at;
        for (;;) {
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
            if (m_at >= m_size)
                return broken();
            if (sees(end)) {
                m_output.literal(start, m_at);
                m_at += qsizetype(end.size());
                return true;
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
    Verdict m_verdict = Verdict::broken;
};

template <typename View, typename Output>
Verdict walk(View text, Output &output)
{
    return Walk<View, Output>(text, output).read();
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
    return qtReadsWhole(xml.toString());
}

std::optional<QByteArray> ReplyDocument::decodedOnce(const QByteArray &utf8)
{
    if (!QByteArrayView(utf8).isValidUtf8())
        return std::nullopt;
    // Qt's reader takes bytes with a zero byte among the first four for
    // UTF-16 or UTF-32.
    const bool wide = QByteArrayView(utf8).first(std::min<qsizetype>(4, utf8.size())).contains('\0');
    Decoding decoding(utf8);
    const Verdict verdict = wide ? Verdict::foreign : walk(QByteArrayView(utf8), decoding);
    if (verdict == Verdict::whole)
        return decoding.result();
    if (verdict == Verdict::broken || !qtReadsWhole(utf8))
        return std::nullopt;
    Decoding everywhere(utf8);
    everywhere.literal(0, utf8.size());
    return everywhere.result();
}
