/*
 * Converts the JSON of Sonos replies into typed records, writes some of them back, and derives
 * what the rest of the program asks of them, such as artwork, the playing position and the kind of
 * a favorite. Each fromJson() checks for an object, reads its fields and passes nested values on
 * to their own type, so a whole reply is decoded from the outside in. Fields read as optional stay
 * absent instead of taking a made-up default. The hash functions at the end follow the same
 * nesting.
 */
#include "Sonos/SonosModels.h"

#include "Platform/Json.h"

#include <QJsonArray>

#include <cmath>

namespace {
// Keeps the order of the array. Nothing is caught here, so an element that throws fails the whole
// list instead of being left out.
template <typename T>
QList<T> decodeList(const QJsonArray &array)
{
    QList<T> list;
    list.reserve(array.size());
    for (const QJsonValue &element : array)
        list.append(T::fromJson(element));
    return list;
}

// Keeps an absent list apart from an empty one: the first gives no value, the second a list
// without elements.
template <typename T>
std::optional<QList<T>> optionalList(const QJsonObject &object, const QString &key)
{
    const auto array = Json::optionalArray(object, key);
    if (!array)
        return std::nullopt;
    return decodeList<T>(*array);
}

// The record's own fromJson() runs only when the object is there, so its required fields matter
// only then.
template <typename T>
std::optional<T> optionalRecord(const QJsonObject &object, const QString &key)
{
    const auto inner = Json::optionalObject(object, key);
    if (!inner)
        return std::nullopt;
    return T::fromJson(*inner);
}

QStringList requiredStrings(const QJsonObject &object, const QString &key)
{
    QStringList strings;
    for (const QJsonValue &element : Json::requiredArray(object, key)) {
        // One element of another type, as in ["a", 1], fails the list. toString() alone would turn
        // it into an empty string unnoticed.
        if (!element.isString())
            throw DecodingError(QStringLiteral("\"%1\": expected a list of strings").arg(key));
        strings.append(element.toString());
    }
    return strings;
}

// A URL from text, when the text parses as one.
std::optional<QUrl> parsedURL(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        return std::nullopt;
    return url;
}

// The single address comes first. When it is absent or does not parse, the first image is tried
// and no later one: an empty imageUrl with the images a and b gives a.
std::optional<QUrl> artwork(const std::optional<QString> &imageUrl, const std::optional<QList<SonosImage>> &images)
{
    if (imageUrl) {
        if (auto url = parsedURL(*imageUrl))
            return url;
    }
    if (images && !images->isEmpty())
        return parsedURL(images->first().url);
    return std::nullopt;
}

// The field's value when it is a JSON number: whole numbers as they are,
// others truncated toward zero; absent for anything else and for numbers
// beyond the 64-bit range.
std::optional<qint64> lenientInteger(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = std::trunc(value.toDouble());
    // 2^63 is exact as a double, whereas the largest 64-bit integer is not. Hence the upper bound
    // is excluded and -2^63 is allowed. The test must precede the conversion, which is undefined
    // for values out of range.
    const double limit = std::ldexp(1.0, 63);
    if (!std::isfinite(number) || number >= limit || number < -limit)
        return std::nullopt;
    return qint64(number);
}

// Mixes in whether there is a value, so that an absent field and a present one holding an empty or
// zero value feed different data into the hash.
template <typename T>
size_t hashOptional(const std::optional<T> &value, size_t seed)
{
    using ::qHash;
    return value ? qHashMulti(seed, true, *value) : qHash(false, seed);
}

// An absent list starts from false and an empty one from true, the same distinction hashOptional()
// makes. The order of the images counts.
size_t hashImages(const std::optional<QList<SonosImage>> &images, size_t seed)
{
    if (!images)
        return qHash(false, seed);
    return qHashRange(images->cbegin(), images->cend(), qHash(true, seed));
}
} // namespace

// Only the id is required; a household without a name is still decoded.
Household Household::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "household");
    return {Json::requiredString(object, QStringLiteral("id")), Json::optionalString(object, QStringLiteral("name"))};
}

HouseholdsResponse HouseholdsResponse::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "households reply");
    return {decodeList<Household>(Json::requiredArray(object, QStringLiteral("households")))};
}

