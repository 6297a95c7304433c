/*
 * Browses the local network for services through the Avahi daemon and reports them to a delegate.
 * Each browse has its own poll adapter, client and browser, and gives each appearance of a service
 * an id and an entry in m_services. The delegate's side passes that id to resolve(), and the
 * outcome arrives in a static callback that frees the resolver and reports addresses or a failure.
 * A host that first answers with IPv6 may be reported a second time with its IPv4 address added.
 * The delegate is held by reference, so it must outlive the browse.
 */
#include "Platform/AvahiServiceDiscovery.h"

#include "Platform/AvahiQtPoll.h"
#include "Platform/Logging.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>

#include <QTimer>
#include <QtEndian>

#include <map>

namespace {

// Avahi keeps an IPv4 address in network byte order, while QHostAddress takes a number in host
// order: the bytes 1, 2, 3, 4 have to become 0x01020304. IPv6 is passed on as plain bytes.
QHostAddress hostAddress(const AvahiAddress &address)
{
    if (address.proto == AVAHI_PROTO_INET)
        return QHostAddress(qFromBigEndian<quint32>(address.data.ipv4.address));
    return QHostAddress(address.data.ipv6.address);
}

// Accepts names written with or without the final dot: "local." and "local" both give "local".
QByteArray withoutTrailingDot(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.endsWith('.'))
        bytes.chop(1);
    return bytes;
}

class AvahiBrowse;

// One appearance of a service (its interface and protocol as the browser
// reported them) and the lookups running for it.
struct AvahiFoundService {
    // Static callbacks receive only the service as their userdata and reach the browse through
    // this pointer.
    AvahiBrowse *browse = nullptr;
    quint64 id = 0;
    AvahiIfIndex interface = AVAHI_IF_UNSPEC;
    AvahiProtocol protocol = AVAHI_PROTO_UNSPEC;
    QByteArray name, type, domain;
    AvahiServiceResolver *resolver = nullptr;
    // Asks for the IPv4 address of a host that first resolved to IPv6.
    AvahiHostNameResolver *hostResolver = nullptr;
    ResolvedService resolved;
    // True while a failure to create the resolver waits to be reported. It holds off another
    // resolve(), and stop() clears it to withdraw the report.
    bool failurePending = false;

    // Freeing a resolver also ends its callbacks, so a stopped lookup reports nothing more. The
    // entry itself stays, and resolve() can start again with the same id.
    void stop()
    {
        if (resolver)
            avahi_service_resolver_free(std::exchange(resolver, nullptr));
        if (hostResolver)
            avahi_host_name_resolver_free(std::exchange(hostResolver, nullptr));
        failurePending = false;
    }
};

class AvahiBrowse : public QObject, public ServiceBrowse {
public:
    AvahiBrowse(const QString &type, const QString &domain, ServiceBrowseDelegate &delegate)
        : m_delegate(delegate)
    {
        int error = 0;
        // Avahi may call clientChanged() before this returns, when m_client is still null.
        m_client = avahi_client_new(m_poll.poll(), AvahiClientFlags(0), &AvahiBrowse::clientChanged, this, &error);
        if (!m_client) {
            qCDebug(lcApi) << "mDNS browsing unavailable:" << avahi_strerror(error);
            if (error == AVAHI_ERR_NO_DAEMON)
                fail(DiscoveryFailure::daemonNotRunning);
            return;
        }
        // With interface and protocol left open, one service can turn up several times, for
        // instance over IPv4 and IPv6, and each appearance gets its own id.
        m_browser = avahi_service_browser_new(m_client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
            withoutTrailingDot(type).constData(), withoutTrailingDot(domain).constData(), AvahiLookupFlags(0),
            &AvahiBrowse::browserEvent, this);
        if (!m_browser)
            qCDebug(lcApi) << "mDNS browsing could not start:" << avahi_strerror(avahi_client_errno(m_client));
    }

    ~AvahiBrowse() override
    {
        // Resolvers have to go before the client: avahi_client_free() frees whatever still belongs
        // to it, and stopping them afterwards would free them twice.
        for (auto &[id, service] : m_services)
            service->stop();
        m_services.clear();
        if (m_browser)
            avahi_service_browser_free(m_browser);
        if (m_client)
            avahi_client_free(m_client);
        // m_poll goes last, after every Avahi object that used it.
    }

