// The polling clock: 0.5 s ticks on the virtual clock, the re-read rhythm of
// guest and cloud mode, the extrapolated position and switching polling.
#include "support/AsyncTest.h"
#include "support/FakeControlAPI.h"
#include "support/FakeSpeaker.h"
#include "support/SessionRig.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

// Runs a HouseSession against a fake speaker (guest mode) or a fake cloud API and moves a virtual
// clock forward by hand, so time passes only when a test says so. After start-up the polling loop
// sleeps on that clock, and each 500 ms step moves the shown position on. Every sixth tick in
// guest mode and every thirtieth in cloud mode sends a re-read. The tests count reads and requests
// on either side of that tick. The loop must be asleep again before the clock moves on, hence the
// checks of the clock's sleepers and the calls to settle.
void addHouse(FakeControlAPI &api)
{
    api.addHousehold("H1", "Cedar House");
    api.addPlayer("H1", "p1", "Kitchen");
    api.addGroup("H1", "g1", "Kitchen", {"p1"}, "PLAYBACK_STATE_PLAYING");
}

// Builds the metadata of a group's current track. A duration of 0 leaves the key out altogether,
// which is how a test gets a track of unknown length.
QJsonObject track(const QString &name, qint64 durationMillis = 0)
{
    QJsonObject value{{"name", name}};
    if (durationMillis > 0)
        value.insert("durationMillis", durationMillis);
    return QJsonObject{{"currentItem", QJsonObject{{"track", value}}}};
}

// Requests to the cloud's playback path of the group, as sent.
int playbackReads(const RecordingTransport &transport)
{
    // Matches the end of the path, so requests that go on below the playback path, or to other
    // groups, are not counted.
    int count = 0;
    for (const auto &request : transport.requests()) {
        if (request.url.path().endsWith(QLatin1String("/groups/g1/playback")))
            ++count;
    }
    return count;
}

// A guest house of one speaker playing "Song" at 1 s of 200 s.
struct GuestFixture {
    // Declared before the rig and so destroyed after it: the session in the rig is gone before the
    // speaker it talks to.
    FakeSpeaker speaker{"RINCON_HALL01400", "Hall"};
    SessionRig h;

    // Null when the speaker cannot listen or the first read never ends.
    HouseSession *start()
    {
        if (!speaker.start())
            return nullptr;
        // The state is filled in before the session exists, so that the very first read already
        // finds it.
        speaker.state.transportState = "PLAYING";
        speaker.state.title = "Song";
        speaker.state.positionMillis = 1000;
        speaker.state.durationMillis = 200000;
        speaker.state.bass = 4;
        h.bonjour = {{"RINCON_HALL01400@Hall", speaker.host()}};
        HouseSession &session = h.make({.guest = true});
        // The end of bootstrap is not the end of the first read. The bass of 4, shown by the
        // session as 0.7, marks that end, and settling then lets the remaining work finish before
        // a test counts anything.
        awaitTask(session.bootstrap());
        // The first read, started by the discovery, ends with the bass.
        if (!waitUntil([&] { return session.bass() == 0.7; }) || !h.settle())
            return nullptr;
        // The rig keeps the session; the pointer holds only as long as the fixture lives and its
        // session is not reset.
        return &session;
    }
};
} // namespace

class HouseSessionPollingTest : public QObject {
    Q_OBJECT
private slots:
    void guestModeRereadsEverySixthTick()
    {
        GuestFixture f;
        HouseSession *started = f.start();
        QVERIFY(started);
        HouseSession &session = *started;
        QVERIFY(session.isGuest());
        QCOMPARE(session.title(), QStringLiteral("Song"));
        QCOMPARE(f.h.nowPlayingReads, 1);
        // One sleeper means that the loop is waiting on the clock, so the ticks below will wake
        // it.
        QCOMPARE(f.h.clock.sleepers(), 1);

        // Only the speaker changes here. The session can't know of it before it reads again, so an
        // early change of title would give away an unexpected read.
        f.speaker.state.title = "Second song";
        f.speaker.state.positionMillis = 9000;
        const auto sent = f.h.recorder->requests().size();
        for (int tick = 1; tick <= 5; ++tick) {
            f.h.clock.advance(500ms);
            QCOMPARE(f.h.nowPlayingReads, 1);
            // The shown position moves on from the last reading.
            QCOMPARE(session.positionMillis(), 1000 + tick * 500);
        }
        QCOMPARE(f.h.recorder->requests().size(), sent);
        QCOMPARE(session.title(), QStringLiteral("Song"));

        // The sixth tick, 3 s after the first read. The read is counted at once, but its answer
        // takes real time, so the title has to be waited for.
        f.h.clock.advance(500ms);
        QCOMPARE(f.h.nowPlayingReads, 2);
        QVERIFY(waitUntil([&] { return session.title() == "Second song"; }));
        // Exactly the speaker's 9000 and not the extrapolated 4000: a reading replaces the
        // estimate, and the virtual clock stands still during the wait.
        QCOMPARE(session.positionMillis(), 9000);

        // The next re-read is six ticks after the loop goes back to sleep.
        QVERIFY(f.h.settle());
        QCOMPARE(f.h.clock.sleepers(), 1);
        for (int tick = 1; tick <= 5; ++tick)
            f.h.clock.advance(500ms);
        QCOMPARE(f.h.nowPlayingReads, 2);
        f.h.clock.advance(500ms);
        QCOMPARE(f.h.nowPlayingReads, 3);
    }

