/*
 * Checks the model's change signals and its iTunes side: which storefronts are asked and in what
 * order, which search result is accepted, how a localised record is looked up and how artwork is
 * fetched. Network tests use a Fixture, where the model finds a local HTTP server through its
 * settings and the server plays back queued replies in order. A test awaits one coroutine, then
 * reads from the server what arrived, or from the recording transport which addresses were tried
 * at all. The second view is needed for file addresses, which would not show up at the server.
 */
#include "Platform/KeyValueStore.h"
#include "TrackNotes/TrackNotes.h"
#include "support/AsyncTest.h"
#include "support/FakeHttpServer.h"
#include "support/VirtualClock.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>

namespace {
// The real transport, remembering every address it was asked to fetch.
class RecordingTransport : public HttpTransport {
public:
    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        // Noted before the wait, so an address counts as tried even if the request then fails.
        urls.append(request.url);
        HttpResponse response = co_await inner.send(request);
        co_return response;
    }
    NetworkTransport inner;
    QList<QUrl> urls;
};

// Writes one search result. A missing length or a null artwork leaves its key out of the object,
// which is how the tests produce incomplete records.
QByteArray song(qint64 id, const QString &name, const QString &artist, std::optional<qint64> millis,
    const QString &album = QStringLiteral("Album"), const QString &artwork = QString())
{
    // The id goes out as a JSON number, while the model hands it back as text, so 3 is later
    // compared with "3".
    QJsonObject object{{"trackId", id}, {"trackName", name}, {"artistName", artist}, {"collectionName", album}};
    if (millis)
        object.insert("trackTimeMillis", *millis);
    if (!artwork.isNull())
        object.insert("artworkUrl100", artwork);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray results(const QList<QByteArray> &songs)
{
    // The songs are serialised already, so the surrounding object is put together as text. An
    // empty list gives a count of 0 and an empty array.
    return "{\"resultCount\":" + QByteArray::number(songs.size()) + ",\"results\":[" + songs.join(',') + "]}";
}

// A model whose iTunes service is a fake on its own loopback address.
struct Fixture {
    // With the German locale and Latin names the search asks a single storefront, so one queued
    // reply is enough for most tests.
    explicit Fixture(QLocale locale = QLocale(QLocale::German, QLocale::Germany))
    {
        // QVERIFY would only leave the constructor, and the test would carry on with a null model.
        // qFatal ends the run at once.
        if (!server.listenOnLoopback(8443))
            qFatal("no loopback address");
        // Stored before the model is created, so the fake address is in place whenever the model
        // reads it.
        settings.setValue(QStringLiteral("services/itunes"), server.baseUrl().toString());
        notes = std::make_unique<TrackNotes>(transport, clock, &settings, locale);
    }
    // notes is declared last and therefore destroyed first, while the store it was given a pointer
    // to, the clock and the server still exist.
    FakeHttpServer server;
    MemoryStore settings;
    VirtualClock clock;
    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
    std::unique_ptr<TrackNotes> notes;
};
} // namespace

class TrackNotesModelTest : public QObject {
    Q_OBJECT
private slots:
    void newModelIsEmptyAndIdle()
    {
        TrackNotes notes(std::make_shared<NetworkTransport>());
        QCOMPARE(notes.lyricsState(), TrackLyricsState::idle);
        // Picture, cover, source and song id start out absent, while album and lines start out
        // empty. The next test depends on that difference.
        QVERIFY(!notes.picture());
        QVERIFY(!notes.cover());
        QVERIFY(notes.album().isEmpty());
        QVERIFY(notes.lines().isEmpty());
        QVERIFY(!notes.lyricsSource());
        QVERIFY(!notes.catalogSongID());
    }

