// The NetEase Cloud Music and KuGou lyrics clients.
#include "TrackNotes/TrackNotes.h"

#include "Platform/UnicodeText.h"
#include "TrackNotes/TrackMatching.h"
#include "TrackNotes/TrackNotesInternal.h"


#include <algorithm>
#include <cmath>

using namespace TrackNotesDetail;

namespace {
// Each search downloads the lyrics of at most this many candidates.
constexpr qsizetype candidatesTried = 2;

// Both lengths are in milliseconds and the limit is inclusive: for a track of 200000, candidates
// from 197000 to 203000 pass. Refusing NaN here also keeps the ordering in sortByCloseness()
// consistent, since the lists sorted there hold only accepted candidates.
bool durationClose(double candidateMillis, qint64 durationMillis)
{
    return std::isfinite(candidateMillis) && std::fabs(candidateMillis - double(durationMillis)) <= 3000.0;
}

// Closest length first; equally close ones in the service's order.
template <typename Candidate, typename Length>
void sortByCloseness(QList<Candidate> &candidates, qint64 durationMillis, Length length)
{
    // For a track of 200000, lengths 201500, 199000 and 201000 come out as 199000, 201000, 201500:
    // the middle two are equally far away, and the stable sort leaves them in their received
    // order.
    std::stable_sort(candidates.begin(), candidates.end(), [&](const Candidate &a, const Candidate &b) {
        return std::fabs(length(a) - double(durationMillis)) < std::fabs(length(b) - double(durationMillis));
    });
}

// Only the query text uses this simplified form; the results are compared with the unreduced title
// through TrackMatching::sameTitle().
QString searchTitle(const QString &title)
{
    return TrackMatching::traditionalToSimplified(TrackMatching::title(title));
}

// Strict standard Base64: the alphabet only, padded to whole quadruples.
std::optional<QByteArray> strictBase64(const QString &text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    // Padding may only close the text: "QUI=" passes, "Q=Q=" fails at the second Q, and "A==="
    // fails the count after the loop. Empty text passes and decodes to no bytes.
    qsizetype padding = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const bool alphabet = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')
            || c == u'+' || c == u'/';
        if (c == u'=') {
            ++padding;
        } else if (!alphabet || padding > 0) {
            return std::nullopt;
        }
    }
    if (padding > 2)
        return std::nullopt;
    // Only ASCII is left at this point, so the conversion to Latin-1 loses nothing.
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

} // namespace

// Runs one search per artist and returns the first timed lyrics found; an empty result means that
// nothing fitted. A bad status throws and so ends the search for the remaining artists too, after
// which lookUpLyrics() turns to the next service. The track length is required because candidates
// are chosen by it.
QCoro::Task<TrackNotes::LyricsResult> TrackNotes::neteaseWords(QString title, QStringList artists,
    qint64 durationMillis, CancelToken cancel)
{
    if (durationMillis <= 0)
        co_return LyricsResult{};
    const QString titleText = searchTitle(title);
    for (const QString &artist : artists) {
        if (artist.trimmed().isEmpty())
            continue;
        // Cancellation leaves by exception here, unlike in catalog(); lookUpLyrics() catches it
        // and checks the token.
        cancel.throwIfCancelled();
        QUrl searchURL = serviceURL(neteaseService, QStringLiteral("/api/search/get"), m_settings);
        searchURL.setQuery(queryString({{QStringLiteral("s"),
                                            titleText + QLatin1Char(' ') + TrackMatching::traditionalToSimplified(artist)},
                                           {QStringLiteral("type"), QStringLiteral("1")},
                                           {QStringLiteral("offset"), QStringLiteral("0")},
                                           {QStringLiteral("limit"), QStringLiteral("20")}},
            PlusSign::kept));
        const NetEaseSearch search = co_await get(&NetEaseSearch::decode, searchURL, cancel);
        if (search.code != 200)
            throw BadServerResponse();

        // A name that normalises to nothing would equal every other such name, so an empty key
        // keeps no candidates at all.
        const QString artistKey = TrackMatching::normalized(artist);
        QList<NetEaseSearch::Song> kept;
        if (search.result && search.result->songs && !artistKey.isEmpty()) {
            for (const NetEaseSearch::Song &song : *search.result->songs) {
                // One matching name among the song's artists is enough, so a duet is found by
                // either singer.
                const bool artistMatches = std::any_of(song.artists.cbegin(), song.artists.cend(),
                    [&](const NetEaseSearch::Artist &a) { return TrackMatching::normalized(a.name) == artistKey; });
                if (TrackMatching::sameTitle(song.name, title) && artistMatches
                    && durationClose(song.duration, durationMillis))
                    kept.append(song);
            }
        }
        sortByCloseness(kept, durationMillis, [](const NetEaseSearch::Song &song) { return song.duration; });

        // With five songs kept, only the two closest in length are downloaded, and the second only
        // if the first has no timed lines.
        for (qsizetype i = 0; i < std::min(candidatesTried, kept.size()); ++i) {
            cancel.throwIfCancelled();
            const qint64 songID = kept.at(i).id;
            QUrl lyricURL = serviceURL(neteaseService, QStringLiteral("/api/song/lyric"), m_settings);
            lyricURL.setQuery(queryString({{QStringLiteral("id"), QString::number(songID)},
                                              {QStringLiteral("lv"), QStringLiteral("-1")},
                                              {QStringLiteral("tv"), QStringLiteral("-1")},
                                              {QStringLiteral("kv"), QStringLiteral("-1")}},
                PlusSign::kept));
            const NetEaseLyric lyric = co_await get(&NetEaseLyric::decode, lyricURL, cancel);
            if (lyric.code != 200)
                throw BadServerResponse();
            // Missing lyrics are treated as empty text, which moves on to the next candidate
            // instead of failing the service.
            const QList<TrackLine> lines = timed(lyric.lrc ? lyric.lrc->lyric.value_or(QString()) : QString());
            if (!lines.isEmpty()) {
                // The song ID travels with the source; the false says that the track is not
                // instrumental.
                LyricsResult result{lines, false, TrackLyricsSource::netease(songID)};
                co_return result;
            }
        }
    }
    co_return LyricsResult{};
}

