/*
 * Checks how an artist's songs are gathered for playback: the order of the list, the batching of
 * album requests, failure, cancellation and caching. Catalogue scripts a fake framework with
 * replies keyed by request line, and its clock drives the cache, so no case waits for real time.
 * Songs come from the top-songs view and, for the wider scope, from the tracks of the artist's
 * albums as well. The batching cases hold album replies with latches and count how many requests
 * are running after each release.
 */
#include "AppleMusic/AppleArtistPlayback.h"
#include "AppleMusic/AppleCatalogItem.h"
#include "Platform/Tasks.h"
#include "support/AsyncTest.h"
#include "support/FakeAppleMusicFramework.h"
#include "support/VirtualClock.h"

#include <QTest>

using Type = AppleMusicItem::Type;
using Scope = AppleArtistSongScope;

namespace {

AppleMusicItem song(const QString &id) { return FakeAppleMusicFramework::item(Type::song, "songs", id, "Song " + id, "Juniper"); }
AppleMusicItem album(const QString &id) { return FakeAppleMusicFramework::item(Type::album, "albums", id, "Album " + id); }

// Cuts the 13 characters of "catalog-song-" from each key, so "catalog-song-10" becomes "10". The
// prefix is assumed, not checked.
QStringList keys(const QList<AppleSonosIdentity> &identities)
{
    QStringList list;
    for (const AppleSonosIdentity &identity : identities)
        list.append(identity.key.mid(QStringLiteral("catalog-song-").size()));
    return list;
}

// An artist "7" with top songs 1 and 2, full albums 10..10+n-1 and a single
// that repeats the first album; album N holds song N and a music video.
struct Catalogue {
    FakeAppleMusicFramework layer;
    VirtualClock clock;
    // Declared after the clock because it is built with the clock's address and must be destroyed
    // before it.
    ArtistSongsCache cache{&clock};

    // Registers one reply for each request line the loader may send. A line reads "catalogResource
    // type/id|relationships|views", so the same artist needs separate entries for no views, for
    // top songs and for the full set.
    explicit Catalogue(int albums = 9)
    {
        AppleMusicItem artist = FakeAppleMusicFramework::item(Type::artist, "artists", "7", "Juniper");
        layer.resourceReplies.insert("catalogResource artists/7||", artist);
        AppleMusicItem top = artist;
        top.views.emplace("top-songs", FakeAppleMusicFramework::collection({song("1"), song("2")}));
        layer.resourceReplies.insert("catalogResource artists/7||top-songs", top);
        // Copied from the top-songs reply, so the full artist carries those songs along with the
        // two album views.
        AppleMusicItem full = top;
        std::vector<AppleMusicItem> fullAlbums;
        for (int index = 0; index < albums; ++index)
            fullAlbums.push_back(album(QString::number(10 + index)));
        full.views.emplace("full-albums", FakeAppleMusicFramework::collection(fullAlbums));
        full.views.emplace("singles", FakeAppleMusicFramework::collection({album("10")}));
        layer.resourceReplies.insert("catalogResource artists/7||top-songs,full-albums,singles", full);
        for (int index = 0; index < albums; ++index) {
            const QString id = QString::number(10 + index);
            AppleMusicItem loaded = album(id);
            // The music video must not reach the song list; the expected lists in the cases below
            // hold no entry for it.
            std::vector<AppleMusicItem> tracks{song(id), FakeAppleMusicFramework::item(Type::musicVideo, "music-videos", "v" + id, "V")};
            if (index == 0)
                tracks.push_back(song("2")); // also a top song
            loaded.relationships.emplace("tracks", FakeAppleMusicFramework::collection(tracks));
            layer.resourceReplies.insert(albumLine(id), loaded);
        }
    }

    static QString albumLine(const QString &id) { return "catalogResource albums/" + id + "|tracks|"; }

    // Runs one load to its end with the shared cache and an empty cancel token. A failed load
    // throws here, in the calling test.
    QList<AppleSonosIdentity> songs(Scope scope, std::optional<QString> id = QString("7"))
    {
        return awaitTask(AppleArtistPlayback::songs(&layer, "Juniper", id, scope, {}, &cache));
    }
};

} // namespace

