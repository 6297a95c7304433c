#include "Session/HouseSession.h"
#include "Platform/KeyValueStore.h"
#include "support/AsyncTest.h"
#include "support/FakeControlAPI.h"
#include "support/FakeSonosAuth.h"
#include "support/VirtualClock.h"

#include <QJsonObject>
#include <QTest>

#include <optional>

// The session can go away while its commands wait for replies: the replies
// are dropped, nothing touches the freed session, and the cancelled commands
// leave no note behind.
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
        api.playback["G1"] = QJsonObject{{"playbackState", "PLAYBACK_STATE_PLAYING"}, {"positionMillis", 1000},
            {"availablePlaybackActions", QJsonObject{{"canSeek", true}}}};
        api.metadata["G1"] = QJsonObject{
            {"currentItem", QJsonObject{{"track", QJsonObject{{"name", "Song"}, {"durationMillis", 200000}}}}}};
        MemoryStore defaults;
        api.configure(defaults);
        VirtualClock clock;
        LocalBassConnection bass;
        Latch never;
        bass.discover = [&never]() -> QCoro::Task<SpeakerSearch> {
            co_await never;
            co_return SpeakerSearch();
        };
        bass.read = [&never](QString) -> QCoro::Task<std::optional<int>> {
            co_await never;
            co_return std::nullopt;
        };
        bass.write = [](QString, int) -> QCoro::Task<bool> { co_return false; };

        HouseSession::Dependencies dependencies;
        dependencies.bassConnection = bass;
        dependencies.auth = std::make_shared<FakeSonosAuth>();
        dependencies.transport = HttpTransport::create();
        dependencies.clock = &clock;
        dependencies.defaults = &defaults;
        dependencies.arguments = QStringList{};
        auto session = std::make_unique<HouseSession>(false, dependencies);
        session->setPollingEnabled(false);
        awaitTask(session->bootstrap());
        QCOMPARE(session->activeGroupID(), std::optional<QString>("G1"));
        QVERIFY(session->canSeek() && session->durationMillis() > 0);

        // Every further request stalls.
        api.server().setHandler([](const RecordedRequest &) { return ScriptedReply::stalled(); });
        const int before = api.server().requestCount();
        session->setVolume(40);
        session->commitGroupVolume();
        session->toggleMute();
        session->toggleShuffle();
        session->seek(0.5);
        session->toggle();
        session->setPlayerVolume("P1", 10);
        clock.advance(std::chrono::milliseconds(500));
        auto bassSearch = session->refreshBassControl(); // waits on a discovery that never answers
        QVERIFY(waitUntil([&] { return api.server().requestCount() >= before + 6; }));

        QStringList notes;
        QObject::connect(session.get(), &HouseSession::noteChanged, this,
            [&, raw = session.get()] { notes.append(raw->note().value_or(QString())); });
        session.reset();
        // Cancelling a command is no failure the user is told about.
        QCOMPARE(notes, QStringList());

        // The bass search ends with the cancellation, without reading the
        // freed session, once its discovery answers.
        never.fire();
        QVERIFY_THROWS_EXCEPTION(CancellationError, awaitTask(std::move(bassSearch)));
        QCOMPARE(clock.sleepers(), 0);
    }
};

QTEST_GUILESS_MAIN(HouseSessionLifetimeTest)
#include "tst_house_session_lifetime.moc"
