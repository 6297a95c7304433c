#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <memory>

// DNS service discovery (mDNS / DNS-SD), reduced to what finding speakers
// needs: browse for one service type, resolve what it finds. Everything runs
// on the thread that started the browse.

// What a service resolved to.
struct ResolvedService {
    QList<QHostAddress> addresses; // in the order learnt
    QString hostName;              // as announced, possibly with trailing dots
};

// Why a browse cannot find anything.
enum class DiscoveryFailure {
    // No mDNS daemon runs (or the one in use went away).
    daemonNotRunning,
};

// Receives the events of one browse. A service is named by the number the
// browse gave it when it was found; each appearance of a service (on each
// interface and protocol) is a service of its own.
class ServiceBrowseDelegate {
public:
    virtual ~ServiceBrowseDelegate() = default;
    // A service appeared. `moreComing` says that further services of the
    // same batch follow at once.
    virtual void serviceFound(quint64 service, const QString &name, bool moreComing) = 0;
    // The service resolved; may come again when more addresses are learnt.
    virtual void serviceResolved(quint64 service, const ResolvedService &resolved) = 0;
    // The service could not be resolved.
    virtual void serviceDidNotResolve(quint64 service) = 0;
    // The browse cannot find anything (more). The last event of the browse:
    // nothing follows it, not even the outcome of a running resolution.
    virtual void browseFailed(DiscoveryFailure failure) = 0;
};

// One running browse. Destroying it stops the search and every resolution:
// no event follows. The delegate must not destroy the browse from inside one
// of its callbacks.
class ServiceBrowse {
public:
    virtual ~ServiceBrowse() = default;
    // Starts resolving a service that this browse found. The outcome comes
    // later, never from inside this call.
    virtual void resolve(quint64 service) = 0;
    // Abandons a resolution; nothing more is reported for it.
    virtual void stopResolving(quint64 service) = 0;
};

class ServiceDiscovery {
public:
    virtual ~ServiceDiscovery() = default;

    // Starts browsing for `type` (such as "_sonos._tcp.") in `domain` (such
    // as "local."). A search that cannot start because no mDNS daemon runs,
    // or whose daemon goes away, is reported through browseFailed; any other
    // failure is not: its browse simply finds nothing. No event comes from
    // inside this call.
    virtual std::unique_ptr<ServiceBrowse> browse(
        const QString &type, const QString &domain, ServiceBrowseDelegate &delegate) = 0;

    // The system's discovery: the Avahi daemon over D-Bus.
    static std::shared_ptr<ServiceDiscovery> system();
};
