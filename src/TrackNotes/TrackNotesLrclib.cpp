/*
 * Looks up the words of a track on LRCLIB, one artist and one query at a time, and stops at the
 * first usable answer. lrclibWords builds each search and sends it through lyricHits, which tries
 * again once after a LyricsError. The back-off moment in m_lyricsRetryAfter is shared state:
 * lrclibWords checks it before the first search, and waitForLyricsService turns it into a short
 * sleep or a busy error.
 */
#include "TrackNotes/TrackNotes.h"

#include "Platform/RetryAfter.h"
#include "TrackNotes/TrackMatching.h"
#include "TrackNotes/TrackNotesInternal.h"

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;
using namespace TrackNotesDetail;

namespace {
constexpr qint64 shortestBackOffMs = 1000;
// A delay from outside never reaches further than this.
constexpr qint64 longestBackOffMs = 24 * 60 * 60 * 1000;
constexpr qint64 longestWaitMs = 2000;
constexpr auto pauseBetweenSearches = 250ms;

// The delay a "Retry-After" value asks for, in milliseconds, between one
// second and a day.
qint64 backOffMs(const QString &retryAfter, const QDateTime &now)
{
    // Starts at the floor, so text that reads as neither seconds nor a date asks for 1000 ms.
    double delayMs = double(shortestBackOffMs);
    if (const std::optional<double> seconds = RetryAfter::seconds(retryAfter))
        delayMs = *seconds * 1000.0;
    else if (const std::optional<QDateTime> moment = RetryAfter::date(retryAfter))
        delayMs = double(now.msecsTo(*moment));
    // NaN compares false with both limits and would reach the integer cast, which is undefined for
    // it. A date already past gives a negative delay and ends here too.
    if (std::isnan(delayMs) || delayMs < double(shortestBackOffMs))
        return shortestBackOffMs;
    if (delayMs > double(longestBackOffMs))
        return longestBackOffMs;
    // Rounds up so that the wait is not cut short: 1.2345 seconds give 1234.5 and become 1235.
    return qint64(std::ceil(delayMs));
}

// Plain lyrics as untimed lines: one per non-blank line, trimmed of spaces.
QList<TrackLine> untimed(const QString &text)
{
    QList<TrackLine> lines;
    for (QString row : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Lines that end in CR LF lose the CR with the LF.
        if (row.endsWith(QLatin1Char('\r')))
            row.chop(1);
        row = trimmedSpaces(row);
        // Rows of spaces or a lone CR survive the split and are dropped here. The index is the
        // count so far, so "a", blank, "b" are numbered 0 and 1.
        if (!row.isEmpty())
            lines.append({lines.size(), -1, row});
    }
    return lines;
}

bool hasSyncedLyrics(const LyricHit &hit)
{
    return hit.syncedLyrics && !hit.syncedLyrics->isEmpty();
}
} // namespace

void TrackNotes::recordBackOff(const std::optional<QByteArray> &retryAfter)
{
    // One clock reading serves both steps, so a date within the limits comes back as that same
    // moment.
    const QDateTime now = m_clock->now();
    const QString text = retryAfter ? QString::fromLatin1(*retryAfter) : QString();
    setLyricsRetryAfter(now.addMSecs(backOffMs(text, now)));
}

// Returns without sleeping when no back-off is left, sleeps through a rest of up to 2000 ms, and
// throws busy from 2001 ms on.
QCoro::Task<void> TrackNotes::waitForLyricsService(CancelToken cancel)
{
    if (m_lyricsRetryAfter) {
        const qint64 remaining = m_clock->now().msecsTo(*m_lyricsRetryAfter);
        if (remaining > longestWaitMs)
            throw LyricsError::busy();
        if (remaining > 0)
            co_await m_clock->sleep(std::chrono::milliseconds(remaining), cancel);
    }
    cancel.throwIfCancelled();
}

QCoro::Task<QList<LyricHit>> TrackNotes::lyricHits(QUrl url, CancelToken cancel)
{
    try {
        QList<LyricHit> hits = co_await get(&LyricHit::decodeList, url, cancel);
        co_return hits;
    } catch (const LyricsError &) {
        // Busy: ask once more below when the back-off is short.
    }
    // C++ forbids co_await inside a catch handler, so the retry stands after it. A LyricsError
    // from here on reaches the caller.
    co_await waitForLyricsService(cancel);
    QList<LyricHit> hits = co_await get(&LyricHit::decodeList, url, cancel);
    co_return hits;
}

QCoro::Task<TrackNotes::LyricsResult> TrackNotes::lrclibWords(QString title, QStringList artists,
    qint64 durationMillis, bool waitsForService, CancelToken cancel)
{
    // waitsForService decides only this first check; a retry inside lyricHits may still wait when
    // it is false.
    if (m_lyricsRetryAfter && *m_lyricsRetryAfter > m_clock->now()) {
        if (!waitsForService)
            throw LyricsError::busy();
        co_await waitForLyricsService(cancel);
    }

    bool firstSearch = true;
    for (const QString &artist : artists) {
        if (artist.trimmed().isEmpty())
            continue;
        const QList<TrackMatching::LyricQuery> queries = TrackMatching::lyricQueries(title, artist);
        for (const TrackMatching::LyricQuery &query : queries) {
            cancel.throwIfCancelled();
            // The flag lives outside both loops, so the pause also falls between artists: three
            // searches make two pauses.
            if (!firstSearch)
                co_await m_clock->sleep(pauseBetweenSearches, cancel);
            firstSearch = false;

            QUrl url = serviceURL(lrclibService, QStringLiteral("/api/search"), m_settings);
            url.setQuery(queryString({{QStringLiteral("track_name"), query.title},
                                         {QStringLiteral("artist_name"), query.artist}},
                PlusSign::encoded));
            const QList<LyricHit> hits = co_await lyricHits(url, cancel);

            QList<LyricHit> kept;
            for (const LyricHit &hit : hits) {
                if (!TrackMatching::sameTitle(hit.trackName.value_or(QString()), title))
                    continue;
                if (!hit.artistName || !same(hit.artistName, artist))
                    continue;
                // Seconds against milliseconds: a hit of 200 s fits a track of 203000 ms but not
                // one of 203001. A length unknown on either side skips the test.
                if (durationMillis > 0 && hit.duration
                    && !(std::fabs(*hit.duration * 1000.0 - double(durationMillis)) <= 3000.0))
                    continue;
                kept.append(hit);
            }
            // Hits with synced text come first, and the service's order holds within both groups.
            std::stable_partition(kept.begin(), kept.end(), hasSyncedLyrics);

            for (const LyricHit &hit : std::as_const(kept)) {
                if (hit.instrumental.value_or(false))
                    continue;
                QList<TrackLine> lines;
                if (hit.syncedLyrics)
                    lines = timed(*hit.syncedLyrics);
                // Synced text that yields no timed lines falls back to the plain lyrics of the
                // same hit.
                if (lines.isEmpty())
                    lines = untimed(hit.plainLyrics.value_or(QString()));
                if (!lines.isEmpty()) {
                    LyricsResult found{lines, false, TrackLyricsSource::lrclib()};
                    co_return found;
                }
            }
            const bool instrumental = std::any_of(kept.cbegin(), kept.cend(),
                [](const LyricHit &hit) { return hit.instrumental.value_or(false); });
            // Reached when no kept hit of this query gave lines, so words win over an instrumental
            // mark. It ends the search before later queries and artists.
            if (instrumental) {
                LyricsResult result{{}, true, TrackLyricsSource::lrclib()};
                co_return result;
            }
        }
    }
    co_return LyricsResult{};
}
