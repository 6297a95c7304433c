/*
 * Checks the news alarm code from the bottom up: turning days into recurrence text and back,
 * validating a schedule, building and recognising the audio address, writing SOAP envelopes, and
 * parsing alarm lists. Pure functions are called directly with table rows, while the client's
 * list, save and send calls run over HTTP against a fake speaker that records what it received.
 * Outcomes are usually folded into one string, either the value read or the failure word from
 * failureOf, so a single expected column covers success and failure alike. Tests that talk to a
 * speaker must start it first, and each builds its own, so no alarm or recorded call carries over.
 */
#include "News/AlarmXML.h"
#include "News/NewsAlarmClient.h"
#include "Platform/KeyValueStore.h"
#include "support/AsyncTest.h"
#include "support/FakeAlarmClock.h"
#include "support/FakeHttpServer.h"
#include "support/FakeSpeaker.h"

#include <QTest>

using Kind = NewsAlarmClient::Failure::Kind;

namespace {

// Written without a trailing slash, because the paths under test are joined straight after it: the
// address becomes base plus /sonos/latest.mp3.
const QUrl base(QStringLiteral("https://news.example.test/radio"));
// Language comes before category here because audioURL writes them in that order and the result is
// compared as text. Reading accepts either order.
const QString englishURI = QStringLiteral("https://news.example.test/radio/sonos/latest.mp3?language=english&category=latest");

// Runs the call and names how it ended, with "none" for a normal return. Other exception types
// pass through and fail the test, so an unexpected error cannot pass for an expected one.
QString failureOf(const std::function<void()> &run)
{
    try {
        run();
    } catch (const NewsAlarmClient::Failure &failure) {
        // There is no default branch: a kind added to the enum but not here would drop out of the
        // switch and be reported as "none", so extend both together.
        switch (failure.kind()) {
        case Kind::invalid: return "invalid";
        case Kind::network: return "network";
        case Kind::rejected: return "rejected";
        case Kind::response: return "response";
        case Kind::changed: return "changed";
        }
    } catch (const CancellationError &) {
        // Cancellation arrives as a separate exception type rather than as a Failure kind, so it
        // needs its own handler.
        return "cancelled";
    }
    return "none";
}

// A schedule that passes valid(), from which tests change one thing at a time. It leaves id unset,
// which makes save send CreateAlarm; setting an id turns the same call into an update.
NewsSchedule morning()
{
    NewsSchedule schedule;
    schedule.roomID = QStringLiteral("RINCON_KITCHEN01400");
    schedule.hour = 7;
    schedule.minute = 5;
    // Days run from 0 to 6, with 0 and 6 being the weekend, so this set is the working week and is
    // written as ON_12345.
    schedule.days = {1, 2, 3, 4, 5};
    schedule.volume = 25;
    schedule.enabled = true;
    schedule.language = QStringLiteral("english");
    schedule.category = QStringLiteral("latest");
    return schedule;
}

// Gives the alarm list XML as the fake clock would serve it, without starting the speaker. The
// speaker exists here only because the clock is constructed on one.
QString listDocument(const QList<FakeAlarmClock::Alarm> &alarms)
{
    FakeSpeaker speaker;
    FakeAlarmClock clock(speaker);
    clock.alarms = alarms;
    return clock.document();
}

// A speaker with its alarm clock, on the loopback network; the client reads
// this application's alarms under the fake base address.
struct Rig {
    // Must stay declared before alarms, which is initialised from it: members are built in
    // declaration order and destroyed in reverse, so the clock does not outlive its speaker.
    FakeSpeaker speaker{QStringLiteral("RINCON_KITCHEN01400"), QStringLiteral("Kitchen")};
    FakeAlarmClock alarms{speaker};
    // The client is not tied to the speaker; tests pass speaker.host() with each call, and have to
    // call speaker.start() before that.
    NewsAlarmClient client{NewsAlarmClient::live(), base};
};

} // namespace