    void noPollRunsWhilePollingIsOff()
    {
        GuestFixture f;
        HouseSession *started = f.start();
        QVERIFY(started);
        HouseSession &session = *started;
        // Set only to show that switching polling off also ends a volume adjustment still in
        // progress.
        session.setAdjustingGroupVolume(true);
        session.setPollingEnabled(false);
        QVERIFY(!session.adjustingGroupVolume());
        QCOMPARE(f.h.clock.sleepers(), 0);
        const auto sent = f.h.recorder->requests().size();
        const qint64 position = session.positionMillis();
        // A minute would hold 120 ticks, or twenty guest re-reads. With the loop gone neither a
        // request nor the extrapolation takes place, though the speaker is still playing.
        f.h.clock.advance(60s);
        QCOMPARE(f.h.recorder->requests().size(), sent);
        QCOMPARE(session.positionMillis(), position);

        // Switching it on reads the room at once and starts counting anew;
        // switching it on again changes nothing.
        session.setPollingEnabled(true);
        session.setPollingEnabled(true);
        // One read from the start-up and one from switching on. The second call would make it
        // three if it read as well.
        QCOMPARE(f.h.nowPlayingReads, 2);
        QVERIFY(f.h.settle());
        QCOMPARE(f.h.clock.sleepers(), 1);
        for (int tick = 1; tick <= 5; ++tick)
            f.h.clock.advance(500ms);
        QCOMPARE(f.h.nowPlayingReads, 2);
        f.h.clock.advance(500ms);
        QCOMPARE(f.h.nowPlayingReads, 3);
    }

    void pollingOnWithoutAHouseStartsNoClock()
    {
        SessionRig h;
        HouseSession &session = h.make();
        // Polling is switched off first because switching it on while it is on does nothing.
        // Without bootstrap there is no house, so switching it on finds nothing to read and starts
        // no loop.
        session.setPollingEnabled(false);
        session.setPollingEnabled(true);
        QCOMPARE(h.clock.sleepers(), 0);
        QVERIFY(h.recorder->requests().isEmpty());
    }

    void cloudModeRereadsEveryThirtiethTick()
    {
        FakeControlAPI api;
        QVERIFY(api.start());
        addHouse(api);
        api.metadata["g1"] = track("First", 300000);
        SessionRig h;
        api.configure(h.defaults);
        HouseSession &session = h.make();
        awaitTask(session.bootstrap());
        QCOMPARE(session.title(), QStringLiteral("First"));
        QCOMPARE(h.clock.sleepers(), 1);
        QCOMPARE(playbackReads(*h.recorder), 1);

        api.metadata["g1"] = track("Second", 300000);
        const auto sent = h.recorder->requests().size();
        // 29 ticks make 14.5 s. All requests are compared here, not just those for playback, so
        // nothing else may be sent between re-reads either.
        for (int tick = 1; tick <= 29; ++tick)
            h.clock.advance(500ms);
        QCOMPARE(h.recorder->requests().size(), sent);
        h.clock.advance(500ms);
        QCOMPARE(playbackReads(*h.recorder), 2);
        QVERIFY(waitUntil([&] { return session.title() == "Second"; }));
        QCOMPARE(h.discoveries, 0);
    }

