#pragma once

#include "Platform/Cancellation.h"
#include "Platform/HttpTransport.h"

#include <QCoroTask>
#include <QHashFunctions>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class KeyValueStore;

// An Apple Music item handed to playback. The key names the item: a
// catalogue item ("catalog-<kind>-<catalogue id>") or an item of the user's
// library ("library-<library item id>").
struct AppleSonosIdentity {
    QString key;
    QString title;
    QString subtitle;
    // "song", "album", "playlist", "station" or "artist".
    QString kind;

    bool operator==(const AppleSonosIdentity &) const = default;

    static QString catalogKey(const QString &kind, const QString &catalogID);
    static QString libraryKey(const QString &libraryID);

    // The catalogue id a speaker can be given, or absent: the key must be a
    // catalogue key of this identity's kind; songs and albums have ASCII
    // digits, playlists "pl." and ASCII letters, digits, "." and "-".
    std::optional<QString> playableCatalogID() const;

    // The catalogue id in an address on the Apple Music web site: for a
    // song, ".../song/<title>/<id>" or an album address with one "i" query
    // item; otherwise an album or a playlist address.
    static std::optional<QString> catalogID(const std::optional<QUrl> &url, bool song,
        const KeyValueStore *store = nullptr);
    // True for a non-empty text of ASCII decimal digits only.
    static bool digits(const QString &text);

    // Runs one Apple Music web API request and returns the reply body; the
    // request carries the address, the time-out and the cancellation token,
    // and the operation adds the user's credentials.
    using Fetch = std::function<QCoro::Task<QByteArray>(HttpRequest request)>;

    // This identity when it is already playable; otherwise a library song,
    // album or playlist resolved to its catalogue item through the web API.
    // Throws AppleMusicDirect::Failure (unsupported), the fetch's error, a
    // DecodingError for an unreadable reply, or CancellationError.
    QCoro::Task<AppleSonosIdentity> resolvedForSonos(Fetch fetch, CancelToken cancel = {},
        const KeyValueStore *store = nullptr) const;

    // The Apple Music web API's base address and the web site's host, both
    // settings ("services/appleMusicAPI", "services/appleMusicWeb").
    static QUrl webAPIBase(const KeyValueStore *store = nullptr);
    static QString webSiteHost(const KeyValueStore *store = nullptr);

    // The identity that the library-to-catalogue reply names.
    static AppleSonosIdentity catalogRelationship(const QByteArray &reply, const AppleSonosIdentity &original);
};

inline size_t qHash(const AppleSonosIdentity &identity, size_t seed = 0)
{
    return qHashMulti(seed, identity.key, identity.title, identity.subtitle, identity.kind);
}
