/*
 * Feeds hand-written JSON to the Sonos records and checks what decodes, what throws DecodingError
 * and what is tolerated, then checks the values derived from them, such as host, artwork and
 * playing state. Other tables cover request paths, the new group named in a failed reply, the
 * playback position and the wording of errors. JSON enters through two helpers that treat
 * malformed text differently: object() yields an empty object, decode() ends the program. The
 * tests share no changing state apart from one environment variable, which the last test sets and
 * restores.
 */
#include "Platform/Json.h"
#include "Sonos/SonosError.h"
#include "Sonos/SonosModels.h"
#include "Sonos/SonosRouting.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

// moc reads "//" inside a raw string as a comment, so URLs in the JSON below
// write their slashes escaped ("https:\/\/host").
namespace {
// Malformed text, or a root that is not an object, gives an empty object without notice. A typing
// error in a literal therefore shows up later as a missing field or a failed comparison.
QJsonObject object(const char *json)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json));
    return document.object();
}

// Decodes `json` as the named record; throws DecodingError when it fails.
void decode(const QString &record, const QByteArray &json)
{
    QJsonParseError error;
    // QJsonDocument takes an object or a list as its root, so the text is wrapped in a list to let
    // bare values through: "h" becomes ["h"] and first() gives the string back.
    const QJsonValue value = QJsonDocument::fromJson("[" + json + "]", &error).array().first();
    // Stops the whole run, because a typing error in the JSON would otherwise look like an input
    // that the decoder rightly refused.
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s", json.constData());
    // Built on the first call and kept for later ones. The decoded records are thrown away, since
    // what matters here is whether an exception comes out.
    static const QHash<QString, std::function<void(const QJsonValue &)>> decoders{
        {"household", [](const QJsonValue &v) { Household::fromJson(v); }},
        {"households", [](const QJsonValue &v) { HouseholdsResponse::fromJson(v); }},
        {"group", [](const QJsonValue &v) { SonosGroup::fromJson(v); }},
        {"player", [](const QJsonValue &v) { SonosPlayer::fromJson(v); }},
        {"groups", [](const QJsonValue &v) { GroupsResponse::fromJson(v); }},
        {"favorites", [](const QJsonValue &v) { FavoritesResponse::fromJson(v); }},
        {"playlists", [](const QJsonValue &v) { SonosPlaylistsResponse::fromJson(v); }},
        {"status", [](const QJsonValue &v) { PlaybackStatus::fromJson(v); }},
        {"metadata", [](const QJsonValue &v) { PlaybackMetadata::fromJson(v); }},
        {"track", [](const QJsonValue &v) { PlaybackTrack::fromJson(v); }},
        {"volume", [](const QJsonValue &v) { VolumeState::fromJson(v); }},
        {"token", [](const QJsonValue &v) { TokenResponse::fromJson(v); }},
    };
    // An unknown record name yields an empty function, and calling it throws
    // std::bad_function_call. That is not a DecodingError, so a misspelt name cannot pass as a
    // refused input.
    decoders.value(record)(value);
}

// Two cases need telling apart: no service at all, with hasService false, and a service that has
// no name, with an empty serviceName.
SonosFavorite favoriteWithService(const std::optional<QString> &serviceName, bool hasService = true)
{
    SonosFavorite favorite{"f", "Favourite", {}, {}, {}, {}};
    if (hasService)
        favorite.service = SonosService{{}, serviceName};
    return favorite;
}
} // namespace

class SonosModelsTest : public QObject {
    Q_OBJECT
private slots:
    void decodersAreStrict_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");

        // The unknown key "x" is ignored; strictness concerns the fields that the record reads.
        QTest::newRow("household complete") << "household" << QByteArray(R"({"id":"h","name":"Home","x":1})") << true;
        // For an optional field null is as good as absent. For the required id in the rows below,
        // null is refused just like a missing key.
        QTest::newRow("household name null") << "household" << QByteArray(R"({"id":"h","name":null})") << true;
        QTest::newRow("household id missing") << "household" << QByteArray(R"({"name":"Home"})") << false;
        QTest::newRow("household id null") << "household" << QByteArray(R"({"id":null})") << false;
        QTest::newRow("household id number") << "household" << QByteArray(R"({"id":7})") << false;
        QTest::newRow("household name number") << "household" << QByteArray(R"({"id":"h","name":7})") << false;
        QTest::newRow("household not an object") << "household" << QByteArray(R"("h")") << false;
        QTest::newRow("households list missing") << "households" << QByteArray(R"({})") << false;
        // One bad element fails the whole list; it is not skipped while the good ones are kept.
        QTest::newRow("households one bad element") << "households" << QByteArray(R"({"households":[{"id":"a"},{}]})") << false;

