// A library item handed to a room is resolved through the Apple Music layer,
// which signs the library-to-catalogue request with both tokens.
#include "AppleMusic/AppleMusicWebFramework.h"
#include "Session/HouseSession.h"
#include "support/FakeAppleMusicAPI.h"
#include "support/FakeSecretStore.h"
#include "support/RoomHandoffRig.h"

#include <QJsonArray>
#include <QTest>

class HouseSessionAppleHandoffTest : public QObject {
    Q_OBJECT

private slots:
    void librarySongIsResolvedWithBothTokens()
    {
        const QString speakerID = QStringLiteral("RINCON_A01400");
        RoomHandoffRig rig;
        FakeSpeaker &living = rig.addSpeaker(speakerID, QStringLiteral("Living Room"));
        rig.addHousehold();
        rig.api.addPlayer("H1", speakerID, "Living Room", RoomHandoffRig::websocketFor(living));
        rig.api.addGroup("H1", "g1", "Living Room", {speakerID}, "PLAYBACK_STATE_PLAYING");

        FakeAppleMusicAPI web;
        QVERIFY(web.start(rig.defaults));
        web.reply("/v1/me/library/songs/i.abc/catalog",
            FakeAppleMusicAPI::data({FakeAppleMusicAPI::resource("songs", "1007")}));
        FakeSecretStore secrets;
        secrets.items.insert("com.quon.app.applemusic/developerToken", "dev-token");
        secrets.items.insert("com.quon.app.applemusic/musicUserToken", "user-token");
        auto framework = std::make_shared<AppleMusicWebFramework>(
            AppleMusicWebFramework::Dependencies{rig.transport, &secrets, &rig.defaults});
        awaitTask(framework->ready());

        HouseSession::Dependencies dependencies = rig.dependencies(false);
        dependencies.appleMusic = framework;
        HouseSession &session = rig.start(false, dependencies);

        awaitTask(session.playAppleMusic(AppleSonosIdentity{"library-song-i.abc", "Song", "Artist", "song"},
            AppleMusicAction::play));
        rig.settle();

        const QList<RecordedRequest> asked = web.requestsTo("/v1/me/library/songs/i.abc/catalog");
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().header("Authorization"), std::optional<QByteArray>("Bearer dev-token"));
        QCOMPARE(asked.first().header("Music-User-Token"), std::optional<QByteArray>("user-token"));
        QCOMPARE(session.note(), std::nullopt);
        QCOMPARE(living.state.queue.size(), 1);
        QVERIFY(living.state.queue.first().uri.contains(QStringLiteral("1007")));
    }
};

QTEST_GUILESS_MAIN(HouseSessionAppleHandoffTest)
#include "tst_house_session_apple_handoff.moc"
