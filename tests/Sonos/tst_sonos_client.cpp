/*
 * Drives SonosClient over loopback HTTP and checks both ends of a call: the request the server
 * recorded, and the result, error, log entry or stored moment the caller gets. Most tests build a
 * Rig, script replies on its server, run a client task to its end through awaitTask or
 * sonosFailure, then compare the recorded requests, the fake login's call counts and the reported
 * group moves. Time comes from a virtual clock, so the rate limit tests move it by hand instead of
 * waiting. The last test replaces the scripted replies with a fake Control API that keeps state
 * between calls.
 */
#include "Platform/Json.h"
#include "Platform/KeyValueStore.h"
#include "Platform/Tasks.h"
#include "Sonos/SonosClient.h"
#include "Sonos/SonosError.h"
#include "support/AsyncTest.h"
#include "support/FakeControlAPI.h"
#include "support/FakeHttpServer.h"
#include "support/FakeSonosAuth.h"
#include "support/VirtualClock.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace std::chrono_literals;

namespace {
// The real network transport, remembering every request it was given.
class RecordingTransport : public HttpTransport {
public:
    // Takes the request by value, so the coroutine frame owns it for as long as the inner send is
    // awaited.
    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        // Recorded before the wait, so a request whose send throws is listed too.
        requests.append(request);
        HttpResponse response = co_await m_inner.send(request);
        co_return response;
    }
    // In the order of sending. Holds what the server cannot see, such as the timeout and whether a
    // body was set at all.
    QList<HttpRequest> requests;

private:
    NetworkTransport m_inner;
};

// Messages of the "api" category, captured while a LogCapture lives.
QStringList *capturedLog = nullptr;
// The handler that was active before the capture. Messages of other categories still go to it, so
// they stay visible in the test output.
QtMessageHandler previousHandler = nullptr;

// Turns a message into one comparable line: a critical "GET groups/g1/playback 500" becomes "error
// GET groups/g1/playback 500", any other level starts with "other". Both values go into a single
// arg() call, so a "%1" inside the message text is not replaced a second time.
void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // A captured message is not passed on, which keeps expected errors out of the test output.
    if (capturedLog && QByteArray(context.category) == "com.quon.app.api")
        capturedLog->append(QStringLiteral("%1 %2").arg(type == QtCriticalMsg ? "error" : "other", message));
    else if (previousHandler)
        previousHandler(type, context, message);
}

// Only one may live at a time, because both pointers are globals: a nested capture would store
// captureMessage as its own previous handler and call itself without end. The object must also
// stay where it was built, since capturedLog points into it.
struct LogCapture {
    QStringList entries;
    LogCapture()
    {
        capturedLog = &entries;
        previousHandler = qInstallMessageHandler(captureMessage);
    }
    ~LogCapture()
    {
        // The handler goes back before entries is destroyed, which happens after this body.
        // Clearing the pointer as well keeps a dangling address out of the global.
        qInstallMessageHandler(previousHandler);
        capturedLog = nullptr;
    }
};

// A client on a loopback server, a virtual clock and a fake login.
struct Rig {
    // Members are destroyed in reverse order, so the order here matters: the client is given the
    // addresses of clock and settings and must be declared after them.
    FakeHttpServer server;
    MemoryStore settings;
    QTemporaryDir configFolder;
    VirtualClock clock;
    std::shared_ptr<FakeSonosAuth> auth = std::make_shared<FakeSonosAuth>();
    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
    std::shared_ptr<SonosClient> client;
    // Old and new group id of each reported move, in the order of the onGroupMoved calls.
    QList<std::pair<QString, QString>> moves;

    // An empty clientID writes no secrets file, which leaves the configuration folder empty and
    // gives a client without a key.
    explicit Rig(const QString &clientID = QStringLiteral("client-id"))
    {
        if (!server.listenOnLoopback())
            qFatal("no loopback address");
        // Points the client at the loopback server, whose port is known only once it listens. This
        // has to follow listenOnLoopback().
        settings.setValue("services/sonosControl", server.baseUrl().toString());
        if (!clientID.isEmpty()) {
            // The file object lives only in this block. Its destructor flushes and closes it, so
            // the contents are on disk before the client is created with this folder.
            QFile file(configFolder.filePath("SonosSecrets.plist"));
            file.open(QIODevice::WriteOnly);
            // The id is inserted as it stands, so it must not contain characters that are special
            // in XML.
            file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                       "<key>ClientID</key><string>"
                + clientID.toUtf8()
                + "</string><key>ClientSecret</key><string>secret</string></dict></plist>\n");
        }
        client = std::make_shared<SonosClient>(auth, transport, &clock, &settings, configFolder.path());
        // Captures this, so a Rig has to stay at the address where it was constructed.
        client->onGroupMoved = [this](const QString &from, const QString &to) { moves.append({from, to}); };
    }

    // The moment the tests take as the virtual clock's starting time. Expected moments are counted
    // from it: "Retry-After: 120" without any advance must give 12:02:00.
    QDateTime start() const { return QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC); }
    // The full path used to register routes and to compare with a recorded request's path. Tests
    // that care about percent-encoding compare the target instead.
    QString apiPath(const QString &path) const { return "/control/api/v1/" + path; }
};

// Runs a call that is expected to fail and returns its SonosError for comparison. Other exception
// types pass through, and a call that succeeds raises a runtime_error, so an unexpected success
// fails the test instead of yielding a made-up error.
template <typename T>
SonosError sonosFailure(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const SonosError &error) {
        return error;
    }
    throw std::runtime_error("the call did not fail with a SonosError");
}

// The reply that tells the client a group has a new id. movedTo("B") is a 410 with errorCode
// ERROR_GROUP_CHANGED and groupId "B"; the status can be changed to show that a 404 with the same
// body counts as a move too.
ScriptedReply movedTo(const QString &group, int status = 410)
{
    return ScriptedReply::json(
        QJsonDocument(QJsonObject{{"errorCode", "ERROR_GROUP_CHANGED"}, {"groupId", group}}).toJson(), status);
}

using Operation = std::function<QCoro::Task<void>(SonosClient &)>;

// One row of the request table: run makes a single client call, the other fields say what the
// server must receive for it.
struct OperationCase {
    const char *name;
    Operation run;
    QByteArray method;
    QByteArray target; // as sent, below the API root
    QByteArray body;   // empty for none; "{}" compared as bytes, other bodies as JSON
};