// Qt Test finds the private slots by name. A slot ending in _data fills a table, and the slot of
// the same name without the suffix then runs once per row, reading columns with QFETCH.
class NewsAlarmClientTest : public QObject {
    Q_OBJECT

private slots:
    void recurrenceOfDays_data()
    {
        QTest::addColumn<QList<int>>("days");
        QTest::addColumn<QString>("recurrence");
        QTest::newRow("every day") << QList<int>{0, 1, 2, 3, 4, 5, 6} << "DAILY";
        QTest::newRow("unordered") << QList<int>{5, 1, 3} << "ON_135";
        QTest::newRow("weekend") << QList<int>{6, 0} << "ON_06";
        // An empty set gives the bare prefix, which daysFor refuses to read back. That is why
        // valid() has to reject a schedule without days before it is sent.
        QTest::newRow("none") << QList<int>{} << "ON_";
    }
    void recurrenceOfDays()
    {
        QFETCH(QList<int>, days);
        NewsSchedule schedule;
        // The set sorts the days, so the row {5, 1, 3} is written as ON_135 whatever order it was
        // given in.
        schedule.days = std::set<int>(days.cbegin(), days.cend());
        QFETCH(QString, recurrence);
        QCOMPARE(schedule.recurrence(), recurrence);
    }

    void daysOfRecurrence_data()
    {
        QTest::addColumn<QString>("recurrence");
        QTest::addColumn<QList<int>>("days");
        QTest::addColumn<bool>("read");
        QTest::newRow("digits") << "ON_0156" << QList<int>{0, 1, 5, 6} << true;
        QTest::newRow("daily") << "DAILY" << QList<int>{0, 1, 2, 3, 4, 5, 6} << true;
        QTest::newRow("weekdays") << "WEEKDAYS" << QList<int>{1, 2, 3, 4, 5} << true;
        QTest::newRow("weekends") << "WEEKENDS" << QList<int>{0, 6} << true;
        QTest::newRow("nothing after ON_") << "ON_" << QList<int>{} << false;
        QTest::newRow("seven") << "ON_17" << QList<int>{} << false;
        // A repeated digit makes the whole text unreadable instead of being merged into {1}. The
        // same goes for a digit above 6 or a blank: no partial set of days is returned.
        QTest::newRow("repeated") << "ON_11" << QList<int>{} << false;
        QTest::newRow("blank") << "ON_1 2" << QList<int>{} << false;
        QTest::newRow("small letters") << "daily" << QList<int>{} << false;
        QTest::newRow("once") << "ONCE" << QList<int>{} << false;
    }
    void daysOfRecurrence()
    {
        QFETCH(QString, recurrence);
        QFETCH(QList<int>, days);
        QFETCH(bool, read);
        const auto found = NewsSchedule::daysFor(recurrence);
        // Whether anything was read is compared separately from the days, so an empty optional
        // cannot be confused with an optional holding an empty set.
        QCOMPARE(bool(found), read);
        if (found)
            QCOMPARE(*found, std::set<int>(days.cbegin(), days.cend()));
    }

