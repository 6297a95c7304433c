// Regrouping rooms.
#include "Session/HouseSession.h"

#include "Platform/Attempt.h"
#include "Platform/HttpTransport.h"
#include "Session/ErrorText.h"
#include "Session/RoomMembershipChange.h"
#include "Sonos/SonosClient.h"
#include "Sonos/SonosError.h"


// Changes which speakers play together in the chosen room and reports whether the house ended up
// with exactly that selection. The outer method takes the lock that blocks other room and playback
// actions, and regroup() does the work. That sends the changes to the speakers in guest mode or to
// the cloud otherwise, rereads the house and compares the result. Errors thrown on the way are
// gathered in one place, which refreshes the house and then explains the failure.
QCoro::Task<bool> HouseSession::groupRooms(QSet<QString> selection)
{
    if (m_changingRooms)
        co_return false;
    const SonosGroup *chosen = group(m_activeGroupID);
    if (!chosen)
        co_return false;
    // A copy, because `chosen` points at the current group data, which is replaced while the
    // regrouping runs.
    const SonosGroup room = *chosen;
    setChangingRooms(true);
    const QUuid connection = m_connectionID;
    // Fresh stamps make room reads already under way drop their results, which would describe the
    // old grouping.
    m_roomRefreshID = QUuid::createUuid();
    m_playbackRefreshID = QUuid::createUuid();
    setNote(std::nullopt);
    const bool result = co_await regroup(room, selection, connection, m_lifetime);
    // After a change of connection the flag is no longer this call's to clear.
    if (m_connectionID == connection)
        setChangingRooms(false);
    co_return result;
}

QCoro::Task<bool> HouseSession::regroup(SonosGroup room, QSet<QString> selection, QUuid connection, CancelToken token)
{
    // Checked before and after the network steps: a new connection or a cancelled token ends the
    // work without touching the state.
    auto gate = [&] { return m_connectionID == connection && !token.isCancelled(); };
    std::exception_ptr failure;
    std::optional<RoomMembershipChange> change;
    try {
        // Building the change can throw. The error is stored because co_await is not allowed
        // inside a catch block, and the recovery below needs it.
        change.emplace(room, selection, m_house.players);
    } catch (...) {
        failure = std::current_exception();
    }

    if (!failure) {
        // The selection matches the present group, so it counts as done without any request.
        if (change->added.isEmpty() && change->removed.isEmpty())
            co_return true;
        invalidatePlaybackCommand();
        m_conversationRequestID = QUuid::createUuid();
        setChangingConversation(false);
        if (m_demo) {
            setGroups(change->simulatedGroups(m_house.groups, m_house.players));
            showPreviewRoomVolume();
            co_return true;
        }
        // A speaker that will be in the new group, used to find that group again after the reread.
        // It is the coordinator if it stays; if coordinator A leaves and the members are B and C,
        // it is the first of them.
        const QString anchor = change->members.contains(room.coordinatorId) ? room.coordinatorId : change->members.first();
        auto apply = [&]() -> QCoro::Task<bool> {
            bool followRegrouped = false;
            if (m_guest) {
                // A speaker without a known address throws, which attempt() below turns into the
                // common failure path.
                auto hostOf = [&](const QString &id) {
                    const auto host = m_guestHosts.constFind(id);
                    if (host == m_guestHosts.constEnd())
                        throw cannotConnectToHost();
                    return *host;
                };
                // Joins come first because they name the old coordinator, which must still lead
                // the group. To turn A and B, led by A, into B and C: C joins A, then A hands over
                // to B.
                for (const QString &id : std::as_const(change->added)) {
                    if (!gate())
                        co_return false;
                    const QString host = hostOf(id);
                    const bool joined = co_await m_localHouse.join(room.coordinatorId, host, token);
                    if (!joined)
                        throw cannotConnectToHost();
                }
                for (const QString &id : std::as_const(change->removed)) {
                    // The coordinator cannot simply be separated here; it hands the group to the
                    // anchor in the last step.
                    if (id == room.coordinatorId)
                        continue;
                    if (!gate())
                        co_return false;
                    const QString host = hostOf(id);
                    const bool separated = co_await m_localHouse.separate(host, token);
                    if (!separated)
                        throw cannotConnectToHost();
                }
                if (change->removed.contains(room.coordinatorId)) {
                    if (!gate())
                        co_return false;
                    const QString host = hostOf(room.coordinatorId);
                    const bool delegated = co_await m_localHouse.delegate(anchor, host, token);
                    if (!delegated)
                        throw cannotConnectToHost();
                }
                if (!gate())
                    co_return false;
                // Noted before the reread, which may itself choose another room.
                const bool chosenBeforeReread = m_activeGroupID == room.id;
                co_await refreshGuestHouse(GuestRefresh::roomsOnly, token);
                if (!gate())
                    co_return false;
                // Speakers give a group a new id when its members change, so
                // the re-read may have chosen another room only because the
                // old id is gone; the regrouped room is still the one chosen.
                followRegrouped = chosenBeforeReread && !group(room.id);
            } else {
                co_await m_roomAPI->modifyGroup(room.id, change->added, change->removed, change->members, token);
                if (!gate())
                    co_return false;
                // The household id may have been cleared while the change was being sent.
                if (!m_house.id)
                    throw SonosError::authorization();
                const GroupsResponse reply = co_await m_roomAPI->groups(*m_house.id, token);
                if (!gate())
                    co_return false;
                setGroups(reply.groups);
                setPlayers(reply.players);
            }
            // Verification on the re-read house.
            const SonosGroup *found = nullptr;
            for (const auto &candidate : std::as_const(m_house.groups)) {
                if (candidate.playerIds.contains(anchor)) {
                    found = &candidate;
                    break;
                }
            }
            if (!found)
                throw RoomMembershipChange::SelectionError(RoomMembershipChange::SelectionError::Kind::roomUnavailable);
            const SonosGroup regrouped = *found;
            // Follows the regrouped room if the old one is still chosen, if its id vanished in the
            // reread, or if its coordinator left. A choice of another room otherwise stands.
            if (m_activeGroupID == room.id || followRegrouped || change->removed.contains(room.coordinatorId))
                setActiveGroupID(regrouped.id);
            const QSet<QString> members(regrouped.playerIds.begin(), regrouped.playerIds.end());
            // Compared as sets, so order does not matter. Asking for A, B and C and getting only A
            // and B ends in the note below and false.
            if (members == selection) {
                // This entry is kept under the old group id and was made for the old members.
                if (m_conversationVolumes.contains(room.id)) {
                    auto volumes = m_conversationVolumes;
                    volumes.remove(room.id);
                    setConversationVolumes(volumes);
                }
                m_guestSpeakers->forgetLowering(room.id);
                startDetachedPlaybackRead();
                co_return true;
            }
            setNote(QStringLiteral("Some rooms could not join. The list shows the current group; choose rooms and try again."));
            co_return false;
        };
        const Attempt<bool> applied = co_await attempt(apply());
        // A value of false also returns here: a partial result has set its note, and a closed gate
        // needs none. Thrown errors go on to the recovery.
        if (applied.value)
            co_return *applied.value;
        failure = applied.failure;
    }

    if (gate()) {
        // Some speakers may have changed before the error, so the house is read again. The note
        // comes afterwards because a successful refresh clears notes.
        co_await refresh(token);
        if (gate())
            setNote(QStringLiteral("Rooms could not be grouped. ") + errorDescription(failure));
    }
    co_return false;
}
