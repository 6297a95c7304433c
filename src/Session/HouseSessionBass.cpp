// The bass control: finding the chosen room's speaker on the local network,
// reading its level and writing changes to it.
#include "Session/HouseSession.h"

#include <cmath>

using namespace std::chrono_literals;

// Turns a slider value from 0 to 1 into one of the whole levels from -10 to 10. For 0.62 the sum
// is 2.4, so the level is 2.
void HouseSession::setBass(double value)
{
    if (!canAdjustBass())
        return;
    int level = 0;
    // Written as a negated test because every comparison with a NaN is false; one that got through
    // to the last branch would make the conversion to int undefined.
    if (!(value > 0)) // 0 or less, or not a number
        level = -10;
    else if (value >= 1)
        level = 10;
    else
        level = int(std::round(value * 20.0 - 10.0));
    // Stores the rounded level, not the raw value, so the control shows what will be sent: 0.62
    // becomes 0.6. This happens before the speaker has answered, and writeBass puts it back if the
    // write fails.
    storeBass((level + 10) / 20.0);
    if (m_demo || !m_bassControl.host || !m_activeGroupID)
        return;
    setBassNote(std::nullopt);
    const QString room = *m_activeGroupID;
    const QString host = *m_bassControl.host;
    // This change overtakes the one before: that one's write is not sent if
    // it still waits, and ends before this one is sent if it is on its way.
    m_bassControl.writes.start(
        [this, room, host, level](LatestTask::Run run) { return writeBass(room, host, level, run); }, m_lifetime);
}

// Waits briefly, writes the level, then reads it back and takes the speaker's own answer as the
// new confirmed value.
QCoro::Task<void> HouseSession::writeBass(QString room, QString host, int level, LatestTask::Run run)
{
    // A newer change ends this wait early. The exception is swallowed because the check below
    // already decides whether this write still counts.
    try {
        co_await m_clock.sleep(250ms, run.whileLatest);
    } catch (const CancellationError &) {
    }
    auto current = [&] { return run.isLatest() && m_activeGroupID == room; };
    bool failed = false;
    if (current()) {
        // Uses the run's general token, not the one for the wait, so a newer change does not by
        // itself abandon a write already on its way.
        const bool written = co_await cancellable(m_bassConnection.write(host, level), run.token);
        if (current()) {
            if (!written) {
                failed = true;
            } else {
                const std::optional<int> reading = co_await cancellable(m_bassConnection.read(host), run.token);
                // No answer and a level outside the range both count as failure, even though the
                // write itself was reported as done.
                if (!reading || *reading < -10 || *reading > 10) {
                    failed = true;
                } else if (current()) {
                    // This is the value a later failed write falls back to. A reading of -4 gives
                    // 0.3.
                    m_bassControl.confirmed = (*reading + 10) / 20.0;
                    storeBass(m_bassControl.confirmed);
                }
            }
        }
    }
    // Returns to the last confirmed value and gives up the host, so setBass sends nothing more
    // until a refresh finds the speaker again.
    if (failed && current()) {
        StateBatch batch(*this);
        storeBass(m_bassControl.confirmed);
        setBassNote(QStringLiteral("Bass could not be changed. Check the speaker’s connection and retry."));
        setBassTarget(std::nullopt, m_bassControl.groupID);
    }
}

QCoro::Task<void> HouseSession::refreshBassControl()
{
    resetBassControl();
    // Taken after the reset and compared after the waits, so an older refresh cannot overwrite the
    // result of a newer one.
    const QUuid request = m_bassControl.requestID;
    if (m_demo)
        co_return;
    const SonosGroup *room = group(m_activeGroupID);
    if (!room)
        co_return;
    const QString roomID = room->id;
    const QString coordinator = room->coordinatorId;
    setFindingBass(true);

    std::optional<QString> candidate;
    std::optional<int> level;
    for (const auto &player : std::as_const(m_house.players)) {
        if (player.id == coordinator) {
            candidate = player.localHost();
            break;
        }
    }
    if (candidate)
        level = co_await cancellable(m_bassConnection.read(*candidate), m_lifetime);
    // Covers both a missing address and a known one that did not answer.
    if (!level) {
        // A guest looks only among the addresses already held; the network search is for the other
        // case.
        if (m_guest) {
            SpeakerHostMap hosts;
            for (auto it = m_guestHosts.constBegin(); it != m_guestHosts.constEnd(); ++it)
                hosts.insert(it.key(), it.value());
            candidate = LocalBassConnection::host(coordinator, hosts);
        } else {
            const SpeakerSearch search = co_await cancellable(m_bassConnection.discover(), m_lifetime);
            const SpeakerHostMap found = search.hosts;
            candidate = LocalBassConnection::host(coordinator, found);
        }
        if (candidate)
            level = co_await cancellable(m_bassConnection.read(*candidate), m_lifetime);
    }
    // The request, the room and the session must all still stand, as any of them may have changed
    // during the reads.
    if (!m_lifetime.isCancelled() && m_bassControl.requestID == request && m_activeGroupID == roomID) {
        if (candidate && level && *level >= -10 && *level <= 10) {
            StateBatch batch(*this);
            setBassTarget(candidate, roomID);
            m_bassControl.confirmed = (*level + 10) / 20.0;
            storeBass(m_bassControl.confirmed);
        } else {
            setBassNote(QStringLiteral("Connect this device and your Sonos speaker to the same Wi-Fi, then retry."));
        }
    }
    // The room is not compared here: after a room change without a newer request, the searching
    // state must still end.
    if (m_bassControl.requestID == request)
        setFindingBass(false);
}
