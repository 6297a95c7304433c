/*
 * Drives a SonosAuth through sign-in, refresh, restore and sign-out, and checks what it sends,
 * stores, hands out and logs. AuthFixture joins it to a loopback HTTP server, a virtual clock, an
 * in-memory secret store and a scripted sign-in window. Tests queue or route the server's replies
 * first, then start operations, and often hold one of them at a latch or a held reply so that
 * another can overtake it. Outcomes, including exceptions, are turned into short strings by
 * failureOf, which keeps the tables of expected results readable.
 */
#include "Platform/Clock.h"
#include "Platform/HttpTransport.h"
#include "Platform/Json.h"
#include "Platform/KeyValueStore.h"
#include "Sonos/SonosAuth.h"
#include "Sonos/SonosError.h"
#include "Sonos/SonosTokenStore.h"
#include "Sonos/SonosModels.h"
#include "support/AsyncTest.h"
#include "support/FakeHttpServer.h"
#include "support/FakeSecretStore.h"
#include "support/VirtualClock.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {
const QString tokenPath = QStringLiteral("/login/v3/oauth/access");
// Key of the token in the fake store's items, and also the end of the store's log entries, such as
// "read " followed by this name.
const QString itemName = QStringLiteral("com.quon.app.sonos/token");
const QString redirect = QStringLiteral("http://127.0.0.1:9/roomwright/callback");

// Keys and values go into the XML unescaped, so an entry must not contain < or &. The order of the
// entries is the order in the file, which matters to tests that cut the file short.
QByteArray plist(const QList<std::pair<QString, QString>> &entries)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (const auto &[key, value] : entries)
        xml += "<key>" + key.toUtf8() + "</key><string>" + value.toUtf8() + "</string>\n";
    return xml + "</dict>\n</plist>\n";
}

// ClientID has to stay before ClientSecret: one row of signInFailures cuts the text at the
// ClientSecret key and relies on a file that still begins properly.
const QByteArray standardSecrets =
    plist({{"ClientID", "client-id"}, {"ClientSecret", "client-secret"}, {"RedirectURI", redirect}});