    void onlyRealChangesNotify()
    {
        TrackNotes notes(std::make_shared<NetworkTransport>());
        QSignalSpy lines(&notes, &TrackNotes::linesChanged);
        QSignalSpy source(&notes, &TrackNotes::lyricsSourceChanged);
        QSignalSpy picture(&notes, &TrackNotes::pictureChanged);
        QSignalSpy state(&notes, &TrackNotes::lyricsStateChanged);
        QSignalSpy songID(&notes, &TrackNotes::catalogSongIDChanged);

        notes.setLines({{0, 1000, QStringLiteral("a")}, {1, 2000, QStringLiteral(u"caf\u00e9")}});
        // This spells the accented letter as "e" plus a combining accent. The two forms are
        // canonically equivalent, so the lines count as unchanged and no second signal is sent.
        notes.setLines({{0, 1000, QStringLiteral("a")}, {1, 2000, QStringLiteral(u"cafe\u0301")}});
        QCOMPARE(lines.count(), 1);
        notes.setLines({{0, 1000, QStringLiteral("a")}, {1, 2001, QStringLiteral(u"caf\u00e9")}});
        QCOMPARE(lines.count(), 2);

        notes.setLyricsSource(TrackLyricsSource::netease(42));
        notes.setLyricsSource(TrackLyricsSource::netease(42));
        QCOMPARE(source.count(), 1);
        notes.setLyricsSource(TrackLyricsSource::netease(43));
        notes.setLyricsSource(std::nullopt);
        notes.setLyricsSource(std::nullopt);
        // The three signals come from 42, 43 and the first nullopt. Each repeat is silent.
        QCOMPARE(source.count(), 3);

        notes.setPicture(QByteArray("png"));
        notes.setPicture(QByteArray("png"));
        notes.setPicture(QByteArray()); // empty bytes are not absent
        // "png" and the empty bytes make two signals, and the repeated "png" adds none.
        QCOMPARE(picture.count(), 2);
        notes.setPicture(std::nullopt);
        QCOMPARE(picture.count(), 3);

        // A new model is idle already, so setting idle is no change.
        notes.setLyricsState(TrackLyricsState::idle);
        QCOMPARE(state.count(), 0);
        notes.setCatalogSongID(QStringLiteral("1"));
        notes.setCatalogSongID(QStringLiteral("1"));
        notes.setCatalogSongID(QString()); // empty text is not absent
        // A null QString inside the optional is still a value, so going from "1" to it counts as
        // the second change.
        QCOMPARE(songID.count(), 2);
    }

