#pragma once

#include "Platform/HttpTransport.h"

#include <QHostAddress>
#include <QObject>
#include <QUrl>
#include <QUrlQuery>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;

struct RecordedRequest {
    QByteArray method;
    QByteArray target; // path and query as sent
    QString path;      // decoded path
    QUrlQuery query;
    HttpHeaders headers;
    QByteArray body;
    QHostAddress localAddress;
    quint16 peerPort = 0; // the client's port: equal for requests on one connection

    std::optional<QByteArray> header(const QByteArray &name) const;
};

// Holds back the replies scripted with it until the test releases it, so a
// test decides the order in which answers arrive. Replies that come after the
// release are written at once.
class ReplyHold {
public:
    static std::shared_ptr<ReplyHold> create() { return std::make_shared<ReplyHold>(); }
    // Writes every held reply, in the order their requests came.
    void release();
    bool isReleased() const { return m_released; }
    // How many replies wait for the release.
    int held() const { return int(m_waiting.size()); }

    void hold(std::function<void()> write) { m_waiting.push_back(std::move(write)); }

private:
    bool m_released = false;
    std::vector<std::function<void()>> m_waiting;
};

struct ScriptedReply {
    int status = 200;
    HttpHeaders headers;
    QByteArray body;
    bool drop = false;    // close the connection without answering
    bool stall = false;   // never answer (the client must time out)
    bool closeDelimited = false; // no Content-Length: the body ends when the connection closes
    std::shared_ptr<ReplyHold> hold; // written only once this is released

    static ScriptedReply stalled() { ScriptedReply r; r.stall = true; return r; }
    static ScriptedReply dropped() { ScriptedReply r; r.drop = true; return r; }

    static ScriptedReply json(const QByteArray &body, int status = 200);
    static ScriptedReply text(const QByteArray &body, int status = 200, const QByteArray &type = "text/plain");
    static ScriptedReply xml(const QByteArray &body, int status = 200);
    ScriptedReply &withHeader(const QByteArray &name, const QByteArray &value)
    {
        headers.append({name, value});
        return *this;
    }
    ScriptedReply &heldBy(std::shared_ptr<ReplyHold> gate)
    {
        hold = std::move(gate);
        return *this;
    }
};

// A real HTTP/1.1 server on a loopback address that answers from a script
// and records every request. Replies are taken from the queue first, then
// from the routes (method and path), then from the handler, else 404.
class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    explicit FakeHttpServer(QObject *parent = nullptr);
    ~FakeHttpServer() override;

    bool listen(const QHostAddress &address, quint16 port);
    // Listens on a free loopback address (127.0.x.y, never 127.0.0.1) on
    // `port`, so that several servers on one port can run at once, also in
    // concurrent test processes. Port 0 picks any port on 127.0.0.1.
    bool listenOnLoopback(quint16 port = 0);

    QHostAddress address() const;
    quint16 port() const;
    QString host() const { return address().toString(); }
    QUrl baseUrl() const; // http://address:port

    void enqueue(const ScriptedReply &reply) { m_queue.push_back(reply); }
    void route(const QByteArray &method, const QString &path, const ScriptedReply &reply);
    void setHandler(std::function<ScriptedReply(const RecordedRequest &)> handler) { m_handler = std::move(handler); }

    const QList<RecordedRequest> &requests() const { return m_requests; }
    int requestCount() const { return int(m_requests.size()); }
    QList<RecordedRequest> requestsTo(const QString &path) const;
    void clearRequests() { m_requests.clear(); }

signals:
    void requestReceived(const RecordedRequest &request);

private:
    void onConnection();
    void onReadable(QTcpSocket *socket);
    void respond(QTcpSocket *socket, const RecordedRequest &request);
    ScriptedReply replyFor(const RecordedRequest &request);

    QTcpServer *m_server;
    std::deque<ScriptedReply> m_queue;
    QList<std::pair<std::pair<QByteArray, QString>, ScriptedReply>> m_routes;
    std::function<ScriptedReply(const RecordedRequest &)> m_handler;
    QList<RecordedRequest> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};
