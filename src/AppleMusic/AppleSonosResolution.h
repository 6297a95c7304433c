#pragma once

#include "Platform/Cancellation.h"
#include "Platform/HttpTransport.h"
#include "Sonos/AppleSonosIdentity.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class KeyValueStore;

// Turning Apple Music items and addresses into identities a speaker can
// play: catalogue ids from web-site addresses, and library items resolved to
// their catalogue items through the Apple Music web API.
namespace AppleSonosResolution {

// Runs one Apple Music web API request and returns the reply body; the
// request carries the address, the time-out and the cancellation token, and
// the operation adds the user's credentials.
using Fetch = std::function<QCoro::Task<QByteArray>(HttpRequest request)>;

// The catalogue id in an address on the Apple Music web site: for a song,
// ".../song/<title>/<id>" or an album address with one "i" query item;
// otherwise an album or a playlist address.
std::optional<QString> catalogID(const std::optional<QUrl> &url, bool song, const KeyValueStore *store = nullptr);

// The catalogue id in encoded play parameters ({"kind": …, "catalogId": …}):
// only when their kind is `kind` and the id is playable for that kind.
std::optional<QString> catalogID(const QByteArray &playParametersData, const QString &kind);

// The identity when it is already playable; otherwise a library song, album
// or playlist resolved to its catalogue item through the web API. Throws
// AppleMusicDirect::Failure (unsupported), the fetch's error, a
// DecodingError for an unreadable reply, or CancellationError.
QCoro::Task<AppleSonosIdentity> resolvedForSonos(AppleSonosIdentity identity, Fetch fetch, CancelToken cancel = {},
    const KeyValueStore *store = nullptr);

// The Apple Music web API's base address and the web site's host, both
// settings ("services/appleMusicAPI", "services/appleMusicWeb").
QUrl webAPIBase(const KeyValueStore *store = nullptr);
QString webSiteHost(const KeyValueStore *store = nullptr);

// The identity that the library-to-catalogue reply names.
AppleSonosIdentity catalogRelationship(const QByteArray &reply, const AppleSonosIdentity &original);

} // namespace AppleSonosResolution
