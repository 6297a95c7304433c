#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// Records of the Sonos cloud Control API and the Sonos login service.
//
// Decoding is strict: a required field that is missing, null or of another
// JSON type throws DecodingError; an optional field that is missing or null is
// absent, and one of another JSON type throws as well. Keys a record does not
// name are ignored. Lists fail as a whole when one element fails.

struct Household {
    QString id;
    std::optional<QString> name;

    static Household fromJson(const QJsonValue &value);
    bool operator==(const Household &) const = default;
};

struct HouseholdsResponse {
    QList<Household> households;

    static HouseholdsResponse fromJson(const QJsonValue &value);
};

// A room: one or more speakers playing together.
struct SonosGroup {
    QString id;
    QString name;
    QString coordinatorId;
    std::optional<QString> playbackState;
    QStringList playerIds;

    static SonosGroup fromJson(const QJsonValue &value);
    bool operator==(const SonosGroup &) const = default;
};

struct SonosPlayer {
    QString id;
    QString name;
    std::optional<QString> icon;
    std::optional<QString> websocketUrl;

    // The speaker's address on the local network: the host of a "wss"
    // websocket address, an IPv6 host in brackets.
    std::optional<QString> localHost() const;

    static SonosPlayer fromJson(const QJsonValue &value);
    bool operator==(const SonosPlayer &) const = default;
};

struct GroupsResponse {
    QList<SonosGroup> groups;
    QList<SonosPlayer> players;

    static GroupsResponse fromJson(const QJsonValue &value);
    bool operator==(const GroupsResponse &) const = default;
};

struct SonosService {
    std::optional<QString> id;
    std::optional<QString> name;

    static SonosService fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
    bool operator==(const SonosService &) const = default;
};

struct SonosImage {
    QString url;

    static SonosImage fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
    bool operator==(const SonosImage &) const = default;
};

// A saved Sonos favourite. Its JSON form is also the stored form of the
// recently played list.
struct SonosFavorite {
    QString id;
    QString name;
    std::optional<QString> detail; // JSON key "description"
    std::optional<QString> imageUrl;
    std::optional<SonosService> service;
    std::optional<QList<SonosImage>> images;

    std::optional<QUrl> artworkURL() const;

    static SonosFavorite fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
    bool operator==(const SonosFavorite &) const = default;
};

struct FavoritesResponse {
    std::optional<QList<SonosFavorite>> items;
    std::optional<QList<SonosFavorite>> favorites;

    static FavoritesResponse fromJson(const QJsonValue &value);
};

struct SonosPlaylist {
    QString id;
    QString name;
    std::optional<qint64> trackCount;

    static SonosPlaylist fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
    bool operator==(const SonosPlaylist &) const = default;
};

struct SonosPlaylistsResponse {
    std::optional<QList<SonosPlaylist>> playlists;
    std::optional<QList<SonosPlaylist>> items;

    static SonosPlaylistsResponse fromJson(const QJsonValue &value);
};

struct PlaybackActions {
    std::optional<bool> canSkip;
    std::optional<bool> canSkipBack;
    std::optional<bool> canSeek;
    std::optional<bool> canPause;

    static PlaybackActions fromJson(const QJsonValue &value);
    bool operator==(const PlaybackActions &) const = default;
};

struct PlayModeState {
    std::optional<bool> shuffle;
    std::optional<bool> repeats;   // JSON key "repeat"
    std::optional<bool> repeatOne;

    static PlayModeState fromJson(const QJsonValue &value);
    bool operator==(const PlayModeState &) const = default;
};

struct PlaybackStatus {
    std::optional<QString> playbackState;
    // Read leniently: an integer, else a number truncated toward zero, else
    // absent. It never makes the record fail.
    std::optional<qint64> positionMillis;
    std::optional<PlaybackActions> availablePlaybackActions;
    std::optional<PlayModeState> playModes;

    // Playing or buffering.
    bool isPlaying() const;

    static PlaybackStatus fromJson(const QJsonValue &value);
};

// An artist or album name: a plain JSON string or an object with "name".
struct FlexName {
    std::optional<QString> name;

    static FlexName fromJson(const QJsonValue &value);
    bool operator==(const FlexName &) const = default;
};

struct PlaybackTrack {
    std::optional<QString> name;
    std::optional<QString> imageUrl;
    std::optional<qint64> durationMillis;
    std::optional<FlexName> artist;
    std::optional<FlexName> album;
    std::optional<SonosService> service;
    std::optional<QList<SonosImage>> images;

    std::optional<QUrl> artworkURL() const;

    static PlaybackTrack fromJson(const QJsonValue &value);
};

struct PlaybackItem {
    std::optional<PlaybackTrack> track;

    static PlaybackItem fromJson(const QJsonValue &value);
};

struct PlaybackMetadata {
    std::optional<PlaybackItem> currentItem;

    static PlaybackMetadata fromJson(const QJsonValue &value);
};

struct VolumeState {
    std::optional<qint64> volume;
    std::optional<bool> muted;
    std::optional<bool> fixed; // a fixed volume that must not be changed

    static VolumeState fromJson(const QJsonValue &value);
};

// The reply of the login service's token endpoint.
struct TokenResponse {
    QString accessToken;                 // "access_token"
    std::optional<QString> refreshToken; // "refresh_token"
    qint64 expiresIn = 0;                // "expires_in", seconds

    static TokenResponse fromJson(const QJsonValue &value);
    // Fails with DecodingError unless `body` is such a JSON object.
    static TokenResponse decode(const QByteArray &body);
    bool operator==(const TokenResponse &) const = default;
};

// The last known playback position, from which the shown position is
// extrapolated.
struct PlaybackClock {
    qint64 positionMillis = 0;
    QDateTime updatedAt;
    bool playing = false;

    // The position at `now`: while playing, advanced by the whole
    // milliseconds since `updatedAt` (never backwards) and held at
    // `durationMillis` when that is known (above 0).
    qint64 position(const QDateTime &now, qint64 durationMillis = 0) const;
};

// Classification of favourites by their music service.
namespace RoomSource {
enum class Kind { appleMusic, podcast };

std::optional<Kind> kind(const SonosFavorite &favorite);
// The favourites that are not podcasts, in order.
QList<SonosFavorite> music(const QList<SonosFavorite> &favorites);
} // namespace RoomSource

size_t qHash(const Household &value, size_t seed = 0);
size_t qHash(const SonosGroup &value, size_t seed = 0);
size_t qHash(const SonosPlayer &value, size_t seed = 0);
size_t qHash(const SonosService &value, size_t seed = 0);
size_t qHash(const SonosImage &value, size_t seed = 0);
size_t qHash(const SonosFavorite &value, size_t seed = 0);
size_t qHash(const SonosPlaylist &value, size_t seed = 0);
size_t qHash(const PlaybackActions &value, size_t seed = 0);
size_t qHash(const PlayModeState &value, size_t seed = 0);
size_t qHash(const FlexName &value, size_t seed = 0);
