#pragma once

#include "Platform/Cancellation.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include "Platform/DescribedError.h"

#include <exception>
#include <memory>
#include <optional>
#include <utility>

class QNetworkAccessManager;

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    std::optional<QByteArray> body;
    // No bytes for this long ends the exchange with a time-out; zero: none.
    std::chrono::milliseconds timeout{0};
    // A reply body longer than this, or announced longer (Content-Length),
    // ends the exchange with TransportError::Kind::TooLarge. Zero or less: no
    // cap, in every transport. A HEAD probe sets 0: its reply announces the
    // length of a body it never sends, which the cap would otherwise refuse.
    qint64 maxBodyBytes = 8 * 1024 * 1024;
    bool followRedirects = true;
    // When false, no cookie is sent and none the reply sets is kept.
    bool useCookies = true;
    CancelToken cancel;

    void setHeader(const QByteArray &name, const QByteArray &value);
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;
    QUrl url;

    // Case-insensitive; absent when the reply has no such header.
    std::optional<QByteArray> header(const QByteArray &name) const;
    bool isSuccess() const { return status >= 200 && status <= 299; }
};

// A failure below HTTP: no connection, a time-out, a refused address or an
// oversized body. Cancellation is reported as CancellationError instead.
class TransportError : public DescribedError {
public:
    enum class Kind { Network, Timeout, UnsupportedURL, TooLarge };

    TransportError(Kind kind, QString detail);
    Kind kind() const { return m_kind; }
    QString detail() const { return m_detail; }
    // The user's sentence.
    QString description() const override;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QString m_detail;
    QByteArray m_what;
};

// Runs one HTTP exchange. Only http and https addresses are ever fetched.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual QCoro::Task<HttpResponse> send(HttpRequest request) = 0;

    // The process-wide transport: speaker requests through BeastTransport,
    // the others through the shared network access manager.
    static std::shared_ptr<HttpTransport> shared();
    // A new transport that routes as the process-wide one does.
    static std::shared_ptr<HttpTransport> create();
};

class NetworkTransport : public HttpTransport {
public:
    explicit NetworkTransport(QNetworkAccessManager *manager = nullptr);
    ~NetworkTransport() override;

    QCoro::Task<HttpResponse> send(HttpRequest request) override;
    QNetworkAccessManager *manager() const { return m_manager; }

private:
    QNetworkAccessManager *m_manager;
    bool m_ownsManager;
};

// True for absolute http and https URLs with a host.
bool isWebURL(const QUrl &url);

// The request to send after `response` to `request` (the `hop`th redirect so
// far), followed as NetworkTransport follows it: absent when the reply is no
// redirect, the request does not follow redirects, the chain is too long, or
// the target is no web address or leads from https down to http. 301, 302 and
// 303 continue as a GET without a body (a HEAD stays one).
std::optional<HttpRequest> redirectedRequest(const HttpRequest &request, const HttpResponse &response, int hop);
