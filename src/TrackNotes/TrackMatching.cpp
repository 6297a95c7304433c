#include "TrackNotes/TrackMatching.h"

#include "Platform/UnicodeText.h"


#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace {

// Transliterators are not safe to share between threads; each thread keeps
// its own. Null when ICU does not know the transform.
icu::Transliterator *transliterator(const char *id)
{
    struct Holder {
        std::unique_ptr<icu::Transliterator> forward;
        bool tried = false;
    };
    thread_local Holder traditionalToSimplified;
    thread_local Holder simplifiedToTraditional;
    Holder &holder = qstrcmp(id, "Traditional-Simplified") == 0 ? traditionalToSimplified : simplifiedToTraditional;
    if (!holder.tried) {
        holder.tried = true;
        UErrorCode status = U_ZERO_ERROR;
        holder.forward.reset(icu::Transliterator::createInstance(
            icu::UnicodeString::fromUTF8(id), UTRANS_FORWARD, status));
        if (U_FAILURE(status))
            holder.forward.reset();
    }
    return holder.forward.get();
}

thread_local qint64 transformedCount = 0;

// At most `longestTitle` UTF-16 units of `text`, never half a surrogate pair.
QStringView bounded(QStringView text)
{
    if (text.size() <= TrackMatching::longestTitle)
        return text;
    qsizetype end = TrackMatching::longestTitle;
    if (text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate())
        --end;
    return text.left(end);
}

QString transformed(const QString &text, const char *id)
{
    // A transform costs far more per character than anything else here, and
    // the text may come from a speaker or a reply: only the bounded part is
    // handed on.
    const QStringView kept = bounded(text);
    icu::Transliterator *transform = transliterator(id);
    if (!transform)
        return kept.toString();
    transformedCount += kept.size();
    icu::UnicodeString converted = UnicodeText::toIcu(kept.toString());
    transform->transliterate(converted);
    return UnicodeText::fromIcu(converted);
}

// The canonical (NFD) or compatibility (NFKD) decomposition; null when ICU
// has no data for it.
const icu::Normalizer2 *decomposition(bool compatibility)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *instance = compatibility ? icu::Normalizer2::getNFKDInstance(status)
                                                     : icu::Normalizer2::getNFDInstance(status);
    return U_SUCCESS(status) ? instance : nullptr;
}


QString canonical(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

} // namespace

bool TrackMatching::LyricQuery::operator==(const LyricQuery &other) const
{
    return sameText(title, other.title) && sameText(artist, other.artist);
}

size_t TrackMatching::qHash(const LyricQuery &query, size_t seed)
{
    return qHashMulti(seed, canonical(query.title), canonical(query.artist));
}

bool TrackMatching::durationMatches(qint64 a, qint64 b)
{
    qint64 difference = 0;
    if (__builtin_sub_overflow(a, b, &difference))
        return false;
    return difference >= -durationTolerance && difference <= durationTolerance;
}

bool TrackMatching::sameText(const QString &a, const QString &b)
{
    return a == b || canonical(a) == canonical(b);
}

qint64 TrackMatching::transformedUnits() { return transformedCount; }

QString TrackMatching::traditionalToSimplified(const QString &text)
{
    return transformed(text, "Traditional-Simplified");
}

QString TrackMatching::simplifiedToTraditional(const QString &text)
{
    return transformed(text, "Simplified-Traditional");
}

