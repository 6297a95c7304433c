#include "AppleMusic/AppleCatalogSearchModel.h"
#include "AppleMusic/AppleMusicCatalog.h"
#include "Platform/Json.h"
#include "Platform/KeyValueStore.h"
#include "Platform/Tasks.h"
#include "support/AsyncTest.h"
#include "support/FakeAppleMusicFramework.h"
#include "support/FakeHttpServer.h"
#include "support/VirtualClock.h"

#include <QTest>

using Type = AppleMusicItem::Type;
using Status = AppleMusicFramework::AuthorizationStatus;

namespace {

// Served for each routed /search whatever the query says, so the web rows of searchEntry differ
// only in what the catalogue does with it. Artist 7 is listed both as an item and through the
// song, which lets a search by name find the id for a later lookup.
const QByteArray kSearchReply = R"({"results":[)"
                                R"({"wrapperType":"artist","artistId":7,"artistName":"Beatles"},)"
                                R"({"wrapperType":"track","kind":"song","trackId":1,"trackName":"Help","artistId":7,"artistName":"Beatles"}]})";
// Mixes kinds and artists on purpose. A lookup of artist 7 for songs must give only Songs-2, and
// for albums only Albums-3. Song 4 belongs to artist 8 and has to be dropped, even though the
// service sent it.
const QByteArray kLookupReply = R"({"results":[)"
                                R"({"wrapperType":"artist","artistId":7,"artistName":"Beatles"},)"
                                R"({"wrapperType":"track","kind":"song","trackId":2,"trackName":"Yesterday","artistId":7},)"
                                R"({"wrapperType":"collection","collectionType":"Album","collectionId":3,"collectionName":"Help!","artistId":7},)"
                                R"({"wrapperType":"track","kind":"song","trackId":4,"trackName":"Other","artistId":8}]})";

// Reduces items to strings such as "Songs-1", so one list comparison covers kind, catalogue id and
// order at once.
QStringList ids(const QList<AppleCatalogItem> &items)
{
    QStringList list;
    for (const AppleCatalogItem &item : items)
        list.append(item.id());
    return list;
}

// Lists path and query of each recorded request in the order of the log, so the tests pin down
// both the number of web requests and their exact parameters.
QStringList targets(const FakeHttpServer &server)
{
    QStringList list;
    for (const RecordedRequest &request : server.requests())
        list.append(QString::fromUtf8(request.target));
    return list;
}

AppleMusicCollection collection(std::vector<AppleMusicItem> items)
{
    return FakeAppleMusicFramework::collection(std::move(items));
}

// The keys are the group names used in the search call, such as "songs" or "artists". A std::map
// sorts them, so the order in which a test writes its groups carries no meaning and cannot explain
// the order of the results.
AppleMusicSearchResults results(std::map<QString, AppleMusicCollection> groups)
{
    AppleMusicSearchResults value;
    value.groups = std::move(groups);
    return value;
}

AppleMusicItem artist(const QString &id, const QString &name)
{
    return FakeAppleMusicFramework::item(Type::artist, "artists", id, name);
}

// The artist name matters here: resolveArtist compares it with the term to decide which songs are
// worth loading.
AppleMusicItem song(const QString &id, const QString &name, const QString &artistName)
{
    return FakeAppleMusicFramework::item(Type::song, "songs", id, name, artistName);
}

// The iTunes service on loopback and the layer in memory.
struct Rig {
    MemoryStore settings;
    FakeHttpServer itunes;
    FakeAppleMusicFramework layer;

    Rig()
    {
        itunes.listenOnLoopback();
        // Points the catalogue's web requests at the loopback server. Without this setting the
        // tests could not count or script them.
        settings.setValue("services/itunes", itunes.baseUrl().toString());
        itunes.route("GET", "/search", ScriptedReply::json(kSearchReply));
        itunes.route("GET", "/lookup", ScriptedReply::json(kLookupReply));
    }

    // The context holds plain pointers to the layer and the settings, so the Rig must outlive any
    // search started with it. The C locale gives the country "us" seen in the expected request
    // targets.
    AppleMusicCatalogContext context()
    {
        AppleMusicCatalogContext value;
        value.framework = &layer;
        value.transport = std::make_shared<NetworkTransport>();
        value.settings = &settings;
        value.locale = QLocale::c();
        return value;
    }

    QList<AppleCatalogItem> search(const QString &term, AppleCatalogFilter filter,
        std::optional<QString> artistID = std::nullopt, bool artistOnly = false)
    {
        // Blocks until the task ends and passes its exception on to the caller, which is what lets
        // the tests catch catalogue and decoding errors around a plain call.
        return awaitTask(AppleMusicCatalog::search(term, filter, artistID, artistOnly, context()));
    }
};

} // namespace

