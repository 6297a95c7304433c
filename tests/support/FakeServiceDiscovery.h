#pragma once

#include "Platform/ServiceDiscovery.h"

#include <QSet>
#include <QStringList>

#include <memory>

// Service discovery driven by the test: it announces services, resolves or
// fails them, and sees what the code under test asked for. Only the newest
// browse can be driven, and only while it runs; events for a browse that was
// destroyed or has failed are refused (the calls return false).
class FakeServiceDiscovery : public ServiceDiscovery {
public:
    FakeServiceDiscovery();
    ~FakeServiceDiscovery() override;

    std::unique_ptr<ServiceBrowse> browse(
        const QString &type, const QString &domain, ServiceBrowseDelegate &delegate) override;

    int browseCount() const;
    bool isBrowsing() const;
    QString lastType() const;
    QString lastDomain() const;

    // Announces a service to the running browse; returns its number (0 when
    // no browse runs). Numbers are never reused, also across browses.
    quint64 find(const QString &name, bool moreComing = false);
    // Delivers an outcome for a resolution that was asked for and not stopped
    // or failed. A resolved service may be reported again (more addresses).
    bool resolve(quint64 service, const QList<QHostAddress> &addresses, const QString &hostName = {});
    bool failResolving(quint64 service);
    // Ends the running browse as a missing daemon would; no event follows.
    bool failBrowse(DiscoveryFailure failure = DiscoveryFailure::daemonNotRunning);

    // Of the running (or last) browse: resolutions asked for, and stopped.
    QList<quint64> resolveRequests() const;
    QList<quint64> stoppedResolutions() const;

    struct BrowseState {
        ServiceBrowseDelegate *delegate = nullptr;
        QString type, domain;
        bool running = true;
        bool failed = false;
        QSet<quint64> found;
        QList<quint64> resolveRequests;
        QList<quint64> stopped;
        QSet<quint64> pending;
    };

private:
    std::shared_ptr<BrowseState> current() const;

    QList<std::shared_ptr<BrowseState>> m_browses;
    quint64 m_nextService = 1;
};
