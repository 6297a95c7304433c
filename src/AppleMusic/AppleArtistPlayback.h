#pragma once

#include "AppleMusic/AppleMusicFramework.h"
#include "Sonos/AppleSonosIdentity.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>

#include <functional>
#include <optional>
#include <vector>

class Clock;

// Which songs of an artist: its top songs, or the top songs followed by every
// song of its full albums and singles.
enum class AppleArtistSongScope { topSongs, allSongs };

// Complete artist song lists for 300 s, at most 8 of them, keyed by artist id
// (else name) and scope. Main thread only.
class ArtistSongsCache {
public:
    explicit ArtistSongsCache(Clock *clock = nullptr);

    // The list stored under `key` less than 300 s ago; reading renews nothing.
    std::optional<QList<AppleSonosIdentity>> value(const QString &key) const;
    // Drops expired entries, then the oldest while 8 or more remain.
    void store(const QList<AppleSonosIdentity> &list, const QString &key);
    int size() const { return int(m_entries.size()); }

    static ArtistSongsCache &shared();

private:
    struct Entry {
        QDateTime stored;
        QList<AppleSonosIdentity> list;
    };
    Clock &m_clock;
    QHash<QString, Entry> m_entries;
};

// An artist's songs as hand-off records in play order, for the session's
// artist queue.
namespace AppleArtistPlayback {

constexpr int pageSize = 100;
constexpr int albumsAtOnce = 4;

// Fails with AppleCatalogError::accessRequired without access (before the
// cache is read), unavailable when no artist is found or an announced page
// does not come, and with the layer's own errors; a failing album fetch
// cancels the others of its batch. Only complete lists are cached.
QCoro::Task<QList<AppleSonosIdentity>> songs(AppleMusicFramework *framework, QString name, std::optional<QString> id,
    AppleArtistSongScope scope, CancelToken cancel = {}, ArtistSongsCache *cache = nullptr);

// Every item of a collection over all its pages.
QCoro::Task<std::vector<AppleMusicItem>> all(AppleMusicFramework *framework, AppleMusicCollection collection,
    CancelToken cancel = {});

// Songs with a playable catalogue id, each key once, in order.
QList<AppleSonosIdentity> unique(const QList<AppleSonosIdentity> &identities);

// The artist queue's load operation for an artist over `framework`.
std::function<QCoro::Task<QList<AppleSonosIdentity>>(CancelToken)> loader(AppleMusicFramework *framework,
    QString name, std::optional<QString> id, AppleArtistSongScope scope);

} // namespace AppleArtistPlayback
