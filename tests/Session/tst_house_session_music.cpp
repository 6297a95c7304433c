// Handing music to the chosen room: Sonos favourites and playlists through
// the Control API, Apple Music through a linked favourite or straight into
// the speaker's queue, the artist queue, and the speaker addresses that the
// Apple Music and news features confirm before they use them.
#include "AppleMusic/AppleMusicSonosBridge.h"
#include "Library/SonosBrowseModel.h"
#include "Session/HouseSession.h"
#include "News/NewsAlarmClient.h"
#include "support/SessionRig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace std::chrono_literals;

namespace {
// One id serves both the cloud player and the local fake speaker, so a test can tie the room's
// coordinator in the Control API to a device on the network.
const QString kA = QStringLiteral("RINCON_A01400");
const QString kP = QStringLiteral("RINCON_P01400");
// Used in both directions: tests put it in front of a path to script a reply, and posts() cuts it
// off again, so it has to match the path the session really requests, leading slash included.
const QString kApiRoot = QStringLiteral("/control/api/v1/");
// Second half of the notes that follow a 500 reply. The tests put the sentence naming the failed
// action in front, which shows that a note is built from the action and the reason.
const QString kRejected500 = QStringLiteral("Sonos rejected the request (500). Try again.");
const QString kGone = QStringLiteral("This room or saved item is no longer available. Refresh Sonos and select it again.");

// g1 "Living Room" holds A, whose local address is `local` when given; g2
// "Kitchen" holds B.
void cloudHouse(SessionRig &rig, const FakeSpeaker *local = nullptr)
{
    // Both rooms exist in the one household H1. Most tests here send to g1 without choosing a
    // room, so they depend on g1 being the active group after boot.
    rig.addHousehold();
    // Without a local speaker the websocket URL is empty, so A offers no address on the network
    // and music for the room can only go through the Control API.
    rig.api.addPlayer("H1", kA, "Living Room", local ? SessionRig::websocketFor(*local) : QString());
    rig.api.addPlayer("H1", "B", "Kitchen");
    rig.api.addGroup("H1", "g1", "Living Room", {kA}, "PLAYBACK_STATE_PLAYING");
    rig.api.addGroup("H1", "g2", "Kitchen", {"B"});
}

// The default service gives an item that the queue accepts. Rows about stations pass another
// service or a telling name instead.
SonosFavorite favorite(const QString &id, const QString &name, const QString &service = QStringLiteral("Spotify"))
{
    SonosFavorite value;
    value.id = id;
    value.name = name;
    SonosService source;
    source.name = service;
    value.service = source;
    return value;
}

SonosPlaylist playlist(const QString &id, const QString &name)
{
    SonosPlaylist value;
    value.id = id;
    value.name = name;
    return value;
}

// The POSTs the Control API received, as (path below the API root, body).
QList<std::pair<QString, QJsonObject>> posts(SessionRig &rig)
{
    // Order of arrival is kept, so a test can compare the whole list and check the sequence as
    // well as the contents.
    QList<std::pair<QString, QJsonObject>> found;
    for (const auto &request : rig.api.server().requests()) {
        // GETs are left out because re-reading the room would otherwise disturb exact comparisons.
        // A path such as /control/api/v1/groups/g1/favorites is recorded as groups/g1/favorites,
        // and a body that is not a JSON object becomes an empty object.
        if (request.method == "POST")
            found.append({request.path.mid(kApiRoot.size()), QJsonDocument::fromJson(request.body).object()});
    }
    return found;
}

// Counts how often the room's playback state was fetched. The log of reads is separate from the
// server's request list, so tests that need a count from zero clear it on its own after boot.
int playbackReads(const SessionRig &rig, const QString &group = QStringLiteral("g1"))
{
    return int(rig.api.reads.count(QStringLiteral("groups/%1/playback").arg(group)));
}

// Only REPLACE asks the room to start playing; APPEND and INSERT_NEXT must carry playOnCompletion
// false, or adding to the queue would start music.
QJsonObject favoriteBody(const QString &id, const QString &action)
{
    return {{"favoriteId", id}, {"action", action}, {"playOnCompletion", action == QLatin1String("REPLACE")}};
}

// The session confirms an address by reading the device description there, so this number is the
// number of probes that one address received.
int descriptionReads(FakeSpeaker &speaker)
{
    return int(speaker.server().requestsTo(QStringLiteral("/xml/device_description.xml")).size());
}

// Takes the list by value because a coroutine keeps its parameters in its own frame; a reference
// could outlive the caller's temporary list. It finishes without waiting for anything.
QCoro::Task<QList<AppleSonosIdentity>> songsNow(QList<AppleSonosIdentity> songs) { co_return songs; }

// The catalogue number is 1000 plus the argument, so song(7) has id 1007, which a test can look
// for in the URI that reaches the speaker.
AppleSonosIdentity song(int number)
{
    return {AppleSonosIdentity::catalogKey(QStringLiteral("song"), QString::number(1000 + number)),
        QStringLiteral("Song %1").arg(number), QStringLiteral("Juniper Vale"), QStringLiteral("song")};
}

// The same identity is passed to link() and to playAppleMusic(), so that the second call can find
// the favourite stored by the first.
const AppleSonosIdentity kAlbum{QStringLiteral("catalog-album-123"), QStringLiteral("Night Window"),
    QStringLiteral("Juniper Vale"), QStringLiteral("album")};
} // namespace
// The data tables hold these types in columns, which store values as metatypes. The macro has to
// stand outside every namespace, after the types are fully defined.
Q_DECLARE_METATYPE(AppleMusicAction)
Q_DECLARE_METATYPE(AppleSonosIdentity)
Q_DECLARE_METATYPE(SonosFavorite)

