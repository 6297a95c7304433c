// Group and per-speaker volume, mute and the conversation volume.
#include "Session/HouseSession.h"

#include "Platform/Attempt.h"
#include "Session/ErrorText.h"
#include "Sonos/SonosClient.h"

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace {
// The whole number nearest `value`, halves away from zero.
qint64 rounded(double value) { return qint64(std::round(value)); }

// Shared by the group volume and the guest path of setRoomVolume(), so both report a partial
// failure in the same words.
QString everySpeakerNote()
{
    return QStringLiteral("Volume could not change in every speaker. Refresh the room before trying again.");
}

// Brings a volume into 0 to 100 and leaves rounding to the caller: -3 and NaN give 0, 130 gives
// 100, 42.6 stays 42.6.
double clampedVolume(double volume)
{
    // Comparisons with NaN are false, so the negated test catches it. Written as `volume <= 0` it
    // would let NaN through to std::min, which would hand it back.
    if (!(volume > 0)) // below 0 or not a number
        return 0;
    return std::min(volume, 100.0);
}
} // namespace

// Sends m_volume as it stands at the call to the active room: as one cloud command, or speaker by
// speaker in guest mode. In the demo just the preview changes.
void HouseSession::commitGroupVolume()
{
    // Comes before the first return, so the adjusting state ends even when the volume is fixed or
    // the rooms are changing and nothing is sent.
    setAdjustingGroupVolume(false);
    if (m_volumeFixed || m_choosingRoom || m_changingRooms)
        return;
    if (m_demo) {
        if (m_activeGroupID)
            setPreviewRoomVolume(*m_activeGroupID, double(rounded(m_volume)));
        return;
    }
    // Copies, because the functions below run later, when m_connectionID and m_volume may already
    // hold something else.
    const QUuid connection = m_connectionID;
    const qint64 volume = rounded(m_volume);
    if (!m_guest) {
        if (!m_activeGroupID)
            return;
        const QString room = *m_activeGroupID;
        // The second function is true while both the connection and the active room are those of
        // the start.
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
    GuestSpeakers::Write write;
    write.ask.volume = volume;
    write.room = room->id;
    write.speakers = m_guestSpeakers->speakersOf(*room);
    write.note = everySpeakerNote();
    // The closure keeps a copy of the id instead of the pointer, so it does not depend on the
    // group object once this method has returned.
    write.mayTell = [this, room = room->id] { return m_activeGroupID == room; };
    // A later volume in this room overtakes this one: it goes on to no
    // further speaker and says nothing. A volume in another room leaves it
    // alone.
    m_guestSpeakers->startRoomWrite(
        GuestSpeakers::Kind::groupVolume, write, [this, connection] { return m_connectionID == connection; });
}

// Shows the new volume at once and sends it later. Each call stores a fresh edit id, cancels the
// send still pending for this speaker and starts another, which first waits in sendPlayerVolume().
// Values of 20, 25 and 30 set within 400 ms therefore all show, but just 30 is sent.
void HouseSession::setPlayerVolume(const QString &playerID, double volume)
{
    // The speaker takes whole numbers only: what is shown is what is sent.
    const double clamped = double(rounded(clampedVolume(volume)));
    auto volumes = m_playerVolumes;
    volumes.insert(playerID, clamped);
    setPlayerVolumes(volumes);
    // A send that is already running compares its own id with the one stored here and so learns
    // that a newer volume was set for the same speaker.
    const QUuid edit = QUuid::createUuid();
    m_playerVolumeEdits.insert(playerID, edit);
    // take() removes the entry while reading it, so the cancelled task is off the record before
    // the new one is stored.
    if (auto pending = m_volumeTasks.take(playerID))
        pending.cancel();
    if (m_demo)
        showPreviewRoomVolume();
    // The shown volume and the edit id have been updated by now in each case. What follows
    // concerns sending alone.
    if (m_demo || m_playerFixed.value(playerID, false))
        return;
    // Stays empty outside guest mode, which is how sendPlayerVolume() chooses the cloud. A guest
    // speaker without a known address ends the method, so it never falls through to that path.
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
    // A task that finished inside start() has already run its own remove(). Storing it now would
    // leave a finished task in the map.
    if (!task.isFinished())
        m_volumeTasks.insert(playerID, task);
}

// Waits 400 ms so that quick changes collapse into the last one, then writes to the speaker if a
// host is given and through the cloud if not. The parameters are taken by value because the
// coroutine outlives the call that started it.
QCoro::Task<void> HouseSession::sendPlayerVolume(
    QString playerID, QUuid edit, std::optional<QString> host, double volume, CancelToken token)
{
    try {
        // Cancelling ends the sleep with an exception. It is swallowed so that control still
        // reaches the removal at the end, while the token check below skips the send.
        co_await m_clock.sleep(400ms, token);
    } catch (const CancellationError &) {
    }
    if (!token.isCancelled()) {
        if (host) {
            // One that does not take it gets it again where the house is
            // found anew.
            GuestSpeakers::Write write;
            write.ask.volume = rounded(volume);
            write.speakers = {{playerID, *host}};
            write.note = QStringLiteral("Could not change this room’s volume. Check the speaker’s Wi-Fi connection.");
            // Turns false as soon as setPlayerVolume() stores a newer edit id for this speaker.
            write.current = [this, playerID, edit] { return m_playerVolumeEdits.value(playerID) == edit; };
            write.mayTell = [] { return true; };
            write.wait = token;
            write.requests = token;
            QCoro::Task<GuestSpeakers::Written> writing = m_guestSpeakers->write(write);
            co_await writing;
        } else {
            // The failure comes back as a value, so a failed call does not jump over the removal
            // at the end.
            const std::exception_ptr failure =
                (co_await attempt(m_api->setPlayerVolume(playerID, rounded(volume), token))).failure;
            // Silent when cancelled or overtaken, since the message would then concern a volume
            // that has been replaced.
            if (failure && !token.isCancelled() && m_playerVolumeEdits.value(playerID) == edit)
                setNote(QStringLiteral("Could not change this room’s volume. ") + errorDescription(failure));
        }
    }
    // Just the latest edit may clear the entry. For an older one the map may already hold its
    // successor, and removing that would leave the newer send beyond the reach of a later cancel.
    if (m_playerVolumeEdits.value(playerID) == edit)
        m_volumeTasks.remove(playerID);
}

// Flips the shown state first, then sends the new state to the active room, as one cloud command
// or as a write per speaker in guest mode.
void HouseSession::toggleMute()
{
    setMuted(!m_muted);
    if (m_demo)
        return;
    // The commands carry this copy, so a later press that changes m_muted does not alter what this
    // one sends.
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
    GuestSpeakers::Write write;
    write.ask.muted = muted;
    write.room = room->id;
    write.speakers = m_guestSpeakers->speakersOf(*room);
    // With no address in the whole room there is nothing to write to, and no note appears. all_of
    // is also true for an empty list, which ends here too.
    if (std::all_of(write.speakers.cbegin(), write.speakers.cend(),
            [](const GuestSpeakers::Speaker &speaker) { return speaker.host.isEmpty(); }))
        return;
    write.note = (muted ? QStringLiteral("Could not mute every speaker in %1. ")
                        : QStringLiteral("Could not unmute every speaker in %1. "))
                     .arg(roomName(room->id))
        + QStringLiteral("Check the speakers’ Wi-Fi connection.");
    // Unlike the group volume's note, this one may appear after another room has become active,
    // which is why its text names the room.
    write.mayTell = [] { return true; };
    m_guestSpeakers->startRoomWrite(
        GuestSpeakers::Kind::mute, write, [this, connection = m_connectionID] { return m_connectionID == connection; });
}

// Sets a room's volume for toggleConversation(). In the outcome, `changed` tells that the volume
// took hold while the request was still current, and `reached` holds the guest speakers that took
// it. Speakers listed in speakerVolumes get their own value instead of `volume`.
QCoro::Task<HouseSession::RoomVolumeOutcome> HouseSession::setRoomVolume(
    double volume, QString groupID, QUuid request, QHash<QString, double> speakerVolumes)
{
    const QUuid connection = m_connectionID;
    const double clamped = clampedVolume(volume);
    // The clamp has to come first, as converting NaN or a far too large double to an integer is
    // undefined. The cast drops the fraction: 12.7 is sent as 12.
    const qint64 whole = qint64(clamped);
    // Asked after the awaits, during which the connection or the conversation request may have
    // been replaced.
    auto current = [&] { return m_connectionID == connection && m_conversationRequestID == request; };
    RoomVolumeOutcome outcome;
    if (!m_demo && !m_guest) {
        if ((co_await attempt(m_api->setGroupVolume(groupID, whole, m_lifetime))).failure) {
            if (current() && m_activeGroupID == groupID && !m_lifetime.isCancelled())
                setNote(QStringLiteral("Room volume could not change. Try again."));
            co_return outcome;
        }
    } else if (m_guest) {
        const SonosGroup *room = group(groupID);
        if (!room || room->playerIds.isEmpty())
            co_return outcome;
        // The first speaker without an address, or one that does not take the
        // volume, ends the run, unless it is found at another address when
        // the house is read again (once).
        GuestSpeakers::Write write;
        write.ask.volume = whole;
        for (auto it = speakerVolumes.constBegin(); it != speakerVolumes.constEnd(); ++it)
            write.volumes.insert(it.key(), qint64(clampedVolume(it.value())));
        write.room = groupID;
        write.speakers = m_guestSpeakers->speakersOf(*room);
        write.endsAtMiss = true;
        write.note = everySpeakerNote();
        // Built from copies instead of reusing `current`, whose captures refer to locals of this
        // coroutine.
        write.current = [this, connection, request] {
            return m_connectionID == connection && m_conversationRequestID == request;
        };
        write.mayTell = [this, groupID] { return m_activeGroupID == groupID; };
        write.wait = m_lifetime;
        write.requests = m_lifetime;
        QCoro::Task<GuestSpeakers::Written> writing = m_guestSpeakers->write(write);
        const GuestSpeakers::Written written = co_await writing;
        // Stored before the check for completeness, so the caller learns which speakers took the
        // volume even when the run ended early.
        outcome.reached = written.taken;
        if (!written.complete)
            co_return outcome;
    }
    // The volume may have been sent by now, but an overtaken request leaves the shown state alone
    // and reports no change.
    if (!current())
        co_return outcome;
    // The shown volume follows if the room is still the active one. `changed` becomes true either
    // way, since the room itself did change.
    if (m_demo)
        setPreviewRoomVolume(groupID, clamped);
    else if (m_activeGroupID == groupID)
        setVolume(clamped);
    outcome.changed = true;
    co_return outcome;
}

// Lowers the active room to at most 12, or brings it back. An entry in m_conversationVolumes
// decides which: without one the room is lowered and the pair of original and target is recorded;
// with one the original is restored, unless the volume was moved meanwhile. Outside guest mode a
// room at 40 goes to 12 with 40 and 12 recorded, and the next call sets 40 again.
QCoro::Task<void> HouseSession::toggleConversation()
{
    if (m_changingConversation || m_choosingRoom || m_changingRooms || m_volumeFixed || !m_activeGroupID)
        co_return;
    const QString room = *m_activeGroupID;
    const QUuid request = QUuid::createUuid();
    const QUuid connection = m_connectionID;
    // Must be set before setRoomVolume() is called, which compares its request with this member
    // and would otherwise count itself as overtaken.
    m_conversationRequestID = request;
    setChangingConversation(true);
    auto current = [&] { return m_conversationRequestID == request && m_activeGroupID == room; };

    bool proceed = true;
    if (!m_demo) {
        co_await refreshPlayback(m_lifetime);
        // The await gives the active room and m_volumeFixed time to change, so both are checked
        // again before anything is sent.
        proceed = current() && !m_volumeFixed;
    }
    if (proceed) {
        const auto entry = m_conversationVolumes.constFind(room);
        if (entry == m_conversationVolumes.constEnd()) {
            // The target never lies above the present volume: 40 becomes 12, while a room at 8
            // stays at 8.
            const double target = std::min(12.0, m_volume);
            GuestSpeakers::Lowering lowering{m_volume, target, {}, {}};
            if (m_guest) {
                QCoro::Task<GuestSpeakers::Lowering> reading
                    = m_guestSpeakers->beforeLowering(room, m_volume, target, m_playerVolumes, m_lifetime);
                lowering = co_await reading;
                proceed = current() && !m_lifetime.isCancelled();
            }
            if (proceed) {
                QCoro::Task<RoomVolumeOutcome> setting = setRoomVolume(target, room, request);
                const RoomVolumeOutcome outcome = co_await setting;
                // Worked out once, so that the entry made here and the value passed to lowered()
                // cannot disagree.
                const bool recorded = outcome.changed && current();
                if (recorded) {
                    auto volumes = m_conversationVolumes;
                    volumes.insert(room, {lowering.original, target});
                    setConversationVolumes(volumes);
                }
                // Also told when the lowering was not recorded, along with the speakers reached,
                // so a partly lowered room is still reported. After a change of connection the
                // call is left out.
                if (m_guest && m_connectionID == connection)
                    m_guestSpeakers->lowered(room, lowering, outcome.reached, recorded);
            }
        } else {
            // Copied out of the map, so the pair stays valid when the map is changed during the
            // awaits below.
            const auto [original, lowered] = *entry;
            // A gap of more than 1 counts as a volume set since the lowering. After lowering to
            // 12, a room at 13 is still restored, while one at 14 keeps its volume and loses the
            // entry.
            if (std::abs(m_volume - lowered) > 1.0) {
                auto volumes = m_conversationVolumes;
                volumes.remove(room);
                setConversationVolumes(volumes);
                m_guestSpeakers->forgetLowering(room);
                setNote(QStringLiteral("Keeping your new volume."));
            } else {
                // Speakers that held other volumes than the room get theirs.
                const std::optional<GuestSpeakers::Lowering> kept = m_guestSpeakers->lowering(room);
                // Without a kept lowering the hash is empty and the whole room goes to `original`.
                QCoro::Task<RoomVolumeOutcome> setting
                    = setRoomVolume(original, room, request, kept ? kept->originals : QHash<QString, double>());
                const RoomVolumeOutcome outcome = co_await setting;
                // The entry goes once the volume is back. After a failure it stays, so the next
                // call tries to restore again.
                if (outcome.changed && current()) {
                    auto volumes = m_conversationVolumes;
                    volumes.remove(room);
                    setConversationVolumes(volumes);
                    m_guestSpeakers->forgetLowering(room);
                }
            }
        }
    }
    // A run whose request id has been replaced must not end the changing state of its successor.
    if (m_conversationRequestID == request)
        setChangingConversation(false);
}

// False without an active room; otherwise true as long as a lowering is recorded for it.
bool HouseSession::conversationActive() const
{
    return m_activeGroupID && m_conversationVolumes.contains(*m_activeGroupID);
}
