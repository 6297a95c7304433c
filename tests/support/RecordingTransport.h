#pragma once

#include "Platform/HttpTransport.h"

#include <QList>

#include <memory>

// Sends through a real network transport, records every request as it was
// handed over (timeouts and caps included) and can shorten time-outs, so a
// test of a stalled server runs in a fraction of the real time-out.
class RecordingTransport : public HttpTransport {
public:
    explicit RecordingTransport(std::shared_ptr<HttpTransport> inner = HttpTransport::create())
        : m_inner(std::move(inner))
    {
    }

    // Every time-out is divided by this before the request is sent.
    void setTimeoutDivisor(int divisor) { m_divisor = divisor > 0 ? divisor : 1; }

    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        m_requests.append(request);
        if (request.timeout.count() > 0)
            request.timeout = std::max(request.timeout / m_divisor, std::chrono::milliseconds(1));
        HttpResponse response = co_await m_inner->send(request);
        co_return response;
    }

    const QList<HttpRequest> &requests() const { return m_requests; }
    void clear() { m_requests.clear(); }

private:
    std::shared_ptr<HttpTransport> m_inner;
    QList<HttpRequest> m_requests;
    int m_divisor = 1;
};