// Each test builds its own fakes, so call logs and scripted replies do not leak from one row to
// the next.
class AppleMusicCatalogTest : public QObject {
    Q_OBJECT

private slots:
    // Each row fixes the path a search takes: the access and layerAnswers columns choose between
    // framework and web service, and the web and layerCalls columns prove which was asked. Filters
    // travel as int and are cast back in the test.
    void searchEntry_data()
    {
        QTest::addColumn<bool>("access");
        QTest::addColumn<bool>("layerAnswers");
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("term");
        QTest::addColumn<QString>("artistID"); // empty: none
        QTest::addColumn<bool>("artistOnly");
        QTest::addColumn<QStringList>("web");
        QTest::addColumn<QStringList>("layerCalls");
        QTest::addColumn<QStringList>("result"); // ["access"]: accessRequired
        using F = AppleCatalogFilter;
        const QString allSearch = "/search?term=Beatles&media=music&entity=song,musicArtist,album&country=us&limit=30";
        // Without access the layer is not called at all. The surrounding blanks and the newline
        // are trimmed before the term goes into the query, as the expected target shows.
        QTest::newRow("no access, all") << false << false << int(F::all) << "  Beatles\n" << "" << false
                                        << QStringList{allSearch} << QStringList() << QStringList{"Artists-7", "Songs-1"};
        // The term is only white space, so it is empty once trimmed and the search ends with no
        // items and no call, although access is granted and the layer is ready to answer.
        QTest::newRow("empty term") << true << true << int(F::all) << " \n\t" << "" << false << QStringList()
                                    << QStringList() << QStringList();
        // Stations and playlists have no web fallback. Without access they end in accessRequired
        // before any request is made, instead of giving an empty list that would look like
        // "nothing found".
        QTest::newRow("no access, stations") << false << false << int(F::stations) << "Beatles" << "" << false
                                             << QStringList() << QStringList() << QStringList{"access"};
        QTest::newRow("no access, playlists") << false << false << int(F::playlists) << "Beatles" << "" << false
                                              << QStringList() << QStringList() << QStringList{"access"};
        // A failed framework call for songs is followed by a web search with entity=song. The
        // artist in the canned reply still comes through, so the plain web path does not filter
        // what it decodes by kind.
        QTest::newRow("layer fails, songs fall back")
            << true << false << int(F::songs) << "Beatles" << "" << false
            << QStringList{"/search?term=Beatles&media=music&entity=song&country=us&limit=30"}
            << QStringList{"searchCatalog Beatles|songs|20"} << QStringList{"Artists-7", "Songs-1"};
        // Here the framework is tried first, because access was granted. Its failure still
        // surfaces as accessRequired, since playlists cannot be fetched from the web.
        QTest::newRow("layer fails, playlists need access")
            << true << false << int(F::playlists) << "Beatles" << "" << false << QStringList()
            << QStringList{"searchCatalog Beatles|playlists|20"} << QStringList{"access"};
        // The result follows the order of the types in the call, artists, songs, albums,
        // playlists. The sorted map behind the reply would put albums first, so the order must
        // come from the catalogue.
        QTest::newRow("layer answers") << true << true << int(F::all) << "Beatles" << "" << false << QStringList()
                                       << QStringList{"searchCatalog Beatles|artists,songs,albums,playlists|20"}
                                       << QStringList{"Artists-a1", "Songs-s1", "Albums-al1", "Playlists-p1"};
        // A given artist id goes straight to /lookup and the term "x" is not used. Of the items in
        // the lookup reply only the album is kept.
        QTest::newRow("artist id, albums") << false << false << int(F::albums) << "x" << "7" << true
                                           << QStringList{"/lookup?id=7&entity=album&country=us&limit=30"}
                                           << QStringList() << QStringList{"Albums-3"};
        // Two steps: a search over songs, artists and albums finds id 7, matching "beatles"
        // without regard to case, then a lookup by that id fetches the songs. The first request
        // asks for more than songs because the artist has to be found in it.
        QTest::newRow("artist by name, songs")
            << false << false << int(F::songs) << "beatles" << "" << true
            << QStringList{"/search?term=beatles&media=music&entity=song,musicArtist,album&country=us&limit=30",
                   "/lookup?id=7&entity=song&country=us&limit=30"}
            << QStringList() << QStringList{"Songs-2"};
        // The reply lists nobody by this name, so no id is found and the lookup is not sent. The
        // result is empty and not the unrelated items of the first reply.
        QTest::newRow("artist by name not found")
            << false << false << int(F::songs) << "Nobody" << "" << true
            << QStringList{"/search?term=Nobody&media=music&entity=song,musicArtist,album&country=us&limit=30"}
            << QStringList() << QStringList();
    }
    void searchEntry()
    {
        QFETCH(bool, access);
        QFETCH(bool, layerAnswers);
        QFETCH(int, filter);
        QFETCH(QString, term);
        QFETCH(QString, artistID);
        QFETCH(bool, artistOnly);
        QFETCH(QStringList, web);
        QFETCH(QStringList, layerCalls);
        QFETCH(QStringList, result);
        Rig rig;
        // Access comes from this status alone. Whether the layer then answers is a separate
        // matter, which lets a row have access and still see a failing call.
        rig.layer.status = access ? Status::authorized : Status::notDetermined;
        if (layerAnswers) {
            AppleMusicItem album = FakeAppleMusicFramework::item(Type::album, "albums", "al1", "Help!", "Beatles");
            AppleMusicItem playlist = FakeAppleMusicFramework::item(Type::playlist, "playlists", "p1", "Mix");
            // The reply is keyed by the full call string of term, types and limit. Rows with any
            // other filter or term do not match it, and with layerAnswers false nothing is
            // scripted, which is how a layer failure is produced.
            rig.layer.searchReplies.insert("searchCatalog Beatles|artists,songs,albums,playlists|20",
                results({{"songs", collection({song("s1", "Help", "Beatles")})},
                    {"playlists", collection({playlist})}, {"albums", collection({album})},
                    {"artists", collection({artist("a1", "Beatles")})}}));
        }
        QStringList got;
        try {
            got = ids(rig.search(term, AppleCatalogFilter(filter), artistID.isEmpty() ? std::nullopt
                                                                                       : std::optional<QString>(artistID),
                artistOnly));
        } catch (const AppleCatalogError &error) {
            // The case is checked before the marker is set, so an unavailable error cannot pass
            // for a missing authorization.
            QCOMPARE(error.which(), AppleCatalogError::Case::accessRequired);
            got = QStringList{"access"};
        }
        QCOMPARE(got, result);
        QCOMPARE(targets(rig.itunes), web);
        QCOMPARE(rig.layer.calls, layerCalls);
        // The web search is anonymous: no developer token, user token or cookie may go out with
        // it, including when access to the framework was granted.
        for (const RecordedRequest &request : rig.itunes.requests()) {
            QVERIFY(!request.header("Authorization"));
            QVERIFY(!request.header("Music-User-Token"));
            QVERIFY(!request.header("Cookie"));
        }
    }