    // The locale's own storefront comes first, with "us" standing in when there is no region. A
    // Chinese character in the title or the artist adds "tw" and "us", each only if it is not in
    // the list yet.
    void storefronts_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QStringList>("expected");
        // For a US locale the full order would be us, tw, us. The repeat is left out, so two
        // entries remain.
        const QStringList usTwUs{QStringLiteral("us"), QStringLiteral("tw")};
        QTest::newRow("German, Latin") << QLocale(QLocale::German, QLocale::Germany) << QStringLiteral("Hello")
                                       << QStringLiteral("Adele") << QStringList{QStringLiteral("de")};
        QTest::newRow("no region") << QLocale::c() << QStringLiteral("Hello") << QStringLiteral("Adele")
                                   << QStringList{QStringLiteral("us")};
        QTest::newRow("US, Chinese artist only") << QLocale(QLocale::English, QLocale::UnitedStates)
                                                 << QStringLiteral("Hello") << QStringLiteral(u"張學友") << usTwUs;
        // The title is a single character that Japanese also uses. Characters decide and not the
        // language, so the two extra storefronts are added.
        QTest::newRow("Japanese, Chinese") << QLocale(QLocale::Japanese, QLocale::Japan) << QStringLiteral(u"愛")
                                           << QString()
                                           << QStringList{QStringLiteral("jp"), QStringLiteral("tw"), QStringLiteral("us")};
        QTest::newRow("Taiwan, Chinese") << QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan)
                                         << QStringLiteral(u"愛") << QString()
                                         << QStringList{QStringLiteral("tw"), QStringLiteral("us")};
        QTest::newRow("kana and Hangul do not count")
            << QLocale(QLocale::English, QLocale::UnitedStates) << QStringLiteral(u"さくら") << QStringLiteral(u"아이유")
            << QStringList{QStringLiteral("us")};
        // U+3400 opens the CJK Extension A block, which lies below the main block starting at
        // U+4E00. A check of the main block alone would miss it.
        QTest::newRow("extension A counts") << QLocale(QLocale::German, QLocale::Germany) << QStringLiteral(u"\u3400")
                                            << QString() << QStringList{QStringLiteral("de"), QStringLiteral("tw"), QStringLiteral("us")};
    }
    void storefronts()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, title);
        QFETCH(QString, artist);
        QFETCH(QStringList, expected);
        // No store is passed and no server runs, because the choice needs just the locale and the
        // two texts.
        TrackNotes notes(std::make_shared<NetworkTransport>(), Clock::system(), nullptr, locale);
        QCOMPARE(notes.searchStorefronts(title, artist), expected);
    }

    void failingStorefrontsAreSkippedInOrder()
    {
        Fixture f(QLocale(QLocale::Japanese, QLocale::Japan));
        // The Japanese locale and the Chinese title lead to jp, tw and us, and the replies are
        // used in that order. An error status and a wrongly typed id each cost one storefront
        // without ending the search.
        f.server.enqueue(ScriptedReply::json("{}", 500));
        f.server.enqueue(ScriptedReply::json("{\"results\":[{\"trackId\":\"7\"}]}")); // wrongly typed
        f.server.enqueue(ScriptedReply::json(results({song(1, QStringLiteral("Other"), QStringLiteral(u"張學友"), 200000),
            song(2, QStringLiteral(u"愛過"), QStringLiteral("Someone else"), 200000),
            song(3, QStringLiteral(u"爱过"), QStringLiteral(u"张学友"), 201000, QStringLiteral(u"專輯"),
                QStringLiteral("https://is1.example/a/100x100bb.jpg")),
            song(4, QStringLiteral(u"愛過"), QStringLiteral(u"張學友"), 200000)})));

        const auto match = awaitTask(f.notes->catalog(QStringLiteral(u"愛過 (電視劇主題曲)"), QStringLiteral(u"張學友"), 200000));
        QVERIFY(match);
        // The first acceptable result wins, not the closest. Song 1 has another title and song 2
        // another artist, while song 3 matches across scripts and is 1000 ms off, so the exact
        // song 4 is not reached.
        QCOMPARE(match->id, std::optional<QString>(QStringLiteral("3")));
        QCOMPARE(match->album, QStringLiteral(u"專輯"));
        QCOMPARE(match->durationMillis, std::optional<qint64>(201000));
        // The size part 100x100bb of the address is replaced by 600x600bb to ask for a larger
        // picture.
        QCOMPARE(match->cover, std::optional<QUrl>(QUrl(QStringLiteral("https://is1.example/a/600x600bb.jpg"))));

        const auto requests = f.server.requests();
        QCOMPARE(requests.size(), 3);
        QStringList countries;
        for (const auto &request : requests) {
            QCOMPARE(request.path, QStringLiteral("/search"));
            // The note in brackets is gone from the search term, so it cannot narrow the search.
            // The script stays as given.
            QCOMPARE(request.query.queryItemValue(QStringLiteral("term"), QUrl::FullyDecoded), QStringLiteral(u"愛過 張學友"));
            countries.append(request.query.queryItemValue(QStringLiteral("country")));
        }
        QCOMPARE(countries, (QStringList{QStringLiteral("jp"), QStringLiteral("tw"), QStringLiteral("us")}));
        // Compares the raw target, which fixes the order of the parameters as well as their
        // values.
        QVERIFY(requests.at(0).target.endsWith("&entity=song&limit=5&country=jp"));
        QCOMPARE(requests.at(0).header("User-Agent").value_or("").left(16), QByteArray("Roomwright/1.0 ("));
    }

    void searchTermKeepsPlusSigns()
    {
        Fixture f;
        f.server.enqueue(ScriptedReply::json(results({})));
        QVERIFY(!awaitTask(f.notes->catalog(QStringLiteral("A+B C"), QStringLiteral("X"), 0)));
        // A bare plus in a query is commonly read as a space, so it must go out as %2B, with real
        // spaces as %20. The raw target is checked because decoding would hide the difference.
        QVERIFY(f.server.requests().at(0).target.startsWith("/search?term=A%2BB%20C%20X&"));
    }

    // Up to and including 3000 ms either way is accepted. A track length of zero or less means
    // unknown and switches the check off, and a result without a length passes too.
    void lengthTolerance_data()
    {
        QTest::addColumn<std::optional<qint64>>("resultMillis");
        QTest::addColumn<qint64>("trackMillis");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("3000 ms longer") << std::optional<qint64>(203000) << qint64(200000) << true;
        QTest::newRow("3000 ms shorter") << std::optional<qint64>(197000) << qint64(200000) << true;
        QTest::newRow("3001 ms longer") << std::optional<qint64>(203001) << qint64(200000) << false;
        QTest::newRow("3001 ms shorter") << std::optional<qint64>(196999) << qint64(200000) << false;
        QTest::newRow("unknown track length") << std::optional<qint64>(999999) << qint64(0) << true;
        QTest::newRow("negative track length") << std::optional<qint64>(999999) << qint64(-5) << true;
        QTest::newRow("result without length") << std::optional<qint64>() << qint64(200000) << true;
    }
    void lengthTolerance()
    {
        QFETCH(std::optional<qint64>, resultMillis);
        QFETCH(qint64, trackMillis);
        QFETCH(bool, accepted);
        Fixture f;
        // The handler reads the row's length by reference. That holds because the value is
        // declared before f and so outlives the server.
        f.server.setHandler([&](const RecordedRequest &) {
            return ScriptedReply::json(results({song(5, QStringLiteral("Hello"), QStringLiteral("Adele"), resultMillis)}));
        });
        const auto match = awaitTask(f.notes->catalog(QStringLiteral("Hello"), QStringLiteral("Adele"), trackMillis));
        QCOMPARE(bool(match), accepted);
        // A refused result does not cause another request, since Latin names with the German
        // locale have one storefront.
        QCOMPARE(f.server.requestCount(), 1);
    }

    void coverAddress_data()
    {
        QTest::addColumn<QString>("artwork");
        QTest::addColumn<std::optional<QUrl>>("cover");
        QTest::newRow("rewritten") << QStringLiteral("https://is1.example/x/100x100bb.jpg")
                                   << std::optional<QUrl>(QUrl(QStringLiteral("https://is1.example/x/600x600bb.jpg")));
        QTest::newRow("without the size part") << QStringLiteral("https://is1.example/x/art.jpg")
                                               << std::optional<QUrl>(QUrl(QStringLiteral("https://is1.example/x/art.jpg")));
        // The bracket of the host never closes, so QUrl finds the address invalid and the cover
        // stays absent.
        QTest::newRow("does not parse") << QStringLiteral("http://[bad/100x100bb.jpg") << std::optional<QUrl>();
        QTest::newRow("absent") << QString() << std::optional<QUrl>();
    }
    void coverAddress()
    {
        QFETCH(QString, artwork);
        QFETCH(std::optional<QUrl>, cover);
        Fixture f;
        f.server.enqueue(ScriptedReply::json(
            results({song(5, QStringLiteral("Hello"), QStringLiteral("Adele"), 1000, QStringLiteral("25"), artwork)})));
        const auto match = awaitTask(f.notes->catalog(QStringLiteral("Hello"), QStringLiteral("Adele"), 1000));
        // A bad or missing artwork address costs the cover only. The match itself must still be
        // there.
        QVERIFY(match);
        QCOMPARE(match->cover, cover);
    }

    void matchWithoutSongIDHasNoLookup()
    {
        Fixture f;
        // Written by hand because song() takes a number for the id and always adds an album, and
        // this record needs a null id and no album.
        f.server.enqueue(ScriptedReply::json(
            R"({"results":[{"trackName":"Hello","artistName":"Adele","trackId":null}]})"));
        const auto match = awaitTask(f.notes->catalog(QStringLiteral("Hello"), QStringLiteral("Adele"), 1000));
        QVERIFY(match);
        QVERIFY(!match->id);
        QVERIFY(match->album.isEmpty());
        QVERIFY(!match->durationMillis);
        // Without an id there is nothing to look up, so the answer is empty and the request count
        // below stays at one, from the search.
        QVERIFY(!awaitTask(f.notes->localizedSong(match->id, 1000)));
        QCOMPARE(f.server.requestCount(), 1);
    }

    void cancelledSearchSendsNothing()
    {
        Fixture f;
        const CancelToken token = CancelToken::create();
        // Cancelled before either call begins, so each has to look at the token before its first
        // request. The count of zero at the end shows that both do.
        token.cancel();
        QVERIFY(!awaitTask(f.notes->catalog(QStringLiteral("Hello"), QStringLiteral("Adele"), 1000, token)));
        QVERIFY(!awaitTask(f.notes->localizedSong(QStringLiteral("5"), 1000, token)));
        QCOMPARE(f.server.requestCount(), 0);
    }

    void localizedLookupAcceptsOnlyTheSameSong()
    {
        Fixture f;
        // Taiwan: another song, an empty title, a missing length: all refused.
        f.server.enqueue(ScriptedReply::json(results({song(6, QStringLiteral(u"別的"), QStringLiteral(u"歌手"), 200000),
            song(5, QString(), QStringLiteral(u"歌手"), 200000), song(5, QStringLiteral(u"愛"), QStringLiteral(u"歌手"), {})})));
        // China: the song, 3000 ms off.
        f.server.enqueue(ScriptedReply::json(
            results({song(5, QStringLiteral(u"爱"), QStringLiteral(u"歌手"), 203000, QStringLiteral(u"专辑"))})));
        // Because the track length is known here, a result without a length is refused, unlike in
        // catalog(), which accepts one. Every Taiwan entry fails, so the lookup moves on to China,
        // where the difference of exactly 3000 ms still passes.
        const auto record = awaitTask(f.notes->localizedSong(QStringLiteral("5"), 200000));
        QVERIFY(record);
        QCOMPARE(record->trackName, std::optional<QString>(QStringLiteral(u"爱")));
        QCOMPARE(record->collectionName, std::optional<QString>(QStringLiteral(u"专辑")));
        QCOMPARE(f.server.requests().at(0).target, QByteArray("/lookup?id=5&country=tw&lang=zh_tw"));
        QCOMPARE(f.server.requests().at(1).target, QByteArray("/lookup?id=5&country=cn&lang=zh_cn"));

        // With the length unknown, a result without one is taken at once.
        f.server.clearRequests();
        f.server.enqueue(ScriptedReply::json(results({song(5, QStringLiteral(u"愛"), QStringLiteral(u"歌手"), {})})));
        QVERIFY(awaitTask(f.notes->localizedSong(QStringLiteral("5"), 0)));
        // One request shows that China is not asked once Taiwan has given a usable record.
        QCOMPARE(f.server.requestCount(), 1);

        // Neither storefront answering well gives nothing.
        f.server.clearRequests();
        f.server.enqueue(ScriptedReply::json("not json"));
        f.server.enqueue(ScriptedReply::json("{}", 404));
        QVERIFY(!awaitTask(f.notes->localizedSong(QStringLiteral("5"), 0)));
        // A body that does not parse and an error status are both passed over, so two requests
        // mean that each storefront had its turn.
        QCOMPARE(f.server.requestCount(), 2);
    }

    void artworkDownload()
    {
        Fixture f;
        f.server.route("GET", QStringLiteral("/art.jpg"), ScriptedReply::text("JPEG", 200, "image/jpeg"));
        const QUrl art = f.server.baseUrl().resolved(QUrl(QStringLiteral("/art.jpg")));
        QCOMPARE(awaitTask(f.notes->image(art)), std::optional<QByteArray>("JPEG"));
        // The picture request sends the short form of this header, while the search above adds a
        // part in parentheses.
        QCOMPARE(f.server.requests().at(0).header("User-Agent"), std::optional<QByteArray>("Roomwright/1.0"));
        // No route exists for this path, so the download fails and yields no bytes instead of an
        // error page.
        QVERIFY(!awaitTask(f.notes->image(f.server.baseUrl().resolved(QUrl(QStringLiteral("/missing.jpg"))))));

        // A local file is never read, whatever the address claims.
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write("secret");
        file.flush();
        // The transport's list is compared before and after, because a file address would leave no
        // trace at the server. An unchanged size shows that image() refuses before it hands
        // anything to the transport.
        const int before = int(f.transport->urls.size());
        QVERIFY(!awaitTask(f.notes->image(QUrl::fromLocalFile(file.fileName()))));
        QVERIFY(!awaitTask(f.notes->image(QUrl(QStringLiteral("file:///etc/passwd")))));
        QCOMPARE(int(f.transport->urls.size()), before);
    }

    void fileArtworkOfAMatchIsNeverRead()
    {
        Fixture f;
        f.server.enqueue(ScriptedReply::json(results({song(5, QStringLiteral("Hello"), QStringLiteral("Adele"), 1000,
            QStringLiteral("25"), QStringLiteral("file:///tmp/100x100bb.jpg"))})));
        const auto match = awaitTask(f.notes->catalog(QStringLiteral("Hello"), QStringLiteral("Adele"), 1000));
        QVERIFY(match && match->cover);
        // catalog() does not filter by scheme, so the match carries the file address as its cover.
        // The refusal sits in image(), and code that fetches a cover by another way would not get
        // it.
        QCOMPARE(match->cover->scheme(), QStringLiteral("file"));
        QVERIFY(!awaitTask(f.notes->image(*match->cover)));
        QCOMPARE(int(f.transport->urls.size()), 1); // the search only
    }
};

QTEST_GUILESS_MAIN(TrackNotesModelTest)
#include "tst_track_notes_catalog.moc"
