// Preview mode: the fixture house, the simulated queue on the virtual clock,
// and leaving it again; no request ever leaves the session.
#include "AppleMusic/AppleMusicSonosBridge.h"
#include "Library/SonosBrowseModel.h"
#include "Session/QuickPicksStore.h"
#include "support/AsyncTest.h"
#include "support/SessionRig.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Checks the preview house, which a session shows either from its creation or after
// previewController. Rooms, track, queue and volumes live inside the session, so commands take
// effect at once and the queue moves only with the 500 ms ticks of the virtual clock. The tests
// act on the session, compare its visible state with numbers worked out by hand, and use
// sentNothing to show that no traffic arose. Where work could still be pending, the rig is settled
// before that check.
void tick(SessionRig &h, int count)
{
    for (int i = 0; i < count; ++i)
        h.clock.advance(500ms);
}

// Nothing reached the network: no request, no look-up of speakers.
bool sentNothing(const SessionRig &h)
{
    // The rig counts discoveries, look-ups and now-playing reads apart from the recorded requests,
    // so all four have to be zero.
    return h.recorder->requests().isEmpty() && h.discoveries == 0 && h.lookups == 0 && h.nowPlayingReads == 0;
}

// A login whose restore hangs until the test fires the gate, which lets the test act in the middle
// of start-up. The call is counted before the wait, so a hanging restore shows in the counter too.
class GatedRestore : public FakeSonosAuth {
public:
    std::shared_ptr<Latch> gate = std::make_shared<Latch>();
    QCoro::Task<bool> restore() override
    {
        ++restoreCalls;
        // The coroutine holds its own share of the latch, which therefore lives as long as the
        // wait does, even if the member is replaced meanwhile.
        auto waiting = gate;
        co_await *waiting;
        co_return restoreResult;
    }
};
} // namespace

// Lets a test data column hold the step functions. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::function<void(HouseSession &)>)

class HouseSessionPreviewTest : public QObject {
    Q_OBJECT
private slots:
    void thePreviewHouse()
    {
        SessionRig h;
        // Nothing is awaited after this: the house is complete as soon as the session is made.
        HouseSession &session = h.make({.preview = true});
        QVERIFY(session.isPreview());
        QCOMPARE(session.phase(), Phase::ready);
        QCOMPARE(session.householdName(), QStringLiteral("Home"));
        QCOMPARE(session.activeGroupID(), std::optional<QString>("downstairs"));
        QCOMPARE(session.roomSelectionTitle(), QStringLiteral("Living Room + 1"));
        QCOMPARE(session.groups().size(), 2);
        QCOMPARE(session.players().size(), 3);
        QCOMPARE(session.title(), QStringLiteral("Night Window"));
        QCOMPARE(session.positionMillis(), 48000);
        QCOMPARE(session.durationMillis(), 214000);
        QCOMPARE(session.serviceName(), QStringLiteral("Apple Music"));
        QVERIFY(!session.artwork());
        QVERIFY(session.isPlaying());
        // The group's volume is its speakers' average.
        QCOMPARE(session.volume(), 28.0);
        // The average of living and kitchen is (36 + 20) / 2 = 28. The bedroom's 12 belongs to the
        // other group and does not count.
        QCOMPARE(session.playerVolumes(),
            (QHash<QString, double>{{"living", 36.0}, {"kitchen", 20.0}, {"bedroom", 12.0}}));
        QVERIFY(session.canSkip() && session.canSkipBack() && session.canSeek());
        QCOMPARE(session.favorites().size(), 9);
        QCOMPARE(session.favorites().constFirst().name, QStringLiteral("Night Window"));
        QCOMPARE(session.favorites().at(1).detail, session.artist());
        QCOMPARE(session.sonosPlaylists().size(), 1);
        QCOMPARE(session.sonosPlaylists().constFirst().name, QStringLiteral("Evening"));
        QVERIFY(session.canControlRooms());
        QVERIFY(session.hasSonosConnection());
        QCOMPARE(session.quickPicks()->key(), KeyValueStore::scopedKey("sonos.quickPicks.", "demo"));
        QCOMPARE(session.sonosBrowse()->historyHousehold(), std::optional<QString>("demo"));
        QCOMPARE(h.clock.sleepers(), 1);

        // Start-up and refreshes do nothing.
        awaitTask(session.bootstrap());
        awaitTask(session.refresh());
        awaitTask(session.refreshPlayback());
        // Bootstrap returns before asking for a stored login, so a preview session never touches
        // the account here.
        QCOMPARE(h.auth->restoreCalls, 0);
        QVERIFY(sentNothing(h));
    }

