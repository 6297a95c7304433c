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

void tick(SessionRig &h, int count)
{
    for (int i = 0; i < count; ++i)
        h.clock.advance(500ms);
}

// Nothing reached the network: no request, no look-up of speakers.
bool sentNothing(const SessionRig &h)
{
    return h.recorder->requests().isEmpty() && h.discoveries == 0 && h.lookups == 0 && h.nowPlayingReads == 0;
}

class GatedRestore : public FakeSonosAuth {
public:
    std::shared_ptr<Latch> gate = std::make_shared<Latch>();
    QCoro::Task<bool> restore() override
    {
        ++restoreCalls;
        auto waiting = gate;
        co_await *waiting;
        co_return restoreResult;
    }
};
} // namespace

class HouseSessionPreviewTest : public QObject {
    Q_OBJECT
private slots:
    void thePreviewHouse()
    {
        SessionRig h;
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
        QCOMPARE(session.volume(), 28.0);
        QCOMPARE(session.playerVolumes(),
            (QHash<QString, double>{{"living", 32.0}, {"kitchen", 18.0}, {"bedroom", 12.0}}));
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
        QCOMPARE(h.auth->restoreCalls, 0);
        QVERIFY(sentNothing(h));
    }

    // Night Window ends after 332 ticks, Glass House after 372 more; the
    // queue then starts over from the beginning of the first track.
    void theQueuePlaysOnTheClock()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        tick(h, 331);
        QCOMPARE(session.title(), QStringLiteral("Night Window"));
        QCOMPARE(session.positionMillis(), 213500);
        tick(h, 1);
        QCOMPARE(session.title(), QStringLiteral("Glass House"));
        QCOMPARE(session.positionMillis(), 0);
        QCOMPARE(session.durationMillis(), 186000);
        tick(h, 371);
        QCOMPARE(session.title(), QStringLiteral("Glass House"));
        QCOMPARE(session.positionMillis(), 185500);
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
        tick(h, 4);
        QCOMPARE(session.positionMillis(), 48000);
        session.setPollingEnabled(true);
        QCOMPARE(h.clock.sleepers(), 1);
        tick(h, 4);
        QCOMPARE(session.positionMillis(), 50000);
        QVERIFY(h.settle());
        QVERIFY(sentNothing(h));
    }

    void choosingARoomKeepsTheTrack()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        session.choose(QStringLiteral("bedroom-group"));
        QCOMPARE(session.activeGroupID(), std::optional<QString>("bedroom-group"));
        QCOMPARE(session.householdName(), QStringLiteral("Bedroom"));
        QCOMPARE(session.title(), QStringLiteral("Night Window"));
        QCOMPARE(session.positionMillis(), 48000);
        QCOMPARE(session.roomSelectionTitle(), QStringLiteral("Bedroom"));
        QVERIFY(sentNothing(h));
    }

    // Pins of the preview house are kept like those of any household.
    void previewPinsAreStoredUnderDemo()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        session.quickPicks()->toggle("fav-glass");
        QCOMPARE(h.defaults.json(KeyValueStore::scopedKey("sonos.quickPicks.", "demo")),
            std::optional<QJsonValue>(QJsonArray{"fav-glass"}));
        QCOMPARE(session.quickPicks()->items(session.favorites()).size(), 1);
    }

    void signingOutLeavesThePreview()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        session.signOut();
        QCOMPARE(h.auth->signOutCalls, 0);
        QVERIFY(!session.isPreview());
        QCOMPARE(session.phase(), Phase::signedOut);
        QVERIFY(session.groups().isEmpty() && session.players().isEmpty());
        QVERIFY(session.favorites().isEmpty() && session.sonosPlaylists().isEmpty());
        QVERIFY(!session.activeGroupID());
        QVERIFY(session.householdName().isEmpty());
        QVERIFY(session.title().isEmpty());
        QVERIFY(session.playerVolumes().isEmpty());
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
        auto auth = std::make_shared<GatedRestore>();
        SessionRig h;
        h.auth = auth;
        HouseSession &session = h.make();
        auto startUp = session.bootstrap();
        QVERIFY(session.isBootstrapping());

        session.previewController();
        QVERIFY(session.isPreview());
        QCOMPARE(session.title(), QStringLiteral("Night Window"));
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
        QCOMPARE(h.clock.sleepers(), 1);
    }
};

QTEST_GUILESS_MAIN(HouseSessionPreviewTest)
#include "tst_house_session_preview.moc"
