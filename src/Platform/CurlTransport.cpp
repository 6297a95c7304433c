#include "Platform/CurlTransport.h"

#include "Platform/Tasks.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

using Steady = std::chrono::steady_clock;

namespace {

constexpr long maxConnectionsPerHost = 6;
constexpr int maxRedirects = 50;

// One exchange on one easy handle, shared by the awaiting coroutine and the
// engine while it runs. The handle goes back to its engine's pool after.
struct Transfer {
    std::function<void(CURL *)> giveBack;
    CURL *easy = nullptr;
    curl_slist *headerList = nullptr;
    QByteArray requestBody;
    HttpResponse response;
    qint64 cap = 0;
    std::chrono::milliseconds timeout{0};
    Steady::time_point lastActivity = Steady::now();
    CURLcode result = CURLE_OK;
    bool tooLarge = false;
    bool timedOut = false;
    bool cancelled = false;
    Latch done;

    Transfer() = default;
    Transfer(const Transfer &) = delete;
    Transfer &operator=(const Transfer &) = delete;
    ~Transfer()
    {
        if (easy)
            giveBack(easy);
        curl_slist_free_all(headerList);
    }
};

// White space off both ends of [begin, end).
std::pair<const char *, const char *> trimmed(const char *begin, const char *end)
{
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (begin < end && space(*begin))
        ++begin;
    while (end > begin && space(end[-1]))
        --end;
    return {begin, end};
}

size_t onHeader(char *data, size_t size, size_t count, void *user)
{
    auto *transfer = static_cast<Transfer *>(user);
    const size_t length = size * count;
    transfer->lastActivity = Steady::now();
    const auto [begin, end] = trimmed(data, data + length);
    const QByteArrayView line(begin, end - begin);
    // A status line starts the headers of a (possibly interim) response.
    if (line.startsWith("HTTP/")) {
        transfer->response.headers.clear();
        return length;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return length;
    const auto [nameBegin, nameEnd] = trimmed(begin, begin + colon);
    const auto [valueBegin, valueEnd] = trimmed(begin + colon + 1, end);
    const QByteArrayView name(nameBegin, nameEnd - nameBegin);
    const QByteArrayView value(valueBegin, valueEnd - valueBegin);
    if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
        bool ok = false;
        const qint64 announced = value.toLongLong(&ok);
        if (transfer->cap > 0 && announced > transfer->cap) {
            transfer->tooLarge = true;
            return 0;
        }
        // The body is collected in one buffer of the announced size (within
        // the cap) instead of growing with each piece.
        constexpr qint64 reservedAtMost = 4 * 1024 * 1024;
        if (ok && announced > 0)
            transfer->response.body.reserve(qsizetype(std::min(announced, reservedAtMost)));
    }
    transfer->response.headers.append({name.toByteArray(), value.toByteArray()});
    return length;
}

size_t onBody(char *data, size_t size, size_t count, void *user)
{
    auto *transfer = static_cast<Transfer *>(user);
    const size_t length = size * count;
    transfer->lastActivity = Steady::now();
    if (transfer->cap > 0 && transfer->response.body.size() + qint64(length) > transfer->cap) {
        transfer->tooLarge = true;
        return 0;
    }
    transfer->response.body.append(data, qsizetype(length));
    return length;
}

void initialiseCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

// The multi handle and its sockets and timers on the Qt event loop.
class CurlTransport::Engine : public QObject, public std::enable_shared_from_this<Engine> {
public:
    Engine()
    {
        initialiseCurl();
        m_multi = curl_multi_init();
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &Engine::onSocket);
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &Engine::onTimer);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
        curl_multi_setopt(m_multi, CURLMOPT_MAX_HOST_CONNECTIONS, maxConnectionsPerHost);
        m_curlTimer.setSingleShot(true);
        connect(&m_curlTimer, &QTimer::timeout, this, [this] { drive(CURL_SOCKET_TIMEOUT, 0); });
        m_idleTimer.setSingleShot(true);
        connect(&m_idleTimer, &QTimer::timeout, this, &Engine::expireIdle);
        m_handOver.setSingleShot(true);
        connect(&m_handOver, &QTimer::timeout, this, [this] { drive(CURL_SOCKET_BAD, 0); });
    }

    ~Engine() override
    {
        m_closing = true;
        for (const auto &transfer : std::as_const(m_running))
            curl_multi_remove_handle(m_multi, transfer->easy);
        for (CURL *easy : m_spare)
            curl_easy_cleanup(easy);
        curl_multi_cleanup(m_multi);
    }

    // An easy handle in its default state: a spare one when there is one.
    CURL *takeHandle()
    {
        CURL *easy = nullptr;
        if (m_spare.empty()) {
            easy = curl_easy_init();
        } else {
            easy = m_spare.back();
            m_spare.pop_back();
            curl_easy_reset(easy);
        }
        if (easy) {
            curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &Engine::onClose);
            curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
        }
        return easy;
    }

    // The URL as curl takes it. A speaker is asked at the same few addresses
    // over and over; encoding a QUrl takes longer than comparing two.
    const QByteArray &encoded(const QUrl &url)
    {
        for (const auto &[known, bytes] : m_encoded) {
            if (known == url)
                return bytes;
        }
        constexpr qsizetype kept = 16;
        if (m_encoded.size() >= kept)
            m_encoded.removeFirst();
        m_encoded.append({url, url.toEncoded()});
        return m_encoded.last().second;
    }

    void giveBack(CURL *easy)
    {
        constexpr size_t keptSpare = 16;
        if (m_spare.size() < keptSpare)
            m_spare.push_back(easy);
        else
            curl_easy_cleanup(easy);
    }

    bool start(const std::shared_ptr<Transfer> &transfer)
    {
        transfer->lastActivity = Steady::now();
        m_running.insert(transfer->easy, transfer);
        if (curl_multi_add_handle(m_multi, transfer->easy) != CURLM_OK) {
            m_running.remove(transfer->easy);
            return false;
        }
        armIdleCheck();
        // Let curl send at once instead of on its zero time-out a turn later.
        // On a fast link the reply may be read in the same call: this
        // transfer then ends here and its awaiter goes on without waiting for
        // a turn of the event loop; anything else that ended meanwhile is
        // handed over on the next turn.
        int running = 0;
        curl_multi_socket_action(m_multi, CURL_SOCKET_TIMEOUT, 0, &running);
        if (takeEnded()) {
            const auto own = std::find(m_ended.begin(), m_ended.end(), transfer);
            if (own != m_ended.end()) {
                m_ended.erase(own);
                finish(transfer);
            }
            if (!m_ended.empty())
                m_handOver.start(0);
        }
        followCurlTimer();
        return true;
    }

    // Takes the transfer out of the multi handle and wakes its awaiter; a
    // transfer that already ended is left alone.
    void finish(const std::shared_ptr<Transfer> &transfer)
    {
        if (!m_running.remove(transfer->easy))
            return;
        curl_multi_remove_handle(m_multi, transfer->easy);
        transfer->done.fire();
    }

    void cancel(const std::shared_ptr<Transfer> &transfer)
    {
        const auto keep = shared_from_this();
        if (!m_running.contains(transfer->easy))
            return;
        transfer->cancelled = true;
        finish(transfer);
    }

