/*
 * Reduces text to a plain form for comparison and uses that form to spot requests for an artist.
 * Folding passes the text through UnicodeText::widthFolded, then ICU's case folding and
 * normalization, and rebuilds it as words; the request check folds its input first and matches the
 * start against a fixed list. An ICU failure gives an empty string, which matches no request.
 */
#include "Platform/TextFolding.h"

#include "Platform/UnicodeText.h"

#include <QStringList>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace {

// Compared with folded text, so an entry must itself be in folded form: lower case, no accents or
// punctuation, single spaces.
const QStringList requestPrefixes = {
    QStringLiteral("please recommend music by"),
    QStringLiteral("recommend music by"),
    QStringLiteral("recommend songs by"),
    QStringLiteral("play music by"),
    QStringLiteral("play songs by"),
    QStringLiteral("music by"),
    QStringLiteral("songs by"),
    QStringLiteral("artist"),
    QStringLiteral("by"),
};

bool isAlphanumeric(UChar32 c)
{
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

} // namespace

QString TextFolding::folded(const QString &text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return {};

    icu::UnicodeString folded = UnicodeText::widthFolded(UnicodeText::toIcu(text));
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    const icu::UnicodeString decomposed = nfd->normalize(folded, status);
    if (U_FAILURE(status))
        return {};
    // Accents go: drop every nonspacing mark of the decomposed text.
    icu::UnicodeString bare;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        i += U16_LENGTH(c);
        if (u_charType(c) != U_NON_SPACING_MARK)
            bare.append(c);
    }
    // NFD also takes Hangul syllables apart into their letters; composing again joins them.
    const icu::UnicodeString composed = nfc->normalize(bare, status);
    if (U_FAILURE(status))
        return {};

    QString result;
    icu::UnicodeString word;
    const auto flush = [&] {
        if (word.isEmpty())
            return;
        if (!result.isEmpty())
            result.append(QLatin1Char(' '));
        result.append(UnicodeText::fromIcu(word));
        word.remove();
    };
    for (int32_t i = 0; i < composed.length();) {
        const UChar32 c = composed.char32At(i);
        i += U16_LENGTH(c);
        if (isAlphanumeric(c))
            word.append(c);
        else
            flush();
    }
    flush();
    return result;
}

std::optional<QString> TextFolding::explicitArtistRequest(const QString &text)
{
    const QString folded = TextFolding::folded(text);
    for (const QString &prefix : requestPrefixes) {
        // The added space makes the prefix end at a word: "artistic" does not match "artist", and
        // "by" alone names nobody. "Play music by: Beyoncé" folds to "play music by beyonce" and
        // gives "beyonce".
        const QString lead = prefix + QLatin1Char(' ');
        if (folded.startsWith(lead))
            return folded.mid(lead.size());
    }
    return std::nullopt;
}
