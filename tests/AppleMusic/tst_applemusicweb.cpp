/*
 * Runs AppleMusicWebFramework against a scripted web API and checks both directions: the request
 * targets and headers it sends, and the values, errors and stored tokens that result. Most tests
 * build a Rig, script the fake's replies, drive an operation to its end with awaitTask and then
 * read back the requests the fake recorded. Replies have to be scripted before the operation
 * starts, because nothing steps in while it runs. Where one test body has to run unlike calls, the
 * calls travel as Operation values in QTest data columns. The decoding tests skip the network and
 * hand JSON straight to AppleMusicWebDecoding.
 */
#include "AppleMusic/AppleArtistModel.h"
#include "AppleMusic/AppleArtistPlayback.h"
#include "AppleMusic/AppleCatalogItem.h"
#include "AppleMusic/AppleMusicCatalog.h"
#include "AppleMusic/AppleMusicWebFramework.h"
#include "Platform/Json.h"
#include "Platform/KeyValueStore.h"
#include "support/AsyncTest.h"
#include "support/FakeAppleMusicAPI.h"
#include "support/FakeSecretStore.h"
#include "support/RecordingTransport.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using Status = AppleMusicFramework::AuthorizationStatus;
using Operation = std::function<QCoro::Task<void>(AppleMusicFramework &)>;
// QTest keeps column values by meta-type, so a std::function needs this before addColumn and
// QFETCH can carry it. The macro specialises a Qt template and so has to stand outside the
// anonymous namespace.
Q_DECLARE_METATYPE(Operation)

namespace {

// Both tokens contain SENTINEL, so the log test can search everything written for that one word
// and catch either of them.
const QByteArray kDeveloper = "developer-SENTINEL-7f3a";
const QByteArray kUser = "user-SENTINEL-91bc";
// The fake secret store keys its items as service, slash, name, for example
// "com.quon.app.applemusic/developerToken". If this prefix differed from the service the framework
// asks for, stored tokens would not be found.
const QString kService = QStringLiteral("com.quon.app.applemusic");

// A layer over the fake web API with both tokens stored.
struct Rig {
    // Members are destroyed in reverse order, so the framework goes first, while the settings and
    // secrets it holds plain pointers to still exist. Keep it declared last.
    MemoryStore settings;
    FakeAppleMusicAPI api;
    FakeSecretStore secrets;
    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
    std::unique_ptr<AppleMusicWebFramework> framework;

    // With tokens false the secret store starts empty, as on a first run. A store passed in takes
    // the place of the settings member for both the fake and the framework, and it has to outlive
    // the Rig.
    explicit Rig(bool tokens = true, KeyValueStore *store = nullptr)
    {
        KeyValueStore &target = store ? *store : settings;
        api.start(target);
        if (tokens) {
            secrets.items.insert(kService + "/developerToken", kDeveloper);
            secrets.items.insert(kService + "/musicUserToken", kUser);
        }
        // Built after the tokens are stored, because the authorization status seen once ready()
        // has finished depends on what the secret store held at the start.
        framework = std::make_unique<AppleMusicWebFramework>(
            AppleMusicWebFramework::Dependencies{transport, &secrets, &target});
        awaitTask(framework->ready());
    }

    // The two parts are joined as text, so the path has to bring its own leading slash.
    QUrl url(const QString &path) const { return QUrl(api.baseUrl().toString() + path); }
};

// Gives operations with different result types the one signature that Operation allows. The result
// is dropped, but an exception from the task still comes out of co_await, which the tests for
// refused requests rely on.
template <typename T> QCoro::Task<void> discard(QCoro::Task<T> task)
{
    co_await std::move(task);
}

QJsonObject parsed(const char *text) { return Json::parseObject(QByteArray(text)); }

} // namespace