    // Night Window ends after 332 ticks, Glass House after 372 more; the
    // queue then starts over from the beginning of the first track.
    void theQueuePlaysOnTheClock()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        // The track starts at 48000 of 214000, which leaves 166000 / 500 = 332 ticks. One tick
        // earlier the position is 48000 + 331 * 500 = 213500.
        tick(h, 331);
        QCOMPARE(session.title(), QStringLiteral("Night Window"));
        QCOMPARE(session.positionMillis(), 213500);
        // Reaching the duration exactly already changes the track, so a position equal to the
        // duration is never shown here.
        tick(h, 1);
        QCOMPARE(session.title(), QStringLiteral("Glass House"));
        QCOMPARE(session.positionMillis(), 0);
        QCOMPARE(session.durationMillis(), 186000);
        tick(h, 371);
        QCOMPARE(session.title(), QStringLiteral("Glass House"));
        QCOMPARE(session.positionMillis(), 185500);
        // 186000 / 500 = 372 ticks after the start of Glass House. The first track now begins at
        // 0; the 48000 applies only on entering the preview.
        tick(h, 1);
        QCOMPARE(session.title(), QStringLiteral("Night Window"));
        QCOMPARE(session.positionMillis(), 0);
        QVERIFY(sentNothing(h));
    }

    void aPausedPreviewStandsStill()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        session.toggle();
        QVERIFY(!session.isPlaying());
        // The clock goes on while paused, but these 5 s are neither counted nor made up later: two
        // ticks after resuming, the position is 48000 + 1000.
        tick(h, 10);
        QCOMPARE(session.positionMillis(), 48000);
        session.toggle();
        tick(h, 2);
        QCOMPARE(session.positionMillis(), 49000);
        QVERIFY(sentNothing(h));
    }

    void switchingPollingKeepsThePreviewLocal()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        session.setPollingEnabled(false);
        QCOMPARE(h.clock.sleepers(), 0);
        // With no loop asleep these ticks are lost for good, so the four after switching on lead
        // to 50000 and not 52000.
        tick(h, 4);
        QCOMPARE(session.positionMillis(), 48000);
        session.setPollingEnabled(true);
        QCOMPARE(h.clock.sleepers(), 1);
        tick(h, 4);
        QCOMPARE(session.positionMillis(), 50000);
        // Switching polling on reads at once in a real house. Settling gives such a read time to
        // show up before the check.
        QVERIFY(h.settle());
        QVERIFY(sentNothing(h));
    }

    void choosingARoomKeepsTheTrack()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        // The room, the household name and the selection title follow the choice, while both
        // groups share the one simulated track and its position.
        session.choose(QStringLiteral("bedroom-group"));
        QCOMPARE(session.activeGroupID(), std::optional<QString>("bedroom-group"));
        QCOMPARE(session.householdName(), QStringLiteral("Bedroom"));
        QCOMPARE(session.title(), QStringLiteral("Night Window"));
        QCOMPARE(session.positionMillis(), 48000);
        QCOMPARE(session.roomSelectionTitle(), QStringLiteral("Bedroom"));
        QVERIFY(sentNothing(h));
    }

    // The group volume and its speakers' volumes agree as a house's do: the
    // group's is their average; moving it moves each speaker by its share
    // (one at 100 stays there, the others take the rest; silent ones share
    // evenly), and moving one speaker moves the average. Nothing is sent.
    void groupAndSpeakerVolumesAgree_data()
    {
        using Step = std::function<void(HouseSession &)>;
        QTest::addColumn<Step>("step");
        QTest::addColumn<double>("group");
        QTest::addColumn<QList<double>>("speakers"); // living, kitchen, bedroom
        // Plays a whole drag of the group's slider: begin, move, release. The order matters, as
        // the commit ends the adjustment that the flag began.
        auto group = [](double volume) {
            return Step([volume](HouseSession &s) {
                s.setAdjustingGroupVolume(true);
                s.setVolume(volume);
                s.commitGroupVolume();
            });
        };
        // The lambda keeps the bare pointer, so the id has to be a string literal, which outlives
        // the rows.
        auto speaker = [](const char *id, double volume) {
            return Step([id, volume](HouseSession &s) { s.setPlayerVolume(QString::fromLatin1(id), volume); });
        };
        // Joins two steps; nesting it gives three, as in the row for silent speakers.
        auto then = [](Step first, Step second) {
            return Step([first, second](HouseSession &s) {
                first(s);
                second(s);
            });
        };
        QTest::newRow("as it starts") << Step([](HouseSession &) {}) << 28.0 << QList<double>{36, 20, 12};
        // Volumes are scaled by new over old average: 36 * 38 / 28 = 48.9 becomes 49, and 20 * 38
        // / 28 = 27.1 becomes 27. The bedroom is not in the group and keeps 12.
        QTest::newRow("the group up") << group(38) << 38.0 << QList<double>{49, 27, 12};
        QTest::newRow("the group down") << group(14) << 14.0 << QList<double>{18, 10, 12};
        // 13.6 is rounded to 14 for the group, and the speakers end where a plain 14 puts them.
        QTest::newRow("a drag ends between whole numbers") << group(13.6) << 14.0 << QList<double>{18, 10, 12};
        QTest::newRow("the group to silence") << group(0) << 0.0 << QList<double>{0, 0, 12};
        QTest::newRow("the group to the top") << group(100) << 100.0 << QList<double>{100, 100, 12};
        // Scaling would take living to 36 * 80 / 28 = 102.9. It stops at 100, and kitchen gets
        // what the average still needs: 2 * 80 - 100 = 60.
        QTest::newRow("one speaker at the top, the other takes the rest")
            << group(80) << 80.0 << QList<double>{100, 60, 12};
        // With an average of 0 there is no ratio to scale by, so each speaker gets the group's 30.
        QTest::newRow("silent speakers share evenly")
            << then(then(speaker("living", 0), speaker("kitchen", 0)), group(30)) << 30.0 << QList<double>{30, 30, 12};
        // Living would go from 40 to 120 and stops at 100. Kitchen's share of 0 stays 0 by scaling
        // alone; it gets 2 * 60 - 100 = 20 only because living can't take more.
        QTest::newRow("a silent one stays until the other is at the top")
            << then(then(speaker("living", 40), speaker("kitchen", 0)), group(60)) << 60.0 << QList<double>{100, 20, 12};
        // Scaling gives 37.5 and 12.5. Rounding both up would make 51 in total and an average of
        // 25.5, so one goes up and the other down: 38 + 12 = 50.
        QTest::newRow("halves go where they keep the average")
            << then(then(speaker("living", 30), speaker("kitchen", 10)), group(25)) << 25.0 << QList<double>{38, 12, 12};
        QTest::newRow("one speaker moves the group") << speaker("kitchen", 40) << 38.0 << QList<double>{36, 40, 12};
        QTest::newRow("a speaker of another room leaves it") << speaker("bedroom", 50) << 28.0 << QList<double>{36, 20, 50};
        // Choosing a room changes which speakers the group volume averages, here the bedroom
        // alone, but leaves every speaker's own volume as it was.
        QTest::newRow("the other room chosen") << Step([](HouseSession &s) { s.choose("bedroom-group"); }) << 12.0
                                               << QList<double>{36, 20, 12};
        QTest::newRow("the other room's group moves its speaker only")
            << then(Step([](HouseSession &s) { s.choose("bedroom-group"); }), group(30)) << 30.0
            << QList<double>{36, 20, 30};
        QTest::newRow("and back") << Step([](HouseSession &s) {
            s.choose("bedroom-group");
            s.choose("downstairs");
        }) << 28.0 << QList<double>{36, 20, 12};
        // (36 + 20 + 12) / 3 = 22.7, shown as 23. Only the shown average is rounded; joining does
        // not move a speaker. A failed check inside such a lambda leaves just the lambda, and the
        // test goes on to its comparisons.
        QTest::newRow("a third speaker joins") << Step([](HouseSession &s) {
            QVERIFY(awaitTask(s.groupRooms({"living", "kitchen", "bedroom"})));
        }) << 23.0 << QList<double>{36, 20, 12};
        // Kitchen leaves with its 20 untouched, and the average of the remaining two is (36 + 12)
        // / 2 = 24.
        QTest::newRow("a speaker leaves") << Step([](HouseSession &s) {
            QVERIFY(awaitTask(s.groupRooms({"living", "kitchen", "bedroom"})));
            QVERIFY(awaitTask(s.groupRooms({"living", "bedroom"})));
        }) << 24.0 << QList<double>{36, 20, 12};
        // The group goes from 28 to 12 by the same scaling: 36 * 12 / 28 = 15.4 and 20 * 12 / 28 =
        // 8.6, rounded to 15 and 9. The bedroom is outside the group and was at 12 before.
        QTest::newRow("conversation lowers every speaker")
            << Step([](HouseSession &s) { awaitTask(s.toggleConversation()); }) << 12.0 << QList<double>{15, 9, 12};
        // Only the group's volume comes back exactly. The speakers are scaled up from the rounded
        // values, 15 * 28 / 12 = 35 and 9 * 28 / 12 = 21, and not set to their earlier 36 and 20.
        QTest::newRow("and restores the group") << Step([](HouseSession &s) {
            awaitTask(s.toggleConversation());
            awaitTask(s.toggleConversation());
            QVERIFY(!s.conversationActive());
        }) << 28.0 << QList<double>{35, 21, 12};
    }
    void groupAndSpeakerVolumesAgree()
    {
        // The type is written out because the short name for it exists only inside the data
        // function.
        QFETCH(std::function<void(HouseSession &)>, step);
        QFETCH(double, group);
        QFETCH(QList<double>, speakers);
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        step(session);
        QCOMPARE(session.volume(), group);
        const QHash<QString, double> volumes = session.playerVolumes();
        QCOMPARE((QList<double>{volumes.value("living"), volumes.value("kitchen"), volumes.value("bedroom")}), speakers);
        // Two ticks and settling give a delayed volume command the chance to be sent before the
        // check for silence.
        tick(h, 2);
        QVERIFY(h.settle());
        QVERIFY(sentNothing(h));
    }

    // Pins of the preview house are kept like those of any household.
    void previewPinsAreStoredUnderDemo()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        session.quickPicks()->toggle("fav-glass");
        // The pin is in the store right after the toggle, with no tick or wait in between.
        QCOMPARE(h.defaults.json(KeyValueStore::scopedKey("sonos.quickPicks.", "demo")),
            std::optional<QJsonValue>(QJsonArray{"fav-glass"}));
        // The stored id must also match one of the preview's favorites, as the list of items is
        // drawn from those.
        QCOMPARE(session.quickPicks()->items(session.favorites()).size(), 1);
    }

    void signingOutLeavesThePreview()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        session.signOut();
        // In the preview, signing out only leaves the preview house; the stored login is not
        // signed out.
        QCOMPARE(h.auth->signOutCalls, 0);
        QVERIFY(!session.isPreview());
        QCOMPARE(session.phase(), Phase::signedOut);
        QVERIFY(session.groups().isEmpty() && session.players().isEmpty());
        QVERIFY(session.favorites().isEmpty() && session.sonosPlaylists().isEmpty());
        QVERIFY(!session.activeGroupID());
        QVERIFY(session.householdName().isEmpty());
        QVERIFY(session.title().isEmpty());
        QVERIFY(session.playerVolumes().isEmpty());
        // An empty key detaches the pins from the demo household, so they are no longer tied to it
        // after leaving.
        QVERIFY(session.quickPicks()->key().isEmpty());
        QVERIFY(session.appleMusicBridge()->scope().isEmpty());
        QVERIFY(!session.sonosBrowse()->historyHousehold());
        QVERIFY(!session.hasSonosConnection());
        QCOMPARE(h.clock.sleepers(), 0);

        // Outside preview mode leaving it changes nothing.
        QSignalSpy phase(&session, &HouseSession::phaseChanged);
        QSignalSpy note(&session, &HouseSession::noteChanged);
        session.setNote(QStringLiteral("Kept"));
        session.leavePreview();
        QCOMPARE(phase.size(), 0);
        QCOMPARE(session.note(), std::optional<QString>("Kept"));
        QVERIFY(sentNothing(h));
    }

    // The preview button while start-up awaits the stored login: the
    // start-up stops and the preview house stays.
    void thePreviewButtonStopsAStartUp()
    {
        // Kept under its own type to reach the gate, and given to the rig before the session is
        // made.
        auto auth = std::make_shared<GatedRestore>();
        SessionRig h;
        h.auth = auth;
        HouseSession &session = h.make();
        // The task is held and not awaited: it has already run up to the closed gate, and awaiting
        // it here would block before the gate could be fired.
        auto startUp = session.bootstrap();
        QVERIFY(session.isBootstrapping());

        session.previewController();
        QVERIFY(session.isPreview());
        QCOMPARE(session.title(), QStringLiteral("Night Window"));
        // Start-up resumes with the preview already on screen. It has to notice this after its
        // wait; going on would replace the preview house or send requests.
        auth->gate->fire();
        awaitTask(std::move(startUp));
        QVERIFY(!session.isBootstrapping());
        QVERIFY(session.isPreview());
        QCOMPARE(session.activeGroupID(), std::optional<QString>("downstairs"));
        QVERIFY(sentNothing(h));

        // Leaving and entering again shows the first track from its start.
        tick(h, 10);
        session.signOut();
        session.previewController();
        QCOMPARE(session.title(), QStringLiteral("Night Window"));
        QCOMPARE(session.positionMillis(), 48000);
        // Leaving ended the first loop; two sleepers here would make the track run at double
        // speed.
        QCOMPARE(h.clock.sleepers(), 1);
    }
};

// Runs the tests with an event loop but no GUI. Each test builds its own rig, so none depends on
// what another left behind.
QTEST_GUILESS_MAIN(HouseSessionPreviewTest)
#include "tst_house_session_preview.moc"
