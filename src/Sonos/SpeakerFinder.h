#pragma once

#include "Platform/Cancellation.h"
#include "Platform/Clock.h"
#include "Platform/ServiceDiscovery.h"
#include "Sonos/SpeakerHosts.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

// Finds the Sonos speakers on the local network: browses for "_sonos._tcp."
// in "local.", resolves every service found and maps each service name to the
// speaker's host (its IPv4 address, else its host name). One lookup runs at a
// time; callers that ask while it runs join it and get the same map. A lookup
// ends at its newest deadline: 8 s after it starts, after a caller joins or
// after a batch of services is found, 0.5 s after the last outstanding
// resolution ends. A browse that cannot search because the mDNS daemon is not
// running ends the lookup at once, with that failure. Lives on the main
// thread.
class SpeakerFinder : public QObject, private ServiceBrowseDelegate {
    Q_OBJECT
public:
    explicit SpeakerFinder(std::shared_ptr<ServiceDiscovery> discovery = ServiceDiscovery::system(),
        Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~SpeakerFinder() override;

    // The single finder of the process, made on first use.
    static SpeakerFinder &shared();

    // Service name -> host. Never fails: empty hosts mean nothing was found,
    // after a second lookup, or that the search could not run (the failure
    // says why; no second lookup then). Call it on the main thread.
    QCoro::Task<SpeakerSearch> hosts();

    static constexpr auto lookupDeadline = std::chrono::milliseconds(8000);
    static constexpr auto settleDelay = std::chrono::milliseconds(500);
    static constexpr auto resolveTimeout = std::chrono::milliseconds(5000);

private:
    struct Waiter;

    QCoro::Task<SpeakerSearch> lookup();
    void begin(std::shared_ptr<Waiter> waiter);
    void arm(std::chrono::milliseconds after);
    void finish();
    void resolutionTimedOut(quint64 service);
    static std::optional<QString> ipv4(const ResolvedService &service);

    static QCoro::Task<void> deadline(QPointer<SpeakerFinder> finder, Clock *clock, std::chrono::milliseconds after,
        qint64 generation, CancelToken cancel);
    static QCoro::Task<void> resolutionDeadline(
        QPointer<SpeakerFinder> finder, Clock *clock, quint64 service, CancelToken cancel);

    void serviceFound(quint64 service, const QString &name, bool moreComing) override;
    void serviceResolved(quint64 service, const ResolvedService &resolved) override;
    void serviceDidNotResolve(quint64 service) override;
    void browseFailed(DiscoveryFailure failure) override;

    std::shared_ptr<ServiceDiscovery> m_discovery;
    Clock &m_clock;

    std::unique_ptr<ServiceBrowse> m_browser;
    // Services found in the running lookup: their names by number.
    QHash<quint64, QString> m_services;
    QSet<quint64> m_resolving;
    SpeakerHostMap m_addresses;
    std::optional<DiscoveryFailure> m_failure;
    std::vector<std::shared_ptr<Waiter>> m_waiters;
    qint64 m_generation = 0;

    // The pending deadline's sleep; replaced by each arm.
    CancelToken m_deadlineCancel;
    // The resolution time limits of the running lookup, one child per service.
    CancelToken m_lookupCancel;
    QHash<quint64, CancelToken> m_resolutionCancels;
};
