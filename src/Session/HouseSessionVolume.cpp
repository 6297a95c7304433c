// Group and per-speaker volume, mute and the conversation volume.
#include "Session/HouseSession.h"

#include "Platform/Attempt.h"
#include "Session/ErrorText.h"
#include "Sonos/SonosClient.h"

#include <cmath>

using namespace std::chrono_literals;

namespace {
// The whole number nearest `value`, halves away from zero.
qint64 rounded(double value) { return qint64(std::round(value)); }

QString everySpeakerNote()
{
    return QStringLiteral("Volume could not change in every speaker. Refresh the room before trying again.");
}

double clampedVolume(double volume)
{
    if (!(volume > 0)) // below 0 or not a number
        return 0;
    return std::min(volume, 100.0);
}
} // namespace

void HouseSession::commitGroupVolume()
{
    setAdjustingGroupVolume(false);
    if (m_demo || m_volumeFixed || m_choosingRoom || m_changingRooms)
        return;
    const QUuid connection = m_connectionID;
    const qint64 volume = rounded(m_volume);
    if (!m_guest) {
        if (!m_activeGroupID)
            return;
        const QString room = *m_activeGroupID;
        startCloudCommand(
            [this, room, volume](CancelToken token) { return m_api->setGroupVolume(room, volume, token); },
            [this, connection, room] { return m_connectionID == connection && m_activeGroupID == room; });
        return;
    }
    const SonosGroup *room = group(m_activeGroupID);
    if (!room)
        return;
    const QString roomID = room->id;
    const QStringList speakers = room->playerIds;
    const auto hosts = m_guestHosts;
    // A later volume in this room overtakes this one: it goes on to no
    // further speaker and says nothing. A volume in another room leaves it
    // alone. A speaker without an address is skipped; one that does not take
    // the volume gets it again where the house is found anew.
    m_guestGroupVolume.start(
        roomID,
        [this, connection, roomID, speakers, hosts, volume](LatestTask::Run run) -> QCoro::Task<void> {
            auto current = [this, connection, run] { return m_connectionID == connection && run.isLatest(); };
            const GuestWrite write = [this, volume](QString host, CancelToken token) {
                return GuestHouse::setVolume(host, volume, m_transport, token);
            };
            QList<std::pair<QString, QString>> missed;
            for (const QString &speaker : speakers) {
                if (!current())
                    co_return;
                const auto host = hosts.constFind(speaker);
                if (host == hosts.constEnd())
                    continue;
                if (!co_await write(*host, run.token))
                    missed.append({speaker, *host});
            }
            if (missed.isEmpty() || !current() || run.token.isCancelled())
                co_return;
            const bool written = co_await writeAgainWhereMoved(roomID, missed, write, run.whileLatest, run.token, current);
            if (!written && current() && !run.token.isCancelled() && m_activeGroupID == roomID)
                setNote(everySpeakerNote());
        },
        m_lifetime);
}

void HouseSession::setPlayerVolume(const QString &playerID, double volume)
{
    // The speaker takes whole numbers only: what is shown is what is sent.
    const double clamped = double(rounded(clampedVolume(volume)));
    auto volumes = m_playerVolumes;
    volumes.insert(playerID, clamped);
    setPlayerVolumes(volumes);
    const QUuid edit = QUuid::createUuid();
    m_playerVolumeEdits.insert(playerID, edit);
    if (auto pending = m_volumeTasks.take(playerID))
        pending.cancel();
    if (m_demo || m_playerFixed.value(playerID, false))
        return;
    std::optional<QString> host;
    if (m_guest) {
        const auto found = m_guestHosts.constFind(playerID);
        if (found == m_guestHosts.constEnd())
            return;
        host = *found;
    }
    auto task = TaskHandle<void>::start(
        [this, playerID, edit, host, clamped](CancelToken token) {
            return sendPlayerVolume(playerID, edit, host, clamped, token);
        },
        m_lifetime);
    if (!task.isFinished())
        m_volumeTasks.insert(playerID, task);
}

