// What the morning news needs of the house: the household that keys its
// schedules and a speaker's confirmed address.
#include "Session/HouseSession.h"

#include "News/NewsAlarmClient.h"

// Gives the household that news schedules are keyed by and finds an address at which a given
// speaker confirms itself. newsHost notes newsHouseholdID at the start, tries the address already
// known, then a search, and throws a network failure if the household changes while it waits.
std::optional<QString> HouseSession::newsHouseholdID() const
{
    if (m_demo || m_house.players.isEmpty())
        return std::nullopt;
    if (m_guest)
        return m_localScope;
    return m_house.id;
}

QCoro::Task<QString> HouseSession::newsHost(QString playerID)
{
    const NewsAlarmClient::Failure network(NewsAlarmClient::Failure::Kind::network);
    const auto household = newsHouseholdID();
    if (!household)
        throw network;
    // Points into m_house.players, so it is used only before the first co_await; the list may be
    // replaced during one.
    const SonosPlayer *speaker = nullptr;
    for (const auto &player : std::as_const(m_house.players)) {
        if (player.id == playerID) {
            speaker = &player;
            break;
        }
    }
    if (!speaker)
        throw network;
    std::optional<QString> candidate;
    if (const auto guest = m_guestHosts.constFind(playerID); guest != m_guestHosts.constEnd())
        candidate = *guest;
    else
        candidate = speaker->localHost();

    bool confirmed = false;
    if (candidate)
        confirmed = co_await isCoordinatorAt(playerID, *candidate);
    if (confirmed) {
        if (newsHouseholdID() != household)
            throw network;
    } else {
        const SpeakerSearch search = co_await cancellable(m_bassConnection.discover(), m_lifetime);
        const SpeakerHostMap found = search.hosts;
        candidate = LocalBassConnection::host(playerID, found);
        if (newsHouseholdID() != household || !candidate)
            throw network;
    }
    // Both paths meet here: an address from the search has not been asked yet, and one confirmed
    // earlier is asked again just before it is handed out.
    const bool final = co_await isCoordinatorAt(playerID, *candidate);
    if (!final || newsHouseholdID() != household)
        throw network;
    co_return *candidate;
}
