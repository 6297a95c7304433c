/*
 * Binds the house operations to one transport, so that a caller can replace each with a function
 * of its own. Four of them forward to GuestHouse; joining goes through joinGroup, which builds its
 * own SOAP request.
 */
#include "Sonos/LocalHouseConnection.h"

LocalHouseConnection::LocalHouseConnection() : LocalHouseConnection(live()) {}

LocalHouseConnection::LocalHouseConnection(
    Discover discover, NowPlaying nowPlaying, Join join, Separate separate, Delegate delegate)
    : discover(std::move(discover))
    , nowPlaying(std::move(nowPlaying))
    , join(std::move(join))
    , separate(std::move(separate))
    , delegate(std::move(delegate))
{
}

LocalHouseConnection LocalHouseConnection::live(GuestHouse::Transport transport, SpeakerHostsLookup hosts)
{
    // Each closure holds its own copy of what it captures, since it is called after these
    // parameters are gone.
    return LocalHouseConnection(
        [transport, hosts](CancelToken cancel) { return GuestHouse::discover(hosts, transport, cancel); },
        [transport](QString host, CancelToken cancel) { return GuestHouse::nowPlaying(host, transport, cancel); },
        [transport](QString coordinatorId, QString host, CancelToken cancel) {
            return joinGroup(coordinatorId, host, transport, cancel);
        },
        [transport](QString host, CancelToken cancel) {
            return GuestHouse::transport(QStringLiteral("BecomeCoordinatorOfStandaloneGroup"), host, transport, cancel);
        },
        [transport](QString coordinatorId, QString host, CancelToken cancel) {
            return GuestHouse::delegate(coordinatorId, host, transport, cancel);
        });
}

// Parameters are taken by value so that the coroutine's frame owns them across the co_await.
QCoro::Task<bool> LocalHouseConnection::joinGroup(QString coordinatorId, QString host,
    GuestHouse::Transport transport, CancelToken cancel)
{
    // With the id "A1" the speaker is given the URI "x-rincon:A1".
    const QString body = SpeakerSOAP::setURIEnvelope(QStringLiteral("x-rincon:") + coordinatorId, QString());
    const std::optional<QString> reply = co_await GuestHouse::call(host, GuestHouse::avTransportPath,
        GuestHouse::avTransport + QStringLiteral("#SetAVTransportURI"), body, transport, cancel);
    // Having a reply counts as success; its content is not looked at.
    co_return reply.has_value();
}