namespace {

bool isOpening(QChar c) { return c == QLatin1Char('(') || c == QChar(0xFF08); }
bool isClosing(QChar c) { return c == QLatin1Char(')') || c == QChar(0xFF09); }

// Whether the text inside a trailing group marks it as a note: a theme-song,
// insert-song or work marker, or "From … Soundtrack" (first letters in either
// case).
bool isMarkedNote(QStringView inside)
{
    static const char16_t *const markers[] = {u"作品", u"概念", u"主題曲", u"主題歌", u"主题曲", u"主题歌", u"插曲",
        u"片尾曲", u"片頭曲", u"片头曲"};
    for (const char16_t *marker : markers) {
        if (inside.contains(QStringView(marker)))
            return true;
    }
    qsizetype from = -1;
    for (qsizetype at = inside.indexOf(u"rom "); at >= 1; at = inside.indexOf(u"rom ", at + 1)) {
        const QChar first = inside.at(at - 1);
        if (first == QLatin1Char('F') || first == QLatin1Char('f')) {
            from = at - 1;
            break;
        }
    }
    if (from < 0)
        return false;
    for (qsizetype at = inside.indexOf(u"oundtrack", from + 5); at >= 1; at = inside.indexOf(u"oundtrack", at + 1)) {
        const QChar first = inside.at(at - 1);
        if (at - 1 >= from + 5 && (first == QLatin1Char('S') || first == QLatin1Char('s')))
            return true;
    }
    return false;
}

} // namespace

QString TrackMatching::title(const QString &title)
{
    // No title is this long; the bound keeps every later step short.
    const QStringView text = bounded(title);
    // The note is the last bracketed group, with nothing but white space
    // after it and no bracket inside it. One pass from the end finds it.
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    qsizetype start = -1;
    if (end > 0 && isClosing(text.at(end - 1))) {
        qsizetype at = end - 2;
        while (at >= 0 && !isOpening(text.at(at)) && !isClosing(text.at(at)))
            --at;
        if (at >= 0 && isOpening(text.at(at)) && isMarkedNote(text.sliced(at + 1, end - 2 - at)))
            start = at;
    }
    if (start < 0)
        return text.trimmed().toString();
    while (start > 0 && text.at(start - 1).isSpace())
        --start;
    return text.left(start).trimmed().toString();
}

QString TrackMatching::normalized(const QString &text)
{
    // Every later step is linear or worse in the length; no name is longer.
    const icu::UnicodeString simplified = UnicodeText::toIcu(traditionalToSimplified(bounded(text).toString()));
    icu::UnicodeString folded = UnicodeText::widthFolded(simplified);
    folded.foldCase(U_FOLD_CASE_DEFAULT);

    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString decomposed = folded;
    if (const icu::Normalizer2 *nfd = decomposition(false)) {
        decomposed = nfd->normalize(folded, status);
        if (U_FAILURE(status))
            decomposed = folded;
    }

    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        i += U16_LENGTH(c);
        const uint32_t category = U_GET_GC_MASK(c);
        if (category & U_GC_MN_MASK)
            continue; // diacritics go
        if (category & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK))
            kept.append(c);
    }
    return canonical(UnicodeText::fromIcu(kept));
}

bool TrackMatching::sameTitle(const QString &a, const QString &b)
{
    const QString key = normalized(title(a));
    if (key.isEmpty())
        return false;
    return key == normalized(title(b));
}

QStringList TrackMatching::titleQueries(const QString &text)
{
    const QString stripped = title(text);
    const QString candidates[] = {stripped, traditionalToSimplified(stripped), simplifiedToTraditional(stripped)};
    QStringList kept;
    for (const QString &candidate : candidates) {
        if (candidate.isEmpty())
            continue;
        const bool seen = std::any_of(kept.cbegin(), kept.cend(),
            [&](const QString &earlier) { return sameText(earlier, candidate); });
        if (!seen)
            kept.append(candidate);
    }
    return kept;
}

QList<TrackMatching::LyricQuery> TrackMatching::lyricQueries(const QString &title, const QString &artist)
{
    QStringList artists{artist};
    for (const QString &variant : {traditionalToSimplified(artist), simplifiedToTraditional(artist)}) {
        const bool seen = std::any_of(artists.cbegin(), artists.cend(),
            [&](const QString &earlier) { return sameText(earlier, variant); });
        if (!seen)
            artists.append(variant);
    }
    QList<LyricQuery> queries;
    for (const QString &titleVariant : titleQueries(title)) {
        for (const QString &artistVariant : artists)
            queries.append({titleVariant, artistVariant});
    }
    return queries;
}