class HouseSessionMusicTest : public QObject {
    Q_OBJECT
private slots:

    // Qt Test runs a slot ending in _data first and then the slot of the same name once per row.
    // When both requests fail there is still one note only, and it is the one about playlists.
    void libraryReload_data()
    {
        QTest::addColumn<bool>("favoritesFail");
        QTest::addColumn<bool>("playlistsFail");
        QTest::addColumn<QString>("note");
        QTest::newRow("both load") << false << false << QString();
        QTest::newRow("favourites fail")
            << true << false << QStringLiteral("Sonos favorites could not refresh. Try again.");
        QTest::newRow("playlists fail")
            << false << true << QStringLiteral("Sonos playlists could not refresh. Your favorites are still available.");
        QTest::newRow("both fail")
            << true << true << QStringLiteral("Sonos playlists could not refresh. Your favorites are still available.");
    }
    void libraryReload()
    {
        QFETCH(bool, favoritesFail);
        QFETCH(bool, playlistsFail);
        QFETCH(QString, note);

        SessionRig rig;
        cloudHouse(rig);
        rig.api.addFavorite("H1", "f1", "Morning Mix", "Spotify");
        rig.api.addFavorite("H1", "pod", "Daily News", "Apple Podcasts");
        rig.api.addPlaylist("H1", "p1", "Evening", 12);
        // Two favourites exist on the server but the session lists one: the podcast is filtered
        // out at the first load already, not only on a reload.
        HouseSession &session = rig.boot();
        QCOMPARE(session.favorites().size(), 1);
        QCOMPARE(session.favorites().first().id, QStringLiteral("f1"));
        QCOMPARE(session.sonosPlaylists().size(), 1);

        // These exist only on the server until the reload. A list that grew from one to two was
        // therefore replaced, and a list that stayed at one was kept.
        rig.api.addFavorite("H1", "f2", "Glass House", "Apple Music");
        rig.api.addPlaylist("H1", "p2", "Morning", 3);
        // The failing routes are set after boot, so the session has a good first load to fall back
        // on.
        if (favoritesFail)
            rig.api.server().route("GET", kApiRoot + "households/H1/favorites", ScriptedReply::json("{}", 500));
        if (playlistsFail)
            rig.api.server().route("GET", kApiRoot + "households/H1/playlists", ScriptedReply::json("{}", 500));
        awaitTask(session.refreshSonosLibrary());

        // A missing note and an empty one compare equal here, which lets the table write "no note"
        // as an empty string.
        QCOMPARE(session.libraryNote().value_or(QString()), note);
        QVERIFY(!session.refreshingLibrary());
        // Podcasts never reach the list; a failed request keeps the old list.
        QCOMPARE(session.favorites().size(), favoritesFail ? 1 : 2);
        // The last entry tells the old list from the new one: f1 when the request failed, f2 when
        // the reload went through.
        QCOMPARE(session.favorites().last().id, favoritesFail ? QStringLiteral("f1") : QStringLiteral("f2"));
        QCOMPARE(session.sonosPlaylists().size(), playlistsFail ? 1 : 2);
    }