// Shared by the data function and the test, which refer to a case by its index. The list is a
// function-local static, so it is built once and references to it stay valid through all rows.
const QList<OperationCase> &operationCases()
{
    // Read lambdas are coroutines that await and drop the typed result, so reads and commands both
    // fit Task<void>. The rows also fix some finer rules: ids are percent-encoded as UTF-8 ("Küche
    // 1" becomes K%C3%BCche%201), unset play modes are left out of the object, a volume of 150 is
    // not clamped, and playOnCompletion is true only for the exact text "REPLACE", so "replace"
    // gives false.
    static const QList<OperationCase> cases{
        {"households", [](SonosClient &c) -> QCoro::Task<void> { co_await c.households(); }, "GET", "households", {}},
        {"groups", [](SonosClient &c) -> QCoro::Task<void> { co_await c.groups("h:1"); }, "GET",
            "households/h%3A1/groups", {}},
        {"favorites", [](SonosClient &c) -> QCoro::Task<void> { co_await c.favorites("h1"); }, "GET",
            "households/h1/favorites", {}},
        {"playlists", [](SonosClient &c) -> QCoro::Task<void> { co_await c.playlists("h1"); }, "GET",
            "households/h1/playlists", {}},
        {"playback", [](SonosClient &c) -> QCoro::Task<void> { co_await c.playback("g1"); }, "GET",
            "groups/g1/playback", {}},
        {"playback of a non-ASCII id", [](SonosClient &c) -> QCoro::Task<void> { co_await c.playback("Küche 1"); },
            "GET", "groups/K%C3%BCche%201/playback", {}},
        {"metadata", [](SonosClient &c) -> QCoro::Task<void> { co_await c.metadata("g1"); }, "GET",
            "groups/g1/playbackMetadata", {}},
        {"group volume", [](SonosClient &c) -> QCoro::Task<void> { co_await c.groupVolume("g1"); }, "GET",
            "groups/g1/groupVolume", {}},
        {"player volume", [](SonosClient &c) -> QCoro::Task<void> { co_await c.playerVolume("RINCON_1"); }, "GET",
            "players/RINCON_1/playerVolume", {}},
        {"play", [](SonosClient &c) { return c.setPlaying("g1", true); }, "POST", "groups/g1/playback/play", "{}"},
        {"pause", [](SonosClient &c) { return c.setPlaying("g1", false); }, "POST", "groups/g1/playback/pause", "{}"},
        {"seek", [](SonosClient &c) { return c.seek("g1", 65000); }, "POST", "groups/g1/playback/seek",
            R"({"positionMillis":65000})"},
        {"next", [](SonosClient &c) { return c.skipToNextTrack("g1"); }, "POST", "groups/g1/playback/skipToNextTrack",
            "{}"},
        {"previous", [](SonosClient &c) { return c.skipToPreviousTrack("g1"); }, "POST",
            "groups/g1/playback/skipToPreviousTrack", "{}"},
        {"play modes: repeat only", [](SonosClient &c) { return c.setPlayModes("g1", {}, true, {}); }, "POST",
            "groups/g1/playback/playMode", R"({"playModes":{"repeat":true}})"},
        {"play modes: none", [](SonosClient &c) { return c.setPlayModes("g1", {}, {}, {}); }, "POST",
            "groups/g1/playback/playMode", R"({"playModes":{}})"},
        {"play modes: all", [](SonosClient &c) { return c.setPlayModes("g1", false, true, false); }, "POST",
            "groups/g1/playback/playMode", R"({"playModes":{"shuffle":false,"repeat":true,"repeatOne":false}})"},
        {"group volume set", [](SonosClient &c) { return c.setGroupVolume("g1", 37); }, "POST", "groups/g1/groupVolume",
            R"({"volume":37})"},
        {"group volume passed unchanged", [](SonosClient &c) { return c.setGroupVolume("g1", 150); }, "POST",
            "groups/g1/groupVolume", R"({"volume":150})"},
        {"mute", [](SonosClient &c) { return c.setMuted("g1", true); }, "POST", "groups/g1/groupVolume/mute",
            R"({"muted":true})"},
        {"player volume set", [](SonosClient &c) { return c.setPlayerVolume("RINCON_1", 12); }, "POST",
            "players/RINCON_1/playerVolume", R"({"volume":12})"},
        {"favorite replace", [](SonosClient &c) { return c.loadFavorite("g1", "f1", "REPLACE"); }, "POST",
            "groups/g1/favorites", R"({"favoriteId":"f1","action":"REPLACE","playOnCompletion":true})"},
        {"favorite append", [](SonosClient &c) { return c.loadFavorite("g1", "f1", "APPEND"); }, "POST",
            "groups/g1/favorites", R"({"favoriteId":"f1","action":"APPEND","playOnCompletion":false})"},
        {"favorite replace in lower case", [](SonosClient &c) { return c.loadFavorite("g1", "f1", "replace"); },
            "POST", "groups/g1/favorites", R"({"favoriteId":"f1","action":"replace","playOnCompletion":false})"},
        {"playlist next", [](SonosClient &c) { return c.loadPlaylist("g1", "7", "INSERT_NEXT"); }, "POST",
            "groups/g1/playlists", R"({"playlistId":"7","action":"INSERT_NEXT","playOnCompletion":false})"},
        {"playlist replace", [](SonosClient &c) { return c.loadPlaylist("g1", "7", "REPLACE"); }, "POST",
            "groups/g1/playlists", R"({"playlistId":"7","action":"REPLACE","playOnCompletion":true})"},
        {"modify group", [](SonosClient &c) { return c.modifyGroup("g1", {"p2"}, {}, {"p1", "p2"}); }, "POST",
            "groups/g1/groups/modifyGroupMembers", R"({"playerIdsToAdd":["p2"],"playerIdsToRemove":[]})"},
    };
    return cases;
}

// Answers reads with the smallest body their record accepts and commands
// with an empty body.
ScriptedReply minimalReply(const RecordedRequest &request)
{
    // Tested first, because the path checks below are meant for reads only.
    if (request.method != "GET")
        return ScriptedReply::text("", 200);
    if (request.path.endsWith("/households"))
        return ScriptedReply::json(R"({"households":[]})");
    // Both lists are needed here: a groups reply without "players" is expected to fail decoding.
    // Favorites, playlists and the group reads accept the bare object below.
    if (request.path.endsWith("/groups"))
        return ScriptedReply::json(R"({"groups":[],"players":[]})");
    return ScriptedReply::json("{}");
}
} // namespace

