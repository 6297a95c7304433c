/*
 * Checks the GuestHouse calls and SpeakerSOAP::setURIEnvelope, from the text helpers up to whole
 * exchanges with a FakeSpeaker. The pure helpers are called directly. The networked tests start a
 * speaker, await one or more tasks sent through a shared RecordingTransport, then compare the
 * returned value with what the speaker or the transport recorded. Replies are scripted before the
 * call that receives them, and recorded requests are read after the awaited call has finished.
 * Commands are judged by a bool and reads by an optional, so failure shows as false or as no
 * value.
 */
#include "Platform/Tasks.h"
#include "Sonos/GuestHouse.h"
#include "support/AsyncTest.h"
#include "support/FakeSpeaker.h"
#include "support/RecordingTransport.h"

#include <QTest>

using namespace std::chrono_literals;

// A request to the speaker at `host`, and whether it went through: a command
// taken, or a read that came back with a value.
using Command = std::function<QCoro::Task<bool>(QString host, GuestHouse::Transport transport)>;
// Data tables carry both types through addColumn and QFETCH, which work on Qt meta types. The
// macro specialises a Qt template, so it has to stand at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(Command)
Q_DECLARE_METATYPE(ScriptedReply)

namespace {

const QString rendering = QStringLiteral("urn:schemas-upnp-org:service:RenderingControl:1");
const QString av = QStringLiteral("urn:schemas-upnp-org:service:AVTransport:1");

// Builds the expected SOAP text for a command whose arguments sit on one line. The comparison is
// byte for byte, so the line breaks and attribute order here are part of the rule. The
// three-argument arg() fills all markers in one pass, so a percent sign followed by a digit inside
// `inner` would stay as it is.
QByteArray envelope(const QString &action, const QString &service, const QString &inner)
{
    return (QStringLiteral("<?xml version=\"1.0\"?>\n"
                           "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\n"
                           "<s:Body>\n"
                           "<u:%1 xmlns:u=\"%2\">\n"
                           "%3\n"
                           "</u:%1>\n"
                           "</s:Body>\n"
                           "</s:Envelope>")
                .arg(action, service, inner))
        .toUtf8();
}

// A read of the speaker at `host`, going through when a value came back.
template <auto read>
Command valueCame()
{
    // The reader is a template argument, so the lambda captures nothing. That matters because it
    // is a coroutine: captures live in the closure object, not in the coroutine frame, and could
    // be gone on resumption. The host and transport are taken by value and so are kept in the
    // frame while the read is suspended.
    return [](QString host, GuestHouse::Transport transport) -> QCoro::Task<bool> {
        // The token is passed explicitly because a call through a function pointer cannot use
        // default arguments.
        const CancelToken none;
        const auto value = co_await read(host, transport, none);
        co_return value.has_value();
    };
}

} // namespace

// Qt Test pairs a slot with the slot of the same name ending in _data and runs it once per row.
// QVERIFY and QCOMPARE return from the slot on failure, so the lines after a check may rely on it
// having passed.
class GuestHouseTest : public QObject {
    Q_OBJECT

    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();

private slots:
    // Runs before every test function and every data row. The transport is shared by all of them,
    // so without this a test that reads the first recorded request, or expects none, would see
    // requests left by an earlier row.
    void init() { transport->clear(); }

    void tagReadsTheFirstElement_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QVariant>("expected"); // invalid: absent

