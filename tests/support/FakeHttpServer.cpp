/*
 * Accepts real TCP connections, cuts the incoming bytes into HTTP requests and answers from
 * scripted replies. onConnection gives each socket a buffer, onReadable fills it and takes out
 * complete requests, and respond writes what replyFor chooses. A request is recorded and announced
 * before its reply is chosen. Replies with a ReplyHold become stored closures that release runs
 * later. All of it is driven by Qt signals, so the thread that owns the server must run its event
 * loop.
 */
#include "support/FakeHttpServer.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <unistd.h>

// Returns the first match in any letter case; nullopt means absent, while a header sent without a
// value gives an empty array.
std::optional<QByteArray> RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return entry.second;
    }
    return std::nullopt;
}

ScriptedReply ScriptedReply::json(const QByteArray &body, int status)
{
    return text(body, status, "application/json");
}

ScriptedReply ScriptedReply::text(const QByteArray &body, int status, const QByteArray &type)
{
    ScriptedReply reply;
    reply.status = status;
    reply.body = body;
    reply.headers.append({"Content-Type", type});
    return reply;
}

ScriptedReply ScriptedReply::xml(const QByteArray &body, int status)
{
    return text(body, status, "text/xml; charset=\"utf-8\"");
}

FakeHttpServer::FakeHttpServer(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &FakeHttpServer::onConnection);
}

FakeHttpServer::~FakeHttpServer() = default;

bool FakeHttpServer::listen(const QHostAddress &address, quint16 port) { return m_server->listen(address, port); }

bool FakeHttpServer::listenOnLoopback(quint16 port)
{
    if (port == 0)
        return listen(QHostAddress::LocalHost, 0);
    // Spread processes over the range so concurrent test runs rarely collide;
    // a taken address simply fails to bind and the next is tried.
    static quint32 next = (quint32(::getpid()) * 7919u) % 60000u;
    for (int attempt = 0; attempt < 60000; ++attempt) {
        const quint32 index = next++ % 60000u;
        // Each third byte covers 250 hosts, numbered 2 to 251: index 59000 gives 236 and 2, so
        // 127.0.236.2. The last index, 59999, gives 127.0.239.251.
        const quint32 third = index / 250u;
        const quint32 fourth = index % 250u + 2u;
        const QHostAddress candidate((127u << 24) | (third << 8) | fourth);
        if (m_server->listen(candidate, port))
            return true;
    }
    return false;
}

QHostAddress FakeHttpServer::address() const { return m_server->serverAddress(); }

quint16 FakeHttpServer::port() const { return m_server->serverPort(); }

// Useful only after a successful listen, since the address and port come from the listening
// socket.
QUrl FakeHttpServer::baseUrl() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host());
    url.setPort(port());
    return url;
}

void FakeHttpServer::route(const QByteArray &method, const QString &path, const ScriptedReply &reply)
{
    // Prepending makes the newest route win, so a test can override an earlier one for the same
    // method and path.
    m_routes.prepend({{method, path}, reply});
}

QList<RecordedRequest> FakeHttpServer::requestsTo(const QString &path) const
{
    QList<RecordedRequest> matching;
    for (const auto &request : m_requests) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

void FakeHttpServer::onConnection()
{
    // One signal may stand for several waiting connections, hence the loop.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            // Deletion is deferred because the socket is still emitting its own signal here.
            socket->deleteLater();
        });
    }
}

void FakeHttpServer::onReadable(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    // TCP delivers bytes in arbitrary pieces, so one read may hold part of a request or several;
    // the loop takes out each complete one and leaves the rest for the next read.
    for (;;) {
        const int headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        RecordedRequest request;
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        // Stays 0 when Content-Length is absent or not a number, and the body is then empty.
        qint64 contentLength = 0;
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const int colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                contentLength = value.toLongLong();
        }
        // Nothing has been removed yet, so the headers are parsed afresh when more arrives. With
        // 60 header bytes and a length of 5, 60 + 4 + 5 = 69 bytes are needed.
        if (buffer.size() < headerEnd + 4 + contentLength)
            return;
        request.body = buffer.mid(headerEnd + 4, contentLength);
        buffer.remove(0, headerEnd + 4 + contentLength);
        // The target is only a path and query, so a made-up host turns it into a full URL that
        // QUrl can split.
        const QUrl targetUrl = QUrl::fromEncoded("http://fake" + request.target);
        request.path = targetUrl.path();
        request.query = QUrlQuery(targetUrl);
        request.localAddress = socket->localAddress();
        request.peerPort = socket->peerPort();
        m_requests.append(request);
        emit requestReceived(request);
        respond(socket, request);
    }
}

ScriptedReply FakeHttpServer::replyFor(const RecordedRequest &request)
{
    // A queued reply is used once and goes to whichever request comes next, whatever its path;
    // routes stay in place and can answer repeatedly.
    if (!m_queue.empty()) {
        ScriptedReply reply = m_queue.front();
        m_queue.pop_front();
        return reply;
    }
    for (const auto &route : m_routes) {
        if (route.first.first == request.method && route.first.second == request.path)
            return route.second;
    }
    if (m_handler)
        return m_handler(request);
    return ScriptedReply::text("not found", 404);
}

static QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

void FakeHttpServer::respond(QTcpSocket *socket, const RecordedRequest &request)
{
    const ScriptedReply reply = replyFor(request);
    // The connection stays open and silent, though the request is already recorded.
    if (reply.stall)
        return;
    // A held reply may be written long after the client has gone, so the closure keeps its own
    // copy of the reply and checks that the socket still exists.
    QPointer<QTcpSocket> guard(socket);
    auto write = [guard, reply, head = request.method == "HEAD"] {
        if (!guard)
            return;
        if (reply.drop) {
            guard->abort();
            return;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
        bool hasLength = false;
        for (const auto &header : reply.headers) {
            out += header.first + ": " + header.second + "\r\n";
            // A scripted Content-Length is sent as given, so it may differ from the real body
            // size.
            hasLength = hasLength || header.first.compare("Content-Length", Qt::CaseInsensitive) == 0;
        }
        if (reply.closeDelimited)
            out += "Connection: close\r\n";
        else if (!hasLength)
            out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        out += "\r\n";
        // A HEAD answer carries the same headers, including the body's length, but no body.
        if (!head)
            out += reply.body;
        guard->write(out);
        // disconnectFromHost closes only after the pending bytes are written, so the body still
        // gets out.
        if (reply.closeDelimited)
            guard->disconnectFromHost();
    };
    if (reply.hold && !reply.hold->isReleased())
        reply.hold->hold(write);
    else
        write();
}

void ReplyHold::release()
{
    // The flag is set and the list emptied before any write runs, so a reply arriving meanwhile is
    // written directly instead of growing the list being walked. A second release finds nothing to
    // write.
    m_released = true;
    const std::vector<std::function<void()>> waiting = std::exchange(m_waiting, {});
    for (const auto &write : waiting)
        write();
}
