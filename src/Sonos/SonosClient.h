#pragma once

#include "Platform/Cancellation.h"
#include "Platform/HttpTransport.h"
#include "Sonos/SonosAuthenticating.h"
#include "Sonos/SonosConfig.h"
#include "Sonos/SonosModels.h"
#include "Sonos/SonosRoomServing.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class KeyValueStore;

// The client of the Sonos cloud Control API (version 1). Lives on the main
// thread; several calls may be in flight at once. Every call takes a valid
// token, is refused at once while a rate limit named by an earlier 429 lasts,
// repeats once after refreshing a rejected token and once on the new id of a
// room that moved, and turns other unsuccessful statuses into SonosError.
// Transport, decoding and cancellation errors pass through unchanged.
//
// Make it with std::make_shared: a call in flight keeps the client alive.
class SonosClient final : public SonosRoomServing, public std::enable_shared_from_this<SonosClient> {
public:
    // `clock` (the rate-limit gate's "now") defaults to the system clock and
    // must outlive the client. The Control API root is the setting
    // "services/sonosControl" of `settings` (the application's settings when
    // null), read for every request; the API key is the client id of the
    // sign-in configuration in `configFolder` (the application's data folder
    // when empty), read again when that file changes.
    explicit SonosClient(std::shared_ptr<SonosAuthenticating> auth,
        std::shared_ptr<HttpTransport> transport = HttpTransport::shared(), Clock *clock = nullptr,
        const KeyValueStore *settings = nullptr, QString configFolder = QString());
    ~SonosClient() override;

    // Told (old group id, new group id) when a reply says that a room moved.
    std::function<void(const QString &oldGroupId, const QString &newGroupId)> onGroupMoved;
    // Told when a call finds that the sign-in has ended: the login object
    // has no token to give (SonosError::authorization) and nothing was sent.
    std::function<void()> onSignInEnded;

    // The moment before which nothing is sent; absent until the first 429.
    std::optional<QDateTime> rateLimitedUntil() const { return m_rateLimitedUntil; }

    // Reads.
    QCoro::Task<QList<Household>> households(CancelToken cancel = {}) override;
    QCoro::Task<GroupsResponse> groups(QString householdId, CancelToken cancel = {}) override;
    QCoro::Task<QList<SonosFavorite>> favorites(QString householdId, CancelToken cancel = {});
    QCoro::Task<QList<SonosPlaylist>> playlists(QString householdId, CancelToken cancel = {});
    QCoro::Task<PlaybackStatus> playback(QString groupId, CancelToken cancel = {}) override;
    QCoro::Task<PlaybackMetadata> metadata(QString groupId, CancelToken cancel = {}) override;
    QCoro::Task<VolumeState> groupVolume(QString groupId, CancelToken cancel = {}) override;
    QCoro::Task<VolumeState> playerVolume(QString playerId, CancelToken cancel = {}) override;

    // Commands.
    QCoro::Task<void> setPlaying(QString groupId, bool playing, CancelToken cancel = {}) override;
    QCoro::Task<void> seek(QString groupId, qint64 positionMillis, CancelToken cancel = {});
    QCoro::Task<void> skipToNextTrack(QString groupId, CancelToken cancel = {});
    QCoro::Task<void> skipToPreviousTrack(QString groupId, CancelToken cancel = {});
    // Flags left absent keep their current value on the speaker.
    QCoro::Task<void> setPlayModes(QString groupId, std::optional<bool> shuffle, std::optional<bool> repeats,
        std::optional<bool> repeatOne, CancelToken cancel = {});
    QCoro::Task<void> setGroupVolume(QString groupId, qint64 volume, CancelToken cancel = {});
    QCoro::Task<void> setMuted(QString groupId, bool muted, CancelToken cancel = {});
    QCoro::Task<void> setPlayerVolume(QString playerId, qint64 volume, CancelToken cancel = {});
    // `action`: "REPLACE" (play now), "APPEND" or "INSERT_NEXT".
    QCoro::Task<void> loadFavorite(QString groupId, QString favoriteId, QString action, CancelToken cancel = {});
    QCoro::Task<void> loadPlaylist(QString groupId, QString playlistId, QString action, CancelToken cancel = {});
    QCoro::Task<void> modifyGroup(QString groupId, QStringList add, QStringList remove, QStringList members,
        CancelToken cancel = {}) override;

    // Seconds to wait that a "Retry-After" value names: a number of seconds
    // or an HTTP date, at least 1 s, at most 24 hours; 60 s when absent or
    // unreadable.
    static double retryDelay(const std::optional<QString> &value, const QDateTime &now);

private:
    struct Exchange {
        int status = 0;
        QByteArray data;
        std::optional<QString> retryAfter;
    };

    QCoro::Task<Exchange> execute(QByteArray method, QString path, QString token, std::optional<QByteArray> body,
        CancelToken cancel);
    QCoro::Task<QByteArray> send(QByteArray method, QString path, std::optional<QByteArray> body,
        std::optional<QString> groupID, CancelToken cancel);
    QCoro::Task<void> command(QString path, std::optional<QString> groupID, std::optional<QJsonObject> body,
        CancelToken cancel);
    template <typename Record>
    QCoro::Task<Record> read(QString path, std::optional<QString> groupID, CancelToken cancel);
    std::shared_ptr<SonosClient> keepAlive();
    // A token from the login object; tells onSignInEnded when there is none.
    QCoro::Task<QString> token(bool refreshed);

    std::shared_ptr<SonosAuthenticating> m_auth;
    std::shared_ptr<HttpTransport> m_transport;
    Clock *m_clock;
    const KeyValueStore *m_settings;
    SonosConfig::KeyFile m_keys;
    std::optional<QDateTime> m_rateLimitedUntil;
};
