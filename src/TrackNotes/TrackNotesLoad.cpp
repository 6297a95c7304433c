/*
 * Loads everything shown for one track: album, cover, picture and lyrics. load() resets the
 * fields, then starts loadMedia() and a first lyrics pass together, and may run a second pass with
 * the names or length that the catalogue supplied. lookUpLyrics() tries the cache, then LRCLIB,
 * NetEase and KuGou in that order. Each load has its own request ID, and since a newer load can
 * begin during any wait, results are checked against it through isCurrent() before they reach the
 * fields.
 */
#include "TrackNotes/TrackNotes.h"

#include "Platform/Tasks.h"
#include "TrackNotes/TrackMatching.h"

namespace {
constexpr qsizetype cacheCapacity = 20;

QString loadKey(const QString &title, const QString &artist, const std::optional<QUrl> &artwork, qint64 durationMillis)
{
    // The line breaks keep neighbouring fields apart, so "ab" with "c" and "a" with "bc" give
    // different keys.
    return title + QLatin1Char('\n') + artist + QLatin1Char('\n')
        + (artwork ? artwork->toString(QUrl::FullyEncoded) : QString()) + QLatin1Char('\n')
        + QString::number(durationMillis);
}

// What ended a service's part of a lookup.
enum class Failure { none, busy, other };

// Rethrowing is the way to learn the type behind the pointer. The pointer must not be null, which
// the callers test first.
Failure failureOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TrackNotes::LyricsError &) {
        return Failure::busy;
    } catch (...) {
        return Failure::other;
    }
}
} // namespace

// Names are normalised so that variant spellings share an entry, but the order of the artists and
// the exact length still count: the same song with length 0 has an entry of its own.
QString TrackNotes::lyricsKey(const QString &title, const QStringList &artists, qint64 durationMillis)
{
    QStringList parts{TrackMatching::normalized(TrackMatching::title(title))};
    for (const QString &artist : artists)
        parts.append(TrackMatching::normalized(artist));
    parts.append(QString::number(durationMillis));
    return parts.join(QLatin1Char('\n'));
}

void TrackNotes::cacheLyrics(const LyricsResult &result, const QString &key)
{
    // A full cache is emptied rather than trimmed: a 21st key drops the 20 others and is then
    // stored alone. Replacing an existing key evicts nothing.
    if (!m_cachedLyrics.contains(key) && m_cachedLyrics.size() >= cacheCapacity) {
        m_cachedLyrics.clear();
        emit cachedLyricsChanged();
    }
    m_cachedLyrics.insert(key, result);
    emit cachedLyricsChanged();
}

// Must be asked again after each co_await that precedes a change to the fields, because
// m_requestID may have moved on meanwhile.
bool TrackNotes::isCurrent(const QUuid &request, const CancelToken &cancel) const
{
    return !cancel.isCancelled() && m_requestID == request;
}

void TrackNotes::startFields(TrackLyricsState state)
{
    // The new ID makes any load still running stale. Clearing m_loaded as well lets the same track
    // be loaded again if this load does not finish.
    m_requestID = QUuid::createUuid();
    m_loaded.clear();
    setAlbum(QString());
    setCover(std::nullopt);
    setPicture(std::nullopt);
    setLines({});
    setLyricsState(state);
    setLyricsSource(std::nullopt);
    setCatalogSongID(std::nullopt);
}

void TrackNotes::publish(const LyricsResult &result, LyricsPass pass, const QUuid &request, const CancelToken &cancel)
{
    if (!isCurrent(request, cancel))
        return;
    // The lines go in first because the state below is chosen from m_lines.
    setLines(result.lines);
    setLyricsSource(result.source);
    if (result.instrumental)
        setLyricsState(TrackLyricsState::instrumental);
    else if (!m_lines.isEmpty())
        setLyricsState(TrackLyricsState::available);
    else
        setLyricsState(pass == LyricsPass::first ? TrackLyricsState::loading : TrackLyricsState::unavailable);
}

