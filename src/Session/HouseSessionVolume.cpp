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
    if (m_volumeFixed || m_choosingRoom || m_changingRooms)
        return;
    if (m_demo) {
        if (m_activeGroupID)
            setPreviewRoomVolume(*m_activeGroupID, double(rounded(m_volume)));
        return;
    }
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
    // Each speaker with an address, as the hosts stand now; one without is
    // skipped.
    GuestWrite write;
    write.ask.volume = volume;
    write.room = room->id;
    for (const QString &speaker : room->playerIds) {
        const auto host = m_guestHosts.constFind(speaker);
        if (host != m_guestHosts.constEnd())
            write.speakers.append({speaker, *host});
    }
    write.note = everySpeakerNote();
    write.mayTell = [this, room = room->id] { return m_activeGroupID == room; };
    // A later volume in this room overtakes this one: it goes on to no
    // further speaker and says nothing. A volume in another room leaves it
    // alone.
    startGuestRoomWrite(m_guestGroupVolume, write, connection);
}

void HouseSession::startGuestRoomWrite(LatestTaskPerKey<QString> &writes, GuestWrite write, QUuid connection)
{
    writes.start(
        *write.room,
        [this, write, connection](LatestTask::Run run) -> QCoro::Task<void> {
            GuestWrite made = write;
            made.current = [this, connection, run] { return m_connectionID == connection && run.isLatest(); };
            made.wait = run.whileLatest;
            made.requests = run.token;
            QCoro::Task<bool> writing = writeGuestSpeakers(made);
            co_await writing;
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
    if (m_demo)
        showPreviewRoomVolume();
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
            // One that does not take it gets it again where the house is
            // found anew.
            GuestWrite write;
            write.ask.volume = rounded(volume);
            write.speakers = {{playerID, *host}};
            write.note = QStringLiteral("Could not change this room’s volume. Check the speaker’s Wi-Fi connection.");
            write.current = [this, playerID, edit] { return m_playerVolumeEdits.value(playerID) == edit; };
            write.mayTell = [] { return true; };
            write.wait = token;
            write.requests = token;
            QCoro::Task<bool> writing = writeGuestSpeakers(write);
            co_await writing;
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
    // fails leaves the others to go on. A later press in this room overtakes
    // this one: it goes on to no further speaker and says nothing. A press in
    // another room leaves it alone.
    const SonosGroup *room = group(m_activeGroupID);
    if (!room)
        return;
    GuestWrite write;
    write.ask.muted = muted;
    write.room = room->id;
    write.speakers = guestRoomSpeakers(*room);
    if (write.speakers.isEmpty())
        return;
    write.note = (muted ? QStringLiteral("Could not mute every speaker in %1. ")
                        : QStringLiteral("Could not unmute every speaker in %1. "))
                     .arg(roomName(room->id))
        + QStringLiteral("Check the speakers’ Wi-Fi connection.");
    write.mayTell = [] { return true; };
    startGuestRoomWrite(m_guestMute, write, m_connectionID);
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
        // The first speaker without an address, or one that does not take the
        // volume, ends the run, unless it is found at another address when
        // the house is read again (once).
        GuestWrite write;
        write.ask.volume = whole;
        write.room = groupID;
        for (const QString &speaker : room->playerIds)
            write.speakers.append({speaker, m_guestHosts.value(speaker)});
        write.endsAtMiss = true;
        write.note = everySpeakerNote();
        write.current = [this, connection, request] {
            return m_connectionID == connection && m_conversationRequestID == request;
        };
        write.mayTell = [this, groupID] { return m_activeGroupID == groupID; };
        write.wait = m_lifetime;
        write.requests = m_lifetime;
        QCoro::Task<bool> writing = writeGuestSpeakers(write);
        if (!co_await writing)
            co_return false;
    }
    if (!current())
        co_return false;
    if (m_demo)
        setPreviewRoomVolume(groupID, clamped);
    else if (m_activeGroupID == groupID)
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