private:
    // Sets curl's timer to what curl now waits for. curl asks for a zero
    // time-out on every added transfer and does not always take it back once
    // the transfer has ended, which would cost a turn of the event loop per
    // request for nothing.
    void followCurlTimer()
    {
        long milliseconds = -1;
        if (curl_multi_timeout(m_multi, &milliseconds) != CURLM_OK)
            return;
        if (milliseconds < 0)
            m_curlTimer.stop();
        else if (!m_curlTimer.isActive() || m_curlTimer.remainingTime() != milliseconds)
            m_curlTimer.start(int(std::min<long>(milliseconds, 24L * 3600 * 1000)));
    }

    struct Watch {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
        bool wantRead = false;
    };

    static int onSocket(CURL *, curl_socket_t socket, int what, void *user, void *)
    {
        auto *self = static_cast<Engine *>(user);
        if (self->m_closing)
            return 0;
        Watch &watch = self->m_watches[socket];
        watch.wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
        const bool wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
        // Notifiers stay with their descriptor number, so none is deleted
        // while it signals. A read notifier that curl no longer needs stays
        // on until it next fires: a kept-alive connection that is idle
        // between two requests then costs no re-registration.
        if (watch.wantRead && !watch.read) {
            watch.read = new QSocketNotifier(qintptr(socket), QSocketNotifier::Read, self);
            connect(watch.read, &QSocketNotifier::activated, self, [self, socket] { self->readable(socket); });
        }
        if (wantWrite && !watch.write) {
            watch.write = new QSocketNotifier(qintptr(socket), QSocketNotifier::Write, self);
            connect(watch.write, &QSocketNotifier::activated, self,
                [self, socket] { self->drive(socket, CURL_CSELECT_OUT); });
        }
        if (watch.read && watch.wantRead)
            watch.read->setEnabled(true);
        if (watch.write)
            watch.write->setEnabled(wantWrite);
        return 0;
    }

    void readable(curl_socket_t socket)
    {
        Watch &watch = m_watches[socket];
        if (!watch.wantRead) {
            watch.read->setEnabled(false);
            return;
        }
        drive(socket, CURL_CSELECT_IN);
    }

    static int onClose(void *user, curl_socket_t socket)
    {
        auto *self = static_cast<Engine *>(user);
        const auto found = self->m_watches.find(socket);
        if (found != self->m_watches.end()) {
            found->wantRead = false;
            if (found->read)
                found->read->setEnabled(false);
            if (found->write)
                found->write->setEnabled(false);
        }
        return ::close(socket);
    }

    static int onTimer(CURLM *, long milliseconds, void *user)
    {
        auto *self = static_cast<Engine *>(user);
        if (self->m_closing)
            return 0;
        if (milliseconds < 0)
            self->m_curlTimer.stop();
        else
            self->m_curlTimer.start(int(std::min<long>(milliseconds, 24L * 3600 * 1000)));
        return 0;
    }

    // Moves the transfers curl reports done to m_ended; whether there are any.
    bool takeEnded()
    {
        int left = 0;
        while (CURLMsg *message = curl_multi_info_read(m_multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            const auto found = m_running.constFind(message->easy_handle);
            if (found == m_running.cend())
                continue;
            (*found)->result = message->data.result;
            m_ended.push_back(*found);
        }
        return !m_ended.empty();
    }

    // Lets curl act on a socket (CURL_SOCKET_TIMEOUT: on its time-out;
    // CURL_SOCKET_BAD: not at all) and wakes the awaiters of what ended.
    void drive(curl_socket_t socket, int flags)
    {
        const auto keep = shared_from_this();
        if (socket != CURL_SOCKET_BAD) {
            int running = 0;
            curl_multi_socket_action(m_multi, socket, flags, &running);
        }
        takeEnded();
        // Waking an awaiter may start or cancel other transfers.
        const std::vector<std::shared_ptr<Transfer>> ended = std::move(m_ended);
        m_ended.clear();
        for (const auto &transfer : ended)
            finish(transfer);
        followCurlTimer();
    }

    // One timer for every transfer's "no bytes for this long" limit.
    void armIdleCheck()
    {
        std::optional<Steady::time_point> earliest;
        for (const auto &transfer : std::as_const(m_running)) {
            if (transfer->timeout.count() <= 0)
                continue;
            const Steady::time_point deadline = transfer->lastActivity + transfer->timeout;
            if (!earliest || deadline < *earliest)
                earliest = deadline;
        }
        if (!earliest) {
            m_idleTimer.stop();
            return;
        }
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*earliest - Steady::now());
        m_idleTimer.start(int(std::max<qint64>(wait.count(), 0)));
    }

    void expireIdle()
    {
        const auto keep = shared_from_this();
        const Steady::time_point now = Steady::now();
        std::vector<std::shared_ptr<Transfer>> expired;
        for (const auto &transfer : std::as_const(m_running)) {
            if (transfer->timeout.count() > 0 && now - transfer->lastActivity >= transfer->timeout)
                expired.push_back(transfer);
        }
        for (const auto &transfer : expired) {
            if (!m_running.contains(transfer->easy))
                continue;
            transfer->timedOut = true;
            finish(transfer);
        }
        armIdleCheck();
    }

    CURLM *m_multi = nullptr;
    QTimer m_curlTimer;
    QTimer m_idleTimer;
    QTimer m_handOver;
    std::vector<std::shared_ptr<Transfer>> m_ended;
    std::vector<CURL *> m_spare;
    QList<std::pair<QUrl, QByteArray>> m_encoded;
    QHash<curl_socket_t, Watch> m_watches;
    QHash<CURL *, std::shared_ptr<Transfer>> m_running;
    bool m_closing = false;
};