void TrackNotes::showFailure(bool busy, const QUuid &request, const CancelToken &cancel)
{
    if (!isCurrent(request, cancel))
        return;
    setLyricsState(busy ? TrackLyricsState::serviceBusy : TrackLyricsState::failed);
}

QCoro::Task<void> TrackNotes::load(QString title, QString artist, std::optional<QUrl> artwork, qint64 durationMillis,
    CancelToken cancel)
{
    const QString key = loadKey(title, artist, artwork, durationMillis);
    if (title.isEmpty()) {
        startFields(TrackLyricsState::idle);
        co_return;
    }
    // m_loaded is set only at the end of a load, so this skips a repeat of a completed one and
    // leaves its fields alone.
    if (TrackMatching::sameText(key, m_loaded))
        co_return;
    startFields(TrackLyricsState::loading);
    // A local copy, because a later load() replaces the member while this one is suspended.
    const QUuid request = m_requestID;

    // The caller's cancellation and the model's end both stop the load.
    const CancelToken token = m_lifetime.child();
    // The registration is held in a local so that the link lasts as long as the load.
    const CancelToken::Registration link = cancel.onCancel([token] { token.cancel(); });

    std::optional<Catalog> match;
    {
        TaskScope steps(token);
        auto media = steps.start([this, title, artist, artwork, durationMillis, request](CancelToken step) {
            return loadMedia(title, artist, artwork, durationMillis, request, step);
        });
        auto firstPass = steps.start([this, title, artist, durationMillis, request](CancelToken step) {
            return lookUpLyrics(title, QStringList{artist}, durationMillis, LyricsPass::first, request, step);
        });
        try {
            match = co_await media.result();
        } catch (...) {
            // The media step reports nothing but cancellation.
        }
        try {
            co_await firstPass.result();
        } catch (...) {
        }
    }
    if (!isCurrent(request, token))
        co_return;

    // A second pass needs a catalogue match and a first pass that produced neither lines nor an
    // instrumental mark; one that ended in a failure state qualifies too.
    if (match && m_lines.isEmpty() && m_lyricsState != TrackLyricsState::instrumental) {
        const std::optional<ItunesSong> record = co_await localizedSong(match->id, durationMillis, token);
        if (!isCurrent(request, token))
            co_return;
        const QString localTitle = record && record->trackName ? *record->trackName : title;
        const QString localArtist = record && record->artistName ? *record->artistName : artist;
        // The caller's length wins, then the catalogue's, then the localised record's. With 0 from
        // the caller and 215000 from the catalogue, passMillis is 215000, which alone justifies a
        // second pass: NetEase and KuGou return nothing for a length of 0.
        qint64 passMillis = 0;
        if (durationMillis > 0)
            passMillis = durationMillis;
        else if (match->durationMillis)
            passMillis = *match->durationMillis;
        else if (record && record->trackTimeMillis)
            passMillis = *record->trackTimeMillis;
        // With the same names and length, the second pass would only repeat the first.
        const bool secondPass = !TrackMatching::sameText(localTitle, title)
            || TrackMatching::normalized(localArtist) != TrackMatching::normalized(artist)
            || passMillis != durationMillis;
        if (secondPass) {
            setLyricsState(TrackLyricsState::loading);
            const QStringList localArtists{localArtist};
            co_await lookUpLyrics(localTitle, localArtists, passMillis, LyricsPass::second, request, token);
        }
    }

    if (!isCurrent(request, token))
        co_return;
    // Still loading here means that the first pass found nothing and no second pass settled the
    // state.
    if (m_lyricsState == TrackLyricsState::loading)
        setLyricsState(TrackLyricsState::unavailable);
    if (m_lyricsState == TrackLyricsState::available || m_lyricsState == TrackLyricsState::instrumental) {
        // Lyrics found under localised names are stored under the original ones too, so the first
        // pass of a later load finds them at once.
        cacheLyrics({m_lines, m_lyricsState == TrackLyricsState::instrumental, m_lyricsSource},
            lyricsKey(title, {artist}, durationMillis));
    }
    m_loaded = key;
}

