/*
 * Derives the Apple Music catalogue id that playback needs, from an item's key, from a web address
 * or, for library items, from a web API request. playableCatalogID() is the common gate: resolve()
 * asks it first to avoid a request, and the reply and playlist addresses are checked by it as
 * well. Whatever cannot be turned into a playable id ends as an absent value in the lookups and as
 * an unsupported failure in the resolution.
 */
#include "Listening/AppleSonosIdentity.h"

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

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Percent-encodes every character but letters, marks and digits of any
// script.
QString encodeAlphanumerics(const QString &text)
{
    return UnicodeText::percentEncoded(text);
}

// Swift-style path components: "/" first for an absolute path, then the
// non-empty segments.
QStringList pathComponents(const QUrl &url)
{
    const QString path = url.path();
    QStringList components;
    if (path.isEmpty())
        return components;
    if (path.startsWith(QLatin1Char('/')))
        components.append(QStringLiteral("/"));
    components.append(path.split(QLatin1Char('/'), Qt::SkipEmptyParts));
    return components;
}

// A free coroutine that takes its arguments by value, so the identity and the fetch live in its
// own frame across the wait. The store is a plain pointer and is read only before the fetch.
QCoro::Task<AppleSonosIdentity> resolve(AppleSonosIdentity identity, AppleSonosIdentity::Fetch fetch,
    CancelToken cancel, const KeyValueStore *store)
{
    cancel.throwIfCancelled();
    if (identity.playableCatalogID())
        co_return identity;
    const QString kind = identity.kind;
    if (kind != QLatin1String("song") && kind != QLatin1String("album") && kind != QLatin1String("playlist"))
        throw AppleMusicDirect::Failure::unsupported();
    // The kind is part of the prefix: for a song the key "library-song-i.A1" leaves "i.A1", while
    // the same key with kind "album" is unsupported.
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
    // The path takes the plural of the kind, so "song" gives "v1/me/library/songs/" followed by
    // the encoded id and "/catalog".
    request.url = Services::url(apiService, apiDefault,
        QStringLiteral("v1/me/library/") + kind + QStringLiteral("s/") + encoded + QStringLiteral("/catalog"), store);
    // A base address from the settings can be unusable; it is rejected here before any request is
    // handed to the fetch.
    if (!request.url.isValid() || request.url.host().isEmpty())
        throw AppleMusicDirect::Failure::unsupported();
    request.timeout = 60s;
    request.cancel = cancel;

    const QByteArray reply = co_await fetch(request);
    // Cancellation may come while the fetch is pending, so it is checked again before the reply is
    // used.
    cancel.throwIfCancelled();
    AppleSonosIdentity resolved = AppleSonosIdentity::catalogRelationship(reply, identity);
    co_return resolved;
}

} // namespace

QString AppleSonosIdentity::catalogKey(const QString &kind, const QString &catalogID)
{
    return QStringLiteral("catalog-") + kind + QLatin1Char('-') + catalogID;
}

QString AppleSonosIdentity::libraryKey(const QString &libraryID)
{
    return QStringLiteral("library-") + libraryID;
}

bool AppleSonosIdentity::digits(const QString &text)
{
    // The empty check is needed because all_of is true for an empty range.
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), isAsciiDigit);
}

std::optional<QString> AppleSonosIdentity::playableCatalogID() const
{
    const QString prefix = QStringLiteral("catalog-") + kind + QLatin1Char('-');
    if (!key.startsWith(prefix))
        return std::nullopt;
    const QString candidate = key.mid(prefix.size());
    if (kind == QLatin1String("song") || kind == QLatin1String("album")) {
        if (!digits(candidate))
            return std::nullopt;
        return candidate;
    }
    if (kind == QLatin1String("playlist")) {
        // Four characters is the least that leaves one after "pl.", so "pl." alone is refused.
        if (!candidate.startsWith(QLatin1String("pl.")) || candidate.size() < 4)
            return std::nullopt;
        const bool allowed = std::all_of(candidate.cbegin(), candidate.cend(), [](QChar c) {
            return isAsciiLetter(c) || isAsciiDigit(c) || c == QLatin1Char('.') || c == QLatin1Char('-');
        });
        if (!allowed)
            return std::nullopt;
        return candidate;
    }
    return std::nullopt;
}

std::optional<QString> AppleSonosIdentity::catalogID(const std::optional<QUrl> &url, bool song,
    const KeyValueStore *store)
{
    if (!url || !url->isValid())
        return std::nullopt;
    if (url->scheme() != QLatin1String("https") || url->host() != webSiteHost(store))
        return std::nullopt;
    const QStringList components = pathComponents(*url);
    // The type is read third from the end, so shorter paths would index out of range.
    if (components.size() < 3)
        return std::nullopt;
    // "/us/album/title/123" splits into "/", "us", "album", "title", "123", so the type is "album"
    // and the last part "123". In "/album/123" the third from the end is "/", and no id is found.
    const QString type = components.at(components.size() - 3);
    const QString last = components.last();
    if (song) {
        if (type == QLatin1String("album")) {
            // On an album address the path names the album and "i" the song:
            // ".../album/title/100?i=200" gives 200 for a song. A missing or repeated "i" is
            // ambiguous and gives no id.
            const QStringList values = QUrlQuery(*url).allQueryItemValues(QStringLiteral("i"), QUrl::FullyDecoded);
            if (values.size() != 1 || !digits(values.first()))
                return std::nullopt;
            return values.first();
        }
        if (type == QLatin1String("song") && digits(last))
            return last;
        return std::nullopt;
    }
    if (type == QLatin1String("album") && digits(last))
        return last;
    // A temporary identity lets the playlist id pass through the same character rules as a key.
    if (type == QLatin1String("playlist"))
        return AppleSonosIdentity{catalogKey(QStringLiteral("playlist"), last), {}, {}, QStringLiteral("playlist")}
            .playableCatalogID();
    return std::nullopt;
}

QCoro::Task<AppleSonosIdentity> AppleSonosIdentity::resolvedForSonos(Fetch fetch, CancelToken cancel,
    const KeyValueStore *store) const
{
    // A copy: the resolution may outlive this value.
    return resolve(*this, std::move(fetch), std::move(cancel), store);
}

AppleSonosIdentity AppleSonosIdentity::catalogRelationship(const QByteArray &reply, const AppleSonosIdentity &original)
{
    const QJsonObject object = Json::parseObject(reply);
    QList<std::pair<QString, QString>> items;
    for (const QJsonValue &value : Json::requiredArray(object, QStringLiteral("data"))) {
        const QJsonObject item = Json::object(value, "data item");
        items.append({Json::requiredString(item, QStringLiteral("id")), Json::requiredString(item, QStringLiteral("type"))});
    }
    // Exactly one item of the expected type is accepted, "songs" for kind "song"; an empty or
    // ambiguous reply is unsupported.
    if (items.size() != 1 || items.first().second != original.kind + QLatin1Char('s'))
        throw AppleMusicDirect::Failure::unsupported();
    AppleSonosIdentity resolved{catalogKey(original.kind, items.first().first), original.title, original.subtitle,
        original.kind};
    // The id comes from the reply, so it has to pass the same rules as any other key. Title,
    // subtitle and kind are carried over from the original.
    if (!resolved.playableCatalogID())
        throw AppleMusicDirect::Failure::unsupported();
    return resolved;
}

QUrl AppleSonosIdentity::webAPIBase(const KeyValueStore *store)
{
    return Services::base(apiService, apiDefault, store);
}

QString AppleSonosIdentity::webSiteHost(const KeyValueStore *store)
{
    return Services::base(webService, webDefault, store).host();
}
