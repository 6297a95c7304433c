// Start-up, sign-in, sign-out, the cloud refresh with its fall-back to the
// local network, the local house, and the session's derived values.
#include "AppleMusic/AppleMusicSonosBridge.h"
#include "Library/SonosBrowseModel.h"
#include "Session/QuickPicksStore.h"
#include "Sonos/SonosAuth.h"
#include "Sonos/SonosError.h"
#include "Sonos/SonosTokenStore.h"
#include "Sonos/SpeakerFinder.h"
#include "support/AsyncTest.h"
#include "support/FakeControlAPI.h"
#include "support/FakeSecretStore.h"
#include "support/FakeServiceDiscovery.h"
#include "support/FakeSpeaker.h"
#include "support/SessionRig.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using namespace std::chrono_literals;

namespace {
// Expected when a search comes back empty and there is no room to show. noRoomsNote is its
// counterpart for reading a local house again that is already on the screen, and noAvahiNote
// replaces both when the search cannot run at all.
const QString noSpeakersNote = QStringLiteral(
    "No Sonos speakers found on Wi-Fi. Use the same Wi-Fi as your speakers, make sure the Avahi daemon is running "
    "and your firewall lets mDNS (UDP 5353) and the speakers’ port 1400 through, then refresh rooms.");
const QString noRoomsNote = QStringLiteral(
    "Could not find your rooms. Check the Wi-Fi connection, make sure the Avahi daemon is running and your "
    "firewall lets mDNS (UDP 5353) and the speakers’ port 1400 through, then refresh.");
const QString noAvahiNote = QStringLiteral(
    "Can’t look for Sonos speakers: the Avahi daemon is not running. Start it, then refresh rooms.");
// Stands by itself when no rooms are shown, and follows "Could not refresh Sonos. " when they are.
const QString rateLimitSentence = QStringLiteral(
    "Sonos is temporarily limiting cloud requests. Your connection is saved; updates will resume automatically.");
// One test below has a fetched column of the same name and reaches this constant with a leading
// double colon.
const QString guestArgument = QStringLiteral("-RoomwrightGuest");


// A login whose restore and sign-in wait for the test to let them go on.
class GatedAuth : public FakeSonosAuth {
public:
    // Both gates start closed. A test that cares about just one of them fires the other in
    // advance.
    std::shared_ptr<Latch> restoreGate = std::make_shared<Latch>();
    std::shared_ptr<Latch> authorizeGate = std::make_shared<Latch>();

    QCoro::Task<bool> restore() override
    {
        // Counted before the wait, so a test can tell that the call has begun while its gate is
        // still closed.
        ++restoreCalls;
        // The coroutine keeps its own share of the latch, which therefore stays alive while the
        // coroutine is suspended on it, even if the member is set to another latch in the
        // meantime.
        auto gate = restoreGate;
        co_await *gate;
        co_return restoreResult;
    }
    QCoro::Task<void> authorize() override
    {
        ++authorizeCalls;
        auto gate = authorizeGate;
        co_await *gate;
        // Looked at after the gate has opened, so an error set while the sign-in waits still takes
        // effect. A null pointer means that the sign-in succeeds.
        if (authorizeError)
            std::rethrow_exception(authorizeError);
    }
};

// The sign-in window of a user who signs in at once: the redirect with a
// code and the state that was sent.
QCoro::Task<QUrl> approveSignIn(QUrl start, QString prefix)
{
    QUrl redirect(prefix);
    // The state goes back exactly as it came, because OAuth uses it to match a redirect with the
    // request that caused it. Both parameters are taken by value, so the coroutine's frame owns
    // them.
    redirect.setQuery(QStringLiteral("code=the-code&state=") + QUrlQuery(start).queryItemValue("state"));
    co_return redirect;
}

// The real sign-in on the rig's transport, clock and settings, its token
// in `secrets`, its keys in `configFolder`; a sign-in window approves at once.
std::shared_ptr<SonosAuth> realSignIn(SessionRig &rig, std::shared_ptr<FakeSecretStore> secrets, const QString &configFolder)
{
    // Clock and settings are passed by address, so the rig has to outlive the sign-in. The secret
    // store is shared instead, which lets a test look into it after the session has used it.
    SonosAuth::Dependencies parts;
    parts.transport = rig.transport;
    parts.clock = &rig.clock;
    parts.secrets = std::move(secrets);
    parts.settings = &rig.defaults;
    parts.configFolder = configFolder;
    parts.signInWindow = approveSignIn;
    return std::make_shared<SonosAuth>(parts);
}

// The cloud house "Cedar House": Kitchen (idle) and Den (playing).
void addCedarHouse(FakeControlAPI &api, const QString &id = QStringLiteral("H1"))
{
    // The ids are built from the household's id, for example H1-p1 and H1-g2, so two such houses
    // can live in one fake service without clashing. Den being the playing room matters: start-up
    // prefers it to Kitchen, which comes first.
    api.addHousehold(id, QStringLiteral("Cedar House"));
    api.addPlayer(id, id + "-p1", QStringLiteral("Kitchen"));
    api.addPlayer(id, id + "-p2", QStringLiteral("Den"));
    api.addGroup(id, id + "-g1", QStringLiteral("Kitchen"), {id + "-p1"});
    api.addGroup(id, id + "-g2", QStringLiteral("Den"), {id + "-p2"}, QStringLiteral("PLAYBACK_STATE_PLAYING"));
    api.addFavorite(id, QStringLiteral("fav-1"), QStringLiteral("Morning"), QStringLiteral("Spotify"));
}

// The address of a speaker that cannot be reached: on loopback, where no
// fake listens (they take 127.0.x.y), so a request to it is refused at once.
QString unreachableHost(int number)
{
    // The number becomes the last part of the address, so it has to stay within 0 to 255.
    // Different numbers keep the speakers of one house apart.
    return QStringLiteral("127.255.9.") + QString::number(number);
}

// A local house of two rooms: "Hall" (A and B, coordinated by A) and
// "Study" (C), every speaker with an address that cannot be reached.
GuestHouse::Snapshot localHouse(const QStringList &ids = {"RINCON_A", "RINCON_B", "RINCON_C"})
{
    GuestHouse::Snapshot house;
    for (const QString &id : ids) {
        // mid(7) cuts off the seven characters of RINCON_, so RINCON_A becomes "A speaker".
        house.players.append(SessionRig::player(id, id.mid(7) + " speaker"));
        // The size is taken after the append, so the first speaker gets number 1.
        house.hosts.insert(id, unreachableHost(int(house.players.size())));
    }
    QStringList hall;
    for (const QString &id : ids) {
        // Whatever is not C belongs to Hall, in the order given. The first of them coordinates, so
        // {B, C} yields the groups RINCON_B:1 and RINCON_C:2.
        if (id != QLatin1String("RINCON_C"))
            hall.append(id);
    }
    // With C alone there is no Hall. The check is needed because first() must not be called on an
    // empty list.
    if (!hall.isEmpty())
        house.groups.append(SessionRig::group(hall.first() + ":1", QStringLiteral("Hall"), hall));
    if (ids.contains(QStringLiteral("RINCON_C")))
        house.groups.append(SessionRig::group(QStringLiteral("RINCON_C:2"), QStringLiteral("Study"), {"RINCON_C"}));
    return house;
}

// Keeps the order of the session's list, so the comparisons check the order of the rooms as well
// as their ids.
QStringList groupIDs(const HouseSession &session)
{
    QStringList ids;
    for (const auto &group : session.groups())
        ids.append(group.id);
    return ids;
}

// Judges the host by its text. An empty record also gives true, so a test that needs traffic has
// to prove that separately.
bool onlyLoopback(const RecordingTransport &transport)
{
    return std::all_of(transport.requests().cbegin(), transport.requests().cend(),
        [](const HttpRequest &request) { return request.url.host().startsWith(QLatin1String("127.")); });
}
} // namespace

