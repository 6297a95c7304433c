/*
 * Checks an HTTP transport against real loopback sockets: how it reads replies, reuses and
 * replaces connections, limits them per address, refuses bad headers and hands some requests to
 * another transport. ScriptServer sends scripted bytes as they stand, for replies that are unusual
 * or broken, while FakeHttpServer serves the tests that need held replies or a count of requests.
 * Connection counts and peer ports show whether a connection was reused. Replies must be queued or
 * a handler set before the request is sent.
 */
#include "Platform/BeastTransport.h"
#include "Platform/Tasks.h"
#include "support/AsyncTest.h"
#include "support/FakeHttpServer.h"

#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <deque>

using namespace std::chrono_literals;

namespace {

// Answers each request with bytes written exactly as given, for replies
// FakeHttpServer does not make: chunked, interim, cut off, closed after.
class ScriptServer : public QObject {
public:
    struct Turn {
        QByteArray reply;
        // Off by default, so add({plainReply}) leaves the connection open for another request.
        bool closeAfter = false;
    };

    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    // Valid only after listen(), since the port is chosen by the system at that point.
    QUrl url(const QString &path = QStringLiteral("/")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    // Turns are used up in order across all connections, so a test that queues two replies need
    // not know which connection asks.
    void add(Turn turn) { m_turns.push_back(std::move(turn)); }
    int connections() const { return m_connections; }
    const QList<QByteArray> &requests() const { return m_requests; }

    ScriptServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so all of them are taken.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++m_connections;
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

private:
    // Gathers bytes until a whole request is there, records it and answers with the next turn. TCP
    // may deliver a request in pieces, so what is incomplete stays in the buffer for the next
    // readyRead.
    void read(QTcpSocket *socket)
    {
        QByteArray &pending = m_pending[socket];
        pending += socket->readAll();
        // Loops because one read may bring more than one request.
        for (;;) {
            const qsizetype headEnd = pending.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            // Stays 0 without a Content-Length line, so the request is taken to end with its
            // headers.
            qsizetype length = 0;
            for (const QByteArray &line : pending.left(headEnd).split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            // The 4 is the blank line's "\r\n\r\n". With headEnd at 60 and a body of "data", the
            // request is 68 bytes long.
            const qsizetype total = headEnd + 4 + length;
            if (pending.size() < total)
                return;
            m_requests.append(pending.left(total));
            pending.remove(0, total);
            if (m_turns.empty()) {
                // A request with no turn left is cut off, so the client gets an error instead of
                // waiting for a reply that will not come.
                socket->abort();
                return;
            }
            const Turn turn = m_turns.front();
            m_turns.pop_front();
            socket->write(turn.reply);
            if (turn.closeAfter) {
                // Qt closes the socket only after the written bytes have gone out, so the reply
                // still reaches the client whole.
                socket->disconnectFromHost();
                return;
            }
        }
    }

    QTcpServer m_server;
    std::deque<Turn> m_turns;
    // Kept per socket so that partial requests on different connections do not mix.
    QHash<QTcpSocket *, QByteArray> m_pending;
    QList<QByteArray> m_requests;
    int m_connections = 0;
};

// Records what reaches it and answers 200 "other".
class OtherTransport : public HttpTransport {
public:
    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        urls.append(request.url);
        HttpResponse response;
        response.status = 200;
        response.body = "other";
        co_return response;
    }
    QList<QUrl> urls;
};

// Follows the reply under test. Its body "next" comes out right only if nothing of the earlier
// reply was left unread on the connection.
const QByteArray plainReply = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nnext";

} // namespace

class BeastTransportTest : public QObject {
    Q_OBJECT
private slots:
    void readsRepliesAsServersWriteThem_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("closeAfter");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // Two chunks of 5 and 6 bytes are joined to the 11 of "hello world"; the chunk of size 0
        // ends the body.
        QTest::newRow("chunked") << QByteArray("GET")
                                 << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                               "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n")
                                 << false << 200 << QByteArray("hello world");
        // The 100 is only interim: the status to report is that of the 201 after it.
        QTest::newRow("interim reply first")
            << QByteArray("POST")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok") << false
            << 201 << QByteArray("ok");
        // The reply to a HEAD ends with its headers whatever length it announces; waiting for the
        // 1000 bytes would hang.
        QTest::newRow("HEAD announces a body it does not send")
            << QByteArray("HEAD") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n") << false << 200
            << QByteArray();
        // A 204 has no body and here no length either, so the client must not read on until the
        // connection closes.
        QTest::newRow("no content") << QByteArray("GET") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false
                                    << 204 << QByteArray();
        // With neither a length nor chunks, only the close marks the end of the body, so this row
        // has to close.
        QTest::newRow("body to the close") << QByteArray("GET") << QByteArray("HTTP/1.0 200 OK\r\n\r\nto the end")
                                           << true << 200 << QByteArray("to the end");
        QTest::newRow("connection: close")
            << QByteArray("GET") << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 3\r\n\r\nbye")
            << true << 200 << QByteArray("bye");
    }
    // Each reply is read whole, and the next request on the same transport
    // (on the kept connection or a new one) is read as well.
    void readsRepliesAsServersWriteThem()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, reply);
        QFETCH(bool, closeAfter);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        ScriptServer server;
        QVERIFY(server.listen());
        server.add({reply, closeAfter});
        server.add({plainReply});
        BeastTransport transport;
        HttpRequest request;
        request.method = method;
        request.url = server.url(QStringLiteral("/first"));
        if (method == "POST")
            request.body = QByteArray("data");
        const HttpResponse first = awaitTask(transport.send(request));
        QCOMPARE(first.status, status);
        QCOMPARE(first.body, body);
        HttpRequest next;
        next.url = server.url(QStringLiteral("/next"));
        const HttpResponse second = awaitTask(transport.send(next));
        QCOMPARE(second.body, QByteArray("next"));
        // A kept connection serves both requests; after a close the second one needs a connection
        // of its own.
        QCOMPARE(server.connections(), closeAfter ? 2 : 1);
    }

    void aCutOffReplyIsANetworkError_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("in the headers") << QByteArray("HTTP/1.1 200 OK\r\nContent-Le");
        // Announces 10 bytes and sends 5 before the close.
        QTest::newRow("in the body") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort");
        // The chunk should hold 5 bytes but ends after 2.
        QTest::newRow("in a chunk") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhe");
        // The blank line completes a header block, so this is refused for its first line and not
        // for being short.
        QTest::newRow("not http") << QByteArray("SSH-2.0-OpenSSH\r\n\r\n");
    }
    void aCutOffReplyIsANetworkError()
    {
        QFETCH(QByteArray, reply);
        ScriptServer server;
        QVERIFY(server.listen());
        server.add({reply, true});
        BeastTransport transport;
        HttpRequest request;
        request.url = server.url();
        try {
            awaitTask(transport.send(request));
            // Reached only if send() returned a reply; the exception expected here skips it.
            QFAIL("a cut-off reply was taken as whole");
        } catch (const TransportError &error) {
            QCOMPARE(error.kind(), TransportError::Kind::Network);
        }
    }

    // The server closed the kept-alive connection right after its reply; the
    // next request, sent before the event loop could notice, goes out again
    // on a fresh connection instead of failing.
    void aKeptAliveConnectionTheServerClosedIsReplaced()
    {
        ScriptServer server;
        QVERIFY(server.listen());
        server.add({"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst", true});
        server.add({plainReply});
        BeastTransport transport;
        // Both requests sit in one coroutine so that the second follows the first directly. The
        // captures live in the lambda object, which must therefore outlast the task; a named local
        // does.
        auto both = [&]() -> QCoro::Task<QByteArray> {
            HttpRequest request;
            request.method = "POST";
            request.url = server.url();
            request.body = QByteArray("one");
            const HttpResponse first = co_await transport.send(request);
            request.body = QByteArray("two");
            const HttpResponse second = co_await transport.send(request);
            co_return first.body + ' ' + second.body;
        };
        QCOMPARE(awaitTask(both()), QByteArray("first next"));
        QCOMPARE(server.connections(), 2);
        // The request sent again must carry its body too, even though it is a POST.
        QVERIFY(server.requests().last().endsWith("two"));
    }

    // Eight requests at once to one address use six connections; the two
    // waiting for a connection go out as others finish, and one cancelled
    // while it waits never does.
    void requestsPastSixToOneAddressWaitForAConnection()
    {
        FakeHttpServer server;
        QVERIFY(server.listenOnLoopback());
        // Keeps replies back, so the connections stay busy until release() and the number of
        // requests held equals the number of connections in use.
        const auto hold = ReplyHold::create();
        server.setHandler([&](const RecordedRequest &) { return ScriptedReply::text("ok").heldBy(hold); });
        BeastTransport transport;
        std::vector<TaskHandle<HttpResponse>> handles;
        for (int i = 0; i < 8; ++i) {
            // The index is copied because the loop goes on counting while the coroutine may still
            // need it.
            handles.push_back(TaskHandle<HttpResponse>::start([&, i](CancelToken token) -> QCoro::Task<HttpResponse> {
                HttpRequest request;
                request.url = server.baseUrl().resolved(QUrl(QStringLiteral("/%1").arg(i)));
                // Passes the handle's cancellation on to the request, so cancel() also reaches one
                // that is still waiting.
                request.cancel = token;
                co_return co_await transport.send(request);
            }));
        }
        QVERIFY(waitUntil([&] { return hold->held() == 6; }));
        // Must come before release(): once a connection is free, this request could be sent.
        handles.back().cancel();
        hold->release();
        for (int i = 0; i < 7; ++i)
            QCOMPARE(awaitTask(handles[size_t(i)].result()).status, 200);
        QVERIFY_THROWS_EXCEPTION(CancellationError, awaitTask(handles.back().result()));
        // Eight were started and one was cancelled, so a seventh and last request proves the
        // cancelled one was not sent.
        QCOMPARE(server.requestCount(), 7);
        QSet<quint16> ports;
        for (const RecordedRequest &request : server.requests())
            ports.insert(request.peerPort);
        // Each connection has its own peer port. Seven requests from six ports mean that a used
        // connection was taken again.
        QCOMPARE(ports.size(), 6);
    }

    void headersThatWouldBreakTheirLineAreRefused_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        // Written out as it stands, the value would end its line and add a header of its own.
        QTest::newRow("line break in a value") << QByteArray("SOAPACTION") << QByteArray("a\r\nX-Injected: 1");
        QTest::newRow("bare line feed") << QByteArray("SOAPACTION") << QByteArray("a\nX-Injected: 1");
        // On the wire this would read "X-A: b: c", a different header named X-A.
        QTest::newRow("colon in a name") << QByteArray("X-A: b") << QByteArray("c");
        QTest::newRow("empty name") << QByteArray() << QByteArray("c");
    }
    void headersThatWouldBreakTheirLineAreRefused()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        FakeHttpServer server;
        QVERIFY(server.listenOnLoopback());
        server.setHandler([](const RecordedRequest &) { return ScriptedReply::text("ok"); });
        BeastTransport transport;
        HttpRequest request;
        request.url = server.baseUrl();
        request.headers.append({name, value});
        QVERIFY_THROWS_EXCEPTION(TransportError, awaitTask(transport.send(request)));
        // The refusal has to come before anything is sent, not after the server has seen the
        // request.
        QCOMPARE(server.requestCount(), 0);
    }

    void requestsItDoesNotSpeakGoToTheOtherTransport_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("other");
        QTest::newRow("https") << "https://127.0.0.1:1400/x" << true;
        QTest::newRow("host name") << "http://localhost:1400/x" << true;
        QTest::newRow("user info") << "http://user@127.0.0.1:1400/x" << true;
        // Rows with %1 get the port of the running server; the others are expected not to be
        // contacted directly, so their port need not answer.
        QTest::newRow("IPv4") << "http://127.0.0.1:%1/x" << false;
        QTest::newRow("IPv6") << "http://[::1]:%1/x" << false;
    }
    void requestsItDoesNotSpeakGoToTheOtherTransport()
    {
        QFETCH(QString, url);
        QFETCH(bool, other);
        FakeHttpServer server;
        QVERIFY(server.listen(QHostAddress::Any, 0));
        server.setHandler([](const RecordedRequest &) { return ScriptedReply::text("direct"); });
        const auto fallback = std::make_shared<OtherTransport>();
        BeastTransport transport(fallback);
        HttpRequest request;
        request.url = QUrl(url.contains(QLatin1String("%1")) ? url.arg(server.port()) : url);
        const HttpResponse response = awaitTask(transport.send(request));
        QCOMPARE(response.body, other ? QByteArray("other") : QByteArray("direct"));
        QCOMPARE(fallback->urls.size(), other ? 1 : 0);
        // Together with the fallback's count, this shows that a request takes one way only and is
        // not sent on both.
        QCOMPARE(server.requestCount(), other ? 0 : 1);
    }
};

QTEST_GUILESS_MAIN(BeastTransportTest)
#include "tst_beast_transport.moc"