QCoro::Task<void> HouseSession::sendPlayerVolume(
    QString playerID, QUuid edit, std::optional<QString> host, double volume, CancelToken token)
{
    try {
        co_await m_clock.sleep(400ms, token);
    } catch (const CancellationError &) {
    }
    if (!token.isCancelled()) {
        if (host) {
            const qint64 whole = rounded(volume);
            const GuestWrite write = [this, whole](QString address, CancelToken cancel) {
                return GuestHouse::setVolume(address, whole, m_transport, cancel);
            };
            auto latest = [this, playerID, edit] { return m_playerVolumeEdits.value(playerID) == edit; };
            bool accepted = co_await write(*host, token);
            if (!accepted && !token.isCancelled() && latest()) {
                const QList<std::pair<QString, QString>> missed{{playerID, *host}};
                accepted = co_await writeAgainWhereMoved(std::nullopt, missed, write, token, token, latest);
            }
            if (!token.isCancelled() && latest() && !accepted)
                setNote(QStringLiteral("Could not change this room’s volume. Check the speaker’s Wi-Fi connection."));
        } else {
            const std::exception_ptr failure =
                (co_await attempt(m_api->setPlayerVolume(playerID, rounded(volume), token))).failure;
            if (failure && !token.isCancelled() && m_playerVolumeEdits.value(playerID) == edit)
                setNote(QStringLiteral("Could not change this room’s volume. ") + errorDescription(failure));
        }
    }
    if (m_playerVolumeEdits.value(playerID) == edit)
        m_volumeTasks.remove(playerID);
}

void HouseSession::toggleMute()
{
    setMuted(!m_muted);
    if (m_demo)
        return;
    const bool muted = m_muted;
    if (!m_guest) {
        if (!m_activeGroupID)
            return;
        const QString room = *m_activeGroupID;
        startCloudCommand([this, room, muted](CancelToken token) { return m_api->setMuted(room, muted, token); });
        return;
    }
    // Every speaker of the room, one after another, as the group volume
    // goes: a speaker mutes only itself, also when it leads a group. One that
    // fails leaves the others to go on; the next read shows what they report.
    // A later press in this room overtakes this one: it goes on to no
    // further speaker and says nothing. A press in another room leaves it
    // alone.
    const SonosGroup *room = group(m_activeGroupID);
    if (!room)
        return;
    const QList<std::pair<QString, QString>> speakers = guestRoomSpeakers(*room);
    if (speakers.isEmpty())
        return;
    const QUuid connection = m_connectionID;
    const QString roomID = room->id;
    m_guestMute.start(
        roomID,
        [this, connection, roomID, speakers, muted](LatestTask::Run run) -> QCoro::Task<void> {
            auto current = [this, connection, run] { return m_connectionID == connection && run.isLatest(); };
            const GuestWrite write = [this, muted](QString host, CancelToken token) {
                return GuestHouse::setMuted(host, muted, m_transport, token);
            };
            QList<std::pair<QString, QString>> missed;
            for (const auto &speaker : speakers) {
                if (!current())
                    co_return;
                if (!co_await write(speaker.second, run.token))
                    missed.append(speaker);
            }
            if (missed.isEmpty() || !current() || run.token.isCancelled())
                co_return;
            // One that does not take it gets it again where the house is
            // found anew.
            const bool written = co_await writeAgainWhereMoved(roomID, missed, write, run.whileLatest, run.token, current);
            if (!written && current() && !run.token.isCancelled())
                setNote((muted ? QStringLiteral("Could not mute every speaker in %1. ")
                               : QStringLiteral("Could not unmute every speaker in %1. "))
                            .arg(roomName(roomID))
                    + QStringLiteral("Check the speakers’ Wi-Fi connection."));
        },
        m_lifetime);
}

QStringList HouseSession::guestRoomHosts(const SonosGroup &room) const
{
    QStringList hosts;
    for (const auto &speaker : guestRoomSpeakers(room))
        hosts.append(speaker.second);
    return hosts;
}

QList<std::pair<QString, QString>> HouseSession::guestRoomSpeakers(const SonosGroup &room) const
{
    QList<std::pair<QString, QString>> speakers;
    QSet<QString> hosts;
    for (const QString &speaker : room.playerIds) {
        QString host = m_guestHosts.value(speaker);
        if (host.isEmpty() && speaker == room.coordinatorId)
            host = guestHost(room.id).value_or(QString());
        if (host.isEmpty() || hosts.contains(host))
            continue;
        hosts.insert(host);
        speakers.append({speaker, host});
    }
    return speakers;
}

