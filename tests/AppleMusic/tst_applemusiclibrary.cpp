/*
 * Checks how library pages, the library model and the For You shelves are built from Apple Music
 * replies. Section and search loads run through the real web framework against a fake HTTP API,
 * which pins the exact request sent. The other loader tests use a fake framework whose replies,
 * holds and failures are looked up by a text line naming the call, so these must be set before the
 * call is made. The model tests pass in their own loader lambdas and, where timing matters, a
 * clock that moves only when told to. Results are mostly reduced to id lists, so both content and
 * order are compared.
 */
#include "AppleMusic/AppleMusicForYou.h"
#include "AppleMusic/AppleMusicLibrary.h"
#include "AppleMusic/AppleMusicLibraryModel.h"
#include "AppleMusic/AppleMusicWebFramework.h"
#include "Platform/Json.h"
#include "Platform/KeyValueStore.h"
#include "support/AsyncTest.h"
#include "support/FakeAppleMusicAPI.h"
#include "support/FakeAppleMusicFramework.h"
#include "support/FakeSecretStore.h"
#include "support/VirtualClock.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

// Lets an item travel through a QTest data column: contents_data stores it with addColumn and
// contents reads it back with QFETCH. It has to stand before either use.
Q_DECLARE_METATYPE(AppleLibraryItem)

using Type = AppleMusicItem::Type;
using namespace std::chrono_literals;

namespace {

// Reduces items to their ids in page order, so one QCOMPARE checks content, order and duplicates.
// The id carries the kind in front: a library song "i.1" reads "song-i.1".
QStringList ids(const QList<AppleLibraryItem> &items)
{
    QStringList list;
    for (const AppleLibraryItem &item : items)
        list.append(item.id());
    return list;
}

// The same for catalogue items, whose ids carry a different prefix: a playlist "mix" reads
// "Playlists-mix", not "playlist-mix".
QStringList ids(const QList<AppleCatalogItem> &items)
{
    QStringList list;
    for (const AppleCatalogItem &item : items)
        list.append(item.id());
    return list;
}

// Each item made here has the artist "Artist", and the name "N" unless one is given. Tests that
// depend on sorting or on titles must therefore pass a name of their own.
AppleMusicItem item(Type type, const QString &apiType, const QString &id, const QString &name = "N")
{
    return FakeAppleMusicFramework::item(type, apiType, id, name, QStringLiteral("Artist"));
}

// Without a next value the collection is the last of its chain; with one, the loaders ask the
// layer for that path as a "nextBatch" call.
AppleMusicCollection collection(std::vector<AppleMusicItem> items, const std::optional<QString> &next = {})
{
    return FakeAppleMusicFramework::collection(std::move(items), next);
}

// Builds a page of library songs for the model tests, so pageOf({"i.1"}) shows up in ids() as
// "song-i.1". An empty next means that no page follows.
AppleLibraryPage pageOf(const QStringList &songIDs, AppleLibraryPage::Next next = {})
{
    AppleLibraryPage page;
    for (const QString &id : songIDs)
        page.items.append(AppleLibraryItem::song(item(Type::song, "library-songs", id)));
    page.next = std::move(next);
    return page;
}

// A layer over the web fake with both tokens.
struct WebRig {
    MemoryStore settings;
    FakeAppleMusicAPI api;
    FakeSecretStore secrets;
    // Declared last so that it is destroyed first: it was given plain pointers to the secrets and
    // settings above, which must outlive it.
    std::unique_ptr<AppleMusicWebFramework> framework;

    WebRig()
    {
        // The fake API takes the settings store before the framework is built on that same store;
        // keep this order.
        api.start(settings);
        secrets.items.insert("com.quon.app.applemusic/developerToken", "d");
        secrets.items.insert("com.quon.app.applemusic/musicUserToken", "u");
        framework = std::make_unique<AppleMusicWebFramework>(
            AppleMusicWebFramework::Dependencies{std::make_shared<NetworkTransport>(), &secrets, &settings});
        // Waits until the framework reports ready, so that a test's own load starts from a settled
        // state.
        awaitTask(framework->ready());
    }
};

// The id doubles as the name, so rows need to spell out only one value.
QJsonObject resource(const QString &type, const QString &id) { return FakeAppleMusicAPI::resource(type, id, {{"name", id}}); }

} // namespace

