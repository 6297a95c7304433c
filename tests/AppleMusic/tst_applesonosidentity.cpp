/*
 * Checks how an Apple Music item becomes an id that Sonos can play: straight from its key, from a
 * web address, or by asking the web API for the catalogue twin of a library item. No network is
 * involved: AppleSonosResolution takes its fetch as a function, and FakeFetch records the request
 * and returns a prepared body. The tests keep three outcomes apart, namely an item that cannot be
 * played, a reply that cannot be read, and an error or cancellation that passes through. They
 * share one settings store, filled once before the first test.
 */
#include "AppleMusic/AppleSonosResolution.h"
#include "Platform/Json.h"
#include "Platform/KeyValueStore.h"
#include "Platform/Tasks.h"
#include "Sonos/AppleMusicDirect.h"
#include "support/AsyncTest.h"

#include <QSet>
#include <QTest>

namespace {

// Title and artist are fixed so that rows vary the key and kind alone; a resolved item has to
// carry both over unchanged.
AppleSonosIdentity identity(const QString &key, const QString &kind)
{
    return AppleSonosIdentity{key, QStringLiteral("Title"), QStringLiteral("Artist"), kind};
}

// A fetch that records its requests and answers from a script.
struct FakeFetch {
    QList<HttpRequest> requests;
    QByteArray reply;
    // Runs after the request is recorded and before the body is returned, which lets a test act
    // while the request is under way.
    std::function<void()> onFetch;

    // The function keeps a pointer to this object, so the FakeFetch has to outlive it. The
    // coroutine also reaches that pointer through the lambda object, which must stay alive until
    // the coroutine ends.
    AppleSonosResolution::Fetch operation()
    {
        return [this](HttpRequest request) -> QCoro::Task<QByteArray> {
            requests.append(request);
            if (onFetch)
                onFetch();
            QByteArray body = reply;
            co_return body;
        };
    }
};

} // namespace

class AppleSonosIdentityTest : public QObject {
    Q_OBJECT

    MemoryStore settings;

private slots:
    // QTest calls this once before the other tests. The base has a path of its own, so the
    // expected "/root/v1/..." shows that it is kept. No web site host is set, which leaves the
    // default in use.
    void initTestCase()
    {
        settings.setValue("services/appleMusicAPI", "https://api.example.test/root");
    }

