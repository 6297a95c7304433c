/*
 * Checks what a caller may expect of an HttpTransport, over loopback and against scripted servers.
 * A global table with two rows makes Qt run the test functions once for each transport, and
 * makeTransport() builds the one of the current row. A test scripts its server, sends a request,
 * waits for the coroutine with awaitTask, and then checks the response or the error thrown, often
 * together with the requests the server recorded. The outcomes are kept apart: an HTTP status,
 * even an error status, is a response, a failed exchange is a TransportError, and a cancelled one
 * is a CancellationError.
 */
#include "Platform/BeastTransport.h"
#include "Platform/HttpTransport.h"
#include "Platform/Tasks.h"
#include "support/AsyncTest.h"
#include "support/FakeHttpServer.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QTest>

using namespace std::chrono_literals;

// Every test runs against both transports: Qt's network layer and the
// speakers' BeastTransport.
std::unique_ptr<HttpTransport> makeTransport()
{
    // The value comes from the global row Qt has set for the current run, so this function has to
    // be called from within a test.
    QFETCH_GLOBAL(bool, beast);
    if (beast)
        return std::make_unique<BeastTransport>();
    return std::make_unique<NetworkTransport>();
}

// The tests share no server and no transport, so request counts start from zero and no kept-alive
// connection passes from one test to the next.
class TransportTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data()
    {
        // The name of the column has to match the one that QFETCH_GLOBAL reads in makeTransport()
        // and in the cookie test.
        QTest::addColumn<bool>("beast");
        QTest::newRow("qt") << false;
        QTest::newRow("beast") << true;
    }

    void twoServersOnPort1400AnswerAtOnce()
    {
        FakeHttpServer first, second;
        // Both servers use the same port number on different loopback addresses, so the transport
        // must tell them apart by address.
        QVERIFY(first.listenOnLoopback(1400));
        QVERIFY(second.listenOnLoopback(1400));
        QCOMPARE(first.port(), quint16(1400));
        QVERIFY(first.address() != second.address());
        // Neither server answers before both requests have arrived.
        const auto hold = ReplyHold::create();
        first.enqueue(ScriptedReply::text("first", 200).withHeader("X-Server", "1").heldBy(hold));
        second.enqueue(ScriptedReply::text("second", 201).heldBy(hold));
        const auto transport = makeTransport();
        // The URL is taken by value because the temporary it is made from is gone long before the
        // reply. The request is a local of the coroutine, so it lives in its frame until send()
        // has finished.
        auto ask = [&](QUrl url) -> QCoro::Task<HttpResponse> {
            HttpRequest request;
            request.url = url;
            request.method = "POST";
            request.body = QByteArray("ping");
            request.setHeader("Content-Type", "text/plain");
            co_return co_await transport->send(request);
        };
        auto a = TaskHandle<HttpResponse>::start([&](CancelToken) { return ask(first.baseUrl().resolved(QUrl("/a?x=1"))); });
        auto b = TaskHandle<HttpResponse>::start([&](CancelToken) { return ask(second.baseUrl().resolved(QUrl("/b"))); });
        // A transport that waited for the first reply before it sent the second request would
        // leave the count at 1 and fail here.
        QVERIFY(waitUntil([&] { return hold->held() == 2; }));
        hold->release();
        const HttpResponse ra = awaitTask(a.result());
        const HttpResponse rb = awaitTask(b.result());
        QCOMPARE(ra.status, 200);
        QCOMPARE(ra.body, QByteArray("first"));
        // Header names are matched without regard to case: the server sent X-Server. A header that
        // is absent gives an empty optional.
        QCOMPARE(ra.header("x-server").value_or(""), QByteArray("1"));
        QVERIFY(!ra.header("X-Missing"));
        QCOMPARE(rb.status, 201);
        QCOMPARE(rb.body, QByteArray("second"));
        QCOMPARE(first.requests().at(0).path, QStringLiteral("/a"));
        QCOMPARE(first.requests().at(0).query.queryItemValue("x"), QStringLiteral("1"));
        QCOMPARE(first.requests().at(0).body, QByteArray("ping"));
        QCOMPARE(second.requests().at(0).method, QByteArray("POST"));
    }

    void errorStatusesAreRepliesNotFailures()
    {
        FakeHttpServer server;
        QVERIFY(server.listenOnLoopback());
        server.enqueue(ScriptedReply::json("{\"e\":1}", 429).withHeader("Retry-After", "120"));
        const auto transport = makeTransport();
        HttpRequest request;
        request.url = server.baseUrl().resolved(QUrl("/limited"));
        // A failure would be thrown out of this line, so getting past it shows that 429 came back
        // as a response, with its header and body to read.
        const HttpResponse response = awaitTask(transport->send(request));
        QCOMPARE(response.status, 429);
        QCOMPARE(response.header("Retry-After").value_or(""), QByteArray("120"));
        QCOMPARE(response.body, QByteArray("{\"e\":1}"));
    }

    void cancellingAbortsTheReplyInFlight()
    {
        FakeHttpServer server;
        QVERIFY(server.listenOnLoopback());
        server.enqueue(ScriptedReply::stalled());
        const auto transport = makeTransport();
        auto handle = TaskHandle<HttpResponse>::start([&](CancelToken token) -> QCoro::Task<HttpResponse> {
            HttpRequest request;
            request.url = server.baseUrl().resolved(QUrl("/slow"));
            request.cancel = token;
            co_return co_await transport->send(request);
        });
        // Waits until the server has the request, so that the cancellation meets an exchange in
        // flight and not one still to be sent.
        QVERIFY(waitUntil([&] { return server.requestCount() == 1; }));
        handle.cancel();
        // The stalled reply will not end this wait; the cancellation has to.
        QVERIFY_THROWS_EXCEPTION(CancellationError, awaitTask(handle.result(), 5s));
    }

    void aTransferTimeoutIsATimeoutNotACancellation()
    {
        FakeHttpServer server;
        QVERIFY(server.listenOnLoopback());
        server.enqueue(ScriptedReply::stalled());
        const auto transport = makeTransport();
        HttpRequest request;
        request.url = server.baseUrl().resolved(QUrl("/stall"));
        request.timeout = 200ms;
        // The token is there but is not cancelled: a transport that aborts in the same way for a
        // time-out and for a cancellation still has to report which of them it was.
        request.cancel = CancelToken::create();
        try {
            // The 10 s here are far above the request's own 200 ms, so it is the transport's limit
            // that should end the exchange.
            awaitTask(transport->send(request), 10s);
            QFAIL("the exchange should have timed out");
        } catch (const TransportError &error) {
            QCOMPARE(error.kind(), TransportError::Kind::Timeout);
        } catch (const CancellationError &) {
            QFAIL("a time-out surfaced as a cancellation");
        }
    }

    void refusedAddressesAndConnectionFailures_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("kind");
        QTest::newRow("file") << "file:///etc/passwd" << int(TransportError::Kind::UnsupportedURL);
        QTest::newRow("ftp") << "ftp://127.0.0.1/x" << int(TransportError::Kind::UnsupportedURL);
        QTest::newRow("no host") << "http:///path" << int(TransportError::Kind::UnsupportedURL);
        QTest::newRow("relative") << "/just/a/path" << int(TransportError::Kind::UnsupportedURL);
        // A well-formed address, so it fails only when connecting and counts as a network error.
        // The rows above fail on the URL itself, by their scheme or for want of a host.
        QTest::newRow("closed port") << "http://127.0.0.1:1/" << int(TransportError::Kind::Network);
    }
    void refusedAddressesAndConnectionFailures()
    {
        QFETCH(QString, url);
        QFETCH(int, kind);
        const auto transport = makeTransport();
        HttpRequest request;
        request.url = QUrl(url);
        try {
            awaitTask(transport->send(request));
            QFAIL("expected a transport error");
        } catch (const TransportError &error) {
            QCOMPARE(int(error.kind()), kind);
        }
    }

    void aDroppedConnectionIsANetworkError()
    {
        FakeHttpServer server;
        QVERIFY(server.listenOnLoopback());
        // The network stack may retry once on a fresh connection.
        server.setHandler([](const RecordedRequest &) { return ScriptedReply::dropped(); });
        const auto transport = makeTransport();
        HttpRequest request;
        request.url = server.baseUrl();
        // Only the type of the error is checked, not its kind.
        QVERIFY_THROWS_EXCEPTION(TransportError, awaitTask(transport->send(request)));
    }

    void aBodyPastTheCapIsNotRead_data()
    {
        QTest::addColumn<bool>("announceLength");
        QTest::newRow("with Content-Length") << true;
        QTest::newRow("without Content-Length") << false;
    }
    void aBodyPastTheCapIsNotRead()
    {
        QFETCH(bool, announceLength);
        FakeHttpServer server;
        QVERIFY(server.listenOnLoopback());
        ScriptedReply big = ScriptedReply::text(QByteArray(3 * 1024 * 1024, 'x'));
        // Without a length the body ends when the connection closes, so the transport learns the
        // size only by counting what arrives; with one, the header alone already shows that the
        // body is too large.
        if (!announceLength)
            big.closeDelimited = true;
        // Routes rather than a queue: the network stack may repeat a request
        // whose connection closed.
        server.route("GET", "/big", big);
        server.route("GET", "/small", ScriptedReply::text(QByteArray(1000, 'y')));
        const auto transport = makeTransport();
        HttpRequest request;
        request.url = server.baseUrl().resolved(QUrl("/big"));
        // 1 MiB, against a body of 3 MiB.
        request.maxBodyBytes = 1024 * 1024;
        try {
            awaitTask(transport->send(request));
            QFAIL("an oversized body was read");
        } catch (const TransportError &error) {
            QCOMPARE(error.kind(), TransportError::Kind::TooLarge);
        }
        // A body under the cap still arrives whole.
        request.url = server.baseUrl().resolved(QUrl("/small"));
        // The cap is still set, and 1000 bytes are far below it. The transport is the same one
        // that has just refused a body, so this also shows that it goes on working.
        QCOMPARE(awaitTask(transport->send(request)).body.size(), 1000);
        // Zero or less is no cap at all (the news audio probe relies on it).
        request.url = server.baseUrl().resolved(QUrl("/big"));
        for (const qint64 none : {qint64(0), qint64(-1)}) {
            request.maxBodyBytes = none;
            QCOMPARE(awaitTask(transport->send(request)).body.size(), 3 * 1024 * 1024);
        }
    }

    void connectionsAreKeptAlive()
    {
        FakeHttpServer server;
        QVERIFY(server.listenOnLoopback());
        server.setHandler([](const RecordedRequest &) { return ScriptedReply::text("ok"); });
        const auto transport = makeTransport();
        HttpRequest request;
        request.url = server.baseUrl();
        for (int i = 0; i < 3; ++i)
            QCOMPARE(awaitTask(transport->send(request)).status, 200);
        QCOMPARE(server.requestCount(), 3);
        // The client's port stays the same for as long as one connection is used, so equal ports
        // on the first and third request show that it was reused.
        QCOMPARE(server.requests().at(2).peerPort, server.requests().at(0).peerPort);
    }

    void redirects_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("follow");
        QTest::addColumn<QByteArray>("landed"); // "METHOD body" at the target; empty: not followed
        QTest::newRow("301 GET") << QByteArray("GET") << 301 << true << QByteArray("GET ");
        QTest::newRow("302 POST becomes GET") << QByteArray("POST") << 302 << true << QByteArray("GET ");
        QTest::newRow("303 PUT becomes GET") << QByteArray("PUT") << 303 << true << QByteArray("GET ");
        QTest::newRow("307 POST keeps its body") << QByteArray("POST") << 307 << true << QByteArray("POST data");
        QTest::newRow("not followed when asked") << QByteArray("POST") << 302 << false << QByteArray();
    }
    void redirects()
    {
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        QFETCH(bool, follow);
        QFETCH(QByteArray, landed);
        FakeHttpServer server;
        QVERIFY(server.listenOnLoopback());
        server.setHandler([&](const RecordedRequest &request) {
            // The reply depends on the path and not on the turn, so a request that is repeated
            // gets the same answer.
            if (request.path == QLatin1String("/from"))
                return ScriptedReply::text("moved", status).withHeader("Location", "/to?x=1");
            // The target sends back the method and body it received, so the response shows how the
            // request was changed on the way.
            return ScriptedReply::text(request.method + ' ' + request.body);
        });
        const auto transport = makeTransport();
        HttpRequest request;
        request.method = method;
        request.url = server.baseUrl().resolved(QUrl("/from"));
        // The body is set in every row, GET included: "GET " with nothing after the space shows
        // that no body reached the target, "POST data" that it was sent again.
        request.body = QByteArray("data");
        request.setHeader("Content-Type", "text/plain");
        request.followRedirects = follow;
        const HttpResponse response = awaitTask(transport->send(request));
        // When not followed, the redirect is itself the response, and the count of one shows that
        // the target was not asked.
        if (landed.isEmpty()) {
            QCOMPARE(response.status, status);
            QCOMPARE(server.requestCount(), 1);
        } else {
            QCOMPARE(response.status, 200);
            QCOMPARE(response.body, landed);
            // The Location is a relative address, so it has to be resolved against the request's
            // URL with its query kept.
            QCOMPARE(server.requests().last().query.queryItemValue("x"), QStringLiteral("1"));
        }
    }

    void cookiesAreLeftOutWhenAsked()
    {
        QFETCH_GLOBAL(bool, beast);
        if (beast)
            QSKIP("BeastTransport keeps no cookies");
        FakeHttpServer server;
        QVERIFY(server.listenOnLoopback());
        // Built directly and not by makeTransport(), because the test needs manager() to fill the
        // cookie jar and look into it.
        NetworkTransport transport;
        transport.manager()->cookieJar()->setCookiesFromUrl(
            {QNetworkCookie("session", "secret")}, server.baseUrl());
        server.setHandler([](const RecordedRequest &) {
            return ScriptedReply::text("ok").withHeader("Set-Cookie", "other=value");
        });
        HttpRequest request;
        request.url = server.baseUrl();
        request.useCookies = false;
        awaitTask(transport.send(request));
        QVERIFY(!server.requests().last().header("Cookie"));
        // Cookies are left out both ways: the stored one was not sent, and the reply's Set-Cookie
        // was not kept, or the jar would hold two.
        QCOMPARE(transport.manager()->cookieJar()->cookiesForUrl(server.baseUrl()).size(), 1);
        request.useCookies = true;
        awaitTask(transport.send(request));
        // The stored cookie was only withheld before: with cookies on, the same jar sends it.
        QVERIFY(server.requests().last().header("Cookie").value_or("").contains("session=secret"));
    }
};

QTEST_GUILESS_MAIN(TransportTest)
#include "tst_transport.moc"
