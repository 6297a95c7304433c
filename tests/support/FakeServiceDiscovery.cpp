/*
 * Links the test to the browse object held by the code under test through a shared BrowseState.
 * browse() creates the state and returns a FakeBrowse that writes requests into it, while the
 * test's methods read the state and call the delegate. A resolution has to be pending there before
 * the test can deliver its outcome.
 */
#include "support/FakeServiceDiscovery.h"

namespace {
// Shares the state with m_browses, so a test can still read the requests after this object is
// gone.
class FakeBrowse : public ServiceBrowse {
public:
    explicit FakeBrowse(std::shared_ptr<FakeServiceDiscovery::BrowseState> state) : m_state(std::move(state)) {}
    ~FakeBrowse() override
    {
        // From here on the test's events are refused, so the delegate may be destroyed once the
        // browse is.
        m_state->running = false;
        m_state->pending.clear();
    }
    void resolve(quint64 service) override
    {
        // Requests for unknown numbers are logged too, but they do not become pending and so
        // cannot be answered.
        m_state->resolveRequests.append(service);
        if (m_state->found.contains(service))
            m_state->pending.insert(service);
    }
    void stopResolving(quint64 service) override
    {
        m_state->stopped.append(service);
        m_state->pending.remove(service);
    }

private:
    std::shared_ptr<FakeServiceDiscovery::BrowseState> m_state;
};
} // namespace

FakeServiceDiscovery::FakeServiceDiscovery() = default;
FakeServiceDiscovery::~FakeServiceDiscovery() = default;

std::unique_ptr<ServiceBrowse> FakeServiceDiscovery::browse(
    const QString &type, const QString &domain, ServiceBrowseDelegate &delegate)
{
    auto state = std::make_shared<BrowseState>();
    state->delegate = &delegate;
    state->type = type;
    state->domain = domain;
    m_browses.append(state);
    return std::make_unique<FakeBrowse>(state);
}

int FakeServiceDiscovery::browseCount() const { return int(m_browses.size()); }

bool FakeServiceDiscovery::isBrowsing() const
{
    auto state = current();
    return state && state->running;
}

QString FakeServiceDiscovery::lastType() const { return current() ? current()->type : QString(); }
QString FakeServiceDiscovery::lastDomain() const { return current() ? current()->domain : QString(); }

std::shared_ptr<FakeServiceDiscovery::BrowseState> FakeServiceDiscovery::current() const
{
    // Null until browse() has been called once, so callers check it first.
    return m_browses.isEmpty() ? nullptr : m_browses.last();
}

quint64 FakeServiceDiscovery::find(const QString &name, bool moreComing)
{
    auto state = current();
    if (!state || !state->running || state->failed)
        return 0;
    const quint64 service = m_nextService++;
    // Recorded before the delegate is told, because the delegate may call resolve() from inside
    // serviceFound(), and that needs the number to be known.
    state->found.insert(service);
    state->delegate->serviceFound(service, name, moreComing);
    return service;
}

bool FakeServiceDiscovery::resolve(quint64 service, const QList<QHostAddress> &addresses, const QString &hostName)
{
    auto state = current();
    if (!state || !state->running || state->failed || !state->pending.contains(service))
        return false;
    state->delegate->serviceResolved(service, ResolvedService{addresses, hostName});
    return true;
}

bool FakeServiceDiscovery::failResolving(quint64 service)
{
    auto state = current();
    if (!state || !state->running || state->failed || !state->pending.contains(service))
        return false;
    // Removed before the callback, so a new resolve() made inside it stays pending.
    state->pending.remove(service);
    state->delegate->serviceDidNotResolve(service);
    return true;
}

bool FakeServiceDiscovery::failBrowse(DiscoveryFailure failure)
{
    auto state = current();
    if (!state || !state->running || state->failed)
        return false;
    // Set before the callback, so events sent from inside it are refused. `running` stays true
    // until the browse object is destroyed, and isBrowsing() with it.
    state->failed = true;
    state->pending.clear();
    state->delegate->browseFailed(failure);
    return true;
}

QList<quint64> FakeServiceDiscovery::resolveRequests() const
{
    return current() ? current()->resolveRequests : QList<quint64>();
}

QList<quint64> FakeServiceDiscovery::stoppedResolutions() const
{
    return current() ? current()->stopped : QList<quint64>();
}
