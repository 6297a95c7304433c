#include "Platform/BeastTransport.h"

#include "Platform/Tasks.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/string_body.hpp>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace beast = boost::beast;
namespace http = boost::beast::http;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int maxConnectionsPerAddress = 6;
// A kept-alive connection idle for longer is not reused (Qt's layer keeps
// one for two minutes).
constexpr auto maxIdle = std::chrono::seconds(118);

QString couldNotConnect()
{
    return QStringLiteral("Couldn't connect to server");
}

beast::string_view view(const QByteArray &bytes)
{
    return {bytes.constData(), size_t(bytes.size())};
}

// A reply body read straight into the QByteArray the response hands on.
struct ByteArrayBody {
    using value_type = QByteArray;

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields> &, value_type &body) : m_body(body)
        {
        }

        void init(const boost::optional<std::uint64_t> &length, beast::error_code &error)
        {
            // Collected in one buffer of the announced size instead of growing
            // with each piece (the parser has checked it against the cap).
            constexpr std::uint64_t reservedAtMost = 4 * 1024 * 1024;
            if (length && *length > 0)
                m_body.reserve(qsizetype(std::min(*length, reservedAtMost)));
            error = {};
        }

        template <class Buffers>
        std::size_t put(const Buffers &buffers, beast::error_code &error)
        {
            std::size_t taken = 0;
            for (const auto buffer : beast::buffers_range_ref(buffers)) {
                m_body.append(static_cast<const char *>(buffer.data()), qsizetype(buffer.size()));
                taken += buffer.size();
            }
            error = {};
            return taken;
        }

        void finish(beast::error_code &error) { error = {}; }

    private:
        value_type &m_body;
    };
};

using ReplyParser = http::response_parser<ByteArrayBody>;

// Where a request goes: a numeric address and port, and the Host header and
// request target that name them.
struct Route {
    sockaddr_storage address{};
    socklen_t addressLength = 0;
    QByteArray host;
    QByteArray target;
};

