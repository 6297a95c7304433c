/*
 * Collects an artist's songs, in play order, as identities for the hand-off. A request passes the
 * access check and the cache, then resolves the artist, reads all pages of its top songs and, in
 * the wide scope, the tracks of its albums and singles in small parallel batches. The combined
 * list is filtered and deduplicated before it is cached. An exception on the way leaves before the
 * store, so a partly collected list never reaches the cache.
 */
#include "AppleMusic/AppleArtistPlayback.h"

#include "AppleMusic/AppleCatalogItem.h"
#include "AppleMusic/AppleMusicCatalog.h"
#include "Platform/Clock.h"
#include "Platform/Tasks.h"

#include <QSet>

namespace {

// Lookup and clean-up both treat an age of exactly 300 s as expired, so an entry that value()
// refuses is also one that store() removes.
constexpr double lifetimeSeconds = 300.0;
constexpr int capacity = 8;

// The word "song" goes into both the key and the kind. unique() drops identities of any other
// kind, so the two functions must agree on it.
AppleSonosIdentity songIdentity(const AppleMusicItem &song)
{
    return AppleSonosIdentity{AppleSonosIdentity::catalogKey(QStringLiteral("song"), song.id), song.name,
        song.artistName.value_or(QString()), QStringLiteral("song")};
}

// Measured in milliseconds to keep the fraction: 299,999 ms is 299.999 s and still below the
// lifetime.
double ageSeconds(const QDateTime &stored, const QDateTime &now) { return stored.msecsTo(now) / 1000.0; }

// Gives the songs of one album over all its track pages. An album that is not found, or has no
// tracks relationship, counts as having no songs and does not fail the artist's load; errors
// thrown by the requests do pass through.
QCoro::Task<std::vector<AppleMusicItem>> albumSongs(AppleMusicFramework *framework, QString albumID,
    CancelToken cancel)
{
    const QStringList relationships{QStringLiteral("tracks")};
    const auto album =
        co_await framework->catalogResource(QStringLiteral("albums"), albumID, relationships, QStringList(), cancel);
    const AppleMusicCollection *tracks = album ? album->relationship(QStringLiteral("tracks")) : nullptr;
    std::vector<AppleMusicItem> songs;
    if (!tracks)
        co_return songs;
    const std::vector<AppleMusicItem> everything = co_await AppleArtistPlayback::all(framework, *tracks, cancel);
    for (const AppleMusicItem &track : everything) {
        if (track.type == AppleMusicItem::Type::song)
            songs.push_back(track);
    }
    co_return songs;
}

} // namespace

// The clock is held by reference, so one that is passed in must outlive the cache.
ArtistSongsCache::ArtistSongsCache(Clock *clock) : m_clock(clock ? *clock : Clock::system()) {}

ArtistSongsCache &ArtistSongsCache::shared()
{
    static ArtistSongsCache cache;
    return cache;
}

// An expired entry is reported as missing but stays in the map until the next store() clears it
// out, so size() can still count it.
std::optional<QList<AppleSonosIdentity>> ArtistSongsCache::value(const QString &key) const
{
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd() || ageSeconds(it->stored, m_clock.now()) >= lifetimeSeconds)
        return std::nullopt;
    return it->list;
}

void ArtistSongsCache::store(const QList<AppleSonosIdentity> &list, const QString &key)
{
    const QDateTime now = m_clock.now();
    m_entries.removeIf([&now](const auto &entry) { return ageSeconds(entry.value().stored, now) >= lifetimeSeconds; });
    // Expired entries are already gone here, so this evicts a live one. Each store adds at most
    // one entry, so erasing one is enough: 8 becomes 7, and the insert makes it 8 again.
    if (m_entries.size() >= capacity) {
        auto oldest = m_entries.begin();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->stored < oldest->stored)
                oldest = it;
        }
        m_entries.erase(oldest);
    }
    m_entries.insert(key, Entry{now, list});
}

// The collection is taken by value because it serves as the cursor: each page replaces it and says
// whether another follows. A first page of 25 items followed by pages of 100 and 40 gives 165
// items.
QCoro::Task<std::vector<AppleMusicItem>> AppleArtistPlayback::all(AppleMusicFramework *framework,
    AppleMusicCollection collection, CancelToken cancel)
{
    std::vector<AppleMusicItem> items = collection.items;
    while (collection.hasNextBatch()) {
        cancel.throwIfCancelled();
        const auto following = co_await framework->nextBatch(collection, pageSize, cancel);
        // A page that was announced but does not come is an error, not the end of the list;
        // otherwise a shortened list would be cached as complete.
        if (!following)
            throw AppleCatalogError::unavailable();
        items.insert(items.end(), following->items.begin(), following->items.end());
        collection = *following;
    }
    co_return items;
}

// The first occurrence keeps its place: songs A, B, A, C become A, B, C. As top songs come before
// album tracks, a song in both stays at its top-song position.
QList<AppleSonosIdentity> AppleArtistPlayback::unique(const QList<AppleSonosIdentity> &identities)
{
    QSet<QString> kept;
    QList<AppleSonosIdentity> result;
    for (const AppleSonosIdentity &identity : identities) {
        if (identity.kind != QLatin1String("song") || !identity.playableCatalogID() || kept.contains(identity.key))
            continue;
        kept.insert(identity.key);
        result.append(identity);
    }
    return result;
}