// playbackState is the one optional field here. The player ids are kept in the order in which the
// reply lists them.
SonosGroup SonosGroup::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "group");
    SonosGroup group;
    group.id = Json::requiredString(object, QStringLiteral("id"));
    group.name = Json::requiredString(object, QStringLiteral("name"));
    group.coordinatorId = Json::requiredString(object, QStringLiteral("coordinatorId"));
    group.playbackState = Json::optionalString(object, QStringLiteral("playbackState"));
    group.playerIds = requiredStrings(object, QStringLiteral("playerIds"));
    return group;
}

SonosPlayer SonosPlayer::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "player");
    SonosPlayer player;
    player.id = Json::requiredString(object, QStringLiteral("id"));
    player.name = Json::requiredString(object, QStringLiteral("name"));
    player.icon = Json::optionalString(object, QStringLiteral("icon"));
    player.websocketUrl = Json::optionalString(object, QStringLiteral("websocketUrl"));
    return player;
}

std::optional<QString> SonosPlayer::localHost() const
{
    if (!websocketUrl)
        return std::nullopt;
    // QUrl lower-cases the scheme, so the exact scheme is read from the text.
    const qsizetype colon = websocketUrl->indexOf(QLatin1Char(':'));
    if (colon < 0 || QStringView(*websocketUrl).left(colon) != QLatin1String("wss"))
        return std::nullopt;
    const QUrl url(*websocketUrl, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString host = url.host();
    if (host.isEmpty())
        return std::nullopt;
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        return QLatin1Char('[') + host + QLatin1Char(']');
    return host;
}

GroupsResponse GroupsResponse::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "groups reply");
    return {decodeList<SonosGroup>(Json::requiredArray(object, QStringLiteral("groups"))),
        decodeList<SonosPlayer>(Json::requiredArray(object, QStringLiteral("players")))};
}

SonosService SonosService::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "service");
    return {Json::optionalString(object, QStringLiteral("id")), Json::optionalString(object, QStringLiteral("name"))};
}

// Absent fields are left out instead of being written as null or empty text, so reading the object
// back leaves them absent.
QJsonObject SonosService::toJson() const
{
    QJsonObject object;
    if (id)
        object.insert(QStringLiteral("id"), *id);
    if (name)
        object.insert(QStringLiteral("name"), *name);
    return object;
}

SonosImage SonosImage::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "image");
    return {Json::requiredString(object, QStringLiteral("url"))};
}

QJsonObject SonosImage::toJson() const { return {{QStringLiteral("url"), url}}; }

SonosFavorite SonosFavorite::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "favorite");
    SonosFavorite favorite;
    favorite.id = Json::requiredString(object, QStringLiteral("id"));
    favorite.name = Json::requiredString(object, QStringLiteral("name"));
    // The JSON name "description" is held in `detail`; toJson() must use the same pair of names.
    favorite.detail = Json::optionalString(object, QStringLiteral("description"));
    favorite.imageUrl = Json::optionalString(object, QStringLiteral("imageUrl"));
    favorite.service = optionalRecord<SonosService>(object, QStringLiteral("service"));
    favorite.images = optionalList<SonosImage>(object, QStringLiteral("images"));
    return favorite;
}

// The counterpart of fromJson(): both must use the same field names, or a favorite that is written
// and read back loses data.
QJsonObject SonosFavorite::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
    if (imageUrl)
        object.insert(QStringLiteral("imageUrl"), *imageUrl);
    if (service)
        object.insert(QStringLiteral("service"), service->toJson());
    // An empty list is written as an empty array, so it comes back as empty and not as absent.
    if (images) {
        QJsonArray array;
        for (const SonosImage &image : *images)
            array.append(image.toJson());
        object.insert(QStringLiteral("images"), array);
    }
    if (detail)
        object.insert(QStringLiteral("description"), *detail);
    return object;
}

std::optional<QUrl> SonosFavorite::artworkURL() const { return artwork(imageUrl, images); }

// Accepts the list under "items" or "favorites" and keeps the two apart. A reply with neither is
// still decoded, with both absent.
FavoritesResponse FavoritesResponse::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "favorites reply");
    return {optionalList<SonosFavorite>(object, QStringLiteral("items")),
        optionalList<SonosFavorite>(object, QStringLiteral("favorites"))};
}

SonosPlaylist SonosPlaylist::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "playlist");
    return {Json::requiredString(object, QStringLiteral("id")), Json::requiredString(object, QStringLiteral("name")),
        Json::optionalInteger(object, QStringLiteral("trackCount"))};
}

QJsonObject SonosPlaylist::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
    if (trackCount)
        object.insert(QStringLiteral("trackCount"), *trackCount);
    return object;
}