QCoro::Task<bool> HouseSession::writeAgainWhereMoved(std::optional<QString> roomID,
    QList<std::pair<QString, QString>> missed, GuestWrite write, CancelToken wait, CancelToken requests,
    std::function<bool()> current)
{
    // A regrouping reads the house itself when it ends.
    if (!m_guest || m_changingRooms)
        co_return false;
    const TaskHandle<void> read = findGuestHouse();
    const Attempt<void> found = co_await attempt(cancellable(read.result(), wait));
    if (found.failure || requests.isCancelled() || !current())
        co_return false;
    bool written = true;
    for (const auto &[speaker, tried] : std::as_const(missed)) {
        std::optional<QString> host;
        if (!roomID) {
            if (m_guestHosts.contains(speaker))
                host = m_guestHosts.value(speaker);
        } else if (const SonosGroup *room = group(roomID)) {
            for (const auto &member : guestRoomSpeakers(*room)) {
                if (member.first == speaker)
                    host = member.second;
            }
        }
        if (!host || *host == tried) {
            written = false;
            continue;
        }
        const bool taken = co_await write(*host, requests);
        if (requests.isCancelled() || !current())
            co_return false;
        written = written && taken;
    }
    co_return written;
}

QCoro::Task<bool> HouseSession::setRoomVolume(double volume, QString groupID, QUuid request)
{
    const QUuid connection = m_connectionID;
    const double clamped = clampedVolume(volume);
    const qint64 whole = qint64(clamped);
    auto current = [&] { return m_connectionID == connection && m_conversationRequestID == request; };
    if (!m_demo && !m_guest) {
        if ((co_await attempt(m_api->setGroupVolume(groupID, whole, m_lifetime))).failure) {
            if (current() && m_activeGroupID == groupID && !m_lifetime.isCancelled())
                setNote(QStringLiteral("Room volume could not change. Try again."));
            co_return false;
        }
    } else if (m_guest) {
        const SonosGroup *room = group(groupID);
        if (!room || room->playerIds.isEmpty())
            co_return false;
        const QStringList speakers = room->playerIds;
        const GuestWrite write = [this, whole](QString host, CancelToken token) {
            return GuestHouse::setVolume(host, whole, m_transport, token);
        };
        // The first speaker without an address, or one that does not take the
        // volume, ends the run, unless it is found at another address when
        // the house is read again (once).
        bool failed = false;
        bool searched = false;
        for (const QString &speaker : speakers) {
            if (!current())
                co_return false;
            const QString address = m_guestHosts.value(speaker);
            bool accepted = false;
            if (!address.isEmpty())
                accepted = co_await write(address, m_lifetime);
            if (!accepted && !searched && current() && !m_lifetime.isCancelled()) {
                searched = true;
                const QList<std::pair<QString, QString>> missed{{speaker, address}};
                accepted = co_await writeAgainWhereMoved(groupID, missed, write, m_lifetime, m_lifetime, current);
            }
            if (!accepted) {
                failed = true;
                break;
            }
        }
        if (failed) {
            if (current() && m_activeGroupID == groupID && !m_lifetime.isCancelled())
                setNote(everySpeakerNote());
            co_return false;
        }
    }
    if (!current())
        co_return false;
    if (m_activeGroupID == groupID)
        setVolume(clamped);
    co_return true;
}

QCoro::Task<void> HouseSession::toggleConversation()
{
    if (m_changingConversation || m_choosingRoom || m_changingRooms || m_volumeFixed || !m_activeGroupID)
        co_return;
    const QString room = *m_activeGroupID;
    const QUuid request = QUuid::createUuid();
    m_conversationRequestID = request;
    setChangingConversation(true);
    auto current = [&] { return m_conversationRequestID == request && m_activeGroupID == room; };

    bool proceed = true;
    if (!m_demo) {
        co_await refreshPlayback(m_lifetime);
        proceed = current() && !m_volumeFixed;
    }
    if (proceed) {
        const auto entry = m_conversationVolumes.constFind(room);
        if (entry == m_conversationVolumes.constEnd()) {
            const double original = m_volume;
            const double target = std::min(12.0, m_volume);
            const bool changed = co_await setRoomVolume(target, room, request);
            if (changed && current()) {
                auto volumes = m_conversationVolumes;
                volumes.insert(room, {original, target});
                setConversationVolumes(volumes);
            }
        } else {
            const auto [original, lowered] = *entry;
            if (std::abs(m_volume - lowered) > 1.0) {
                auto volumes = m_conversationVolumes;
                volumes.remove(room);
                setConversationVolumes(volumes);
                setNote(QStringLiteral("Keeping your new volume."));
            } else {
                const bool changed = co_await setRoomVolume(original, room, request);
                if (changed && current()) {
                    auto volumes = m_conversationVolumes;
                    volumes.remove(room);
                    setConversationVolumes(volumes);
                }
            }
        }
    }
    if (m_conversationRequestID == request)
        setChangingConversation(false);
}

bool HouseSession::conversationActive() const
{
    return m_activeGroupID && m_conversationVolumes.contains(*m_activeGroupID);
}