    // With no rooms known the poll reads the whole house again.
    void cloudModeWithoutRoomsRereadsTheHouse()
    {
        FakeControlAPI api;
        QVERIFY(api.start());
        // A household with neither players nor groups: start-up still ends in the ready phase, but
        // with an empty list of rooms.
        api.addHousehold("H1", "Cedar House");
        SessionRig h;
        api.configure(h.defaults);
        HouseSession &session = h.make();
        awaitTask(session.bootstrap());
        QCOMPARE(session.phase(), Phase::ready);
        QVERIFY(session.groups().isEmpty());
        QCOMPARE(h.discoveries, 1);
        QCOMPARE(h.clock.sleepers(), 1);

        addHouse(api);
        for (int tick = 1; tick <= 29; ++tick)
            h.clock.advance(500ms);
        QVERIFY(session.groups().isEmpty());
        // The thirtieth tick. There is no group whose playback could be read, so this poll has to
        // bring in the groups and choose one of them.
        h.clock.advance(500ms);
        QVERIFY(waitUntil([&] { return !session.groups().isEmpty(); }));
        QCOMPARE(session.activeGroupID(), std::optional<QString>("g1"));
        QCOMPARE(session.householdID(), std::optional<QString>("H1"));
    }

    // A re-read already under way finishes when polling is switched off.
    void aRunningRereadFinishesWhenPollingStops()
    {
        FakeControlAPI api;
        QVERIFY(api.start());
        addHouse(api);
        api.metadata["g1"] = track("First");
        SessionRig h;
        api.configure(h.defaults);
        HouseSession &session = h.make();
        awaitTask(session.bootstrap());

        api.metadata["g1"] = track("Second");
        // 15 s in one step reach the thirtieth tick. The request is out but its answer has not
        // been handled, and nothing may wait between here and switching off, or the re-read would
        // be over too early to test anything.
        h.clock.advance(15s);
        QCOMPARE(playbackReads(*h.recorder), 2);
        session.setPollingEnabled(false);
        QVERIFY(h.settle());
        QCOMPARE(session.title(), QStringLiteral("Second"));
        // The finished re-read must not put the loop back to sleep on the clock.
        QCOMPARE(h.clock.sleepers(), 0);
    }

    void theShownPositionIsExtrapolated_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("duration");
        QTest::addColumn<int>("position");
        // Each row starts at 5000 and gets 20 ticks of 500 ms, which gives 15000. A known duration
        // of 12000 caps that, a duration of 0 sets no cap, buffering counts on like playing, and a
        // paused track stays at 5000.
        QTest::newRow("capped at the duration") << "PLAYBACK_STATE_PLAYING" << 12000 << 12000;
        QTest::newRow("duration unknown") << "PLAYBACK_STATE_PLAYING" << 0 << 15000;
        QTest::newRow("long track") << "PLAYBACK_STATE_BUFFERING" << 60000 << 15000;
        QTest::newRow("paused") << "PLAYBACK_STATE_PAUSED" << 12000 << 5000;
    }
    void theShownPositionIsExtrapolated()
    {
        QFETCH(QString, state);
        QFETCH(int, duration);
        QFETCH(int, position);
        FakeControlAPI api;
        QVERIFY(api.start());
        addHouse(api);
        api.playback["g1"] = QJsonObject{{"playbackState", state}, {"positionMillis", 5000}};
        api.metadata["g1"] = track("Tune", duration);
        SessionRig h;
        api.configure(h.defaults);
        HouseSession &session = h.make();
        awaitTask(session.bootstrap());
        QCOMPARE(session.positionMillis(), 5000);
        QCOMPARE(session.durationMillis(), qint64(duration));

        // Ten seconds of ticks, short of the first re-read.
        for (int tick = 1; tick <= 20; ++tick)
            h.clock.advance(500ms);
        QCOMPARE(session.positionMillis(), qint64(position));
    }

    void theSessionGoingAwayEndsTheClock()
    {
        GuestFixture f;
        QVERIFY(f.start());
        QCOMPARE(f.h.clock.sleepers(), 1);
        // The rig and its clock outlive the session, so a loop left asleep would wake up for a
        // session that is gone. The 10 s below would cover three guest re-reads.
        f.h.session.reset();
        QCOMPARE(f.h.clock.sleepers(), 0);
        f.h.clock.advance(10s);
        QCOMPARE(f.h.nowPlayingReads, 1);
    }
};

QTEST_GUILESS_MAIN(HouseSessionPollingTest)
#include "tst_house_session_polling.moc"