    void resolve(quint64 id) override
    {
        AvahiFoundService *service = find(id);
        // A repeated call while the service lookup runs, or while its failure is queued, changes
        // nothing. Entries exist only once a browser has reported, so past this test m_client is
        // set.
        if (!service || service->resolver || service->failurePending)
            return;
        // The lookup is tied to the interface and protocol of this appearance, but the address
        // asked for may be of either family, which is why the callback deals with an IPv6 answer.
        service->resolver = avahi_service_resolver_new(m_client, service->interface, service->protocol,
            service->name.constData(), service->type.constData(), service->domain.constData(), AVAHI_PROTO_UNSPEC,
            AVAHI_LOOKUP_NO_TXT, &AvahiBrowse::serviceResolverEvent, service);
        if (service->resolver)
            return;
        // Reported on a later turn of the event loop, as every outcome is.
        service->failurePending = true;
        // The timer's context object drops the call if the browse is destroyed first. The entry is
        // looked up again by id, and a cleared flag means that stopResolving() came in between.
        QTimer::singleShot(0, this, [this, id] {
            AvahiFoundService *failed = find(id);
            if (!failed || !failed->failurePending)
                return;
            failed->failurePending = false;
            if (!m_failed)
                m_delegate.serviceDidNotResolve(id);
        });
    }

    void stopResolving(quint64 id) override
    {
        if (AvahiFoundService *service = find(id))
            service->stop();
    }

private:
    AvahiFoundService *find(quint64 id) const
    {
        auto it = m_services.find(id);
        return it == m_services.end() ? nullptr : it->second.get();
    }

    // Ends the browse: the delegate hears of it on a later turn of the event
    // loop (Avahi may call in from inside one of our own calls), and of
    // nothing else from then on.
    void fail(DiscoveryFailure failure)
    {
        // Both the constructor and clientChanged() can find the daemon missing; only the first
        // report goes through.
        if (m_failed)
            return;
        m_failed = true;
        QTimer::singleShot(0, this, [this, failure] { m_delegate.browseFailed(failure); });
    }

    static void clientChanged(AvahiClient *client, AvahiClientState state, void *userdata)
    {
        if (state != AVAHI_CLIENT_FAILURE)
            return;
        // Uses the client passed in rather than m_client, which is not yet assigned if this runs
        // inside avahi_client_new().
        const int error = avahi_client_errno(client);
        qCDebug(lcApi) << "mDNS client failed:" << avahi_strerror(error);
        // The daemon went away: the browse finds nothing more.
        if (error == AVAHI_ERR_DISCONNECTED || error == AVAHI_ERR_NO_DAEMON)
            static_cast<AvahiBrowse *>(userdata)->fail(DiscoveryFailure::daemonNotRunning);
    }

    static void browserEvent(AvahiServiceBrowser *, AvahiIfIndex interface, AvahiProtocol protocol,
        AvahiBrowserEvent event, const char *name, const char *type, const char *domain, AvahiLookupResultFlags,
        void *userdata)
    {
        auto *self = static_cast<AvahiBrowse *>(userdata);
        if (self->m_failed)
            return;
        switch (event) {
        case AVAHI_BROWSER_NEW: {
            auto service = std::make_unique<AvahiFoundService>();
            service->browse = self;
            service->id = self->m_nextId++;
            service->interface = interface;
            service->protocol = protocol;
            service->name = QByteArray(name);
            service->type = QByteArray(type);
            service->domain = QByteArray(domain);
            const quint64 id = service->id;
            // The entry must be in the map before the delegate is told, since it may call
            // resolve() from inside serviceFound(). The id was copied out because the pointer is
            // empty after the move.
            self->m_services.emplace(id, std::move(service));
            // Avahi reports services one at a time and never says that more
            // are queued.
            self->m_delegate.serviceFound(id, QString::fromUtf8(name), false);
            break;
        }
        case AVAHI_BROWSER_FAILURE:
            qCDebug(lcApi) << "mDNS browsing failed:" << avahi_strerror(avahi_client_errno(self->m_client));
            break;
        // None of these reach the delegate. A removed service keeps its entry, and ids only count
        // up, so one that returns is reported under a new id.
        case AVAHI_BROWSER_REMOVE:
        case AVAHI_BROWSER_CACHE_EXHAUSTED:
        case AVAHI_BROWSER_ALL_FOR_NOW:
            break;
        }
    }