        // Plain literals become QString when streamed into a row, which suits the QString columns
        // here. Values are kept as text: turning "-3" into a number is left to wholeNumber.
        QTest::newRow("negative") << "CurrentBass" << "<CurrentBass>-3</CurrentBass>" << QVariant("-3");
        QTest::newRow("trimmed") << "CurrentBass" << "<CurrentBass>  7 \n</CurrentBass>" << QVariant("7");
        // Nothing between the tags, or only whitespace, counts as absent and not as an empty
        // string, so callers have a single case to handle.
        QTest::newRow("empty") << "CurrentBass" << "<CurrentBass></CurrentBass>" << QVariant();
        QTest::newRow("only spaces") << "CurrentBass" << "<CurrentBass>   </CurrentBass>" << QVariant();
        QTest::newRow("missing") << "CurrentBass" << "<CurrentVolume>3</CurrentVolume>" << QVariant();
        QTest::newRow("attributes") << "Track" << "<Track kind=\"x\" n='2'>4</Track>" << QVariant("4");
        QTest::newRow("spans lines") << "Actions" << "<Actions>Play,\nPause</Actions>" << QVariant("Play,\nPause");
        // The text comes back as it stands in the XML. A caller that wants "Tom & Jerry" has to
        // decode the entities itself.
        QTest::newRow("entities kept") << "dc:title" << "<dc:title>Tom &amp; Jerry</dc:title>"
                                       << QVariant("Tom &amp; Jerry");
        QTest::newRow("first wins") << "Track" << "<Track>1</Track><Track>2</Track>" << QVariant("1");
        // The opening tag is matched by its start alone. "<Track" followed by "URI>" passes as the
        // opening, and the content runs to the first "</Track>". "</TrackURI>" does not end it,
        // because a "U" stands where ">" is needed. Stricter name matching would change this row.
        QTest::newRow("longer name opens a match")
            << "Track" << "<TrackURI>a</TrackURI><Track>1</Track>" << QVariant("a</TrackURI><Track>1");
        QTest::newRow("case-sensitive") << "CurrentBass" << "<currentbass>3</currentbass>" << QVariant();
        // The dot in the name must match only a dot. Treated as a pattern, "a.b" would also match
        // "axb" and give "1" instead of "2".
        QTest::newRow("metacharacters literal") << "a.b" << "<axb>1</axb><a.b>2</a.b>" << QVariant("2");
        QTest::newRow("error code in a fault")
            << "errorCode"
            << "<s:Fault><detail><UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>701</errorCode>"
               "</UPnPError></detail></s:Fault>"
            << QVariant("701");
    }
    void tagReadsTheFirstElement()
    {
        QFETCH(QString, name);
        QFETCH(QString, xml);
        QFETCH(QVariant, expected);
        const std::optional<QString> result = GuestHouse::tag(name, xml);
        if (!expected.isValid()) {
            // On failure the message shows the text that was found where none was expected.
            QVERIFY2(!result, qPrintable(result.value_or(QString())));
        } else {
            QVERIFY(result);
            QCOMPARE(*result, expected.toString());
        }
    }

    void wholeNumbersAreStrict_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("plain") << "42" << QVariant(qint64(42));
        QTest::newRow("plus") << "+5" << QVariant(qint64(5));
        QTest::newRow("minus") << "-10" << QVariant(qint64(-10));
        // These two rows are the exact ends of the qint64 range, and the next one is a single step
        // past the top. That step must give no value, not wrap round or stop at the maximum.
        QTest::newRow("lowest") << "-9223372036854775808" << QVariant(std::numeric_limits<qint64>::min());
        QTest::newRow("highest") << "9223372036854775807" << QVariant(std::numeric_limits<qint64>::max());
        QTest::newRow("overflow") << "9223372036854775808" << QVariant();
        QTest::newRow("decimal") << "5.0" << QVariant();
        QTest::newRow("word") << "five" << QVariant();
        QTest::newRow("empty") << "" << QVariant();
        QTest::newRow("sign alone") << "-" << QVariant();
        QTest::newRow("inner space") << "1 2" << QVariant();
        // These characters are digits in Unicode, so a check based on Unicode digit classes would
        // take them as 12. Only ASCII digits are accepted.
        QTest::newRow("arabic-indic digits") << QString::fromUtf8("\u0661\u0662") << QVariant();
    }
    void wholeNumbersAreStrict()
    {
        QFETCH(QString, text);
        QFETCH(QVariant, expected);
        const std::optional<qint64> value = GuestHouse::wholeNumber(text);
        if (!expected.isValid())
            QVERIFY(!value);
        else
            QCOMPARE(value, std::optional<qint64>(expected.toLongLong()));
    }

    void millisFoldsTimeText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("millis");
        // The pieces are folded from the left, each step multiplying the total by 60 and adding
        // the next piece. For "0:03:25" the total goes 0, 3, 205 seconds, which makes 205000 ms;
        // "3:25" reaches the same total with one piece fewer.
        QTest::newRow("h:mm:ss") << "0:03:25" << qint64(205000);
        QTest::newRow("mm:ss") << "3:25" << qint64(205000);
        QTest::newRow("hours") << "1:02:03" << qint64(3723000);
        // A skipped piece does not hold its place: 1 and 30 fold to 1 * 60 + 30 = 90 seconds.
        // Counting "xx" as zero would give 3630 seconds instead.
        QTest::newRow("unreadable piece skipped") << "1:xx:30" << qint64(90000);
        QTest::newRow("empty pieces dropped") << "::5" << qint64(5000);
        QTest::newRow("empty") << "" << qint64(0);
        QTest::newRow("no digits") << "NOT_IMPLEMENTED" << qint64(0);
        // The first piece fits in a qint64, but multiplying it by 60 does not. The result is then
        // 0, the same as for text without a number.
        QTest::newRow("overflow") << "9223372036854775807:00" << qint64(0);
    }
    void millisFoldsTimeText()
    {
        QFETCH(QString, text);
        QFETCH(qint64, millis);
        QCOMPARE(GuestHouse::millis(text), millis);
    }

    void setVolumeIsSentByteForByte()
    {
        FakeSpeaker speaker;
        QVERIFY(speaker.start());
        // 150 lies above the range and must go out as 100, which the body and the speaker's own
        // state both confirm below. This check also has to come before constFirst(), which needs a
        // non-empty list.
        QVERIFY(awaitTask(GuestHouse::setVolume(speaker.host(), 150, transport)));

        const RecordedRequest request = speaker.server().requests().constFirst();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QStringLiteral("/MediaRenderer/RenderingControl/Control"));
        QCOMPARE(request.header("SOAPACTION").value_or(""),
            QByteArray("urn:schemas-upnp-org:service:RenderingControl:1#SetVolume"));
        QCOMPARE(request.header("Content-Type").value_or(""), QByteArray("text/xml; charset=\"utf-8\""));
        // Spelled out in full instead of using envelope(), so this test also stands as a check on
        // the wording that helper produces for the other tests.
        QCOMPARE(request.body,
            QByteArray("<?xml version=\"1.0\"?>\n"
                       "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                       "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\n"
                       "<s:Body>\n"
                       "<u:SetVolume xmlns:u=\"urn:schemas-upnp-org:service:RenderingControl:1\">\n"
                       "<InstanceID>0</InstanceID><Channel>Master</Channel><DesiredVolume>100</DesiredVolume>\n"
                       "</u:SetVolume>\n"
                       "</s:Body>\n"
                       "</s:Envelope>"));
        QCOMPARE(speaker.state.volume, qint64(100));
        // The speaker sees only what arrives. The timeout and the full URL are known on the
        // sending side, so they are read from the transport's record.
        const HttpRequest sent = transport->requests().constFirst();
        QCOMPARE(sent.timeout, std::chrono::milliseconds(4000));
        QCOMPARE(sent.url.toString(), QStringLiteral("http://%1:1400/MediaRenderer/RenderingControl/Control").arg(speaker.host()));
    }

    void commandsWriteTheirArguments_data()
    {
        QTest::addColumn<Command>("command");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("inner");

        auto row = [](const char *name, Command command, const QString &service, const QString &action, const QString &inner) {
            QTest::newRow(name) << command << service << action << inner;
        };
        // Out-of-range levels are clamped, not refused: -3 is sent as 0, and the command still
        // succeeds. Bass has its own range of -10 to 10, so 12 becomes 10 and -15 becomes -10.
        row("volume below range", [](QString h, auto t) { return GuestHouse::setVolume(h, -3, t); }, rendering,
            "SetVolume", "<InstanceID>0</InstanceID><Channel>Master</Channel><DesiredVolume>0</DesiredVolume>");
        row("bass above range", [](QString h, auto t) { return GuestHouse::setBass(h, 12, t); }, rendering, "SetBass",
            "<InstanceID>0</InstanceID><DesiredBass>10</DesiredBass>");
        row("bass below range", [](QString h, auto t) { return GuestHouse::setBass(h, -15, t); }, rendering, "SetBass",
            "<InstanceID>0</InstanceID><DesiredBass>-10</DesiredBass>");
        row("bass in range", [](QString h, auto t) { return GuestHouse::setBass(h, -4, t); }, rendering, "SetBass",
            "<InstanceID>0</InstanceID><DesiredBass>-4</DesiredBass>");
        row("mute", [](QString h, auto t) { return GuestHouse::setMuted(h, true, t); }, rendering, "SetMute",
            "<InstanceID>0</InstanceID><Channel>Master</Channel><DesiredMute>1</DesiredMute>");
        row("unmute", [](QString h, auto t) { return GuestHouse::setMuted(h, false, t); }, rendering, "SetMute",
            "<InstanceID>0</InstanceID><Channel>Master</Channel><DesiredMute>0</DesiredMute>");
        // Speed is an argument of Play alone; the other transport actions below carry just the
        // InstanceID.
        row("Play has a speed", [](QString h, auto t) { return GuestHouse::transport("Play", h, t); }, av, "Play",
            "<InstanceID>0</InstanceID><Speed>1</Speed>");
        row("Pause has none", [](QString h, auto t) { return GuestHouse::transport("Pause", h, t); }, av, "Pause",
            "<InstanceID>0</InstanceID>");
        row("Next", [](QString h, auto t) { return GuestHouse::transport("Next", h, t); }, av, "Next",
            "<InstanceID>0</InstanceID>");
        row("standalone", [](QString h, auto t) { return GuestHouse::transport("BecomeCoordinatorOfStandaloneGroup", h, t); },
            av, "BecomeCoordinatorOfStandaloneGroup", "<InstanceID>0</InstanceID>");
        // The two flags pick one of four mode names, and the names do not combine evenly. Plain
        // SHUFFLE already means shuffle with repeat, while shuffle without repeat needs
        // SHUFFLE_NOREPEAT. Swapping the two is an easy mistake that these rows catch.
        row("shuffle and repeat", [](QString h, auto t) { return GuestHouse::playMode(h, true, true, t); }, av,
            "SetPlayMode", "<InstanceID>0</InstanceID><NewPlayMode>SHUFFLE</NewPlayMode>");
        row("shuffle", [](QString h, auto t) { return GuestHouse::playMode(h, true, false, t); }, av, "SetPlayMode",
            "<InstanceID>0</InstanceID><NewPlayMode>SHUFFLE_NOREPEAT</NewPlayMode>");
        row("repeat", [](QString h, auto t) { return GuestHouse::playMode(h, false, true, t); }, av, "SetPlayMode",
            "<InstanceID>0</InstanceID><NewPlayMode>REPEAT_ALL</NewPlayMode>");
        row("normal", [](QString h, auto t) { return GuestHouse::playMode(h, false, false, t); }, av, "SetPlayMode",
            "<InstanceID>0</InstanceID><NewPlayMode>NORMAL</NewPlayMode>");
        // The ampersand, angle brackets and double quote are replaced by entities, while the
        // apostrophe goes out unchanged, which is valid in element text.
        row("delegate escapes", [](QString h, auto t) { return GuestHouse::delegate("RINCON_A&B<C>\"'", h, t); }, av,
            "DelegateGroupCoordinationTo",
            "<InstanceID>0</InstanceID><NewCoordinator>RINCON_A&amp;B&lt;C&gt;&quot;'</NewCoordinator>"
            "<RejoinGroup>0</RejoinGroup>");

        // The position clock: whole hours without a bound, seconds truncated.
        const std::pair<const char *, std::pair<qint64, const char *>> clocks[] = {
            {"seek 0", {0, "0:00:00"}},
            {"seek just under 1:02:04", {3723999, "1:02:03"}},
            {"seek 1:02:03", {3723000, "1:02:03"}},
            {"seek 59.999 s", {59999, "0:00:59"}},
            {"seek 100 h", {360000000, "100:00:00"}},
            {"seek negative", {-5000, "0:00:00"}},
        };
        // For 3723999 ms, dropping the fraction leaves 3723 s, which is 1 h, 2 min and 3 s, so
        // "1:02:03"; rounding would give "1:02:04". Minutes and seconds are padded to two digits
        // and hours are not. 360000000 ms stays at 100 hours without rolling over into days, and a
        // negative position becomes zero.
        for (const auto &clock : clocks) {
            const qint64 millis = clock.second.first;
            // The position is captured by value because the command runs later, from the data row,
            // when the loop variable no longer exists.
            row(clock.first, [millis](QString h, auto t) { return GuestHouse::seek(h, millis, t); }, av, "Seek",
                QStringLiteral("<InstanceID>0</InstanceID><Unit>REL_TIME</Unit><Target>%1</Target>")
                    .arg(QLatin1String(clock.second.second)));
        }
    }
    void commandsWriteTheirArguments()
    {
        QFETCH(Command, command);
        QFETCH(QString, service);
        QFETCH(QString, action);
        QFETCH(QString, inner);

        FakeSpeaker speaker;
        QVERIFY(speaker.start());
        QVERIFY(awaitTask(command(speaker.host(), transport)));
        // One command must cost exactly one call: no read beforehand and no retry. It also makes
        // the constFirst() below valid.
        QCOMPARE(speaker.calls().size(), 1);
        const SoapCall call = speaker.calls().constFirst();
        QCOMPARE(call.soapAction, (service + '#' + action).toUtf8());
        QCOMPARE(call.body, envelope(action, service, inner));
    }

    void lowerCasePlayIsSentWithoutSpeed()
    {
        FakeSpeaker speaker;
        QVERIFY(speaker.start());
        // The scripted reply lets the lower-case action succeed, so the test can look at what was
        // sent. The choice to add Speed compares the action name with its case: "Play" gets it,
        // "play" does not.
        speaker.overrideAction("play", [](const SoapCall &) { return ScriptedReply::xml("<ok/>"); });
        QVERIFY(awaitTask(GuestHouse::transport("play", speaker.host(), transport)));
        QCOMPARE(speaker.calls().constFirst().argumentNames(), QStringList{"InstanceID"});
    }

    void readersTakeStrictIntegers_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<QVariant>("expected");
        // This column is a QByteArray, and a bare literal would be streamed as a QString, so each
        // value is wrapped explicitly.
        QTest::newRow("negative") << QByteArray("<CurrentBass>-3</CurrentBass>") << QVariant(qint64(-3));
        // Whitespace around the number is dropped before it is read, so this gives 7, whereas
        // wholeNumber itself refuses a space between digits.
        QTest::newRow("padded") << QByteArray("<CurrentBass> 7\n</CurrentBass>") << QVariant(qint64(7));
        QTest::newRow("plus") << QByteArray("<CurrentBass>+5</CurrentBass>") << QVariant(qint64(5));
        QTest::newRow("decimal") << QByteArray("<CurrentBass>5.0</CurrentBass>") << QVariant();
        QTest::newRow("word") << QByteArray("<CurrentBass>low</CurrentBass>") << QVariant();
        QTest::newRow("blank") << QByteArray("<CurrentBass>  </CurrentBass>") << QVariant();
        QTest::newRow("missing") << QByteArray("<Other>3</Other>") << QVariant();
        QTest::newRow("empty body") << QByteArray() << QVariant();
    }
    void readersTakeStrictIntegers()
    {
        QFETCH(QByteArray, element);
        QFETCH(QVariant, expected);
        FakeSpeaker speaker;
        QVERIFY(speaker.start());
        speaker.overrideAction("GetBass", [element](const SoapCall &) { return ScriptedReply::xml(element); });
        const std::optional<qint64> bass = awaitTask(GuestHouse::bass(speaker.host(), transport));
        if (expected.isValid())
            QCOMPARE(bass, std::optional<qint64>(expected.toLongLong()));
        else
            QVERIFY(!bass);
        // The request has no Channel argument, unlike GetVolume, whose body is checked in
        // readersAgainstTheSpeaker.
        QCOMPARE(speaker.calls().constFirst().body,
            envelope("GetBass", rendering, "<InstanceID>0</InstanceID>"));
    }

    void readersAgainstTheSpeaker()
    {
        FakeSpeaker speaker;
        QVERIFY(speaker.start());
        speaker.state.volume = 37;
        speaker.state.bass = -2;
        QCOMPARE(awaitTask(GuestHouse::volume(speaker.host(), transport)), std::optional<qint64>(37));
        QCOMPARE(awaitTask(GuestHouse::bass(speaker.host(), transport)), std::optional<qint64>(-2));
        // Two calls were made, volume first, so the first recorded one is GetVolume.
        QCOMPARE(speaker.calls().constFirst().body,
            envelope("GetVolume", rendering, "<InstanceID>0</InstanceID><Channel>Master</Channel>"));
    }

    // Every failure reads as false or absent, and nothing throws.
    void failuresGiveFalseOrAbsent_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::newRow("fault 500") << FakeSpeaker::fault(701);
        QTest::newRow("status 404") << ScriptedReply::text("no", 404);
        QTest::newRow("dropped") << ScriptedReply::dropped();
        QTest::newRow("stalled") << ScriptedReply::stalled();
        // The element takes 28 bytes and the two invalid ones bring it to 30. A reading of 3 could
        // still be picked out of the front, so the row requires the reply to be refused as a
        // whole.
        QTest::newRow("not utf-8") << ScriptedReply::xml(QByteArray("<CurrentBass>3</CurrentBass>\xff\xfe", 30));
        // 5 * 1024 * 1024 is 5242880 bytes. As setMuted must fail on this row too, the size counts
        // against a command even though it reads no value from the reply.
        QTest::newRow("too large") << ScriptedReply::xml(QByteArray(5 * 1024 * 1024, 'x'));
    }
    void failuresGiveFalseOrAbsent()
    {
        QFETCH(ScriptedReply, reply);
        FakeSpeaker speaker;
        QVERIFY(speaker.start());
        transport->setTimeoutDivisor(20);
        // The handler answers every request the same way, whatever the action, so one reply serves
        // both the command and the read below.
        speaker.server().setHandler([reply](const RecordedRequest &) { return reply; });
        QVERIFY(!awaitTask(GuestHouse::setMuted(speaker.host(), true, transport), 5s));
        QVERIFY(!awaitTask(GuestHouse::bass(speaker.host(), transport), 5s));
        // The transport object is shared with the tests that follow, so the divisor goes back to
        // 1.
        transport->setTimeoutDivisor(1);
    }

    // A reply whose last bytes never came (its length says it is whole) is
    // no reply: whatever it still holds is not read. It is cut within the
    // closing tags, after every value, or right after the element last read,
    // where everything read is there but the document has not ended. The
    // device description (no SOAP action) is cut the same way.
    void aReplyCutShortIsNoReading_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<Command>("read");
        QTest::addColumn<QByteArray>("cutAfter"); // empty: within the closing tags
        const struct {
            const char *name;
            const char *action;
            Command read;
            const char *lastRead;
        } reads[] = {
            {"volume", "GetVolume", valueCame<&GuestHouse::volume>(), "</CurrentVolume>"},
            {"bass", "GetBass", valueCame<&GuestHouse::bass>(), "</CurrentBass>"},
            {"mute", "GetMute", valueCame<&GuestHouse::muted>(), "</CurrentMute>"},
            {"now playing", "GetPositionInfo", valueCame<&GuestHouse::nowPlaying>(), "</RelTime>"},
            {"zone groups", "GetZoneGroupState", valueCame<&GuestHouse::zoneGroups>(), "</ZoneGroupState>"},
            {"device description", "", valueCame<&GuestHouse::deviceDescription>(), "</UDN>"},
            {"identity", "", valueCame<&GuestHouse::identity>(), "</UDN>"},
        };
        // Each reader gives two rows: an empty marker cuts inside the closing tags, and the named
        // marker cuts straight after the last element that reader needs.
        for (const auto &read : reads) {
            QTest::newRow(read.name) << read.action << read.read << QByteArray();
            QTest::addRow("%s, cut after %s", read.name, read.lastRead)
                << read.action << read.read << QByteArray(read.lastRead);
        }
    }
    void aReplyCutShortIsNoReading()
    {
        QFETCH(QString, action);
        QFETCH(Command, read);
        QFETCH(QByteArray, cutAfter);
        FakeSpeaker speaker("RINCON_CUT01400", "Den");
        QVERIFY(speaker.start());
        // The same read must first succeed on the whole reply. Otherwise the failure expected at
        // the end could come from something other than the cut.
        QVERIFY(awaitTask(read(speaker.host(), transport)));

        bool cut = false;
        const auto cutShort = [cutAfter, &cut](const QByteArray &whole) {
            // Seven bytes is exactly the length of "</root>", so the device description loses its
            // whole last tag and a SOAP reply loses the tail of its envelope. With a marker, the
            // cut falls just past it: after "</UDN>" the description still lacks
            // "</device></root>".
            const qsizetype end = cutAfter.isEmpty() ? whole.size() - 7 : whole.indexOf(cutAfter) + cutAfter.size();
            // Records that some bytes were removed and some were kept. It is checked after the
            // read, because for a SOAP action the cut happens only when the request arrives.
            cut = end > 0 && end < whole.size();
            return whole.left(end);
        };
        if (action.isEmpty()) {
            speaker.state.deviceDescription
                = cutShort("<root><device><roomName>Den</roomName><UDN>uuid:RINCON_CUT01400</UDN></device></root>");
        } else {
            speaker.overrideAction(action, [&speaker, cutShort](const SoapCall &call) {
                // Starting from the speaker's normal answer and changing only its body leaves the
                // cut as the one difference from the read that succeeded.
                ScriptedReply reply = speaker.defaultReply(call);
                reply.body = cutShort(reply.body);
                return reply;
            });
        }
        QVERIFY(!awaitTask(read(speaker.host(), transport)));
        QVERIFY(cut);
    }

    // A reply never sends a request to another address.
    void redirectsAreNotFollowed()
    {
        FakeSpeaker speaker, elsewhere;
        QVERIFY(speaker.start());
        QVERIFY(elsewhere.start());
        // The target is the same control path on a second running speaker, so a followed redirect
        // would show up in that speaker's request count.
        const QByteArray target = "http://" + elsewhere.host().toUtf8() + ":1400/MediaRenderer/RenderingControl/Control";
        speaker.server().setHandler([target](const RecordedRequest &) {
            // Status 307 asks for the same method and body at the new address, so following it
            // would repeat the whole command there.
            return ScriptedReply::text("", 307).withHeader("Location", target);
        });
        QVERIFY(!awaitTask(GuestHouse::setVolume(speaker.host(), 10, transport)));
        QCOMPARE(elsewhere.server().requestCount(), 0);
    }

    void emptyReplyIsAcceptedButHoldsNoValue()
    {
        FakeSpeaker speaker;
        QVERIFY(speaker.start());
        // One queued reply for each of the two calls below. For a command, status 200 with an
        // empty body is success; for a read, the same reply has no value to give.
        speaker.server().enqueue(ScriptedReply::text("", 200));
        speaker.server().enqueue(ScriptedReply::text("", 200));
        QVERIFY(awaitTask(GuestHouse::setBass(speaker.host(), 3, transport)));
        QVERIFY(!awaitTask(GuestHouse::volume(speaker.host(), transport)));
    }

    void unacceptableHostsAreNeverAsked_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("path") << "127.0.0.2/evil";
        QTest::newRow("port") << "127.0.0.2:80";
        QTest::newRow("user info") << "me@127.0.0.2";
        QTest::newRow("space") << "living room";
        QTest::newRow("bare ipv6") << "fe80::1";
        QTest::newRow("octal-looking ipv4") << "127.000.0.2";
        QTest::newRow("empty") << "";
    }
    void unacceptableHostsAreNeverAsked()
    {
        QFETCH(QString, host);
        QVERIFY(!awaitTask(GuestHouse::setVolume(host, 10, transport)));
        QVERIFY(!awaitTask(GuestHouse::volume(host, transport)));
        // A false result alone could also come from a failed connection. The empty record shows
        // that nothing was handed to the transport, and it depends on init() having cleared it.
        QVERIFY(transport->requests().isEmpty());
    }

    void cancellingGivesFalse()
    {
        FakeSpeaker speaker;
        QVERIFY(speaker.start());
        speaker.server().enqueue(ScriptedReply::stalled());
        auto handle = TaskHandle<bool>::start([host = speaker.host(), t = transport](CancelToken token) {
            return GuestHouse::transport("Pause", host, t, token);
        });
        // Waiting until the request has reached the speaker means the cancel hits an exchange in
        // progress, not a task that has yet to send anything.
        QVERIFY(waitUntil([&] { return speaker.server().requestCount() == 1; }));
        handle.cancel();
        // Cancelling ends the task with an ordinary false. The speaker never answers, and 2 s is
        // less than the 4000 ms timeout seen for setVolume, so the result has to come from the
        // cancel.
        QCOMPARE(awaitTask(handle.result(), 2s), false);
    }

    void setURIEnvelopeNamesTheURITwice()
    {
        // The metadata is a small XML document of its own, carried as escaped text inside
        // CurrentURIMetaData, and it repeats the URI in its res element. An empty title leaves an
        // empty dc:title element in place. Each argument has its own line here, unlike in
        // envelope(), so the expected text is written out.
        const QString text = SpeakerSOAP::setURIEnvelope("x-rincon:RINCON_1", QString());
        QCOMPARE(text,
            QStringLiteral(
                "<?xml version=\"1.0\"?>\n"
                "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\n"
                "<s:Body>\n"
                "<u:SetAVTransportURI xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\">\n"
                "<InstanceID>0</InstanceID>\n"
                "<CurrentURI>x-rincon:RINCON_1</CurrentURI>\n"
                "<CurrentURIMetaData>&lt;DIDL-Lite xmlns:dc=&quot;http://purl.org/dc/elements/1.1/&quot; "
                "xmlns:upnp=&quot;urn:schemas-upnp-org:metadata-1-0/upnp/&quot; "
                "xmlns=&quot;urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/&quot;&gt;"
                "&lt;item id=&quot;0&quot; parentID=&quot;-1&quot; restricted=&quot;1&quot;&gt;"
                "&lt;dc:title&gt;&lt;/dc:title&gt;&lt;upnp:class&gt;object.item.audioItem.musicTrack&lt;/upnp:class&gt;"
                "&lt;res&gt;x-rincon:RINCON_1&lt;/res&gt;&lt;/item&gt;&lt;/DIDL-Lite&gt;</CurrentURIMetaData>\n"
                "</u:SetAVTransportURI>\n"
                "</s:Body>\n"
                "</s:Envelope>"));
    }

    void setURIEnvelopeEscapesOnce()
    {
        const QString text = SpeakerSOAP::setURIEnvelope("http://a/b?x=1&y=<2>", "Rock & \"Roll\"");
        // A second escaping pass would turn "&amp;" into "&amp;amp;", and this text would no
        // longer be found.
        QVERIFY(text.contains("<CurrentURI>http://a/b?x=1&amp;y=&lt;2&gt;</CurrentURI>"));
        // Title and URI are escaped once, inside the escaped markup.
        QVERIFY(text.contains("&lt;dc:title&gt;Rock &amp; &quot;Roll&quot;&lt;/dc:title&gt;"));
        QVERIFY(text.contains("&lt;res&gt;http://a/b?x=1&amp;y=&lt;2&gt;&lt;/res&gt;"));
    }
};

// Runs the tests under a QCoreApplication, which provides the event loop without needing a
// display. The .moc include below is required because a class with Q_OBJECT is defined in this
// .cpp and not in a header.
QTEST_GUILESS_MAIN(GuestHouseTest)
#include "tst_guesthouse.moc"
