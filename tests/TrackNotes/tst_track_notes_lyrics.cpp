/*
 * Runs the lyrics lookups of TrackNotes against fake HTTP servers and a fake clock, so that
 * back-off, pauses, matching and parsing can be checked without the network or real waiting. A
 * test builds its own Services, which bundles the servers, the clock, the settings and the object
 * under test. It then queues or routes replies, starts a lookup and compares the result with the
 * requests the servers recorded. Lookups that sleep on the fake clock are either started as a
 * handle, with the clock advanced by hand, or passed to drive(). Awaiting them directly would
 * block before the clock could move.
 */
#include "LyricsServiceFakes.h"

#include "Platform/Json.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QTest>

using namespace LyricsFakes;
using namespace std::chrono_literals;

namespace {
// Builds the search URL by hand for the tests that call lyricHits() directly. The absolute path
// replaces whatever path the base URL has. Track and artist go into the query as they are, so pass
// only text without "&", "%" or "#".
QUrl searchURL(const Services &f, const QString &track, const QString &artist)
{
    QUrl url = f.lrclib.baseUrl().resolved(QUrl(QStringLiteral("/api/search")));
    url.setQuery(QStringLiteral("track_name=%1&artist_name=%2").arg(track, artist));
    return url;
}

// The time at which the fake clock begins. Expected deadlines are written as offsets from it, and
// the Retry-After dates below are chosen relative to it, so it has to move together with the
// clock's own start.
const QDateTime start(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name. The back-off deadline is state kept between calls, so tests must not
// share a Services object.
class TrackNotesLyricsTest : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs a busy answer with the deadline it must set and tells whether the lookup
    // waits and asks again. The dividing line is 2000 ms: a delay up to and including it is waited
    // out, a longer one fails at once.
    void backOffDeadline_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<qint64>("delayMs");
        QTest::addColumn<bool>("retried");
        QTest::newRow("429, 120 s") << 429 << QByteArray("120") << qint64(120000) << false;
        // A null byte array means that the reply carries no Retry-After header at all. The delay
        // is then 1000 ms, which is short enough to be retried.
        QTest::newRow("429 without Retry-After") << 429 << QByteArray() << qint64(1000) << true;
        QTest::newRow("503 without Retry-After") << 503 << QByteArray() << qint64(1000) << true;
        QTest::newRow("exactly 2 s is waited") << 500 << QByteArray("2") << qint64(2000) << true;
        // One millisecond past the limit: 2.001 s becomes 2001 ms, so the fraction must not be cut
        // off before the comparison, or this row would be retried.
        QTest::newRow("just over 2 s is not") << 429 << QByteArray("2.001") << qint64(2001) << false;
        QTest::newRow("fraction") << 429 << QByteArray("1.5") << qint64(1500) << true;
        // Zero, negative, unreadable and past values all end in the same 1000 ms as a missing
        // header, so a server can't cause an immediate retry.
        QTest::newRow("zero") << 429 << QByteArray("0") << qint64(1000) << true;
        QTest::newRow("negative") << 429 << QByteArray("-30") << qint64(1000) << true;
        QTest::newRow("unreadable") << 429 << QByteArray("soon") << qint64(1000) << true;
        QTest::newRow("date in the past") << 429 << QByteArray("Wed, 31 Dec 2025 12:00:00 GMT") << qint64(1000) << true;
        // The clock stands at 12:00:00 on the same day, so the date is 5 min = 300 s = 300000 ms
        // ahead.
        QTest::newRow("date ahead") << 429 << QByteArray("Thu, 01 Jan 2026 12:05:00 GMT") << qint64(300000) << false;
        // The cap is 24 * 60 * 60 * 1000 = 86400000 ms. It holds for a number of seconds as well
        // as for a date, as the next row shows.
        QTest::newRow("capped at a day") << 429 << QByteArray("99999999") << qint64(86400000) << false;
        QTest::newRow("far date capped at a day") << 503 << QByteArray("Fri, 01 Jan 2100 00:00:00 GMT")
                                                  << qint64(86400000) << false;
    }
    // Sends one busy answer, checks the stored deadline while the lookup is still asleep or just
    // after it failed, then follows the branch the row expects.
    void backOffDeadline()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, retryAfter);
        QFETCH(qint64, delayMs);
        QFETCH(bool, retried);
        Services f;
        ScriptedReply busy = ScriptedReply::json("{}", status);
        if (!retryAfter.isNull())
            busy.withHeader("Retry-After", retryAfter);
        f.lrclib.enqueue(busy);
        // Queued for every row. Where no retry is due it stays unused, and the request count of 1
        // proves that it was not fetched.
        f.lrclib.enqueue(ScriptedReply::json(compact(QJsonArray{hit("Song", "Band", 200, "[00:01]la")})));

        const QUrl url = searchURL(f, QStringLiteral("Song"), QStringLiteral("Band"));
        auto handle = TaskHandle<QList<LyricHit>>::start([&](CancelToken token) { return f.notes->lyricHits(url, token); });
        // Two outcomes are possible: the lookup has failed because the deadline is too far off, or
        // it sleeps on the clock until the deadline. Looking at the deadline before either has
        // happened would race with the reply.
        QVERIFY(waitUntil([&] { return handle.isFinished() || f.clock.sleepers() > 0; }));
        QCOMPARE(f.notes->lyricsRetryAfter(), std::optional<QDateTime>(start.addMSecs(delayMs)));
        if (retried) {
            QCOMPARE(f.lrclib.requestCount(), 1);
            // Stops 1 ms short of the deadline to show that the lookup is still asleep. The last
            // millisecond then wakes it, so for a 1500 ms delay the steps are 1499 and 1.
            f.clock.advance(std::chrono::milliseconds(delayMs - 1));
            QCOMPARE(f.clock.sleepers(), 1);
            f.clock.advance(1ms);
            const QList<LyricHit> hits = awaitTask(handle.result());
            QCOMPARE(hits.size(), 1);
            QCOMPARE(f.lrclib.requestCount(), 2);
        } else {
            QVERIFY_THROWS_EXCEPTION(TrackNotes::LyricsError, awaitTask(handle.result()));
            QCOMPARE(f.lrclib.requestCount(), 1);
        }
    }

    // A lookup gets one retry. The first 429 leads to a 1000 ms wait, which drive() lets pass, and
    // the second 429 ends in LyricsError instead of another wait.
    void secondBusyAnswerIsNotRetried()
    {
        Services f;
        f.lrclib.enqueue(ScriptedReply::json("{}", 429));
        f.lrclib.enqueue(ScriptedReply::json("{}", 429));
        QVERIFY_THROWS_EXCEPTION(TrackNotes::LyricsError, f.drive([&](CancelToken token) {
            return f.notes->lyricHits(searchURL(f, QStringLiteral("Song"), QStringLiteral("Band")), token);
        }));
        QCOMPARE(f.lrclib.requestCount(), 2);
    }

    // The deadline set by one call holds for later calls too. While it lasts, lrclibWords() fails
    // without sending anything, so the unchanged request count is the real proof here. One title
    // form and one artist mean that a call which does get through adds exactly one request.
    void backOffGatesLrclibUntilItEnds()
    {
        Services f;
        f.lrclib.enqueue(ScriptedReply::json("{}", 429).withHeader("Retry-After", "120"));
        const QStringList band{QStringLiteral("Band")};
        auto words = [&](bool waits) {
            return f.drive([&, waits](CancelToken token) {
                return f.notes->lrclibWords(QStringLiteral("Song"), band, 200000, waits, token);
            });
        };
        // The 429 sets a deadline 120 s ahead. That is over the 2 s limit, so the call fails
        // without a retry.
        QVERIFY_THROWS_EXCEPTION(TrackNotes::LyricsError, words(false));
        QCOMPARE(f.lrclib.requestCount(), 1);
        // Not waiting: busy at once; waiting: busy too while the end is more than 2 s away.
        QVERIFY_THROWS_EXCEPTION(TrackNotes::LyricsError, words(false));
        QVERIFY_THROWS_EXCEPTION(TrackNotes::LyricsError, words(true));
        QCOMPARE(f.lrclib.requestCount(), 1);

        // Leaves 120 - 118.5 = 1.5 s. This is within the 2 s limit, so from here on the waits
        // argument decides: a call that may not wait still fails, one that may wait goes on.
        f.clock.advance(118500ms);
        QVERIFY_THROWS_EXCEPTION(TrackNotes::LyricsError, words(false));
        QCOMPARE(f.lrclib.requestCount(), 1);
        // Waiting 1.5 s, then asking.
        QVERIFY(words(true).isEmpty());
        QCOMPARE(f.lrclib.requestCount(), 2);
        // 118.5 s by hand plus 1.5 s slept: the call waited exactly to the deadline, not for a
        // fixed time.
        QCOMPARE(f.clock.now(), start.addSecs(120));
        // Once the deadline is reached, a call that may not wait gets through as well.
        QVERIFY(words(false).isEmpty());
        QCOMPARE(f.lrclib.requestCount(), 3);
    }

    // Only a busy answer from LRCLIB may set the back-off. The same statuses and headers from the
    // other services end as BadServerResponse or, for catalog(), as an empty result.
    void errorStatusesOfOtherHostsLeaveLrclibAlone()
    {
        Services f;
        const QStringList band{QStringLiteral("Band")};
        f.netease.enqueue(ScriptedReply::json("{}", 503).withHeader("Retry-After", "120"));
        QVERIFY_THROWS_EXCEPTION(BadServerResponse,
            awaitTask(f.notes->neteaseWords(QStringLiteral("Song"), band, 200000)));
        f.kugou.enqueue(ScriptedReply::json("{}", 429).withHeader("Retry-After", "120"));
        QVERIFY_THROWS_EXCEPTION(BadServerResponse, awaitTask(f.notes->kugouWords(QStringLiteral("Song"), band, 200000)));
        f.itunes.enqueue(ScriptedReply::json("{}", 503).withHeader("Retry-After", "120"));
        QVERIFY(!awaitTask(f.notes->catalog(QStringLiteral("Song"), QStringLiteral("Band"), 200000)));
        // The body is a valid empty list, so the exception can only come from the status. A 404
        // from LRCLIB is an error but not a busy answer, hence no deadline afterwards.
        f.lrclib.enqueue(ScriptedReply::json("[]", 404));
        QVERIFY_THROWS_EXCEPTION(BadServerResponse,
            awaitTask(f.notes->lrclibWords(QStringLiteral("Song"), band, 200000, false)));
        QVERIFY(!f.notes->lyricsRetryAfter());

        // Shows that LRCLIB is still asked after all these failures. The count is 2 because the
        // 404 was the first request.
        QVERIFY(awaitTask(f.notes->lrclibWords(QStringLiteral("Song"), band, 200000, false)).isEmpty());
        QCOMPARE(f.lrclib.requestCount(), 2);
    }

    // Pins the exact request targets, because the services are sent the same text in different
    // encodings, and checks which of them share the cookie jar.
    void queryEncodingAndCookies()
    {
        Services f;
        QNetworkCookieJar *jar = f.transport->inner.manager()->cookieJar();
        // Puts a cookie for every server into the jar. A request without a Cookie header then
        // proves that the jar was bypassed, not that it was empty.
        for (FakeHttpServer *server : {&f.itunes, &f.lrclib, &f.netease, &f.kugou})
            jar->setCookiesFromUrl({QNetworkCookie("session", "secret")}, server->baseUrl());
        auto setsCookie = [](const RecordedRequest &request) {
            // One handler serves both hosts and tells them apart by path. The search lists are
            // empty, so the lookups end after the search and the first recorded request is the one
            // to compare.
            const QByteArray body = request.path.startsWith(QLatin1String("/api")) ? neteaseSearch({}) : kugouSearch({});
            return ScriptedReply::json(body).withHeader("Set-Cookie", "tracker=1");
        };
        f.netease.setHandler(setsCookie);
        f.kugou.setHandler(setsCookie);

        // The plus sign and the space are the characters on which the encodings differ.
        const QString title = QStringLiteral("A+B C");
        const QStringList artists{QStringLiteral("X")};
        awaitTask(f.notes->kugouWords(title, artists, 200000));
        awaitTask(f.notes->neteaseWords(title, artists, 200000));
        awaitTask(f.notes->lrclibWords(title, artists, 200000, false));
        awaitTask(f.notes->catalog(title, QStringLiteral("X"), 200000));

        // KuGou gets form encoding: the plus becomes %2B and a space becomes "+". NetEase gets the
        // plus as it is and %20 for a space, while LRCLIB gets %2B and %20. KuGou and NetEase take
        // title and artist as one search text, LRCLIB as two fields.
        QCOMPARE(f.kugou.requests().at(0).target,
            QByteArray("/search?ver=1&man=yes&client=pc&keyword=A%2BB+C+X&duration=200000"));
        QCOMPARE(f.netease.requests().at(0).target, QByteArray("/api/search/get?s=A+B%20C%20X&type=1&offset=0&limit=20"));
        QCOMPARE(f.lrclib.requests().at(0).target, QByteArray("/api/search?track_name=A%2BB%20C&artist_name=X"));

        QVERIFY(!f.kugou.requests().at(0).header("Cookie"));
        QVERIFY(!f.netease.requests().at(0).header("Cookie"));
        // LRCLIB and iTunes do send the jar's cookie. This also shows that the jar was filled
        // properly, which the two checks above rely on.
        QVERIFY(f.lrclib.requests().at(0).header("Cookie").value_or("").contains("session=secret"));
        QVERIFY(f.itunes.requests().at(0).header("Cookie").value_or("").contains("session=secret"));
        // One cookie is the "session" put in above. If the Set-Cookie of the replies had been
        // stored, "tracker" would make it two.
        QCOMPARE(jar->cookiesForUrl(f.netease.baseUrl()).size(), 1);
        QCOMPARE(jar->cookiesForUrl(f.kugou.baseUrl()).size(), 1);
        for (FakeHttpServer *server : {&f.itunes, &f.lrclib, &f.netease, &f.kugou}) {
            QVERIFY(server->requests().at(0).header("User-Agent").value_or("").startsWith("Roomwright/1.0 ("));
            QVERIFY(server->requests().at(0).header("User-Agent").value_or("").endsWith(")"));
        }
    }

    // Expected lines are written as index, start in ms and text, with -1 as the start of a line
    // without a time. Hit lengths are in seconds, but the track length is in milliseconds.
    void lrclibChoosesLines_data()
    {
        QTest::addColumn<QJsonArray>("hits");
        QTest::addColumn<qint64>("durationMillis");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("instrumental");
        const QString synced = QStringLiteral("[00:01.00]one\n[00:02.50]two");
        const QStringList timedLines{QStringLiteral("0|1000|one"), QStringLiteral("1|2500|two")};
        // A hit with timed lines wins even when a plain one stands before it. The stamp [00:02.50]
        // gives 2500 ms.
        QTest::newRow("synced before an earlier plain hit")
            << QJsonArray{hit("Song", "Band", 200, QString(), QStringLiteral("plain")), hit("Song", "Band", 200, synced)}
            << qint64(200000) << timedLines << false;
        QTest::newRow("synced without stamps falls back to its plain text")
            << QJsonArray{hit("Song", "Band", 200, QStringLiteral("no stamps"), QStringLiteral("  one \n\n\t two  "))}
            << qint64(200000) << QStringList{QStringLiteral("0|-1|one"), QStringLiteral("1|-1|two")} << false;
        QTest::newRow("plain text with CR LF")
            << QJsonArray{hit("Song", "Band", 200, QString(), QStringLiteral("one\r\n\r\ntwo\r\n"))} << qint64(200000)
            << QStringList{QStringLiteral("0|-1|one"), QStringLiteral("1|-1|two")} << false;
        // The instrumental flag outweighs the text: the timed lines in this hit must not show up
        // in either row that uses it.
        QJsonObject instrumentalWithText = hit("Song", "Band", 200, synced);
        instrumentalWithText.insert("instrumental", true);
        QTest::newRow("instrumental hit with text is not used")
            << QJsonArray{instrumentalWithText, hit("Song", "Band", 200, QString(), QStringLiteral("words"))}
            << qint64(200000) << QStringList{QStringLiteral("0|-1|words")} << false;
        // The same hit on its own. The track is reported as instrumental only here, because in the
        // row before another hit supplied words.
        QTest::newRow("instrumental") << QJsonArray{instrumentalWithText} << qint64(200000) << QStringList() << true;
        QJsonObject noArtist = hit("Song", "Band", 200, synced);
        noArtist.remove("artistName");
        QTest::newRow("no artist never passes") << QJsonArray{noArtist} << qint64(200000) << QStringList() << false;
        QTest::newRow("other title") << QJsonArray{hit("Other", "Band", 200, synced)} << qint64(200000) << QStringList()
                                     << false;
        QTest::newRow("other artist") << QJsonArray{hit("Song", "Bend", 200, synced)} << qint64(200000) << QStringList()
                                      << false;
        // 203 s is 203000 ms, 3000 more than the track, and still passes. At 203.001 s the
        // difference is 3001 ms and the hit is dropped.
        QTest::newRow("3000 ms longer passes") << QJsonArray{hit("Song", "Band", 203, synced)} << qint64(200000)
                                               << timedLines << false;
        QTest::newRow("3001 ms longer fails") << QJsonArray{hit("Song", "Band", 203.001, synced)} << qint64(200000)
                                              << QStringList() << false;
        // A track length of 0 means unknown and switches the length check off, so even 999 s
        // passes.
        QTest::newRow("unknown track length") << QJsonArray{hit("Song", "Band", 999, synced)} << qint64(0) << timedLines
                                              << false;
        // The bracketed note is left out of the title comparison, and upper and lower case make no
        // difference to the artist.
        QTest::newRow("note stripped, script folded") << QJsonArray{hit(QStringLiteral(u"Song (主題曲)"), "BAND", 200, synced)}
                                                      << qint64(200000) << timedLines << false;
    }
    void lrclibChoosesLines()
    {
        QFETCH(QJsonArray, hits);
        QFETCH(qint64, durationMillis);
        QFETCH(QStringList, lines);
        QFETCH(bool, instrumental);
        Services f;
        f.lrclib.enqueue(ScriptedReply::json(compact(hits)));
        const auto result = awaitTask(
            f.notes->lrclibWords(QStringLiteral("Song"), QStringList{QStringLiteral("Band")}, durationMillis, false));
        QCOMPARE(describe(result.lines), lines);
        QCOMPARE(result.instrumental, instrumental);
        // A source is named exactly when there is something to attribute, which includes an
        // instrumental track without lines.
        QCOMPARE(result.source.has_value(), !lines.isEmpty() || instrumental);
        if (result.source)
            QCOMPARE(result.source->kind(), TrackLyricsSource::Kind::lrclib);
    }

    // Steps the clock by hand through the pauses between searches. The blank artist is skipped, so
    // it adds neither a search nor a pause.
    void lrclibPausesBetweenSearches()
    {
        Services f;
        // Two title forms and two artists: four searches, 250 ms apart.
        auto handle = TaskHandle<TrackNotes::LyricsResult>::start([&](CancelToken token) {
            return f.notes->lrclibWords(QStringLiteral(u"愛過"), QStringList{QStringLiteral("Band"), QStringLiteral(" "),
                QStringLiteral("Other")}, 0, false, token);
        });
        // A sleeper shows that the first reply has been handled and the pause has begun. The
        // request count alone would rise too early.
        QVERIFY(waitUntil([&] { return f.clock.sleepers() == 1; }));
        QCOMPARE(f.lrclib.requestCount(), 1);
        f.clock.advance(249ms);
        QCOMPARE(f.clock.sleepers(), 1);
        QCOMPARE(f.lrclib.requestCount(), 1);
        f.clock.advance(1ms);
        // Both conditions are needed. If the clock moved on after the request but before the next
        // sleep began, that sleep would start from the later time and the following advance would
        // not line up with it.
        QVERIFY(waitUntil([&] { return f.lrclib.requestCount() == 2 && f.clock.sleepers() == 1; }));
        f.clock.advance(250ms);
        QVERIFY(waitUntil([&] { return f.lrclib.requestCount() == 3 && f.clock.sleepers() == 1; }));
        f.clock.advance(250ms);
        // The fourth search is the last and no pause follows it. A further sleep would leave this
        // await hanging, as nothing advances the clock any more.
        QVERIFY(awaitTask(handle.result()).isEmpty());
        QStringList searched;
        for (const auto &request : f.lrclib.requests()) {
            searched.append(request.query.queryItemValue(QStringLiteral("track_name"), QUrl::FullyDecoded) + '/'
                + request.query.queryItemValue(QStringLiteral("artist_name"), QUrl::FullyDecoded));
        }
        // The order matters: both title forms are tried for one artist before the next artist has
        // its turn.
        QCOMPARE(searched, (QStringList{QStringLiteral(u"愛過/Band"), QStringLiteral(u"爱过/Band"),
                               QStringLiteral(u"愛過/Other"), QStringLiteral(u"爱过/Other")}));
    }

    // Lookups that can't match end before any request. LRCLIB needs at least one artist that isn't
    // blank. NetEase and KuGou also need a positive track length, while LRCLIB works without one.
    void nothingToSearchSendsNothing()
    {
        Services f;
        QVERIFY(awaitTask(f.notes->lrclibWords(QStringLiteral("Song"), {}, 200000, false)).isEmpty());
        QVERIFY(awaitTask(f.notes->lrclibWords(QStringLiteral("Song"), {QStringLiteral(" \n")}, 200000, false)).isEmpty());
        QVERIFY(awaitTask(f.notes->neteaseWords(QStringLiteral("Song"), {QStringLiteral("Band")}, 0)).isEmpty());
        QVERIFY(awaitTask(f.notes->kugouWords(QStringLiteral("Song"), {QStringLiteral("Band")}, -1)).isEmpty());
        QVERIFY(awaitTask(f.notes->neteaseWords(QStringLiteral("Song"), {QStringLiteral("\t")}, 200000)).isEmpty());
        QVERIFY(awaitTask(f.notes->kugouWords(QStringLiteral("Song"), {}, 200000)).isEmpty());
        QCOMPARE(f.lyricsRequests(), 0);
    }

    // Candidates are filtered by title, artist and length, then sorted by their distance from the
    // track length. Here this gives 4 (0 ms), 1 (1000 ms) and 5 (2000 ms).
    void neteaseTriesTheTwoClosestSongs()
    {
        Services f;
        // Song 1 passes through its second artist and song 4 in spite of the capitals. Song 2 has
        // no artist, song 3 is 3001 ms off and song 6 has another title, so they drop out even
        // where the length fits.
        f.netease.route("GET", QStringLiteral("/api/search/get"),
            ScriptedReply::json(neteaseSearch({neteaseSong(1, QStringLiteral("Song"), 201000, {"Other", "Band"}),
                neteaseSong(2, QStringLiteral("Song"), 200000, {}),
                neteaseSong(3, QStringLiteral("Song"), 203001, {"Band"}),
                neteaseSong(4, QStringLiteral("Song"), 200000, {"BAND"}),
                neteaseSong(5, QStringLiteral("Song"), 202000, {"Band"}),
                neteaseSong(6, QStringLiteral("Other Song"), 200000, {"Band"})})));
        // Answers the lyric requests, which the route above doesn't cover. Song 4 has no lyrics,
        // and that sends the lookup on to song 1 instead of ending it. A single timed line is
        // enough here.
        f.netease.setHandler([](const RecordedRequest &request) {
            const QString id = request.query.queryItemValue(QStringLiteral("id"));
            return ScriptedReply::json(id == QLatin1String("4") ? QByteArray(R"({"code":200})")
                                                                : neteaseLyric(QStringLiteral("[00:03.00]only line")));
        });
        const auto result = awaitTask(f.notes->neteaseWords(QStringLiteral("Song"), {QStringLiteral("Band")}, 200000));
        QCOMPARE(describe(result.lines), QStringList{QStringLiteral("0|3000|only line")});
        QCOMPARE(result.source, std::optional<TrackLyricsSource>(TrackLyricsSource::netease(1)));
        const auto lyrics = f.netease.requestsTo(QStringLiteral("/api/song/lyric"));
        // Song 5 is not asked for, since song 1 has already supplied the words.
        QCOMPARE(lyrics.size(), 2);
        QCOMPARE(lyrics.at(0).target, QByteArray("/api/song/lyric?id=4&lv=-1&tv=-1&kv=-1"));
        QCOMPARE(lyrics.at(1).query.queryItemValue(QStringLiteral("id")), QStringLiteral("1"));
    }

    // The distances are 500 ms for b and c, 1000 for d and 2000 for a. The equal pair keeps the
    // order of the search reply, so b is downloaded first.
    void kugouDownloadsOnlyTheTwoClosest()
    {
        Services f;
        // A candidate without an access key is dropped. With a distance of 0 it would otherwise
        // come first and push c out of the two downloads.
        QJsonObject noKey = kugouCandidate(QStringLiteral("f"), QStringLiteral("Song"), QStringLiteral("Band"), 200000);
        noKey.remove("accesskey");
        f.kugou.route("GET", QStringLiteral("/search"),
            ScriptedReply::json(kugouSearch({kugouCandidate("a", "Song", "Band", 202000),
                kugouCandidate("b", "Song", "Band", 200500), kugouCandidate("c", "Song", "Band", 199500),
                kugouCandidate("d", "Song", "Band", 201000), kugouCandidate("e", "Song", "Band", 203001), noKey,
                kugouCandidate("g", "Other", "Band", 200000), kugouCandidate("h", "Song", "Other", 200000),
                kugouCandidate("i", "Song", "Band", 0)})));
        // b: one line before the end is not enough; c: none before it. The
        // others would give lyrics, but only two candidates are tried.
        f.kugou.setHandler([](const RecordedRequest &request) {
            // The stamp [03:20.00] is 200000 ms, exactly the track length. Lines at or after the
            // end are dropped, and fewer than two remaining lines count as no lyrics.
            const QString id = request.query.queryItemValue(QStringLiteral("id"));
            if (id == QLatin1String("b"))
                return ScriptedReply::json(kugouLyric("[00:01.00]one\n[03:20.00]at the end\n[04:00.00]after"));
            if (id == QLatin1String("c"))
                return ScriptedReply::json(kugouLyric("[03:20.00]at the end\n[04:00.00]after"));
            return ScriptedReply::json(kugouLyric("[00:01.00]one\n[00:02.00]two"));
        });
        const auto result = awaitTask(f.notes->kugouWords(QStringLiteral("Song"), {QStringLiteral("Band")}, 200000));
        // Two unusable downloads give an empty result without a source, not an exception.
        QVERIFY(result.isEmpty());
        QVERIFY(!result.source);
        const auto downloads = f.kugou.requestsTo(QStringLiteral("/download"));
        QCOMPARE(downloads.size(), 2);
        // Both the id and the access key of the candidate go into the download request.
        QCOMPARE(downloads.at(0).target, QByteArray("/download?ver=1&client=pc&id=b&accesskey=key-b&fmt=lrc&charset=utf8"));
        QCOMPARE(downloads.at(1).query.queryItemValue(QStringLiteral("id")), QStringLiteral("c"));
    }

    // Each row is one download reply for a single matching candidate of 200000 ms. Unusable
    // content is no error: it just gives no lines.
    void kugouContent_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("usable");
        const QByteArray lrc = "[00:01.00]one\n[00:02.00]two";
        auto reply = [](const QJsonObject &object) { return compact(object); };
        const QString encoded = QString::fromLatin1(lrc.toBase64());
        QTest::newRow("LRC") << kugouLyric(lrc) << true;
        QTest::newRow("another format") << reply({{"status", 200}, {"fmt", "krc"}, {"content", encoded}}) << false;
        // A missing format is refused like a foreign one and not taken for LRC.
        QTest::newRow("no format") << reply({{"status", 200}, {"content", encoded}}) << false;
        QTest::newRow("no content") << reply({{"status", 200}, {"fmt", "lrc"}}) << false;
        // The Base64 text is read strictly. A decoder that skips foreign characters would accept
        // the line break and return the full lyrics.
        QTest::newRow("line break in the Base64")
            << reply({{"status", 200}, {"fmt", "lrc"}, {"content", encoded.left(8) + '\n' + encoded.mid(8)}}) << false;
        // The bytes ff and fe can't occur in UTF-8, so the text is refused as a whole, although
        // the lines after them are readable.
        QTest::newRow("not UTF-8") << kugouLyric("\xff\xfe" + lrc) << false;
        QTest::newRow("one line") << kugouLyric("[00:01.00]one") << false;
        // 3:19.99 is 199990 ms and stays, 3:20.00 is 200000 ms and goes. Two lines are left, just
        // enough.
        QTest::newRow("lines from the end on dropped") << kugouLyric("[00:01.00]one\n[03:19.99]two\n[03:20.00]gone") << true;
    }
    // Usable rows are built to leave exactly two lines, so the count alone tells the cases apart.
    void kugouContent()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, usable);
        Services f;
        f.kugou.route("GET", QStringLiteral("/search"),
            ScriptedReply::json(kugouSearch({kugouCandidate("a", "Song", "Band", 200000)})));
        f.kugou.route("GET", QStringLiteral("/download"), ScriptedReply::json(reply));
        const auto result = awaitTask(f.notes->kugouWords(QStringLiteral("Song"), {QStringLiteral("Band")}, 200000));
        QCOMPARE(result.lines.size(), usable ? 2 : 0);
    }

    // Separates replies that don't have the expected shape (DecodingError) from well-formed ones
    // that report a failure in their body (BadServerResponse). The HTTP status is no help with the
    // latter.
    void malformedReplies_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("decodes"); // false: DecodingError; true: a failure status inside
        QTest::newRow("LRCLIB object instead of list") << "lrclib" << "/api/search" << QByteArray("{}") << false;
        // A number sent as text is not converted. One such field fails the whole reply instead of
        // dropping the hit.
        QTest::newRow("LRCLIB wrongly typed hit") << "lrclib" << "/api/search" << QByteArray(R"([{"duration":"200"}])")
                                                  << false;
        QTest::newRow("LRCLIB not JSON") << "lrclib" << "/api/search" << QByteArray("<html>") << false;
        QTest::newRow("NetEase code as text") << "netease" << "/api/search/get" << QByteArray(R"({"code":"200"})") << false;
        // A missing artist list is a decoding error, unlike an empty one, which only keeps the
        // song from matching.
        QTest::newRow("NetEase song without artists")
            << "netease" << "/api/search/get"
            << QByteArray(R"({"code":200,"result":{"songs":[{"id":1,"name":"Song","duration":200000}]}})") << false;
        QTest::newRow("NetEase lyric wrongly typed") << "netease" << "/api/song/lyric"
                                                     << QByteArray(R"({"code":200,"lrc":{"lyric":5}})") << false;
        QTest::newRow("NetEase search failed") << "netease" << "/api/search/get" << QByteArray(R"({"code":400})") << true;
        QTest::newRow("NetEase lyric failed") << "netease" << "/api/song/lyric" << QByteArray(R"({"code":-460})") << true;
        QTest::newRow("KuGou candidate wrongly typed")
            << "kugou" << "/search" << QByteArray(R"({"status":200,"candidates":[{"duration":"200000"}]})") << false;
        // Without a status the reply can't be judged at all, so this is a decoding error and not a
        // failed download.
        QTest::newRow("KuGou download without status") << "kugou" << "/download" << QByteArray(R"({"fmt":"lrc"})") << false;
        QTest::newRow("KuGou search failed") << "kugou" << "/search" << QByteArray(R"({"status":0})") << true;
        QTest::newRow("KuGou download failed") << "kugou" << "/download" << QByteArray(R"({"status":404})") << true;
    }
    void malformedReplies()
    {
        QFETCH(QString, service);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(bool, decodes);
        Services f;
        // Two matching candidates each, so that a failed first download
        // shows that the second is not tried.
        f.netease.route("GET", QStringLiteral("/api/search/get"),
            ScriptedReply::json(neteaseSearch({neteaseSong(1, "Song", 200000, {"Band"}), neteaseSong(2, "Song", 200000, {"Band"})})));
        f.kugou.route("GET", QStringLiteral("/search"),
            ScriptedReply::json(kugouSearch({kugouCandidate("a", "Song", "Band", 200000), kugouCandidate("b", "Song", "Band", 200000)})));
        FakeHttpServer &server = service == QLatin1String("lrclib") ? f.lrclib
            : service == QLatin1String("netease")                  ? f.netease
                                                                   : f.kugou;
        // Has to come after the good routes above: for a search path it takes the place of the
        // good reply, for a download path it leaves the search working so that the download is
        // reached.
        server.route("GET", path, ScriptedReply::json(body));

        const QStringList artists{QStringLiteral("Band"), QStringLiteral("Band")};
        auto run = [&]() -> QCoro::Task<TrackNotes::LyricsResult> {
            if (service == QLatin1String("lrclib"))
                return f.notes->lrclibWords(QStringLiteral("Song"), artists, 200000, false);
            if (service == QLatin1String("netease"))
                return f.notes->neteaseWords(QStringLiteral("Song"), artists, 200000);
            return f.notes->kugouWords(QStringLiteral("Song"), artists, 200000);
        };
        if (decodes)
            QVERIFY_THROWS_EXCEPTION(BadServerResponse, awaitTask(run()));
        else
            QVERIFY_THROWS_EXCEPTION(DecodingError, awaitTask(run()));
        // The first failure ends the call: one request to the failing path.
        QCOMPARE(server.requestsTo(path).size(), 1);
    }

    // The links shown as attribution follow the settings, with the public sites as defaults.
    void attributionLinks()
    {
        Services f;
        const QUrl netease = TrackLyricsSource::netease(42).url(&f.settings);
        QCOMPARE(netease.host(), f.netease.host());
        QVERIFY(netease.toString().endsWith(QLatin1String("/song?id=42")));
        QCOMPARE(TrackLyricsSource::lrclib().url(&f.settings), f.lrclib.baseUrl());
        // The fake KuGou server has no influence on this link: the site has a setting of its own,
        // which is still unset at this point.
        QCOMPARE(TrackLyricsSource::kugou().url(&f.settings), QUrl(QStringLiteral("https://www.kugou.com")));
        f.settings.setValue(QStringLiteral("services/kugouSite"), QStringLiteral("http://127.0.0.9:8080"));
        QCOMPARE(TrackLyricsSource::kugou().url(&f.settings), QUrl(QStringLiteral("http://127.0.0.9:8080")));

        // An empty store shows the defaults without the addresses that Services puts into its
        // settings.
        MemoryStore defaults;
        QCOMPARE(TrackLyricsSource::netease(7).url(&defaults), QUrl(QStringLiteral("https://music.163.com/song?id=7")));
        QCOMPARE(TrackLyricsSource::lrclib().url(&defaults), QUrl(QStringLiteral("https://lrclib.net")));
    }
};

// The tests need an event loop for the network but no windows, so they run without a display.
QTEST_GUILESS_MAIN(TrackNotesLyricsTest)
#include "tst_track_notes_lyrics.moc"