// Follows the same path as neteaseWords(): search per artist, filter, sort by length, then
// download at most two candidates. The lyrics arrive as Base64 text, though, and must survive
// decoding before they are parsed.
QCoro::Task<TrackNotes::LyricsResult> TrackNotes::kugouWords(QString title, QStringList artists,
    qint64 durationMillis, CancelToken cancel)
{
    if (durationMillis <= 0)
        co_return LyricsResult{};
    const QString titleText = searchTitle(title);
    for (const QString &artist : artists) {
        if (artist.trimmed().isEmpty())
            continue;
        cancel.throwIfCancelled();
        QString query = queryString({{QStringLiteral("ver"), QStringLiteral("1")},
                                        {QStringLiteral("man"), QStringLiteral("yes")},
                                        {QStringLiteral("client"), QStringLiteral("pc")},
                                        {QStringLiteral("keyword"),
                                            titleText + QLatin1Char(' ') + TrackMatching::traditionalToSimplified(artist)},
                                        {QStringLiteral("duration"), QString::number(durationMillis)}},
            PlusSign::kept);
        // KuGou reads "+" as a space: plus signs go encoded, spaces as "+".
        query.replace(QLatin1String("+"), QLatin1String("%2B"));
        // This must follow the replacement above, or the new "+" signs would themselves become
        // "%2B". A title "a+b c" goes from "a+b%20c" to "a%2Bb%20c" and then to "a%2Bb+c". A
        // literal "%20" in a title is already "%2520" and is not touched.
        query.replace(QLatin1String("%20"), QLatin1String("+"));
        QUrl searchURL = serviceURL(kugouService, QStringLiteral("/search"), m_settings);
        searchURL.setQuery(query);
        const KugouSearch search = co_await get(&KugouSearch::decode, searchURL, cancel);
        if (search.status != 200)
            throw BadServerResponse();

        QList<KugouSearch::Candidate> kept;
        for (const KugouSearch::Candidate &candidate : search.candidates.value_or(QList<KugouSearch::Candidate>())) {
            // The download below dereferences id and accesskey without a test, so candidates
            // lacking either must be dropped here.
            if (candidate.duration && std::isfinite(*candidate.duration) && *candidate.duration > 0
                && !candidate.id.value_or(QString()).isEmpty() && !candidate.accesskey.value_or(QString()).isEmpty()
                && TrackMatching::sameTitle(candidate.song.value_or(QString()), title) && same(candidate.singer, artist)
                && durationClose(*candidate.duration, durationMillis))
                kept.append(candidate);
        }
        // The fallback of 0 is not reached, as each kept candidate has a length.
        sortByCloseness(kept, durationMillis,
            [](const KugouSearch::Candidate &candidate) { return candidate.duration.value_or(0); });

        for (qsizetype i = 0; i < std::min(candidatesTried, kept.size()); ++i) {
            cancel.throwIfCancelled();
            const KugouSearch::Candidate candidate = kept.at(i);
            QUrl downloadURL = serviceURL(kugouService, QStringLiteral("/download"), m_settings);
            downloadURL.setQuery(queryString({{QStringLiteral("ver"), QStringLiteral("1")},
                                                 {QStringLiteral("client"), QStringLiteral("pc")},
                                                 {QStringLiteral("id"), *candidate.id},
                                                 {QStringLiteral("accesskey"), *candidate.accesskey},
                                                 {QStringLiteral("fmt"), QStringLiteral("lrc")},
                                                 {QStringLiteral("charset"), QStringLiteral("utf8")}},
                PlusSign::kept));
            const KugouLyric lyric = co_await get(&KugouLyric::decode, downloadURL, cancel);
            if (lyric.status != 200)
                throw BadServerResponse();
            // An unsuitable format skips this candidate only, whereas a bad status above gives up
            // on the service.
            if (lyric.fmt != QStringLiteral("lrc") || !lyric.content)
                continue;
            // The content goes from Base64 to bytes to UTF-8 text, and a failure at either step
            // moves on to the next candidate.
            const auto bytes = strictBase64(*lyric.content);
            const auto text = bytes ? UnicodeText::strictUtf8(*bytes) : std::nullopt;
            if (!text)
                continue;
            QList<TrackLine> lines = timed(*text);
            // A line that starts at or after the end of the track would not be reached in
            // playback: for a length of 200000, a line at 200000 goes and one at 199999 stays.
            lines.removeIf([&](const TrackLine &line) { return line.time >= durationMillis; });
            // The count is taken after the trimming, so a candidate left with a single line is
            // passed over.
            if (lines.size() > 1) {
                LyricsResult result{lines, false, TrackLyricsSource::kugou()};
                co_return result;
            }
        }
    }
    co_return LyricsResult{};
}