QCoro::Task<std::optional<TrackNotes::Catalog>> TrackNotes::loadMedia(QString title, QString artist,
    std::optional<QUrl> artwork, qint64 durationMillis, QUuid request, CancelToken cancel)
{
    // The search starts before the given artwork is fetched, so the two waits can overlap.
    auto search = TaskHandle<std::optional<Catalog>>::start(
        [this, title, artist, durationMillis](CancelToken token) { return catalog(title, artist, durationMillis, token); },
        cancel);
    if (artwork) {
        const std::optional<QByteArray> bytes = co_await image(*artwork, cancel);
        if (!isCurrent(request, cancel)) {
            search.cancel();
            co_return std::nullopt;
        }
        setCover(artwork);
        setPicture(bytes);
    }
    std::optional<Catalog> match;
    try {
        match = co_await search.result();
    } catch (...) {
        // The search never fails; a cancelled one finds nothing.
    }
    if (!isCurrent(request, cancel))
        co_return std::nullopt;
    setAlbum(match ? match->album : QString());
    setCatalogSongID(match ? match->id : std::nullopt);
    // The catalogue cover is a fallback for when no artwork was given or its download brought no
    // picture.
    if (!m_picture && match && match->cover) {
        const QUrl cover = *match->cover;
        const std::optional<QByteArray> bytes = co_await image(cover, cancel);
        if (!isCurrent(request, cancel))
            co_return std::nullopt;
        setCover(cover);
        setPicture(bytes);
    }
    co_return match;
}

QCoro::Task<void> TrackNotes::lookUpLyrics(QString title, QStringList artists, qint64 durationMillis, LyricsPass pass,
    QUuid request, CancelToken cancel)
{
    const QString key = lyricsKey(title, artists, durationMillis);
    if (const auto cached = m_cachedLyrics.constFind(key); cached != m_cachedLyrics.cend()) {
        publish(*cached, pass, request, cancel);
        co_return;
    }

    // Services are asked in turn; the first failure decides the outcome when
    // no later service finds lyrics.
    Failure remembered = Failure::none;
    // An empty result is refused so that the next service is asked, but an instrumental track
    // counts as an answer without lines.
    auto accepted = [&](const LyricsResult &result) {
        if (result.lines.isEmpty() && !result.instrumental)
            return false;
        // Stored even if the request is no longer current, as the key describes this song;
        // publish() alone drops stale results.
        cacheLyrics(result, key);
        publish(result, pass, request, cancel);
        return true;
    };

    std::exception_ptr error;
    try {
        const LyricsResult result = co_await lrclibWords(title, artists, durationMillis, pass == LyricsPass::second,
            cancel);
        if (accepted(result))
            co_return;
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        if (cancel.isCancelled())
            co_return; // not current: the outcome would be dropped
        remembered = failureOf(error);
        // Cleared so that the test after the next service sees only that service's failure.
        error = nullptr;
    }

    try {
        const LyricsResult result = co_await neteaseWords(title, artists, durationMillis, cancel);
        if (accepted(result))
            co_return;
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        if (cancel.isCancelled())
            co_return;
        if (remembered == Failure::none)
            remembered = failureOf(error);
        error = nullptr;
    }

    try {
        const LyricsResult result = co_await kugouWords(title, artists, durationMillis, cancel);
        // kugouWords() does not report instrumental tracks, so the lines alone decide.
        if (!result.lines.isEmpty()) {
            cacheLyrics(result, key);
            publish(result, pass, request, cancel);
            co_return;
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        if (cancel.isCancelled())
            co_return;
        // The earliest failure is the one shown: if LRCLIB was busy and KuGou then fails in
        // another way, the state is still serviceBusy.
        showFailure((remembered == Failure::none ? failureOf(error) : remembered) == Failure::busy, request, cancel);
        co_return;
    }
    // KuGou answered without lyrics here. An earlier failure still outranks that, because the
    // service that failed might have had them; only when all three answered is the empty result
    // published.
    if (remembered != Failure::none)
        showFailure(remembered == Failure::busy, request, cancel);
    else
        publish(LyricsResult{}, pass, request, cancel);
}
