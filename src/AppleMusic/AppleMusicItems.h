#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <map>
#include <optional>
#include <vector>

// The values the Apple Music layer hands out: resources of the Apple Music
// web API (catalogue and library songs, music videos, albums, playlists,
// artists, stations and personal recommendations) with their attributes and
// the relationships and views a request asked for.

// An artwork address template with "{w}" and "{h}" for the size.
struct AppleMusicArtwork {
    QString urlTemplate;

    // The address for a size; absent unless it is an http or https address.
    std::optional<QUrl> url(int width, int height) const;
    bool operator==(const AppleMusicArtwork &) const = default;
};

struct AppleMusicItem;

// A list of resources in the service's order, with the root-relative path of
// the batch that follows when there is one.
struct AppleMusicCollection {
    std::vector<AppleMusicItem> items;
    std::optional<QString> next;
    // Where the following batch's items are found in its reply: under
    // "results" and this key for a search, else under "data".
    QString resultsKey;
    // The largest batch the endpoint serves.
    int maxLimit = 100;

    bool hasNextBatch() const { return next.has_value(); }
};

struct AppleMusicItem {
    enum class Type { song, musicVideo, album, playlist, artist, station, recommendation, other };

    Type type = Type::other;
    // The web API's type ("songs", "library-albums", …) and the resource id.
    QString apiType;
    QString id;
    // Title or name; a recommendation's title.
    QString name;
    std::optional<QString> artistName;
    std::optional<QString> curatorName;
    std::optional<QString> stationProviderName;
    // A playlist's kind ("editorial", "personal-mix", …).
    std::optional<QString> playlistType;
    // A recommendation's reason line.
    std::optional<QString> reason;
    std::optional<QUrl> url;
    std::optional<AppleMusicArtwork> artwork;
    // The play parameters as the service sent them.
    std::optional<QJsonObject> playParameters;
    // Relationships and views by name, when the request asked for them.
    std::map<QString, AppleMusicCollection> relationships;
    std::map<QString, AppleMusicCollection> views;

    bool isLibrary() const { return apiType.startsWith(QLatin1String("library-")); }
    // The kind of resource a web API type names ("library-songs" → song).
    static Type typeOf(const QString &apiType);
    // The play parameters as compact JSON, when there are any.
    std::optional<QByteArray> encodedPlayParameters() const;
    const AppleMusicCollection *relationship(const QString &name) const;
    const AppleMusicCollection *view(const QString &name) const;

    // Resources are the same item when their type and id agree.
    bool operator==(const AppleMusicItem &other) const { return apiType == other.apiType && id == other.id; }
};

inline size_t qHash(const AppleMusicItem &item, size_t seed = 0) { return qHashMulti(seed, item.apiType, item.id); }

// The groups of a search reply by the web API's type name.
struct AppleMusicSearchResults {
    std::map<QString, AppleMusicCollection> groups;

    // The group of that type; an empty collection when the reply had none.
    AppleMusicCollection group(const QString &type) const;
};