// Plain http to an IPv4 or IPv6 literal without user info; anything else is
// not for this transport.
std::optional<Route> routeFor(const QUrl &url)
{
    if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0 || !url.userInfo().isEmpty())
        return std::nullopt;
    const int port = url.port(80);
    if (port <= 0 || port > 65535)
        return std::nullopt;
    const QByteArray host = url.host().toLatin1();
    Route route;
    auto *v4 = reinterpret_cast<sockaddr_in *>(&route.address);
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&route.address);
    if (inet_pton(AF_INET, host.constData(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(quint16(port));
        route.addressLength = sizeof(sockaddr_in);
        route.host = host;
    } else if (inet_pton(AF_INET6, host.constData(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(quint16(port));
        route.addressLength = sizeof(sockaddr_in6);
        route.host = '[' + host + ']';
    } else {
        return std::nullopt;
    }
    if (port != 80)
        route.host += ':' + QByteArray::number(port);
    route.target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (route.target.isEmpty())
        route.target = "/";
    return route;
}

// A header name or value that could end its line early or is no header at all.
bool isUnsafeHeader(const QByteArray &name, const QByteArray &value)
{
    const auto breaksLine = [](const QByteArray &text) {
        return text.contains('\r') || text.contains('\n') || text.contains('\0');
    };
    return name.isEmpty() || name.contains(':') || name.contains(' ') || breaksLine(name) || breaksLine(value);
}

// The request as it goes on the wire.
std::string wireRequest(const HttpRequest &request, const Route &route)
{
    const auto methodCharacter = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_';
    };
    if (request.method.isEmpty() || !std::all_of(request.method.begin(), request.method.end(), methodCharacter))
        throw TransportError(TransportError::Kind::Network, QStringLiteral("The request has an invalid method."));
    http::request<http::string_body> message;
    message.version(11);
    message.method_string(view(request.method));
    message.target(view(route.target));
    message.set(http::field::host, view(route.host));
    for (const auto &[name, value] : request.headers) {
        if (isUnsafeHeader(name, value))
            throw TransportError(TransportError::Kind::Network, QStringLiteral("The request has an invalid header."));
        const http::field known = http::string_to_field(view(name));
        if (known == http::field::host)
            message.set(known, view(value));
        else if (known != http::field::content_length && known != http::field::transfer_encoding)
            message.insert(view(name), view(value));
    }
    if (request.body || request.method == "POST") {
        if (request.body)
            message.body().assign(request.body->constData(), size_t(request.body->size()));
        message.content_length(message.body().size());
    }
    std::string wire;
    wire.reserve(512 + message.body().size());
    http::request_serializer<http::string_body> serializer(message);
    beast::error_code error;
    while (!error && !serializer.is_done()) {
        serializer.next(error, [&](beast::error_code &, const auto &buffers) {
            std::size_t taken = 0;
            for (const auto buffer : beast::buffers_range_ref(buffers)) {
                wire.append(static_cast<const char *>(buffer.data()), buffer.size());
                taken += buffer.size();
            }
            serializer.consume(taken);
        });
    }
    if (error)
        throw TransportError(TransportError::Kind::Network, QString::fromStdString(error.message()));
    return wire;
}

class Connection;

// One request and its reply, shared by the awaiting coroutine and the pool.
struct Exchange {
    Route route;
    std::string wire;
    bool head = false;
    qint64 cap = 0;
    std::chrono::milliseconds timeout{0};
    Steady::time_point lastActivity = Steady::now();
    std::optional<ReplyParser> parser;
    Connection *connection = nullptr;
    // On a kept-alive connection that turned out closed, the request is sent
    // once more on a fresh one.
    bool reused = false;
    bool retried = false;
    bool answered = false;
    bool ended = false;
    bool cancelled = false;
    bool timedOut = false;
    std::optional<TransportError::Kind> failure;
    QString failureDetail;
    HttpResponse response;
    Latch done;

    // Bytes went out or came in: the time-out counts from now.
    void touch() { lastActivity = Steady::now(); }

    void resetParser()
    {
        parser.emplace();
        parser->eager(true);
        parser->header_limit(64 * 1024);
        if (cap > 0)
            parser->body_limit(std::uint64_t(cap));
        else
            parser->body_limit(boost::none);
        // A reply to HEAD announces a body it does not send.
        parser->skip(head);
    }
};

// One socket to one address, busy with one exchange or idle in the pool.
class Connection : public QObject {
public:
    Connection(BeastTransport::Pool *pool, int socket, QByteArray host, bool connecting);
    ~Connection() override { close(); }

    void close()
    {
        if (m_socket < 0)
            return;
        m_read.setEnabled(false);
        if (m_write)
            m_write->setEnabled(false);
        ::close(m_socket);
        m_socket = -1;
    }
    bool isOpen() const { return m_socket >= 0; }
    const QByteArray &host() const { return m_host; }

    // Starts sending the exchange's request (once connected).
    void begin(std::shared_ptr<Exchange> exchange);
    std::shared_ptr<Exchange> takeExchange()
    {
        if (m_exchange)
            m_exchange->connection = nullptr;
        return std::move(m_exchange);
    }

    Steady::time_point idleSince;

private:
    void watchWrite(bool on);
    void flush();
    void writable();
    void readable();
    // Hands what has arrived to the parser; false once the exchange is over.
    bool parse();
    // Hands the reply read to the exchange and the connection back to the pool.
    void finish(bool reusable);

    BeastTransport::Pool *m_pool;
    int m_socket;
    QByteArray m_host;
    bool m_connecting;
    QSocketNotifier m_read;
    std::unique_ptr<QSocketNotifier> m_write;
    beast::flat_buffer m_inbox;
    std::shared_ptr<Exchange> m_exchange;
    size_t m_sent = 0;
};

} // namespace

// The connections of one transport, and the exchanges waiting for one.
class BeastTransport::Pool : public QObject, public std::enable_shared_from_this<Pool> {
public:
    Pool()
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &Pool::expireIdle);
    }

    // The route of a URL, or nothing when this transport does not speak it.
    // A speaker is asked at the same few addresses over and over; reading a
    // QUrl takes longer than comparing two.
    std::optional<Route> route(const QUrl &url)
    {
        for (const auto &[known, route] : m_routes) {
            if (known == url)
                return route;
        }
        constexpr qsizetype kept = 16;
        if (m_routes.size() >= kept)
            m_routes.removeFirst();
        m_routes.append({url, routeFor(url)});
        return m_routes.last().second;
    }

    void start(const std::shared_ptr<Exchange> &exchange)
    {
        exchange->touch();
        m_running.push_back(exchange);
        armTimer(*exchange);
        dispatch(exchange);
    }

    void cancel(const std::shared_ptr<Exchange> &exchange)
    {
        if (exchange->ended)
            return;
        const auto keep = shared_from_this();
        exchange->cancelled = true;
        abandon(exchange);
        end(exchange);
    }

    // The connection's exchange has its reply; the connection goes on
    // serving others when it can.
    void completed(Connection *connection, bool reusable)
    {
        const auto keep = shared_from_this();
        const std::shared_ptr<Exchange> exchange = connection->takeExchange();
        if (reusable)
            release(connection);
        else
            drop(connection);
        end(exchange);
    }

    // The connection failed; its exchange is sent again on a fresh one when it
    // may have only met a kept-alive connection the other end had closed.
    void broken(Connection *connection, TransportError::Kind kind, const QString &detail)
    {
        const auto keep = shared_from_this();
        const std::shared_ptr<Exchange> exchange = connection->takeExchange();
        drop(connection);
        if (!exchange)
            return;
        if (exchange->reused && !exchange->answered && !exchange->retried && kind == TransportError::Kind::Network) {
            exchange->retried = true;
            dispatch(exchange, /*fresh=*/true);
            return;
        }
        exchange->failure = kind;
        exchange->failureDetail = detail;
        end(exchange);
    }

    // An idle connection the other end closed or wrote to out of turn.
    void closedWhileIdle(Connection *connection)
    {
        const auto keep = shared_from_this();
        drop(connection);
    }