        const char *group = R"({"id":"g","name":"Kitchen","coordinatorId":"p","playerIds":["p","q"]})";
        QTest::newRow("group minimal") << "group" << QByteArray(group) << true;
        // The player list may be empty here, but two rows further on leaving it out is an error.
        QTest::newRow("group state null") << "group" << QByteArray(R"({"id":"g","name":"K","coordinatorId":"p","playbackState":null,"playerIds":[]})") << true;
        QTest::newRow("group state number") << "group" << QByteArray(R"({"id":"g","name":"K","coordinatorId":"p","playbackState":1,"playerIds":[]})") << false;
        QTest::newRow("group coordinator missing") << "group" << QByteArray(R"({"id":"g","name":"K","playerIds":[]})") << false;
        QTest::newRow("group players missing") << "group" << QByteArray(R"({"id":"g","name":"K","coordinatorId":"p"})") << false;
        QTest::newRow("group player id number") << "group" << QByteArray(R"({"id":"g","name":"K","coordinatorId":"p","playerIds":["p",2]})") << false;
        QTest::newRow("player optionals null") << "player" << QByteArray(R"({"id":"p","name":"K","icon":null,"websocketUrl":null})") << true;
        QTest::newRow("player icon number") << "player" << QByteArray(R"({"id":"p","name":"K","icon":3})") << false;
        QTest::newRow("player name missing") << "player" << QByteArray(R"({"id":"p"})") << false;
        // Both lists are required, and as the next row shows, null does not stand for an empty
        // one.
        QTest::newRow("groups without players") << "groups" << QByteArray(R"({"groups":[]})") << false;
        QTest::newRow("groups players null") << "groups" << QByteArray(R"({"groups":[],"players":null})") << false;
        QTest::newRow("groups bad player") << "groups" << QByteArray(R"({"groups":[],"players":[{"id":"p"}]})") << false;

        // Unlike groups, a favourites reply may lack its list. The rows below supply it as "items"
        // or as "favorites", and both are read, since a bad element under either name fails.
        QTest::newRow("favorites neither list") << "favorites" << QByteArray(R"({"version":"1"})") << true;
        QTest::newRow("favorites items null") << "favorites" << QByteArray(R"({"items":null})") << true;
        QTest::newRow("favorites items not a list") << "favorites" << QByteArray(R"({"items":{}})") << false;
        QTest::newRow("favorite without name") << "favorites" << QByteArray(R"({"items":[{"id":"a","name":"A"},{"id":"b"}]})") << false;
        QTest::newRow("favorite service a string") << "favorites" << QByteArray(R"({"items":[{"id":"a","name":"A","service":"x"}]})") << false;
        QTest::newRow("favorite image without url") << "favorites" << QByteArray(R"({"items":[{"id":"a","name":"A","images":[{}]}]})") << false;
        QTest::newRow("favorite description number") << "favorites" << QByteArray(R"({"favorites":[{"id":"a","name":"A","description":1}]})") << false;
        // The count may be null, but a given one must be a whole number: neither the fraction 1.5
        // nor the text "3" is converted.
        QTest::newRow("playlist track count null") << "playlists" << QByteArray(R"({"playlists":[{"id":"a","name":"A","trackCount":null}]})") << true;
        QTest::newRow("playlist track count fraction") << "playlists" << QByteArray(R"({"items":[{"id":"a","name":"A","trackCount":1.5}]})") << false;
        QTest::newRow("playlist track count text") << "playlists" << QByteArray(R"({"items":[{"id":"a","name":"A","trackCount":"3"}]})") << false;

