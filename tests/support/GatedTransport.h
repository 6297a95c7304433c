#pragma once

#include "Platform/HttpTransport.h"
#include "Platform/Tasks.h"

#include <QList>

#include <memory>

// The test transport of the house-session rigs: sends through another
// transport (the real network one unless given), logs every request, knows
// which are still waiting for their reply, and can hold back the replies of
// chosen requests until the test lets them through, so a test can act while
// a request is in flight and see exactly what its late reply does. Replies go
// on synchronously from release(), so the session's reaction has run when
// release() returns.
class GatedTransport : public HttpTransport {
public:
    explicit GatedTransport(std::shared_ptr<HttpTransport> inner = HttpTransport::create())
        : m_inner(std::move(inner))
    {
    }

    struct Hold {
        QByteArray method;
        QString path;
        Latch latch;
        int arrived = 0; // replies received and held
        bool active = true;
    };
    struct Entry {
        HttpRequest request;
        bool finished = false;
    };

    // Holds every later reply to `method` on the URL path `path`.
    std::shared_ptr<Hold> hold(const QByteArray &method, const QString &path);
    // Lets the held replies through and stops holding.
    void release(const std::shared_ptr<Hold> &hold);
    void releaseAll();

    QCoro::Task<HttpResponse> send(HttpRequest request) override;

    const QList<std::shared_ptr<Entry>> &log() const { return m_log; }
    void clearLog() { m_log.clear(); }
    // Requests sent (and of those, answered) to `method` on `path`.
    int sent(const QByteArray &method, const QString &path) const;
    int answered(const QByteArray &method, const QString &path) const;
    // SOAP actions sent to `host` (and of those, answered).
    int soapSent(const QString &host, const QString &action) const;
    int soapAnswered(const QString &host, const QString &action) const;
    int inFlight() const;

private:
    std::shared_ptr<HttpTransport> m_inner;
    QList<std::shared_ptr<Hold>> m_holds;
    QList<std::shared_ptr<Entry>> m_log;
};
