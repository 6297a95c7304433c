/*
 * Converts between Qt and ICU strings, checks and percent-encodes UTF-8, folds character width and
 * cuts text at grapheme boundaries. The functions keep no state between calls. formEncoded builds
 * on percentEncoded, which in turn asks isLetterMarkOrNumber what may stay.
 */
#include "Platform/UnicodeText.h"

#include <QChar>
#include <QList>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

// Copies the UTF-16 units, so the result does not depend on the QString's lifetime.
icu::UnicodeString UnicodeText::toIcu(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
}

QString UnicodeText::fromIcu(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

bool UnicodeText::isLetterMarkOrNumber(char32_t character)
{
    switch (QChar::category(character)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

QString UnicodeText::percentEncoded(const QString &text, QStringView alsoKept)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(text.size() * 3);
    for (const char32_t character : text.toUcs4()) {
        const QString single = QString::fromUcs4(&character, 1);
        // `alsoKept` counts for ASCII only; any other character in it is still encoded unless it
        // is a letter, mark or number.
        if (isLetterMarkOrNumber(character) || (character < 0x80 && alsoKept.contains(QChar(character)))) {
            out += single;
            continue;
        }
        for (const char byte : single.toUtf8()) {
            // A plain char may be signed, and a negative value would index outside `hex`. The euro
            // sign has the bytes E2 82 AC and becomes "%E2%82%AC".
            const auto value = static_cast<unsigned char>(byte);
            out += QLatin1Char('%');
            out += QLatin1Char(hex[value >> 4]);
            out += QLatin1Char(hex[value & 0x0F]);
        }
    }
    return out;
}

std::optional<QString> UnicodeText::strictUtf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end an error, instead of keeping it for a next
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // Asked only after the conversion to QString, which is what runs the decoder.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool UnicodeText::isStrictUtf8(QByteArrayView bytes)
{
    return bytes.isValidUtf8();
}

QByteArray UnicodeText::formEncoded(const QList<std::pair<QString, QString>> &fields, FormValues values)
{
    QByteArray out;
    for (const auto &[name, value] : fields) {
        // Even an empty name and value leave "=" behind, so `out` is empty only before the first
        // pair. The pairs a: "x y" and b: "é" give "a=x%20y&b=%C3%A9" for urlQuery and
        // "a=x%20y&b=é" for anyScript.
        if (!out.isEmpty())
            out += '&';
        out += QUrl::toPercentEncoding(name) + '=';
        out += values == FormValues::urlQuery ? QUrl::toPercentEncoding(value)
                                              : percentEncoded(value, u"-._~").toUtf8();
    }
    return out;
}

icu::UnicodeString UnicodeText::widthFolded(const icu::UnicodeString &text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfkd = icu::Normalizer2::getNFKDInstance(status);
    if (U_FAILURE(status) || !nfkd)
        return text;
    icu::UnicodeString result;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        const int32_t type = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
        icu::UnicodeString mapped;
        // A full-width "Ａ" becomes "A", while "²", whose decomposition is tagged as superscript,
        // stays.
        if ((type == U_DT_WIDE || type == U_DT_NARROW) && nfkd->getDecomposition(c, mapped))
            result.append(mapped);
        else
            result.append(c);
    }
    return result;
}

QString UnicodeText::leadingGraphemes(const QString &text, int count)
{
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int taken = 0;
    while (taken < count) {
        // No boundary is left, so the text has fewer than `count` clusters.
        if (finder.toNextBoundary() < 0)
            return text;
        ++taken;
    }
    return text.left(finder.position());
}