    // Follows a single favourite from the call to the re-read of the room, and the shorter way out
    // when the service refuses it.
    void oneFavorite_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("accepted") << false;
        QTest::newRow("refused") << true;
    }
    void oneFavorite()
    {
        QFETCH(bool, fails);
        SessionRig rig;
        cloudHouse(rig);
        HouseSession &session = rig.boot();
        // Drops the traffic of the boot, so that the counts below belong to the play command
        // alone.
        rig.api.server().clearRequests();
        rig.api.reads.clear();
        // The error code in the body together with status 404 leads to the "no longer available"
        // text instead of the general text for a rejected request.
        if (fails)
            rig.api.server().route("POST", kApiRoot + "groups/g1/favorites",
                ScriptedReply::json(R"({"errorCode":"ERROR_RESOURCE_GONE"})", 404));
        const SonosFavorite mix = favorite("f1", "Morning Mix");
        // Kept to show that the title does not change when the favourite is accepted; it may
        // change only after the room has been read again.
        const QString title = session.title();

        // The call returns before any reply has arrived, yet the busy flag is already up. That is
        // what makes the second call below fail to send anything.
        session.play(mix, HouseSession::PlaybackOrder::roomSettings);
        QVERIFY(session.sendingPlaybackCommand());
        // A second play while the first is sent is refused.
        session.play(favorite("f2", "Glass House"), HouseSession::PlaybackOrder::roomSettings);
        QVERIFY(rig.settle());
        const auto sent = posts(rig);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().first, QStringLiteral("groups/g1/favorites"));
        QCOMPARE(sent.first().second, favoriteBody("f1", "REPLACE"));

        if (fails) {
            // A refusal ends the command at once: the flag drops, no delay is started, the room is
            // not read again and the favourite is not listed as recent.
            QVERIFY(!session.sendingPlaybackCommand());
            QCOMPARE(session.note(), std::optional<QString>(QStringLiteral("Could not play this favorite. ") + kGone));
            QVERIFY(session.sonosBrowse()->recentFavorites().isEmpty());
            QCOMPARE(rig.clock.sleepers(), 0);
            QCOMPARE(playbackReads(rig), 0);
            return;
        }
        // The room is re-read 0.7 s after the favourite started, not before;
        // now playing is left alone until then.
        QCOMPARE(session.title(), title);
        // An accepted request does not end the command. The flag stays up through the delay, so
        // further playback commands are held off until the room is about to be read again.
        QVERIFY(session.sendingPlaybackCommand());
        QCOMPARE(session.sonosBrowse()->recentFavorites().size(), 1);
        QCOMPARE(playbackReads(rig), 0);
        // The one sleeper is the delay before the re-read. The rig's clock moves only when told
        // to, so 699 ms leaves it waiting and one more millisecond, 700 in total, wakes it.
        QCOMPARE(rig.clock.sleepers(), 1);
        rig.clock.advance(699ms);
        QVERIFY(session.sendingPlaybackCommand());
        rig.clock.advance(1ms);
        // The flag drops as soon as the delay is over, before the event loop has run; the read
        // itself reaches the API only during settle().
        QVERIFY(!session.sendingPlaybackCommand());
        QVERIFY(rig.settle());
        QCOMPARE(playbackReads(rig), 1);
        QCOMPARE(session.note(), std::nullopt);
    }

    // The requests count from 0: the first favourite, the play modes, the second favourite, the
    // third. A failure at 1 or 2 gives the same note, because in both cases one favourite is
    // already playing and the other two are not queued.
    void severalFavoritesInOrder_data()
    {
        QTest::addColumn<int>("failAt"); // the request that fails; -1: none
        QTest::addColumn<QString>("note");
        const QString partly =
            QStringLiteral("Started 1 of 3 favorites. The remaining music could not be added. ") + kRejected500;
        QTest::newRow("all accepted") << -1 << QString();
        QTest::newRow("first refused") << 0 << QStringLiteral("Could not play selected music. ") + kRejected500;
        QTest::newRow("play modes refused") << 1 << partly;
        QTest::newRow("second refused") << 2 << partly;
    }
    void severalFavoritesInOrder()
    {
        QFETCH(int, failAt);
        QFETCH(QString, note);
        SessionRig rig;
        cloudHouse(rig);
        // The room starts with shuffle on. Otherwise shuffle being off at the end would not show
        // that the ordered play switched it off.
        rig.api.playback["g1"] = QJsonObject{{"playbackState", "PLAYBACK_STATE_PLAYING"},
            {"playModes", QJsonObject{{"shuffle", true}, {"repeat", false}, {"repeatOne", false}}}};
        HouseSession &session = rig.boot();
        QVERIFY(session.shuffle());
        rig.api.server().clearRequests();
        rig.api.reads.clear();
        // Scripts one reply for each request up to the failing one. With failAt 2 the replies are
        // 200, 200 and 500; with -1 the loop does not run and the API gives its usual answers.
        for (int i = 0; i <= failAt; ++i)
            rig.api.server().enqueue(ScriptedReply::json("{}", i == failAt ? 500 : 200));

        const QList<SonosFavorite> list{favorite("a", "Alpha"), favorite("b", "Beta"), favorite("c", "Gamma")};
        awaitTask(session.playFavorites(list, HouseSession::PlaybackOrder::ordered));
        QVERIFY(rig.settle());

        // The first favourite replaces the queue, and the modes are set before anything is
        // appended. Only shuffle and repeatOne are sent; repeat is left as the room has it. On
        // failure the list is cut after the failing request, so failAt 1 leaves the first two
        // entries.
        const QList<std::pair<QString, QJsonObject>> expected{
            {"groups/g1/favorites", favoriteBody("a", "REPLACE")},
            {"groups/g1/playback/playMode", QJsonObject{{"playModes", QJsonObject{{"shuffle", false}, {"repeatOne", false}}}}},
            {"groups/g1/favorites", favoriteBody("b", "APPEND")},
            {"groups/g1/favorites", favoriteBody("c", "APPEND")}};
        // Nothing follows the request that failed.
        QCOMPARE(posts(rig), failAt < 0 ? expected : expected.mid(0, failAt + 1));
        QCOMPARE(session.note().value_or(QString()), note);
        QVERIFY(!session.sendingPlaybackCommand());
        // Only the first favourite counts as played, and only once it started.
        QCOMPARE(session.sonosBrowse()->recentFavorites().size(), failAt == 0 ? 0 : 1);
        // Shuffle goes off only once the service accepted it; the room is
        // re-read once, right after the last favourite.
        QCOMPARE(session.shuffle(), failAt >= 0 && failAt <= 1);
        // A failed run does not read the room again, even if its first favourite has started.
        QCOMPARE(playbackReads(rig), failAt < 0 ? 1 : 0);
        // Unlike a single favourite, the ordered list leaves no delay behind: the command is
        // complete when the awaited task ends.
        QCOMPARE(rig.clock.sleepers(), 0);
    }

    // The second station row comes from Apple Music, a service whose albums can be queued, so the
    // service alone does not settle what counts as a station.
    void queueingAFavorite_data()
    {
        QTest::addColumn<SonosFavorite>("item");
        QTest::addColumn<bool>("next");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("action"); // empty: nothing sent
        QTest::addColumn<QString>("note");
        QTest::newRow("station") << favorite("r", "Jazz Radio", "TuneIn") << false << false << QString()
                                 << QStringLiteral("Stations play directly; they can’t be added to the queue.");
        QTest::newRow("similar artists station")
            << favorite("s", "Juniper Vale & Similar Artists", "Apple Music") << true << false << QString()
            << QStringLiteral("Stations play directly; they can’t be added to the queue.");
        QTest::newRow("next") << favorite("f", "Morning Mix") << true << false << "INSERT_NEXT"
                              << QStringLiteral("Added to the queue in Living Room.");
        QTest::newRow("end") << favorite("f", "Morning Mix") << false << false << "APPEND"
                             << QStringLiteral("Added to the queue in Living Room.");
        QTest::newRow("refused") << favorite("f", "Morning Mix") << false << true << "APPEND"
                                 << QStringLiteral("This favorite could not be added to the queue. ") + kRejected500;
    }
    void queueingAFavorite()
    {
        QFETCH(SonosFavorite, item);
        QFETCH(bool, next);
        QFETCH(bool, fails);
        QFETCH(QString, action);
        QFETCH(QString, note);
        SessionRig rig;
        cloudHouse(rig);
        HouseSession &session = rig.boot();
        rig.api.server().clearRequests();
        rig.api.reads.clear();
        if (fails)
            rig.api.server().enqueue(ScriptedReply::json("{}", 500));

        session.queueFavorite(item, next ? HouseSession::QueuePosition::next : HouseSession::QueuePosition::end);
        QVERIFY(rig.settle());
        const auto sent = posts(rig);
        // A station is turned down before anything is sent; the note is the only trace of the
        // attempt.
        if (action.isEmpty()) {
            QVERIFY(sent.isEmpty());
        } else {
            QCOMPARE(sent.size(), 1);
            QCOMPARE(sent.first().first, QStringLiteral("groups/g1/favorites"));
            QCOMPARE(sent.first().second, favoriteBody(item.id, action));
        }
        QCOMPARE(session.note().value_or(QString()), note);
        QVERIFY(!session.sendingPlaybackCommand());
        // Adding to the queue does not change what is playing, so the room is not read again,
        // whether the request succeeds or fails.
        QCOMPARE(playbackReads(rig), 0);
    }

    // Only REPLACE changes what plays, so it alone reads the room again and it leaves no note. The
    // other two actions confirm with a note, as nothing else would show that they worked.
    void loadingAPlaylist_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("note");
        QTest::addColumn<int>("reads");
        QTest::newRow("replace") << "REPLACE" << false << QString() << 1;
        QTest::newRow("append") << "APPEND" << false << QStringLiteral("Playlist added to Living Room.") << 0;
        QTest::newRow("next") << "INSERT_NEXT" << false << QStringLiteral("Playlist added to Living Room.") << 0;
        QTest::newRow("refused") << "REPLACE" << true << QStringLiteral("Could not play this playlist. ") + kRejected500
                                 << 0;
    }
    void loadingAPlaylist()
    {
        QFETCH(QString, action);
        QFETCH(bool, fails);
        QFETCH(QString, note);
        QFETCH(int, reads);
        SessionRig rig;
        cloudHouse(rig);
        HouseSession &session = rig.boot();
        // An old note is set beforehand so that the empty note expected after REPLACE proves that
        // the command cleared it.
        session.setNote(QStringLiteral("old"));
        rig.api.server().clearRequests();
        rig.api.reads.clear();
        if (fails)
            rig.api.server().enqueue(ScriptedReply::json("{}", 500));

        session.play(playlist("p1", "Evening"), action);
        // Checked before the event loop runs: the flag has to rise within the call itself, not
        // when the request goes out.
        QVERIFY(session.sendingPlaybackCommand());
        QVERIFY(rig.settle());
        const auto sent = posts(rig);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().first, QStringLiteral("groups/g1/playlists"));
        // The outer parentheses are needed: the preprocessor would otherwise take the commas
        // between the braces as separators of macro arguments.
        QCOMPARE(sent.first().second,
            (QJsonObject{{"playlistId", "p1"}, {"action", action}, {"playOnCompletion", action == "REPLACE"}}));
        QCOMPARE(session.note().value_or(QString()), note);
        QVERIFY(!session.sendingPlaybackCommand());
        QCOMPARE(playbackReads(rig), reads);
    }

    // Without an account there are no favourites or playlists to load, so each entry point must
    // stop with the same note and send nothing to the cloud.
    void guestModeHasNoSonosLibrary()
    {
        SessionRig rig;
        rig.addSpeaker(kA, QStringLiteral("Living Room"));
        HouseSession &session = rig.boot({.guest = true});
        QVERIFY(session.isGuest());
        // A room is active, so the refusals below come from the missing connection to Sonos and
        // not from a missing room.
        QVERIFY(session.activeGroupID());
        const QString connect = QStringLiteral("Connect to Sonos and choose a room.");

        session.play(favorite("f", "Morning Mix"), HouseSession::PlaybackOrder::roomSettings);
        QCOMPARE(session.note(), std::optional<QString>(connect));
        // Cleared between the calls; otherwise the note of the first refusal would satisfy the
        // checks for the next ones.
        session.setNote(std::nullopt);
        session.queueFavorite(favorite("f", "Morning Mix"), HouseSession::QueuePosition::next);
        QCOMPARE(session.note(), std::optional<QString>(connect));
        session.setNote(std::nullopt);
        session.play(playlist("p", "Evening"), QStringLiteral("REPLACE"));
        QCOMPARE(session.note(), std::optional<QString>(connect));
        // Reloading is silent in guest mode: it ends without a note and does not leave the
        // refreshing flag up.
        awaitTask(session.refreshSonosLibrary());
        QVERIFY(!session.refreshingLibrary());
        QCOMPARE(session.libraryNote(), std::nullopt);
        QVERIFY(!session.sendingPlaybackCommand());
        // The requests were not cleared after boot, so this covers the start of the guest session
        // too.
        QCOMPARE(rig.api.server().requestCount(), 0);
    }


    // The two speaker columns are keys into the map of fake speakers. The lookups column is the
    // total for the news call and the Apple Music call together, hence 2 when neither known
    // address answers.
    void speakerAddresses_data()
    {
        QTest::addColumn<bool>("knownAnswer");
        QTest::addColumn<QString>("newsSpeaker");
        QTest::addColumn<QString>("musicSpeaker");
        QTest::addColumn<int>("lookups");
        QTest::newRow("known addresses answer") << true << "guest" << "local" << 0;
        QTest::newRow("known addresses are stale") << false << "found" << "found" << 2;
    }
    void speakerAddresses()
    {
        QFETCH(bool, knownAnswer);
        QFETCH(QString, newsSpeaker);
        QFETCH(QString, musicSpeaker);
        QFETCH(int, lookups);

        // The same speaker, P, is known by two addresses: the guest host map
        // names one and its websocket address the other. A third address is
        // what Bonjour finds.
        SessionRig rig;
        // The map holds pointers to speakers owned by the rig, so they may be used only while the
        // rig lives.
        QMap<QString, FakeSpeaker *> at;
        at["guest"] = &rig.addSpeaker(kP, QStringLiteral("Den"));
        at["local"] = &rig.addSpeaker(kP, QStringLiteral("Den"));
        at["found"] = &rig.addSpeaker(kP, QStringLiteral("Den"));
        // A failing device description is enough to make an address count as stale, even though
        // the server behind it still accepts connections.
        if (!knownAnswer) {
            at["guest"]->state.descriptionStatus = 500;
            at["local"]->state.descriptionStatus = 500;
        }
        // The announced name is the player id, an @ sign and the room name. The host is the third
        // speaker's, so an answer from Bonjour cannot be mistaken for either known address.
        rig.bonjour = {{kP + QStringLiteral("@Den"), at["found"]->host()}};

        // The house is built by hand because the guest host map and the websocket URL have to name
        // different hosts for one player.
        GuestHouse::Snapshot house;
        SonosPlayer speaker;
        speaker.id = kP;
        speaker.name = QStringLiteral("Den");
        speaker.websocketUrl = SessionRig::websocketFor(*at["local"]);
        house.players = {speaker};
        SonosGroup den;
        den.id = QStringLiteral("den");
        den.name = QStringLiteral("Den");
        den.coordinatorId = kP;
        den.playerIds = {kP};
        house.groups = {den};
        house.hosts = {{kP, at["guest"]->host()}};
        // The scripted house is in place before boot, so the session starts with it.
        rig.scriptedHouse = house;
        rig.readsGoToSpeakers = true;
        HouseSession &session = rig.boot({.guest = true});
        // A guest session has no cloud household, so news uses the local scope as its household
        // id, marked by the "local:" prefix.
        QVERIFY(session.newsHouseholdID().value_or(QString()).startsWith(QStringLiteral("local:")));
        QCOMPARE(session.newsHouseholdID(), session.localScope());
        // Boot may read descriptions as well, so the counters start from zero here.
        for (FakeSpeaker *each : at)
            each->server().clearRequests();
        rig.lookups = 0;

        // News prefers the guest address; each answer is probed before use.
        QCOMPARE(awaitTask(session.newsHost(kP)), at[newsSpeaker]->host());
        // A good address is read twice, once when it is picked and once more before it is handed
        // out. A stale one is read once and dropped, and the address found by Bonjour is then read
        // once.
        QCOMPARE(descriptionReads(*at["guest"]), knownAnswer ? 2 : 1);
        // News does not fall back to the websocket address: even when the guest address fails, the
        // next step is the Bonjour lookup.
        QCOMPARE(descriptionReads(*at["local"]), 0);
        QCOMPARE(descriptionReads(*at["found"]), knownAnswer ? 0 : 1);
        for (FakeSpeaker *each : at)
            each->server().clearRequests();

        // Apple Music prefers the speaker's own local address.
        const HouseSession::SpeakerTarget target = awaitTask(session.appleMusicTarget(QStringLiteral("den")));
        QCOMPARE(target.host, at[musicSpeaker]->host());
        QCOMPARE(target.coordinator, kP);
        // The mirror image of the news call: Apple Music does not try the guest address, not even
        // when the websocket address fails.
        QCOMPARE(descriptionReads(*at["guest"]), 0);
        QCOMPARE(descriptionReads(*at["local"]), knownAnswer ? 2 : 1);
        QCOMPARE(descriptionReads(*at["found"]), knownAnswer ? 0 : 1);
        QCOMPARE(rig.lookups, lookups);

        // Unknown speakers and rooms fail at once, without traffic.
        for (FakeSpeaker *each : at)
            each->server().clearRequests();
        // Each feature reports with its own failure type, so callers of newsHost() and
        // appleMusicTarget() have to catch different exceptions although both mean a network
        // problem.
        try {
            awaitTask(session.newsHost(QStringLiteral("RINCON_NOBODY")));
            QFAIL("an unknown speaker got an address");
        } catch (const NewsAlarmClient::Failure &failure) {
            QCOMPARE(failure.kind(), NewsAlarmClient::Failure::Kind::network);
        }
        try {
            awaitTask(session.appleMusicTarget(QStringLiteral("nowhere")));
            QFAIL("an unknown room got an address");
        } catch (const AppleMusicDirect::Failure &failure) {
            QCOMPARE(failure.kind(), AppleMusicDirect::Failure::Kind::Network);
        }
        for (FakeSpeaker *each : at)
            QCOMPARE(each->server().requestCount(), 0);
        // The total is unchanged, so an unknown id does not start a Bonjour search either.
        QCOMPARE(rig.lookups, lookups);
    }

    // Covers the points at which the call waits: the two probes of a known address and the lookup
    // after a failed probe. A house that vanishes during any of them must not yield an address.
    void newsHostFailsWhenTheHouseChanges_data()
    {
        QTest::addColumn<bool>("knownAnswers");
        QTest::addColumn<int>("changeAtProbe"); // 0: during the Bonjour lookup
        QTest::newRow("first probe") << true << 1;
        QTest::newRow("final probe") << true << 2;
        QTest::newRow("lookup") << false << 0;
    }
    void newsHostFailsWhenTheHouseChanges()
    {
        QFETCH(bool, knownAnswers);
        QFETCH(int, changeAtProbe);
        SessionRig rig;
        FakeSpeaker &speaker = rig.addSpeaker(kP, QStringLiteral("Den"));
        HouseSession &session = rig.boot({.guest = true});
        // There is a household before the change, which gives the missing one at the end its
        // meaning.
        QVERIFY(session.newsHouseholdID());
        if (!knownAnswers)
            speaker.state.descriptionStatus = 500;

        // The house goes away (sign-out) while the address is being checked;
        // the speaker itself still answers as P.
        int probes = 0;
        // Connected after boot, so only probes made by newsHost() count. The path is tested before
        // the counter is raised, and since the first probe counts as 1, a changeAtProbe of 0 never
        // signs out here.
        QObject::connect(&speaker.server(), &FakeHttpServer::requestReceived, &speaker.server(),
            [&](const RecordedRequest &request) {
                if (request.path == QLatin1String("/xml/device_description.xml") && ++probes == changeAtProbe)
                    session.signOut();
            });
        if (changeAtProbe == 0)
            rig.onLookup = [&] { session.signOut(); };

        try {
            const QString host = awaitTask(session.newsHost(kP));
            QFAIL(qPrintable(QStringLiteral("an address was given after the house changed: ") + host));
        } catch (const NewsAlarmClient::Failure &failure) {
            // The caller sees the same failure as for a speaker that cannot be reached, including
            // the advice about the network, and not a special one for the sign-out.
            QCOMPARE(failure.kind(), NewsAlarmClient::Failure::Kind::network);
            QCOMPARE(failure.description(),
                QStringLiteral("Connect to the same Wi-Fi as your Sonos, and make sure the Avahi daemon is running "
                               "and your firewall lets mDNS (UDP 5353) and the speakers’ port 1400 through."));
        }
        QCOMPARE(session.newsHouseholdID(), std::nullopt);
        // Nothing is probed after the change. In the lookup row the single probe is the failed one
        // before the lookup; the address that was found is not read.
        QCOMPARE(probes, changeAtProbe == 0 ? 1 : changeAtProbe);
    }


    // Play and shuffle both replace the queue and both send the modes, so a plain play also turns
    // off a shuffle left on in the room. Next and append send no modes, as they must not alter how
    // the current music plays.
    void appleMusicThroughALinkedFavorite_data()
    {
        QTest::addColumn<AppleMusicAction>("action");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QJsonObject>("modes"); // empty: none sent
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("shuffled");
        QTest::addColumn<int>("reads");
        QTest::newRow("shuffle") << AppleMusicAction::shuffle << "REPLACE"
                                 << QJsonObject{{"playModes", QJsonObject{{"shuffle", true}, {"repeatOne", false}}}}
                                 << QString() << true << 1;
        QTest::newRow("play") << AppleMusicAction::play << "REPLACE"
                              << QJsonObject{{"playModes", QJsonObject{{"shuffle", false}, {"repeatOne", false}}}}
                              << QString() << false << 1;
        QTest::newRow("next") << AppleMusicAction::next << "INSERT_NEXT" << QJsonObject{}
                              << QStringLiteral("Added to the Sonos queue in Living Room.") << false << 0;
        QTest::newRow("append") << AppleMusicAction::append << "APPEND" << QJsonObject{}
                                << QStringLiteral("Added to the Sonos queue in Living Room.") << false << 0;
    }
    void appleMusicThroughALinkedFavorite()
    {
        QFETCH(AppleMusicAction, action);
        QFETCH(QString, word);
        QFETCH(QJsonObject, modes);
        QFETCH(QString, note);
        QFETCH(bool, shuffled);
        QFETCH(int, reads);
        SessionRig rig;
        // No local speaker is given, so the linked favourite is the only way for the album to
        // reach the room.
        cloudHouse(rig);
        rig.api.addFavorite("H1", "am1", "Night Window", "Apple Music");
        HouseSession &session = rig.boot();
        QCOMPARE(session.favorites().size(), 1);
        // The link has to exist before the play call; it is what turns the album into the Sonos
        // favourite am1.
        session.appleMusicBridge()->link(kAlbum, session.favorites().first());
        rig.api.server().clearRequests();
        rig.api.reads.clear();

        awaitTask(session.playAppleMusic(kAlbum, action));
        QVERIFY(rig.settle());

        // The favourite goes first and the modes second, so the new queue is already in place when
        // shuffle is applied to it.
        QList<std::pair<QString, QJsonObject>> expected{{"groups/g1/favorites", favoriteBody("am1", word)}};
        if (!modes.isEmpty())
            expected.append({"groups/g1/playback/playMode", modes});
        QCOMPARE(posts(rig), expected);
        QCOMPARE(session.note().value_or(QString()), note);
        QCOMPARE(session.shuffle(), shuffled);
        QVERIFY(!session.sendingPlaybackCommand());
        QCOMPARE(playbackReads(rig), reads);
    }

    // The other route for Apple Music: the room has a local address and no favourite is linked, so
    // the song goes to the speaker itself.
    void appleMusicStraightIntoTheQueue()
    {
        SessionRig rig;
        FakeSpeaker &living = rig.addSpeaker(kA, QStringLiteral("Living Room"));
        // Passing the speaker gives player A a websocket URL that leads to it; this is where the
        // session learns the local address.
        cloudHouse(rig, &living);
        HouseSession &session = rig.boot();
        rig.api.reads.clear();
        const AppleSonosIdentity track = song(7);

        awaitTask(session.playAppleMusic(track, AppleMusicAction::play));
        QVERIFY(rig.settle());

        // No favourite serves it: the coordinator's confirmed local address
        // gets the song and starts playing; the cloud gets no command.
        QCOMPARE(descriptionReads(living), 2);
        QCOMPARE(living.state.queue.size(), 1);
        // song(7) has catalogue id 1007, so the entry in the queue is the song that was asked for.
        QVERIFY(living.state.queue.first().uri.contains(QStringLiteral("1007")));
        QCOMPARE(living.state.transportState, QStringLiteral("PLAYING"));
        // The requests were not cleared after boot, so this also shows that starting the session
        // sends no command.
        QVERIFY(posts(rig).isEmpty());
        QCOMPARE(session.note(), std::nullopt);
        QVERIFY(!session.sendingPlaybackCommand());
        // The command went to the speaker, but the state of the room is still read back through
        // the Control API, once.
        QCOMPARE(playbackReads(rig), 1);
    }

    // The expected text for artists comes from the failure class itself, so rewording it there
    // does not break these rows. The two stations differ by action: queueing one is refused as
    // such, while playing one fails for want of a linked favourite.
    void appleMusicRefusals_data()
    {
        QTest::addColumn<AppleSonosIdentity>("item");
        QTest::addColumn<AppleMusicAction>("action");
        QTest::addColumn<QString>("note");
        const AppleSonosIdentity station{"catalog-station-ra.123", "Juniper Radio", "", "station"};
        QTest::newRow("station next") << station << AppleMusicAction::next
                                      << QStringLiteral("Stations play directly; they can’t be shuffled or added to the queue.");
        QTest::newRow("station without a link")
            << station << AppleMusicAction::play
            << QStringLiteral("This station isn’t available for direct playback here yet. Play a saved station from "
                              "Apple Music on Sonos.");
        QTest::newRow("artist") << AppleSonosIdentity{"catalog-artist-42", "Juniper Vale", "", "artist"}
                                << AppleMusicAction::play << AppleMusicDirect::Failure::unsupported().description();
        QTest::newRow("library artist") << AppleSonosIdentity{"library-r.42", "Juniper Vale", "", "artist"}
                                        << AppleMusicAction::play
                                        << AppleMusicDirect::Failure::unsupported().description();
    }
    void appleMusicRefusals()
    {
        QFETCH(AppleSonosIdentity, item);
        QFETCH(AppleMusicAction, action);
        QFETCH(QString, note);
        SessionRig rig;
        // The room has a working local address, so a refusal cannot be put down to a speaker that
        // was not found.
        FakeSpeaker &living = rig.addSpeaker(kA, QStringLiteral("Living Room"));
        cloudHouse(rig, &living);
        HouseSession &session = rig.boot();
        rig.api.server().clearRequests();
        living.server().clearRequests();

        awaitTask(session.playAppleMusic(item, action));
        QCOMPARE(session.note(), std::optional<QString>(note));
        QVERIFY(!session.sendingPlaybackCommand());
        // Both servers stay silent: the item is judged from its identity and the action, before an
        // address is probed or a command sent.
        QCOMPARE(rig.api.server().requestCount(), 0);
        QCOMPARE(living.server().requestCount(), 0);
    }

    void aLinkedStationIsNeverShuffled()
    {
        // An album linked to a Sonos favourite that is a station plays only
        // directly, like a station of the catalogue.
        SessionRig rig;
        FakeSpeaker &living = rig.addSpeaker(kA, QStringLiteral("Living Room"));
        cloudHouse(rig, &living);
        rig.api.addFavorite("H1", "st1", "Jazz Radio", "Apple Music");
        HouseSession &session = rig.boot();
        // The album is no station by itself. The same question gets the opposite answer after
        // link(), so the linked favourite decides and not the album's own kind.
        QVERIFY(!session.isAppleMusicStation(kAlbum));
        session.appleMusicBridge()->link(kAlbum, session.favorites().first());
        QVERIFY(session.isAppleMusicStation(kAlbum));
        rig.api.server().clearRequests();
        living.server().clearRequests();

        // Shuffle is refused before the favourite is sent. Otherwise the station would start and
        // the play modes would follow it.
        awaitTask(session.playAppleMusic(kAlbum, AppleMusicAction::shuffle));
        QCOMPARE(session.note(),
            std::optional<QString>(QStringLiteral("Stations play directly; they can’t be shuffled or added to the queue.")));
        QCOMPARE(rig.api.server().requestCount(), 0);
        QCOMPARE(living.server().requestCount(), 0);
    }

    // The reply belongs to the room that was active when the command began. Once the user has
    // moved on, neither its success nor its failure may show up in the new room.
    void lateReplyAfterARoomChangeIsSilent_data()
    {
        QTest::addColumn<bool>("linked");
        QTest::addColumn<bool>("fails");
        QTest::newRow("favourite accepted") << true << false;
        QTest::newRow("favourite refused") << true << true;
        QTest::newRow("direct load") << false << false;
    }
    void lateReplyAfterARoomChangeIsSilent()
    {
        QFETCH(bool, linked);
        QFETCH(bool, fails);
        SessionRig rig;
        FakeSpeaker &living = rig.addSpeaker(kA, QStringLiteral("Living Room"));
        cloudHouse(rig, &living);
        // The favourite has the album's name and service but is linked only in two rows. In the
        // third the album still goes to the speaker, so a matching name alone makes no link.
        rig.api.addFavorite("H1", "am1", "Night Window", "Apple Music");
        HouseSession &session = rig.boot();
        if (linked)
            session.appleMusicBridge()->link(kAlbum, session.favorites().first());
        rig.api.server().clearRequests();
        living.clearCalls();
        if (fails)
            rig.api.server().enqueue(ScriptedReply::json("{}", 500));

        // The user picks the other room while the item is on its way.
        auto chooseKitchen = [&](const RecordedRequest &) {
            // Switches once, on the first request. Later requests, including those caused by the
            // switch itself, find g2 active and do nothing.
            if (session.activeGroupID() == QStringLiteral("g1"))
                session.choose(QStringLiteral("g2"));
        };
        // The hook sits on the server that receives the first request of the chosen route: the
        // Control API for a linked favourite, the speaker for a direct load.
        if (linked)
            QObject::connect(&rig.api.server(), &FakeHttpServer::requestReceived, &rig.api.server(), chooseKitchen);
        else
            QObject::connect(&living.server(), &FakeHttpServer::requestReceived, &living.server(), chooseKitchen);

        awaitTask(session.playAppleMusic(kAlbum, AppleMusicAction::shuffle));
        QVERIFY(rig.settle());

        QCOMPARE(session.activeGroupID(), std::optional<QString>("g2"));
        // Holds in the refused row too: an error about the room the user has left is dropped, not
        // shown.
        QCOMPARE(session.note(), std::nullopt);
        // The late reply still has to lower the busy flag, or playback commands would stay blocked
        // in the new room.
        QVERIFY(!session.sendingPlaybackCommand());
        QVERIFY(!session.shuffle());
        // Nothing more goes to the old room.
        QVERIFY(rig.commandsEndingWith(QStringLiteral("playback/playMode")).isEmpty());
        // In the direct row the switch happens while the address is being probed. The probe is no
        // speaker command, so an empty list means that no song was loaded and nothing was started.
        QVERIFY(living.calls().isEmpty());
        // With a link the favourite was already on its way and cannot be taken back, so it remains
        // the one POST; the play modes that would follow are not sent.
        QCOMPARE(posts(rig).size(), linked ? 1 : 0);
    }


    // The first song is queued alone so that music starts early, then the rest follow in batches
    // of up to 16: 1, then 1 + 16 = 17, then the last 3 make 20. The empty entry at the end is the
    // progress being cleared.
    void artistQueue_data()
    {
        QTest::addColumn<bool>("stopEarly");
        QTest::addColumn<QStringList>("progress");
        QTest::addColumn<QString>("note");
        QTest::addColumn<int>("queued");
        QTest::newRow("whole list") << false
                                    << QStringList{"Loading artist…", "Starting on Sonos…", "Adding songs · 1/20",
                                           "Adding songs · 17/20", "Adding songs · 20/20", ""}
                                    << QString() << 20;
        QTest::newRow("stopped after the first song")
            << true
            << QStringList{"Loading artist…", "Starting on Sonos…", "Adding songs · 1/20", "Stopping queue…", ""}
            << QStringLiteral("Stopped adding songs. Queued music will keep playing.") << 1;
    }
    void artistQueue()
    {
        QFETCH(bool, stopEarly);
        QFETCH(QStringList, progress);
        QFETCH(QString, note);
        QFETCH(int, queued);
        SessionRig rig;
        FakeSpeaker &living = rig.addSpeaker(kA, QStringLiteral("Living Room"));
        cloudHouse(rig, &living);
        HouseSession &session = rig.boot();
        rig.api.reads.clear();

        QStringList shown;
        // Records each change as it is signalled. Cancelling from inside the handler happens at a
        // known point, after the first song and before the next batch; the exact text makes sure
        // that it is done only once.
        QObject::connect(&session, &HouseSession::artistQueueProgressChanged, &session, [&] {
            shown.append(session.artistQueueProgress().value_or(QString()));
            if (stopEarly && shown.last() == QStringLiteral("Adding songs · 1/20"))
                session.cancelArtistQueue();
        });
        QList<AppleSonosIdentity> songs;
        for (int i = 1; i <= 20; ++i)
            songs.append(song(i));
        // The loader returns its songs at once and ignores the cancel token, so a stop in this
        // test can act only on the adding of songs, not on the loading.
        session.startAppleMusicSongs(HouseSession::SongOrder::listed, [songs](CancelToken) { return songsNow(songs); });
        QVERIFY(session.musicQueueBusy());
        // A second artist while one is queued is refused.
        session.startAppleMusicSongs(HouseSession::SongOrder::shuffled, [](CancelToken) { return songsNow({song(99)}); });
        // startAppleMusicSongs() hands back nothing to await, so the test polls the busy flag
        // until the whole run is over.
        QVERIFY(waitUntil([&] { return !session.musicQueueBusy(); }));
        QVERIFY(rig.settle());

        // An exact match also covers the refused second artist: had it been taken, another
        // "Loading artist…" would stand in the list.
        QCOMPARE(shown, progress);
        QCOMPARE(session.note().value_or(QString()), note);
        // Twenty songs, not twenty-one, so song(99) was not added. After an early stop the first
        // song stays in the queue and keeps playing.
        QCOMPARE(living.state.queue.size(), queued);
        QCOMPARE(living.state.transportState, QStringLiteral("PLAYING"));
        QVERIFY(!session.shuffle());
        // One read of the room for the whole run, however many batches were added.
        QCOMPARE(playbackReads(rig), 1);
    }
};

// Creates an application object without a GUI, so the test runs without a display. The moc output
// has to be included below because the class with Q_OBJECT is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(HouseSessionMusicTest)
#include "tst_house_session_music.moc"
