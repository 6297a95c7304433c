/*
 * Checks the rules by which a news bulletin is accepted for a schedule and turned into an audio
 * address. The first tests call the bulletin's own methods with a fixed time and base, so no
 * network is involved. The later ones run the whole check through Rig against a local fake
 * service: a GET fetches the bulletin, a HEAD probes the audio. outcomeOf turns results and
 * exceptions into short texts, so one data table can hold successes and refusals. A test has to
 * start the rig's service before it runs the check.
 */
#include "News/NewsBulletin.h"
#include "support/AsyncTest.h"
#include "support/FakeNewsService.h"
#include "support/RecordingTransport.h"
#include "support/VirtualClock.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// The age rows below are worked out from this instant: seven days back is 2026-02-23T06:00:00Z,
// and anything after 06:00 UTC on 2 March lies in the future.
const QDateTime now(QDate(2026, 3, 2), QTime(6, 0), Qt::UTC);
// The path /radio is there on purpose: the expected addresses keep it in front of /sonos/audio.
const QUrl base(QStringLiteral("https://news.example.test/radio"));

NewsSchedule schedule(const QString &language = QStringLiteral("english"))
{
    NewsSchedule schedule;
    schedule.roomID = QStringLiteral("RINCON_A");
    schedule.hour = 7;
    schedule.days = {1};
    schedule.volume = 20;
    schedule.language = language;
    schedule.category = QStringLiteral("latest");
    return schedule;
}

// Fits schedule() in every field: an hour old, 540 seconds long, an id of 11 characters. A test
// that changes one field can therefore blame a refusal on that field alone.
NewsBulletin bulletin()
{
    NewsBulletin bulletin;
    bulletin.videoID = QStringLiteral("Ab3_d-F9hJk");
    bulletin.title = QStringLiteral("Headlines");
    bulletin.language = QStringLiteral("english");
    bulletin.category = QStringLiteral("latest");
    bulletin.publishedAt = QStringLiteral("2026-03-02T05:00:00Z");
    bulletin.clipSeconds = 540;
    bulletin.contentType = QStringLiteral("audio/mpeg");
    return bulletin;
}

// "ok" with the address, "unavailable", or the name of another error.
QString outcomeOf(const std::function<QUrl()> &run)
{
    try {
        return "ok " + run().toString();
    } catch (const NewsPlaybackFailure &failure) {
        // Another kind of failure gets its own text, so it cannot pass in a row that expects
        // "unavailable".
        return failure.kind() == NewsPlaybackFailure::Kind::unavailable ? "unavailable" : "other failure";
    } catch (const TransportError &error) {
        // A timeout is told apart from other transport errors because transferErrorsPassThrough
        // expects exactly that one.
        return error.kind() == TransportError::Kind::Timeout ? "timeout" : "transport";
    }
}

// The check against the fake service with a bulletin published an hour
// before the virtual now.
struct Rig {
    FakeNewsService service;
    VirtualClock clock{now};
    // Shared with the check, so a test can still read the recorded requests and their timeouts
    // afterwards.
    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();

    Rig() { service.publish(QStringLiteral("english"), now.addSecs(-3600)); }
    NewsBulletinCheck check() { return NewsBulletinCheck(transport, &clock, service.base()); }
    QString run(const NewsSchedule &news = schedule())
    {
        // The check is a temporary that lives until the end of this full expression. Waiting for
        // the task in the same expression keeps it alive while the task runs; splitting the line
        // would destroy it too early.
        return outcomeOf([&] { return awaitTask(check().prepare(news)).audioURL; });
    }
    QString audio(const QString &language = QStringLiteral("english"))
    {
        return "ok " + service.base().toString() + "/sonos/audio/" + language + "/Nw5_bulletn.mp3";
    }
};

} // namespace