class AppleArtistPlaybackTest : public QObject {
    Q_OBJECT

private slots:
    void scopes_data()
    {
        QTest::addColumn<int>("albums");
        QTest::addColumn<int>("scope");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("top songs") << 3 << int(Scope::topSongs) << QStringList{"1", "2"};
        // Top songs give 1 and 2, album 10 gives 10 and a repeated 2, albums 11 and 12 add their
        // own songs, and the single repeats album 10. Keeping first places leaves 1, 2, 10, 11,
        // 12.
        QTest::newRow("all songs, repeats once at their first place")
            << 3 << int(Scope::allSongs) << QStringList{"1", "2", "10", "11", "12"};
        QTest::newRow("all songs without albums") << 0 << int(Scope::allSongs) << QStringList{"1", "2"};
    }
    void scopes()
    {
        QFETCH(int, albums);
        QFETCH(int, scope);
        QFETCH(QStringList, expected);
        Catalogue catalogue(albums);
        // For zero albums the full reply is rebuilt from the top-songs one, so full-albums is
        // absent instead of empty and singles is present but empty. Neither form may fail the
        // load.
        if (albums == 0) {
            AppleMusicItem bare = *catalogue.layer.resourceReplies.value("catalogResource artists/7||top-songs");
            bare.views.emplace("singles", FakeAppleMusicFramework::collection({}));
            catalogue.layer.resourceReplies.insert("catalogResource artists/7||top-songs,full-albums,singles", bare);
        }
        QCOMPARE(keys(catalogue.songs(Scope(scope))), expected);
    }

    void albumsAreFetchedFourAtATimeInOrder()
    {
        Catalogue catalogue(9);
        QList<std::shared_ptr<Latch>> held;
        // The latches must exist before the load starts, because the first batch is requested as
        // soon as it does.
        for (int index = 0; index < 9; ++index)
            held.append(catalogue.layer.hold(Catalogue::albumLine(QString::number(10 + index))));
        auto running = TaskHandle<QList<AppleSonosIdentity>>::start([&](CancelToken cancel) {
            return AppleArtistPlayback::songs(&catalogue.layer, "Juniper", QString("7"), Scope::allSongs, cancel,
                &catalogue.cache);
        });
        // The nine albums are fetched as 4, 4 and 1, so four requests are running at first.
        QCOMPARE(catalogue.layer.running(), 4);
        // The last album of the batch finishes first; the next batch waits for all four.
        held[3]->fire();
        held[1]->fire();
        held[0]->fire();
        // Three of the four are done and no new request has started: a batch is not topped up as
        // places become free.
        QCOMPARE(catalogue.layer.running(), 1);
        held[2]->fire();
        QCOMPARE(catalogue.layer.running(), 4);
        // The second batch is released from last to first, again to separate the finishing order
        // from the album order.
        for (int index = 7; index >= 4; --index)
            held[index]->fire();
        QCOMPARE(catalogue.layer.running(), 1);
        held[8]->fire();
        const QList<AppleSonosIdentity> songs = awaitTask(running.result());
        QCOMPARE(catalogue.layer.mostRunning(), 4);
        // The songs follow the order of the albums in the view, not the order in which the replies
        // arrived.
        QCOMPARE(keys(songs), (QStringList{"1", "2", "10", "11", "12", "13", "14", "15", "16", "17", "18"}));
        // keys() looks at ids alone, so one identity is compared in full, with title, artist and
        // kind.
        QCOMPARE(songs.first(), (AppleSonosIdentity{"catalog-song-1", "Song 1", "Juniper", "song"}));
    }

    // Four albums fill exactly one batch. Album 10 succeeds and 11 fails while 12 and 13 are still
    // held; their latches are never fired, so the load can end only by abandoning them.
    void aFailingAlbumFailsTheWholeList()
    {
        Catalogue catalogue(4);
        QList<std::shared_ptr<Latch>> held;
        for (int index = 0; index < 4; ++index)
            held.append(catalogue.layer.hold(Catalogue::albumLine(QString::number(10 + index))));
        catalogue.layer.failures.insert(Catalogue::albumLine("11"), std::make_exception_ptr(AppleCatalogError::unavailable()));
        auto running = TaskHandle<QList<AppleSonosIdentity>>::start([&](CancelToken cancel) {
            return AppleArtistPlayback::songs(&catalogue.layer, "Juniper", QString("7"), Scope::allSongs, cancel,
                &catalogue.cache);
        });
        held[0]->fire();
        held[1]->fire();
        QVERIFY_THROWS_EXCEPTION(AppleCatalogError, awaitTask(running.result()));
        // The siblings still under way were cancelled.
        QCOMPARE(catalogue.layer.running(), 0);
        // A partial list must not be stored, or a later call would be given it as complete.
        QCOMPARE(catalogue.cache.size(), 0);
    }