    static void serviceResolverEvent(AvahiServiceResolver *resolver, AvahiIfIndex, AvahiProtocol,
        AvahiResolverEvent event, const char *, const char *, const char *, const char *hostName,
        const AvahiAddress *address, uint16_t, AvahiStringList *, AvahiLookupResultFlags, void *userdata)
    {
        auto *service = static_cast<AvahiFoundService *>(userdata);
        AvahiBrowse *self = service->browse;
        // One answer is enough, though Avahi would keep the resolver running. Clearing the pointer
        // before the delegate is told lets it call resolve() or stopResolving() from its handler
        // without meeting a freed resolver.
        service->resolver = nullptr;
        avahi_service_resolver_free(resolver);
        if (self->m_failed)
            return;
        if (event != AVAHI_RESOLVER_FOUND) {
            self->m_delegate.serviceDidNotResolve(service->id);
            return;
        }
        ResolvedService resolved;
        if (address)
            resolved.addresses.append(hostAddress(*address));
        if (hostName)
            resolved.hostName = QString::fromUtf8(hostName);
        // Kept in the entry so that hostResolverEvent() can add the IPv4 address to what was
        // already reported.
        service->resolved = resolved;
        // Avahi hands back the first address record it sees. When that is an
        // IPv6 address, ask for the host's IPv4 address as well and report
        // again when it comes.
        if (address && address->proto == AVAHI_PROTO_INET6 && hostName && *hostName) {
            // Started before the report below, so a delegate that calls stopResolving() on hearing
            // the first address ends this lookup too. If it can't be created, the IPv6 result
            // simply stands.
            service->hostResolver = avahi_host_name_resolver_new(self->m_client, service->interface,
                service->protocol, hostName, AVAHI_PROTO_INET, AvahiLookupFlags(0), &AvahiBrowse::hostResolverEvent,
                service);
        }
        self->m_delegate.serviceResolved(service->id, resolved);
    }

    static void hostResolverEvent(AvahiHostNameResolver *resolver, AvahiIfIndex, AvahiProtocol,
        AvahiResolverEvent event, const char *, const AvahiAddress *address, AvahiLookupResultFlags, void *userdata)
    {
        auto *service = static_cast<AvahiFoundService *>(userdata);
        service->hostResolver = nullptr;
        avahi_host_name_resolver_free(resolver);
        if (service->browse->m_failed)
            return;
        // A miss is not reported as a failure, because the delegate already has the IPv6 result.
        if (event != AVAHI_RESOLVER_FOUND || !address || address->proto != AVAHI_PROTO_INET)
            return;
        const QHostAddress ipv4 = hostAddress(*address);
        if (service->resolved.addresses.contains(ipv4))
            return;
        service->resolved.addresses.append(ipv4);
        // The second report carries the whole list, the IPv6 address first and the IPv4 one after
        // it, not just the addition.
        ResolvedService resolved = service->resolved;
        service->browse->m_delegate.serviceResolved(service->id, resolved);
    }

    AvahiQtPoll m_poll;
    ServiceBrowseDelegate &m_delegate;
    AvahiClient *m_client = nullptr;
    AvahiServiceBrowser *m_browser = nullptr;
    quint64 m_nextId = 1;
    // Set once the daemon is known to be missing; no event follows.
    bool m_failed = false;
    // Entries stay until the browse ends and are held by pointer, because running lookups carry
    // their raw address as userdata.
    std::map<quint64, std::unique_ptr<AvahiFoundService>> m_services;
};

} // namespace

std::unique_ptr<ServiceBrowse> AvahiServiceDiscovery::browse(
    const QString &type, const QString &domain, ServiceBrowseDelegate &delegate)
{
    // Browsing starts in the constructor, yet a missing daemon is announced only from the event
    // loop, after the caller has received the object.
    return std::make_unique<AvahiBrowse>(type, domain, delegate);
}

std::shared_ptr<ServiceDiscovery> ServiceDiscovery::system()
{
    // Made on first use and then shared; it can serve several browses, as each opens a client of
    // its own.
    static const std::shared_ptr<ServiceDiscovery> discovery = std::make_shared<AvahiServiceDiscovery>();
    return discovery;
}