// Qt Test runs each private slot as a test, except those ending in _data, which fill the rows for
// the test of the same name. No client or server is shared between tests. QCOMPARE and QVERIFY
// leave the current function on failure by default, so they belong in the slots and not in helpers
// that return a value.
class SonosClientTest : public QObject {
    Q_OBJECT
private slots:
    // A row carries only the index into operationCases(); the case name becomes the row name and
    // so shows up in a failure message.
    void everyOperationSendsItsRequest_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < operationCases().size(); ++i)
            QTest::newRow(operationCases()[i].name) << i;
    }
    // Checks one call from both sides: the server's record for method, target, headers and body,
    // the transport's record for the timeout and the absence of a body.
    void everyOperationSendsItsRequest()
    {
        QFETCH(int, index);
        const OperationCase &expected = operationCases()[index];
        Rig rig;
        rig.server.setHandler(minimalReply);
        awaitTask(expected.run(*rig.client));

        // Exactly one request: a plain success must not cause a repeat or a fallback.
        QCOMPARE(rig.server.requestCount(), 1);
        const RecordedRequest request = rig.server.requests().first();
        QCOMPARE(request.method, expected.method);
        // The target is the text as sent, so a wrongly encoded id fails here: "h:1" has to arrive
        // as h%3A1.
        QCOMPARE(request.target, "/control/api/v1/" + expected.target);
        QCOMPARE(request.header("Authorization"), std::optional<QByteArray>("Bearer token-1"));
        QCOMPARE(request.header("Content-Type"), std::optional<QByteArray>("application/json"));
        QCOMPARE(request.header("X-Sonos-Api-Key"), std::optional<QByteArray>("client-id"));
        // The timeout does not travel over the wire, so it can only be read from the recording
        // transport: 12 seconds for reads, 30 for commands.
        const HttpRequest sent = rig.transport->requests.first();
        if (expected.method == "GET") {
            QCOMPARE(sent.timeout, std::chrono::milliseconds(12s));
            // No body was set at all, which is stricter than the empty body checked on the
            // server's side.
            QVERIFY(!sent.body);
            QVERIFY(request.body.isEmpty());
        } else {
            QCOMPARE(sent.timeout, std::chrono::milliseconds(30s));
            // A command without arguments must send exactly these two bytes. Other bodies are
            // compared as parsed JSON, where key order and white space do not count.
            if (expected.body == "{}")
                QCOMPARE(request.body, QByteArray("{}"));
            else
                QCOMPARE(QJsonDocument::fromJson(request.body), QJsonDocument::fromJson(expected.body));
        }
        QCOMPARE(rig.auth->validTokenCalls, 1);
        QCOMPARE(rig.auth->forceRefreshCalls, 0);
    }

    // The key header is dropped as a whole instead of being sent empty, and both a read and a
    // command still go out with the login token.
    void withoutAClientIDNoKeyIsSent()
    {
        Rig rig(QString{});
        rig.server.setHandler(minimalReply);
        awaitTask(rig.client->playback("g1"));
        awaitTask(rig.client->setPlaying("g1", true));
        QCOMPARE(rig.server.requestCount(), 2);
        for (const RecordedRequest &request : rig.server.requests()) {
            QVERIFY(!request.header("X-Sonos-Api-Key"));
            QCOMPARE(request.header("Authorization"), std::optional<QByteArray>("Bearer token-1"));
        }
    }

    // Covers optional fields and the two list names a favorites reply may use. Household "Sonos_2"
    // and playlist "2" leave out a field, which must come back at its default and not fail the
    // read.
    void readsDecodeTheirReplies()
    {
        Rig rig;
        rig.server.route("GET", rig.apiPath("households"),
            ScriptedReply::json(R"({"households":[{"id":"Sonos_1","name":"Home"},{"id":"Sonos_2"}]})"));
        // Each household id stands for one shape of reply: h1 has both "items" and "favorites", h2
        // has neither, and h3 has only "favorites", whose "description" ends up in detail.
        rig.server.route("GET", rig.apiPath("households/h1/favorites"),
            ScriptedReply::json(R"({"items":[],"favorites":[{"id":"f","name":"F"}]})"));
        rig.server.route("GET", rig.apiPath("households/h2/favorites"), ScriptedReply::json(R"({"version":"3"})"));
        rig.server.route("GET", rig.apiPath("households/h3/favorites"),
            ScriptedReply::json(R"({"favorites":[{"id":"f","name":"F","description":"D"}]})"));
        rig.server.route("GET", rig.apiPath("households/h1/playlists"),
            ScriptedReply::json(R"({"items":[{"id":"1","name":"A","trackCount":3},{"id":"2","name":"B"}]})"));
        rig.server.route("GET", rig.apiPath("households/h2/playlists"), ScriptedReply::json("{}"));
        rig.server.route("GET", rig.apiPath("groups/g1/groupVolume"),
            ScriptedReply::json(R"({"volume":31,"muted":true,"fixed":false})"));

        const QList<Household> households = awaitTask(rig.client->households());
        QCOMPARE(households, QList<Household>({{"Sonos_1", "Home"}, {"Sonos_2", {}}}));
        // A present "items" wins, even when empty.
        QVERIFY(awaitTask(rig.client->favorites("h1")).isEmpty());
        QVERIFY(awaitTask(rig.client->favorites("h2")).isEmpty());
        // value(0) gives a default entry for an empty list, so a decoding mistake shows up as a
        // failed comparison and not as an index out of range.
        QCOMPARE(awaitTask(rig.client->favorites("h3")).value(0).detail, std::optional<QString>("D"));
        QCOMPARE(awaitTask(rig.client->playlists("h1")),
            QList<SonosPlaylist>({{"1", "A", 3}, {"2", "B", {}}}));
        QVERIFY(awaitTask(rig.client->playlists("h2")).isEmpty());
        const VolumeState volume = awaitTask(rig.client->groupVolume("g1"));
        QCOMPARE(volume.volume, std::optional<qint64>(31));
        QCOMPARE(volume.muted, std::optional<bool>(true));
    }

    // A reply can fail at different stages: no text, text that is not JSON, JSON that is not an
    // object, and an object without a required list.
    void repliesThatDoNotDecodeFailTheRead_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("groups without players") << QByteArray(R"({"groups":[]})");
        QTest::newRow("empty body") << QByteArray();
        QTest::newRow("not JSON") << QByteArray("<html>");
        QTest::newRow("a list") << QByteArray("[]");
    }
    // All rows must end in a DecodingError although the status is a success. It is a different
    // type from SonosError, so sonosFailure would not catch it.
    void repliesThatDoNotDecodeFailTheRead()
    {
        QFETCH(QByteArray, body);
        Rig rig;
        rig.server.enqueue(ScriptedReply::json(body));
        QVERIFY_THROWS_EXCEPTION(DecodingError, awaitTask(rig.client->groups("h1")));
    }

    // A command looks at the status and not at the body: an empty 204, a 200 with plain text and a
    // 201 with unrelated JSON all succeed. Queued replies are handed out in order, one per
    // request.
    void commandsAcceptAnySuccessfulReply()
    {
        Rig rig;
        rig.server.enqueue(ScriptedReply::text("", 204));
        rig.server.enqueue(ScriptedReply::text("not json", 200));
        rig.server.enqueue(ScriptedReply::json("{\"ok\":1}", 201));
        awaitTask(rig.client->setPlaying("g1", true));
        awaitTask(rig.client->skipToNextTrack("g1"));
        awaitTask(rig.client->setMuted("g1", false));
        QCOMPARE(rig.server.requestCount(), 3);
    }

    // A 429 closes the gate until the moment it names, for every operation.
    void rateLimitGate()
    {
        // With T as the start time, the 429 sets the moment T + 120 s. Calls at T + 60 s and T +
        // 119.999 s must fail with that same moment, and a call at T + 121 s must go through.
        Rig rig;
        const QDateTime t = rig.start();
        rig.server.enqueue(ScriptedReply::json("{}", 429).withHeader("Retry-After", "120"));
        const SonosError first = sonosFailure(rig.client->playback("g1"));
        QCOMPARE(first, SonosError::rateLimited(t.addSecs(120)));
        QCOMPARE(rig.client->rateLimitedUntil(), std::optional<QDateTime>(t.addSecs(120)));

        // A read, a command and modifyGroup are all refused without any traffic: the count stays
        // at 1. Each error names the original moment, so refused calls do not push it further out.
        rig.clock.advance(60s);
        QCOMPARE(sonosFailure(rig.client->households()), SonosError::rateLimited(t.addSecs(120)));
        QCOMPARE(sonosFailure(rig.client->setGroupVolume("g1", 10)), SonosError::rateLimited(t.addSecs(120)));
        QCOMPARE(sonosFailure(rig.client->modifyGroup("g1", {"p2"}, {}, {"p1", "p2"})),
            SonosError::rateLimited(t.addSecs(120)));
        QCOMPARE(rig.server.requestCount(), 1);

        // T + 119.999 s, one millisecond before the moment, to show that the gate does not round
        // down to whole seconds.
        rig.clock.advance(59999ms);
        QCOMPARE(sonosFailure(rig.client->households()), SonosError::rateLimited(t.addSecs(120)));
        QCOMPARE(rig.server.requestCount(), 1);

        rig.clock.advance(1001ms); // T + 121 s
        rig.server.setHandler(minimalReply);
        awaitTask(rig.client->households());
        QCOMPARE(rig.server.requestCount(), 2);
        // The passed moment is kept, not cleared.
        QCOMPARE(rig.client->rateLimitedUntil(), std::optional<QDateTime>(t.addSecs(120)));
    }

    // A readable value is held between 1 and 86400 seconds; an absent or unreadable one gives 60.
    // Dates are measured from the given now: 12:10 against 12:00 is 600 seconds, and 11:50 is 600
    // seconds in the past and so becomes 1.
    void retryDelay_data()
    {
        QTest::addColumn<std::optional<QString>>("value");
        QTest::addColumn<double>("seconds");
        const auto some = [](const char *text) { return std::optional<QString>(QString::fromUtf8(text)); };
        QTest::newRow("absent") << std::optional<QString>() << 60.0;
        QTest::newRow("seconds") << some("120") << 120.0;
        QTest::newRow("white space around") << some(" \t120\r\n") << 120.0;
        QTest::newRow("fraction") << some("1.5") << 1.5;
        QTest::newRow("exponent") << some("1e2") << 100.0;
        QTest::newRow("zero") << some("0") << 1.0;
        QTest::newRow("below a second") << some("0.25") << 1.0;
        // A negative number counts as unreadable and gives 60, unlike a date in the past, which is
        // raised to 1.
        QTest::newRow("negative") << some("-5") << 60.0;
        QTest::newRow("text") << some("soon") << 60.0;
        QTest::newRow("empty") << some("") << 60.0;
        QTest::newRow("not a number") << some("nan") << 60.0;
        QTest::newRow("infinity") << some("inf") << 60.0;
        // Worth its own row because C's strtod would read this as 16.
        QTest::newRow("hexadecimal") << some("0x10") << 60.0;
        // Too large for a double, so it counts as unreadable. Compare 1e300 below, which is still
        // finite and is capped at a day instead.
        QTest::newRow("beyond the double range") << some("1e400") << 60.0;
        QTest::newRow("date ahead") << some("Thu, 01 Jan 2026 12:10:00 GMT") << 600.0;
        QTest::newRow("date ahead, names in other case") << some("thu, 01 JAN 2026 12:10:00 GMT") << 600.0;
        QTest::newRow("date in the past") << some("Thu, 01 Jan 2026 11:50:00 GMT") << 1.0;
        QTest::newRow("date long past") << some("Sun, 06 Nov 1994 08:49:37 GMT") << 1.0;
        // Well formed, but there is no such day, so the default applies and the date is not rolled
        // over into March.
        QTest::newRow("impossible date") << some("Thu, 31 Feb 2026 12:10:00 GMT") << 60.0;
        QTest::newRow("other date format") << some("2026-01-01T12:10:00Z") << 60.0;
        QTest::newRow("huge number capped at a day") << some("1e300") << 86400.0;
        QTest::newRow("date in 3000 capped at a day") << some("Wed, 01 Jan 3000 00:00:00 GMT") << 86400.0;
        QTest::newRow("just under a day") << some("86399") << 86399.0;
    }
    // Needs no Rig: retryDelay is static and takes the current time as an argument. QCOMPARE on
    // doubles allows a tiny relative difference, so the fractional rows need no exact match.
    void retryDelay()
    {
        QFETCH(std::optional<QString>, value);
        QFETCH(double, seconds);
        const QDateTime now(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
        QCOMPARE(SonosClient::retryDelay(value, now), seconds);
    }

    // A few of the retryDelay values again, this time as real headers through a whole call, to tie
    // the computed delay to the clock and the stored moment.
    void a429StoresTheMomentItNames_data()
    {
        QTest::addColumn<QByteArray>("header"); // empty: none
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("no header") << QByteArray() << qint64(60);
        QTest::newRow("zero") << QByteArray("0") << qint64(1);
        QTest::newRow("HTTP date") << QByteArray("Thu, 01 Jan 2026 12:10:00 GMT") << qint64(600);
        QTest::newRow("huge") << QByteArray("1e300") << qint64(86400);
        QTest::newRow("far date") << QByteArray("Wed, 01 Jan 3000 00:00:00 GMT") << qint64(86400);
    }
    // The error given to the caller and the moment kept by the client must be the same: with no
    // header both are 12:01:00, with "0" both are 12:00:01.
    void a429StoresTheMomentItNames()
    {
        QFETCH(QByteArray, header);
        QFETCH(qint64, seconds);
        Rig rig;
        LogCapture log;
        ScriptedReply reply = ScriptedReply::json("{}", 429);
        if (!header.isEmpty())
            reply.withHeader("Retry-After", header);
        rig.server.enqueue(reply);
        const QDateTime moment = rig.start().addSecs(seconds);
        QCOMPARE(sonosFailure(rig.client->setPlaying("g1", true)), SonosError::rateLimited(moment));
        QCOMPARE(rig.client->rateLimitedUntil(), std::optional<QDateTime>(moment));
        QCOMPARE(rig.server.requestCount(), 1); // no retry
        QVERIFY(log.entries.isEmpty());          // and no log entry
    }

    // Two calls in flight: the stored moment only ever moves later, and each
    // error carries the moment stored when it was raised.
    void concurrentRateLimitsNeverMoveTheMomentEarlier_data()
    {
        // Row one: the first reply stores T + 120 s, the second asks for T + 10 s, which is
        // earlier, so its error still says 120. Row two: the first error says 10, then the second
        // reply moves the moment out to 120. Both end at T + 120 s.
        QTest::addColumn<QByteArray>("firstAfter");
        QTest::addColumn<QByteArray>("secondAfter");
        QTest::addColumn<qint64>("firstError");
        QTest::addColumn<qint64>("secondError");
        QTest::newRow("later moment first") << QByteArray("120") << QByteArray("10") << qint64(120) << qint64(120);
        QTest::newRow("earlier moment first") << QByteArray("10") << QByteArray("120") << qint64(10) << qint64(120);
    }
    void concurrentRateLimitsNeverMoveTheMomentEarlier()
    {
        QFETCH(QByteArray, firstAfter);
        QFETCH(QByteArray, secondAfter);
        QFETCH(qint64, firstError);
        QFETCH(qint64, secondError);
        Rig rig;
        // The first reply comes while the second request is still open.
        const auto firstHold = ReplyHold::create();
        // A hold keeps its reply back until release(), which lets the test decide which 429 the
        // client sees first.
        const auto secondHold = ReplyHold::create();
        rig.server.route("GET", rig.apiPath("groups/a/playback"),
            ScriptedReply::json("{}", 429).withHeader("Retry-After", firstAfter).heldBy(firstHold));
        rig.server.route("GET", rig.apiPath("groups/b/playback"),
            ScriptedReply::json("{}", 429).withHeader("Retry-After", secondAfter).heldBy(secondHold));

        // The lambdas copy this shared pointer, so each running task has its own hold on the
        // client.
        auto client = rig.client;
        auto a = TaskHandle<PlaybackStatus>::start([client](CancelToken) { return client->playback("a"); });
        auto b = TaskHandle<PlaybackStatus>::start([client](CancelToken) { return client->playback("b"); });
        // Both requests must have arrived before either reply is released. Otherwise the first 429
        // could close the gate before the second request was sent, and that request would not
        // reach the server.
        QVERIFY(waitUntil([&] { return firstHold->held() == 1 && secondHold->held() == 1; }));
        const QDateTime t = rig.start();
        firstHold->release();
        // Waiting for the first failure before the second release makes sure the first moment is
        // stored when the second 429 is handled.
        QCOMPARE(sonosFailure(a.result()), SonosError::rateLimited(t.addSecs(firstError)));
        secondHold->release();
        QCOMPARE(sonosFailure(b.result()), SonosError::rateLimited(t.addSecs(secondError)));
        QCOMPARE(rig.client->rateLimitedUntil(), std::optional<QDateTime>(t.addSecs(120)));
        QCOMPARE(rig.server.requestCount(), 2);
    }

    // The gate runs before every request, also the repeat of a call that was
    // already in flight when another call met the limit.
    void aRateLimitStopsTheRepeatOfACallInFlight()
    {
        // Call a gets a 429 for 30 seconds while call b is waiting for its 401. When the 401
        // arrives, b refreshes the token and would repeat its request, but the gate is closed by
        // then, so b fails with the moment a has set.
        Rig rig;
        const auto limitedHold = ReplyHold::create();
        const auto unauthorizedHold = ReplyHold::create();
        rig.server.route("GET", rig.apiPath("groups/a/playback"),
            ScriptedReply::json("{}", 429).withHeader("Retry-After", "30").heldBy(limitedHold));
        rig.server.route("POST", rig.apiPath("groups/b/playback/play"),
            ScriptedReply::json("{}", 401).heldBy(unauthorizedHold));

        auto client = rig.client;
        auto a = TaskHandle<PlaybackStatus>::start([client](CancelToken) { return client->playback("a"); });
        auto b = TaskHandle<void>::start([client](CancelToken) { return client->setPlaying("b", true); });
        // Both calls have to pass the open gate first; this wait ensures that they did.
        QVERIFY(waitUntil([&] { return limitedHold->held() == 1 && unauthorizedHold->held() == 1; }));
        const QDateTime until = rig.start().addSecs(30);
        limitedHold->release();
        QCOMPARE(sonosFailure(a.result()), SonosError::rateLimited(until));
        unauthorizedHold->release();
        QCOMPARE(sonosFailure(b.result()), SonosError::rateLimited(until));
        // The refresh itself is not held back by the gate. Only the repeat is, which is why the
        // server still counts two requests.
        QCOMPARE(rig.auth->forceRefreshCalls, 1);
        QCOMPARE(rig.server.requestCount(), 2);
    }

    // Two cases: the refreshed token is accepted and the caller notices nothing, or it is refused
    // as well and the second 401 becomes the error.
    void a401RefreshesTheTokenOnce()
    {
        {
            Rig rig;
            // The token the fake login hands out on the forced refresh; the second request must
            // carry it.
            rig.auth->refreshTokens = {"fresh"};
            rig.server.enqueue(ScriptedReply::json("{}", 401));
            rig.server.enqueue(ScriptedReply::json(R"({"playbackState":"PLAYBACK_STATE_PLAYING"})"));
            QVERIFY(awaitTask(rig.client->playback("g1")).isPlaying());
            // The login is asked for a valid token once per call. The repeat uses what the refresh
            // returned and does not ask again.
            QCOMPARE(rig.auth->validTokenCalls, 1);
            QCOMPARE(rig.auth->forceRefreshCalls, 1);
            QCOMPARE(rig.server.requestCount(), 2);
            QCOMPARE(rig.server.requests()[0].header("Authorization"), std::optional<QByteArray>("Bearer token-1"));
            QCOMPARE(rig.server.requests()[1].header("Authorization"), std::optional<QByteArray>("Bearer fresh"));
        }
        {
            Rig rig;
            LogCapture log;
            rig.server.enqueue(ScriptedReply::json("{}", 401));
            rig.server.enqueue(ScriptedReply::json("{}", 401));
            QCOMPARE(sonosFailure(rig.client->setGroupVolume("g1", 5)), SonosError::http(401));
            QCOMPARE(rig.auth->forceRefreshCalls, 1);
            QCOMPARE(rig.server.requestCount(), 2);
            // One entry for two refusals: the first 401 is handled by the refresh and is not
            // logged, only the one that ends the call is.
            QCOMPARE(log.entries, QStringList({"error POST groups/g1/groupVolume 401 {}"}));
            // Neither the old token nor the refreshed one may end up in the log.
            for (const QString &entry : log.entries)
                QVERIFY(!entry.contains("token-1") && !entry.contains("refreshed-1"));
        }
    }

    // An error from the login reaches the caller as it is, both before the first request and
    // during the refresh after a 401.
    void loginFailuresEndTheCallUnchanged()
    {
        {
            // Without a token nothing is sent, so the server counts no request.
            Rig rig;
            rig.auth->validTokenError = std::make_exception_ptr(SonosError::authorization());
            QCOMPARE(sonosFailure(rig.client->households()), SonosError::authorization());
            QCOMPARE(rig.server.requestCount(), 0);
        }
        {
            Rig rig;
            // The refresh error, http(400), replaces the 401 that led to it, and the request is
            // not repeated.
            rig.auth->forceRefreshError = std::make_exception_ptr(SonosError::http(400));
            rig.server.enqueue(ScriptedReply::json("{}", 401));
            QCOMPARE(sonosFailure(rig.client->households()), SonosError::http(400));
            QCOMPARE(rig.server.requestCount(), 1);
        }
    }

    // A moved reply makes the client repeat the same request under the new id and report the move.
    // The caller just gets the repeat's result.
    void aMovedGroupIsFollowedOnce()
    {
        Rig rig;
        LogCapture log;
        rig.server.enqueue(movedTo("B"));
        rig.server.enqueue(ScriptedReply::json(R"({"playbackState":"PLAYBACK_STATE_PAUSED"})"));
        QVERIFY(!awaitTask(rig.client->playback("A")).isPlaying());
        QCOMPARE(rig.server.requestCount(), 2);
        QCOMPARE(rig.server.requests()[0].path, rig.apiPath("groups/A/playback"));
        QCOMPARE(rig.server.requests()[1].path, rig.apiPath("groups/B/playback"));
        QCOMPARE(rig.moves, (QList<std::pair<QString, QString>>{{"A", "B"}}));

        // A second move within one call is an ordinary failure.
        rig.moves.clear();
        rig.server.enqueue(movedTo("B"));
        rig.server.enqueue(movedTo("C"));
        // The first move, A to B, is followed and reported. The second, B to C, ends the call with
        // its 410, and C appears neither in a request nor in moves.
        QCOMPARE(sonosFailure(rig.client->setGroupVolume("A", 3)), SonosError::http(410));
        // Counted since the Rig was built: two requests from the first half and two from this one.
        QCOMPARE(rig.server.requestCount(), 4);
        QCOMPARE(rig.server.requests()[3].path, rig.apiPath("groups/B/groupVolume"));
        QCOMPARE(rig.moves, (QList<std::pair<QString, QString>>{{"A", "B"}}));
        // One entry for both halves together: moves that are followed are not logged, only the one
        // that ended the call.
        QCOMPARE(log.entries.size(), 1);
    }

    // The id "play" is also the last segment of the path and the start of "playback", so replacing
    // text by search would damage the suffix. Only the segment after "groups" may change.
    void movedGroupIdsAreEncodedAndOnlyTheIdSegmentChanges()
    {
        Rig rig;
        // The new id contains a colon, so it has to be encoded again for the repeat, and the
        // status is 404 to show that the error code in the body decides.
        rig.server.enqueue(movedTo("RINCON_9:7", 404));
        rig.server.enqueue(ScriptedReply::text("", 200));
        // An id that also names a segment of the suffix.
        awaitTask(rig.client->setPlaying("play", true));
        QCOMPARE(rig.server.requests()[0].target, QByteArray("/control/api/v1/groups/play/playback/play"));
        QCOMPARE(rig.server.requests()[1].target, QByteArray("/control/api/v1/groups/RINCON_9%3A7/playback/play"));
        // The callback gets the plain id, not the encoded form that was used in the path.
        QCOMPARE(rig.moves, (QList<std::pair<QString, QString>>{{"play", "RINCON_9:7"}}));
    }

    // One call sends at most three requests: the first, one after a token
    // refresh and one on the room's new id.
    void aCallRefreshesAndFollowsOnceEach()
    {
        // Trace: A answers 401, the token is refreshed; A answers "moved to B", the request goes
        // to B; B answers 401, and since the one refresh is used up, this is the error.
        Rig rig;
        LogCapture log;
        rig.server.enqueue(ScriptedReply::json("{}", 401));
        rig.server.enqueue(movedTo("B"));
        rig.server.enqueue(ScriptedReply::json("{}", 401));
        QCOMPARE(sonosFailure(rig.client->skipToNextTrack("A")), SonosError::http(401));
        QCOMPARE(rig.server.requestCount(), 3);
        QCOMPARE(rig.auth->forceRefreshCalls, 1);
        QCOMPARE(rig.server.requests()[2].path, rig.apiPath("groups/B/playback/skipToNextTrack"));
        // The request to the new id keeps the refreshed token and does not fall back to the first
        // one.
        QCOMPARE(rig.server.requests()[2].header("Authorization"), std::optional<QByteArray>("Bearer refreshed-1"));
        QCOMPARE(rig.moves.size(), 1);
    }

    // The first three calls have no group id in their path that could be replaced. The fourth has
    // one, but its reply does not name the new id.
    void movedRepliesWithoutAGroupAreFailures_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("player volume") << 0;
        QTest::newRow("set player volume") << 1;
        QTest::newRow("household groups") << 2;
        QTest::newRow("move without a new id") << 3;
    }
    // Each of these must end as a plain 410: one request, no reported move and one log entry.
    void movedRepliesWithoutAGroupAreFailures()
    {
        QFETCH(int, index);
        Rig rig;
        LogCapture log;
        if (index == 3)
            rig.server.enqueue(ScriptedReply::json(R"({"errorCode":"ERROR_GROUP_CHANGED"})", 410));
        else
            rig.server.enqueue(movedTo("B"));
        // The client and the index are parameters, not captures: the lambda object is a temporary
        // that is gone after this statement, while the parameters are copied into the coroutine
        // frame and last until the task is done.
        QCoro::Task<void> call = [](std::shared_ptr<SonosClient> client, int which) -> QCoro::Task<void> {
            switch (which) {
            case 0: co_await client->playerVolume("A"); break;
            case 1: co_await client->setPlayerVolume("A", 4); break;
            case 2: co_await client->groups("A"); break;
            default: co_await client->playback("A"); break;
            }
        }(rig.client, index);
        QCOMPARE(sonosFailure(std::move(call)), SonosError::http(410));
        QCOMPARE(rig.server.requestCount(), 1);
        QVERIFY(rig.moves.isEmpty());
        QCOMPARE(log.entries.size(), 1);
    }

    // Only 404 and 405 lead to a second request. If that one fails too, its status is the one
    // reported: 405 followed by 500 gives http(500).
    void modifyGroupFallsBackToTheMemberList_data()
    {
        QTest::addColumn<int>("firstStatus");
        QTest::addColumn<int>("fallbackStatus"); // 0: no fallback expected
        QTest::addColumn<int>("errorStatus");    // 0: success
        QTest::newRow("405, fallback succeeds") << 405 << 200 << 0;
        QTest::newRow("404, fallback succeeds") << 404 << 200 << 0;
        QTest::newRow("405, fallback fails") << 405 << 500 << 500;
        QTest::newRow("400: no fallback") << 400 << 0 << 400;
        QTest::newRow("403: no fallback") << 403 << 0 << 403;
        QTest::newRow("success: no fallback") << 200 << 0 << 0;
    }
    // The client first sends the difference, who joins and who leaves, and on a fallback the full
    // list of members. The 404 row has an empty object as its body, so it is not taken for a moved
    // group.
    void modifyGroupFallsBackToTheMemberList()
    {
        QFETCH(int, firstStatus);
        QFETCH(int, fallbackStatus);
        QFETCH(int, errorStatus);
        Rig rig;
        // Not checked here; it keeps the expected error messages out of the test output.
        LogCapture log;
        rig.server.enqueue(ScriptedReply::json("{}", firstStatus));
        if (fallbackStatus)
            rig.server.enqueue(ScriptedReply::json("{}", fallbackStatus));
        // p3 joins, p2 leaves, and p1 and p3 are the members afterwards. The last list is used
        // only by the fallback.
        auto call = rig.client->modifyGroup("g1", {"p3"}, {"p2"}, {"p1", "p3"});
        if (errorStatus)
            QCOMPARE(sonosFailure(std::move(call)), SonosError::http(errorStatus));
        else
            awaitTask(std::move(call));

        // A reply with another status must leave the count at one, which shows that no second
        // attempt was made.
        QCOMPARE(rig.server.requestCount(), fallbackStatus ? 2 : 1);
        QCOMPARE(QJsonDocument::fromJson(rig.server.requests()[0].body).object(),
            QJsonObject({{"playerIdsToAdd", QJsonArray{"p3"}}, {"playerIdsToRemove", QJsonArray{"p2"}}}));
        if (fallbackStatus) {
            const RecordedRequest fallback = rig.server.requests()[1];
            QCOMPARE(fallback.method, QByteArray("POST"));
            QCOMPARE(fallback.path, rig.apiPath("groups/g1/groups/setGroupMembers"));
            QCOMPARE(QJsonDocument::fromJson(fallback.body).object(), QJsonObject({{"playerIds", QJsonArray{"p1", "p3"}}}));
        }
    }

    // An entry is the method, the path below the API root, the status and the reply's text.
    // Without text it ends after the status, with no trailing space.
    void failuresAreLoggedWithTheirText()
    {
        Rig rig;
        LogCapture log;
        rig.server.enqueue(ScriptedReply::text("boom", 500));
        rig.server.enqueue(ScriptedReply::text("", 500));
        // Two bytes that are not valid UTF-8. The body is then left out of the entry and no
        // replacement characters are logged.
        rig.server.enqueue(ScriptedReply::text(QByteArray("\xff\xfe", 2), 503));
        QCOMPARE(sonosFailure(rig.client->setPlaying("g1", true)), SonosError::http(500));
        QCOMPARE(sonosFailure(rig.client->playback("g1")), SonosError::http(500));
        QCOMPARE(sonosFailure(rig.client->playback("g1")), SonosError::http(503));
        QCOMPARE(log.entries,
            QStringList({"error POST groups/g1/playback/play 500 boom", "error GET groups/g1/playback 500",
                "error GET groups/g1/playback 503"}));
    }

    // A connection failure reaches the caller as a TransportError, not turned into a SonosError,
    // and leaves no entry in the log.
    void transportErrorsPassThrough()
    {
        Rig rig;
        LogCapture log;
        // Nothing listens on this port: the connection is refused.
        rig.settings.setValue("services/sonosControl", "http://127.0.0.1:1");
        QVERIFY_THROWS_EXCEPTION(TransportError, awaitTask(rig.client->households()));
        QVERIFY(log.entries.isEmpty());
    }

    // Covers a token cancelled before the call, which must prevent the request, and a cancel while
    // the reply is still outstanding.
    void cancellation()
    {
        Rig rig;
        const CancelToken cancelled = CancelToken::create();
        cancelled.cancel();
        QVERIFY_THROWS_EXCEPTION(CancellationError, awaitTask(rig.client->households(cancelled)));
        QCOMPARE(rig.server.requestCount(), 0);

        // A reply that does not complete keeps the call open, so the cancel below cannot lose a
        // race against a normal answer.
        rig.server.enqueue(ScriptedReply::stalled());
        auto client = rig.client;
        auto call = TaskHandle<void>::start(
            [client](CancelToken token) { return client->setGroupVolume("g1", 30, token); });
        // Waits until the request has reached the server; cancelling earlier would only repeat the
        // first case.
        QVERIFY(waitUntil([&] { return rig.server.requestCount() == 1; }));
        call.cancel();
        QVERIFY_THROWS_EXCEPTION(CancellationError, awaitTask(call.result(), 5s));
    }

    // The client against the fake Control API: reads come from its state and
    // commands change it.
    void againstTheFakeControlAPI()
    {
        LogCapture log;
        FakeControlAPI api;
        QVERIFY(api.start());
        api.addHousehold("Sonos_H1", "Home");
        api.addPlayer("Sonos_H1", "RINCON_A", "Kitchen", "wss://192.168.1.20:1443/websocket/api");
        api.addPlayer("Sonos_H1", "RINCON_B", "Den");
        api.addGroup("Sonos_H1", "RINCON_A:1", "Kitchen", {"RINCON_A"});
        api.addGroup("Sonos_H1", "RINCON_B:1", "Den", {"RINCON_B"}, "PLAYBACK_STATE_PLAYING");
        api.addFavorite("Sonos_H1", "f1", "Jazz", "Apple Music");
        api.addPlaylist("Sonos_H1", "7", "Morning", 12);
        // The login starts with "stale", so the very first call is refused, refreshes to "fresh"
        // and is repeated. Later calls should need no further refresh.
        api.acceptedToken = "fresh";

        MemoryStore settings;
        api.configure(settings);
        // Stays empty, so this client has no client ID.
        QTemporaryDir noConfig;
        VirtualClock clock;
        auto auth = std::make_shared<FakeSonosAuth>();
        auth->token = "stale";
        auth->refreshTokens = {"fresh"};
        auto client = std::make_shared<SonosClient>(auth, HttpTransport::shared(), &clock, &settings, noConfig.path());
        QList<std::pair<QString, QString>> moves;
        // Captures moves by reference, so every call has to be finished before this function
        // returns. All of them are awaited below.
        client->onGroupMoved = [&](const QString &from, const QString &to) { moves.append({from, to}); };

        const QList<Household> households = awaitTask(client->households());
        QCOMPARE(auth->forceRefreshCalls, 1); // the stale token was refused once
        QCOMPARE(households, QList<Household>({{"Sonos_H1", "Home"}}));
        GroupsResponse house = awaitTask(client->groups("Sonos_H1"));
        QCOMPARE(house.groups.size(), 2);
        // Only the host is taken from the player's websocket address, without scheme, port or
        // path.
        QCOMPARE(house.players[0].localHost(), std::optional<QString>("192.168.1.20"));
        QCOMPARE(awaitTask(client->favorites("Sonos_H1")).value(0).name, QString("Jazz"));
        QCOMPARE(awaitTask(client->playlists("Sonos_H1")).value(0).trackCount, std::optional<qint64>(12));

        // From here each command is followed by a read of the same group, which shows that it
        // changed the fake's state and was not merely accepted.
        QVERIFY(!awaitTask(client->playback("RINCON_A:1")).isPlaying());
        awaitTask(client->setPlaying("RINCON_A:1", true));
        QVERIFY(awaitTask(client->playback("RINCON_A:1")).isPlaying());
        awaitTask(client->setGroupVolume("RINCON_A:1", 33));
        QCOMPARE(awaitTask(client->groupVolume("RINCON_A:1")).volume, std::optional<qint64>(33));
        awaitTask(client->setPlayModes("RINCON_A:1", true, {}, {}));
        QCOMPARE(awaitTask(client->playback("RINCON_A:1")).playModes->shuffle, std::optional<bool>(true));

        // From now on the fake treats the first group as moved into the second. The call below
        // still uses the old id, so it has to follow the move before it can add the player.
        api.movedGroups.insert("RINCON_A:1", "RINCON_B:1");
        awaitTask(client->modifyGroup("RINCON_A:1", {"RINCON_A"}, {}, {"RINCON_B", "RINCON_A"}));
        QCOMPARE(moves, (QList<std::pair<QString, QString>>{{"RINCON_A:1", "RINCON_B:1"}}));
        house = awaitTask(client->groups("Sonos_H1"));
        // Index 1 is the "Den" group, added second above. The player joined the group under the
        // new id, behind its existing member.
        QCOMPARE(house.groups[1].playerIds, QStringList({"RINCON_B", "RINCON_A"}));
        // The last command is still modifyGroupMembers, so the client followed the move and did
        // not switch to the fallback with the full list.
        QCOMPARE(api.commands.last().path, QString("groups/RINCON_B:1/groups/modifyGroupMembers"));
        // An id the fake does not know is an ordinary 404, not a move.
        QCOMPARE(sonosFailure(client->playback("RINCON_X")), SonosError::http(404));
    }
};

// Runs the tests with a QCoreApplication: the network code needs an event loop but no display. The
// moc include after it is required because the Q_OBJECT class is declared in this source file and
// not in a header.
QTEST_GUILESS_MAIN(SonosClientTest)
#include "tst_sonos_client.moc"