    void cancellingDuringTheBatchesCachesNothing()
    {
        Catalogue catalogue(2);
        // The latch for album 10 is never opened, which keeps the load in its first batch until it
        // is cancelled.
        auto held = catalogue.layer.hold(Catalogue::albumLine("10"));
        auto running = TaskHandle<QList<AppleSonosIdentity>>::start([&](CancelToken cancel) {
            return AppleArtistPlayback::songs(&catalogue.layer, "Juniper", QString("7"), Scope::allSongs, cancel,
                &catalogue.cache);
        });
        running.cancel();
        // The caller receives a CancellationError, distinct from the catalogue error that a failed
        // album gives.
        QVERIFY_THROWS_EXCEPTION(CancellationError, awaitTask(running.result()));
        QCOMPARE(catalogue.cache.size(), 0);
    }

    // An entry lasts less than 300 seconds: at 299.9 it is still used, and 0.1 later the songs are
    // read again. The hit at 299.9 does not extend its life, since otherwise the last call would
    // find it.
    void cache()
    {
        Catalogue catalogue(1);
        catalogue.songs(Scope::allSongs);
        const int reads = catalogue.layer.calls.size();
        catalogue.clock.advanceSeconds(299.9);
        catalogue.songs(Scope::allSongs);
        QCOMPARE(catalogue.layer.calls.size(), reads);
        // Another scope and the name instead of the id are other keys.
        catalogue.songs(Scope::topSongs);
        QVERIFY(catalogue.layer.calls.size() > reads);
        // Access is checked before the cache.
        catalogue.layer.status = AppleMusicFramework::AuthorizationStatus::denied;
        QVERIFY_THROWS_EXCEPTION(AppleCatalogError, catalogue.songs(Scope::allSongs));
        catalogue.layer.status = AppleMusicFramework::AuthorizationStatus::authorized;
        catalogue.clock.advanceSeconds(0.1);
        const int before = catalogue.layer.calls.size();
        catalogue.songs(Scope::allSongs);
        QVERIFY(catalogue.layer.calls.size() > before);
    }

    void cacheKeepsTheEightNewest()
    {
        VirtualClock clock;
        ArtistSongsCache cache(&clock);
        for (int index = 0; index < 9; ++index) {
            // An empty list is stored as a value like any other, so value() tells "nothing stored"
            // from "no songs".
            cache.store({}, QString::number(index));
            clock.advanceSeconds(1);
        }
        // The ninth store pushes out the oldest entry, "0", while "1" to "8" remain.
        QCOMPARE(cache.size(), 8);
        QVERIFY(!cache.value("0"));
        QVERIFY(cache.value("1"));
        // "1" was stored at second 1 and the clock stood at 9, so it now shows 301 and the age is
        // 300, which counts as expired. "8" is 293 seconds old and still valid.
        clock.advanceSeconds(292); // "1" is 300 s old now
        QVERIFY(!cache.value("1"));
        QVERIFY(cache.value("8"));
    }

    void noArtistIsUnavailable()
    {
        Catalogue catalogue(1);
        // An empty optional makes the framework answer that there is no such artist, as opposed to
        // failing the request.
        catalogue.layer.resourceReplies.insert("catalogResource artists/404||", std::nullopt);
        try {
            catalogue.songs(Scope::topSongs, QString("404"));
            QFAIL("a list without an artist");
        } catch (const AppleCatalogError &error) {
            QCOMPARE(error.which(), AppleCatalogError::Case::unavailable);
        }
    }

    // The second "1" is a repeat, "x" is not a numeric song id and "2" is an album, which leaves 1
    // and 3 in their original order.
    void uniqueKeepsPlayableSongsOnce()
    {
        const QList<AppleSonosIdentity> identities{{"catalog-song-1", "A", "", "song"}, {"catalog-song-1", "B", "", "song"},
            {"catalog-song-x", "C", "", "song"}, {"catalog-album-2", "D", "", "album"}, {"catalog-song-3", "E", "", "song"}};
        QCOMPARE(keys(AppleArtistPlayback::unique(identities)), (QStringList{"1", "3"}));
    }
};

QTEST_GUILESS_MAIN(AppleArtistPlaybackTest)
#include "tst_appleartistplayback.moc"