    // A cancelled framework call must end the search as cancelled. It must not count as a layer
    // failure, which for the songs filter would start the web fallback.
    void layerCancellationStaysACancellation()
    {
        Rig rig;
        // The call is parked on this latch, which the test does not fire, so the search is still
        // waiting inside the layer when the cancel arrives.
        auto latch = rig.layer.hold("searchCatalog Beatles|songs|20");
        AppleMusicCatalogContext context = rig.context();
        // Must be set before the lambda below copies the context. The copy and this variable then
        // refer to the same token, and the later cancel reaches the running search. The token
        // passed to the lambda is ignored.
        context.cancel = CancelToken::create();
        auto task = TaskHandle<QList<AppleCatalogItem>>::start([context](CancelToken) {
            return AppleMusicCatalog::search("Beatles", AppleCatalogFilter::songs, std::nullopt, false, context);
        });
        context.cancel.cancel();
        QVERIFY_THROWS_EXCEPTION(CancellationError, awaitTask(task.result()));
        QCOMPARE(rig.itunes.requestCount(), 0);
    }

    // Separates a service that refuses from one that answers badly. A 404 is unavailable even
    // though its body would decode, so the status is judged first. A 204 passes that check and
    // then fails on the empty body. An id sent as text is an error for the whole reply, while a
    // null id only drops its item, as in decode_data.
    void webServiceFailures_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<bool>("unavailable"); // else a decoding error
        QTest::newRow("404") << ScriptedReply::json(R"({"results":[]})", 404) << true;
        QTest::newRow("204 empty") << ScriptedReply::text("", 204) << false;
        QTest::newRow("no results") << ScriptedReply::json("{}") << false;
        QTest::newRow("id as text") << ScriptedReply::json(R"({"results":[{"wrapperType":"track","kind":"song","trackId":"5","trackName":"A"}]})")
                                    << false;
    }
    void webServiceFailures()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(bool, unavailable);
        Rig rig;
        rig.layer.status = Status::notDetermined;
        // The queued reply has to win over the /search route set up by Rig, whose answer would
        // make the search succeed and reach the QFAIL.
        rig.itunes.enqueue(reply);
        try {
            rig.search("Beatles", AppleCatalogFilter::all);
            QFAIL("the reply was accepted");
        } catch (const AppleCatalogError &error) {
            QVERIFY(unavailable);
            QCOMPARE(error.which(), AppleCatalogError::Case::unavailable);
        } catch (const DecodingError &) {
            QVERIFY(!unavailable);
        }
    }

    // The rows show which entries are kept. Duplicates are judged by kind and number together, so
    // track 7 twice gives one item, while track 7 and album 7 give two. Unsupported kinds and
    // unusable entries are skipped without failing the reply.
    void decode_data()
    {
        QTest::addColumn<QByteArray>("results");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("same track twice") << QByteArray(R"([{"wrapperType":"track","kind":"song","trackId":7,"trackName":"A"},{"wrapperType":"track","kind":"song","trackId":7,"trackName":"B"}])")
                                          << QStringList{"Songs-7"};
        QTest::newRow("track and album share a number") << QByteArray(R"([{"wrapperType":"track","kind":"song","trackId":7,"trackName":"A"},{"wrapperType":"collection","collectionType":"Album","collectionId":7,"collectionName":"B"}])")
                                                        << QStringList{"Songs-7", "Albums-7"};
        QTest::newRow("compilation") << QByteArray(R"([{"wrapperType":"collection","collectionType":"Compilation","collectionId":1,"collectionName":"B"}])")
                                     << QStringList();
        QTest::newRow("music video") << QByteArray(R"([{"wrapperType":"track","kind":"music-video","trackId":1,"trackName":"V"}])")
                                     << QStringList();
        // Only a name of length zero is dropped. A single blank counts as a name, so the test is
        // made without trimming.
        QTest::newRow("empty track name") << QByteArray(R"([{"wrapperType":"track","kind":"song","trackId":1,"trackName":""},{"wrapperType":"track","kind":"song","trackId":2,"trackName":" "}])")
                                          << QStringList{"Songs-2"};
        // The wrapper type is compared with regard to case: "Artist" is not "artist", and the
        // entry is left out.
        QTest::newRow("capitalised wrapper") << QByteArray(R"([{"wrapperType":"Artist","artistId":1,"artistName":"A"}])")
                                             << QStringList();
        QTest::newRow("null id") << QByteArray(R"([{"wrapperType":"artist","artistId":null,"artistName":"A"}])")
                                 << QStringList();
    }
    void decode()
    {
        QFETCH(QByteArray, results);
        QFETCH(QStringList, expected);
        QCOMPARE(ids(AppleMusicCatalog::decode("{\"results\":" + results + "}")), expected);
    }

    // Optional fields may be missing or unreadable without costing the item. A missing artistName
    // becomes an empty string, the number 9 becomes the text "9", and a link that does not parse
    // becomes no link at all.
    void decodedFields()
    {
        const QList<AppleCatalogItem> items = AppleMusicCatalog::decode(
            R"({"results":[{"wrapperType":"track","kind":"song","trackId":5,"trackName":"A","artistId":9,)"
            "\"artworkUrl100\":\"https://art.example/100.jpg\",\"trackViewUrl\":\"not a url at all ://\"}]}");
        QCOMPARE(items.size(), 1);
        const AppleCatalogItem &item = items.first();
        QCOMPARE(item.artist, QString());
        QCOMPARE(item.artistID, std::optional<QString>("9"));
        QCOMPARE(item.artwork, std::optional<QUrl>(QUrl("https://art.example/100.jpg")));
        QCOMPARE(item.url, std::nullopt);
    }

    // The call strings read as type/id|relationships|views for a resource and term|types|limit for
    // a search. An id, even an empty one, rules out the search by name, so a wrong id gives no
    // artist and not one guessed from the term.
    void resolveArtist_data()
    {
        QTest::addColumn<QString>("term");
        QTest::addColumn<QString>("id"); // "-": none
        QTest::addColumn<QString>("expected"); // empty: none
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("id finds nothing, term unused") << "Bjork" << "99" << "" << QStringList{"catalogResource artists/99||"};
        QTest::newRow("empty id sends nothing") << "Bjork" << "" << "" << QStringList();
        // Case and accents are folded, so "bjork" matches a2. It does not match a1, whose last
        // letter differs, and a2 is taken before a4 of the same name because it comes first.
        QTest::newRow("folded name") << "bjork" << "-" << "a2" << QStringList{"searchCatalog bjork|artists,songs|10"};
        QTest::newRow("slash joins words") << "ac dc" << "-" << "a3" << QStringList{"searchCatalog ac dc|artists,songs|10"};
        // No listed artist is called exactly "Juniper", since "Juniper Vale" is not enough. Songs
        // whose artist name matches are then loaded in order: s1 has two artists and proves
        // nothing, s0 is skipped for its other name, and s2 has a single artist, so a9 is the
        // answer.
        QTest::newRow("through a single-artist song")
            << "Juniper" << "-" << "a9"
            << QStringList{"searchCatalog Juniper|artists,songs|10", "catalogResource songs/s1|artists|",
                   "catalogResource songs/s2|artists|"};
    }
    void resolveArtist()
    {
        QFETCH(QString, term);
        QFETCH(QString, id);
        QFETCH(QString, expected);
        QFETCH(QStringList, calls);
        FakeAppleMusicFramework layer;
        // Scripts a successful reply that holds no resource, which is different from a call that
        // fails.
        layer.resourceReplies.insert("catalogResource artists/99||", std::nullopt);
        const AppleMusicCollection artists = collection({artist("a1", "Bjorn"), artist("a2", "Björk"),
            artist("a3", "AC/DC"), artist("a4", "Björk")});
        layer.searchReplies.insert("searchCatalog bjork|artists,songs|10", results({{"artists", artists}}));
        layer.searchReplies.insert("searchCatalog ac dc|artists,songs|10", results({{"artists", artists}}));
        layer.searchReplies.insert("searchCatalog Juniper|artists,songs|10",
            results({{"artists", collection({artist("a5", "Juniper Vale")})},
                {"songs", collection({song("s1", "One", "Juniper"), song("s0", "Zero", "Other"), song("s2", "Two", "juniper")})}}));
        AppleMusicItem duet = song("s1", "One", "Juniper");
        // Two related artists make the song ambiguous, so the search has to move on to s2 even
        // though one of the two bears the right name.
        duet.relationships.emplace("artists", collection({artist("a7", "Juniper"), artist("a8", "Guest")}));
        AppleMusicItem solo = song("s2", "Two", "juniper");
        solo.relationships.emplace("artists", collection({artist("a9", "Juniper")}));
        layer.resourceReplies.insert("catalogResource songs/s1|artists|", duet);
        layer.resourceReplies.insert("catalogResource songs/s2|artists|", solo);

        // The dash stands for no id, because an empty id is a case of its own in these rows.
        const auto found = awaitTask(AppleMusicCatalog::resolveArtist(&layer, term,
            id == "-" ? std::nullopt : std::optional<QString>(id)));
        QCOMPARE(found ? found->id : QString(), expected);
        QCOMPARE(layer.calls, calls);
    }

    // Matches against the fixed name "Beatles". An artist item of that name wins over songs, so 9
    // beats the song's 5. Otherwise the matching songs must agree on one artist id: 5 and 6
    // together give none, and so does a song without an id.
    void exactArtist_data()
    {
        QTest::addColumn<QList<AppleCatalogItem>>("items");
        QTest::addColumn<QString>("expected"); // catalogue id; empty: none
        using K = AppleCatalogItem::Kind;
        auto item = [](const QString &id, const QString &name, const QString &artistName, std::optional<QString> artistID,
                        K kind) { return AppleCatalogItem{id, name, artistName, artistID, {}, {}, kind}; };
        QTest::newRow("artist item wins") << QList<AppleCatalogItem>{item("1", "x", "Beatles", "5", K::song),
            item("9", "Beatles", "Beatles", "9", K::artist)} << "9";
        QTest::newRow("two artist ids") << QList<AppleCatalogItem>{item("1", "x", "Beatles", "5", K::song),
            item("2", "y", "beatles", "6", K::song)} << "";
        QTest::newRow("songs without an id") << QList<AppleCatalogItem>{item("1", "x", "Beatles", std::nullopt, K::song)}
                                             << "";
        // The listed artist has another name and does not match by itself. The song's artist id 5
        // still leads to catalogue id 5.
        QTest::newRow("shared id names a listed artist") << QList<AppleCatalogItem>{item("1", "x", "Beatles", "5", K::song),
            item("5", "The Fab Four", "The Fab Four", "5", K::artist)} << "5";
    }
    void exactArtist()
    {
        QFETCH(QList<AppleCatalogItem>, items);
        QFETCH(QString, expected);
        const auto found = AppleMusicCatalog::exactArtist(items, "Beatles");
        QCOMPARE(found ? found->catalogID : QString(), expected);
    }

    // With no artist item in the list, one is built from the id the songs share. Matching ignores
    // case and the trailing blank, but the new item keeps the term exactly as it was typed, and
    // its link is made from the id.
    void exactArtistMadeFromSongs()
    {
        MemoryStore settings;
        const QList<AppleCatalogItem> items{{"1", "x", "BEATLES", "5", {}, {}, AppleCatalogItem::Kind::song},
            {"2", "y", "Beatles", "5", {}, {}, AppleCatalogItem::Kind::song}};
        const auto found = AppleMusicCatalog::exactArtist(items, "beatles ", &settings);
        QVERIFY(found);
        QCOMPARE(*found, (AppleCatalogItem{"5", "beatles ", "beatles ", "5", std::nullopt,
                             QUrl("https://music.apple.com/artist/5"), AppleCatalogItem::Kind::artist}));
    }

    // Three sources meet here: the name search resolves the artist, its station relationship gives
    // ra.1, and the station search gives ra.2 and ra.1 again. The artist's own station comes first
    // and its repeat is dropped.
    void stationsPutTheArtistsOwnFirstOnce()
    {
        Rig rig;
        AppleMusicItem radio = FakeAppleMusicFramework::item(Type::station, "stations", "ra.1", "Juniper Radio");
        AppleMusicItem other = FakeAppleMusicFramework::item(Type::station, "stations", "ra.2", "Chill");
        AppleMusicItem juniper = artist("a1", "Juniper");
        juniper.relationships.emplace("station", collection({radio}));
        rig.layer.resourceReplies.insert("catalogResource artists/a1|station|", juniper);
        rig.layer.resourceReplies.insert("catalogResource artists/a1||", juniper);
        rig.layer.searchReplies.insert("searchCatalog juniper|stations|20", results({{"stations", collection({other, radio})}}));
        rig.layer.searchReplies.insert("searchCatalog juniper|artists,songs|10", results({{"artists", collection({juniper})}}));
        const QList<AppleCatalogItem> found = rig.search("juniper", AppleCatalogFilter::stations);
        QCOMPARE(ids(found), (QStringList{"Stations-ra.1", "Stations-ra.2"}));
        // The station was created without an artist name, so this text is filled in by the
        // catalogue.
        QCOMPARE(found.first().artist, QStringLiteral("Apple Music"));

        // Artist only without a resolvable artist sends no station search.
        rig.layer.calls.clear();
        rig.layer.searchReplies.insert("searchCatalog nobody|artists,songs|10", results({}));
        QVERIFY(rig.search("nobody", AppleCatalogFilter::stations, std::nullopt, true).isEmpty());
        QCOMPARE(rig.layer.calls, QStringList{"searchCatalog nobody|artists,songs|10"});
    }

    // Albums come from the artist's relationship, while all and playlists both give the top songs.
    // With the filter set to all the album is left out, although it was loaded in the same call.
    void artistOnlyThroughTheLayer_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("albums") << int(AppleCatalogFilter::albums) << QStringList{"Albums-al1"};
        QTest::newRow("all") << int(AppleCatalogFilter::all) << QStringList{"Songs-s1"};
        QTest::newRow("playlists") << int(AppleCatalogFilter::playlists) << QStringList{"Songs-s1"};
    }
    void artistOnlyThroughTheLayer()
    {
        QFETCH(int, filter);
        QFETCH(QStringList, expected);
        Rig rig;
        AppleMusicItem loaded = artist("a1", "Juniper");
        loaded.relationships.emplace("albums",
            collection({FakeAppleMusicFramework::item(Type::album, "albums", "al1", "Album", "Juniper")}));
        loaded.views.emplace("top-songs", collection({song("s1", "One", "Juniper")}));
        // Two replies are needed because the artist is first looked up plainly by id and then
        // loaded again with albums and top songs. The term "x" matches nothing and shows that the
        // id alone decides.
        rig.layer.resourceReplies.insert("catalogResource artists/a1||", artist("a1", "Juniper"));
        rig.layer.resourceReplies.insert("catalogResource artists/a1|albums|top-songs", loaded);
        QCOMPARE(ids(rig.search("x", AppleCatalogFilter(filter), QString("a1"), true)), expected);
        QCOMPARE(rig.itunes.requestCount(), 0);
    }

    // A plus sign must be sent as %2B, since a bare one in a query is often read as a blank. Outer
    // blanks are kept here, unlike in a search. A locale without a territory falls back to "us".
    void links()
    {
        QCOMPARE(AppleMusicCatalog::openSearchURL("a b").toString(QUrl::FullyEncoded),
            QStringLiteral("https://music.apple.com/search?term=a%20b"));
        QCOMPARE(AppleMusicCatalog::openSearchURL(" a+b&c ").toString(QUrl::FullyEncoded),
            QStringLiteral("https://music.apple.com/search?term=%20a%2Bb%26c%20"));
        QCOMPARE(AppleMusicCatalog::country(QLocale::c()), QStringLiteral("us"));
        QCOMPARE(AppleMusicCatalog::country(QLocale(QLocale::English, QLocale::UnitedKingdom)), QStringLiteral("gb"));
    }

    // The model.

    void debouncedNewestSearchWins()
    {
        // The clock and the list are declared before the model because the model keeps references
        // to them and must be destroyed first.
        VirtualClock clock;
        QStringList asked;
        AppleCatalogSearchModel model(
            [&](QString term, AppleCatalogFilter, std::optional<QString>, bool, CancelToken) -> QCoro::Task<QList<AppleCatalogItem>> {
                asked.append(term);
                co_return QList<AppleCatalogItem>{AppleCatalogItem{term, term, "", {}, {}, {}, AppleCatalogItem::Kind::song}};
            },
            &clock);
        auto first = TaskHandle<void>::start(
            [&](CancelToken cancel) { return model.load("first", AppleCatalogFilter::all, std::nullopt, false, false, cancel); });
        // Checked before the clock moves: loading is set as soon as load starts, not when the wait
        // is over.
        QVERIFY(model.loading());
        clock.advance(std::chrono::milliseconds(100));
        first.cancel();
        auto second = TaskHandle<void>::start(
            [&](CancelToken cancel) { return model.load("second", AppleCatalogFilter::all, std::nullopt, false, false, cancel); });
        clock.advance(std::chrono::milliseconds(349));
        QVERIFY(asked.isEmpty());
        clock.advance(std::chrono::milliseconds(1));
        awaitTask(second.result());
        QCOMPARE(asked, QStringList{"second"});
        QCOMPARE(ids(model.items()), QStringList{"Songs-second"});
        QVERIFY(!model.loading());
    }

    // Here the old load is not cancelled, only overtaken. It is already past its wait and inside
    // the search when the new one starts, so the model itself must recognise the late result as
    // stale.
    void staleSearchPublishesNothing()
    {
        VirtualClock clock;
        FakeAppleMusicFramework layer;
        auto held = std::make_shared<Latch>();
        int calls = 0;
        AppleCatalogSearchModel model(
            [&](QString term, AppleCatalogFilter, std::optional<QString>, bool, CancelToken) -> QCoro::Task<QList<AppleCatalogItem>> {
                ++calls;
                if (term == "old")
                    co_await *held;
                co_return QList<AppleCatalogItem>{AppleCatalogItem{term, term, "", {}, {}, {}, AppleCatalogItem::Kind::song}};
            },
            &clock);
        auto old = TaskHandle<void>::start(
            [&](CancelToken cancel) { return model.load("old", AppleCatalogFilter::all, std::nullopt, false, false, cancel); });
        clock.advanceSeconds(0.35);
        QCOMPARE(calls, 1);
        auto fresh = TaskHandle<void>::start(
            [&](CancelToken cancel) { return model.load("new", AppleCatalogFilter::all, std::nullopt, false, false, cancel); });
        QVERIFY(model.loading());
        held->fire();
        awaitTask(old.result());
        QVERIFY(model.items().isEmpty());
        // The end of the old load must not clear the flag either, because it now belongs to the
        // new load, which is still waiting.
        QVERIFY(model.loading());
        clock.advanceSeconds(0.35);
        awaitTask(fresh.result());
        QCOMPARE(ids(model.items()), QStringList{"Songs-new"});
        QVERIFY(!model.loading());
    }

    // A missing authorization sets needsAccess and leaves no error text, so the two can be shown
    // differently. An unavailable service and an unreadable reply share one text.
    void failures_data()
    {
        QTest::addColumn<int>("failure"); // 0 access, 1 unavailable, 2 decoding
        QTest::addColumn<bool>("needsAccess");
        QTest::addColumn<QString>("error");
        QTest::newRow("access required") << 0 << true << "";
        QTest::newRow("unavailable") << 1 << false << AppleCatalogSearchModel::failureText;
        QTest::newRow("unreadable reply") << 2 << false << AppleCatalogSearchModel::failureText;
    }
    void failures()
    {
        QFETCH(int, failure);
        QFETCH(bool, needsAccess);
        QFETCH(QString, error);
        VirtualClock clock;
        // Captured by reference, so changing it later makes the same model's next search succeed.
        bool fail = true;
        AppleCatalogSearchModel model(
            [&](QString, AppleCatalogFilter, std::optional<QString>, bool, CancelToken) -> QCoro::Task<QList<AppleCatalogItem>> {
                if (fail) {
                    if (failure == 0)
                        throw AppleCatalogError::accessRequired();
                    if (failure == 1)
                        throw AppleCatalogError::unavailable();
                    throw DecodingError("results");
                }
                co_return QList<AppleCatalogItem>();
            },
            &clock);
        auto load = TaskHandle<void>::start(
            [&](CancelToken cancel) { return model.load("x", AppleCatalogFilter::all, std::nullopt, false, false, cancel); });
        clock.advanceSeconds(0.35);
        // Returns normally although the search threw: load turns the exception into state and does
        // not pass it on.
        awaitTask(load.result());
        QCOMPARE(model.needsAccess(), needsAccess);
        QCOMPARE(model.error().value_or(QString()), error);
        QVERIFY(model.items().isEmpty());
        QVERIFY(!model.loading());

        // The next load clears both before its wait.
        fail = false;
        auto next = TaskHandle<void>::start(
            [&](CancelToken cancel) { return model.load("y", AppleCatalogFilter::all, std::nullopt, false, false, cancel); });
        // The clock has not moved since the second load began, so the old failure is cleared at
        // the start and not when the new result arrives.
        QVERIFY(!model.needsAccess());
        QCOMPARE(model.error(), std::nullopt);
        clock.advanceSeconds(0.35);
        awaitTask(next.result());
    }

    // A blank term must finish without waiting. The load is awaited with the clock standing still,
    // so a sleep on it would not end, and neither a sleeper nor a search may be left behind.
    void emptyTermSettlesAtOnce()
    {
        VirtualClock clock;
        int calls = 0;
        AppleCatalogSearchModel model(
            [&](QString, AppleCatalogFilter, std::optional<QString>, bool, CancelToken) -> QCoro::Task<QList<AppleCatalogItem>> {
                ++calls;
                co_return QList<AppleCatalogItem>();
            },
            &clock);
        awaitTask(model.load(" \n ", AppleCatalogFilter::all, std::nullopt, false, false));
        QVERIFY(!model.loading());
        QCOMPARE(clock.sleepers(), 0);
        QCOMPARE(calls, 0);
    }

    // In preview mode the model serves built-in demo items. An artist-only search needs the name
    // in exact case and leaves out the artist item itself, so combined with the artists filter it
    // is empty.
    void preview_data()
    {
        QTest::addColumn<QString>("term");
        QTest::addColumn<int>("filter");
        QTest::addColumn<bool>("artistOnly");
        QTest::addColumn<QStringList>("expected");
        using F = AppleCatalogFilter;
        QTest::newRow("station word, any case") << "rAdIo" << int(F::all) << false << QStringList{"Stations-demo-station"};
        QTest::newRow("artist name") << "Marlowe Finch" << int(F::all) << false
                                     << QStringList{"Artists-demo-artist", "Songs-demo-song", "Albums-demo-album",
                                            "Stations-demo-station"};
        QTest::newRow("artist only") << "Marlowe Finch" << int(F::all) << true
                                     << QStringList{"Songs-demo-song", "Albums-demo-album", "Stations-demo-station"};
        QTest::newRow("artist only, other case") << "marlowe finch" << int(F::all) << true << QStringList();
        QTest::newRow("artists filter, artist only") << "Marlowe Finch" << int(F::artists) << true << QStringList();
        QTest::newRow("playlists") << "Marlowe" << int(F::playlists) << false << QStringList();
    }
    void preview()
    {
        QFETCH(QString, term);
        QFETCH(int, filter);
        QFETCH(bool, artistOnly);
        QFETCH(QStringList, expected);
        VirtualClock clock;
        int calls = 0;
        AppleCatalogSearchModel model(
            [&](QString, AppleCatalogFilter, std::optional<QString>, bool, CancelToken) -> QCoro::Task<QList<AppleCatalogItem>> {
                ++calls;
                co_return QList<AppleCatalogItem>();
            },
            &clock);
        auto load = TaskHandle<void>::start([&](CancelToken cancel) {
            // The last flag before the token turns preview on. The injected search only counts its
            // calls, and the count must stay at zero.
            return model.load(term, AppleCatalogFilter(filter), std::nullopt, artistOnly, true, cancel);
        });
        clock.advanceSeconds(0.35);
        awaitTask(load.result());
        QCOMPARE(ids(model.items()), expected);
        QCOMPARE(calls, 0);
    }
};

// Runs without a GUI but with an application object, which the event loop and networking need. The
// moc include after it is required because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(AppleMusicCatalogTest)
#include "tst_applemusiccatalog.moc"