// Each private slot is one test. A slot ending in _data fills the rows for the slot of the same
// name, which then runs once per row with fresh fakes.
class AppleMusicLibraryTest : public QObject {
    Q_OBJECT

private slots:
    void sectionsAndSearch_data()
    {
        // The path is what the fake reply is filed under, while the target is the whole request
        // expected on the wire, query included. The last column says whether the page must offer a
        // next one.
        QTest::addColumn<int>("section");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("more");
        using S = AppleLibrarySection;
        // Two albums among a playlist and a station. The recent section must drop the other kinds
        // and keep the albums in reply order, l.1 before l.2.
        const QJsonArray mixed{resource("library-playlists", "p.1"), resource("library-albums", "l.1"),
            resource("stations", "ra.1"), resource("library-albums", "l.2")};
        // This section asks for 25 entries at a time, where the other sections below ask for 50.
        QTest::newRow("recently added keeps albums")
            << int(S::recent) << "" << "/v1/me/library/recently-added" << QByteArray("/v1/me/library/recently-added?limit=25")
            << FakeAppleMusicAPI::data(mixed) << QStringList{"album-l.1", "album-l.2"} << false;
        // The only section row whose reply carries a next link, hence the only one that expects
        // more.
        QTest::newRow("playlists") << int(S::playlists) << "" << "/v1/me/library/playlists"
                                   << QByteArray("/v1/me/library/playlists?limit=50")
                                   << FakeAppleMusicAPI::data({resource("library-playlists", "p.1")}, "/v1/me/library/playlists?offset=50")
                                   << QStringList{"playlist-p.1"} << true;
        QTest::newRow("albums") << int(S::albums) << "" << "/v1/me/library/albums" << QByteArray("/v1/me/library/albums?limit=50")
                                << FakeAppleMusicAPI::data({resource("library-albums", "l.1")}) << QStringList{"album-l.1"} << false;
        QTest::newRow("artists") << int(S::artists) << "" << "/v1/me/library/artists"
                                 << QByteArray("/v1/me/library/artists?limit=50")
                                 << FakeAppleMusicAPI::data({resource("library-artists", "r.1")}) << QStringList{"artist-r.1"} << false;
        QTest::newRow("songs") << int(S::songs) << "" << "/v1/me/library/songs" << QByteArray("/v1/me/library/songs?limit=50")
                               << FakeAppleMusicAPI::data({resource("library-songs", "i.1")}) << QStringList{"song-i.1"} << false;
        // A search reply holds one group per kind, each with its own data and its own next link.
        const QJsonObject results{{"results",
            QJsonObject{{"library-songs", FakeAppleMusicAPI::data({resource("library-songs", "i.1")})},
                {"library-playlists", FakeAppleMusicAPI::data({resource("library-playlists", "p.1")})},
                {"library-albums", FakeAppleMusicAPI::data({resource("library-albums", "l.1")})},
                {"library-artists", FakeAppleMusicAPI::data({resource("library-artists", "r.1")})}}}};
        // A single space is not an empty query: it is sent as "+" and turns the load into a
        // search, although the section says albums. The items come out as artists, albums,
        // playlists, songs, which is not the order of the types in the request.
        QTest::newRow("search whatever the section, one space counts")
            << int(S::albums) << " " << "/v1/me/library/search"
            << QByteArray("/v1/me/library/search?term=+&types=library-songs,library-albums,library-playlists,library-artists&limit=25")
            << results << QStringList{"artist-r.1", "album-l.1", "playlist-p.1", "song-i.1"} << false;
        // Playlists and artists are absent altogether, which must count as no results and not as
        // an error. One group with a next link, here the songs, is enough for the whole page to
        // have more.
        const QJsonObject noArtists{{"results",
            QJsonObject{{"library-songs", FakeAppleMusicAPI::data({resource("library-songs", "i.1")}, "/v1/me/library/search?offset=1")},
                {"library-albums", FakeAppleMusicAPI::data({resource("library-albums", "l.1")})}}}};
        QTest::newRow("search without artists, songs have more")
            << int(S::songs) << "x" << "/v1/me/library/search"
            << QByteArray("/v1/me/library/search?term=x&types=library-songs,library-albums,library-playlists,library-artists&limit=25")
            << noArtists << QStringList{"album-l.1", "song-i.1"} << true;
    }
    void sectionsAndSearch()
    {
        QFETCH(int, section);
        QFETCH(QString, query);
        QFETCH(QString, path);
        QFETCH(QByteArray, target);
        QFETCH(QJsonObject, reply);
        QFETCH(QStringList, expected);
        QFETCH(bool, more);
        // A new rig per row, so no reply or request carries over from the row before.
        WebRig rig;
        rig.api.reply(path, reply);
        const AppleLibraryPage page =
            awaitTask(AppleMusicLibrary::load(rig.framework.get(), AppleLibrarySection(section), query));
        // Looks at the last request only, so whatever was sent before the load does not matter.
        QCOMPARE(rig.api.requests().constLast().target, target);
        QCOMPARE(ids(page.items), expected);
        QCOMPARE(bool(page.next), more);
    }