private:
    // Sends the exchange on an idle connection, a new one, or queues it until
    // one is free. A fresh exchange takes a new connection while there is room
    // for one.
    void dispatch(const std::shared_ptr<Exchange> &exchange, bool fresh = false)
    {
        const QByteArray &host = exchange->route.host;
        const bool room = m_open.value(host) < maxConnectionsPerAddress;
        if (!fresh || !room) {
            std::vector<Connection *> &idle = m_idle[host];
            while (!idle.empty()) {
                Connection *connection = idle.back();
                idle.pop_back();
                if (Steady::now() - connection->idleSince > maxIdle) {
                    drop(connection);
                    continue;
                }
                exchange->reused = true;
                connection->begin(exchange);
                return;
            }
        }
        if (m_open.value(host) >= maxConnectionsPerAddress) {
            m_waiting[host].push_back(exchange);
            return;
        }
        exchange->reused = false;
        Connection *connection = open(exchange->route);
        if (!connection) {
            exchange->failure = TransportError::Kind::Network;
            exchange->failureDetail = couldNotConnect();
            end(exchange);
            return;
        }
        connection->begin(exchange);
    }

    Connection *open(const Route &route)
    {
        const int family = route.address.ss_family;
        const int socket = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (socket < 0)
            return nullptr;
        const int one = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const int connected
            = ::connect(socket, reinterpret_cast<const sockaddr *>(&route.address), route.addressLength);
        if (connected < 0 && errno != EINPROGRESS) {
            ::close(socket);
            return nullptr;
        }
        ++m_open[route.host];
        return new Connection(this, socket, route.host, connected < 0);
    }

    void release(Connection *connection)
    {
        std::deque<std::shared_ptr<Exchange>> &waiting = m_waiting[connection->host()];
        if (!waiting.empty()) {
            const std::shared_ptr<Exchange> next = waiting.front();
            waiting.pop_front();
            next->reused = true;
            connection->begin(next);
            return;
        }
        connection->idleSince = Steady::now();
        m_idle[connection->host()].push_back(connection);
    }

    void drop(Connection *connection)
    {
        if (!connection->isOpen())
            return;
        const QByteArray host = connection->host();
        std::vector<Connection *> &idle = m_idle[host];
        idle.erase(std::remove(idle.begin(), idle.end(), connection), idle.end());
        connection->close();
        connection->deleteLater();
        --m_open[host];
        // A connection's place is free for an exchange that waited for one.
        std::deque<std::shared_ptr<Exchange>> &waiting = m_waiting[host];
        if (!waiting.empty() && m_open.value(host) < maxConnectionsPerAddress) {
            const std::shared_ptr<Exchange> next = waiting.front();
            waiting.pop_front();
            dispatch(next);
        }
    }

    // Takes the exchange off its connection (which cannot be reused half
    // way through a reply) or out of the queue.
    void abandon(const std::shared_ptr<Exchange> &exchange)
    {
        if (Connection *connection = exchange->connection) {
            connection->takeExchange();
            drop(connection);
            return;
        }
        std::deque<std::shared_ptr<Exchange>> &waiting = m_waiting[exchange->route.host];
        waiting.erase(std::remove(waiting.begin(), waiting.end(), exchange), waiting.end());
    }

    void end(const std::shared_ptr<Exchange> &exchange)
    {
        if (exchange->ended)
            return;
        exchange->ended = true;
        m_running.erase(std::remove(m_running.begin(), m_running.end(), exchange), m_running.end());
        exchange->done.fire();
    }

    // One timer for every exchange's "no bytes for this long" limit. It is
    // left running when an exchange ends early: one needless wake-up after
    // the last request costs less than re-arming it for every request.
    void armTimer(const Exchange &exchange)
    {
        if (exchange.timeout.count() <= 0)
            return;
        const Steady::time_point deadline = exchange.lastActivity + exchange.timeout;
        if (m_timer.isActive() && m_deadline <= deadline)
            return;
        m_deadline = deadline;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now());
        m_timer.start(int(std::max<qint64>(wait.count(), 0)));
    }

    void expireIdle()
    {
        const auto keep = shared_from_this();
        const Steady::time_point now = Steady::now();
        std::vector<std::shared_ptr<Exchange>> expired;
        for (const auto &exchange : m_running) {
            if (exchange->timeout.count() > 0 && now - exchange->lastActivity >= exchange->timeout)
                expired.push_back(exchange);
        }
        for (const auto &exchange : expired) {
            if (exchange->ended)
                continue;
            exchange->timedOut = true;
            abandon(exchange);
            end(exchange);
        }
        for (const auto &exchange : m_running)
            armTimer(*exchange);
    }

    QTimer m_timer;
    Steady::time_point m_deadline;
    QList<std::pair<QUrl, std::optional<Route>>> m_routes;
    QHash<QByteArray, int> m_open;
    QHash<QByteArray, std::vector<Connection *>> m_idle;
    QHash<QByteArray, std::deque<std::shared_ptr<Exchange>>> m_waiting;
    std::vector<std::shared_ptr<Exchange>> m_running;
};