QByteArray tokenReply(const QString &access, const QString &refresh = QString(), int expiresIn = 3600)
{
    QJsonObject object{{"access_token", access}, {"expires_in", expiresIn}, {"token_type", "Bearer"}};
    // A null string leaves the field out of the reply, which is how tests express a service that
    // sends no refresh token. An empty string that is not null would be sent as an empty field.
    if (!refresh.isNull())
        object.insert("refresh_token", refresh);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString stateOf(const QUrl &url) { return QUrlQuery(url).queryItemValue("state"); }

// A form body as name and decoded value, in order.
QList<std::pair<QString, QString>> formFields(const QByteArray &body)
{
    QList<std::pair<QString, QString>> fields;
    for (const QByteArray &field : body.split('&')) {
        const int equals = field.indexOf('=');
        // Splits at the first "=" only, so a later one stays in the value. fromPercentEncoding
        // leaves "+" as it is, so a space sent as "+" would not be mistaken for one sent as %20.
        fields.append({QString::fromUtf8(field.left(equals)), QUrl::fromPercentEncoding(field.mid(equals + 1))});
    }
    return fields;
}

// How an operation came out: its value, or a name for its error.
template <typename T>
QString failureOf(QCoro::Task<T> task)
{
    try {
        // A task without a result has nothing to append, so it gives a bare "ok"; a token comes
        // out as "ok access-1". The branch has to be constexpr because a void value cannot be put
        // into a QVariant.
        if constexpr (std::is_void_v<T>) {
            awaitTask(std::move(task));
            return QStringLiteral("ok");
        } else {
            return QStringLiteral("ok ") + QVariant::fromValue(awaitTask(std::move(task))).toString();
        }
    } catch (const CancellationError &) {
        return QStringLiteral("cancelled");
    } catch (const SonosError &error) {
        // A kind that has no case here leaves the switch and ends as "?", which matches no
        // expected result. An exception of a type not caught below passes through to the test.
        switch (error.kind()) {
        case SonosError::Kind::Http:
            return QStringLiteral("http %1").arg(error.status());
        case SonosError::Kind::Authorization:
            return QStringLiteral("authorization");
        case SonosError::Kind::MissingCredentials:
            return QStringLiteral("missing credentials");
        case SonosError::Kind::RateLimited:
            return QStringLiteral("rate limited");
        case SonosError::Kind::RefreshFailed:
            return QStringLiteral("refresh failed");
        case SonosError::Kind::KeysRefused:
            return QStringLiteral("keys refused");
        case SonosError::Kind::UnreadableKeys:
            return QStringLiteral("unreadable keys");
        }
    } catch (const SonosKeychainError &error) {
        return QStringLiteral("keychain %1").arg(error.status());
    } catch (const TransportError &) {
        return QStringLiteral("transport");
    } catch (const DecodingError &) {
        return QStringLiteral("decoding");
    }
    return QStringLiteral("?");
}

// The SonosError that `task` ends with; none when it ends otherwise.
template <typename T>
std::optional<SonosError> sonosErrorOf(QCoro::Task<T> task)
{
    try {
        // The error is handed back as a copy so that a test can look at its description, which
        // failureOf leaves out. Success and every other exception give no value, so callers check
        // the result before using it.
        awaitTask(std::move(task));
    } catch (const SonosError &error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}

// A secret store whose operations run in order and can be held at a gate,
// like a keychain that is slow to answer.
class GatedSecretStore : public FakeSecretStore {
public:
    // No latch means that reads are not held up. A test sets one before it starts the operation
    // and fires it later to let the read go on.
    std::shared_ptr<Latch> readGate;
    std::shared_ptr<Latch> writeGate;
    int heldWrites = 0; // writes that reached the closed gate

    QCoro::Task<std::optional<QByteArray>> read(QString service, QString key) override
    {
        // The turn is kept until the coroutine ends, also while it waits at the gate. Whatever is
        // asked of the store meanwhile queues up behind it, which gives the order that the
        // sign-out tests rely on.
        auto turn = co_await m_queue.acquire();
        if (auto gate = readGate)
            co_await *gate;
        auto value = co_await FakeSecretStore::read(service, key);
        co_return value;
    }
    QCoro::Task<void> write(QString service, QString key, QByteArray data) override
    {
        auto turn = co_await m_queue.acquire();
        // The gate is copied into a local, so the latch outlives a test that clears the member.
        // Only writes that really have to wait are counted, and the count goes up before the wait:
        // a test that sees heldWrites reach 1 knows the write is under way but nothing is stored
        // yet.
        if (auto gate = writeGate; gate && !gate->isFired()) {
            ++heldWrites;
            co_await *gate;
        }
        co_await FakeSecretStore::write(service, key, data);
    }
    QCoro::Task<void> remove(QString service, QString key) override
    {
        // There is no gate of its own here, but a removal asked for during a held write waits for
        // its turn and so runs after that write. Without the queue it would come first and the
        // write would leave the token behind.
        auto turn = co_await m_queue.acquire();
        co_await FakeSecretStore::remove(service, key);
    }

private:
    SerialQueue m_queue;
};

// Stands in for the sign-in window: records what it was opened on and
// answers with a redirect (by default the right state and the code
// "the-code"), optionally only once its gate opens.
struct ScriptedWindow {
    // starts and prefixes grow together, one entry each time a window is opened, so the same index
    // in both belongs to the same sign-in.
    QList<QUrl> starts;
    QStringList prefixes;
    std::shared_ptr<Latch> gate;
    std::function<QUrl(const QUrl &start, const QString &prefix)> answer = [](const QUrl &start, const QString &prefix) {
        return QUrl(prefix + "?code=the-code&state=" + stateOf(start));
    };
};

// The arguments are taken by value because the coroutine may still be suspended when the caller's
// own objects are gone. The window itself is a pointer and has to outlive every sign-in.
QCoro::Task<QUrl> showScriptedWindow(ScriptedWindow *window, QUrl start, QString prefix)
{
    // Recorded before any wait, so a test can see that the window is open while its gate is still
    // closed.
    window->starts.append(start);
    window->prefixes.append(prefix);
    // Gate and answer are copied before the wait. A test can then change both for the next sign-in
    // without touching the one that is already waiting, as aSupersededSignInStoresNothing does.
    auto gate = window->gate;
    auto answer = window->answer;
    if (gate)
        co_await *gate;
    // The answer may throw instead of returning a redirect; the exception then leaves through the
    // task, which is how a cancelled window is played.
    QUrl url = answer(start, prefix);
    co_return url;
}

// Captures every log line while it lives.
class LogCapture {
public:
    LogCapture()
    {
        // Starts every capture empty, since the list is shared by all captures of the process.
        s_lines.clear();
        // Qt takes a plain function pointer as handler, so the lambda cannot capture anything and
        // writes to a static list. While it is installed nothing reaches the usual output, which
        // is why some checks print the captured lines when they fail.
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &text) {
            s_lines.append(QString::fromLatin1(context.category ? context.category : "") + ": " + text);
        });
    }
    // Puts back the handler that was there before. Captures must therefore end in the reverse
    // order of their start, which a single local object per test ensures.
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    QStringList lines() const { return s_lines; }

private:
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

// A login object against a fake login service on loopback, a configuration
// file in a temporary folder, a virtual clock, an in-memory keychain and a
// scripted sign-in window.
struct AuthFixture {
    QTemporaryDir dir;
    FakeHttpServer login;
    MemoryStore settings;
    VirtualClock clock;
    std::shared_ptr<GatedSecretStore> secrets = std::make_shared<GatedSecretStore>();
    ScriptedWindow window;
    // Declared last so that it is destroyed first: it holds plain pointers to the clock, the
    // settings and the window above it.
    std::unique_ptr<SonosAuth> auth;

    explicit AuthFixture(const QByteArray &secretsFile = standardSecrets)
    {
        if (!login.listenOnLoopback())
            qFatal("no loopback address for the fake login service");
        // Points the login service at the loopback server. This has to happen before makeAuth, and
        // the server must already be listening, as its address is not known earlier.
        settings.setValue("services/sonosLogin", login.baseUrl().toString());
        // An empty argument writes no file at all, which is how a test asks for a missing
        // configuration.
        if (!secretsFile.isEmpty())
            writeFile("SonosSecrets.plist", secretsFile);
        auth = makeAuth();
    }

    void writeFile(const QString &name, const QByteArray &content)
    {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write the configuration file");
        // The file is closed when the local QFile goes out of scope, so the content is on disk by
        // the time the function returns and the next operation can read it.
        file.write(content);
    }

    std::unique_ptr<SonosAuth> makeAuth()
    {
        // Can be called more than once. A second object shares the secret store, clock, settings
        // and folder but none of the first one's memory, much like the same program after a
        // restart.
        SonosAuth::Dependencies dependencies;
        dependencies.transport = std::make_shared<NetworkTransport>();
        dependencies.clock = &clock;
        dependencies.secrets = secrets;
        dependencies.settings = &settings;
        dependencies.configFolder = dir.path();
        dependencies.signInWindow = [w = &window](QUrl start, QString prefix) {
            return showScriptedWindow(w, start, prefix);
        };
        return std::make_unique<SonosAuth>(dependencies);
    }

    // Puts a token into the keychain and restores it.
    bool seed(const QString &access, const QString &refresh, qint64 secondsLeft)
    {
        // The expiry is counted from the virtual clock, so 30 means a token that is due for
        // refresh at once and 3600 one that is not; zero and negative values are expired.
        const StoredToken token{access, refresh, clock.now().addSecs(secondsLeft)};
        secrets->items.insert(itemName, token.encode());
        // Goes through a real restore, so the object holds the token in memory and the store's log
        // begins with one read. Tests that compare the whole log count on that entry. The result
        // says whether the token was taken, and callers verify it.
        return awaitTask(auth->restore());
    }

    QJsonObject item() const { return QJsonDocument::fromJson(secrets->items.value(itemName)).object(); }
    QList<RecordedRequest> tokenRequests() const { return login.requestsTo(tokenPath); }
};
} // namespace

class SonosAuthTest : public QObject {
    Q_OBJECT
private slots:
    void signInOpensTheAuthorizeURLAndExchangesTheCode()
    {
        AuthFixture f;
        f.login.enqueue(ScriptedReply::json(tokenReply("access-1", "refresh-1", 3600)));
        QCOMPARE(failureOf(f.auth->authorize()), QString("ok"));

        QCOMPARE(f.window.starts.size(), 1);
        QCOMPARE(f.window.prefixes.at(0), redirect);
        const QUrl start = f.window.starts.at(0);
        QCOMPARE(start.adjusted(QUrl::RemoveQuery), f.login.baseUrl().resolved(QUrl("/login/v3/oauth")));
        // Decoded fully, so the values can be compared as plain text. The names are compared as a
        // list in order, so a reordered query fails as well as a missing item.
        const auto items = QUrlQuery(start).queryItems(QUrl::FullyDecoded);
        QCOMPARE(items.size(), 5);
        const QStringList names{items[0].first, items[1].first, items[2].first, items[3].first, items[4].first};
        QCOMPARE(names, QStringList({"client_id", "response_type", "state", "scope", "redirect_uri"}));
        QCOMPARE(items[0].second, QString("client-id"));
        QCOMPARE(items[1].second, QString("code"));
        // The state has the form of a UUID in upper case without braces. The value itself cannot
        // be predicted, so only its shape is checked here and its change between sign-ins at the
        // end.
        QVERIFY(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(items[2].second)
                    .hasMatch());
        QCOMPARE(items[3].second, QString("playback-control-all"));
        QCOMPARE(items[4].second, redirect);

        QCOMPARE(f.tokenRequests().size(), 1);
        const RecordedRequest request = f.tokenRequests().at(0);
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.header("Authorization").value_or(""),
            "Basic " + QByteArray("client-id:client-secret").toBase64());
        QCOMPARE(request.header("Content-Type").value_or(""), QByteArray("application/x-www-form-urlencoded;charset=utf-8"));
        const QList<std::pair<QString, QString>> expectedFields{
            {"grant_type", "authorization_code"}, {"code", "the-code"}, {"redirect_uri", redirect}};
        QCOMPARE(formFields(request.body), expectedFields);
        // formFields undoes the encoding, so the raw body is checked too: the colons and slashes
        // of the redirect have to be sent as %3A and %2F.
        QVERIFY(request.body.contains("redirect_uri=http%3A%2F%2F127.0.0.1%3A9%2Froomwright%2Fcallback"));

