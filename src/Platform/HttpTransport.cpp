/*
 * Holds HTTP helpers for headers, error texts, address checks and redirects, together with the
 * transport over Qt's network access manager. NetworkTransport::send starts a reply and suspends
 * on a latch fired by the reply's finished signal. Cancellation and the size limit set a flag and
 * abort the reply, which then ends through that same signal. After waking, the flags are read
 * before Qt's own error, because an abort alone doesn't tell why it happened.
 */
#include "Platform/HttpTransport.h"

#include "Platform/BeastTransport.h"
#include "Platform/RoutedTransport.h"
#include "Platform/Tasks.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

void HttpRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    // Setting "content-type" over an existing "Content-Type" changes the value but keeps the old
    // spelling and position.
    for (auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    headers.append({name, value});
}

std::optional<QByteArray> HttpResponse::header(const QByteArray &name) const
{
    // The first of several equal names wins; an absent header gives nullopt, a present but empty
    // one an empty array.
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return std::nullopt;
}

// description() reads m_kind and m_detail, so the class must declare both before m_what: members
// are initialised in declaration order.
TransportError::TransportError(Kind kind, QString detail)
    : m_kind(kind), m_detail(std::move(detail)), m_what(description().toUtf8())
{
}

QString TransportError::description() const
{
    switch (m_kind) {
    case Kind::Timeout:
        return QStringLiteral("The request timed out.");
    case Kind::UnsupportedURL:
        return QStringLiteral("unsupported URL");
    case Kind::TooLarge:
        return QStringLiteral("The reply was too large.");
    case Kind::Network:
        break;
    }
    // Only Network gets here; the other kinds have fixed sentences and ignore m_detail.
    return m_detail.isEmpty() ? QStringLiteral("The network connection failed.") : m_detail;
}

bool isWebURL(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

// Returns the follow-up request, or nullopt when the response is itself the answer. With hop
// counted from 0, hops 0 to 49 can redirect and hop 50 can't.
std::optional<HttpRequest> redirectedRequest(const HttpRequest &request, const HttpResponse &response, int hop)
{
    constexpr int maxRedirects = 50;
    const int status = response.status;
    if (!request.followRedirects || hop >= maxRedirects
        || (status != 301 && status != 302 && status != 303 && status != 307 && status != 308))
        return std::nullopt;
    const std::optional<QByteArray> location = response.header("Location");
    if (!location)
        return std::nullopt;
    // Location may be relative: "/b" keeps the scheme and host of the request.
    const QUrl target = request.url.resolved(QUrl::fromEncoded(*location));
    if (!isWebURL(target))
        return std::nullopt;
    if (request.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    HttpRequest next = request;
    // A POST answered with 303 goes on as a GET without a body; after 307 or 308 it stays a POST
    // with its body.
    if (status == 301 || status == 302 || status == 303) {
        if (next.method != "HEAD")
            next.method = "GET";
        next.body.reset();
    }
    next.url = target;
    return next;
}

std::shared_ptr<HttpTransport> HttpTransport::shared()
{
    static std::shared_ptr<HttpTransport> transport = create();
    return transport;
}

std::shared_ptr<HttpTransport> HttpTransport::create()
{
    const auto web = std::make_shared<NetworkTransport>();
    // Both routes get the same NetworkTransport, and so share one access manager.
    return std::make_shared<RoutedTransport>(std::make_shared<BeastTransport>(web), web);
}

NetworkTransport::NetworkTransport(QNetworkAccessManager *manager)
    : m_manager(manager ? manager : new QNetworkAccessManager), m_ownsManager(!manager)
{
}

NetworkTransport::~NetworkTransport()
{
    // A manager passed in by the caller is left alone.
    if (m_ownsManager)
        m_manager->deleteLater();
}

QCoro::Task<HttpResponse> NetworkTransport::send(HttpRequest request)
{
    request.cancel.throwIfCancelled();
    if (!isWebURL(request.url))
        throw TransportError(TransportError::Kind::UnsupportedURL, request.url.scheme());

    QNetworkRequest networkRequest(request.url);
    for (const auto &header : request.headers)
        networkRequest.setRawHeader(header.first, header.second);
    // Zero or less sets no timeout here.
    if (request.timeout.count() > 0)
        networkRequest.setTransferTimeout(int(request.timeout.count()));
    // Qt follows redirects inside the one reply, so redirectedRequest() plays no part here.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
        request.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                : QNetworkRequest::ManualRedirectPolicy);
    if (!request.useCookies) {
        networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    }

    QNetworkReply *reply = nullptr;
    if (request.method == "GET")
        reply = m_manager->get(networkRequest);
    else if (request.method == "HEAD")
        reply = m_manager->head(networkRequest);
    else
        reply = m_manager->sendCustomRequest(networkRequest, request.method, request.body.value_or(QByteArray()));

    struct Outcome {
        Latch done;
        bool cancelled = false;
        bool tooLarge = false;
    };
    auto outcome = std::make_shared<Outcome>();
    const qint64 cap = request.maxBodyBytes;
    QObject::connect(reply, &QNetworkReply::finished, reply, [outcome] { outcome->done.fire(); });
    // An announced total over the cap ends the transfer early; an unknown total is -1 and never
    // trips the check. The flag is set before abort(), which can emit finished at once.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [outcome, reply, cap](qint64 received, qint64 total) {
        if (cap > 0 && !outcome->tooLarge && (received > cap || total > cap)) {
            outcome->tooLarge = true;
            reply->abort();
        }
    });
    auto registration = request.cancel.onCancel([outcome, reply] {
        outcome->cancelled = true;
        reply->abort();
    });

    co_await outcome->done;
    // The cancel callback holds the raw reply pointer, so its registration goes before the reply
    // is released.
    registration.reset();
    reply->deleteLater();

    if (outcome->cancelled)
        throw CancellationError();
    if (outcome->tooLarge)
        throw TransportError(TransportError::Kind::TooLarge, QString());

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const auto error = reply->error();
    // A 404 also sets an error on the reply, but it has a status and is returned as a normal
    // response. Without a status, no HTTP answer arrived.
    if (!statusAttribute.isValid()) {
        if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
            throw TransportError(TransportError::Kind::Timeout, reply->errorString());
        throw TransportError(TransportError::Kind::Network, reply->errorString());
    }
    // Cancellation and the cap were ruled out above, so an abort at this point is the transfer
    // timeout striking after the headers came.
    if (error == QNetworkReply::OperationCanceledError)
        throw TransportError(TransportError::Kind::Timeout, reply->errorString());

    HttpResponse response;
    response.status = statusAttribute.toInt();
    response.url = reply->url();
    for (const auto &pair : reply->rawHeaderPairs())
        response.headers.append(pair);
    response.body = reply->readAll();
    // Checks the bytes actually read as well; a body of exactly the cap passes.
    if (cap > 0 && response.body.size() > cap)
        throw TransportError(TransportError::Kind::TooLarge, QString());
    co_return response;
}