class NewsBulletinTest : public QObject {
    Q_OBJECT

private slots:
    void acceptance_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("accepted");
        // An empty field name matches none of the assignments in acceptance(), so the bulletin is
        // judged unchanged.
        QTest::newRow("as published") << "" << "" << true;
        // The age limit includes its end: exactly 7 days passes, and one second more is refused in
        // the next row.
        QTest::newRow("a week old") << "publishedAt" << "2026-02-23T06:00:00Z" << true;
        QTest::newRow("a second more") << "publishedAt" << "2026-02-23T05:59:59Z" << false;
        QTest::newRow("a minute ahead") << "publishedAt" << "2026-03-02T06:01:00Z" << false;
        // 14:00 at +09:00 is 05:00 UTC, an hour old. If the offset were ignored, it would look
        // eight hours ahead and be refused.
        QTest::newRow("offset zone") << "publishedAt" << "2026-03-02T14:00:00+09:00" << true;
        // 15:01 at +09:00 is 06:01 UTC, the same minute ahead as in the row written with Z.
        QTest::newRow("offset zone ahead") << "publishedAt" << "2026-03-02T15:01:00+09:00" << false;
        QTest::newRow("fractional seconds") << "publishedAt" << "2026-03-02T05:00:00.250Z" << true;
        QTest::newRow("no zone") << "publishedAt" << "2026-03-02T05:00:00" << false;
        QTest::newRow("date only") << "publishedAt" << "2026-03-02" << false;
        QTest::newRow("no such day") << "publishedAt" << "2026-02-30T05:00:00Z" << false;
        // Both ends of the range count as valid: 180 and 720 pass, 179 and 721 do not.
        QTest::newRow("clip 180") << "clipSeconds" << "180" << true;
        QTest::newRow("clip 720") << "clipSeconds" << "720" << true;
        QTest::newRow("clip 179") << "clipSeconds" << "179" << false;
        QTest::newRow("clip 721") << "clipSeconds" << "721" << false;
        QTest::newRow("id of 10") << "videoID" << "Ab3_d-F9hJ" << false;
        QTest::newRow("id of 12") << "videoID" << "Ab3_d-F9hJkL" << false;
        QTest::newRow("id with a dot") << "videoID" << "Ab3_d.F9hJk" << false;
        QTest::newRow("id with a blank") << "videoID" << "Ab3_d F9hJk" << false;
        // Ten valid characters and the newline make 11, so a check of the length alone would let
        // this id through.
        QTest::newRow("id with a trailing newline") << "videoID" << "Ab3_d-F9hJ\n" << false;
        QTest::newRow("japanese bulletin") << "language" << "japanese" << false;
        QTest::newRow("other category") << "category" << "sports" << false;
        QTest::newRow("other type") << "contentType" << "audio/mp4" << false;
    }
    void acceptance()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        NewsBulletin item = bulletin();
        if (field == "publishedAt") item.publishedAt = value;
        if (field == "clipSeconds") item.clipSeconds = value.toInt();
        if (field == "videoID") item.videoID = value;
        if (field == "language") item.language = value;
        if (field == "category") item.category = value;
        if (field == "contentType") item.contentType = value;
        const QString outcome = outcomeOf([&] { return item.audioURL(schedule(), now, base); });
        QCOMPARE(outcome, accepted ? "ok https://news.example.test/radio/sonos/audio/english/" + item.videoID + ".mp3"
                                   : QStringLiteral("unavailable"));
    }

    void bilingualNeverPasses()
    {
        NewsBulletin item = bulletin();
        // Schedule and bulletin both say "bilingual", so the refusal cannot come from a mismatch
        // between them.
        item.language = "bilingual";
        QCOMPARE(outcomeOf([&] { return item.audioURL(schedule("bilingual"), now, base); }), QStringLiteral("unavailable"));
    }

    void decodingIsStrict_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("decoded");
        QTest::newRow("complete") << "" << true;
        QTest::newRow("extra key") << "extra" << true;
        QTest::newRow("missing title") << "drop title" << false;
        QTest::newRow("clip as text") << "clip text" << false;
        QTest::newRow("clip fractional") << "clip fraction" << false;
        QTest::newRow("array") << "array" << false;
    }
    void decodingIsStrict()
    {
        QFETCH(QString, change);
        // Starts from the JSON the fake service itself produces, so each change departs from a
        // complete bulletin in one point.
        QJsonObject object = QJsonDocument::fromJson(FakeNewsService::json(FakeNewsService::Bulletin())).object();
        if (change == "extra") object.insert("speaker", "Anna");
        if (change == "drop title") object.remove("title");
        if (change == "clip text") object.insert("clipSeconds", "540");
        if (change == "clip fraction") object.insert("clipSeconds", 540.5);
        // "[]" is valid JSON but no object, which decoding has to refuse as well.
        const QByteArray body = change == "array" ? QByteArray("[]") : QJsonDocument(object).toJson();
        QFETCH(bool, decoded);
        QCOMPARE(bool(NewsBulletin::decode(body)), decoded);
    }

    void checkQueriesThenProbes()
    {
        Rig rig;
        QVERIFY(rig.service.start());
        const auto prepared = awaitTask(rig.check().prepare(schedule()));
        QCOMPARE(prepared.bulletin.title, QStringLiteral("Morning headlines"));
        QCOMPARE("ok " + prepared.audioURL.toString(), rig.audio());

        const auto &requests = rig.service.server().requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].method, QByteArray("GET"));
        QCOMPARE(requests[0].target, QByteArray("/news/sonos/latest?language=english&category=latest"));
        QCOMPARE(requests[1].method, QByteArray("HEAD"));
        // The timeouts are read from the transport, since they are not part of what the server
        // receives: 20 seconds for the query, 240 for the probe.
        QCOMPARE(rig.transport->requests()[0].timeout, std::chrono::milliseconds(20000));
        QCOMPARE(rig.transport->requests()[1].timeout, std::chrono::milliseconds(240000));
    }

    void bulletinReplyLimits_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("probed");
        QTest::newRow("31,999 bytes") << 31999 << true;
        QTest::newRow("32,000 bytes") << 32000 << false;
        QTest::newRow("a megabyte") << 1000000 << false;
    }
    void bulletinReplyLimits()
    {
        QFETCH(int, size);
        QFETCH(bool, probed);
        Rig rig;
        QVERIFY(rig.service.start());
        QByteArray body = FakeNewsService::json(rig.service.bulletins.value("english"));
        // The key with its quotes and colon takes 11 bytes and the closing quote and comma 2,
        // hence the 13. Placed right after the opening brace, the padding is an extra key, which
        // decoding ignores, so only the size decides.
        body.insert(1, "\"padding\":\"" + QByteArray(size - body.size() - 13, 'x') + "\",");
        QCOMPARE(body.size(), size);
        rig.service.bulletinBody = body;
        QCOMPARE(rig.run(), probed ? rig.audio() : QStringLiteral("unavailable"));
        // A reply that is too long ends the check before the audio is probed.
        QCOMPARE(rig.service.probes(), probed ? 1 : 0);
    }

    void serviceReplies_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("outcome");
        // Shows which step refused: 0 when the bulletin itself was turned down, 1 when the reply
        // to the audio probe was.
        QTest::addColumn<int>("probes");
        QTest::newRow("no bulletin") << "no bulletin" << "unavailable" << 0;
        QTest::newRow("not json") << "not json" << "unavailable" << 0;
        QTest::newRow("stale") << "stale" << "unavailable" << 0;
        QTest::newRow("length 20,000,000") << "length 20000000" << "ok" << 1;
        QTest::newRow("length 20,000,001") << "length 20000001" << "unavailable" << 1;
        QTest::newRow("length 0") << "length 0" << "unavailable" << 1;
        QTest::newRow("no length") << "no length" << "unavailable" << 1;
        QTest::newRow("other type") << "type" << "unavailable" << 1;
        QTest::newRow("type with parameters") << "type parameters" << "ok" << 1;
        QTest::newRow("redirected to audio") << "redirect" << "unavailable" << 1;
    }
    void serviceReplies()
    {
        QFETCH(QString, change);
        Rig rig;
        QVERIFY(rig.service.start());
        // The redirect row points here. The count of 0 at the end shows that the redirect was not
        // followed, although the target is a running service.
        FakeNewsService other;
        QVERIFY(other.start());
        if (change == "no bulletin") rig.service.bulletins.clear();
        if (change == "not json") rig.service.bulletinBody = "<html>";
        // With the hour it already had, the bulletin is now 8 days and 1 hour old, past the limit
        // of 7 days.
        if (change == "stale") rig.clock.advanceSeconds(8 * 24 * 3600);
        // "length " has 7 characters, so the number starts at index 7. "no length" does not begin
        // that way and is handled by the next line.
        if (change.startsWith("length ")) rig.service.audioLength = change.mid(7).toLongLong();
        if (change == "no length") rig.service.audioLength.reset();
        if (change == "type") rig.service.audioType = "audio/mp4";
        if (change == "type parameters") rig.service.audioType = "audio/mpeg; charset=binary";
        if (change == "redirect") rig.service.audioRedirect = QUrl(other.base().toString() + "/sonos/audio/english/Nw5_bulletn.mp3");
        QFETCH(QString, outcome);
        QCOMPARE(rig.run(), outcome == "ok" ? rig.audio() : outcome);
        QFETCH(int, probes);
        QCOMPARE(rig.service.probes(), probes);
        QCOMPARE(other.probes(), 0);
    }

    void transferErrorsPassThrough()
    {
        Rig rig;
        QVERIFY(rig.service.start());
        // Brings the 240,000 ms of the probe down to 120 ms, so the test need not wait four
        // minutes.
        rig.transport->setTimeoutDivisor(2000);
        rig.service.server().setHandler([](const RecordedRequest &request) {
            return request.method == "HEAD" ? ScriptedReply::stalled() : ScriptedReply::text("", 404);
        });
        // This queued reply serves the GET. Left to the handler, the query would get a 404 and the
        // stalled HEAD would not be reached.
        rig.service.server().enqueue(ScriptedReply::json(FakeNewsService::json(rig.service.bulletins.value("english"))));
        QCOMPARE(rig.run(), QStringLiteral("timeout"));
    }
};

QTEST_GUILESS_MAIN(NewsBulletinTest)
#include "tst_news_bulletin.moc"
