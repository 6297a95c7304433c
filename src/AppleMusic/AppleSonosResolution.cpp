/*
 * Turns web-site addresses, encoded play parameters and library identities into catalogue ids or
 * identities, accepting only input that fits exactly. The two catalogID lookups work at once and
 * return an empty optional for a mismatch. The library route instead throws: it checks the key,
 * builds one request, awaits the caller's fetch and hands the reply to catalogRelationship. No
 * state is kept between calls; the optional store only feeds the lookup of service addresses.
 */
#include "AppleMusic/AppleSonosResolution.h"

#include "Platform/UnicodeText.h"

#include "Platform/Json.h"
#include "Platform/Services.h"
#include "Sonos/AppleMusicDirect.h"

#include <QUrlQuery>

using namespace std::chrono_literals;

namespace {

const QString apiService = QStringLiteral("appleMusicAPI");
const QString apiDefault = QStringLiteral("https://api.music.apple.com");
const QString webService = QStringLiteral("appleMusicWeb");
const QString webDefault = QStringLiteral("https://music.apple.com");

// Percent-encodes every character but letters, marks and digits of any
// script.
QString encodeAlphanumerics(const QString &text)
{
    return UnicodeText::percentEncoded(text);
}

// Path components in the platform URL style: "/" first for an absolute path, then the
// non-empty segments.
QStringList pathComponents(const QUrl &url)
{
    const QString path = url.path();
    QStringList components;
    if (path.isEmpty())
        return components;
    // The leading "/" counts as a component: "/us/album/x/123" gives "/", "us", "album", "x",
    // "123". Callers that index from the end must allow for it.
    if (path.startsWith(QLatin1Char('/')))
        components.append(QStringLiteral("/"));
    components.append(path.split(QLatin1Char('/'), Qt::SkipEmptyParts));
    return components;
}

QCoro::Task<AppleSonosIdentity> resolve(AppleSonosIdentity identity, AppleSonosResolution::Fetch fetch,
    CancelToken cancel, const KeyValueStore *store)
{
    cancel.throwIfCancelled();
    // An identity that is already playable comes back unchanged, without a request.
    if (identity.playableCatalogID())
        co_return identity;
    const QString kind = identity.kind;
    if (kind != QLatin1String("song") && kind != QLatin1String("album") && kind != QLatin1String("playlist"))
        throw AppleMusicDirect::Failure::unsupported();
    // The key must carry the same kind as the identity: for a song, "library-song-i.abc" leaves
    // "i.abc".
    const QString prefix = QStringLiteral("library-") + kind + QLatin1Char('-');
    if (!identity.key.startsWith(prefix))
        throw AppleMusicDirect::Failure::unsupported();
    const QString libraryID = identity.key.mid(prefix.size());
    // QUrl reads "%2E" as ".": an identifier of dots alone would become a
    // "." or ".." path segment.
    if (libraryID.isEmpty() || libraryID == QLatin1String(".") || libraryID == QLatin1String(".."))
        throw AppleMusicDirect::Failure::unsupported();
    const QString encoded = encodeAlphanumerics(libraryID);
    if (encoded.isEmpty())
        throw AppleMusicDirect::Failure::unsupported();

    HttpRequest request;
    // Adding "s" forms the plural path segment, so "song" asks for
    // v1/me/library/songs/<id>/catalog. This relies on the check above that admits only three
    // kinds.
    request.url = Services::url(apiService, apiDefault,
        QStringLiteral("v1/me/library/") + kind + QStringLiteral("s/") + encoded + QStringLiteral("/catalog"), store);
    if (!request.url.isValid() || request.url.host().isEmpty())
        throw AppleMusicDirect::Failure::unsupported();
    request.timeout = 60s;
    request.cancel = cancel;

    const QByteArray reply = co_await fetch(request);
    // Cancellation may arrive while the fetch is suspended, so a reply that still came back is
    // dropped here before it is decoded.
    cancel.throwIfCancelled();
    AppleSonosIdentity resolved = AppleSonosResolution::catalogRelationship(reply, identity);
    co_return resolved;
}

} // namespace

