// A library item handed to a room is resolved through the Apple Music layer,
// which signs the library-to-catalogue request with both tokens.
#include "AppleMusic/AppleArtistPlayback.h"
#include "AppleMusic/AppleMusicWebFramework.h"
#include "Session/HouseSession.h"
#include "support/FakeAppleMusicAPI.h"
#include "support/FakeAppleMusicFramework.h"
#include "support/FakeSecretStore.h"
#include "support/SessionRig.h"

#include <QJsonArray>
#include <QTest>

// Checks that Apple Music songs reach the queue of a room's speaker, with the Sonos side and the
// Apple Music replies both scripted. One test drives the real web framework against a fake web API
// and follows a single library song from request headers to queue entry. The other gives the
// session a loader over a fake framework, then watches the progress texts while a two-page artist
// list is queued or cancelled. Both boot the session only after the rig has its speaker, player
// and group, and both judge the result by the queue held in the fake speaker.
class HouseSessionAppleHandoffTest : public QObject {
    Q_OBJECT

private slots:
    void librarySongIsResolvedWithBothTokens()
    {
        // One id ties the fake speaker to the player and to the group's only member, so what the
        // session queues for the room can be read back from living.state.
        const QString speakerID = QStringLiteral("RINCON_A01400");
        SessionRig rig;
        FakeSpeaker &living = rig.addSpeaker(speakerID, QStringLiteral("Living Room"));
        rig.addHousehold();
        rig.api.addPlayer("H1", speakerID, "Living Room", SessionRig::websocketFor(living));
        rig.api.addGroup("H1", "g1", "Living Room", {speakerID}, "PLAYBACK_STATE_PLAYING");

        FakeAppleMusicAPI web;
        QVERIFY(web.start(rig.defaults));
        // The library id i.abc maps to catalogue id 1007. The two differ, so finding 1007 in the
        // queued URI at the end proves that the looked-up id was used.
        web.reply("/v1/me/library/songs/i.abc/catalog",
            FakeAppleMusicAPI::data({FakeAppleMusicAPI::resource("songs", "1007")}));
        FakeSecretStore secrets;
        secrets.items.insert("com.quon.app.applemusic/developerToken", "dev-token");
        secrets.items.insert("com.quon.app.applemusic/musicUserToken", "user-token");
        auto framework = std::make_shared<AppleMusicWebFramework>(
            AppleMusicWebFramework::Dependencies{rig.transport, &secrets, &rig.defaults});
        awaitTask(framework->ready());

        HouseSession &session = rig.boot(
            {.adjust = [&](HouseSession::Dependencies &dependencies) { dependencies.appleMusic = framework; }});

        awaitTask(session.playAppleMusic(AppleSonosIdentity{"library-song-i.abc", "Song", "Artist", "song"},
            AppleMusicAction::play));
        QVERIFY(rig.settle());

        const QList<RecordedRequest> asked = web.requestsTo("/v1/me/library/songs/i.abc/catalog");
        // A failed QCOMPARE leaves the test here, so first() below is not called on an empty list.
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().header("Authorization"), std::optional<QByteArray>("Bearer dev-token"));
        QCOMPARE(asked.first().header("Music-User-Token"), std::optional<QByteArray>("user-token"));
        QCOMPARE(session.note(), std::nullopt);
        QCOMPARE(living.state.queue.size(), 1);
        QVERIFY(living.state.queue.first().uri.contains(QStringLiteral("1007")));
    }

    void artistQueueLoadsTheArtistsSongs_data()
    {
        QTest::addColumn<bool>("stopEarly");
        QTest::addColumn<int>("queued");
        QTest::newRow("whole list") << false << 120;
        // Cancelling on the text 1/120 still leaves one song, as that text appears once the first
        // song is in the queue.
        QTest::newRow("stopped after the first song") << true << 1;
    }
    void artistQueueLoadsTheArtistsSongs()
    {
        QFETCH(bool, stopEarly);
        QFETCH(int, queued);
        const QString speakerID = QStringLiteral("RINCON_A01400");
        SessionRig rig;
        FakeSpeaker &living = rig.addSpeaker(speakerID, QStringLiteral("Living Room"));
        rig.addHousehold();
        rig.api.addPlayer("H1", speakerID, "Living Room", SessionRig::websocketFor(living));
        rig.api.addGroup("H1", "g1", "Living Room", {speakerID}, "PLAYBACK_STATE_PLAYING");
        HouseSession &session = rig.boot();

        // 120 top songs in two pages.
        FakeAppleMusicFramework layer;
        std::vector<AppleMusicItem> first;
        std::vector<AppleMusicItem> second;
        for (int index = 1; index <= 120; ++index) {
            // Ids run from 1001 to 1120: index 100 gives 1100, the last of the first page, and
            // index 101 gives 1101, the first of the second.
            AppleMusicItem song = FakeAppleMusicFramework::item(AppleMusicItem::Type::song, "songs",
                QString::number(1000 + index), "Song", "Juniper");
            (index <= 100 ? first : second).push_back(song);
        }
        AppleMusicItem artist = FakeAppleMusicFramework::item(AppleMusicItem::Type::artist, "artists", "7", "Juniper");
        layer.resourceReplies.insert("catalogResource artists/7||", artist);
        // The next-page path given here has to match the one in the nextBatch key below, or the
        // second page of 20 songs is not found.
        artist.views.emplace("top-songs", FakeAppleMusicFramework::collection(first, QString("/top?offset=100")));
        layer.resourceReplies.insert("catalogResource artists/7||top-songs", artist);
        layer.nextReplies.insert("nextBatch /top?offset=100|100", FakeAppleMusicFramework::collection(second));

        QStringList shown;
        // Cancels from inside the progress signal, so the stop falls at a fixed song and not at a
        // moment that depends on timing. A cleared progress is recorded as an empty string.
        QObject::connect(&session, &HouseSession::artistQueueProgressChanged, &session, [&] {
            shown.append(session.artistQueueProgress().value_or(QString()));
            if (stopEarly && shown.last() == QStringLiteral("Adding songs · 1/120"))
                session.cancelArtistQueue();
        });
        // The loader holds layer and cache by reference, so both must outlive the loading; the
        // wait for musicQueueBusy below keeps them in scope.
        ArtistSongsCache cache;
        session.startAppleMusicSongs(HouseSession::SongOrder::listed, [&layer, &cache](CancelToken cancel) {
            return AppleArtistPlayback::songs(&layer, "Juniper", QString("7"), AppleArtistSongScope::topSongs, cancel, &cache);
        });
        QVERIFY(waitUntil([&] { return !session.musicQueueBusy(); }));
        rig.settle();

        QCOMPARE(shown.first(), QStringLiteral("Loading artist…"));
        QVERIFY(shown.contains(QStringLiteral("Adding songs · 1/120")));
        // Covers both rows: the full count must appear when the list runs through and must not
        // appear after the stop.
        QCOMPARE(shown.contains(QStringLiteral("Adding songs · 120/120")), !stopEarly);
        QCOMPARE(shown.last(), QString());
        QCOMPARE(living.state.queue.size(), queued);
        // Song 1001 leads the list, so the listed order was kept.
        QVERIFY(living.state.queue.first().uri.contains(QStringLiteral("1001")));
    }
};

// The class with Q_OBJECT lives in a .cpp file, so its moc output is included below to be compiled
// with it.
QTEST_GUILESS_MAIN(HouseSessionAppleHandoffTest)
#include "tst_house_session_apple_handoff.moc"