    // A key reads "catalog-", the kind, a dash and the id, and its kind has to agree with the
    // separate kind field. Songs and albums need an id of digits, playlists one that starts with
    // "pl." and has something after it.
    void playableCatalogID_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected"); // empty: none
        QTest::newRow("song") << "catalog-song-123" << "song" << "123";
        QTest::newRow("song without id") << "catalog-song-" << "song" << "";
        QTest::newRow("song with a letter") << "catalog-song-12a4" << "song" << "";
        // Unicode counts these as digits, and so does QChar::isDigit, so the check has to compare
        // against 0 to 9 itself.
        QTest::newRow("song with arabic-indic digits") << QString::fromUtf8("catalog-song-\u0661\u0662\u0663") << "song" << "";
        QTest::newRow("album") << "catalog-album-123" << "album" << "123";
        QTest::newRow("kind disagrees with the key") << "catalog-album-123" << "song" << "";
        QTest::newRow("playlist") << "catalog-playlist-pl.u-AbC9" << "playlist" << "pl.u-AbC9";
        QTest::newRow("playlist prefix alone") << "catalog-playlist-pl." << "playlist" << "";
        QTest::newRow("playlist underscore") << "catalog-playlist-pl.a_b" << "playlist" << "";
        QTest::newRow("playlist without prefix") << "catalog-playlist-p1.abc" << "playlist" << "";
        QTest::newRow("playlist non-ascii letter") << QString::fromUtf8("catalog-playlist-pl.\u00e9") << "playlist" << "";
        // Stations and artists have well-formed catalogue keys but give no playable id, whatever
        // the id looks like.
        QTest::newRow("station") << "catalog-station-ra.12" << "station" << "";
        QTest::newRow("artist") << "catalog-artist-12" << "artist" << "";
        QTest::newRow("library song") << "library-song-i.abc" << "song" << "";
    }
    void playableCatalogID()
    {
        QFETCH(QString, key);
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        QCOMPARE(identity(key, kind).playableCatalogID().value_or(QString()), expected);
    }

    void catalogIDFromAnAddress_data()
    {
        QTest::addColumn<QString>("url"); // empty: no address
        QTest::addColumn<bool>("song");
        QTest::addColumn<QString>("expected");
        // The last path component, 456, is the album. A song on its page is named by the query
        // item i, so the song flag decides whether 123 or 456 is returned.
        QTest::newRow("song on an album page") << "https://music.apple.com/us/album/a-title/456?i=123" << true << "123";
        QTest::newRow("song page") << "https://music.apple.com/us/song/a-title/789" << true << "789";
        // Two i items leave the song ambiguous, so the result is none and not the first of them.
        QTest::newRow("two i items") << "https://music.apple.com/us/album/a-title/456?i=123&i=124" << true << "";
        QTest::newRow("i not digits") << "https://music.apple.com/us/album/a-title/456?i=12x" << true << "";
        QTest::newRow("no i item") << "https://music.apple.com/us/album/a-title/456" << true << "";
        QTest::newRow("song flag on a playlist") << "https://music.apple.com/us/playlist/a/pl.u-xyz" << true << "";
        QTest::newRow("other scheme") << "http://music.apple.com/us/album/a-title/456?i=123" << true << "";
        QTest::newRow("other host") << "https://music.example.com/us/album/a-title/456?i=123" << true << "";
        QTest::newRow("album") << "https://music.apple.com/us/album/a-title/456" << false << "456";
        QTest::newRow("album ignores i") << "https://music.apple.com/us/album/a-title/456?i=123" << false << "456";
        QTest::newRow("album id not digits") << "https://music.apple.com/us/album/a-title/pl.456" << false << "";
        QTest::newRow("playlist") << "https://music.apple.com/us/playlist/a-title/pl.u-xyz" << false << "pl.u-xyz";
        QTest::newRow("playlist bad id") << "https://music.apple.com/us/playlist/a-title/xyz" << false << "";
        QTest::newRow("artist") << "https://music.apple.com/us/artist/a-name/12" << false << "";
        QTest::newRow("too short") << "https://music.apple.com/456" << false << "";
        // The path needs a country, a kind, a title and an id. "/album/456" lacks two of them, so
        // it is refused although its last part looks like an album id.
        QTest::newRow("three components") << "https://music.apple.com/album/456" << false << "";
        // The slash at the end must not count as an empty last component, or the id would be lost.
        QTest::newRow("trailing slash") << "https://music.apple.com/us/album/a-title/456/" << false << "456";
        QTest::newRow("no address") << "" << false << "";
    }
    void catalogIDFromAnAddress()
    {
        QFETCH(QString, url);
        QFETCH(bool, song);
        QFETCH(QString, expected);
        // No address is passed as nullopt, which is a different input from an address that is
        // present but empty.
        const std::optional<QUrl> address = url.isEmpty() ? std::nullopt : std::optional<QUrl>(QUrl(url));
        QCOMPARE(AppleSonosResolution::catalogID(address, song, &settings).value_or(QString()), expected);
    }

    // A different title alone makes two identities unequal, so the set built from a, b and a keeps
    // 2. Equal values must also hash alike, or QSet could hold duplicates.
    void equalityTakesEveryField()
    {
        const AppleSonosIdentity a = identity("catalog-song-1", "song");
        AppleSonosIdentity b = a;
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        b.title = "Other";
        QVERIFY(!(a == b));
        QCOMPARE(QSet<AppleSonosIdentity>({a, b, a}).size(), 2);
        QCOMPARE(AppleSonosIdentity::catalogKey("album", "9"), QStringLiteral("catalog-album-9"));
        QCOMPARE(AppleSonosIdentity::libraryKey("song-i.a"), QStringLiteral("library-song-i.a"));
    }

    // An identity that already yields a playable id is returned as it came, without calling the
    // fetch.
    void playableIdentityNeedsNoRequest()
    {
        FakeFetch fetch;
        const AppleSonosIdentity playable = identity("catalog-album-77", "album");
        QCOMPARE(awaitTask(AppleSonosResolution::resolvedForSonos(playable, fetch.operation(), {}, &settings)), playable);
        QVERIFY(fetch.requests.isEmpty());
    }

    // The kind picks the plural path and the key gives the id: "library-song-i.abc" asks for
    // "songs/i.abc/catalog", and the 1440 in the reply becomes "catalog-song-1440".
    void libraryItemResolvesToItsCatalogItem_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("resolved");
        QTest::newRow("song") << "library-song-i.abc" << "song"
                              << QByteArray(R"({"data":[{"id":"1440","type":"songs","attributes":{}}]})")
                              << "/root/v1/me/library/songs/i.abc/catalog" << "catalog-song-1440";
        QTest::newRow("album") << "library-album-l.XY" << "album" << QByteArray(R"({"data":[{"id":"9","type":"albums"}]})")
                               << "/root/v1/me/library/albums/l.XY/catalog" << "catalog-album-9";
        QTest::newRow("playlist") << "library-playlist-p.Q" << "playlist"
                                  << QByteArray(R"({"data":[{"id":"pl.u-1","type":"playlists"}],"meta":1})")
                                  << "/root/v1/me/library/playlists/p.Q/catalog" << "catalog-playlist-pl.u-1";
        // Slash, space and question mark are all encoded, which keeps the id one path segment; a
        // bare question mark would start the query.
        QTest::newRow("other characters encoded") << "library-song-a/b c?" << "song"
                                                  << QByteArray(R"({"data":[{"id":"5","type":"songs"}]})")
                                                  << "/root/v1/me/library/songs/a%2Fb%20c%3F/catalog" << "catalog-song-5";
    }
    void libraryItemResolvesToItsCatalogItem()
    {
        QFETCH(QString, key);
        QFETCH(QString, kind);
        QFETCH(QByteArray, reply);
        QFETCH(QString, path);
        QFETCH(QString, resolved);
        FakeFetch fetch;
        fetch.reply = reply;
        const AppleSonosIdentity item = identity(key, kind);
        const AppleSonosIdentity result = awaitTask(AppleSonosResolution::resolvedForSonos(item, fetch.operation(), {}, &settings));
        QCOMPARE(result, (AppleSonosIdentity{resolved, "Title", "Artist", kind}));
        QCOMPARE(fetch.requests.size(), 1);
        const HttpRequest request = fetch.requests.constFirst();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.url.host(), QStringLiteral("api.example.test"));
        // QUrl::path() decodes by default, which would turn %20 back into a space and hide whether
        // the id had been encoded.
        QCOMPARE(request.url.path(QUrl::FullyEncoded), path);
        QCOMPARE(request.timeout, std::chrono::milliseconds(60000));
        // The request leaves without headers; signing it is up to whoever supplies the fetch.
        QVERIFY(request.headers.isEmpty());
        QVERIFY(!request.body);
    }

    // The fetched column separates items refused from their key alone from those refused after a
    // readable reply.
    void unresolvableItems_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("fetched");
        QTest::newRow("library artist") << "library-artist-r.1" << "artist" << QByteArray() << false;
        QTest::newRow("station") << "catalog-station-ra.1" << "station" << QByteArray() << false;
        QTest::newRow("kind disagrees") << "library-album-l.1" << "song" << QByteArray() << false;
        QTest::newRow("empty library id") << "library-song-" << "song" << QByteArray() << false;
        QTest::newRow("dot segment") << "library-song-.." << "song" << QByteArray() << false;
        // A reply has to name exactly one item: with two there is no telling which is meant, and
        // with none there is nothing to play.
        QTest::newRow("two items") << "library-song-i.a" << "song"
                                   << QByteArray(R"({"data":[{"id":"1","type":"songs"},{"id":"2","type":"songs"}]})")
                                   << true;
        QTest::newRow("no items") << "library-song-i.a" << "song" << QByteArray(R"({"data":[]})") << true;
        // Types in a reply are plural, so "song" does not match even though the identity's own
        // kind is written that way.
        QTest::newRow("singular type") << "library-song-i.a" << "song" << QByteArray(R"({"data":[{"id":"1","type":"song"}]})")
                                       << true;
        // The type fits, but the id holds letters and would make a key without a playable id.
        QTest::newRow("unplayable id") << "library-song-i.a" << "song"
                                       << QByteArray(R"({"data":[{"id":"i.b","type":"songs"}]})") << true;
    }
    void unresolvableItems()
    {
        QFETCH(QString, key);
        QFETCH(QString, kind);
        QFETCH(QByteArray, reply);
        QFETCH(bool, fetched);
        FakeFetch fetch;
        fetch.reply = reply;
        // Caught by hand because the failure's value is compared too, not just its type.
        try {
            awaitTask(AppleSonosResolution::resolvedForSonos(identity(key, kind), fetch.operation(), {}, &settings));
            QFAIL("resolved");
        } catch (const AppleMusicDirect::Failure &failure) {
            QCOMPARE(failure, AppleMusicDirect::Failure::unsupported());
        }
        QCOMPARE(!fetch.requests.isEmpty(), fetched);
    }

    // A reply of the wrong shape is a DecodingError, whereas a well-formed one without a usable
    // item, such as an empty data list, is reported as unsupported.
    void unreadableRepliesFailToDecode_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("no data") << QByteArray(R"({"results":[]})");
        QTest::newRow("item without type") << QByteArray(R"({"data":[{"id":"1"}]})");
        QTest::newRow("id a number") << QByteArray(R"({"data":[{"id":1,"type":"songs"}]})");
        QTest::newRow("not json") << QByteArray("<html>");
    }
    void unreadableRepliesFailToDecode()
    {
        QFETCH(QByteArray, reply);
        FakeFetch fetch;
        fetch.reply = reply;
        QVERIFY_THROWS_EXCEPTION(DecodingError,
            awaitTask(AppleSonosResolution::resolvedForSonos(identity("library-song-i.a", "song"), fetch.operation(), {}, &settings)));
    }

    void fetchErrorsPassThrough()
    {
        auto failing = [](HttpRequest) -> QCoro::Task<QByteArray> {
            throw TransportError(TransportError::Kind::Timeout, {});
            // Never reached, but it makes the lambda a coroutine. Without it the exception would
            // be thrown by the call itself and not come out of the awaited task.
            co_return QByteArray();
        };
        QVERIFY_THROWS_EXCEPTION(TransportError,
            awaitTask(AppleSonosResolution::resolvedForSonos(identity("library-song-i.a", "song"), failing, {}, &settings)));
    }

    void cancellationBeforeAndAfterTheRequest()
    {
        FakeFetch fetch;
        fetch.reply = R"({"data":[{"id":"1","type":"songs"}]})";
        // Cancelled before the call, so the token has to be looked at before the fetch; the empty
        // request list proves it.
        const CancelToken early = CancelToken::create();
        early.cancel();
        QVERIFY_THROWS_EXCEPTION(CancellationError,
            awaitTask(AppleSonosResolution::resolvedForSonos(identity("library-song-i.a", "song"), fetch.operation(), early, &settings)));
        QVERIFY(fetch.requests.isEmpty());

        // A reply that comes after the caller was cancelled is dropped.
        const CancelToken late = CancelToken::create();
        // The lambda holds a copy of the token, and cancelling the copy cancels the original too,
        // since copies share their state.
        fetch.onFetch = [late] { late.cancel(); };
        QVERIFY_THROWS_EXCEPTION(CancellationError,
            awaitTask(AppleSonosResolution::resolvedForSonos(identity("library-song-i.a", "song"), fetch.operation(), late, &settings)));
        QCOMPARE(fetch.requests.size(), 1);
        // The request carries the caller's own token, so the fetch can stop early as well.
        QCOMPARE(fetch.requests.constFirst().cancel, late);
    }

    // Uses a store of its own, because the shared one already overrides the web API base.
    void defaultsAreTheRealServices()
    {
        MemoryStore empty;
        QCOMPARE(AppleSonosResolution::webAPIBase(&empty), QUrl("https://api.music.apple.com"));
        QCOMPARE(AppleSonosResolution::webSiteHost(&empty), QStringLiteral("music.apple.com"));
    }
};

// The core application supplies an event loop for awaitTask without needing a display.
QTEST_GUILESS_MAIN(AppleSonosIdentityTest)
#include "tst_applesonosidentity.moc"