    void searchPagesContinueOnlyTheKindsWithMore()
    {
        FakeAppleMusicFramework layer;
        // The fake finds replies by this exact line: call, term, kinds in order, then the limit.
        // Changing the order of the kinds or the limit in the loader breaks the lookup. The limit
        // here is 50, although the web rows above show the same kind of load going out with
        // limit=25.
        const QString line = "searchLibrary x|library-songs,library-albums,library-playlists,library-artists|50";
        AppleMusicSearchResults results;
        // Songs and albums have a next link and artists have none, so the second page must start
        // two batches, not three.
        results.groups.emplace("library-songs", collection({item(Type::song, "library-songs", "i.1")}, "/songs?offset=1"));
        results.groups.emplace("library-albums", collection({item(Type::album, "library-albums", "l.1")}, "/albums?offset=1"));
        results.groups.emplace("library-artists", collection({item(Type::artist, "library-artists", "r.1")}));
        layer.searchReplies.insert(line, results);
        layer.nextReplies.insert("nextBatch /songs?offset=1|50", collection({item(Type::song, "library-songs", "i.2")}));
        // A batch without a value means that this kind has ended. It adds no items and must not
        // stop the songs from coming through.
        layer.nextReplies.insert("nextBatch /albums?offset=1|50", std::nullopt);
        // Both holds are placed before anything starts, so the batches stay open long enough to be
        // counted.
        auto songsHeld = layer.hold("nextBatch /songs?offset=1|50");
        auto albumsHeld = layer.hold("nextBatch /albums?offset=1|50");

        const AppleLibraryPage first = awaitTask(AppleMusicLibrary::load(&layer, AppleLibrarySection::songs, "x"));
        QVERIFY(first.next);
        // Started as a task of its own because it cannot finish until the latches fire. It refers
        // to the first page, which therefore has to stay in scope until the result is in.
        auto second = TaskHandle<AppleLibraryPage>::start([&](CancelToken token) { return first.next(token); });
        // Both batches are under way at once.
        QCOMPARE(layer.running(), 2);
        // The albums finish first although the songs were listed first. The page must wait for
        // both.
        albumsHeld->fire();
        songsHeld->fire();
        const AppleLibraryPage page = awaitTask(second.result());
        QCOMPARE(ids(page.items), QStringList{"song-i.2"});
        // The songs' batch came without a next link and the albums ended, so nothing is left to
        // continue.
        QVERIFY(!page.next);
    }

    void aFailingSearchBatchCancelsTheOthers()
    {
        FakeAppleMusicFramework layer;
        AppleMusicSearchResults results;
        // Empty groups still count as having more as long as they carry a next link, so both of
        // these start a batch.
        results.groups.emplace("library-songs", collection({}, "/songs?offset=1"));
        results.groups.emplace("library-artists", collection({}, "/artists?offset=1"));
        layer.searchReplies.insert("searchLibrary x|library-songs,library-albums,library-playlists,library-artists|50", results);
        auto songsHeld = layer.hold("nextBatch /songs?offset=1|50");
        // This latch is dropped and never fired, so the artists' batch can end only by being
        // cancelled.
        layer.hold("nextBatch /artists?offset=1|50");
        // The songs' batch is held as well as set to fail, so the failure comes while the artists'
        // batch is still waiting.
        layer.failures.insert("nextBatch /songs?offset=1|50", std::make_exception_ptr(AppleCatalogError::unavailable()));
        const AppleLibraryPage first = awaitTask(AppleMusicLibrary::load(&layer, AppleLibrarySection::songs, "x"));
        auto second = TaskHandle<AppleLibraryPage>::start([&](CancelToken token) { return first.next(token); });
        songsHeld->fire();
        QVERIFY_THROWS_EXCEPTION(AppleCatalogError, awaitTask(second.result()));
        // No batch is left running, which shows that the error did not just reach the caller but
        // also ended the artists' batch.
        QCOMPARE(layer.running(), 0);
    }