        QTest::newRow("status empty") << "status" << QByteArray(R"({})") << true;
        // The position is the one field here that tolerates a wrong type; lenientPosition() checks
        // which value comes out of it.
        QTest::newRow("status position text") << "status" << QByteArray(R"({"positionMillis":"12"})") << true;
        QTest::newRow("status position list") << "status" << QByteArray(R"({"positionMillis":[1]})") << true;
        QTest::newRow("status state number") << "status" << QByteArray(R"({"playbackState":3})") << false;
        QTest::newRow("status action text") << "status" << QByteArray(R"({"availablePlaybackActions":{"canSkip":"yes"}})") << false;
        QTest::newRow("status repeat number") << "status" << QByteArray(R"({"playModes":{"repeat":1}})") << false;
        QTest::newRow("status play modes a list") << "status" << QByteArray(R"({"playModes":[]})") << false;
        // Artist and album may be null, a text or an object with a name. A number or a list is
        // refused, and so is a number as the name inside the object.
        QTest::newRow("track artist null") << "track" << QByteArray(R"({"artist":null,"album":null})") << true;
        QTest::newRow("track artist number") << "track" << QByteArray(R"({"artist":5})") << false;
        QTest::newRow("track album list") << "track" << QByteArray(R"({"album":["A"]})") << false;
        QTest::newRow("track artist name number") << "track" << QByteArray(R"({"artist":{"name":5}})") << false;
        QTest::newRow("track duration text") << "track" << QByteArray(R"({"durationMillis":"100"})") << false;
        // The failure sits three levels down, in the artist of the track of the item, and has to
        // reach the caller through all of them.
        QTest::newRow("metadata with a bad track") << "metadata" << QByteArray(R"({"currentItem":{"track":{"artist":5}}})") << false;
        QTest::newRow("metadata item null") << "metadata" << QByteArray(R"({"currentItem":null})") << true;
        QTest::newRow("volume complete") << "volume" << QByteArray(R"({"volume":20,"muted":false,"fixed":null})") << true;
        QTest::newRow("volume text") << "volume" << QByteArray(R"({"volume":"20"})") << false;
        // The number 0 does not pass for false.
        QTest::newRow("muted number") << "volume" << QByteArray(R"({"muted":0})") << false;
        // The refresh token may be null or absent, while the access token and the expiry are
        // required, as the rows below show.
        QTest::newRow("token complete") << "token" << QByteArray(R"({"access_token":"a","refresh_token":null,"expires_in":3600})") << true;
        QTest::newRow("token without expiry") << "token" << QByteArray(R"({"access_token":"a"})") << false;
        QTest::newRow("token expiry text") << "token" << QByteArray(R"({"access_token":"a","expires_in":"3600"})") << false;
        QTest::newRow("token without access") << "token" << QByteArray(R"({"refresh_token":"r","expires_in":1})") << false;
        QTest::newRow("token refresh number") << "token" << QByteArray(R"({"access_token":"a","refresh_token":1,"expires_in":1})") << false;
    }
    void decodersAreStrict()
    {
        QFETCH(QString, record);
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        bool failed = false;
        // Just DecodingError counts as a refusal. Any other exception leaves the slot and is not
        // mistaken for one.
        try {
            decode(record, json);
        } catch (const DecodingError &) {
            failed = true;
        }
        QCOMPARE(!failed, decodes);
    }

    void recordsDecodeTheirFields()
    {
        // Adjacent raw strings are joined into one text before parsing, so a line may end in the
        // middle of an object.
        const GroupsResponse groups = GroupsResponse::fromJson(object(R"({"groups":[{"id":"g","name":"Kitchen",)"
            R"("coordinatorId":"p","playbackState":"PLAYBACK_STATE_IDLE","playerIds":["p","q"]}],)"
            R"("players":[{"id":"p","name":"Kitchen","icon":"one","websocketUrl":"wss:\/\/10.0.0.2:1443/websocket/api"}]})"));
        QCOMPARE(groups.groups.size(), 1);
        QCOMPARE(groups.groups[0].playerIds, QStringList({"p", "q"}));
        QCOMPARE(groups.groups[0].playbackState, std::optional<QString>("PLAYBACK_STATE_IDLE"));
        QCOMPARE(groups.players[0].icon, std::optional<QString>("one"));

        const PlaybackStatus status = PlaybackStatus::fromJson(object(R"({"playbackState":"PLAYBACK_STATE_PAUSED",)"
            R"("availablePlaybackActions":{"canSkip":true,"canSeek":false},"playModes":{"repeat":true}})"));
        // Modes that the JSON does not mention stay empty and are not set to false.
        QCOMPARE(status.playModes, std::optional<PlayModeState>(PlayModeState{{}, true, {}}));
        // Here canSeek was sent as false and is kept as a value, which differs from the two
        // actions that were not sent.
        QCOMPARE(status.availablePlaybackActions, std::optional<PlaybackActions>(PlaybackActions{true, {}, false, {}}));

        const PlaybackMetadata metadata = PlaybackMetadata::fromJson(object(R"({"currentItem":{"track":{)"
            R"("name":"Song","durationMillis":1000,"artist":"Someone","album":{"name":"Record"},)"
            R"("service":{"id":"204","name":"Apple Music"}}}})"));
        // Both optionals are read without a check, which holds because the JSON above contains an
        // item with a track.
        const PlaybackTrack track = *metadata.currentItem->track;
        QCOMPARE(track.name, std::optional<QString>("Song"));
        QCOMPARE(track.durationMillis, std::optional<qint64>(1000));
        // The artist came as plain text and the album as an object with a name, yet both end up as
        // the same kind of value.
        QCOMPARE(track.artist, std::optional<FlexName>(FlexName{"Someone"}));
        QCOMPARE(track.album, std::optional<FlexName>(FlexName{"Record"}));
        QCOMPARE(track.service->name, std::optional<QString>("Apple Music"));
        // An artist object without a name is a name-less FlexName, not a failure.
        QCOMPARE(PlaybackTrack::fromJson(object(R"({"artist":{}})")).artist, std::optional<FlexName>(FlexName{}));

        const TokenResponse token = TokenResponse::fromJson(object(R"({"access_token":"a","refresh_token":"r","expires_in":3600})"));
        QCOMPARE(token.accessToken, QString("a"));
        QCOMPARE(token.refreshToken, std::optional<QString>("r"));
        QCOMPARE(token.expiresIn, qint64(3600));
    }

    void lenientPosition_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<std::optional<qint64>>("position");
        QTest::newRow("integer") << QByteArray(R"({"positionMillis":1234})") << std::optional<qint64>(1234);
        // Fractions are cut off toward zero: 1234.9 gives 1234 and, in the next row, -3.7 gives -3
        // rather than -4.
        QTest::newRow("fraction truncated") << QByteArray(R"({"positionMillis":1234.9})") << std::optional<qint64>(1234);
        QTest::newRow("negative fraction toward zero") << QByteArray(R"({"positionMillis":-3.7})") << std::optional<qint64>(-3);
        QTest::newRow("text") << QByteArray(R"({"positionMillis":"1234"})") << std::optional<qint64>();
        QTest::newRow("null") << QByteArray(R"({"positionMillis":null})") << std::optional<qint64>();
        QTest::newRow("missing") << QByteArray(R"({})") << std::optional<qint64>();
        // A Boolean is not read as 1 or 0.
        QTest::newRow("Boolean") << QByteArray(R"({"positionMillis":true})") << std::optional<qint64>();
        // 1e300 does not fit into 64 bits. The position is then left empty instead of being held
        // at the largest value.
        QTest::newRow("beyond 64 bits") << QByteArray(R"({"positionMillis":1e300})") << std::optional<qint64>();
    }
    void lenientPosition()
    {
        QFETCH(QByteArray, json);
        QFETCH(std::optional<qint64>, position);
        QJsonObject status = QJsonDocument::fromJson(json).object();
        // Added here so that the rows have to spell out the position alone.
        status.insert("playbackState", "PLAYBACK_STATE_PLAYING");
        const PlaybackStatus decoded = PlaybackStatus::fromJson(status);
        QCOMPARE(decoded.positionMillis, position);
        QVERIFY(decoded.isPlaying()); // the rest of the record still decodes
    }

    void favoritesEncodeOnlyWhatIsPresent()
    {
        const SonosFavorite plain = SonosFavorite::fromJson(object(R"({"id":"1","name":"Jazz","description":"Radio"})"));
        // The field is called "description" in the JSON and `detail` in the record, so both
        // directions have to translate it.
        QCOMPARE(plain.detail, std::optional<QString>("Radio"));
        // Keys that were absent on input are left out on output, not written as null.
        QCOMPARE(plain.toJson(), object(R"({"id":"1","name":"Jazz","description":"Radio"})"));

        const QJsonObject full = object(R"({"id":"2","name":"Mix","imageUrl":"https:\/\/img/1.jpg",)"
            R"("service":{"name":"Apple Music"},"images":[{"url":"https:\/\/img/2.jpg"}],"description":"d"})");
        const SonosFavorite favorite = SonosFavorite::fromJson(full);
        // With every key of the input present, encoding gives back exactly the object that was
        // decoded, nested service and image list included.
        QCOMPARE(favorite.toJson(), full);
        QVERIFY(!favorite.toJson().value("service").toObject().contains("id"));
        QCOMPARE(SonosFavorite::fromJson(favorite.toJson()), favorite);

        const SonosPlaylist playlist{"p", "List", 12};
        QCOMPARE(playlist.toJson(), object(R"({"id":"p","name":"List","trackCount":12})"));
        QCOMPARE(SonosPlaylist::fromJson(playlist.toJson()), playlist);
        // Without a count the key disappears, whereas the playlist above writes its 12.
        QCOMPARE(SonosPlaylist({"p", "List", {}}).toJson(), object(R"({"id":"p","name":"List"})"));

        // Hashable over every field.
        QSet<SonosFavorite> set{favorite, SonosFavorite::fromJson(full), plain};
        // The first two entries were decoded separately but agree in all fields, so they fall
        // together. `plain` is the second member.
        QCOMPARE(set.size(), 2);
    }

    void localHost_data()
    {
        QTest::addColumn<std::optional<QString>>("websocketUrl");
        QTest::addColumn<std::optional<QString>>("host");
        QTest::newRow("IPv4") << std::optional<QString>("wss://192.168.1.20:1443/websocket/api") << std::optional<QString>("192.168.1.20");
        QTest::newRow("IPv4 without port") << std::optional<QString>("wss://192.168.1.20") << std::optional<QString>("192.168.1.20");
        // The brackets around an IPv6 address stay part of the host.
        QTest::newRow("IPv6") << std::optional<QString>("wss://[fe80::1]:1443/websocket") << std::optional<QString>("[fe80::1]");
        QTest::newRow("host name") << std::optional<QString>("wss://sonos-kitchen.local:1443/x") << std::optional<QString>("sonos-kitchen.local");
        QTest::newRow("ws") << std::optional<QString>("ws://192.168.1.20:1400") << std::optional<QString>();
        // The scheme must be "wss" in small letters. QUrl turns schemes into lower case when
        // parsing, so the parsed scheme alone could not tell this row from an accepted one.
        QTest::newRow("scheme in capitals") << std::optional<QString>("WSS://192.168.1.20") << std::optional<QString>();
        QTest::newRow("no scheme") << std::optional<QString>("192.168.1.20:1443") << std::optional<QString>();
        // An address that parses but names no host gives no value, not an empty string.
        QTest::newRow("no host") << std::optional<QString>("wss:///path") << std::optional<QString>();
        // The closing bracket is missing, so the address cannot be parsed and no host comes out.
        QTest::newRow("unparsable") << std::optional<QString>("wss://[fe80::1/x") << std::optional<QString>();
        QTest::newRow("absent") << std::optional<QString>() << std::optional<QString>();
    }
    void localHost()
    {
        QFETCH(std::optional<QString>, websocketUrl);
        QFETCH(std::optional<QString>, host);
        const SonosPlayer player{"RINCON_1", "Kitchen", {}, websocketUrl};
        QCOMPARE(player.localHost(), host);
    }

    void artworkURL_data()
    {
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<std::optional<QUrl>>("artwork");
        // Wraps each address in an object with a "url" key, the form in which the decoders expect
        // images.
        auto images = [](QStringList urls) {
            QJsonArray list;
            for (const QString &url : urls)
                list.append(QJsonObject{{"url", url}});
            return list;
        };
        // A usable image address of the record's own goes before the list.
        QTest::newRow("image url") << QJsonObject{{"imageUrl", "https://a/1.jpg"}, {"images", images({"https://a/2.jpg"})}}
                                   << std::optional<QUrl>(QUrl("https://a/1.jpg"));
        QTest::newRow("unparsable image url, first image")
            << QJsonObject{{"imageUrl", "http://[::1"}, {"images", images({"https://a/2.jpg"})}}
            << std::optional<QUrl>(QUrl("https://a/2.jpg"));
        QTest::newRow("empty image url, first image")
            << QJsonObject{{"imageUrl", ""}, {"images", images({"https://a/2.jpg"})}}
            << std::optional<QUrl>(QUrl("https://a/2.jpg"));
        QTest::newRow("empty image list") << QJsonObject{{"images", images({})}} << std::optional<QUrl>();
        // The search ends at the first image: the second one is valid, but the result is still
        // empty.
        QTest::newRow("only the first image is tried")
            << QJsonObject{{"images", images({"http://[::1", "https://a/3.jpg"})}} << std::optional<QUrl>();
        QTest::newRow("nothing") << QJsonObject{} << std::optional<QUrl>();
    }
    void artworkURL()
    {
        QFETCH(QJsonObject, fields);
        QFETCH(std::optional<QUrl>, artwork);
        // The track is decoded before the id and name go in. A favourite requires both and a track
        // neither, so the same image fields can serve both types.
        const PlaybackTrack track = PlaybackTrack::fromJson(fields);
        fields.insert("id", "f");
        fields.insert("name", "F");
        QCOMPARE(SonosFavorite::fromJson(fields).artworkURL(), artwork);
        QCOMPARE(track.artworkURL(), artwork);
    }

    void isPlaying_data()
    {
        QTest::addColumn<std::optional<QString>>("state");
        QTest::addColumn<bool>("playing");
        QTest::newRow("playing") << std::optional<QString>("PLAYBACK_STATE_PLAYING") << true;
        // Buffering counts as playing, while paused and idle do not.
        QTest::newRow("buffering") << std::optional<QString>("PLAYBACK_STATE_BUFFERING") << true;
        QTest::newRow("paused") << std::optional<QString>("PLAYBACK_STATE_PAUSED") << false;
        QTest::newRow("idle") << std::optional<QString>("PLAYBACK_STATE_IDLE") << false;
        // The state is compared exactly, including its case.
        QTest::newRow("lower case") << std::optional<QString>("playback_state_playing") << false;
        QTest::newRow("absent") << std::optional<QString>() << false;
    }
    void isPlaying()
    {
        QFETCH(std::optional<QString>, state);
        QFETCH(bool, playing);
        PlaybackStatus status;
        status.playbackState = state;
        QCOMPARE(status.isPlaying(), playing);
    }

    void routing_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("colon") << "RINCON_1:2" << "RINCON_1%3A2";
        // These marks and ASCII letters and digits pass through unchanged.
        QTest::newRow("kept marks") << "Ab9-._~" << "Ab9-._~";
        QTest::newRow("slash, space, percent") << "a/b c%" << "a%2Fb%20c%25";
        QTest::newRow("query and fragment marks") << "a?b#c&d" << "a%3Fb%23c%26d";
        // Letters stay as they are in any script, not just in ASCII. The next two rows show the
        // same for a combining mark and for digits beyond 0 to 9.
        QTest::newRow("letters of other scripts") << "Küche家Ωж" << "Küche家Ωж";
        QTest::newRow("combining mark") << "e\u0301" << "e\u0301";
        QTest::newRow("digits of other scripts") << "\u0663\u00B2" << "\u0663\u00B2";
        // Takes two UTF-16 units but is one character, so it is escaped as its four UTF-8 bytes F0
        // 9F 8E B5 and not unit by unit.
        QTest::newRow("symbol outside the basic plane") << "a\U0001F3B5" << "a%F0%9F%8E%B5";
        // Takes two units as well, but the pair together is a letter and is therefore kept.
        // Looking at each unit alone would miss that.
        QTest::newRow("letter outside the basic plane") << "\U00020000" << "\U00020000";
        // Half a surrogate pair has no UTF-8 form, so the id as a whole is returned untouched.
        // Even the colon stays, which would otherwise become %3A.
        QTest::newRow("lone surrogate is used unchanged") << QString(QChar(0xD800)) + ":" << QString(QChar(0xD800)) + ":";
        QTest::newRow("empty") << "" << "";
    }
    void routing()
    {
        QFETCH(QString, id);
        QFETCH(QString, encoded);
        QCOMPARE(SonosRouting::encoded(id), encoded);
        // The encoded id fills exactly one path segment: the id "a/b c%" gives
        // groups/a%2Fb%20c%25/playback, with no extra slash.
        QCOMPARE(SonosRouting::group(id, "playback"), "groups/" + encoded + "/playback");
    }

    void routingPrefixes()
    {
        QCOMPARE(SonosRouting::group("g1", "playback"), QString("groups/g1/playback"));
        QCOMPARE(SonosRouting::household("h:1", "groups"), QString("households/h%3A1/groups"));
        QCOMPARE(SonosRouting::player("p1", "playerVolume"), QString("players/p1/playerVolume"));
        // The part after the id is appended unescaped, so it may hold a path of several segments.
        QCOMPARE(SonosRouting::group("g1", "groups/modifyGroupMembers"), QString("groups/g1/groups/modifyGroupMembers"));
    }

    void groupMove_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<std::optional<QString>>("newGroup");
        // A moved group is announced in two forms, an error code or a group status. Both carry the
        // new group's id and are tried below with different reply codes.
        const QByteArray changed = R"({"errorCode":"ERROR_GROUP_CHANGED","groupId":"B"})";
        const QByteArray updated = R"({"groupStatus":"GROUP_STATUS_UPDATED","groupId":"B"})";
        QTest::newRow("410 changed") << 410 << changed << std::optional<QString>("B");
        QTest::newRow("404 updated") << 404 << updated << std::optional<QString>("B");
        QTest::newRow("404 moved") << 404 << QByteArray(R"({"groupStatus":"GROUP_STATUS_MOVED","groupId":"B"})") << std::optional<QString>("B");
        // The body is the one that was accepted with 410, so here the reply code alone rules it
        // out, as it does for 200.
        QTest::newRow("400 changed") << 400 << changed << std::optional<QString>();
        QTest::newRow("200 changed") << 200 << changed << std::optional<QString>();
        // An empty id is as good as none, since no group could be addressed with it.
        QTest::newRow("empty group id") << 404 << QByteArray(R"({"groupStatus":"GROUP_STATUS_UPDATED","groupId":""})") << std::optional<QString>();
        QTest::newRow("no group id") << 410 << QByteArray(R"({"errorCode":"ERROR_GROUP_CHANGED"})") << std::optional<QString>();
        // A group id alone is not enough: the body also has to say that the group changed.
        QTest::newRow("other error") << 404 << QByteArray(R"({"errorCode":"ERROR_RESOURCE_GONE","groupId":"B"})") << std::optional<QString>();
        // Bodies that cannot be used give no group and throw nothing, whether they are plain text,
        // empty, a list or an object whose id is a number.
        QTest::newRow("not JSON") << 404 << QByteArray("Not Found") << std::optional<QString>();
        QTest::newRow("empty body") << 410 << QByteArray() << std::optional<QString>();
        QTest::newRow("JSON list") << 410 << QByteArray("[]") << std::optional<QString>();
        QTest::newRow("group id a number") << 410 << QByteArray(R"({"errorCode":"ERROR_GROUP_CHANGED","groupId":5})") << std::optional<QString>();
    }
    void groupMove()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(std::optional<QString>, newGroup);
        QCOMPARE(GroupMove::relocatedGroup(status, body), newGroup);
    }

    void roomSource_data()
    {
        QTest::addColumn<bool>("hasService");
        QTest::addColumn<std::optional<QString>>("serviceName");
        QTest::addColumn<int>("kind"); // -1: none
        // The kind travels as an int so that -1 can stand for "none" in the same column.
        QTest::newRow("Apple Music") << true << std::optional<QString>("Apple Music") << int(RoomSource::Kind::appleMusic);
        QTest::newRow("podcasts in capitals") << true << std::optional<QString>("PODCASTS") << int(RoomSource::Kind::podcast);
        // The name contains both words, and the podcast match wins. Testing for Apple Music first
        // would give the wrong kind.
        QTest::newRow("both words") << true << std::optional<QString>("Apple Music Podcasts") << int(RoomSource::Kind::podcast);
        QTest::newRow("other service") << true << std::optional<QString>("Spotify") << -1;
        QTest::newRow("service without name") << true << std::optional<QString>() << -1;
        QTest::newRow("no service") << false << std::optional<QString>() << -1;
    }
    void roomSource()
    {
        QFETCH(bool, hasService);
        QFETCH(std::optional<QString>, serviceName);
        QFETCH(int, kind);
        const auto found = RoomSource::kind(favoriteWithService(serviceName, hasService));
        QCOMPARE(found ? int(*found) : -1, kind);
    }

    void musicDropsOnlyPodcasts()
    {
        SonosFavorite apple = favoriteWithService(QString("Apple Music"));
        // The ids make the favourites differ, so the comparison at the end shows which were kept
        // and in what order.
        apple.id = "a";
        SonosFavorite podcast = favoriteWithService(QString("Pocket Podcasts"));
        podcast.id = "p";
        SonosFavorite other = favoriteWithService({}, false);
        other.id = "o";
        // The podcast stands at both ends and is dropped twice, while the rest keep their order.
        // The favourite without a service stays, although it has no kind of its own.
        const QList<SonosFavorite> kept = RoomSource::music({podcast, other, apple, podcast});
        QCOMPARE(kept, QList<SonosFavorite>({other, apple}));
    }

    void playbackClock_data()
    {
        QTest::addColumn<bool>("playing");
        QTest::addColumn<int>("secondsAgo");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("position");
        // In all rows the reading is 5000 ms. When stopped, the ten seconds since then are not
        // added.
        QTest::newRow("stopped does not move") << false << 10 << qint64(0) << qint64(5000);
        // 5000 ms plus 10 s gives 15000. A duration of 0 sets no upper limit.
        QTest::newRow("playing advances") << true << 10 << qint64(0) << qint64(15000);
        // The sum would again be 15000, but the track is 12000 long and the position stops there.
        QTest::newRow("held at the duration") << true << 10 << qint64(12000) << qint64(12000);
        // 5000 ms plus 2 s gives 7000, which is below the limit and stays as it is.
        QTest::newRow("below the duration") << true << 2 << qint64(12000) << qint64(7000);
        // The reading lies ten seconds ahead of now. The negative time counts as zero, so the
        // result is 5000 and not -5000.
        QTest::newRow("a reading from the future") << true << -10 << qint64(0) << qint64(5000);
    }
    void playbackClock()
    {
        QFETCH(bool, playing);
        QFETCH(int, secondsAgo);
        QFETCH(qint64, duration);
        QFETCH(qint64, position);
        // A fixed moment keeps the sums exact. It is passed to position() as well, so the real
        // clock plays no part.
        const QDateTime now(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
        const PlaybackClock clock{5000, now.addSecs(-secondsAgo), playing};
        QCOMPARE(clock.position(now, duration), position);
    }

    void errorSentences_data()
    {
        // The index points into the list of errors in errorSentences(). The two have to keep the
        // same order, so a new error is best added at the end of both.
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("401") << 0 << "Connect to Sonos again to renew your sign-in.";
        QTest::newRow("403") << 1 << "Sonos denied this command. Check the account and music-service connection in the Sonos app.";
        // 404 and 410 share one sentence, as 401 does with the authorization error further down.
        QTest::newRow("404") << 2 << "This room or saved item is no longer available. Refresh Sonos and select it again.";
        QTest::newRow("410") << 3 << "This room or saved item is no longer available. Refresh Sonos and select it again.";
        QTest::newRow("429") << 4 << "Sonos is temporarily limiting cloud requests. Your connection is saved; try again later.";
        QTest::newRow("503") << 5 << "The speaker cannot reach the music service. Check its connection in the Sonos app.";
        QTest::newRow("500") << 6 << "Sonos rejected the request (500). Try again.";
        // Codes without a sentence of their own get the general one with the number filled in, and
        // that includes 0.
        QTest::newRow("0") << 7 << "Sonos rejected the request (0). Try again.";
        // Differs from the sentence for 429 in its ending: this error promises that updates resume
        // by themselves, the other asks the user to try later.
        QTest::newRow("rate limited") << 8 << "Sonos is temporarily limiting cloud requests. Your connection is saved; updates will resume automatically.";
        QTest::newRow("authorization") << 9 << "Connect to Sonos again to renew your sign-in.";
        QTest::newRow("missing credentials")
            << 10 << "Sonos sign-in is not configured. Put your Sonos integration’s keys in SonosSecrets.plist in "
                     "~/.local/share/Roomwright/.";
        QTest::newRow("refresh failed")
            << 11 << "Could not renew your Sonos sign-in. Your connection is saved; Roomwright will try again.";
        QTest::newRow("keys refused") << 12
                                      << "Sonos refused the keys in SonosSecrets.plist in ~/.local/share/Roomwright/. "
                                         "Check your Sonos integration’s keys there.";
        QTest::newRow("unreadable keys") << 13
                                         << "Could not read SonosSecrets.plist in ~/.local/share/Roomwright/. Check "
                                            "that the file is complete.";
    }
    void errorSentences()
    {
        QFETCH(int, index);
        QFETCH(QString, sentence);
        // Lies under the home directory, which is why the expected sentences can begin the folder
        // with "~" whoever runs the test.
        const QString dataFolder = QDir::homePath() + QStringLiteral("/.local/share/Roomwright");
        // The moment given to rateLimited() does not appear in its sentence, so the current time
        // does no harm here.
        const QList<SonosError> errors{SonosError::http(401), SonosError::http(403), SonosError::http(404),
            SonosError::http(410), SonosError::http(429), SonosError::http(503), SonosError::http(500),
            SonosError::http(0), SonosError::rateLimited(QDateTime::currentDateTimeUtc()),
            SonosError::authorization(), SonosError::missingCredentials(dataFolder),
            SonosError::refreshFailed(), SonosError::keysRefused(dataFolder), SonosError::unreadableKeys(dataFolder)};
        QCOMPARE(errors[index].description(), sentence);
        // what() carries the same sentence as UTF-8 bytes. They have to be read as such, because
        // some sentences contain a curly apostrophe.
        QCOMPARE(QString::fromUtf8(errors[index].what()), sentence);
    }

    // The sentences name the folder the configuration is read from, which
    // follows $XDG_DATA_HOME.
    void theSignInSentencesNameTheDataFolder()
    {
        QTemporaryDir data;
        // If the temporary folder lay under the home directory, the sentence would show it with
        // "~" and the comparison with the full path would fail.
        QVERIFY(!data.path().startsWith(QDir::homePath() + '/'));
        // A null result means the variable was not set, which differs from being set to nothing,
        // so the two are restored in different ways.
        const QByteArray previous = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        // The text is taken while the variable points to the temporary folder, and compared after
        // it is restored. A failing comparison returns at once and would otherwise leave the
        // changed variable to whatever runs next.
        const QString sentence = SonosError::missingCredentials().description();
        if (previous.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", previous);
        QCOMPARE(sentence,
            QStringLiteral("Sonos sign-in is not configured. Put your Sonos integration’s keys in SonosSecrets.plist in "
                           "%1/Roomwright/.")
                .arg(data.path()));
    }
};

QTEST_GUILESS_MAIN(SonosModelsTest)
#include "tst_sonos_models.moc"