namespace {

Connection::Connection(BeastTransport::Pool *pool, int socket, QByteArray host, bool connecting)
    : QObject(pool), m_pool(pool), m_socket(socket), m_host(std::move(host)), m_connecting(connecting),
      m_read(qintptr(socket), QSocketNotifier::Read)
{
    // The read notifier stays on for the connection's life: while idle it
    // tells of the other end closing, and no request pays for turning it on.
    connect(&m_read, &QSocketNotifier::activated, this, &Connection::readable);
}

void Connection::begin(std::shared_ptr<Exchange> exchange)
{
    m_exchange = std::move(exchange);
    m_exchange->connection = this;
    m_exchange->answered = false;
    m_exchange->resetParser();
    m_sent = 0;
    m_inbox.clear();
    if (m_connecting)
        watchWrite(true);
    else
        flush();
}

void Connection::watchWrite(bool on)
{
    if (!m_write) {
        if (!on)
            return;
        m_write = std::make_unique<QSocketNotifier>(qintptr(m_socket), QSocketNotifier::Write);
        connect(m_write.get(), &QSocketNotifier::activated, this, &Connection::writable);
    }
    m_write->setEnabled(on);
}

void Connection::flush()
{
    const std::string &wire = m_exchange->wire;
    while (m_sent < wire.size()) {
        const ssize_t sent = ::send(m_socket, wire.data() + m_sent, wire.size() - m_sent, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                watchWrite(true);
                return;
            }
            m_pool->broken(this, TransportError::Kind::Network, QString());
            return;
        }
        m_sent += size_t(sent);
        m_exchange->touch();
    }
    watchWrite(false);
}

void Connection::writable()
{
    const auto keep = m_pool->shared_from_this();
    if (!m_exchange) {
        watchWrite(false);
        return;
    }
    if (m_connecting) {
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &error, &length) < 0 || error != 0) {
            m_pool->broken(this, TransportError::Kind::Network, couldNotConnect());
            return;
        }
        m_connecting = false;
        m_exchange->touch();
    }
    flush();
}

void Connection::readable()
{
    const auto keep = m_pool->shared_from_this();
    if (!m_exchange) {
        char byte = 0;
        const ssize_t peeked = ::recv(m_socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        m_pool->closedWhileIdle(this);
        return;
    }
    if (m_connecting) {
        // Only a failed connect makes a connecting socket readable.
        writable();
        return;
    }
    constexpr size_t chunk = 64 * 1024;
    for (;;) {
        const auto space = m_inbox.prepare(chunk);
        const ssize_t received = ::recv(m_socket, space.data(), space.size(), 0);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            m_pool->broken(this, TransportError::Kind::Network, QString());
            return;
        }
        if (received == 0) {
            // The other end closed: the end of a reply that runs to the close,
            // or a connection lost.
            if (m_exchange->answered) {
                beast::error_code error;
                m_exchange->parser->put_eof(error);
                if (!error && m_exchange->parser->is_done()) {
                    finish(false);
                    return;
                }
            }
            m_pool->broken(this, TransportError::Kind::Network, QString());
            return;
        }
        m_inbox.commit(size_t(received));
        m_exchange->answered = true;
        m_exchange->touch();
        if (!parse())
            return;
        // A short read has emptied the socket; the notifier tells of more.
        if (size_t(received) < space.size())
            return;
    }
}