class HouseSessionStartupTest : public QObject {
    Q_OBJECT
private slots:
    // Making a session is separate from starting it. Polling is enabled from the beginning, yet
    // nothing sleeps on the clock, no login is restored and no request goes out until bootstrap or
    // another action runs.
    void aNewSessionHoldsNoHouseAndSendsNothing()
    {
        SessionRig h;
        HouseSession &session = h.make();
        QCOMPARE(session.phase(), Phase::signedOut);
        QCOMPARE(session.volume(), 20.0);
        QCOMPARE(session.bass(), 0.5);
        QVERIFY(!session.activeGroupID());
        QVERIFY(session.pollingEnabled());
        QCOMPARE(session.roomSelectionTitle(), QStringLiteral("Choose rooms"));
        QVERIFY(!session.canControlRooms());
        QVERIFY(!session.hasSonosConnection());
        QVERIFY(session.quickPicks()->key().isEmpty());
        QVERIFY(session.appleMusicBridge()->scope().isEmpty());
        QCOMPARE(h.clock.sleepers(), 0);
        QCOMPARE(h.auth->restoreCalls, 0);
        QVERIFY(h.recorder->requests().isEmpty());
    }

    // The current household is tried first; one with rooms but no speakers
    // is passed over.
    void theFirstHouseholdWithRoomsAndSpeakersIsApplied()
    {
        FakeControlAPI api;
        QVERIFY(api.start());
        // Annex has a group but no player. Coming first in the list is not enough: the session has
        // to go on to B, which has both.
        api.addHousehold("A", "Annex");
        api.addGroup("A", "A-g1", "Annex Room", {"A-p1"});
        addCedarHouse(api, "B");
        SessionRig h;
        api.configure(h.defaults);
        HouseSession &session = h.make();

        awaitTask(session.bootstrap());
        QCOMPARE(session.phase(), Phase::ready);
        QCOMPARE(session.householdID(), std::optional<QString>("B"));
        QCOMPARE(session.householdName(), QStringLiteral("Cedar House"));
        QCOMPARE(groupIDs(session), (QStringList{"B-g1", "B-g2"}));
        QCOMPARE(session.activeGroupID(), std::optional<QString>("B-g2")); // the playing room
        // The stores are scoped by the household that was applied, so the pins and references of
        // one household do not mix with those of another.
        QCOMPARE(session.quickPicks()->key(), KeyValueStore::scopedKey("sonos.quickPicks.", "B"));
        QCOMPARE(session.appleMusicBridge()->scope(), KeyValueStore::scopedKey("sonos.appleMusicReferences.", "B"));
        QCOMPARE(session.sonosBrowse()->historyHousehold(), std::optional<QString>("B"));
        QCOMPARE(session.favorites().size(), 1);
        QVERIFY(session.hasSonosConnection());
        QVERIFY(!session.isBootstrapping());
        // One sleeper means that polling is now waiting on the rig's clock. The cloud house was
        // found, so no search of the local network took place.
        QCOMPARE(h.clock.sleepers(), 1);
        QCOMPARE(h.discoveries, 0);
        QVERIFY(!session.note());

        // Once A is complete too, B stays: the household in use goes first,
        // and the chosen room stays although another one plays.
        api.addPlayer("A", "A-p1", "Annex Speaker");
        // Den still plays, so staying on Kitchen shows that the playing room is preferred only
        // when no valid room has been chosen yet.
        session.setActiveGroupID(QStringLiteral("B-g1"));
        awaitTask(session.refresh());
        QCOMPARE(session.householdID(), std::optional<QString>("B"));
        QCOMPARE(session.activeGroupID(), std::optional<QString>("B-g1"));
    }

    // A's groups read fails and B has no rooms: the failure counts.
    void aFailedHouseholdReadIsRemembered()
    {
        FakeControlAPI api;
        QVERIFY(api.start());
        addCedarHouse(api, "A");
        // B answers properly but has nothing to show. If its empty answer overwrote the failure of
        // A, the user would be told the wrong reason.
        api.addHousehold("B", "Empty");
        SessionRig h;
        api.configure(h.defaults);
        HouseSession &session = h.make();
        awaitTask(session.bootstrap());
        QCOMPARE(session.householdID(), std::optional<QString>("A"));

        // The route is set on the shared service, so it also answers the second session further
        // down, which meets the failure at its very first read.
        api.server().route("GET", "/control/api/v1/households/A/groups", ScriptedReply::json("{}", 503));
        awaitTask(session.refresh());
        QCOMPARE(session.note(), std::optional<QString>("Could not refresh Sonos. The speaker cannot reach the music "
                                                        "service. Check its connection in the Sonos app."));
        // The rooms read before stay on the screen, and as long as there are rooms no search for
        // speakers begins.
        QCOMPARE(groupIDs(session), (QStringList{"A-g1", "A-g2"}));
        QCOMPARE(h.discoveries, 0);

        // With no rooms shown the same failure looks for speakers instead.
        SessionRig fresh;
        api.configure(fresh.defaults);
        HouseSession &other = fresh.make();
        awaitTask(other.bootstrap());
        // This rig has no scripted house, so the search finds nothing and its note takes the place
        // of the cloud failure. The phase is still ready, because the login itself was restored.
        QCOMPARE(fresh.discoveries, 1);
        QCOMPARE(other.note(), std::optional<QString>(noSpeakersNote));
        QCOMPARE(other.phase(), Phase::ready);
        QVERIFY(other.groups().isEmpty());
    }

    // The deciding column is roomsShown. With rooms on the screen a failure becomes a note and the
    // house stays; without them the local network is searched, which ends in guest mode if there
    // are speakers and in a note if not.
    void aFailedCloudRefresh_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("roomsShown");
        QTest::addColumn<bool>("speakers");
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("guest");