    void aChainEndsWithAnEmptyPage()
    {
        FakeAppleMusicFramework layer;
        layer.nextReplies.insert("nextBatch /more|50", std::nullopt);
        // Feeds the collection to page() directly, with the mapper that turns each raw item into a
        // library item. The link "/more" gives the page its next, but that batch turns out to have
        // no value.
        const AppleLibraryPage page = AppleMusicLibrary::page(&layer,
            collection({item(Type::song, "library-songs", "i.1")}, "/more"),
            [](const AppleMusicItem &value) { return std::optional<AppleLibraryItem>(AppleLibraryItem::song(value)); });
        QVERIFY(page.next);
        const AppleLibraryPage last = awaitTask(page.next({}));
        // A link that leads nowhere gives an empty page without a next, not an error, so callers
        // must accept a last page with no items.
        QVERIFY(last.items.isEmpty());
        QVERIFY(!last.next);
    }

    void contents_data()
    {
        QTest::addColumn<AppleLibraryItem>("item");
        // The calls are the full list, in order, of what the layer may be asked; an empty list
        // means that the contents come without any request.
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("expected");
        // The number at the end of the URL decides the request: 456 is asked for in the catalogue,
        // and the library id l.1 is not used. The next row has the same album without a URL and
        // falls back to the library.
        AppleMusicItem playable = item(Type::album, "library-albums", "l.1");
        playable.url = QUrl("https://music.apple.com/us/album/a-title/456");
        QTest::newRow("playable album from the catalogue")
            << AppleLibraryItem::album(playable) << QStringList{"relationship catalog albums/456/tracks|50"}
            << QStringList{"song-1", "track-2"};
        QTest::newRow("library album") << AppleLibraryItem::album(item(Type::album, "library-albums", "l.1"))
                                       << QStringList{"relationship library albums/l.1/tracks|50"} << QStringList{"song-i.1"};
        QTest::newRow("library playlist") << AppleLibraryItem::playlist(item(Type::playlist, "library-playlists", "p.1"))
                                          << QStringList{"relationship library playlists/p.1/tracks|50"} << QStringList();
        // A song has no contents, so it gives an empty page and no call.
        QTest::newRow("song") << AppleLibraryItem::song(item(Type::song, "library-songs", "i.1")) << QStringList()
                              << QStringList();
        // A preview item gets its tracks from the built-in data, so the layer is not asked even
        // though one is passed in.
        QTest::newRow("preview") << AppleMusicLibrary::demoItems().at(0) << QStringList()
                                 << QStringList{"library-song", "library-song-2"};
        // The albums arrive as l.a "Zebra" and l.b "Apple". Sorted by title, l.b is read first, so
        // i.3 comes before i.1. Tracks are asked for 100 at a time here, against 50 for a single
        // album.
        QTest::newRow("artist's songs through its albums, by album title")
            << AppleLibraryItem::artist(item(Type::artist, "library-artists", "r.1"))
            << QStringList{"relationship library artists/r.1/albums|50", "relationship library albums/l.b/tracks|100",
                   "relationship library albums/l.a/tracks|100"}
            << QStringList{"song-i.3", "song-i.1"};
    }
    void contents()
    {
        QFETCH(AppleLibraryItem, item);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, expected);
        FakeAppleMusicFramework layer;
        MemoryStore settings;
        // The leading colons are needed: QFETCH above declared a local named item, which hides the
        // helper function. The music video in this album stays in the list as "track-2".
        layer.collectionReplies.insert("relationship catalog albums/456/tracks|50",
            collection({::item(Type::song, "songs", "1"), ::item(Type::musicVideo, "music-videos", "2")}));
        layer.collectionReplies.insert("relationship library albums/l.1/tracks|50",
            collection({::item(Type::song, "library-songs", "i.1")}));
        // A playlist without tracks gives an empty page, not an error.
        layer.collectionReplies.insert("relationship library playlists/p.1/tracks|50", collection({}));
        layer.collectionReplies.insert("relationship library artists/r.1/albums|50",
            collection({::item(Type::album, "library-albums", "l.a", "Zebra"), ::item(Type::album, "library-albums", "l.b", "Apple")}));
        // The library music video v.1 is left out of the artist's songs, whereas the catalogue
        // album above keeps its video.
        layer.collectionReplies.insert("relationship library albums/l.a/tracks|100",
            collection({::item(Type::song, "library-songs", "i.1"), ::item(Type::musicVideo, "library-music-videos", "v.1")}));
        layer.collectionReplies.insert("relationship library albums/l.b/tracks|100",
            collection({::item(Type::song, "library-songs", "i.3")}));
        const AppleLibraryPage page = awaitTask(AppleMusicLibrary::contents(&layer, item, &settings));
        // Compares the whole call log, so an extra request or a changed order fails the row even
        // when the items are right.
        QCOMPARE(layer.calls, calls);
        QCOMPARE(ids(page.items), expected);
        QVERIFY(!page.next);
    }

    // The library model.

    void requestKeys()
    {
        VirtualClock clock;
        QStringList fetched;
        bool fail = true;
        // The loader logs each fetch as "section|term" and reads the fail flag by reference, so
        // the test can turn failure off between loads.
        AppleMusicLibraryModel model(
            [&](AppleLibrarySection section, QString term, CancelToken) -> QCoro::Task<AppleLibraryPage> {
                fetched.append(AppleLibrarySections::rawValue(section) + "|" + term);
                if (fail)
                    throw AppleCatalogError::unavailable();
                co_return pageOf({"i.1"});
            },
            &clock);
        // The last argument is the request key, which the model uses to tell a repeated load from
        // a new one. The clock is never advanced in this test, so a load with an empty term must
        // not wait on it.
        awaitTask(model.load(AppleLibrarySection::albums, "", false, QString("1|0")));
        QCOMPARE(model.error(), std::optional<QString>(AppleMusicLibraryModel::failureText));
        QVERIFY(model.items().isEmpty());
        // After a failure the same key loads again; after a clean load it does not.
        fail = false;
        awaitTask(model.load(AppleLibrarySection::albums, "", false, QString("1|0")));
        awaitTask(model.load(AppleLibrarySection::albums, "", false, QString("1|0")));
        // Three loads with the same key make two fetches: the failed one and its retry. The third
        // finds the key already loaded.
        QCOMPARE(fetched, (QStringList{"Albums|", "Albums|"}));
        QCOMPARE(ids(model.items()), QStringList{"song-i.1"});
        // No key always loads.
        awaitTask(model.load(AppleLibrarySection::albums, "", false, std::nullopt));
        awaitTask(model.load(AppleLibrarySection::albums, "", false, std::nullopt));
        // Two more loads without a key add two fetches, from 2 to 4, although the section and term
        // have not changed.
        QCOMPARE(fetched.size(), 4);
    }

    void searchWaitsAndAsksForTheArtistAlone()
    {
        VirtualClock clock;
        QStringList fetched;
        AppleMusicLibraryModel model(
            [&](AppleLibrarySection, QString term, CancelToken) -> QCoro::Task<AppleLibraryPage> {
                fetched.append(term);
                co_return pageOf({});
            },
            &clock);
        // Runs as a separate task because the load waits on the virtual clock, which this test has
        // to move meanwhile.
        auto load = TaskHandle<void>::start([&](CancelToken cancel) {
            return model.load(AppleLibrarySection::songs, "  songs by Björk ", false, QString("1"), cancel);
        });
        clock.advance(299ms);
        // At 299 ms nothing has been fetched, yet the model already reports loading, so the wait
        // itself counts as loading.
        QVERIFY(fetched.isEmpty());
        QVERIFY(model.loading());
        // The wait ends at exactly 300 ms.
        clock.advance(1ms);
        awaitTask(load.result());
        // "  songs by Björk " is trimmed, loses its "songs by" and is folded to lower case without
        // accents before the loader sees it.
        QCOMPARE(fetched, QStringList{"bjork"});
        QVERIFY(!model.loading());
    }

    void loadMoreAppendsOnlyNewItems()
    {
        // Neither a loader nor a clock is needed, since the first page is passed straight to
        // loadPage and later ones come from each page's next.
        AppleMusicLibraryModel model({}, nullptr);
        int calls = 0;
        bool fail = true;
        AppleLibraryPage::Next third = [](CancelToken) -> QCoro::Task<AppleLibraryPage> { co_return pageOf({"i.9"}); };
        AppleLibraryPage::Next second = [&](CancelToken) -> QCoro::Task<AppleLibraryPage> {
            ++calls;
            if (fail)
                throw AppleCatalogError::unavailable();
            // Overlaps on purpose: i.2 and i.1 are already shown and i.3 occurs twice. Only one
            // i.3 may be added, so the check has to cover the incoming page as well as the items
            // already there.
            co_return pageOf({"i.2", "i.1", "i.3", "i.3"}, third);
        };
        awaitTask(model.loadPage([&](CancelToken) -> QCoro::Task<AppleLibraryPage> { co_return pageOf({"i.1", "i.2"}, second); }));
        awaitTask(model.loadMore());
        QCOMPARE(model.error(), std::optional<QString>(AppleMusicLibraryModel::moreFailureText));
        // A failed load more keeps the items and the next page, and sets its own error text, so
        // the same step can be tried again.
        QCOMPARE(ids(model.items()), (QStringList{"song-i.1", "song-i.2"}));
        QVERIFY(model.hasMore());
        fail = false;
        awaitTask(model.loadMore());
        // The retry ran the same next again, since the failure had not used it up. Success also
        // clears the error.
        QCOMPARE(calls, 2);
        QCOMPARE(model.error(), std::nullopt);
        QCOMPARE(ids(model.items()), (QStringList{"song-i.1", "song-i.2", "song-i.3"}));
        awaitTask(model.loadMore());
        QCOMPARE(ids(model.items()).constLast(), QStringLiteral("song-i.9"));
        QVERIFY(!model.hasMore());
        // With no page left this returns without an error and without running the second page's
        // loader again.
        awaitTask(model.loadMore());
        QCOMPARE(calls, 2);
    }

    void aNewFirstPageSupersedesLoadMore()
    {
        AppleMusicLibraryModel model({}, nullptr);
        // The latch is shared with the lambda, so it stays alive for as long as the slow page may
        // still wait on it.
        auto held = std::make_shared<Latch>();
        AppleLibraryPage::Next slow = [held](CancelToken) -> QCoro::Task<AppleLibraryPage> {
            co_await *held;
            co_return pageOf({"i.late"});
        };
        awaitTask(model.loadPage([&](CancelToken) -> QCoro::Task<AppleLibraryPage> { co_return pageOf({"i.1"}, slow); }));
        // Stays open on the latch, which leaves a load more under way when the new first page
        // starts.
        auto more = TaskHandle<void>::start([&](CancelToken cancel) { return model.loadMore(cancel); });
        QVERIFY(model.loadingMore());
        // Another load more while one runs does nothing.
        awaitTask(model.loadMore());
        // A second latch holds the new first page as well, so the state between its start and its
        // result can be checked.
        auto fresh = std::make_shared<Latch>();
        auto page = TaskHandle<void>::start([&](CancelToken cancel) {
            return model.loadPage([fresh](CancelToken) -> QCoro::Task<AppleLibraryPage> {
                co_await *fresh;
                co_return pageOf({"i.new"});
            }, cancel);
        });
        // Starting a first page takes effect at once: the old items go, the load more no longer
        // counts, and loading is reported instead.
        QVERIFY(!model.loadingMore());
        QVERIFY(model.loading());
        QVERIFY(model.items().isEmpty());
        // The old load more finishes only now, after it was superseded. Its "i.late" must be
        // dropped rather than appended to the emptied list.
        held->fire();
        awaitTask(more.result());
        QVERIFY(model.items().isEmpty());
        fresh->fire();
        awaitTask(page.result());
        QCOMPARE(ids(model.items()), QStringList{"song-i.new"});
        QVERIFY(!model.loading());
    }

    void previewLibrary_data()
    {
        QTest::addColumn<int>("section");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        // The preview data has other kinds too, but the recent section lists only the album, as it
        // does for the real library.
        QTest::newRow("recently added shows the albums") << int(AppleLibrarySection::recent) << "" << QStringList{"library-album"};
        QTest::newRow("songs") << int(AppleLibrarySection::songs) << "" << QStringList{"library-song", "library-song-2"};
        // Matches an album and a song although the section is playlists, so a search ignores the
        // section here as well. Case and the hyphen do not count in the match.
        QTest::newRow("search across sections, folded")
            << int(AppleLibrarySection::playlists) << "HARBOUR-lights" << QStringList{"library-album", "library-song-2"};
        QTest::newRow("search by artist line") << int(AppleLibrarySection::songs) << "marlowe"
                                               << QStringList{"library-album", "library-artist", "library-song", "library-song-2"};
    }
    void previewLibrary()
    {
        QFETCH(int, section);
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        VirtualClock clock;
        int calls = 0;
        // The loader only counts its calls. Preview loads must leave the count at zero.
        AppleMusicLibraryModel model(
            [&](AppleLibrarySection, QString, CancelToken) -> QCoro::Task<AppleLibraryPage> {
                ++calls;
                co_return pageOf({});
            },
            &clock);
        // The third argument asks for the preview library. The clock stands still, so a preview
        // search has to finish without the 300 ms wait of a real one.
        awaitTask(model.load(AppleLibrarySection(section), query, true, QString("1")));
        QCOMPARE(ids(model.items()), expected);
        QCOMPARE(calls, 0);
    }

    // For You.

    void shelves()
    {
        using K = AppleCatalogItem::Kind;
        // The id serves as the name too, and the kind supplies the prefix seen in the expected
        // shelves.
        auto catalog = [](const QString &id, K kind) {
            return AppleCatalogItem{id, id, "Apple Music", std::nullopt, std::nullopt, std::nullopt, kind};
        };
        // The last field of each group lists the ids of its personal mixes. "mix" is marked in r1
        // but not in r2, "st" occurs in both, and r3 marks "plain", which it does not contain.
        const QList<AppleRecommendationGroup> groups{
            {"r1", "First", QString("Because"), {catalog("mix", K::playlist), catalog("st", K::station), catalog("plain", K::playlist)},
                {"mix"}},
            {"r2", "Second", std::nullopt, {catalog("mix", K::playlist), catalog("st", K::station)}, {}},
            {"r3", "Third", std::nullopt, {catalog("other", K::playlist), catalog("al", K::album)}, {"plain"}},
        };
        const QList<AppleForYouSection> sections = AppleMusicForYou::sections(groups);
        QStringList shelves;
        for (const AppleForYouSection &section : sections)
            shelves.append(section.id + ":" + ids(section.items).join(","));
        // "mix" and "st" move to shared shelves at the front, once each, and are taken out of
        // their groups. That leaves r2 empty, so it disappears. "plain" stays in r1, since r3's
        // mark does not move it.
        QCOMPARE(shelves, (QStringList{"personal-mixes:Playlists-mix", "personal-stations:Stations-st", "r1:Playlists-plain",
                              "r3:Playlists-other,Albums-al"}));
        // The mixes shelf has a subtitle of its own, the stations shelf has none, and r1 keeps the
        // one from its group.
        QCOMPARE(sections.at(0).subtitle, std::optional<QString>("Your mixes from Apple Music"));
        QCOMPARE(sections.at(1).subtitle, std::nullopt);
        QCOMPARE(sections.at(2).subtitle, std::optional<QString>("Because"));
    }

    void recommendationGroups()
    {
        AppleMusicItem recommendation = item(Type::recommendation, "personal-recommendation", "rec");
        // Without a name the group must fall back to a general title, checked below.
        recommendation.name.clear();
        AppleMusicItem mix = item(Type::playlist, "playlists", "pl.1");
        // Both "personal-mix" and "replay" count as personal mixes; "editorial" does not, though
        // that playlist still appears in the group.
        mix.playlistType = QString("personal-mix");
        AppleMusicItem replay = item(Type::playlist, "playlists", "pl.2");
        replay.playlistType = QString("replay");
        AppleMusicItem editorial = item(Type::playlist, "playlists", "pl.3");
        editorial.playlistType = QString("editorial");
        recommendation.relationships.emplace("contents",
            collection({mix, replay, editorial, item(Type::song, "songs", "9"), item(Type::station, "stations", "ra.1")}));
        const AppleRecommendationGroup group = AppleMusicForYou::group(recommendation);
        QCOMPARE(group.title, QStringLiteral("Recommended for You"));
        // The song is left out, while playlists and the station keep their order.
        QCOMPARE(ids(group.items), (QStringList{"Playlists-pl.1", "Playlists-pl.2", "Playlists-pl.3", "Stations-ra.1"}));
        // These are bare catalogue ids, without the "Playlists-" prefix that ids() shows.
        QCOMPARE(group.personalMixIDs, (QSet<QString>{"pl.1", "pl.2"}));
        // The station was made with the artist "Artist", but it is shown with "Apple Music".
        QCOMPARE(group.items.constLast().artist, QStringLiteral("Apple Music"));
    }

    void previewShelves()
    {
        int calls = 0;
        // Counts its calls, so the zero below shows that the preview shelves came from elsewhere;
        // an empty result would also fail the size check.
        AppleForYouModel model([&](CancelToken) -> QCoro::Task<QList<AppleForYouSection>> {
            ++calls;
            co_return QList<AppleForYouSection>();
        });
        awaitTask(model.load(true, QString("1|0")));
        QCOMPARE(calls, 0);
        QCOMPARE(model.sections().size(), 2);
        QCOMPARE(model.sections().at(0).title, QStringLiteral("Playlists Made for You"));
        QCOMPARE(model.sections().at(0).items.size(), 3);
        QCOMPARE(model.sections().at(1).title, QStringLiteral("Stations for You"));
        QCOMPARE(model.sections().at(1).items.size(), 2);
    }

    void recommendationsArePagedToTheEnd()
    {
        FakeAppleMusicFramework layer;
        // Each recommendation holds an album of its own, so three pages give three separate
        // shelves.
        auto recommendation = [](const QString &id) {
            AppleMusicItem value = item(Type::recommendation, "personal-recommendation", id, "Shelf " + id);
            value.relationships.emplace("contents", collection({item(Type::album, "albums", "al" + id)}));
            return value;
        };
        // The chain runs from the first page to /p2, then /p3, and back to /p2, all 25 at a time.
        // Without a check for links already followed, the paging would never end.
        layer.collectionReplies.insert("recommendations 25", collection({recommendation("1")}, "/p2"));
        layer.nextReplies.insert("nextBatch /p2|25", collection({recommendation("2")}, "/p3"));
        layer.nextReplies.insert("nextBatch /p3|25", collection({recommendation("3")}, "/p2"));
        // The third page points back to the second: the paging stops there.
        const QList<AppleForYouSection> sections = awaitTask(AppleMusicForYou::load(&layer));
        QCOMPARE(layer.calls, (QStringList{"recommendations 25", "nextBatch /p2|25", "nextBatch /p3|25"}));
        QCOMPARE(sections.size(), 3);

        // Without authorization the load throws instead of returning an empty list, so callers can
        // tell the two apart.
        layer.status = AppleMusicFramework::AuthorizationStatus::notDetermined;
        QVERIFY_THROWS_EXCEPTION(AppleCatalogError, awaitTask(AppleMusicForYou::load(&layer)));
    }

    void cancellationBetweenPagesPublishesNothing()
    {
        FakeAppleMusicFramework layer;
        // An empty page with a next link, so a load that was not cancelled would go on to ask for
        // /p2.
        layer.collectionReplies.insert("recommendations 25", collection({}, "/p2"));
        auto held = layer.hold("recommendations 25");
        AppleForYouModel model([&](CancelToken cancel) { return AppleMusicForYou::load(&layer, cancel); });
        // The spy is attached before the load starts, so it would catch a change sent at any point
        // of it.
        QSignalSpy published(&model, &AppleForYouModel::sectionsChanged);
        auto load = TaskHandle<void>::start([&](CancelToken cancel) { return model.load(false, QString("1"), cancel); });
        QVERIFY(model.loading());
        // Cancelled while the first page is still held. Once that is released, the load must
        // notice before it asks for the next page.
        load.cancel();
        held->fire();
        // The cancelled load ends normally: no exception reaches the caller, no error is shown and
        // loading is switched off.
        awaitTask(load.result());
        QCOMPARE(layer.calls, QStringList{"recommendations 25"});
        QCOMPARE(published.size(), 0);
        QCOMPARE(model.error(), std::nullopt);
        QVERIFY(!model.loading());
    }

    void forYouKeysAndFailures()
    {
        int calls = 0;
        bool fail = true;
        // Reads the fail flag by reference, so the same model first fails and then succeeds.
        AppleForYouModel model([&](CancelToken) -> QCoro::Task<QList<AppleForYouSection>> {
            ++calls;
            if (fail)
                throw AppleCatalogError::accessRequired();
            co_return AppleMusicForYou::demo();
        });
        awaitTask(model.load(false, QString("1")));
        QCOMPARE(model.error(), std::optional<QString>(AppleForYouModel::failureText));
        fail = false;
        // The failed load did not use up key "1", so this one fetches again. The next finds it
        // loaded and does nothing, which leaves two calls.
        awaitTask(model.load(false, QString("1")));
        awaitTask(model.load(false, QString("1")));
        QCOMPARE(calls, 2);
        QCOMPARE(model.sections().size(), 2);
        // The preview load reuses key "1" and makes no call. The load after it has no key and
        // always fetches, which brings the count to 3.
        awaitTask(model.load(true, QString("1")));
        awaitTask(model.load(false, std::nullopt));
        QCOMPARE(calls, 3);
    }
};

// Runs the tests on a QCoreApplication, without a GUI. The .moc include after it is needed because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(AppleMusicLibraryTest)
#include "tst_applemusiclibrary.moc"