bool Connection::parse()
{
    ReplyParser *parser = &*m_exchange->parser;
    while (m_inbox.size() > 0) {
        beast::error_code error;
        const size_t used = parser->put(m_inbox.data(), error);
        m_inbox.consume(used);
        if (error == http::error::need_more)
            return true;
        if (error) {
            if (error == http::error::body_limit)
                m_pool->broken(this, TransportError::Kind::TooLarge, QString());
            else
                m_pool->broken(this, TransportError::Kind::Network, QStringLiteral("The reply could not be read."));
            return false;
        }
        if (!parser->is_done()) {
            if (used == 0)
                return true;
            continue;
        }
        const int status = parser->get().result_int();
        if (status >= 100 && status < 200 && status != 101) {
            // An interim reply ("100 Continue"): the real one follows.
            m_exchange->resetParser();
            parser = &*m_exchange->parser;
            continue;
        }
        // A reply that came before the whole request went out (or switched
        // protocols) leaves the connection in no state for another request.
        finish(parser->get().keep_alive() && !parser->need_eof() && m_inbox.size() == 0
            && m_sent == m_exchange->wire.size() && status != 101);
        return false;
    }
    return true;
}

void Connection::finish(bool reusable)
{
    http::response<ByteArrayBody> message = m_exchange->parser->release();
    HttpResponse &response = m_exchange->response;
    response.status = message.result_int();
    response.headers.reserve(qsizetype(std::distance(message.begin(), message.end())));
    for (const auto &field : message) {
        const beast::string_view name = field.name_string();
        const beast::string_view value = field.value();
        response.headers.append(
            {QByteArray(name.data(), qsizetype(name.size())), QByteArray(value.data(), qsizetype(value.size()))});
    }
    response.body = std::move(message.body());
    m_pool->completed(this, reusable);
}

QCoro::Task<HttpResponse> exchangeOnce(
    std::shared_ptr<BeastTransport::Pool> pool, const HttpRequest &request, Route route)
{
    auto exchange = std::make_shared<Exchange>();
    exchange->wire = wireRequest(request, route);
    exchange->route = std::move(route);
    exchange->head = request.method == "HEAD";
    exchange->cap = request.maxBodyBytes;
    exchange->timeout = request.timeout;
    pool->start(exchange);
    auto registration = request.cancel.onCancel([pool, weak = std::weak_ptr<Exchange>(exchange)] {
        if (const auto running = weak.lock())
            pool->cancel(running);
    });
    co_await exchange->done;
    registration.reset();

    if (exchange->cancelled)
        throw CancellationError();
    if (exchange->timedOut)
        throw TransportError(TransportError::Kind::Timeout, QString());
    if (exchange->failure)
        throw TransportError(*exchange->failure, exchange->failureDetail);
    HttpResponse response = std::move(exchange->response);
    response.url = request.url;
    co_return response;
}

} // namespace

BeastTransport::BeastTransport(std::shared_ptr<HttpTransport> other)
    : m_pool(std::make_shared<Pool>()), m_other(std::move(other))
{
}

BeastTransport::~BeastTransport() = default;

QCoro::Task<HttpResponse> BeastTransport::send(HttpRequest request)
{
    request.cancel.throwIfCancelled();
    if (!isWebURL(request.url))
        throw TransportError(TransportError::Kind::UnsupportedURL, request.url.scheme());
    const std::shared_ptr<Pool> pool = m_pool;
    const std::shared_ptr<HttpTransport> other = m_other;
    for (int hop = 0;; ++hop) {
        std::optional<Route> route = pool->route(request.url);
        if (!route) {
            HttpResponse response = co_await other->send(std::move(request));
            co_return response;
        }
        HttpResponse response = co_await exchangeOnce(pool, request, std::move(*route));
        std::optional<HttpRequest> next = redirectedRequest(request, response, hop);
        if (!next)
            co_return response;
        request = std::move(*next);
    }
}