        const QString rejected = "Could not refresh Sonos. Sonos rejected the request (500). Try again.";
        // There are speakers to be found here, yet guest stays false: they are not looked for
        // while the cloud house is shown.
        QTest::newRow("rooms shown, 500") << 500 << true << true << rejected << false;
        QTest::newRow("rooms shown, 404")
            << 404 << true << false
            << "Could not refresh Sonos. This room or saved item is no longer available. Refresh Sonos and select it "
               "again."
            << false;
        QTest::newRow("rooms shown, rate limited") << 429 << true << false << "Could not refresh Sonos. " + rateLimitSentence
                                                   << false;
        QTest::newRow("no rooms, 500, speakers") << 500 << false << true << QString() << true;
        QTest::newRow("no rooms, 500, no speakers") << 500 << false << false << noSpeakersNote << false;
        QTest::newRow("no rooms, rate limited, speakers") << 429 << false << true << QString() << true;
        // With nothing found, the rate limit is told rather than the missing speakers, because it
        // passes by itself and checking the Wi-Fi would not help.
        QTest::newRow("no rooms, rate limited, no speakers") << 429 << false << false << rateLimitSentence << false;
    }
    void aFailedCloudRefresh()
    {
        QFETCH(int, status);
        QFETCH(bool, roomsShown);
        QFETCH(bool, speakers);
        QFETCH(QString, note);
        QFETCH(bool, guest);

        FakeControlAPI api;
        QVERIFY(api.start());
        addCedarHouse(api);
        SessionRig h;
        api.configure(h.defaults);
        if (speakers)
            h.scriptedHouse = localHouse();
        HouseSession &session = h.make();
        // Built once for both branches; what differs is when it is queued.
        auto failure = ScriptedReply::json(R"({"errorCode":"ERROR"})", status);
        if (status == 429)
            failure.withHeader("Retry-After", "30");

        if (roomsShown) {
            awaitTask(session.bootstrap());
            QCOMPARE(groupIDs(session), (QStringList{"H1-g1", "H1-g2"}));
            // Queued after start-up has finished, so the first request of the refresh takes it. In
            // the other branch it is queued before bootstrap and meets the very first read.
            api.server().enqueue(failure);
            awaitTask(session.refresh());
            // The house stays as it was.
            QCOMPARE(groupIDs(session), (QStringList{"H1-g1", "H1-g2"}));
            QCOMPARE(session.householdID(), std::optional<QString>("H1"));
            QCOMPARE(h.discoveries, 0);
        } else {
            api.server().enqueue(failure);
            awaitTask(session.bootstrap());
            QCOMPARE(h.discoveries, 1);
        }
        QCOMPARE(session.note().value_or(QString()), note);
        QCOMPARE(session.isGuest(), guest);
        QCOMPARE(session.phase(), Phase::ready); // failures never sign out
        if (guest) {
            QCOMPARE(groupIDs(session), (QStringList{"RINCON_A:1", "RINCON_C:2"}));
            // Guest mode is a different house and not a continuation of the cloud one, so no
            // household id may be left over.
            QVERIFY(!session.householdID());
        }
    }

    // The speakers are small servers on loopback. The rig supplies the names and hosts that a
    // search would report; the topology and the song are then read from the speakers themselves.
    void guestStartFindsTheSpeakersOnTheNetwork()
    {
        FakeSpeaker living("RINCON_LIVING01400", "Living Room");
        FakeSpeaker den("RINCON_DEN01400", "Den");
        QVERIFY(living.start());
        QVERIFY(den.start());
        FakeSpeaker::shareTopology({&living, &den}, FakeSpeaker::topology({{&living}, {&den}}));
        // Each speaker plays a song named after its room, so the title shown later tells which of
        // the two was read.
        for (FakeSpeaker *speaker : {&living, &den}) {
            speaker->state.transportState = "PLAYING";
            speaker->state.title = "Song of " + speaker->state.roomName;
            speaker->state.durationMillis = 200000;
        }

        SessionRig h;
        h.bonjour = {{"RINCON_LIVING01400@Living Room", living.host()}, {"RINCON_DEN01400@Den", den.host()}};
        HouseSession &session = h.make({.arguments = {"roomwright", guestArgument}});
        awaitTask(session.bootstrap());

        QCOMPARE(h.auth->restoreCalls, 0);
        QCOMPARE(session.phase(), Phase::ready);
        QVERIFY(session.isGuest());
        QCOMPARE(session.players().size(), 2);
        QCOMPARE(session.groups().size(), 2);
        // Which room comes first is not fixed, so the test takes whichever it is and measures the
        // id, the house name and the song against it.
        const SonosGroup chosen = session.groups().constFirst();
        QCOMPARE(session.activeGroupID(), std::optional<QString>(chosen.id));
        QCOMPARE(session.householdName(), chosen.name);
        QVERIFY(QStringList({"Living Room", "Den"}).contains(chosen.name));
        // The scope is the word local, a colon and a UUID in capitals without braces. Its value is
        // made at run time, so its form is all that can be checked.
        QVERIFY(QRegularExpression("^local:[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(session.localScope().value_or(QString()))
                    .hasMatch());
        QVERIFY(!session.note());
        QVERIFY(!session.householdID());
        // Rooms can be controlled without a Sonos connection. The pins belong to a cloud
        // household, so their key stays empty here.
        QVERIFY(!session.hasSonosConnection());
        QVERIFY(session.canControlRooms());
        QVERIFY(session.quickPicks()->key().isEmpty());
        QVERIFY(!session.isBootstrapping());
        QVERIFY(!session.isDiscovering());
        QCOMPARE(h.clock.sleepers(), 1);
        // The chosen room is read at once.
        QVERIFY(waitUntil([&] { return session.title() == "Song of " + chosen.name; }));
        QVERIFY(session.isPlaying());
        QVERIFY(onlyLoopback(*h.recorder));
    }

    // The guest argument goes straight to the search and does not touch the login. Without it the
    // login is tried once, and the search follows when there is none.
    void noSpeakersLeavesTheSessionSignedOut_data()
    {
        QTest::addColumn<bool>("guestArgument");
        QTest::addColumn<int>("restores");
        QTest::newRow("guest argument") << true << 0;
        QTest::newRow("no stored login") << false << 1;
    }
    void noSpeakersLeavesTheSessionSignedOut()
    {
        QFETCH(bool, guestArgument);
        QFETCH(int, restores);
        SessionRig h;
        h.auth->restoreResult = false;
        QStringList arguments{"roomwright"};
        if (guestArgument)
            arguments.append(::guestArgument);
        HouseSession &session = h.make({.arguments = arguments});
        // Counting the signals shows that the flag went on and off exactly once; its final value
        // alone could not show that it had been on.
        QSignalSpy bootstrapping(&session, &HouseSession::isBootstrappingChanged);

        awaitTask(session.bootstrap());
        QCOMPARE(h.auth->restoreCalls, restores);
        QCOMPARE(h.discoveries, 1);
        QCOMPARE(session.phase(), Phase::signedOut);
        QCOMPARE(session.note(), std::optional<QString>(noSpeakersNote));
        QVERIFY(!session.isGuest());
        QVERIFY(!session.isBootstrapping());
        QCOMPARE(bootstrapping.size(), 2);
        // Without a house there is nothing to poll, so nothing may be left waiting on the clock.
        QCOMPARE(h.clock.sleepers(), 0);

        // Still signed out: a later start-up runs again.
        awaitTask(session.bootstrap());
        QCOMPARE(h.discoveries, 2);
    }

    // The speakers are looked up by a real finder on a fake mDNS browser and
    // the rig's clock. A browse that reports the daemon missing ends the
    // search at once: the note names the daemon without any time passing.
    void aMissingAvahiDaemonIsSaidAtOnce_data()
    {
        QTest::addColumn<bool>("inGuestMode");
        QTest::newRow("looking for speakers") << false;
        QTest::newRow("reading the local house again") << true;
    }
    void aMissingAvahiDaemonIsSaidAtOnce()
    {
        QFETCH(bool, inGuestMode);
        FakeSpeaker den("RINCON_DEN01400", "Den");
        QVERIFY(den.start());
        FakeSpeaker::shareTopology({&den}, FakeSpeaker::topology({{&den}}));
        SessionRig h;
        auto discovery = std::make_shared<FakeServiceDiscovery>();
        SpeakerFinder finder(discovery, h.clock);
        HouseSession &session = h.make({.adjust = [&](HouseSession::Dependencies &dependencies) {
            // Puts the real discovery in place of the rig's scripted one, with its hosts coming
            // from the finder. The error of the fake browser thus takes the same path up to the
            // session's note as one from a real browser would.
            dependencies.localHouse->discover = [&finder, transport = h.transport](CancelToken token) {
                return GuestHouse::discover([&finder] { return finder.hosts(); }, transport, token);
            };
        }});
        // With polling on, a timed read could start a browse of its own and upset the counts.
        session.setPollingEnabled(false);
        // Waits for the browse with the given number to be running. A result or failure reported
        // before that would have no browse to reach.
        auto browsing = [&](int browses) {
            return waitUntil([&] { return discovery->browseCount() == browses && discovery->isBrowsing(); });
        };

        if (inGuestMode) {
            // Started as a separate task, because the test has to feed the fake browser while the
            // search is under way; awaiting it here would wait for an answer that nobody gives.
            auto entering = TaskHandle<void>::start([&](CancelToken) { return session.enterGuest(); });
            QVERIFY(browsing(1));
            const quint64 service = discovery->find("RINCON_DEN01400@Den");
            QVERIFY(discovery->resolve(service, {QHostAddress(den.host())}));
            // Once a speaker has been resolved the finder waits a little for others. The rig's
            // clock stands still by itself, so without this step the search would not end.
            h.clock.advance(SpeakerFinder::settleDelay);
            QVERIFY(waitUntil([&] { return entering.isFinished(); }));
            QVERIFY(session.isGuest());
            QVERIFY(h.settle());
        }

        // The clock moves only when the test advances it. An unchanged time at the end proves that
        // the search ended through the failure and not through a timeout.
        const QDateTime before = h.clock.now();
        auto searching = TaskHandle<void>::start([&](CancelToken) {
            return inGuestMode ? session.refreshRoomControls() : session.enterGuest();
        });
        // In guest mode the first browse was used up by entering, so the failing one is the
        // second.
        QVERIFY(browsing(inGuestMode ? 2 : 1));
        QVERIFY(discovery->failBrowse(DiscoveryFailure::daemonNotRunning));
        QVERIFY(waitUntil([&] { return searching.isFinished(); }));
        QCOMPARE(h.clock.now(), before);
        QCOMPARE(session.note(), std::optional<QString>(noAvahiNote));
        // The count has not grown, so the failure did not lead to another attempt.
        QCOMPARE(discovery->browseCount(), inGuestMode ? 2 : 1);
        QVERIFY(!session.isDiscovering());
        // The house found earlier stays in use when reading it again fails. Without one, the
        // session is still signed out.
        QCOMPARE(session.phase(), inGuestMode ? Phase::ready : Phase::signedOut);
        QCOMPARE(session.isGuest(), inGuestMode);
        QVERIFY(h.settle());
    }

    void startUpRunsOnce()
    {
        SessionRig h;
        h.scriptedHouse = localHouse();
        // The closed gate holds the search open, so that the second start-up overlaps the first
        // instead of following it.
        h.discoveryGate = std::make_shared<Latch>();
        HouseSession &session = h.make({.arguments = {"roomwright", guestArgument}});

        auto first = session.bootstrap();
        auto second = session.bootstrap();
        // No event loop has run since the calls, so start-up must get as far as the search within
        // the call itself, and the second call must have joined in without starting a search.
        QVERIFY(session.isBootstrapping());
        QVERIFY(session.isDiscovering());
        QCOMPARE(h.discoveries, 1);
        h.discoveryGate->fire();
        // Awaiting the second call first is deliberate: it may not return before the shared work
        // is done, which the flag checked next confirms.
        awaitTask(std::move(second));
        QVERIFY(!session.isBootstrapping());
        awaitTask(std::move(first));
        QCOMPARE(h.discoveries, 1);
        QCOMPARE(session.phase(), Phase::ready);

        // A loaded house makes start-up do nothing.
        awaitTask(session.bootstrap());
        QCOMPARE(h.discoveries, 1);
        // The guest argument was given, so the login was not asked for in any of the three calls.
        QCOMPARE(h.auth->restoreCalls, 0);
    }

    void enteringGuestModeTwiceRunsOneDiscovery()
    {
        SessionRig h;
        h.scriptedHouse = localHouse();
        h.discoveryGate = std::make_shared<Latch>();
        HouseSession &session = h.make();
        auto first = session.enterGuest();
        auto second = session.enterGuest();
        // Opened after both calls were made; opened sooner, the first search could have ended
        // before the second call began, and nothing would have been shared.
        h.discoveryGate->fire();
        awaitTask(std::move(first));
        awaitTask(std::move(second));
        QCOMPARE(h.discoveries, 1);
        QVERIFY(session.isGuest());
        QVERIFY(!session.isDiscovering());
    }

    // Connect while start-up still restores the login: the start-up task
    // stops without looking for speakers.
    void connectStopsARunningStartUp()
    {
        FakeControlAPI api;
        QVERIFY(api.start());
        addCedarHouse(api);
        auto auth = std::make_shared<GatedAuth>();
        // A failed restore would normally lead to a search, and the scripted house is there to be
        // found. If the old start-up went on, it would show up as a discovery and as guest mode.
        auth->restoreResult = false;
        // The sign-in may pass at once, while the restore stays held until after the sign-in has
        // finished.
        auth->authorizeGate->fire();
        SessionRig h;
        h.auth = auth;
        h.scriptedHouse = localHouse();
        api.configure(h.defaults);
        HouseSession &session = h.make();

        auto startUp = session.bootstrap();
        QVERIFY(session.isBootstrapping());
        awaitTask(session.connect());
        QVERIFY(!session.isBootstrapping());
        QCOMPARE(session.householdID(), std::optional<QString>("H1"));

        // The late result reaches a session that already shows the cloud house. The stopped task
        // still has to come to an end, so it is awaited before the checks.
        auth->restoreGate->fire();
        awaitTask(std::move(startUp));
        QCOMPARE(h.discoveries, 0);
        QVERIFY(!session.isGuest());
        QCOMPARE(groupIDs(session), (QStringList{"H1-g1", "H1-g2"}));
    }

    // The number selects the exception that the test builds. A closed window counts as the user's
    // own decision and leaves no note; the others name their reason after a common beginning.
    void aFailedSignIn_data()
    {
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("note");
        QTest::newRow("window closed") << 0 << QString();
        QTest::newRow("sign-in refused")
            << 1 << QStringLiteral("Could not connect to Sonos. Connect to Sonos again to renew your sign-in.");
        QTest::newRow("not configured")
            << 2
            << QStringLiteral("Could not connect to Sonos. Sonos sign-in is not configured. Put your Sonos "
                              "integration’s keys in SonosSecrets.plist in ~/.local/share/Roomwright/.");
        QTest::newRow("keychain write failed")
            << 3
            << QStringLiteral("Could not connect to Sonos. Sonos sign-in could not be saved securely. Try connecting again.");
    }
    void aFailedSignIn()
    {
        QFETCH(int, failure);
        QFETCH(QString, note);
        SessionRig h;
        h.scriptedHouse = localHouse();
        HouseSession &session = h.make();
        // Starting from guest mode gives the failed sign-in a house that it could damage.
        awaitTask(session.enterGuest());
        QVERIFY(session.isGuest());

        if (failure == 0)
            h.auth->authorizeError = std::make_exception_ptr(CancellationError());
        else if (failure == 1)
            h.auth->authorizeError = std::make_exception_ptr(SonosError::authorization());
        else if (failure == 2)
            h.auth->authorizeError = std::make_exception_ptr(SonosError::missingCredentials());
        else
            h.auth->authorizeError = std::make_exception_ptr(SonosKeychainError(-25293));
        awaitTask(session.connect());
        QCOMPARE(session.note().value_or(QString()), note);
        // The house shown before stays, and the next sign-in may start.
        QVERIFY(session.isGuest());
        QCOMPARE(groupIDs(session), (QStringList{"RINCON_A:1", "RINCON_C:2"}));
        // The error is still set, so this attempt fails as well. What counts is that it is made: a
        // flag left on by the first failure would keep the count of calls at 1.
        awaitTask(session.connect());
        QCOMPARE(h.auth->authorizeCalls, 2);
    }

    void oneSignInAtATimeAndSignOutWins()
    {
        FakeControlAPI api;
        QVERIFY(api.start());
        addCedarHouse(api);
        auto auth = std::make_shared<GatedAuth>();
        SessionRig h;
        h.auth = auth;
        api.configure(h.defaults);
        HouseSession &session = h.make();

        auto signIn = session.connect();
        // This call has to return while the gate is still closed. If it waited for the running
        // sign-in, the test would not get past this line.
        awaitTask(session.connect());
        QCOMPARE(auth->authorizeCalls, 1);

        // The user signs out while the window is open. When the sign-in then succeeds, the session
        // must neither leave the signed-out phase nor read a house.
        session.signOut();
        auth->authorizeGate->fire();
        awaitTask(std::move(signIn));
        QCOMPARE(session.phase(), Phase::signedOut);
        QVERIFY(api.reads.isEmpty());
        QCOMPARE(auth->signOutCalls, 1);

        // The sign-out cleared the flag: a new sign-in runs.
        awaitTask(session.connect());
        // The latch stays open once it has fired, so this sign-in passes without another step.
        QCOMPARE(auth->authorizeCalls, 2);
        QCOMPARE(session.householdID(), std::optional<QString>("H1"));
    }

    // A sign-in from guest mode empties the local house before it shows the
    // cloud house.
    void signingInReplacesTheLocalHouse()
    {
        FakeControlAPI api;
        QVERIFY(api.start());
        addCedarHouse(api);
        SessionRig h;
        h.scriptedHouse = localHouse();
        api.configure(h.defaults);
        HouseSession &session = h.make();
        awaitTask(session.enterGuest());
        QVERIFY(session.localScope());

        // Holds the rooms shown at each groupsChanged. Exactly two entries are expected, nothing
        // and then the cloud rooms, so local and cloud rooms are not seen mixed together.
        QList<QStringList> shown;
        QObject::connect(&session, &HouseSession::groupsChanged, [&] { shown.append(groupIDs(session)); });
        awaitTask(session.connect());
        QCOMPARE(shown, (QList<QStringList>{{}, {"H1-g1", "H1-g2"}}));
        QVERIFY(!session.isGuest());
        QVERIFY(!session.localScope());
        QCOMPARE(session.householdID(), std::optional<QString>("H1"));
        QCOMPARE(session.phase(), Phase::ready);
        // Polling for the local house has been replaced and not added to: a leftover loop would
        // make this 2.
        QCOMPARE(h.clock.sleepers(), 1);
    }

    // Sign-out forgets the house but keeps what each household stored.
    void signOutForgetsTheHouseButNotThePins()
    {
        FakeControlAPI api;
        QVERIFY(api.start());
        addCedarHouse(api);
        SessionRig h;
        api.configure(h.defaults);
        HouseSession &session = h.make();
        awaitTask(session.bootstrap());
        // The pin is stored under the key of H1. It serves to show later that sign-out detaches
        // the store from the household without erasing what it saved.
        session.quickPicks()->toggle("fav-1");
        session.setNote(QStringLiteral("Something"));

        session.signOut();
        QCOMPARE(h.auth->signOutCalls, 1);
        QCOMPARE(session.phase(), Phase::signedOut);
        QVERIFY(session.groups().isEmpty() && session.players().isEmpty() && session.favorites().isEmpty());
        QVERIFY(!session.activeGroupID() && !session.householdID());
        QVERIFY(session.householdName().isEmpty());
        QVERIFY(!session.note());
        // The list is empty because the store has no key any more. The next start-up sets the key
        // of H1 again and the pin returns.
        QVERIFY(session.quickPicks()->ids().isEmpty());
        QVERIFY(session.quickPicks()->key().isEmpty());
        QVERIFY(session.appleMusicBridge()->scope().isEmpty());
        QVERIFY(!session.sonosBrowse()->historyHousehold());
        QCOMPARE(h.clock.sleepers(), 0);

        awaitTask(session.bootstrap());
        QCOMPARE(session.quickPicks()->ids(), QStringList{"fav-1"});
    }

    // The local house keeps its id while one of its speakers is found again.
    void theLocalHouseID()
    {
        SessionRig h;
        // The readings run {A, B}, {B, C}, {C}, {A}. The first three overlap each with the one
        // before, so the id is handed on although the last of them shares no speaker with the
        // first.
        h.scriptedHouse = localHouse({"RINCON_A", "RINCON_B"});
        HouseSession &session = h.make();
        awaitTask(session.enterGuest());
        const auto first = session.localScope();
        QVERIFY(first);
        // A local house has no name of its own and goes by that of the chosen room.
        QCOMPARE(session.householdName(), QStringLiteral("Hall"));

        h.scriptedHouse = localHouse({"RINCON_B", "RINCON_C"});
        awaitTask(session.refresh());
        QCOMPARE(session.localScope(), first);
        QCOMPARE(groupIDs(session), (QStringList{"RINCON_B:1", "RINCON_C:2"}));
        // The chosen room is gone: the first room is chosen and names the house.
        QCOMPARE(session.activeGroupID(), std::optional<QString>("RINCON_B:1"));

        h.scriptedHouse = localHouse({"RINCON_C"});
        h.scriptedHouse->groups.first().playbackState = QStringLiteral("PLAYBACK_STATE_PLAYING");
        awaitTask(session.refresh());
        QCOMPARE(session.localScope(), first); // C was known
        QCOMPARE(session.householdName(), QStringLiteral("Study"));

        // A was part of the first reading but not of the latest ones, and it brings a new id. The
        // overlap is thus sought among recent speakers and not among those found at some time in
        // the past.
        h.scriptedHouse = localHouse({"RINCON_A"});
        awaitTask(session.refresh());
        // Checked separately, because a missing id would also differ from the first one.
        QVERIFY(session.localScope());
        QVERIFY(session.localScope() != first);

        // Speakers without rooms count as nothing found; the house stays.
        h.scriptedHouse->groups.clear();
        awaitTask(session.refresh());
        QCOMPARE(session.note(), std::optional<QString>(noRoomsNote));
        QCOMPARE(groupIDs(session), QStringList{"RINCON_A:1"});
    }

    void aNewerRefreshOverrulesAnOlderOne()
    {
        SessionRig h;
        h.scriptedHouse = localHouse({"RINCON_A"});
        HouseSession &session = h.make();
        awaitTask(session.enterGuest());

        // Kept in a variable of its own, since the rig's pointer is cleared below while the test
        // still has to open this gate.
        auto gate = std::make_shared<Latch>();
        h.discoveryGate = gate;
        h.scriptedHouse = localHouse({"RINCON_A", "RINCON_B"});
        auto older = session.refresh();
        // Without a gate the newer search runs straight through and overtakes the older one, which
        // is already waiting.
        h.discoveryGate = nullptr;
        h.scriptedHouse = localHouse({"RINCON_C"});
        awaitTask(session.refresh());
        QCOMPARE(groupIDs(session), QStringList{"RINCON_C:2"});

        // The older answer comes last and is dropped.
        gate->fire();
        awaitTask(std::move(older));
        QCOMPARE(groupIDs(session), QStringList{"RINCON_C:2"});
        // One search for entering and one for each refresh. The older one did run to its end; just
        // its result was not applied.
        QCOMPARE(h.discoveries, 3);
    }

    // The title is the coordinator's name plus the number of the other speakers: three speakers
    // give "+ 2", two give "+ 1", and one gives no addition. If the coordinator is not among the
    // players, the group's own name takes its place.
    void roomSelectionTitle_data()
    {
        QTest::addColumn<QStringList>("players");
        QTest::addColumn<QString>("coordinator");
        QTest::addColumn<bool>("choose");
        QTest::addColumn<QString>("title");
        QTest::newRow("three speakers") << QStringList{"RINCON_K", "RINCON_L", "RINCON_M"} << "RINCON_K" << true
                                        << "K speaker + 2";
        QTest::newRow("one speaker") << QStringList{"RINCON_K"} << "RINCON_K" << true << "K speaker";
        QTest::newRow("unknown coordinator") << QStringList{"RINCON_K", "RINCON_L"} << "RINCON_Z" << true
                                             << "Upstairs + 1";
        QTest::newRow("no chosen room") << QStringList{"RINCON_K"} << "RINCON_K" << false << "Choose rooms";
    }
    void roomSelectionTitle()
    {
        QFETCH(QStringList, players);
        QFETCH(QString, coordinator);
        QFETCH(bool, choose);
        QFETCH(QString, title);
        SessionRig h;
        GuestHouse::Snapshot house;
        for (const QString &id : players) {
            house.players.append(SessionRig::player(id, id.mid(7) + " speaker"));
            // The speakers share one address, which does no harm here because the title is made
            // from names and counts.
            house.hosts.insert(id, unreachableHost(9));
        }
        SonosGroup room = SessionRig::group("room-1", "Upstairs", players);
        // Set after the helper has built the group, so that a row can name a coordinator that is
        // not among the speakers.
        room.coordinatorId = coordinator;
        house.groups.append(room);
        h.scriptedHouse = house;
        HouseSession &session = h.make();
        awaitTask(session.enterGuest());
        // Guest mode chooses a room by itself, so the case without one has to be produced by hand.
        if (!choose)
            session.setActiveGroupID(std::nullopt);
        QCOMPARE(session.roomSelectionTitle(), title);
    }

    // In guest mode a room takes commands only when its coordinator has an
    // address: under its own id, else under an id that begins with it.
    void guestRoomsNeedTheirCoordinatorsAddress_data()
    {
        QTest::addColumn<QString>("hostKey");
        QTest::addColumn<bool>("controllable");
        QTest::newRow("exact id") << "RINCON_A" << true;
        QTest::newRow("longer id") << "RINCON_A01400" << true;
        // The match works in both directions: RINCON_A begins with this shorter key, just as the
        // longer key above begins with RINCON_A. RINCON_B fits neither way.
        QTest::newRow("shorter id") << "RINCON" << true;
        QTest::newRow("other speaker") << "RINCON_B" << false;
    }
    void guestRoomsNeedTheirCoordinatorsAddress()
    {
        QFETCH(QString, hostKey);
        QFETCH(bool, controllable);
        SessionRig h;
        GuestHouse::Snapshot house = localHouse({"RINCON_A"});
        // Replaces the whole table of hosts, so the row's key is the only address the session can
        // find.
        house.hosts = {{hostKey, unreachableHost(1)}};
        h.scriptedHouse = house;
        HouseSession &session = h.make();
        awaitTask(session.enterGuest());
        QCOMPARE(session.canControlRooms(), controllable);
        // No group has this id. A speaker's address does not help as long as the chosen room does
        // not exist.
        session.setActiveGroupID(QStringLiteral("gone"));
        QVERIFY(!session.canControlRooms());
    }

    void theOpeningScreen_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // The kind travels as a number, with -1 for no opening screen, so that one column can hold
        // both outcomes.
        QTest::addColumn<int>("kind");
        QTest::newRow("news") << QStringList{"roomwright", "-RoomwrightScreen", "news"} << int(LibraryKind::news);
        QTest::newRow("music") << QStringList{"roomwright", "-RoomwrightScreen", "music", "-RoomwrightGuest"}
                               << int(LibraryKind::music);
        QTest::newRow("rooms") << QStringList{"roomwright", "-RoomwrightScreen", "rooms"} << int(LibraryKind::rooms);
        QTest::newRow("flag last") << QStringList{"roomwright", "-RoomwrightScreen"} << -1;
        // The value is compared with its case, so a capital letter makes it unknown.
        QTest::newRow("capitalised") << QStringList{"roomwright", "-RoomwrightScreen", "News"} << -1;
        // The first flag decides. Its value is unknown and the second flag is not consulted, so
        // the result is none and not news.
        QTest::newRow("twice") << QStringList{"roomwright", "-RoomwrightScreen", "other", "-RoomwrightScreen", "news"}
                               << -1;
        QTest::newRow("no flag") << QStringList{"roomwright", "news"} << -1;
    }
    void theOpeningScreen()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, kind);
        SessionRig h;
        // The session is not started: the opening screen follows from the arguments alone and is
        // known before a house is.
        HouseSession &session = h.make({.arguments = arguments});
        const auto opening = session.opening();
        QCOMPARE(opening ? int(*opening) : -1, kind);
    }

    // Writing the chosen room's id again resets nothing; a different id
    // drops pending commands and clears now playing at once.
    void theChosenRoomsChangeHook()
    {
        FakeControlAPI api;
        QVERIFY(api.start());
        addCedarHouse(api);
        // Belongs to the playing room, which start-up chooses, so there is a title that a change
        // of room can clear.
        api.metadata["H1-g2"] = QJsonObject{{"currentItem", QJsonObject{{"track", QJsonObject{{"name", "Tune"}}}}}};
        SessionRig h;
        api.configure(h.defaults);
        HouseSession &session = h.make();
        awaitTask(session.bootstrap());
        QCOMPARE(session.title(), QStringLiteral("Tune"));
        QVERIFY(session.isPlaying());

        // A pending command and a running gesture are set by hand, so that the two writes below
        // have something to keep and something to drop.
        session.setSendingPlaybackCommand(true);
        session.setAdjustingGroupVolume(true);
        QSignalSpy chosen(&session, &HouseSession::activeGroupIDChanged);
        session.setActiveGroupID(QStringLiteral("H1-g2"));
        QCOMPARE(chosen.size(), 0);
        QVERIFY(session.sendingPlaybackCommand());
        QVERIFY(session.adjustingGroupVolume());
        QCOMPARE(session.title(), QStringLiteral("Tune"));

        session.setActiveGroupID(QStringLiteral("H1-g1"));
        QCOMPARE(chosen.size(), 1);
        QVERIFY(!session.sendingPlaybackCommand());
        QVERIFY(!session.adjustingGroupVolume());
        // Checked right after the call, before a reply could arrive, so the clearing must come
        // from the change of id and not from the new room's reading.
        QVERIFY(session.title().isEmpty());
        QVERIFY(!session.isPlaying());
    }

    // A reply saying that the chosen room's group moved follows it.
    void aMovedGroupIsFollowed()
    {
        FakeControlAPI api;
        QVERIFY(api.start());
        addCedarHouse(api);
        SessionRig h;
        api.configure(h.defaults);
        HouseSession &session = h.make();
        awaitTask(session.bootstrap());
        QCOMPARE(session.activeGroupID(), std::optional<QString>("H1-g2"));

        api.movedGroups["H1-g2"] = "H1-g9";
        // Setting the volume changes the value held here, and committing it sends a command to the
        // chosen group. That command is what draws the reply about the move.
        session.setVolume(31);
        session.commitGroupVolume();
        // The commit is not awaited, so the new id arrives at some later moment.
        QVERIFY(waitUntil([&] { return session.activeGroupID() == std::optional<QString>("H1-g9"); }));
    }

    // When the chosen room's group moves, the session follows it and reads
    // the house again: the room stays chosen and what it plays stays shown.
    void aMovedGroupKeepsTheRoomShown()
    {
        SessionRig rig;
        QVERIFY(rig.startCloud());
        // The same playback and song are used for g1 and g9. If the title changes at all, it is
        // because the session cleared it on the way and not because the rooms play different
        // things.
        const QJsonObject playing{{"playbackState", "PLAYBACK_STATE_PLAYING"}, {"positionMillis", 1000}};
        const QJsonObject tide{{"currentItem",
            QJsonObject{{"track", QJsonObject{{"name", "Tide"}, {"artist", QJsonObject{{"name", "Harbour"}}}}}}}};
        rig.api.playback["g1"] = playing;
        rig.api.metadata["g1"] = tide;
        auto &session = rig.boot();
        QCOMPARE(session.activeGroupID(), std::optional<QString>("g1"));
        QCOMPARE(session.title(), QString("Tide"));

        // Another controller regroups: the room is now "g9".
        QJsonArray groups = rig.api.houses["H1"].groups;
        // QJsonArray and QJsonObject give out copies, so the altered group is put back into the
        // array and the array back into the house. Only the id changes; name and players stay.
        for (qsizetype i = 0; i < groups.size(); ++i) {
            QJsonObject group = groups.at(i).toObject();
            if (group.value("id") == QLatin1String("g1")) {
                group.insert("id", "g9");
                groups.replace(i, group);
            }
        }
        rig.api.houses["H1"].groups = groups;
        // The service now tells of the move to anyone who asks for g1, and its group list already
        // shows g9. Both are needed: the first makes the session move, the second lets it find the
        // room there.
        rig.api.movedGroups["g1"] = "g9";
        rig.api.playback["g9"] = playing;
        rig.api.metadata["g9"] = tide;
        rig.api.reads.clear();
        QStringList roomTitles;
        // Records the titles and not just their number, so a failure shows what appeared in
        // between.
        connect(&session, &HouseSession::roomSelectionTitleChanged, this,
            [&] { roomTitles.append(session.roomSelectionTitle()); });
        QSignalSpy title(&session, &HouseSession::titleChanged);

        awaitTask(session.refreshPlayback());
        QVERIFY(rig.settle());
        QCOMPARE(session.activeGroupID(), std::optional<QString>("g9"));
        QVERIFY(rig.api.reads.contains("households/H1/groups"));
        QCOMPARE(session.groups().size(), 2);
        QCOMPARE(session.groups().at(0).id, QString("g9"));
        QCOMPARE(session.roomSelectionTitle(), QString("Living Room"));
        // Between taking the new id and reading the new list, the chosen id fits no known group.
        // Even so, the title must not fall back to "Choose rooms" for a moment.
        QCOMPARE(roomTitles, QStringList());
        QCOMPARE(session.title(), QString("Tide"));
        QCOMPARE(title.size(), 0);
        QVERIFY(session.isPlaying());
        QVERIFY(!session.note());
        // The connection's context is the test object, which outlives this function. A change
        // announced while the rig is torn down would otherwise reach a list that has already been
        // destroyed.
        disconnect(&session, nullptr, this, nullptr);
    }

    // The token service refuses the refresh token for good: the session asks
    // the user to connect again, on the screen that offers Connect, and sends
    // nothing with the old token until a new sign-in has been saved.
    void aRevokedSignInAsksToConnectAgain_data()
    {
        // A 400 needs the error invalid_grant to count as final, while a 401 with an empty body
        // counts as final by itself.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        // Found out at start-up, with a stored token that needs refreshing.
        QTest::addColumn<bool>("atStart");
        const QByteArray invalidGrant(R"({"error":"invalid_grant"})");
        QTest::newRow("invalid grant") << 400 << invalidGrant << false;
        QTest::newRow("unauthorised") << 401 << QByteArray() << false;
        QTest::newRow("invalid grant at start-up") << 400 << invalidGrant << true;
    }
    void aRevokedSignInAsksToConnectAgain()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(bool, atStart);
        QTemporaryDir config;
        QFile secretsFile(config.filePath("SonosSecrets.plist"));
        QVERIFY(secretsFile.open(QIODevice::WriteOnly));
        secretsFile.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                          "<key>ClientID</key><string>client-id</string>"
                          "<key>ClientSecret</key><string>client-secret</string>"
                          "<key>RedirectURI</key><string>http://127.0.0.1:9/callback</string></dict></plist>\n");
        // Closed before the session is made, so the content has reached the disk when the sign-in
        // reads the keys.
        secretsFile.close();
        FakeHttpServer login;
        QVERIFY(login.listenOnLoopback());
        login.setHandler([&](const RecordedRequest &request) {
            // Just the renewal is refused. The exchange of a code after a new sign-in is answered
            // with a new token, which lets the last part of the test succeed with the same
            // handler.
            if (request.body.startsWith("grant_type=refresh_token"))
                return ScriptedReply::json(reply, status);
            return ScriptedReply::json(R"({"access_token":"access-2","refresh_token":"refresh-2","expires_in":3600})");
        });

        SessionRig rig;
        QVERIFY(rig.startCloud());
        rig.defaults.setValue("services/sonosLogin", login.baseUrl().toString());
        auto secrets = std::make_shared<FakeSecretStore>();
        // In the start-up row the token ran out a minute ago, so it must be renewed before the
        // first read. In the others it has an hour left, and the refusal comes from the service
        // that is read.
        const StoredToken stored{"access-1", "refresh-1", rig.clock.now().addSecs(atStart ? -60 : 3600)};
        secrets->items.insert("com.quon.app.sonos/token", stored.encode());
        auto auth = realSignIn(rig, secrets, config.path());
        // In the start-up row the service already wants the second token, which can be had only by
        // signing in again.
        rig.api.acceptedToken = atStart ? "access-2" : "access-1";
        auto &session = rig.boot({.adjust = [&](HouseSession::Dependencies &parts) { parts.auth = auth; }});
        if (!atStart) {
            QCOMPARE(session.phase(), Phase::ready);
            QCOMPARE(session.roomSelectionTitle(), QString("Living Room"));
            // The sign-in is withdrawn: the access token and the refresh
            // token are both refused.
            rig.api.acceptedToken = "access-2";
        }
        // Nothing else is done by hand in the rows with a valid token: a timed read has to run
        // into the refusal by itself.
        session.setPollingEnabled(true);
        QVERIFY(waitUntil([&] { return session.phase() == Phase::signedOut; }));
        QVERIFY(!session.isBootstrapping());
        QVERIFY(session.groups().isEmpty());
        QVERIFY(rig.settle());
        QCOMPARE(session.note(), std::optional<QString>("Connect to Sonos again to renew your sign-in."));
        // One attempt with the refused token is enough. A second request here would mean that the
        // session kept trying it.
        QCOMPARE(login.requestsTo("/login/v3/oauth/access").size(), 1);
        // The stored token is still there, so it is the session that has to remember not to use
        // it.
        QVERIFY(secrets->items.contains("com.quon.app.sonos/token"));

        // However long the panel stays open, nothing more goes out.
        const int cloudRequests = rig.api.server().requestCount();
        // Eight steps of 15 seconds make two minutes on the rig's clock. Moving in steps lets
        // whatever comes due run and settle before the next one.
        for (int i = 0; i < 8; ++i) {
            rig.clock.advance(15s);
            QVERIFY(rig.settle());
        }
        QCOMPARE(rig.api.server().requestCount(), cloudRequests);
        QCOMPARE(login.requestsTo("/login/v3/oauth/access").size(), 1);
        QCOMPARE(session.note(), std::optional<QString>("Connect to Sonos again to renew your sign-in."));

        // Connecting again brings the house back.
        awaitTask(session.connect());
        QVERIFY(rig.settle());
        QCOMPARE(session.phase(), Phase::ready);
        QVERIFY(!session.note());
        QCOMPARE(session.roomSelectionTitle(), QString("Living Room"));
        // Shows that the rooms come from fresh reads with the new token and were not kept from
        // before.
        QVERIFY(rig.api.server().requestCount() > cloudRequests);
    }

    // A refresh of the sign-in that fails for a passing reason is told as the
    // sign-in's trouble, not a room's: the house and the sign-in stay, and
    // the next read tries again. Keys that the service refuses are told as
    // such: the user is not asked to connect again, and nothing more is sent
    // until the keys in the file change.
    void aFailedRenewalIsToldAsTheSignInsTrouble_data()
    {
        // The status alone does not decide. A 401 with invalid_client blames the keys, while the
        // test above expects an empty 401 to end the sign-in; likewise a 400 is judged by its
        // error name. An empty 403 counts as a passing trouble.
        QTest::addColumn<int>("status"); // 0: the connection is dropped
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("keysRefused");
        QTest::newRow("service unavailable") << 503 << QByteArray(R"({"error":"temporarily_unavailable"})") << false;
        QTest::newRow("no answer") << 0 << QByteArray() << false;
        QTest::newRow("forbidden") << 403 << QByteArray() << false;
        QTest::newRow("invalid client") << 401 << QByteArray(R"({"error":"invalid_client"})") << true;
        QTest::newRow("unauthorised client") << 400 << QByteArray(R"({"error":"unauthorized_client"})") << true;
    }
    void aFailedRenewalIsToldAsTheSignInsTrouble()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(bool, keysRefused);
        QTemporaryDir config;
        QVERIFY(!config.path().startsWith(QDir::homePath() + '/')); // named in full in the note
        // Writes the file anew with the given id. The file object closes at the end of the lambda,
        // so the new keys can be read as soon as it returns.
        auto writeKeys = [&](const QByteArray &id) {
            QFile file(config.filePath("SonosSecrets.plist"));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                       "<key>ClientID</key><string>" + id + "</string>"
                       "<key>ClientSecret</key><string>client-secret</string></dict></plist>\n");
        };
        writeKeys("client-id");
        FakeHttpServer login;
        QVERIFY(login.listenOnLoopback());
        // The handler refers to this flag, so the login service can be made to recover in the
        // middle of the test.
        bool failing = true;
        login.setHandler([&](const RecordedRequest &) {
            if (failing)
                return status == 0 ? ScriptedReply::dropped() : ScriptedReply::json(reply, status);
            return ScriptedReply::json(R"({"access_token":"access-2","refresh_token":"refresh-2","expires_in":3600})");
        });

        SessionRig rig;
        QVERIFY(rig.startCloud());
        rig.defaults.setValue("services/sonosLogin", login.baseUrl().toString());
        auto secrets = std::make_shared<FakeSecretStore>();
        // At 90 seconds the token is good enough for start-up, which is why no token request is
        // expected there. After 31 seconds it has 59 left, just under the minute at which it is
        // renewed.
        const StoredToken stored{"access-1", "refresh-1", rig.clock.now().addSecs(90)};
        secrets->items.insert("com.quon.app.sonos/token", stored.encode());
        auto auth = realSignIn(rig, secrets, config.path());
        auto &session = rig.boot({.adjust = [&](HouseSession::Dependencies &parts) { parts.auth = auth; }});
        QCOMPARE(session.phase(), Phase::ready);
        QCOMPARE(session.roomSelectionTitle(), QString("Living Room"));
        auto tokenRequests = [&] { return login.requestsTo("/login/v3/oauth/access").size(); };
        QCOMPARE(tokenRequests(), 0);

        // Within a minute of its expiry the token is renewed before a read.
        // (A dropped connection is tried again by the network layer itself.)
        rig.clock.advance(31s);
        awaitTask(session.refreshPlayback());
        QVERIFY(rig.settle());
        // A dropped connection may lead to more than one request, so the later counts are measured
        // from this number and not from 1.
        const qsizetype tried = tokenRequests();
        QVERIFY(tried >= 1);
        const QString note = keysRefused
            ? QStringLiteral("Sonos refused the keys in SonosSecrets.plist in %1. Check your Sonos integration’s keys "
                             "there.")
                  .arg(config.path() + '/')
            : QStringLiteral("Could not renew your Sonos sign-in. Your connection is saved; Roomwright will try again.");
        QCOMPARE(session.note(), std::optional<QString>(note));
        // The access token itself is still valid for a while, and a failed renewal is no reason to
        // sign out or empty the house.
        QCOMPARE(session.phase(), Phase::ready);
        QCOMPARE(session.roomSelectionTitle(), QString("Living Room"));

        // From here on a request would succeed. If refused keys were tried again unchanged, the
        // note would vanish, so the checks in the branch below would notice it.
        failing = false;
        awaitTask(session.refreshPlayback());
        QVERIFY(rig.settle());
        if (keysRefused) {
            // The unchanged count shows that the read did not even ask: the refusal is remembered
            // together with the keys it was about.
            QCOMPARE(tokenRequests(), tried);
            QCOMPARE(session.note(), std::optional<QString>(note));
            // New keys are taken up by the next read.
            writeKeys("new-client-id");
            awaitTask(session.refreshPlayback());
            QVERIFY(rig.settle());
        }
        // Both paths end with exactly one more request: after a passing failure the next read
        // makes it, and after refused keys the first read that finds new ones.
        QCOMPARE(tokenRequests(), tried + 1);
        QVERIFY(!session.note());
        QCOMPARE(session.phase(), Phase::ready);
    }

    // Writing an equal value announces nothing; a different one exactly once.
    void onlyRealChangesAreAnnounced()
    {
        FakeControlAPI api;
        QVERIFY(api.start());
        addCedarHouse(api);
        // Gives the list of playlists some content, so that its silence during the second reading
        // means something.
        api.addPlaylist("H1", "pl-1", "Evening", 3);
        SessionRig h;
        api.configure(h.defaults);
        HouseSession &session = h.make();
        awaitTask(session.bootstrap());

        QSignalSpy volume(&session, &HouseSession::volumeChanged);
        session.setVolume(44);
        session.setVolume(44);
        QCOMPARE(volume.size(), 1);
        QSignalSpy note(&session, &HouseSession::noteChanged);
        session.setNote(QStringLiteral("Hello"));
        session.setNote(QStringLiteral("Hello"));
        session.setNote(std::nullopt);
        session.setNote(std::nullopt);
        // Four writes, two changes: from none to Hello and back to none.
        QCOMPARE(note.size(), 2);
        QSignalSpy adjusting(&session, &HouseSession::adjustingGroupVolumeChanged);
        // The flag is off already, so this write must stay silent.
        session.setAdjustingGroupVolume(false);
        QCOMPARE(adjusting.size(), 0);

        // Reading the same house again changes nothing that is shown.
        QSignalSpy phase(&session, &HouseSession::phaseChanged);
        QSignalSpy groups(&session, &HouseSession::groupsChanged);
        QSignalSpy players(&session, &HouseSession::playersChanged);
        QSignalSpy name(&session, &HouseSession::householdNameChanged);
        QSignalSpy chosen(&session, &HouseSession::activeGroupIDChanged);
        QSignalSpy favorites(&session, &HouseSession::favoritesChanged);
        QSignalSpy playlists(&session, &HouseSession::sonosPlaylistsChanged);
        QSignalSpy title(&session, &HouseSession::titleChanged);
        // The pins are watched through their key: applying the same household again must not set
        // it anew in a way that is announced.
        QSignalSpy picks(session.quickPicks(), &QuickPicksStore::keyChanged);
        awaitTask(session.refresh());
        // The spies were made after start-up, so what they count comes from this second reading
        // alone.
        for (QSignalSpy *spy : {&phase, &groups, &players, &name, &chosen, &favorites, &playlists, &title, &picks})
            QCOMPARE(spy->size(), 0);

        // A real change is announced once.
        api.addPlayer("H1", "H1-p3", "Porch");
        awaitTask(session.refresh());
        QCOMPARE(players.size(), 1);
        // Porch belongs to no group. The players change while the rooms do not, so the two lists
        // have to be compared and announced separately.
        QCOMPARE(groups.size(), 0);
    }
};

QTEST_GUILESS_MAIN(HouseSessionStartupTest)
#include "tst_house_session_startup.moc"