std::optional<QString> AppleSonosResolution::catalogID(const std::optional<QUrl> &url, bool song,
    const KeyValueStore *store)
{
    if (!url || !url->isValid())
        return std::nullopt;
    // The host must match in full, so a subdomain of the configured site gives no id.
    if (url->scheme() != QLatin1String("https") || url->host() != webSiteHost(store))
        return std::nullopt;
    const QStringList components = pathComponents(*url);
    if (components.size() < 3)
        return std::nullopt;
    // The type is read third from the end, which requires a title segment: "/us/album/x/123" finds
    // "album", but "/us/album/123" finds "us" and gives nothing.
    const QString type = components.at(components.size() - 3);
    const QString last = components.last();
    if (song) {
        if (type == QLatin1String("album")) {
            // An album address without "i", or with it twice, yields nothing for a song; the
            // album's own id is never returned in its place.
            const QStringList values = QUrlQuery(*url).allQueryItemValues(QStringLiteral("i"), QUrl::FullyDecoded);
            if (values.size() != 1 || !AppleSonosIdentity::digits(values.first()))
                return std::nullopt;
            return values.first();
        }
        if (type == QLatin1String("song") && AppleSonosIdentity::digits(last))
            return last;
        return std::nullopt;
    }
    if (type == QLatin1String("album") && AppleSonosIdentity::digits(last))
        return last;
    // Playlist ids are not held to digits here; playableCatalogID decides whether the last segment
    // is acceptable.
    if (type == QLatin1String("playlist"))
        return AppleSonosIdentity{AppleSonosIdentity::catalogKey(QStringLiteral("playlist"), last), {}, {}, QStringLiteral("playlist")}
            .playableCatalogID();
    return std::nullopt;
}

std::optional<QString> AppleSonosResolution::catalogID(const QByteArray &playParametersData, const QString &kind)
{
    QString decodedKind;
    std::optional<QString> catalogId;
    try {
        const QJsonObject parameters = Json::parseObject(playParametersData);
        decodedKind = Json::requiredString(parameters, QStringLiteral("kind"));
        catalogId = Json::optionalString(parameters, QStringLiteral("catalogId"));
    } catch (const DecodingError &) {
        return std::nullopt;
    }
    if (decodedKind != kind || !catalogId)
        return std::nullopt;
    return AppleSonosIdentity{AppleSonosIdentity::catalogKey(kind, *catalogId), {}, {}, kind}.playableCatalogID();
}

QCoro::Task<AppleSonosIdentity> AppleSonosResolution::resolvedForSonos(AppleSonosIdentity identity, Fetch fetch,
    CancelToken cancel, const KeyValueStore *store)
{
    // The store is passed as a bare pointer and is read only before the fetch is awaited.
    return resolve(std::move(identity), std::move(fetch), std::move(cancel), store);
}

AppleSonosIdentity AppleSonosResolution::catalogRelationship(const QByteArray &reply, const AppleSonosIdentity &original)
{
    const QJsonObject object = Json::parseObject(reply);
    QList<std::pair<QString, QString>> items;
    for (const QJsonValue &value : Json::requiredArray(object, QStringLiteral("data"))) {
        const QJsonObject item = Json::object(value, "data item");
        items.append({Json::requiredString(item, QStringLiteral("id")), Json::requiredString(item, QStringLiteral("type"))});
    }
    // No item, several items or another type all count as unsupported; an "album" needs exactly
    // one item of type "albums". Malformed JSON leaves earlier as a DecodingError.
    if (items.size() != 1 || items.first().second != original.kind + QLatin1Char('s'))
        throw AppleMusicDirect::Failure::unsupported();
    // Only the key comes from the reply; title, subtitle and kind stay those of the original.
    AppleSonosIdentity resolved{AppleSonosIdentity::catalogKey(original.kind, items.first().first), original.title, original.subtitle,
        original.kind};
    if (!resolved.playableCatalogID())
        throw AppleMusicDirect::Failure::unsupported();
    return resolved;
}

QUrl AppleSonosResolution::webAPIBase(const KeyValueStore *store)
{
    return Services::base(apiService, apiDefault, store);
}

QString AppleSonosResolution::webSiteHost(const KeyValueStore *store)
{
    // Only the host of the setting is used; with the default address this is "music.apple.com".
    return Services::base(webService, webDefault, store).host();
}