namespace {

std::shared_ptr<Transfer> prepare(const std::shared_ptr<CurlTransport::Engine> &engine, const HttpRequest &request)
{
    auto transfer = std::make_shared<Transfer>();
    transfer->giveBack = [engine](CURL *easy) { engine->giveBack(easy); };
    transfer->easy = engine->takeHandle();
    if (!transfer->easy)
        throw TransportError(TransportError::Kind::Network, QString());
    CURL *easy = transfer->easy;
    transfer->cap = request.maxBodyBytes;
    transfer->timeout = request.timeout;

    curl_easy_setopt(easy, CURLOPT_URL, engine->encoded(request.url).constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // A zone group state of a large home (tens of KB) is read in one piece.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 65536L);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());

    for (const auto &header : request.headers)
        transfer->headerList = curl_slist_append(transfer->headerList, (header.first + ": " + header.second).constData());
    // The body goes out at once, without waiting for a "100 Continue".
    transfer->headerList = curl_slist_append(transfer->headerList, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headerList);

    if (request.method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
        if (request.method != "POST")
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.constData());
        if (request.body || request.method == "POST") {
            transfer->requestBody = request.body.value_or(QByteArray());
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(transfer->requestBody.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer->requestBody.constData());
        }
    }
    return transfer;
}

QCoro::Task<HttpResponse> perform(std::shared_ptr<CurlTransport::Engine> engine, const HttpRequest &request)
{
    const std::shared_ptr<Transfer> transfer = prepare(engine, request);
    if (!engine->start(transfer))
        throw TransportError(TransportError::Kind::Network, QString());
    auto registration = request.cancel.onCancel([engine, weak = std::weak_ptr<Transfer>(transfer)] {
        if (const auto running = weak.lock())
            engine->cancel(running);
    });
    co_await transfer->done;
    registration.reset();

    if (transfer->cancelled)
        throw CancellationError();
    if (transfer->tooLarge)
        throw TransportError(TransportError::Kind::TooLarge, QString());
    if (transfer->timedOut || transfer->result == CURLE_OPERATION_TIMEDOUT)
        throw TransportError(TransportError::Kind::Timeout, QString());
    if (transfer->result != CURLE_OK)
        throw TransportError(TransportError::Kind::Network, QString::fromUtf8(curl_easy_strerror(transfer->result)));

    long status = 0;
    curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
    HttpResponse response = std::move(transfer->response);
    response.status = int(status);
    response.url = request.url;
    co_return response;
}

// Where a redirect may lead: absent when the reply is no redirect or points
// somewhere NetworkTransport would not follow (no web address, or from https
// down to http); the reply is then the answer.
std::optional<QUrl> redirectTarget(const QUrl &from, const HttpResponse &response)
{
    const int status = response.status;
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
        return std::nullopt;
    const std::optional<QByteArray> location = response.header("Location");
    if (!location)
        return std::nullopt;
    const QUrl target = from.resolved(QUrl::fromEncoded(*location));
    if (!isWebURL(target))
        return std::nullopt;
    if (from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return target;
}

} // namespace

CurlTransport::CurlTransport() : m_engine(std::make_shared<Engine>()) {}

CurlTransport::~CurlTransport() = default;

QCoro::Task<HttpResponse> CurlTransport::send(HttpRequest request)
{
    request.cancel.throwIfCancelled();
    if (!isWebURL(request.url))
        throw TransportError(TransportError::Kind::UnsupportedURL, request.url.scheme());
    const std::shared_ptr<Engine> engine = m_engine;
    for (int hop = 0;; ++hop) {
        HttpResponse response = co_await perform(engine, request);
        const std::optional<QUrl> next
            = request.followRedirects && hop < maxRedirects ? redirectTarget(request.url, response) : std::nullopt;
        if (!next)
            co_return response;
        // 301, 302 and 303 continue as a GET without a body (a HEAD stays one).
        if (response.status == 301 || response.status == 302 || response.status == 303) {
            if (request.method != "HEAD")
                request.method = "GET";
            request.body.reset();
        }
        request.url = *next;
    }
}

RoutedTransport::RoutedTransport(std::shared_ptr<HttpTransport> speakers, std::shared_ptr<HttpTransport> web)
    : m_speakers(std::move(speakers)), m_web(std::move(web))
{
}

bool RoutedTransport::isSpeakerRequest(const HttpRequest &request)
{
    return request.url.scheme() == QLatin1String("http") && request.url.port() == 1400;
}

QCoro::Task<HttpResponse> RoutedTransport::send(HttpRequest request)
{
    HttpTransport &transport = isSpeakerRequest(request) ? *m_speakers : *m_web;
    HttpResponse response = co_await transport.send(std::move(request));
    co_return response;
}