QCoro::Task<QList<AppleSonosIdentity>> AppleArtistPlayback::songs(AppleMusicFramework *framework, QString name,
    std::optional<QString> id, AppleArtistSongScope scope, CancelToken cancel, ArtistSongsCache *cache)
{
    if (framework->authorizationStatus() != AppleMusicFramework::AuthorizationStatus::authorized)
        throw AppleCatalogError::accessRequired();
    ArtistSongsCache &songsCache = cache ? *cache : ArtistSongsCache::shared();
    // The scope is part of the key, so "123|topSongs" and "123|allSongs" are separate entries. An
    // artist asked for once by id and once by name also gets two entries.
    const QString key = id.value_or(name) + QLatin1Char('|')
        + (scope == AppleArtistSongScope::topSongs ? QStringLiteral("topSongs") : QStringLiteral("allSongs"));
    if (auto cached = songsCache.value(key))
        co_return *cached;

    const auto artist = co_await AppleMusicCatalog::resolveArtist(framework, name, id, cancel);
    if (!artist)
        throw AppleCatalogError::unavailable();
    QStringList views{QStringLiteral("top-songs")};
    if (scope == AppleArtistSongScope::allSongs)
        views << QStringLiteral("full-albums") << QStringLiteral("singles");
    const auto loaded = co_await framework->catalogResource(QStringLiteral("artists"), artist->id, QStringList(), views, cancel);
    // A view the answer lacks reads as an empty collection, so an artist without singles simply
    // adds nothing.
    auto viewOf = [&loaded](const QString &name) {
        const AppleMusicCollection *found = loaded ? loaded->view(name) : nullptr;
        return found ? *found : AppleMusicCollection{};
    };
    std::vector<AppleMusicItem> songs = co_await all(framework, viewOf(QStringLiteral("top-songs")), cancel);

    if (scope == AppleArtistSongScope::allSongs) {
        std::vector<AppleMusicItem> albums = co_await all(framework, viewOf(QStringLiteral("full-albums")), cancel);
        const std::vector<AppleMusicItem> singles = co_await all(framework, viewOf(QStringLiteral("singles")), cancel);
        albums.insert(albums.end(), singles.begin(), singles.end());
        QSet<QString> seen;
        std::vector<AppleMusicItem> distinct;
        for (const AppleMusicItem &album : albums) {
            // An album listed under both full albums and singles is fetched once, at its first
            // position.
            if (!seen.contains(album.id)) {
                seen.insert(album.id);
                distinct.push_back(album);
            }
        }
        // Ten albums run as batches of 4, 4 and 2. A batch starts only after the results of the
        // one before have been taken, which limits how many album requests run at once.
        for (size_t start = 0; start < distinct.size(); start += albumsAtOnce) {
            cancel.throwIfCancelled();
            TaskScope batch(cancel);
            std::vector<TaskHandle<std::vector<AppleMusicItem>>> fetches;
            for (size_t index = start; index < std::min(distinct.size(), start + albumsAtOnce); ++index) {
                const QString albumID = distinct[index].id;
                // The id is captured by value because the task can outlive this loop pass;
                // albumSongs then keeps its own copy as a by-value parameter.
                fetches.push_back(batch.start([framework, albumID](CancelToken token) {
                    return albumSongs(framework, albumID, token);
                }));
            }
            // Taken by position, so the order is the albums' whatever finishes first.
            std::exception_ptr failure;
            for (auto &fetch : fetches) {
                try {
                    const std::vector<AppleMusicItem> found = co_await fetch.result();
                    songs.insert(songs.end(), found.begin(), found.end());
                } catch (...) {
                    // C++ does not allow co_await inside a catch handler, so the exception is kept
                    // and the batch is wound up after the loop.
                    failure = std::current_exception();
                    break;
                }
            }
            if (failure) {
                // Cancelling first shortens the wait, and joining lets the remaining fetches end
                // before the error leaves this function.
                batch.cancel();
                co_await batch.join();
                std::rethrow_exception(failure);
            }
        }
    }

    QList<AppleSonosIdentity> identities;
    for (const AppleMusicItem &song : songs)
        identities.append(songIdentity(song));
    const QList<AppleSonosIdentity> result = unique(identities);
    songsCache.store(result, key);
    co_return result;
}

// The framework is captured as a raw pointer and must outlive the returned function and the loads
// it starts. The lambda is no coroutine itself: songs() copies the arguments into its own frame.
// No cache is passed, so these loads use the shared one.
std::function<QCoro::Task<QList<AppleSonosIdentity>>(CancelToken)> AppleArtistPlayback::loader(
    AppleMusicFramework *framework, QString name, std::optional<QString> id, AppleArtistSongScope scope)
{
    return [framework, name, id, scope](CancelToken cancel) { return songs(framework, name, id, scope, cancel); };
}
