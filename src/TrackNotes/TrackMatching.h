#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

// Text rules of the track notes: which candidate of a catalogue or lyrics
// search names the playing track, and which searches to send. Every function
// is pure and may run on any thread.
namespace TrackMatching {

// One search of a lyrics service.
struct LyricQuery {
    QString title;
    QString artist;

    bool operator==(const LyricQuery &other) const;
};
size_t qHash(const LyricQuery &query, size_t seed = 0);

// Two lengths in milliseconds name the same recording when they differ by at
// most this much.
inline constexpr qint64 durationTolerance = 3000;
bool durationMatches(qint64 a, qint64 b);

// Equality of Unicode text: a precomposed character equals its decomposed
// form; nothing else is folded.
bool sameText(const QString &a, const QString &b);

// Titles, artist names and any other text these rules read are cut to this
// many UTF-16 units (never inside a surrogate pair) before they are read: no
// real name comes near it, and a crafted one from a speaker or a reply costs
// no more than a real one.
constexpr qsizetype longestTitle = 1024;

// The ICU transforms "Traditional-Simplified" and "Simplified-Traditional" of
// the text's first `longestTitle` units; that part itself when a transform is
// not available.
QString traditionalToSimplified(const QString &text);
QString simplifiedToTraditional(const QString &text);

// How many UTF-16 units this thread has handed to the ICU transforms so far.
qint64 transformedUnits();

// The title without a trailing bracketed theme-song, insert-song, work or
// soundtrack note, trimmed of white space and line breaks.
QString title(const QString &title);

// The comparison key: Simplified script, folded for case, diacritics and
// width, keeping only letters, marks and numbers. Possibly empty.
QString normalized(const QString &text);

// Whether both titles, without their trailing notes, have the same non-empty key.
bool sameTitle(const QString &a, const QString &b);

// The stripped title and its two script forms, without duplicates or empty entries.
QStringList titleQueries(const QString &title);

// Every title variant paired with every artist variant, titles outermost.
QList<LyricQuery> lyricQueries(const QString &title, const QString &artist);

} // namespace TrackMatching