    void validity_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("valid");
        QTest::newRow("as made") << "" << true;
        QTest::newRow("no room") << "room" << false;
        QTest::newRow("hour 24") << "hour" << false;
        QTest::newRow("minute -1") << "minute" << false;
        QTest::newRow("no days") << "days" << false;
        QTest::newRow("day 7") << "day7" << false;
        QTest::newRow("volume 101") << "volume" << false;
        // Bilingual passes valid() so that an alarm already on a speaker can be listed. Writing
        // one is restricted later, in fields().
        QTest::newRow("bilingual is read") << "bilingual" << true;
        QTest::newRow("unknown language") << "language" << false;
        QTest::newRow("other category") << "category" << false;
    }
    void validity()
    {
        QFETCH(QString, change);
        NewsSchedule schedule = morning();
        if (change == "room") schedule.roomID.clear();
        if (change == "hour") schedule.hour = 24;
        if (change == "minute") schedule.minute = -1;
        if (change == "days") schedule.days.clear();
        // Adds 7 to the otherwise good days, giving {1, 2, 3, 4, 5, 7}, so one bad day among valid
        // ones is enough to reject the schedule.
        if (change == "day7") schedule.days.insert(7);
        if (change == "volume") schedule.volume = 101;
        if (change == "bilingual") schedule.language = "bilingual";
        if (change == "language") schedule.language = "french";
        if (change == "category") schedule.category = "sports";
        QFETCH(bool, valid);
        QCOMPARE(schedule.valid(), valid);
    }

    // An empty language column means the address must not be recognised. Recognition decides which
    // alarms on a speaker count as this application's, so near matches matter more here than
    // plainly foreign addresses.
    void selectionRecognisesOnlyOurAddress_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("language");
        QTest::newRow("ours") << englishURI << "english";
        QTest::newRow("items swapped") << "https://news.example.test/radio/sonos/latest.mp3?category=latest&language=japanese" << "japanese";
        QTest::newRow("bilingual") << "https://news.example.test/radio/sonos/latest.mp3?language=bilingual&category=latest" << "bilingual";
        QTest::newRow("third item") << englishURI + "&x=1" << "";
        // Port 443 is the default for https, so this names the same server, yet it is refused: a
        // port written out differs from the base, which has none.
        QTest::newRow("port") << "https://news.example.test:443/radio/sonos/latest.mp3?language=english&category=latest" << "";
        QTest::newRow("plain http") << "http://news.example.test/radio/sonos/latest.mp3?language=english&category=latest" << "";
        QTest::newRow("another path") << "https://news.example.test/radio/sonos/other.mp3?language=english&category=latest" << "";
        QTest::newRow("another host") << "https://news.example.org/radio/sonos/latest.mp3?language=english&category=latest" << "";
        QTest::newRow("user") << "https://me@news.example.test/radio/sonos/latest.mp3?language=english&category=latest" << "";
        QTest::newRow("fragment") << englishURI + "#top" << "";
        QTest::newRow("unknown language") << "https://news.example.test/radio/sonos/latest.mp3?language=french&category=latest" << "";
        QTest::newRow("no value") << "https://news.example.test/radio/sonos/latest.mp3?language&category=latest" << "";
        QTest::newRow("music") << "x-rincon-buzzer:0" << "";
    }
    void selectionRecognisesOnlyOurAddress()
    {
        QFETCH(QString, uri);
        QFETCH(QString, language);
        // The result is an optional pair, language first and category second. The category is
        // checked only when a pair came back.
        const auto selection = NewsSource::selection(uri, base);
        QCOMPARE(selection ? selection->first : QString(), language);
        if (selection)
            QCOMPARE(selection->second, QStringLiteral("latest"));
    }

    void baseAddressAcceptsOnlySafeSchemes_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("base");
        // The trailing slash is dropped, which keeps a later join with /sonos from producing a
        // double slash.
        QTest::newRow("https") << "https://news.example.test/radio/" << "https://news.example.test/radio";
        QTest::newRow("loopback http") << "http://127.0.0.7:8080/news" << "http://127.0.0.7:8080/news";
        // A refused setting is replaced by a fixed address rather than reported. Its host ends in
        // .invalid, a top-level domain reserved so that it does not resolve.
        QTest::newRow("remote http") << "http://news.example.test/radio" << "https://news-audio.invalid/roomwright";
        QTest::newRow("file") << "file:///etc/passwd" << "https://news-audio.invalid/roomwright";
        QTest::newRow("unset") << "" << "https://news-audio.invalid/roomwright";
    }
    void baseAddressAcceptsOnlySafeSchemes()
    {
        QFETCH(QString, setting);
        MemoryStore store;
        // For the unset row the key is left out of the store altogether, so this covers a missing
        // setting, not one stored as empty text.
        if (!setting.isEmpty())
            store.setValue(QStringLiteral("services/news"), setting);
        QFETCH(QString, base);
        QCOMPARE(NewsSource::configuredBase(store).toString(), base);
    }

    void audioAddressCarriesTwoItems()
    {
        QCOMPARE(morning().audioURL(base).toString(), englishURI);
        // The address written must also be recognised when read back, otherwise alarms made by
        // save would vanish from the next list.
        QVERIFY(NewsSource::selection(morning().audioURL(base).toString(), base));
    }

    void envelopeIsWrittenExactly()
    {
        // Compared as whole text, so argument order, the omitted XML declaration and escaping are
        // all fixed. 7 and 5 are padded to 07:05:00, days 1 to 5 become ON_12345, and the &
        // between the query items becomes &amp;.
        const QString body = NewsAlarmClient::envelope("CreateAlarm", NewsAlarmClient::fields(morning(), base));
        QCOMPARE(body,
            QStringLiteral("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                           "<u:CreateAlarm xmlns:u=\"urn:schemas-upnp-org:service:AlarmClock:1\">"
                           "<StartLocalTime>07:05:00</StartLocalTime><Duration>00:12:00</Duration>"
                           "<Recurrence>ON_12345</Recurrence><Enabled>1</Enabled>"
                           "<RoomUUID>RINCON_KITCHEN01400</RoomUUID>"
                           "<ProgramURI>https://news.example.test/radio/sonos/latest.mp3?language=english&amp;category=latest</ProgramURI>"
                           "<ProgramMetaData></ProgramMetaData><PlayMode>NORMAL</PlayMode><Volume>25</Volume>"
                           "<IncludeLinkedZones>0</IncludeLinkedZones></u:CreateAlarm></s:Body></s:Envelope>"));
        // Without arguments the action element is still written as an opening and a closing tag,
        // not as a self-closing one.
        QCOMPARE(NewsAlarmClient::envelope("ListAlarms", {}),
            QStringLiteral("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                           "<u:ListAlarms xmlns:u=\"urn:schemas-upnp-org:service:AlarmClock:1\"></u:ListAlarms>"
                           "</s:Body></s:Envelope>"));
        // Cuts out the text between the V tags to look at escaping alone. The apostrophe stays as
        // it is, which is legal in element text.
        QCOMPARE(NewsAlarmClient::envelope("X", {{"V", "a&<>\"'"}}).section("<V>", 1).section("</V>", 0, 0),
            QStringLiteral("a&amp;&lt;&gt;&quot;'"));
    }

    // A bilingual schedule can be written only if it has an id and is disabled. So an existing one
    // can be paused or edited while paused, but not created or switched on.
    void bilingualIsWrittenOnlyWhenPausedAndStored_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("new") << false << false << "invalid";
        QTest::newRow("stored and on") << true << true << "invalid";
        QTest::newRow("stored and paused") << true << false << "00:20:00";
    }
    void bilingualIsWrittenOnlyWhenPausedAndStored()
    {
        NewsSchedule schedule = morning();
        schedule.language = "bilingual";
        QFETCH(bool, enabled);
        schedule.enabled = enabled;
        QFETCH(bool, stored);
        if (stored)
            schedule.id = "4";
        QString duration;
        // Index 1 is Duration, right after StartLocalTime. That holds for a stored schedule too,
        // because fields() leaves the ID out even when id is set. Bilingual gets 00:20:00, where
        // English gets 00:12:00.
        const QString failure = failureOf([&] { duration = NewsAlarmClient::fields(schedule, base).at(1).second; });
        QFETCH(QString, outcome);
        QCOMPARE(failure == "none" ? duration : failure, outcome);
    }

    // Each row changes one attribute of a good news alarm. A value that cannot be used drops that
    // alarm from the result without failing the parse; an empty read column stands for a dropped
    // alarm.
    void parseKeepsOnlyValidNewsAlarms_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("read");
        const QString kept = "07:05 {1,2,3,4,5} vol 25 on";
        QTest::newRow("as written") << "" << "" << kept;
        // Seconds must be present but their value is discarded: 06:30:15 reads as 06:30, while
        // 07:05 without seconds drops the alarm.
        QTest::newRow("seconds ignored") << "StartTime" << "06:30:15" << "06:30 {1,2,3,4,5} vol 25 on";
        QTest::newRow("hour and minute only") << "StartTime" << "07:05" << "";
        QTest::newRow("hour 24") << "StartTime" << "24:00:00" << "";
        QTest::newRow("volume 120") << "Volume" << "120" << "";
        QTest::newRow("volume not a number") << "Volume" << "loud" << "";
        // The word "true" is not taken as on. The alarm is kept and reads as off, unlike a bad
        // volume or time, which drops it.
        QTest::newRow("enabled word") << "Enabled" << "true" << "07:05 {1,2,3,4,5} vol 25 off";
        QTest::newRow("once") << "Recurrence" << "ONCE" << "";
        QTest::newRow("weekends") << "Recurrence" << "WEEKENDS" << "07:05 {0,6} vol 25 on";
        QTest::newRow("third query item") << "ProgramURI" << englishURI + "&x=1" << "";
        QTest::newRow("port") << "ProgramURI" << "https://news.example.test:8443/radio/sonos/latest.mp3?language=english&category=latest" << "";
        QTest::newRow("plain http") << "ProgramURI" << "http://news.example.test/radio/sonos/latest.mp3?language=english&category=latest" << "";
        QTest::newRow("another path") << "ProgramURI" << "https://news.example.test/sonos/latest.mp3?language=english&category=latest" << "";
        QTest::newRow("no id") << "ID" << "" << "";
        QTest::newRow("no room") << "RoomUUID" << "" << "";
    }
    void parseKeepsOnlyValidNewsAlarms()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        FakeAlarmClock::Alarm news = FakeAlarmClock::newsAlarm("12", "RINCON_A", englishURI);
        if (!name.isEmpty())
            news = FakeAlarmClock::with(news, name, value);
        // A music alarm goes in first, so the result also shows that it was filtered out: if it
        // were kept, the first schedule would carry id 3 and the id check below would fail.
        const QList<NewsSchedule> schedules = NewsAlarmClient::parse(
            listDocument({FakeAlarmClock::musicAlarm("3", "RINCON_A"), news}), base);
        QString text;
        if (!schedules.isEmpty()) {
            const NewsSchedule &schedule = schedules.first();
            QStringList days;
            for (int day : schedule.days)
                days.append(QString::number(day));
            text = QString::asprintf("%02d:%02d", schedule.hour, schedule.minute) + " {" + days.join(',') + "} vol "
                + QString::number(schedule.volume) + (schedule.enabled ? " on" : " off");
            QCOMPARE(schedule.id, QStringLiteral("12"));
        }
        QFETCH(QString, read);
        QCOMPARE(text, read);
    }

    void missingEnabledReadsAsPaused()
    {
        FakeAlarmClock::Alarm news = FakeAlarmClock::newsAlarm("12", "RINCON_A", englishURI);
        // Takes the whole attribute away, which is a different case from an attribute with an
        // unexpected value. The alarm must still be listed, as paused.
        news.removeIf([](const auto &entry) { return entry.first == "Enabled"; });
        const auto schedules = NewsAlarmClient::parse(listDocument({news}), base);
        QCOMPARE(schedules.size(), 1);
        QVERIFY(!schedules.first().enabled);
    }

    void elementsCollectDirectTextOnly()
    {
        // Elements come back in document order: Envelope, R, b. R's text joins the pieces directly
        // inside it, "a", "z <1" with a line feed, "A" and the CDATA content, and leaves out "in",
        // which belongs to b. CDATA is not decoded, so its &amp; stays as written.
        const auto elements = AlarmXML::elements(
            "<s:Envelope xmlns:s=\"x\"><u:R>a<b k=\"v &amp; w\" u:l=\"1\t2\r\n3&#10;4&#x26;\">in</b>z &lt;1\r\n"
            "&#65;<![CDATA[<c>&amp;]]></u:R></s:Envelope>");
        QCOMPARE(elements.size(), 3);
        QCOMPARE(elements[0].attributes, (QMap<QString, QString>{{"xmlns:s", "x"}}));
        QCOMPARE(elements[1].name, QStringLiteral("R"));
        QCOMPARE(elements[1].text, QStringLiteral("az <1\nA<c>&amp;"));
        // Element names lose their prefix but attribute names keep it, as in u:l. A literal tab or
        // line break in an attribute value becomes one space, while the reference &#10; stays a
        // real line feed, giving "1 2 3", a line feed, then "4&".
        QCOMPARE(elements[2].attributes, (QMap<QString, QString>{{"k", "v & w"}, {"u:l", "1 2 3\n4&"}}));
        QCOMPARE(elements[2].text, QStringLiteral("in"));
        QCOMPARE(failureOf([] { AlarmXML::elements(""); }), QStringLiteral("response"));
        QCOMPARE(failureOf([] { AlarmXML::elements("<a><b></a>"); }), QStringLiteral("response"));
    }

    // Lists a speaker, or a host answering at its address, may send: each is
    // read in time linear in its size, or refused.
    void alarmListShapes_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("read");
        // Strips the Alarms wrapper to leave the bare alarm element, so rows can wrap, repeat or
        // alter it. This relies on document() starting and ending with exactly those tags.
        const QString alarm = listDocument({FakeAlarmClock::newsAlarm("12", "RINCON_A", englishURI)})
                                  .chopped(QStringLiteral("</Alarms>").size())
                                  .sliced(QStringLiteral("<Alarms>").size());
        const auto list = [](const QString &inside) { return "<Alarms>" + inside + "</Alarms>"; };
        // Inserts count distinct attributes, X0="0", X1="1" and so on, then last, two characters
        // before the end so that they land ahead of the closing slash and bracket.
        const auto withAttributes = [&alarm](int count, const QString &last) {
            QString extra;
            for (int i = 0; i < count; ++i)
                extra += " X" + QString::number(i) + "=\"" + QString::number(i) + "\"";
            return QString(alarm).insert(alarm.size() - 2, extra + last);
        };
        QTest::newRow("as written") << list(alarm) << "12";
        QTest::newRow("declaration, line breaks, a second alarm")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + list("\r\n" + alarm + "\r\n"
                   + QString(alarm).replace("\"12\"", "\"14\"") + "\r\n")
            << "12,14";
        // The references decode to & and o, so the address equals the plain one once parsed.
        // Recognition therefore has to work on decoded text, not on the raw document.
        QTest::newRow("address written with references")
            << list(QString(alarm).replace("&amp;", "&#38;").replace("sonos", "s&#x6f;nos")) << "12";
        QTest::newRow("no alarm") << list("") << "";
        QTest::newRow("5000 more attributes") << list(withAttributes(5000, "")) << "12";
        // A repeated attribute makes XML ill-formed, so the whole list is refused rather than one
        // of the two ids being picked. The repeat has to be noticed even 5000 attributes later.
        QTest::newRow("5000 more attributes, then ID again") << list(withAttributes(5000, " ID=\"13\"")) << "response";
        QTest::newRow("a name beyond ASCII") << list(withAttributes(3, " \u00c9t\u00e9=\"1\"")) << "12";
        // The same name is accepted after 3 extra attributes but refused after 5000, so the result
        // depends on the combination and not on the name alone.
        QTest::newRow("5000 more attributes and a name beyond ASCII")
            << list(withAttributes(5000, " \u00c9t\u00e9=\"1\"")) << "response";
        QTest::newRow("document type declaration")
            << "<!DOCTYPE Alarms [<!ENTITY id \"12\">]>" + list(QString(alarm).replace("\"12\"", "\"&id;\"")) << "response";
        // A document type declaration is refused as such, even when it declares no entity.
        QTest::newRow("document type declaration, nothing declared") << "<!DOCTYPE Alarms>" + list(alarm) << "response";
        QTest::newRow("run of ]") << list(QString(100000, QLatin1Char(']')) + alarm) << "12";
        // XML forbids the sequence ]]> in plain text, so the final > turns an acceptable run of
        // brackets into an error.
        QTest::newRow("run of ] ended by >") << list(QString(100000, QLatin1Char(']')) + ">" + alarm) << "response";
        // The alarm sits 20000 elements deep and must still be found, so handling of nesting
        // cannot depend on a shallow tree.
        QTest::newRow("deep nesting") << list(QString("<g>").repeated(20000) + alarm + QString("</g>").repeated(20000))
                                      << "12";
        QTest::newRow("deep nesting, one left open")
            << list(QString("<g>").repeated(20000) + alarm + QString("</g>").repeated(19999)) << "response";
        QTest::newRow("cut short") << list(alarm).chopped(1) << "response";
    }
    void alarmListShapes()
    {
        QFETCH(QString, list);
        QStringList ids;
        const QString failure = failureOf([&] {
            // Collects every id in order, so a row with two alarms reads 12,14. A schedule without
            // an id would show as a question mark instead of going unnoticed.
            for (const NewsSchedule &schedule : NewsAlarmClient::parse(list, base))
                ids.append(schedule.id.value_or("?"));
        });
        QFETCH(QString, read);
        QCOMPARE(failure == "none" ? ids.join(',') : failure, read);
    }

    // The speaker's reply declares an external entity pointing at a second local server. The reply
    // must be refused, and that server must see no request for the entity.
    void externalEntityIsNeverFetched()
    {
        FakeHttpServer bait;
        QVERIFY(bait.listenOnLoopback());
        const QString url = bait.baseUrl().toString() + "/entity";
        const QString reply = "<!DOCTYPE r [<!ENTITY ext SYSTEM \"" + url + "\">]>"
                              "<r><CurrentAlarmList>&ext;</CurrentAlarmList></r>";
        Rig rig;
        QVERIFY(rig.speaker.start());
        // The handler captures reply by reference, so reply has to be declared before rig and
        // thereby outlive it.
        rig.speaker.overrideAction("ListAlarms", [&reply](const SoapCall &) { return ScriptedReply::xml(reply.toUtf8()); });
        QCOMPARE(failureOf([&rig] { awaitTask(rig.client.list(rig.speaker.host())); }), QStringLiteral("response"));
        // A fetch of the entity would have started while the reply was read,
        // so it reaches the bait before this marker does.
        HttpRequest marker;
        marker.url = QUrl(bait.baseUrl().toString() + "/marker");
        awaitTask(HttpTransport::shared()->send(marker));
        // Exactly one request, the marker, proves both that the bait server was reachable and that
        // nothing asked it for the entity.
        QCOMPARE(bait.requestCount(), 1);
        QCOMPARE(bait.requests().first().path, QStringLiteral("/marker"));
    }

    void listReadsNewsAlarmsInSpeakerOrder()
    {
        Rig rig;
        QVERIFY(rig.speaker.start());
        const QString japanese = "https://news.example.test/radio/sonos/latest.mp3?language=japanese&category=latest";
        // Id 9 stands before 4, with a music alarm between them, so the result shows the speaker's
        // order is kept and not sorted by id.
        rig.alarms.alarms = {FakeAlarmClock::newsAlarm("9", "RINCON_A", japanese),
            FakeAlarmClock::musicAlarm("3", "RINCON_A"), FakeAlarmClock::newsAlarm("4", "RINCON_B", englishURI)};
        const QList<NewsSchedule> schedules = awaitTask(rig.client.list(rig.speaker.host()));
        QCOMPARE(schedules.size(), 2);
        QCOMPARE(schedules[0].id, QStringLiteral("9"));
        QCOMPARE(schedules[0].language, QStringLiteral("japanese"));
        QCOMPARE(schedules[1].id, QStringLiteral("4"));
        QCOMPARE(schedules[1].roomID, QStringLiteral("RINCON_B"));

        const SoapCall call = rig.speaker.calls().constLast();
        QCOMPARE(call.path, QStringLiteral("/AlarmClock/Control"));
        // The SOAPAction value includes its surrounding double quotes.
        QCOMPARE(call.soapAction, QByteArray("\"urn:schemas-upnp-org:service:AlarmClock:1#ListAlarms\""));
        QCOMPARE(call.body, NewsAlarmClient::envelope("ListAlarms", {}).toUtf8());
    }

    void createUpdateAndDeleteOnASpeaker()
    {
        Rig rig;
        QVERIFY(rig.speaker.start());
        // Fixes the id the fake clock assigns next, so the value save returns can be checked
        // against the reply and not merely for being present.
        rig.alarms.nextID = 40;
        NewsSchedule schedule = morning();
        const QString id = awaitTask(rig.client.save(schedule, rig.speaker.host()));
        QCOMPARE(id, QStringLiteral("40"));
        QCOMPARE(rig.alarms.attribute("40", "StartTime"), QStringLiteral("07:05:00"));
        QCOMPARE(rig.alarms.attribute("40", "ProgramURI"), englishURI);

        schedule.id = id;
        schedule.enabled = false;
        schedule.days = {0, 6};
        QCOMPARE(awaitTask(rig.client.save(schedule, rig.speaker.host())), id);
        // Skips the earlier CreateAlarm. Updating takes two calls, because save lists the alarms
        // first to confirm the id still exists.
        QCOMPARE(rig.speaker.actions().mid(1), QStringList({"ListAlarms", "UpdateAlarm"}));
        QCOMPARE(rig.speaker.calls().constLast().argumentNames().first(), QStringLiteral("ID"));
        const QList<NewsSchedule> stored = awaitTask(rig.client.list(rig.speaker.host()));
        // Compares whole schedules, so the new days, the paused state and the id must all survive
        // the trip to the speaker and back.
        QCOMPARE(stored, QList<NewsSchedule>{schedule});

        awaitTask(rig.client.send(rig.speaker.host(), "DestroyAlarm", {{"ID", id}}));
        QVERIFY(awaitTask(rig.client.list(rig.speaker.host())).isEmpty());
    }

    void updateOfAVanishedAlarmSendsNothing()
    {
        Rig rig;
        QVERIFY(rig.speaker.start());
        // The speaker holds alarm 8 while the schedule claims 7. The lookup fails with "changed",
        // and no UpdateAlarm follows the listing.
        rig.alarms.alarms = {FakeAlarmClock::newsAlarm("8", "RINCON_A", englishURI)};
        NewsSchedule schedule = morning();
        schedule.id = "7";
        QCOMPARE(failureOf([&] { awaitTask(rig.client.save(schedule, rig.speaker.host())); }), QStringLiteral("changed"));
        QCOMPARE(rig.speaker.actions(), QStringList{"ListAlarms"});
    }

    void invalidScheduleSendsNothing()
    {
        Rig rig;
        QVERIFY(rig.speaker.start());
        NewsSchedule schedule = morning();
        schedule.days.clear();
        QCOMPARE(failureOf([&] { awaitTask(rig.client.save(schedule, rig.speaker.host())); }), QStringLiteral("invalid"));
        // The schedule is checked before any request, so not even the listing reaches the speaker.
        QVERIFY(rig.speaker.calls().isEmpty());
    }

    void replyOutcomes_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("outcome");
        const QString envelope = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>%1</s:Body></s:Envelope>";
        // Status 204 is a success code in HTTP, yet it counts as rejected here: it brings no SOAP
        // reply to confirm the action.
        QTest::newRow("no content") << "CreateAlarm" << 204 << "" << "rejected";
        QTest::newRow("fault") << "CreateAlarm" << 500 << envelope.arg("<errorCode>402</errorCode>") << "rejected";
        QTest::newRow("error code on 200") << "CreateAlarm" << 200 << envelope.arg("<errorCode>801</errorCode>") << "rejected";
        // The presence of an errorCode element decides, not its content or the status, so even an
        // empty one on a 200 reply is a rejection.
        QTest::newRow("empty error code on 200") << "CreateAlarm" << 200 << envelope.arg("<errorCode></errorCode>") << "rejected";
        QTest::newRow("empty assigned id") << "CreateAlarm" << 200 << envelope.arg("<AssignedID></AssignedID>") << "response";
        QTest::newRow("no assigned id") << "CreateAlarm" << 200 << envelope.arg("<Other>1</Other>") << "response";
        QTest::newRow("not xml") << "CreateAlarm" << 200 << "ok" << "response";
        // Blanks around the id are kept, since the id must be sent back unchanged later. The
        // quotes in the outcome make them visible.
        QTest::newRow("assigned id kept as sent") << "CreateAlarm" << 200 << envelope.arg("<AssignedID> 5 </AssignedID>") << "id ' 5 '";
        QTest::newRow("list without alarm list") << "ListAlarms" << 200 << envelope.arg("<CurrentAlarmListVersion>1</CurrentAlarmListVersion>") << "response";
        // The alarm list is a document escaped inside another. The outer envelope parses, and its
        // text decodes to an unfinished Alarms tag, so the second parse is the one that fails.
        QTest::newRow("alarm list not xml") << "ListAlarms" << 200 << envelope.arg("<CurrentAlarmList>&lt;Alarms</CurrentAlarmList>") << "response";
    }
    void replyOutcomes()
    {
        QFETCH(QString, action);
        QFETCH(int, status);
        QFETCH(QString, body);
        Rig rig;
        QVERIFY(rig.speaker.start());
        // Captures body and status by reference; both are fetched before rig is created and so
        // outlive the handler.
        rig.speaker.overrideAction(action, [&](const SoapCall &) { return ScriptedReply::xml(body.toUtf8(), status); });
        QString id;
        const QString failure = failureOf([&] {
            if (action == "ListAlarms")
                awaitTask(rig.client.list(rig.speaker.host()));
            else
                id = awaitTask(rig.client.save(morning(), rig.speaker.host()));
        });
        QFETCH(QString, outcome);
        QCOMPARE(failure == "none" ? "id '" + id + "'" : failure, outcome);
    }

    void unreachableOrUnusableHostIsNetwork_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("nobody listening") << "127.0.0.1";
        // A host must be a bare address. One carrying a path or a port ends as a network failure,
        // the same outcome as a host where nothing answers.
        QTest::newRow("host with a path") << "127.0.0.1/evil";
        QTest::newRow("host with a port") << "127.0.0.1:80";
    }
    void unreachableOrUnusableHostIsNetwork()
    {
        const NewsAlarmClient client(NewsAlarmClient::live(), base);
        QFETCH(QString, host);
        QCOMPARE(failureOf([&] { awaitTask(client.list(host)); }), QStringLiteral("network"));
    }

    void cancellationIsNotAFailure()
    {
        FakeSpeaker speaker;
        QVERIFY(speaker.start());
        speaker.overrideAction("ListAlarms", [](const SoapCall &) { return ScriptedReply::stalled(); });
        const CancelToken cancel = CancelToken::create();
        const NewsAlarmClient client(NewsAlarmClient::live(HttpTransport::shared(), cancel), base);
        // A zero timer fires only when events are next processed, which is after list has been
        // called, so the cancellation meets a request already under way.
        QTimer::singleShot(0, [cancel] { cancel.cancel(); });
        QCOMPARE(failureOf([&] { awaitTask(client.list(speaker.host())); }), QStringLiteral("cancelled"));
    }
};

// Runs the tests with a QCoreApplication, enough for timers and networking without a display. The
// moc file is included below because the Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_GUILESS_MAIN(NewsAlarmClientTest)
#include "tst_news_alarm_client.moc"