// The values are placed by position, and here "playlists" comes before "items", whereas the
// favorites reply has "items" first. Both lists have the same type, so a swap would compile.
SonosPlaylistsResponse SonosPlaylistsResponse::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "playlists reply");
    return {optionalList<SonosPlaylist>(object, QStringLiteral("playlists")),
        optionalList<SonosPlaylist>(object, QStringLiteral("items"))};
}

// Four optional flags of one type, matched by position: a changed order would compile and silently
// exchange their meanings. An absent flag stays apart from false.
PlaybackActions PlaybackActions::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "playback actions");
    return {Json::optionalBool(object, QStringLiteral("canSkip")), Json::optionalBool(object, QStringLiteral("canSkipBack")),
        Json::optionalBool(object, QStringLiteral("canSeek")), Json::optionalBool(object, QStringLiteral("canPause"))};
}

PlayModeState PlayModeState::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "play modes");
    return {Json::optionalBool(object, QStringLiteral("shuffle")), Json::optionalBool(object, QStringLiteral("repeat")),
        Json::optionalBool(object, QStringLiteral("repeatOne"))};
}

PlaybackStatus PlaybackStatus::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "playback status");
    PlaybackStatus status;
    status.playbackState = Json::optionalString(object, QStringLiteral("playbackState"));
    // Read leniently, unlike the text fields around it: 1500.7 becomes 1500, and a string or null
    // leaves the position absent without failing the rest of the status.
    status.positionMillis = lenientInteger(object.value(QStringLiteral("positionMillis")));
    status.availablePlaybackActions = optionalRecord<PlaybackActions>(object, QStringLiteral("availablePlaybackActions"));
    status.playModes = optionalRecord<PlayModeState>(object, QStringLiteral("playModes"));
    return status;
}

// Buffering counts as playing, while an absent or unknown state does not. The comparison respects
// case.
bool PlaybackStatus::isPlaying() const
{
    return playbackState
        && (*playbackState == QLatin1String("PLAYBACK_STATE_PLAYING")
            || *playbackState == QLatin1String("PLAYBACK_STATE_BUFFERING"));
}

// Accepts both forms of a name: "Blue" and {"name": "Blue"} give the same result. An object
// without "name" gives an absent one.
FlexName FlexName::fromJson(const QJsonValue &value)
{
    if (value.isString())
        return {value.toString()};
    const QJsonObject object = Json::object(value, "name");
    return {Json::optionalString(object, QStringLiteral("name"))};
}

PlaybackTrack PlaybackTrack::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "track");
    PlaybackTrack track;
    track.name = Json::optionalString(object, QStringLiteral("name"));
    track.imageUrl = Json::optionalString(object, QStringLiteral("imageUrl"));
    track.durationMillis = Json::optionalInteger(object, QStringLiteral("durationMillis"));
    // Pairs each key with the member it fills. Null and absent values are skipped here because
    // FlexName::fromJson() accepts a string or an object, so they leave the member unset.
    for (auto [key, field] : {std::pair{QStringLiteral("artist"), &track.artist}, std::pair{QStringLiteral("album"), &track.album}}) {
        const QJsonValue name = object.value(key);
        if (!name.isNull() && !name.isUndefined())
            *field = FlexName::fromJson(name);
    }
    track.service = optionalRecord<SonosService>(object, QStringLiteral("service"));
    track.images = optionalList<SonosImage>(object, QStringLiteral("images"));
    return track;
}

std::optional<QUrl> PlaybackTrack::artworkURL() const { return artwork(imageUrl, images); }

PlaybackItem PlaybackItem::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "item");
    return {optionalRecord<PlaybackTrack>(object, QStringLiteral("track"))};
}

// The track lies two levels down, at "currentItem" and then "track". Each level is optional, so a
// reply with nothing playing can be decoded and callers must check both.
PlaybackMetadata PlaybackMetadata::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "playback metadata");
    return {optionalRecord<PlaybackItem>(object, QStringLiteral("currentItem"))};
}

VolumeState VolumeState::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "volume");
    return {Json::optionalInteger(object, QStringLiteral("volume")), Json::optionalBool(object, QStringLiteral("muted")),
        Json::optionalBool(object, QStringLiteral("fixed"))};
}