// The class has no data members: tests that need a framework make their own, so a row's scripted
// replies and tokens do not leak into the next.
class AppleMusicWebTest : public QObject {
    Q_OBJECT

private slots:
    // Pairs each call with the exact path and query expected on the wire. The "gb" in the
    // catalogue rows is not an argument of the call; it is the storefront the framework learned
    // from the fake.
    void operationsReachTheirPaths_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QByteArray>("target");
        using Source = AppleMusicFramework::Source;
        // The space in the term becomes a plus and the types are joined by bare commas. A limit of
        // 20 is under the search cap and stays as it is.
        QTest::newRow("catalogue search") << Operation([](AppleMusicFramework &f) {
            return discard(f.searchCatalog("beach bunny", {"songs", "artists"}, 20));
        }) << QByteArray("/v1/catalog/gb/search?term=beach+bunny&types=songs,artists&limit=20");
        // A plus in a query stands for a space, so a real one has to be sent as %2B, and a bare &
        // would end the term early. The limit of 50 comes down to 25.
        QTest::newRow("search clamped, plus encoded") << Operation([](AppleMusicFramework &f) {
            return discard(f.searchCatalog("a+b&c", {"songs"}, 50));
        }) << QByteArray("/v1/catalog/gb/search?term=a%2Bb%26c&types=songs&limit=25");
        QTest::newRow("resource with relationships and views") << Operation([](AppleMusicFramework &f) {
            return discard(f.catalogResource("artists", "178834", {"albums", "station"}, {"top-songs"}));
        }) << QByteArray("/v1/catalog/gb/artists/178834?include=albums,station&views=top-songs");
        // Relationships take larger batches than searches: 300 is cut to 100, not to 25.
        QTest::newRow("catalogue relationship") << Operation([](AppleMusicFramework &f) {
            return discard(f.relationship(Source::catalog, "albums", "1", "tracks", 300));
        }) << QByteArray("/v1/catalog/gb/albums/1/tracks?limit=100");
        // The id has to stay one path segment. Left bare, the slash in "l.A b/c" would split it in
        // two and name another resource.
        QTest::newRow("library relationship, id encoded") << Operation([](AppleMusicFramework &f) {
            return discard(f.relationship(Source::library, "albums", "l.A b/c", "tracks", 50));
        }) << QByteArray("/v1/me/library/albums/l.A%20b%2Fc/tracks?limit=50");
        QTest::newRow("library collection") << Operation([](AppleMusicFramework &f) {
            return discard(f.libraryCollection("songs", 50));
        }) << QByteArray("/v1/me/library/songs?limit=50");
        // The same 50 that a library collection accepts is cut to 25 here, so the cap depends on
        // the endpoint.
        QTest::newRow("recently added clamped") << Operation([](AppleMusicFramework &f) {
            return discard(f.recentlyAdded(50));
        }) << QByteArray("/v1/me/library/recently-added?limit=25");
        QTest::newRow("library search clamped") << Operation([](AppleMusicFramework &f) {
            return discard(f.searchLibrary("x y", {"library-songs", "library-albums"}, 50));
        }) << QByteArray("/v1/me/library/search?term=x+y&types=library-songs,library-albums&limit=25");
        QTest::newRow("recommendations") << Operation([](AppleMusicFramework &f) {
            return discard(f.recommendations(25));
        }) << QByteArray("/v1/me/recommendations?limit=25");
        // The offset of the stored link is kept while its limit is replaced, not added a second
        // time: limit=10 gives way to the requested 500, itself cut to 100.
        QTest::newRow("next batch takes the new limit") << Operation([](AppleMusicFramework &f) {
            AppleMusicCollection collection;
            collection.next = "/v1/me/library/songs?offset=50&limit=10";
            return discard(f.nextBatch(collection, 500));
        }) << QByteArray("/v1/me/library/songs?offset=50&limit=100");
    }
    void operationsReachTheirPaths()
    {
        QFETCH(Operation, operation);
        QFETCH(QByteArray, target);
        Rig rig;
        // Answers paths that have no reply of their own. An empty list is enough, since this test
        // looks at the request and ignores the result.
        rig.api.otherwise = R"({"data":[]})";
        awaitTask(operation(*rig.framework));
        // A catalogue call may ask for the storefront first, so the operation's own request is the
        // last one recorded, not the first.
        const RecordedRequest &last = rig.api.requests().constLast();
        QCOMPARE(last.method, QByteArray("GET"));
        QCOMPARE(last.target, target);
        QCOMPARE(last.header("Authorization"), std::optional<QByteArray>("Bearer " + kDeveloper));
        QCOMPARE(last.header("Music-User-Token"), std::optional<QByteArray>(kUser));
        // The storefront is asked for once and kept.
        awaitTask(operation(*rig.framework));
        // Library and recommendation paths name no storefront, so those rows expect 0 requests for
        // it, while catalogue rows expect 1 after two runs.
        QCOMPARE(rig.api.requestsTo("/v1/me/storefront").size(), target.startsWith("/v1/catalog/") ? 1 : 0);
    }

    // One layer serving a browsing session: searches, an artist page, an album
    // and an artist's every song, one after another, all from the catalogue of
    // the one storefront it read.
    void manyCatalogueRequestsInARow()
    {
        Rig rig;
        // Stands in for the iTunes service, so that a fallback would be counted here instead of
        // going out to the real one.
        FakeHttpServer itunes;
        QVERIFY(itunes.listenOnLoopback());
        rig.settings.setValue("services/itunes", itunes.baseUrl().toString());
        const QJsonObject first = FakeAppleMusicAPI::resource("songs", "1001", {{"name", "Cloudline"}, {"artistName", "Marlowe Finch"}});
        const QJsonObject second = FakeAppleMusicAPI::resource("songs", "1002", {{"name", "Low Tide"}, {"artistName", "Marlowe Finch"}});
        // The album carries both songs as loaded tracks, which is what the track request and the
        // list of the artist's songs read further down.
        const QJsonObject album = FakeAppleMusicAPI::resource("albums", "2001",
            {{"name", "Paper Lanterns"}, {"artistName", "Marlowe Finch"}},
            {{"tracks", FakeAppleMusicAPI::data({first, second})}});
        const QJsonObject artist = FakeAppleMusicAPI::resource("artists", "3001", {{"name", "Marlowe Finch"}});
        // The search results use the bare artist, while the artist's own page needs the same
        // resource with views. The two views added here become the two sections checked later.
        QJsonObject described = artist;
        described.insert("views", QJsonObject{{"top-songs", FakeAppleMusicAPI::data({first})},
            {"full-albums", FakeAppleMusicAPI::data({FakeAppleMusicAPI::resource("albums", "2001", {{"name", "Paper Lanterns"}})})}});
        rig.api.reply("/v1/catalog/gb/search", QJsonObject{{"results", QJsonObject{
            {"artists", FakeAppleMusicAPI::data({artist})}, {"songs", FakeAppleMusicAPI::data({first})},
            {"albums", FakeAppleMusicAPI::data({album})}}}});
        rig.api.reply("/v1/catalog/gb/artists/3001", FakeAppleMusicAPI::data({described}));
        rig.api.reply("/v1/catalog/gb/albums/2001", FakeAppleMusicAPI::data({album}));

        AppleMusicFramework *layer = rig.framework.get();
        // Each call makes a new context around the same layer, so a storefront kept by the layer
        // is shared between searches.
        auto search = [&](const QString &term, AppleCatalogFilter filter) {
            return awaitTask(AppleMusicCatalog::search(term, filter, std::nullopt, false,
                AppleMusicCatalogContext{layer, nullptr, &rig.settings, QLocale::system(), {}}));
        };
        // The second round repeats every call, so a storefront that was read again would push the
        // final count above 1.
        for (int round = 0; round < 2; ++round) {
            // The reply is tied to the path and ignores the types asked for, so each filter gets
            // the same artist, song and album: 1 + 1 + 1 = 3.
            QCOMPARE(search("Marlowe Finch", AppleCatalogFilter::all).size(), 3);
            QCOMPARE(search("Cloudline", AppleCatalogFilter::songs).size(), 3);
            QCOMPARE(search("Paper Lanterns", AppleCatalogFilter::albums).size(), 3);

            const AppleArtistProfile page = awaitTask(AppleArtistProfile::load(layer, "Marlowe Finch", QString("3001")));
            QCOMPARE(page.artist.name, QStringLiteral("Marlowe Finch"));
            QCOMPARE(page.sections.size(), 2);

            const auto tracks = awaitTask(layer->catalogResource("albums", "2001", {"tracks"}));
            // Both the optional resource and the relationship pointer are checked first, since the
            // next line dereferences them and a failed QVERIFY leaves the function.
            QVERIFY(tracks && tracks->relationship("tracks"));
            QCOMPARE(tracks->relationship("tracks")->items.size(), size_t(2));

            // A new cache in each round, so the second round cannot be answered with songs kept
            // from the first.
            ArtistSongsCache cache;
            const auto songs = awaitTask(AppleArtistPlayback::songs(layer, "Marlowe Finch", QString("3001"),
                AppleArtistSongScope::allSongs, {}, &cache));
            // Song 1001 is offered by the top-songs view and by the album, and 1002 by the album
            // alone. The list still has 2 entries, not 3.
            QCOMPARE(songs.size(), 2);
        }
        QCOMPARE(rig.api.requestsTo("/v1/me/storefront").size(), 1);
        for (const RecordedRequest &request : rig.api.requests()) {
            if (request.path != QLatin1String("/v1/me/storefront"))
                QVERIFY2(request.path.startsWith("/v1/catalog/gb/"), qPrintable(request.path));
        }
        // Nothing fell back to the iTunes service.
        QCOMPARE(itunes.requestCount(), 0);
    }

    // The caller sets nothing but the address; the framework adds both token headers, leaves the
    // path alone and returns the body as raw bytes. The comparison is byte for byte, so the JSON
    // has to be in compact form.
    void dataRequestIsSigned()
    {
        Rig rig;
        rig.api.reply("/v1/me/library/songs/i.abc/catalog", parsed(R"({"data":[]})"));
        HttpRequest request;
        request.url = rig.url("/v1/me/library/songs/i.abc/catalog");
        QCOMPARE(awaitTask(rig.framework->dataRequest(request)), QByteArray(R"({"data":[]})"));
        const RecordedRequest &sent = rig.api.requests().constLast();
        QCOMPARE(sent.target, QByteArray("/v1/me/library/songs/i.abc/catalog"));
        QCOMPARE(sent.header("Authorization"), std::optional<QByteArray>("Bearer " + kDeveloper));
        QCOMPARE(sent.header("Music-User-Token"), std::optional<QByteArray>(kUser));
    }

    // Every row has to be refused before anything reaches the transport, whether the fault lies in
    // the configured base, the address of a data request, the next link or the id.
    void unsafeRequestsSendNothing_data()
    {
        QTest::addColumn<QString>("base"); // empty: the fake
        QTest::addColumn<Operation>("operation");
        // The call is an ordinary one that works against the fake; the configured base alone makes
        // it fail.
        QTest::newRow("http to another host") << "http://api.example.test" << Operation([](AppleMusicFramework &f) {
            return discard(f.libraryCollection("songs", 10));
        });
        // Data requests are signed with both tokens, so one sent to another host would hand them
        // over.
        QTest::newRow("data request to another host") << "" << Operation([](AppleMusicFramework &f) {
            HttpRequest request;
            request.url = QUrl("https://elsewhere.example.test/v1/me/library/songs/1/catalog");
            return discard(f.dataRequest(request));
        });
        QTest::newRow("data request over another scheme") << "" << Operation([](AppleMusicFramework &f) {
            HttpRequest request;
            request.url = QUrl("ftp://127.0.0.1/v1/me/storefront");
            return discard(f.dataRequest(request));
        });
        QTest::newRow("absolute next") << "" << Operation([](AppleMusicFramework &f) {
            AppleMusicCollection collection;
            collection.next = "https://elsewhere.example.test/v1/me/library/songs?offset=1";
            return discard(f.nextBatch(collection, 10));
        });
        // This begins with a slash like a proper path, so looking for a leading slash is not
        // enough: resolved against the base, the double slash starts a new host name.
        QTest::newRow("scheme-relative next") << "" << Operation([](AppleMusicFramework &f) {
            AppleMusicCollection collection;
            collection.next = "//elsewhere.example.test/v1/me/library/songs?offset=1";
            return discard(f.nextBatch(collection, 10));
        });
        // Percent-encoding leaves dots alone, and resolving "albums/../tracks" gives "tracks", a
        // different resource from the one asked for.
        QTest::newRow("dot-dot id") << "" << Operation([](AppleMusicFramework &f) {
            return discard(f.relationship(AppleMusicFramework::Source::library, "albums", "..", "tracks", 10));
        });
        // Without an id the path would end in "artists/" and no longer name a single artist.
        QTest::newRow("empty id") << "" << Operation([](AppleMusicFramework &f) {
            return discard(f.catalogResource("artists", ""));
        });
    }
    void unsafeRequestsSendNothing()
    {
        QFETCH(QString, base);
        QFETCH(Operation, operation);
        Rig rig;
        // Set after the Rig has started, so it replaces the fake's address. The framework has to
        // read the base when it makes a request for this row to mean anything.
        if (!base.isEmpty())
            rig.settings.setValue("services/appleMusicAPI", base);
        // The storefront is known already, so nothing but the operation could send.
        rig.api.otherwise = R"({"data":[]})";
        // Skipped when the base was replaced, because the warm-up search would be refused there as
        // well and throw outside the check.
        if (base.isEmpty())
            awaitTask(rig.framework->searchCatalog("x", {"songs"}, 1));
        // Drops the warm-up requests, so what is recorded from here on belongs to the operation.
        rig.transport->clear();
        QVERIFY_THROWS_EXCEPTION(AppleMusicRequestError, awaitTask(operation(*rig.framework)));
        // Asks the transport and not the fake, since a request to another host would never appear
        // in the fake's own list.
        QVERIFY(rig.transport->requests().isEmpty());
    }

    // The redirect points at a second live server with a valid library path, so following it would
    // succeed and be counted. Instead the 302 comes back as the error's status and that server
    // sees nothing.
    void redirectsAreNotFollowed()
    {
        Rig rig;
        FakeHttpServer elsewhere;
        QVERIFY(elsewhere.listenOnLoopback());
        // enqueue() scripts the next answer whatever the path, unlike reply(), which binds one to
        // a path. A library call needs no storefront first, so the redirect meets the right
        // request.
        rig.api.enqueue(ScriptedReply::json("{}", 302).withHeader(
            "Location", elsewhere.baseUrl().toString().toUtf8() + "/v1/me/library/songs"));
        try {
            awaitTask(rig.framework->libraryCollection("songs", 10));
            QFAIL("a redirect was accepted");
        } catch (const AppleMusicRequestError &error) {
            QCOMPARE(error.status(), 302);
        }
        QCOMPARE(elsewhere.requestCount(), 0);
    }

    // A foreign next link in a reply fails the whole reply as a DecodingError at once, without
    // waiting for nextBatch. The same link in a collection built by the caller gives an
    // AppleMusicRequestError instead.
    void repliesWithAnAbsoluteNextFail()
    {
        Rig rig;
        rig.api.reply("/v1/me/library/songs",
            FakeAppleMusicAPI::data({}, "https://elsewhere.example.test/v1/me/library/songs?offset=1"));
        QVERIFY_THROWS_EXCEPTION(DecodingError, awaitTask(rig.framework->libraryCollection("songs", 10)));
    }

    // Missing tokens give an AppleCatalogError, a different type from the one for refused
    // requests. The count of 0 shows that not even the storefront was asked for.
    void withoutTokensNothingIsSent()
    {
        Rig rig(false);
        QCOMPARE(rig.framework->authorizationStatus(), Status::notDetermined);
        QVERIFY_THROWS_EXCEPTION(AppleCatalogError, awaitTask(rig.framework->searchCatalog("x", {"songs"}, 5)));
        HttpRequest request;
        request.url = rig.url("/v1/me/library/songs/1/catalog");
        QVERIFY_THROWS_EXCEPTION(AppleCatalogError, awaitTask(rig.framework->dataRequest(request)));
        QCOMPARE(rig.api.requestCount(), 0);
    }

    // One token alone counts the same as none. A failing store gives restricted even though both
    // tokens are in it, which keeps "could not read" apart from "not set up". A failure of 0 means
    // the store works.
    void accessFromTheSecretStore_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<int>("failure");
        QTest::addColumn<Status>("status");
        QTest::newRow("none") << QStringList() << 0 << Status::notDetermined;
        QTest::newRow("developer token only") << QStringList{"developerToken"} << 0 << Status::notDetermined;
        QTest::newRow("user token only") << QStringList{"musicUserToken"} << 0 << Status::notDetermined;
        QTest::newRow("both") << QStringList{"developerToken", "musicUserToken"} << 0 << Status::authorized;
        QTest::newRow("store failing") << QStringList{"developerToken", "musicUserToken"} << 5 << Status::restricted;
    }
    void accessFromTheSecretStore()
    {
        QFETCH(QStringList, stored);
        QFETCH(int, failure);
        QFETCH(Status, status);
        FakeSecretStore secrets;
        for (const QString &key : stored)
            secrets.items.insert(kService + "/" + key, "token");
        secrets.failWithCode = failure;
        MemoryStore settings;
        // Made by hand and not through Rig, because the failure code has to be set before the
        // framework first reads the store.
        AppleMusicWebFramework framework({std::make_shared<RecordingTransport>(), &secrets, &settings});
        awaitTask(framework.ready());
        QCOMPARE(framework.authorizationStatus(), status);
    }

    // Follows the order of a successful connection: the pair is tried on the storefront, then
    // written, and only one status change is announced. Writing first would leave untested tokens
    // behind when the check fails.
    void connectingChecksThenStoresThePair()
    {
        Rig rig(false);
        QSignalSpy changes(rig.framework.get(), &AppleMusicFramework::authorizationStatusChanged);
        // Drops whatever the framework's start left in the log, so the comparison below sees this
        // connection alone.
        rig.secrets.log.clear();
        // The blank and the line break around the token are what pasting tends to bring along;
        // they must reach neither the header nor the store. An empty result means success,
        // otherwise it holds a sentence for the user.
        QCOMPARE(awaitTask(rig.framework->connectAccess(" " + kDeveloper + "\n", kUser)), std::nullopt);
        QCOMPARE(rig.api.requestCount(), 1);
        const RecordedRequest &check = rig.api.requests().constFirst();
        QCOMPARE(check.path, QStringLiteral("/v1/me/storefront"));
        QCOMPARE(check.header("Authorization"), std::optional<QByteArray>("Bearer " + kDeveloper));
        QCOMPARE(check.header("Music-User-Token"), std::optional<QByteArray>(kUser));
        // Compares the full log, so an extra read, delete or repeated write would fail as well as
        // a changed order.
        QCOMPARE(rig.secrets.log, (QStringList{"write " + kService + "/developerToken", "write " + kService + "/musicUserToken"}));
        QCOMPARE(rig.secrets.items.value(kService + "/developerToken"), kDeveloper);
        QCOMPARE(rig.framework->authorizationStatus(), Status::authorized);
        QCOMPARE(changes.size(), 1);
        // The storefront of the check serves the catalogue.
        rig.api.otherwise = R"({"results":{}})";
        awaitTask(rig.framework->searchCatalog("x", {"songs"}, 5));
        QCOMPARE(rig.api.requestsTo("/v1/me/storefront").size(), 1);
    }

    // A 401 or 403 blames the tokens, the other failures blame the connection. A good status with
    // an empty list belongs to the second group, since it yields no storefront to build catalogue
    // paths from.
    void failedConnectionsKeepNothing_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<QString>("sentence");
        const QString refused = QStringLiteral("Apple Music didn’t accept these tokens. Check both and try again.");
        const QString unreachable = QStringLiteral("Apple Music couldn’t be reached. Check your connection and try again.");
        QTest::newRow("401") << ScriptedReply::json("{}", 401) << refused;
        QTest::newRow("403") << ScriptedReply::json("{}", 403) << refused;
        QTest::newRow("server error") << ScriptedReply::json("{}", 500) << unreachable;
        QTest::newRow("connection dropped") << ScriptedReply::dropped() << unreachable;
        QTest::newRow("no storefront") << ScriptedReply::json(R"({"data":[]})") << unreachable;
    }
    void failedConnectionsKeepNothing()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(QString, sentence);
        Rig rig(false);
        QSignalSpy changes(rig.framework.get(), &AppleMusicFramework::authorizationStatusChanged);
        rig.secrets.log.clear();
        // A dropped connection is tried once more by the network stack.
        rig.api.enqueue(reply);
        rig.api.enqueue(reply);
        QCOMPARE(awaitTask(rig.framework->connectAccess(kDeveloper, kUser)), std::optional<QString>(sentence));
        // An empty log means the store was not touched at all, not that something was written and
        // then removed.
        QVERIFY(rig.secrets.log.isEmpty());
        QCOMPARE(rig.framework->authorizationStatus(), Status::notDetermined);
        QCOMPARE(changes.size(), 0);
    }

    // Here the check passes and the secret store fails. The code is set after the Rig is built;
    // set earlier, the framework would already have started as restricted.
    void aFailedWriteTakesThePairBack()
    {
        Rig rig(false);
        rig.secrets.failWithCode = 9;
        QVERIFY(awaitTask(rig.framework->connectAccess(kDeveloper, kUser)).has_value());
        QCOMPARE(rig.framework->authorizationStatus(), Status::notDetermined);
    }

    // Covers the two ways a pending request can end: the user connects, or the user dismisses it.
    void authorisationRequestWaitsForTheUser_data()
    {
        QTest::addColumn<bool>("connects");
        QTest::newRow("connected") << true;
        QTest::newRow("dismissed") << false;
    }
    void authorisationRequestWaitsForTheUser()
    {
        QFETCH(bool, connects);
        Rig rig(false);
        AppleMusicWebFramework &framework = *rig.framework;
        int asked = 0;
        // The handler answers from inside the signal, so the outcome can be there before
        // requestAuthorization() has begun to wait. The request has to finish in that case too.
        connect(&framework, &AppleMusicFramework::authorizationRequested, this, [&] {
            ++asked;
            if (!connects) {
                framework.dismissAuthorizationRequest();
                return;
            }
            // The overlay's Connect button.
            awaitTask(framework.connectAccess(kDeveloper, kUser));
        });
        const Status status = awaitTask(framework.requestAuthorization());
        QCOMPARE(asked, 1);
        QCOMPARE(status, connects ? Status::authorized : Status::notDetermined);
        // The handler refers to locals of this function, while its receiver, the test object,
        // lives on. It is taken off before those locals go.
        disconnect(&framework, nullptr, this, nullptr);
    }

    // Types travel as int, which QCOMPARE can print when a row fails.
    void decodedResources_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("library");
        QTest::addColumn<QString>("artwork");  // at 300 × 300; empty: none
        QTest::addColumn<QString>("playlistType");
        // The {w} and {h} of the template are filled in when a size is asked for, so 300 by 300
        // turns "{w}x{h}bb.jpg" into "300x300bb.jpg".
        QTest::newRow("catalogue song with artwork template")
            << QByteArray(R"({"id":"1","type":"songs","attributes":{"name":"A","artistName":"B",)"
            "\"artwork\":{\"url\":\"https://is1.example/{w}x{h}bb.jpg\",\"width\":3000}}}")
            << int(AppleMusicItem::Type::song) << false << "https://is1.example/300x300bb.jpg" << "";
        QTest::newRow("music video") << QByteArray(R"({"id":"2","type":"music-videos","attributes":{"name":"V"}})")
                                     << int(AppleMusicItem::Type::musicVideo) << false << "" << "";
        // The "library-" prefix sets isLibrary() and leaves the type a plain song. The row has no
        // attributes at all, so an id and a type are enough for an item.
        QTest::newRow("library song") << QByteArray(R"({"id":"i.3","type":"library-songs"})")
                                      << int(AppleMusicItem::Type::song) << true << "" << "";
        QTest::newRow("editorial playlist")
            << QByteArray(R"({"id":"pl.1","type":"playlists","attributes":{"name":"P","playlistType":"editorial"}})")
            << int(AppleMusicItem::Type::playlist) << false << "" << "editorial";
        QTest::newRow("personal mix")
            << QByteArray(R"({"id":"pl.2","type":"playlists","attributes":{"name":"P","playlistType":"personal-mix"}})")
            << int(AppleMusicItem::Type::playlist) << false << "" << "personal-mix";
        // An address that is not for the web costs the item its artwork and nothing more: it still
        // decodes as an album.
        QTest::newRow("artwork of another scheme")
            << QByteArray("{\"id\":\"4\",\"type\":\"albums\",\"attributes\":{\"artwork\":{\"url\":\"file:///etc/{w}x{h}\"}}}")
            << int(AppleMusicItem::Type::album) << false << "" << "";
    }
    void decodedResources()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, type);
        QFETCH(bool, library);
        QFETCH(QString, artwork);
        QFETCH(QString, playlistType);
        const AppleMusicItem item = AppleMusicWebDecoding::item(Json::parseObject(json));
        QCOMPARE(int(item.type), type);
        QCOMPARE(item.isLibrary(), library);
        // Artwork can be missing altogether or have no usable address; both end up as the empty
        // text that the rows call none.
        const std::optional<QUrl> url = item.artwork ? item.artwork->url(300, 300) : std::nullopt;
        QCOMPARE(url.value_or(QUrl()).toString(), artwork);
        QCOMPARE(item.playlistType.value_or(QString()), playlistType);
    }

    // One bad value fails the reply as a whole; the item is not quietly left out. Leaving
    // attributes out is allowed, but a value that is present has to have the right shape, so an
    // artwork object without a url fails.
    void wronglyTypedValuesFailTheReply_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("number for a name") << QByteArray(R"({"data":[{"id":"1","type":"songs","attributes":{"name":5}}]})");
        QTest::newRow("id missing") << QByteArray(R"({"data":[{"type":"songs"}]})");
        QTest::newRow("artwork without url") << QByteArray(R"({"data":[{"id":"1","type":"songs","attributes":{"artwork":{}}}]})");
        QTest::newRow("data not a list") << QByteArray(R"({"data":{}})");
        QTest::newRow("next not text") << QByteArray(R"({"data":[],"next":3})");
    }
    void wronglyTypedValuesFailTheReply()
    {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(DecodingError, AppleMusicWebDecoding::collection(Json::parseObject(json), 100));
    }

    // Relationships and views are decoded along with their resource. An empty data list counts as
    // loaded, so the view is found, while a relationship with just an href gives a null pointer.
    void tracksAndViewsComeWithTheirResource()
    {
        const AppleMusicItem album = AppleMusicWebDecoding::item(Json::parseObject(R"({"id":"9","type":"albums",)"
            R"("relationships":{"tracks":{"data":[{"id":"1","type":"songs"},{"id":"2","type":"music-videos"}],)"
            R"("next":"/v1/catalog/gb/albums/9/tracks?offset=2"},"artists":{"href":"/v1/catalog/gb/albums/9/artists"}},)"
            R"("views":{"top-songs":{"attributes":{"title":"Top"},"data":[]}}})"));
        const AppleMusicCollection *tracks = album.relationship("tracks");
        QVERIFY(tracks);
        QCOMPARE(tracks->items.size(), size_t(2));
        QCOMPARE(tracks->items.at(1).type, AppleMusicItem::Type::musicVideo);
        QCOMPARE(tracks->next, std::optional<QString>("/v1/catalog/gb/albums/9/tracks?offset=2"));
        // A relationship named without data was not loaded.
        QVERIFY(!album.relationship("artists"));
        QVERIFY(album.view("top-songs"));
    }

    // Search replies nest their groups under "results", so the next batch of a group has to be
    // read in the same way and not as a plain "data" list.
    void searchNextStaysASearch()
    {
        Rig rig;
        rig.api.reply("/v1/catalog/gb/search", parsed(R"({"results":{"songs":{"data":[{"id":"1","type":"songs"}],)"
            R"("next":"/v1/catalog/gb/search?offset=1&term=x&types=songs"}}})"));
        const AppleMusicSearchResults first = awaitTask(rig.framework->searchCatalog("x", {"songs"}, 1));
        const AppleMusicCollection songs = first.group("songs");
        QCOMPARE(songs.items.size(), size_t(1));
        // A group the reply does not mention comes back as an empty collection, not as an error.
        QVERIFY(first.group("albums").items.empty());
        rig.api.reply("/v1/catalog/gb/search", parsed(R"({"results":{"songs":{"data":[{"id":"2","type":"songs"}]}}})"));
        const auto second = awaitTask(rig.framework->nextBatch(songs, 100));
        QVERIFY(second);
        QCOMPARE(second->items.front().id, QStringLiteral("2"));
        QVERIFY(!second->hasNextBatch());
        // The link's offset, term and types are kept and a limit is appended. The requested 100
        // becomes 25, the cap for searches, where other next links allow 100.
        QCOMPARE(rig.api.requests().constLast().target, QByteArray("/v1/catalog/gb/search?offset=1&term=x&types=songs&limit=25"));
    }

    // The reply's body is left out of the description, so text from the server cannot reach a log
    // or the user through the error.
    void errorRepliesGiveTheStatusOnly()
    {
        Rig rig;
        rig.api.enqueue(ScriptedReply::json("{\"body\":\"BODY-SENTINEL\"}", 500));
        try {
            awaitTask(rig.framework->libraryCollection("songs", 5));
            QFAIL("a failed reply was accepted");
        } catch (const AppleMusicRequestError &error) {
            QCOMPARE(error.status(), 500);
            QVERIFY(!error.description().contains("SENTINEL"));
        }
    }

    void tokensAppearInNoLogAndNoSetting()
    {
        // Static because the message handler is a plain function pointer: its lambda can capture
        // nothing and so cannot reach a local variable.
        static QStringList messages;
        messages.clear();
        // Turns on every logging category, so messages that are normally off are searched too.
        QLoggingCategory::setFilterRules(QStringLiteral("*=true"));
        const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            messages.append(text);
        });
        QTemporaryDir folder;
        SettingsStore store(folder.filePath("settings.ini"));
        {
            // The inner scope destroys the framework while the handler is still installed, so
            // messages from its teardown are collected as well.
            Rig rig(false, &store);
            // Answers the first connection with a refusal; the second finds no scripted reply left
            // and gets the fake's usual storefront. Both the failing and the working path thus
            // handle the tokens.
            rig.api.enqueue(ScriptedReply::json("{}", 401));
            awaitTask(rig.framework->connectAccess(kDeveloper, kUser));
            awaitTask(rig.framework->connectAccess(kDeveloper, kUser));
            rig.api.enqueue(ScriptedReply::json("{}", 500));
            try {
                awaitTask(rig.framework->libraryCollection("songs", 5));
            } catch (const AppleMusicRequestError &error) {
                // Error texts are added by hand, because callers may log them even where the
                // framework does not.
                messages.append(error.description() + QString::fromUtf8(error.what()));
            }
            // Two drops, because the network stack tries a dropped connection once more and would
            // otherwise get an answer.
            rig.api.enqueue(ScriptedReply::dropped());
            rig.api.enqueue(ScriptedReply::dropped());
            try {
                awaitTask(rig.framework->libraryCollection("songs", 5));
            } catch (const TransportError &error) {
                messages.append(error.description() + error.detail() + QString::fromUtf8(error.what()));
            }
        }
        // Writes pending settings out, since the file itself is read below.
        store.sync();
        // The handler and filter are put back before the checks, as a failing QVERIFY returns at
        // once and would leave them in place for later tests.
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
        QFile file(store.fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString everything = messages.join('\n') + QString::fromUtf8(file.readAll());
        // Shows that something was collected at all; with nothing captured, the search for the
        // tokens would pass without proving anything.
        QVERIFY(everything.contains("services/") || everything.contains("appleMusicAPI"));
        QVERIFY(!everything.contains("SENTINEL"));
    }
};

// Runs on a core application without a GUI, which still provides the event loop that networking
// and awaitTask need. The moc file is included below because the Q_OBJECT class is declared in a
// source file.
QTEST_GUILESS_MAIN(AppleMusicWebTest)
#include "tst_applemusicweb.moc"
