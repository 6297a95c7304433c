#include "Session/HouseSession.h"
#include "Platform/KeyValueStore.h"
#include "support/AsyncTest.h"
#include "support/FakeControlAPI.h"
#include "support/FakeSonosAuth.h"
#include "support/VirtualClock.h"

#include <QTest>

// The session can go away while its commands wait for replies: the replies
// are dropped and nothing touches the freed session.
class HouseSessionLifetimeTest : public QObject {
    Q_OBJECT
private slots:
    void destroyingTheSessionWithCommandsInFlightIsSafe()
    {
        FakeControlAPI api;
        QVERIFY(api.start());
        api.addHousehold("H", "Home");
        api.addPlayer("H", "P1", "Kitchen");
        api.addGroup("H", "G1", "Kitchen", {"P1"}, "PLAYBACK_STATE_PLAYING");
        MemoryStore defaults;
        api.configure(defaults);
        VirtualClock clock;
        LocalBassConnection bass;
        Latch never;
        bass.discover = [&never]() -> QCoro::Task<SpeakerHostMap> {
            co_await never;
            co_return SpeakerHostMap();
        };
        bass.read = [&never](QString) -> QCoro::Task<std::optional<int>> {
            co_await never;
            co_return std::nullopt;
        };
        bass.write = [](QString, int) -> QCoro::Task<bool> { co_return false; };

        HouseSession::Dependencies dependencies;
        dependencies.bassConnection = bass;
        dependencies.auth = std::make_shared<FakeSonosAuth>();
        dependencies.transport = std::make_shared<NetworkTransport>();
        dependencies.clock = &clock;
        dependencies.defaults = &defaults;
        dependencies.arguments = QStringList{};
        auto session = std::make_unique<HouseSession>(false, dependencies);
        session->setPollingEnabled(false);
        awaitTask(session->bootstrap());
        QCOMPARE(session->activeGroupID(), std::optional<QString>("G1"));

        // Every further request stalls.
        api.server().setHandler([](const RecordedRequest &) { return ScriptedReply::stalled(); });
        session->setVolume(40);
        session->commitGroupVolume();
        session->toggleMute();
        session->toggle();
        session->setPlayerVolume("P1", 10);
        clock.advance(std::chrono::milliseconds(500));
        auto bassSearch = session->refreshBassControl(); // waits on a discovery that never answers
        QVERIFY(waitUntil([&] { return api.server().requestCount() >= 6; }));

        session.reset();
        never.fire();
        // Let any late event be delivered.
        QTest::qWait(50);
    }
};

QTEST_GUILESS_MAIN(HouseSessionLifetimeTest)
#include "tst_house_session_lifetime.moc"
