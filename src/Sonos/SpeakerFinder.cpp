#include "Sonos/SpeakerFinder.h"

#include "Platform/Tasks.h"

#include <QTimer>

using namespace std::chrono_literals;

struct SpeakerFinder::Waiter {
    Latch done;
    SpeakerSearch found;
};

SpeakerFinder::SpeakerFinder(std::shared_ptr<ServiceDiscovery> discovery, Clock &clock, QObject *parent)
    : QObject(parent), m_discovery(std::move(discovery)), m_clock(clock)
{
}

SpeakerFinder::~SpeakerFinder()
{
    // Nobody is left suspended: the running lookup ends with what it has.
    m_deadlineCancel.cancel();
    finish();
}

SpeakerFinder &SpeakerFinder::shared()
{
    // Made on first use and kept for the life of the process.
    static SpeakerFinder *const finder = new SpeakerFinder();
    return *finder;
}

QCoro::Task<SpeakerSearch> SpeakerFinder::hosts()
{
    SpeakerSearch first = co_await lookup();
    if (!first.hosts.isEmpty() || first.failure)
        co_return first;
    SpeakerSearch second = co_await lookup();
    co_return second;
}

QCoro::Task<SpeakerSearch> SpeakerFinder::lookup()
{
    auto waiter = std::make_shared<Waiter>();
    QPointer<SpeakerFinder> self(this);
    // The lookup begins on a later turn of the event loop, never inside the
    // caller's own step.
    QTimer::singleShot(0, [self, waiter] {
        if (self)
            self->begin(waiter);
        else
            waiter->done.fire();
    });
    co_await waiter->done;
    SpeakerSearch found = waiter->found;
    co_return found;
}

void SpeakerFinder::begin(std::shared_ptr<Waiter> waiter)
{
    m_waiters.push_back(std::move(waiter));
    if (!m_browser) {
        m_addresses.clear();
        m_failure.reset();
        m_lookupCancel = CancelToken::create();
        m_browser = m_discovery->browse(QStringLiteral("_sonos._tcp."), QStringLiteral("local."), *this);
    }
    // Also when joining a running lookup: it then ends 8 s after the join at
    // the earliest. A lookup whose browse failed is ending already.
    if (!m_failure)
        arm(lookupDeadline);
}

void SpeakerFinder::arm(std::chrono::milliseconds after)
{
    // Only the newest deadline may end the lookup; the earlier one's sleep
    // is cut short as well.
    const qint64 generation = ++m_generation;
    m_deadlineCancel.cancel();
    m_deadlineCancel = CancelToken::create();
    deadline(QPointer<SpeakerFinder>(this), &m_clock, after, generation, m_deadlineCancel);
}

QCoro::Task<void> SpeakerFinder::deadline(QPointer<SpeakerFinder> finder, Clock *clock,
    std::chrono::milliseconds after, qint64 generation, CancelToken cancel)
{
    try {
        co_await clock->sleep(after, cancel);
    } catch (const CancellationError &) {
        co_return;
    }
    if (finder && finder->m_generation == generation)
        finder->finish();
}

void SpeakerFinder::finish()
{
    m_browser.reset();
    m_services.clear();
    m_resolving.clear();
    m_lookupCancel.cancel();
    m_resolutionCancels.clear();
    // The map stays until the next lookup begins.
    const SpeakerSearch found{m_addresses, m_failure};
    auto waiters = std::move(m_waiters);
    m_waiters.clear();
    for (const auto &waiter : waiters)
        waiter->found = found;
    // Resuming a caller may start its next lookup; that begins on a later
    // turn of the event loop, after this one has ended.
    for (const auto &waiter : waiters)
        waiter->done.fire();
}

void SpeakerFinder::serviceFound(quint64 service, const QString &name, bool moreComing)
{
    if (!m_browser)
        return;
    m_services.insert(service, name);
    m_resolving.insert(service);
    const CancelToken limit = m_lookupCancel.child();
    m_resolutionCancels.insert(service, limit);
    resolutionDeadline(QPointer<SpeakerFinder>(this), &m_clock, service, limit);
    m_browser->resolve(service);
    if (!moreComing)
        arm(lookupDeadline);
}

QCoro::Task<void> SpeakerFinder::resolutionDeadline(
    QPointer<SpeakerFinder> finder, Clock *clock, quint64 service, CancelToken cancel)
{
    try {
        co_await clock->sleep(resolveTimeout, cancel);
    } catch (const CancellationError &) {
        co_return;
    }
    if (finder)
        finder->resolutionTimedOut(service);
}

void SpeakerFinder::resolutionTimedOut(quint64 service)
{
    if (!m_browser || !m_resolving.contains(service))
        return;
    m_browser->stopResolving(service);
    serviceDidNotResolve(service);
}

void SpeakerFinder::serviceResolved(quint64 service, const ResolvedService &resolved)
{
    const auto found = m_services.constFind(service);
    if (found == m_services.cend())
        return;
    QString host = ipv4(resolved).value_or(resolved.hostName);
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    if (!host.isEmpty())
        m_addresses.insert(found.value(), host);
    m_resolutionCancels.take(service).cancel();
    m_resolving.remove(service);
    if (m_resolving.isEmpty())
        arm(settleDelay);
}

void SpeakerFinder::serviceDidNotResolve(quint64 service)
{
    if (!m_services.contains(service))
        return;
    m_resolutionCancels.take(service).cancel();
    m_resolving.remove(service);
    if (m_resolving.isEmpty())
        arm(settleDelay);
}

void SpeakerFinder::browseFailed(DiscoveryFailure failure)
{
    if (!m_browser)
        return;
    m_failure = failure;
    // Nothing more can come, so the lookup ends now rather than at its
    // deadline; on the next turn, as the browse may not be destroyed from
    // inside its own event.
    const qint64 generation = ++m_generation;
    m_deadlineCancel.cancel();
    QTimer::singleShot(0, this, [this, generation] {
        if (m_generation == generation)
            finish();
    });
}

std::optional<QString> SpeakerFinder::ipv4(const ResolvedService &service)
{
    for (const QHostAddress &address : service.addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return address.toString();
    }
    return std::nullopt;
}