// The refresh token may be missing from the reply, so a caller has to handle its absence.
// expiresIn is a duration, in seconds under OAuth, and means something only together with the time
// at which the reply arrived.
TokenResponse TokenResponse::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "token reply");
    TokenResponse token;
    token.accessToken = Json::requiredString(object, QStringLiteral("access_token"));
    token.refreshToken = Json::optionalString(object, QStringLiteral("refresh_token"));
    token.expiresIn = Json::requiredInteger(object, QStringLiteral("expires_in"));
    return token;
}

TokenResponse TokenResponse::decode(const QByteArray &body) { return fromJson(Json::parseObject(body)); }

// Estimates the position between two updates. With 60000 ms reported 5 s ago the result is 65000,
// or 62000 if the track lasts that long. When not playing, the reported position is returned
// unchanged, without the limit.
qint64 PlaybackClock::position(const QDateTime &now, qint64 durationMillis) const
{
    if (!playing)
        return positionMillis;
    // A clock set back would give a negative difference, so it counts as zero; so does an invalid
    // time on either side.
    const qint64 elapsed = updatedAt.isValid() && now.isValid() ? std::max<qint64>(0, updatedAt.msecsTo(now)) : 0;
    const qint64 position = positionMillis + elapsed;
    // A duration of zero or less sets no limit.
    return durationMillis > 0 ? std::min(position, durationMillis) : position;
}

// Judges by the service name in lower case, so "Apple Podcasts" is a podcast. A favorite without a
// service or a name is compared as empty text and gets no kind. The podcast test comes first and
// decides for a name that contains both words.
std::optional<RoomSource::Kind> RoomSource::kind(const SonosFavorite &favorite)
{
    const QString name = favorite.service && favorite.service->name ? favorite.service->name->toLower() : QString();
    if (name.contains(QLatin1String("podcast")))
        return Kind::podcast;
    if (name.contains(QLatin1String("apple music")))
        return Kind::appleMusic;
    return std::nullopt;
}

QList<SonosFavorite> RoomSource::music(const QList<SonosFavorite> &favorites)
{
    QList<SonosFavorite> kept;
    for (const SonosFavorite &favorite : favorites) {
        // Favorites of no known kind stay in, because an empty optional differs from any kind. The
        // order is kept.
        if (kind(favorite) != Kind::podcast)
            kept.append(favorite);
    }
    return kept;
}

// Here and below, each result seeds the next step, so every hashed field contributes. A field
// hashed here must also count in the equality of its type, or equal values could get different
// hashes.
size_t qHash(const Household &value, size_t seed) { return hashOptional(value.name, qHash(value.id, seed)); }

// The playback state is included, so the same group hashes differently once it pauses. The order
// of the player ids matters too.
size_t qHash(const SonosGroup &value, size_t seed)
{
    seed = qHashMulti(seed, value.id, value.name, value.coordinatorId);
    return qHashMulti(hashOptional(value.playbackState, seed), value.playerIds);
}

// Nested calls run from the inside out: the icon is mixed in first, and its result seeds the
// websocket address.
size_t qHash(const SonosPlayer &value, size_t seed)
{
    seed = qHashMulti(seed, value.id, value.name);
    return hashOptional(value.websocketUrl, hashOptional(value.icon, seed));
}

size_t qHash(const SonosService &value, size_t seed) { return hashOptional(value.name, hashOptional(value.id, seed)); }

size_t qHash(const SonosImage &value, size_t seed) { return qHash(value.url, seed); }

// Covers the nested service and images through their own hash functions, so a change in either
// reaches the favorite's hash.
size_t qHash(const SonosFavorite &value, size_t seed)
{
    seed = qHashMulti(seed, value.id, value.name);
    seed = hashOptional(value.imageUrl, hashOptional(value.detail, seed));
    return hashImages(value.images, hashOptional(value.service, seed));
}

size_t qHash(const SonosPlaylist &value, size_t seed)
{
    return hashOptional(value.trackCount, qHashMulti(seed, value.id, value.name));
}

// The flags are chained in a fixed order, so the position of a flag matters and not merely how
// many are set; absent, false and true each feed in something different.
size_t qHash(const PlaybackActions &value, size_t seed)
{
    seed = hashOptional(value.canSkipBack, hashOptional(value.canSkip, seed));
    return hashOptional(value.canPause, hashOptional(value.canSeek, seed));
}

size_t qHash(const PlayModeState &value, size_t seed)
{
    return hashOptional(value.repeatOne, hashOptional(value.repeats, hashOptional(value.shuffle, seed)));
}

// Depends on the name alone, so the string form and the object form of one name hash alike.
size_t qHash(const FlexName &value, size_t seed) { return hashOptional(value.name, seed); }
