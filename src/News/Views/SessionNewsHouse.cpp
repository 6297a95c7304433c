/*
 * Answers the news code's questions about the household by forwarding them to a HouseSession. Each
 * forwarding call checks for the session first; without one, queries give an empty or false
 * answer, the setter does nothing, and only newsHost() reports a failure.
 */
#include "News/Views/SessionNewsHouse.h"

#include "News/NewsAlarmClient.h"
#include "Session/HouseSession.h"

SessionNewsHouse::SessionNewsHouse(HouseSession *session) : m_session(session) {}

std::shared_ptr<NewsHouse> SessionNewsHouse::of(HouseSession *session)
{
    return std::make_shared<SessionNewsHouse>(session);
}

std::optional<QString> SessionNewsHouse::newsHouseholdID() const
{
    return m_session ? m_session->newsHouseholdID() : std::nullopt;
}

// The ID is taken by value so that it lives in the coroutine frame across the suspension. A
// failure reaches the caller when it awaits the task, and m_session is not touched after the
// await.
QCoro::Task<QString> SessionNewsHouse::newsHost(QString playerID)
{
    if (!m_session)
        throw NewsAlarmClient::Failure(NewsAlarmClient::Failure::Kind::network);
    const QString host = co_await m_session->newsHost(playerID);
    co_return host;
}

// Keeps the session's player order.
QStringList SessionNewsHouse::playerIDs() const
{
    QStringList ids;
    if (m_session) {
        for (const SonosPlayer &player : m_session->players())
            ids.append(player.id);
    }
    return ids;
}

bool SessionNewsHouse::musicQueueBusy() const { return m_session && m_session->musicQueueBusy(); }

bool SessionNewsHouse::changingRooms() const { return m_session && m_session->changingRooms(); }

bool SessionNewsHouse::choosingRoom() const { return m_session && m_session->choosingRoom(); }

void SessionNewsHouse::setSendingPlaybackCommand(bool sending)
{
    if (m_session)
        m_session->setSendingPlaybackCommand(sending);
}