        const QJsonObject item = f.item();
        QCOMPARE(item.value("access").toString(), QString("access-1"));
        QCOMPARE(item.value("refresh").toString(), QString("refresh-1"));
        // The virtual clock has not moved since the reply, so the two numbers can be compared
        // exactly: the stored expiry is now plus the 3600 seconds from the reply.
        QCOMPARE(item.value("expiry").toDouble(), secondsSinceReferenceDate(f.clock.now().addSecs(3600)));
        QCOMPARE(failureOf(f.auth->validToken()), QString("ok access-1"));
        // Still one request, so the token came from memory and was not fetched again.
        QCOMPARE(f.login.requestCount(), 1);

        // A second sign-in sends a state of its own.
        f.login.enqueue(ScriptedReply::json(tokenReply("access-2", "refresh-2")));
        QCOMPARE(failureOf(f.auth->authorize()), QString("ok"));
        QVERIFY(stateOf(f.window.starts.at(1)) != stateOf(start));
        QCOMPARE(failureOf(f.auth->validToken()), QString("ok access-2"));
    }

    void signInFailures_data()
    {
        QTest::addColumn<QByteArray>("secretsFile");
        QTest::addColumn<QString>("answer"); // query of the redirect; "state" is replaced by the right state
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("windowOpened");
        // This file has no RedirectURI entry either, but the missing secret alone is enough to
        // stop the sign-in before a window opens.
        QTest::newRow("empty client secret")
            << plist({{"ClientID", "client-id"}, {"ClientSecret", ""}}) << "code=c&state=state"
            << "missing credentials" << false;
        QTest::newRow("no configuration") << QByteArray() << "code=c&state=state" << "missing credentials" << false;
        // The text ends right before the ClientSecret key, so the plist is never closed. That must
        // be told apart from a file that is complete but lacks a key, which gives "missing
        // credentials".
        QTest::newRow("half-written configuration")
            << standardSecrets.left(standardSecrets.indexOf("<key>ClientSecret")) << "code=c&state=state"
            << "unreadable keys" << false;
        QTest::newRow("different state") << standardSecrets << "code=c&state=WRONG" << "authorization" << true;
        QTest::newRow("no state") << standardSecrets << "code=c" << "authorization" << true;
        // A wrong state must not be rescued by a right one later in the query, otherwise a
        // redirect could carry any first value. The next row asks the same of an empty code
        // followed by a good one.
        QTest::newRow("state twice, right one second")
            << standardSecrets << "state=WRONG&code=c&state=state" << "authorization" << true;
        QTest::newRow("code twice, first empty") << standardSecrets << "code=&state=state&code=c" << "authorization"
                                                 << true;
        QTest::newRow("window cancelled") << standardSecrets << "cancel" << "cancelled" << true;
        QTest::newRow("redirect carried an error") << standardSecrets << "error" << "authorization" << true;
    }
    void signInFailures()
    {
        QFETCH(QByteArray, secretsFile);
        QFETCH(QString, answer);
        AuthFixture f(secretsFile);
        f.window.answer = [answer](const QUrl &start, const QString &prefix) -> QUrl {
            // "cancel" and "error" are not queries but stand for a window that ends with an
            // exception. Every other answer is put behind the prefix as the query of the redirect.
            if (answer == "cancel")
                throw CancellationError();
            if (answer == "error")
                throw SonosError::authorization();
            QString query = answer;
            // Only the exact text state=state is replaced, so "state=WRONG&code=c&state=state"
            // keeps its first part and gets the real state in the second. The real state exists
            // only now, when the window has been given its start address.
            query.replace("state=state", "state=" + stateOf(start));
            return QUrl(prefix + "?" + query);
        };
        // A good reply stands ready although none may be asked for: if a bad redirect were
        // exchanged after all, the sign-in would succeed and the test would fail on the result and
        // on the request count.
        f.login.route("POST", tokenPath, ScriptedReply::json(tokenReply("access-1", "refresh-1")));
        QTEST(failureOf(f.auth->authorize()), "result");
        QTEST(!f.window.starts.isEmpty(), "windowOpened");
        QCOMPARE(f.login.requestCount(), 0);
        QVERIFY(f.secrets->items.isEmpty());
        QCOMPARE(failureOf(f.auth->validToken()), QString("authorization"));
    }

    void anEmptyRedirectURIMeansTheDefaultEverywhere()
    {
        // The entry is present but empty, which must count as not set.
        AuthFixture f(plist({{"ClientID", "client-id"}, {"ClientSecret", "client-secret"}, {"RedirectURI", ""}}));
        f.login.enqueue(ScriptedReply::json(tokenReply("access-1", "refresh-1")));
        QCOMPARE(failureOf(f.auth->authorize()), QString("ok"));
        const QString fallback = SonosConfig::defaultRedirect();
        QCOMPARE(QUrlQuery(f.window.starts.at(0)).queryItemValue("redirect_uri", QUrl::FullyDecoded), fallback);
        QCOMPARE(f.window.prefixes.at(0), fallback);
        // The redirect is the third field of the code exchange. Window, authorize address and
        // exchange must all name the same one, because OAuth compares the redirect of the exchange
        // with that of the authorization.
        QCOMPARE(formFields(f.tokenRequests().at(0).body).at(2), std::make_pair(QString("redirect_uri"), fallback));
    }

    void aCodeExchangeWithoutRefreshTokenStoresAnEmptyOne()
    {
        AuthFixture f;
        f.login.enqueue(ScriptedReply::json(tokenReply("access-1", QString(), 3600)));
        QCOMPARE(failureOf(f.auth->authorize()), QString("ok"));
        QCOMPARE(f.item().value("refresh").toString(), QString(""));
        // toString() gives an empty string for a missing entry too, so the line above alone could
        // not show that the entry was stored.
        QVERIFY(f.item().contains("refresh"));

        // Of the 3600 seconds 60 are left, the point at which validToken begins to refresh.
        f.clock.advanceSeconds(3600 - 60);
        f.login.enqueue(ScriptedReply::json(tokenReply("access-2", QString(), 3600)));
        QCOMPARE(failureOf(f.auth->validToken()), QString("ok access-2"));
        // The empty refresh token is sent as it is, with nothing after the "=", and is not treated
        // as a reason to give up before asking.
        QCOMPARE(f.tokenRequests().at(1).body, QByteArray("grant_type=refresh_token&refresh_token="));
    }

    void validTokenRefreshesNearExpiry_data()
    {
        QTest::addColumn<int>("secondsLeft");
        QTest::addColumn<bool>("refreshes");
        // The two rows fix the limit: with 61 seconds left the token is handed out as it is, with
        // exactly 60 it is refreshed first.
        QTest::newRow("61 s left") << 61 << false;
        QTest::newRow("60 s left") << 60 << true;
        QTest::newRow("expired long ago") << -86400 << true;
    }
    void validTokenRefreshesNearExpiry()
    {
        QFETCH(int, secondsLeft);
        QFETCH(bool, refreshes);
        AuthFixture f;
        QVERIFY(f.seed("access-1", "refresh-1", secondsLeft));
        // Also queued when no refresh is expected, so that an unwanted one would succeed and show
        // up as access-2 instead of failing in some other way.
        f.login.enqueue(ScriptedReply::json(tokenReply("access-2", "refresh-2", 3600)));
        QCOMPARE(failureOf(f.auth->validToken()), QString(refreshes ? "ok access-2" : "ok access-1"));
        QCOMPARE(f.login.requestCount(), refreshes ? 1 : 0);
        if (!refreshes)
            return;
        const RecordedRequest request = f.tokenRequests().at(0);
        QCOMPARE(request.header("Authorization").value_or(""), "Basic " + QByteArray("client-id:client-secret").toBase64());
        QCOMPARE(request.body, QByteArray("grant_type=refresh_token&refresh_token=refresh-1"));
        QCOMPARE(f.item().value("access").toString(), QString("access-2"));
    }

    void concurrentCallersShareOneRefresh_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("result");
        // The body is the same good token reply in each row; only the status differs. A failing
        // status must therefore win over a body that could be decoded, and the 400 names no error,
        // which counts as a refused refresh token.
        QTest::newRow("new token") << 200 << "ok access-2";
        QTest::newRow("failed") << 503 << "refresh failed";
        QTest::newRow("refresh token refused") << 400 << "authorization";
    }
    void concurrentCallersShareOneRefresh()
    {
        QFETCH(int, status);
        QFETCH(QString, result);
        AuthFixture f;
        QVERIFY(f.seed("access-1", "refresh-1", 30));
        const QByteArray before = f.secrets->items.value(itemName);
        // Keeps the reply back at the server, so that the first refresh is certainly still running
        // when the other callers arrive.
        const auto hold = ReplyHold::create();
        f.login.enqueue(ScriptedReply::json(tokenReply("access-2", "refresh-2"), status).heldBy(hold));

        LogCapture log;
        QList<TaskHandle<QString>> callers;
        // All three start before the event loop gets to deliver a reply, so the second and third
        // find the refresh of the first already running.
        for (int i = 0; i < 3; ++i)
            callers.append(TaskHandle<QString>::start([&f](CancelToken) { return f.auth->validToken(); }));
        // Every caller is waiting while the one token request is open.
        QVERIFY(waitUntil([&] { return hold->held() == 1; }));
        // Reading a result waits for it, so the check that nobody has finished yet has to come
        // before the release.
        for (const auto &caller : callers)
            QVERIFY(!caller.isFinished());
        hold->release();
        for (const auto &caller : callers)
            QTEST(failureOf(caller.result()), "result");
        // One request for three callers, and the same outcome for each of them, good or bad.
        QCOMPARE(f.tokenRequests().size(), 1);
        if (status == 200)
            return;
        QVERIFY2(log.lines().contains(QStringLiteral("com.quon.app.auth: token status %1").arg(status)),
            qPrintable(log.lines().join('\n')));
        // A failed refresh must not touch the stored item, so the bytes are compared and not just
        // the fields.
        QCOMPARE(f.secrets->items.value(itemName), before);
        if (status == 400)
            return; // the sign-in has ended; see aRefusedRefreshTokenEndsTheSignIn

        // Failed: the old token kept, and the next call tries again.
        f.login.enqueue(ScriptedReply::json(tokenReply("access-3", "refresh-3")));
        QCOMPARE(failureOf(f.auth->validToken()), QString("ok access-3"));
        QCOMPARE(f.tokenRequests().size(), 2);
        // The second attempt sends the same refresh token again, so the failed reply changed
        // neither the store nor the memory.
        QCOMPARE(f.tokenRequests().at(1).body, QByteArray("grant_type=refresh_token&refresh_token=refresh-1"));
    }

    void aRefreshKeepsOrReplacesTheRefreshToken_data()
    {
        QTest::addColumn<QString>("replyRefresh"); // null: none in the reply
        QTest::addColumn<QString>("stored");
        // A reply may leave the refresh token out, meaning that the old one goes on being valid.
        // Storing an empty one instead would make the next refresh fail.
        QTest::newRow("reply without one") << QString() << "refresh-1";
        QTest::newRow("reply with a new one") << "refresh-2" << "refresh-2";
    }
    void aRefreshKeepsOrReplacesTheRefreshToken()
    {
        QFETCH(QString, replyRefresh);
        AuthFixture f;
        QVERIFY(f.seed("access-1", "refresh-1", 0));
        f.login.enqueue(ScriptedReply::json(tokenReply("access-2", replyRefresh, 7200)));
        QCOMPARE(failureOf(f.auth->forceRefresh()), QString("ok access-2"));
        QTEST(f.item().value("refresh").toString(), "stored");
        QCOMPARE(f.item().value("expiry").toDouble(), secondsSinceReferenceDate(f.clock.now().addSecs(7200)));
    }

    void tokenEndpointFailuresKeepTheOldToken_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QString>("result");
        // Passing failures: the sign-in is kept and the next caller tries again.
        QTest::newRow("server error") << 500 << QByteArray("{}") << false << "refresh failed";
        QTest::newRow("unavailable") << 503 << QByteArray(R"({"error":"temporarily_unavailable"})") << false
                                     << "refresh failed";
        QTest::newRow("forbidden") << 403 << QByteArray("") << false << "refresh failed";
        QTest::newRow("rate limited") << 429 << QByteArray("") << false << "refresh failed";
        // A 400 ends the sign-in only when it is about the refresh token. The error named here
        // speaks of the request, so the token is kept, unlike in
        // aRefusedRefreshTokenEndsTheSignIn.
        QTest::newRow("400 naming another error") << 400 << QByteArray(R"({"error":"invalid_request"})") << false
                                                  << "refresh failed";
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << false << "refresh failed";
        // A reply with status 200 that cannot be decoded counts as a failed refresh as well, not
        // as a decoding error of its own, so callers have one outcome to handle.
        QTest::newRow("no expiry") << 200 << QByteArray(R"({"access_token":"a"})") << false << "refresh failed";
        QTest::newRow("access token not a string") << 200 << QByteArray(R"({"access_token":5,"expires_in":1})")
                                                   << false << "refresh failed";
        QTest::newRow("connection dropped") << 0 << QByteArray() << true << "refresh failed";
    }
    void tokenEndpointFailuresKeepTheOldToken()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, drop);
        AuthFixture f;
        QVERIFY(f.seed("access-1", "refresh-1", 10));
        // A fixed route and not a queued reply, so the answer stays the same should the object ask
        // more than once.
        f.login.route("POST", tokenPath, drop ? ScriptedReply::dropped() : ScriptedReply::json(body, status));
        QTEST(failureOf(f.auth->validToken()), "result");
        QCOMPARE(f.item().value("access").toString(), QString("access-1"));
        // The token had 10 seconds left; an hour back on the clock it has 3610. validToken can
        // then hand it out without a request, which shows what is held in memory while the route
        // still fails.
        f.clock.advanceSeconds(-3600); // far from expiry again: the old token is still in memory
        QCOMPARE(failureOf(f.auth->validToken()), QString("ok access-1"));
    }

    // A refresh token that the service refuses (revoked, expired) ends the
    // sign-in: every waiting caller hears it, nothing more is sent with the
    // old tokens, and only a new sign-in hands out tokens again. The keychain
    // item stays, so the next start finds out the same way.
    void aRefusedRefreshTokenEndsTheSignIn_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("invalid grant") << 400 << QByteArray(R"({"error":"invalid_grant"})");
        QTest::newRow("invalid grant, 401") << 401 << QByteArray(R"({"error":"invalid_grant"})");
        QTest::newRow("unauthorised") << 401 << QByteArray("");
        QTest::newRow("400 naming no error") << 400 << QByteArray(R"({"error_description":"expired"})");
    }
    void aRefusedRefreshTokenEndsTheSignIn()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        AuthFixture f;
        // With an hour left the token would normally be handed out. The refusals below therefore
        // come from the ended sign-in and not from the expiry.
        QVERIFY(f.seed("access-1", "refresh-1", 3600));
        const QByteArray before = f.secrets->items.value(itemName);
        f.login.route("POST", tokenPath, ScriptedReply::json(body, status));
        QCOMPARE(failureOf(f.auth->forceRefresh()), QString("authorization"));
        QCOMPARE(failureOf(f.auth->validToken()), QString("authorization"));
        QCOMPARE(failureOf(f.auth->forceRefresh()), QString("authorization"));
        // Three calls but only the first went to the service; after the refusal the other two end
        // without a request.
        QCOMPARE(f.tokenRequests().size(), 1);
        QCOMPARE(f.secrets->items.value(itemName), before);

        // Setting the route again replaces the reply for this path, so the service now accepts and
        // the new sign-in can go through.
        f.login.route("POST", tokenPath, ScriptedReply::json(tokenReply("access-2", "refresh-2")));
        QCOMPARE(failureOf(f.auth->authorize()), QString("ok"));
        QCOMPARE(failureOf(f.auth->validToken()), QString("ok access-2"));
        QCOMPARE(f.item().value("refresh").toString(), QString("refresh-2"));
    }

    // The service refuses our client's keys: the user hears that the keys
    // were refused, not that a new sign-in is needed; nothing more is sent
    // with these keys, and the sign-in is kept for when they are put right:
    // new keys in the file are used by the next refresh.
    void refusedKeysStopTheRefreshesUntilTheFileChanges_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("invalid client") << 401 << QByteArray(R"({"error":"invalid_client"})");
        QTest::newRow("unauthorised client") << 400 << QByteArray(R"({"error":"unauthorized_client"})");
        // The named error decides here and not the status: even with 500, which otherwise counts
        // as a passing failure, refused keys stop the refreshes.
        QTest::newRow("invalid client, 500") << 500 << QByteArray(R"({"error":"invalid_client"})");
    }
    void refusedKeysStopTheRefreshesUntilTheFileChanges()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        AuthFixture f;
        QVERIFY(f.seed("access-1", "refresh-1", 30));
        f.login.route("POST", tokenPath, ScriptedReply::json(body, status));
        // Fetched as an error object because the message is checked too: it has to name the file
        // and its folder, so that the user knows where to look.
        const std::optional<SonosError> error = sonosErrorOf(f.auth->validToken());
        QVERIFY(error);
        QCOMPARE(error->kind(), SonosError::Kind::KeysRefused);
        QCOMPARE(error->description(),
            QStringLiteral("Sonos refused the keys in SonosSecrets.plist in %1. Check your Sonos integration’s keys there.")
                .arg(SonosConfig::shownFolder(f.dir.path())));
        QCOMPARE(failureOf(f.auth->validToken()), QString("keys refused"));
        QCOMPARE(failureOf(f.auth->forceRefresh()), QString("keys refused"));
        // The second and third call fail with the same kind but without a request, as the file
        // still holds the refused keys.
        QCOMPARE(f.tokenRequests().size(), 1);

        f.writeFile("SonosSecrets.plist",
            plist({{"ClientID", "new-id"}, {"ClientSecret", "new-secret"}, {"RedirectURI", redirect}}));
        // The reply brings no refresh token, and access-2 is accepted all the same. The request
        // below still carries refresh-1, so the refusal did not cost the user the sign-in.
        f.login.route("POST", tokenPath, ScriptedReply::json(tokenReply("access-2")));
        QCOMPARE(failureOf(f.auth->validToken()), QString("ok access-2"));
        QCOMPARE(f.tokenRequests().size(), 2);
        QCOMPARE(f.tokenRequests().at(1).header("Authorization").value_or(""),
            "Basic " + QByteArray("new-id:new-secret").toBase64());
        QCOMPARE(f.tokenRequests().at(1).body, QByteArray("grant_type=refresh_token&refresh_token=refresh-1"));
    }

    void aSignInReadsTheKeysAgainAfterARefusal()
    {
        AuthFixture f;
        f.login.route("POST", tokenPath, ScriptedReply::json(R"({"error":"invalid_client"})", 401));
        // Unlike a refresh, a sign-in is something the user asked for, so it is not held back by
        // the earlier refusal: each attempt opens its window and sends its own request, even with
        // an unchanged file.
        QCOMPARE(failureOf(f.auth->authorize()), QString("keys refused"));
        QCOMPARE(failureOf(f.auth->authorize()), QString("keys refused"));
        QCOMPARE(f.tokenRequests().size(), 2);
        QCOMPARE(f.window.starts.size(), 2);
    }

    // The keys are read when a sign-in starts and again only when the file
    // changes. A file caught half-written is a note of its own and never
    // gives way to the example's placeholders; once complete, it is used.
    void theKeysFollowTheFile()
    {
        AuthFixture f;
        // Sits beside the real file for the whole test. If it were used in place of the damaged
        // file, the result would not be "unreadable keys".
        const QByteArray example = plist({{"ClientID", "YOUR-SONOS-CLIENT-ID"}, {"ClientSecret", "YOUR-SECRET"}});
        f.writeFile("SonosSecrets.example.plist", example);
        // Only 30 seconds of validity, so each validToken below needs a refresh and thus the keys,
        // without moving the clock.
        f.login.route("POST", tokenPath, ScriptedReply::json(tokenReply("access-1", "refresh-1", 30)));
        QCOMPARE(failureOf(f.auth->authorize()), QString("ok"));

        // Overwrites the good file with its first half, as a reader might find it in the middle of
        // a save.
        f.writeFile("SonosSecrets.plist", standardSecrets.left(standardSecrets.size() / 2));
        QCOMPARE(failureOf(f.auth->validToken()), QString("unreadable keys"));
        QCOMPARE(failureOf(f.auth->forceRefresh()), QString("unreadable keys"));
        // The one request is the code exchange of the sign-in. With unreadable keys nothing is
        // sent, not even with the keys read earlier.
        QCOMPARE(f.tokenRequests().size(), 1);
        const std::optional<SonosError> unreadable = sonosErrorOf(f.auth->validToken());
        QVERIFY(unreadable);
        QCOMPARE(unreadable->description(),
            QStringLiteral("Could not read SonosSecrets.plist in %1. Check that the file is complete.")
                .arg(SonosConfig::shownFolder(f.dir.path())));
        // An hour back leaves 3630 seconds, so the token can be handed out without the keys. The
        // clock is put forward again afterwards to make the next call refresh.
        f.clock.advanceSeconds(-3600); // the token is kept
        QCOMPARE(failureOf(f.auth->validToken()), QString("ok access-1"));
        f.clock.advanceSeconds(3600);

        f.writeFile("SonosSecrets.plist",
            plist({{"ClientID", "new-id"}, {"ClientSecret", "new-secret"}, {"RedirectURI", redirect}}));
        f.login.route("POST", tokenPath, ScriptedReply::json(tokenReply("access-2", "refresh-2")));
        QCOMPARE(failureOf(f.auth->validToken()), QString("ok access-2"));
        QCOMPARE(f.tokenRequests().size(), 2);
        QCOMPARE(f.tokenRequests().at(1).header("Authorization").value_or(""),
            "Basic " + QByteArray("new-id:new-secret").toBase64());
    }

    void signOutDuringARefreshStoresNothing()
    {
        AuthFixture f;
        QVERIFY(f.seed("access-1", "refresh-1", 30));
        // The reply never comes, so only the sign-out can end the two callers.
        f.login.enqueue(ScriptedReply::stalled());
        auto first = TaskHandle<QString>::start([&f](CancelToken) { return f.auth->validToken(); });
        // forceRefresh joins the refresh that validToken began: the request count stays at 1 to
        // the end of the test.
        auto second = TaskHandle<QString>::start([&f](CancelToken) { return f.auth->forceRefresh(); });
        QVERIFY(waitUntil([&] { return f.login.requestCount() == 1; }));
        f.auth->signOut();
        QCOMPARE(failureOf(first.result()), QString("cancelled"));
        QCOMPARE(failureOf(second.result()), QString("cancelled"));
        QCOMPARE(failureOf(f.auth->validToken()), QString("authorization"));
        QCOMPARE(failureOf(f.auth->forceRefresh()), QString("authorization"));
        // signOut returns before the item is gone, as the removal runs on its own. The log reaches
        // two entries with it: the read made by seed and the removal. No write may stand between
        // them.
        QVERIFY(waitUntil([&] { return f.secrets->log.size() == 2; }));
        QCOMPARE(f.secrets->log, QStringList({"read " + itemName, "remove " + itemName}));
        QVERIFY(f.secrets->items.isEmpty());
        QCOMPARE(f.login.requestCount(), 1);
    }

    void signOutWhileTheTokenIsWrittenDeletesItAfterwards()
    {
        AuthFixture f;
        QVERIFY(f.seed("access-1", "refresh-1", 30));
        f.secrets->writeGate = std::make_shared<Latch>();
        f.login.enqueue(ScriptedReply::json(tokenReply("access-2", "refresh-2")));
        auto caller = TaskHandle<QString>::start([&f](CancelToken) { return f.auth->validToken(); });
        // By now the reply has been read and the write has its turn in the store but is held at
        // the gate. This is the last moment at which a sign-out can still come too late to prevent
        // the write.
        QVERIFY(waitUntil([&] { return f.secrets->heldWrites == 1; }));
        f.auth->signOut();
        // The write goes through after the sign-out, and only then does the waiting removal get
        // its turn. The log below shows that order, and an empty store at the end.
        f.secrets->writeGate->fire();
        QCOMPARE(failureOf(caller.result()), QString("cancelled"));
        QVERIFY(waitUntil([&] { return f.secrets->log.size() == 3; }));
        QCOMPARE(f.secrets->log, QStringList({"read " + itemName, "write " + itemName, "remove " + itemName}));
        QVERIFY(f.secrets->items.isEmpty());
        QCOMPARE(failureOf(f.auth->validToken()), QString("authorization"));
    }

    void aSupersededSignInStoresNothing_data()
    {
        QTest::addColumn<QString>("supersededBy");
        QTest::newRow("sign-out while the window is open") << "sign-out";
        QTest::newRow("a second sign-in") << "sign-in";
        QTest::newRow("sign-out while the token is written") << "sign-out during write";
    }
    void aSupersededSignInStoresNothing()
    {
        QFETCH(QString, supersededBy);
        AuthFixture f;
        auto gate = std::make_shared<Latch>();
        // One gate serves both cases: it holds either the keychain write, for which the sign-in
        // needs a token reply, or the window, in which case the first sign-in is not given a reply
        // at all.
        if (supersededBy == "sign-out during write") {
            f.secrets->writeGate = gate;
            f.login.enqueue(ScriptedReply::json(tokenReply("access-A", "refresh-A")));
        } else {
            f.window.gate = gate;
        }
        auto first = TaskHandle<void>::start([&f](CancelToken) { return f.auth->authorize(); });
        // Checked without waiting: starting the task runs it up to its first suspension, and the
        // window is opened before that.
        QCOMPARE(f.window.starts.size(), 1);
        if (supersededBy == "sign-in") {
            // The first window copied its gate when it opened and stays closed. The second sign-in
            // finds none and runs straight through.
            f.window.gate = nullptr;
            f.login.enqueue(ScriptedReply::json(tokenReply("access-B", "refresh-B")));
            QCOMPARE(failureOf(f.auth->authorize()), QString("ok"));
        } else if (supersededBy == "sign-out") {
            f.auth->signOut();
        } else {
            QVERIFY(waitUntil([&] { return f.secrets->heldWrites == 1; }));
            f.auth->signOut();
        }
        gate->fire(); // the first sign-in comes back with a good code, or its write goes through
        QCOMPARE(failureOf(first.result()), QString("cancelled"));
        if (supersededBy == "sign-in") {
            // The single request belongs to the second sign-in. The first came back with a valid
            // code and a matching state, yet must not exchange it, or it would replace access-B.
            QCOMPARE(f.login.requestCount(), 1);
            QCOMPARE(failureOf(f.auth->validToken()), QString("ok access-B"));
            QCOMPARE(f.item().value("access").toString(), QString("access-B"));
            return;
        }
        QCOMPARE(failureOf(f.auth->validToken()), QString("authorization"));
        // The store is empty from the start in this test, so that alone proves nothing. The log
        // must have an entry too before the last one can be read.
        QVERIFY(waitUntil([&] { return f.secrets->items.isEmpty() && f.secrets->log.size() >= 1; }));
        QCOMPARE(f.secrets->log.last(), "remove " + itemName);
    }

    void signingInAndRefreshingExcludeEachOther()
    {
        AuthFixture f;
        QVERIFY(f.seed("access-1", "refresh-1", 30));
        // Keeps the refresh open, so that the sign-in has something to cancel.
        f.login.enqueue(ScriptedReply::stalled());
        auto refreshing = TaskHandle<QString>::start([&f](CancelToken) { return f.auth->validToken(); });
        QVERIFY(waitUntil([&] { return f.login.requestCount() == 1; }));

        // A sign-in cancels the running refresh ...
        auto gate = std::make_shared<Latch>();
        f.window.gate = gate;
        // The window ends as cancelled once its gate opens, so no new token arrives and the old
        // one has to be usable afterwards.
        f.window.answer = [](const QUrl &, const QString &) -> QUrl { throw CancellationError(); };
        auto signingIn = TaskHandle<void>::start([&f](CancelToken) { return f.auth->authorize(); });
        QCOMPARE(failureOf(refreshing.result()), QString("cancelled"));
        // ... and refuses new ones while its window is open; a token far
        // from expiry is still handed out.
        QCOMPARE(failureOf(f.auth->forceRefresh()), QString("cancelled"));
        // With 30 seconds left validToken would need a refresh, which is refused while the window
        // is open. An hour back on the clock it has 3630 seconds and needs none.
        QCOMPARE(failureOf(f.auth->validToken()), QString("cancelled"));
        f.clock.advanceSeconds(-3600);
        QCOMPARE(failureOf(f.auth->validToken()), QString("ok access-1"));
        QCOMPARE(f.login.requestCount(), 1);

        // Once the window is cancelled, refreshing works again.
        gate->fire();
        QCOMPARE(failureOf(signingIn.result()), QString("cancelled"));
        f.login.enqueue(ScriptedReply::json(tokenReply("access-2", "refresh-2")));
        // The stalled request is not reused: a second one is sent with the old refresh token and
        // succeeds, so the cancelled sign-in left no block behind.
        QCOMPARE(failureOf(f.auth->forceRefresh()), QString("ok access-2"));
        QCOMPARE(f.login.requestCount(), 2);
    }

    void restore_data()
    {
        QTest::addColumn<QByteArray>("item"); // null: no item
        QTest::addColumn<int>("failWith");
        QTest::addColumn<bool>("restored");
        QTest::addColumn<QString>("logged");
        const QByteArray good = StoredToken{"access-1", "refresh-1", QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC)}.encode();
        QTest::newRow("no item") << QByteArray() << 0 << false << "";
        // Items that are there but cannot be read as a token count as no token, and nothing is
        // logged for them. Only a failure of the store itself gives a log line, as in the last
        // row.
        QTest::newRow("empty object") << QByteArray("{}") << 0 << false << "";
        QTest::newRow("not JSON") << QByteArray("garbage") << 0 << false << "";
        QTest::newRow("expiry as text")
            << QByteArray(R"({"access":"a","refresh":"r","expiry":"soon"})") << 0 << false << "";
        QTest::newRow("a token") << good << 0 << true << "";
        // An expiry without a decimal point and an empty refresh token are both valid in a stored
        // item; the latter is what a sign-in without a refresh token writes.
        QTest::newRow("integer expiry") << QByteArray(R"({"access":"access-1","refresh":"","expiry":900000000})") << 0
                                        << true << "";
        QTest::newRow("keychain failure") << good << 5 << false << "com.quon.app.auth: restore Keychain status 5";
    }
    void restore()
    {
        QFETCH(QByteArray, item);
        QFETCH(int, failWith);
        QFETCH(QString, logged);
        AuthFixture f;
        if (!item.isNull())
            f.secrets->items.insert(itemName, item);
        // Set after the item is in place; 0 lets the store work normally. With 5 a good item is
        // there but cannot be read, and restore answers false instead of throwing.
        f.secrets->failWithCode = failWith;
        LogCapture log;
        QTEST(awaitTask(f.auth->restore()), "restored");
        // The whole log is compared, so an extra line fails the test too.
        QCOMPARE(log.lines(), logged.isEmpty() ? QStringList() : QStringList{logged});
        if (!item.isNull())
            QCOMPARE(f.secrets->items.value(itemName), item); // a damaged item stays
    }

    void aRestoredTokenIsUsedUntilNearExpiry()
    {
        AuthFixture f;
        QVERIFY(f.seed("access-1", "refresh-1", 3600));
        QCOMPARE(failureOf(f.auth->validToken()), QString("ok access-1"));
        // Exactly at the expiry, 0 seconds are left and the next call has to refresh with the
        // restored refresh token.
        f.clock.advanceSeconds(3600);
        f.login.enqueue(ScriptedReply::json(tokenReply("access-2")));
        QCOMPARE(failureOf(f.auth->validToken()), QString("ok access-2"));
    }

    // Stored expiries beyond any real date stay on their side of now.
    void farStoredExpiries_data()
    {
        QTest::addColumn<double>("expiry");
        QTest::addColumn<QString>("handedOut");
        // 1e16 seconds are 1e19 milliseconds, more than the signed 64 bits in which QDateTime
        // counts them, about 9.2e18, can hold. Without a limit the value could wrap round to the
        // other side of now.
        QTest::newRow("1e16 s ahead") << 1e16 << "ok access-1";
        QTest::newRow("1e300 s ahead") << 1e300 << "ok access-1";
        QTest::newRow("1e16 s before") << -1e16 << "ok access-2";
    }
    void farStoredExpiries()
    {
        QFETCH(double, expiry);
        AuthFixture f;
        const QJsonObject item{{"access", "access-1"}, {"refresh", "refresh-1"}, {"expiry", expiry}};
        f.secrets->items.insert(itemName, QJsonDocument(item).toJson(QJsonDocument::Compact));
        QVERIFY(awaitTask(f.auth->restore()));
        // Used only by the row with an expiry in the past. In the other two a refresh made by
        // mistake would hand out access-2 and be noticed.
        f.login.enqueue(ScriptedReply::json(tokenReply("access-2")));
        QTEST(failureOf(f.auth->validToken()), "handedOut");
    }

    void aSignOutDuringRestoreLoadsNothing()
    {
        AuthFixture f;
        // The item is good for another hour, so only the sign-out can keep it from being loaded.
        f.secrets->items.insert(itemName, StoredToken{"access-1", "refresh-1", f.clock.now().addSecs(3600)}.encode());
        f.secrets->readGate = std::make_shared<Latch>();
        auto restoring = TaskHandle<bool>::start([&f](CancelToken) { return f.auth->restore(); });
        // Comes while the read waits at its gate. The read still finishes with the token, but
        // restore has to notice the sign-out before it keeps anything, and answers false.
        f.auth->signOut();
        f.secrets->readGate->fire();
        QCOMPARE(awaitTask(restoring.result()), false);
        QCOMPARE(failureOf(f.auth->validToken()), QString("authorization"));
    }

    void aFailedKeychainWriteFailsAndKeepsMemory_data()
    {
        QTest::addColumn<bool>("signIn");
        QTest::newRow("sign-in") << true;
        QTest::newRow("refresh") << false;
    }
    void aFailedKeychainWriteFailsAndKeepsMemory()
    {
        QFETCH(bool, signIn);
        AuthFixture f;
        if (!signIn)
            QVERIFY(f.seed("access-1", "refresh-1", 30));
        // Set only after seed, whose restore would fail as well otherwise.
        f.secrets->failWithCode = 5;
        f.login.enqueue(ScriptedReply::json(tokenReply("access-2", "refresh-2")));
        LogCapture log;
        try {
            if (signIn)
                awaitTask(f.auth->authorize());
            else
                awaitTask(f.auth->validToken());
            // Returns from the test at once, so the checks below run only after the expected
            // exception.
            QFAIL("the save should have failed");
        } catch (const SonosKeychainError &error) {
            QCOMPARE(error.status(), 5);
            QCOMPARE(error.description(), QString("Sonos sign-in could not be saved securely. Try connecting again."));
        }
        QCOMPARE(log.lines(), QStringList{"com.quon.app.auth: save Keychain status 5"});
        if (signIn) {
            // Without an earlier token there is nothing to fall back on: a token that could not be
            // stored is not handed out from memory either.
            QCOMPARE(failureOf(f.auth->validToken()), QString("authorization"));
        } else {
            f.login.enqueue(ScriptedReply::json(tokenReply("access-3", "refresh-3")));
            f.secrets->failWithCode = 0;
            QCOMPARE(failureOf(f.auth->validToken()), QString("ok access-3"));
            // The request carries refresh-1 and not refresh-2, so the tokens of the unsaved reply
            // were dropped together and memory still agrees with the keychain.
            QCOMPARE(f.tokenRequests().at(1).body, QByteArray("grant_type=refresh_token&refresh_token=refresh-1"));
        }
    }

    void noTokenOrSecretReachesTheLog()
    {
        AuthFixture f;
        LogCapture log;
        // Switches on debug output for all categories, so that lines normally filtered out are
        // captured and searched too.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
        f.login.enqueue(ScriptedReply::json(tokenReply("access-SECRET-1", "refresh-SECRET-1", 30)));
        QCOMPARE(failureOf(f.auth->authorize()), QString("ok"));
        // The token sits in the error body itself. Logging the body of a failed reply would thus
        // be caught, while the status alone may be logged.
        f.login.enqueue(ScriptedReply::json(R"({"error":"temporarily_unavailable","refresh-SECRET-1":1})", 503));
        QCOMPARE(failureOf(f.auth->validToken()), QString("refresh failed"));
        f.secrets->failWithCode = 7;
        f.login.enqueue(ScriptedReply::json(tokenReply("access-SECRET-2", "refresh-SECRET-2")));
        QCOMPARE(failureOf(f.auth->forceRefresh()), QString("keychain 7"));
        // A second object on the same failing store brings the restore path into the log as well.
        auto other = f.makeAuth();
        QCOMPARE(awaitTask(other->restore()), false);
        f.auth->signOut();
        // The rules apply to the whole process, so they are put back for the tests that follow.
        QLoggingCategory::setFilterRules(QString());

        const QString all = log.lines().join('\n');
        // These three lines must be there: a capture that recorded nothing would otherwise pass
        // the search below.
        QVERIFY2(log.lines().contains("com.quon.app.auth: token status 503"), qPrintable(all));
        QVERIFY2(log.lines().contains("com.quon.app.auth: save Keychain status 7"), qPrintable(all));
        QVERIFY2(log.lines().contains("com.quon.app.auth: restore Keychain status 7"), qPrintable(all));
        // "SECRET" is part of all four tokens used here, so one word finds any of them. The others
        // stand for the code, the client's secret, the authorization header and the state.
        for (const char *secret : {"SECRET", "the-code", "client-secret", "Basic", "state="})
            QVERIFY2(!all.contains(QLatin1String(secret)), qPrintable(all));
    }

    void formEncodesValues_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("plain") << "abcXYZ019" << QByteArray("abcXYZ019");
        QTest::newRow("kept marks") << "-._~" << QByteArray("-._~");
        // A space becomes %20 and not "+", and a literal "+" becomes %2B, so the service cannot
        // confuse them. The percent sign is encoded too, or the value would be decoded wrongly.
        QTest::newRow("reserved") << "a b+c&d=e/f?g%" << QByteArray("a%20b%2Bc%26d%3De%2Ff%3Fg%25");
        // Letters outside ASCII are kept and go out as their raw UTF-8 bytes, while the emoji in
        // the next row, which is no letter, is encoded byte by byte.
        QTest::newRow("letters of any script") << "Zürich家" << QString("Zürich家").toUtf8();
        QTest::newRow("emoji") << "🎵" << QByteArray("%F0%9F%8E%B5");
        QTest::newRow("empty") << "" << QByteArray("");
    }
    void formEncodesValues()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, encoded);
        QCOMPARE(SonosAuth::form({{"k", value}}), "k=" + encoded);
        // The same value between two others shows that its own & and = cannot end the field early.
        QCOMPARE(SonosAuth::form({{"a", "1"}, {"b", value}, {"c", "3"}}), "a=1&b=" + encoded + "&c=3");
    }

    void tokenResponseDecoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<QString>("refresh"); // null: absent
        QTest::newRow("full") << QByteArray(R"({"access_token":"a","refresh_token":"r","expires_in":3600})") << true << "r";
        // null counts as absent, but a refresh token of another type, as in the row with 5, makes
        // the whole reply unreadable.
        QTest::newRow("null refresh") << QByteArray(R"({"access_token":"a","refresh_token":null,"expires_in":1})") << true
                                      << QString();
        // JSON makes no difference between 3600 and 3600.0, so both have to be accepted; the text
        // "3600" is not converted.
        QTest::newRow("whole number as float") << QByteArray(R"({"access_token":"a","expires_in":3600.0})") << true
                                               << QString();
        QTest::newRow("no access token") << QByteArray(R"({"expires_in":1})") << false << QString();
        QTest::newRow("expiry as text") << QByteArray(R"({"access_token":"a","expires_in":"3600"})") << false << QString();
        QTest::newRow("refresh token a number")
            << QByteArray(R"({"access_token":"a","refresh_token":5,"expires_in":1})") << false << QString();
        QTest::newRow("a list") << QByteArray("[]") << false << QString();
    }
    void tokenResponseDecoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QFETCH(QString, refresh);
        if (!decodes) {
            QVERIFY_THROWS_EXCEPTION(DecodingError, TokenResponse::decode(json));
            return;
        }
        const TokenResponse response = TokenResponse::decode(json);
        QCOMPARE(response.accessToken, QString("a"));
        // Presence is compared before the value, since reading an empty optional would be
        // undefined.
        QCOMPARE(response.refreshToken.has_value(), !refresh.isNull());
        if (!refresh.isNull())
            QCOMPARE(*response.refreshToken, refresh);
    }
};

QTEST_GUILESS_MAIN(SonosAuthTest)
#include "tst_sonos_auth.moc"
