// Play and pause, skip and restart, seek, shuffle and repeat, and the room
// choice.
#include "Session/HouseSession.h"

#include "Platform/Attempt.h"
#include "Platform/HttpTransport.h"
#include "Session/ErrorText.h"
#include "Sonos/SonosClient.h"

#include <cmath>

using namespace std::chrono_literals;

// The room's name for notes; the house's name once the room has left the list.
QString HouseSession::roomName(const QString &groupID) const
{
    const SonosGroup *room = group(groupID);
    return room ? room->name : m_house.name;
}

namespace {
// The speaker's address for a local command; a room without one fails as a
// connection failure.
QString requireHost(const std::optional<QString> &host)
{
    if (!host)
        throw cannotConnectToHost();
    return *host;
}

// A local command that the speaker refused fails as a connection failure.
void requireAccepted(bool accepted)
{
    if (!accepted)
        throw cannotConnectToHost();
}
} // namespace

// Runs a command in two steps: `send` does the network work and may throw, and `finish` receives
// the error, or null on success. The caller gets its stamp from beginPlaybackCommand() first.
void HouseSession::startPlaybackCommand(PlaybackCommand command, CommandStep send, CommandFinish finish)
{
    TaskHandle<void>::start(
        [this, command, send, finish](CancelToken token) {
            return runPlaybackCommand(command, send, finish, token);
        },
        m_lifetime);
}

QCoro::Task<void> HouseSession::runPlaybackCommand(
    PlaybackCommand command, CommandStep send, CommandFinish finish, CancelToken token)
{
    // A newer command may have taken over before this one ran; nothing is sent then.
    if (m_playbackCommandID != command.stamp)
        co_return;
    if (command.clearsNote)
        setNote(std::nullopt);
    const std::exception_ptr failure = (co_await attempt(send(token))).failure;
    // After being overtaken, the sending flag belongs to the newer command and must stay as it is.
    if (m_playbackCommandID != command.stamp)
        co_return;
    // With this kind of release, a change of room leaves the sending flag untouched. Other
    // commands clear it first and then stop at the room check below.
    if (command.release == PlaybackCommand::Release::whileRoomChosen && m_activeGroupID != command.room)
        co_return;
    setSendingPlaybackCommand(false);
    // Skipping `finish` keeps an error or an undo for the earlier room from showing up in the one
    // now chosen.
    if (m_activeGroupID != command.room || isCancellation(failure))
        co_return;
    co_await finish(failure, token);
}

// For commands without a stamp or a follow-up read: success is silent and failure shows a short
// note. An empty `stillConcerned` means the note is always wanted; otherwise it is asked after the
// failure, so it judges the state at that moment.
void HouseSession::startCloudCommand(CommandStep send, std::function<bool()> stillConcerned)
{
    TaskHandle<void>::start(
        [this, send, stillConcerned](CancelToken token) -> QCoro::Task<void> {
            const std::exception_ptr failure = (co_await attempt(send(token))).failure;
            if (failure && !isCancellation(failure) && (!stillConcerned || stillConcerned()))
                setNote(QStringLiteral("Try again."));
        },
        m_lifetime);
}

void HouseSession::toggle()
{
    if (m_choosingRoom || m_changingRooms)
        return;
    if (m_demo) {
        setIsPlaying(!m_isPlaying);
        return;
    }
    if (!m_activeGroupID) {
        setNote(QStringLiteral("Choose a room."));
        return;
    }
    if (m_sendingPlaybackCommand)
        return;
    // Mode, address and room are fixed now and captured by value, so the command still goes to
    // this room if the choice changes before it is sent.
    const bool wanted = !m_isPlaying;
    const bool guest = m_guest;
    const auto host = guestHost(m_activeGroupID);
    const bool previous = m_isPlaying;
    const QString room = *m_activeGroupID;
    StateBatch batch(*this);
    const QUuid command = beginPlaybackCommand();
    // Shows the wanted state before the speaker answers. The finish step reads the real state on
    // success and puts `previous` back on failure.
    setIsPlaying(wanted);
    // Restarts the clock from the present position and time, with a negative position taken as 0.
    setPlaybackClock(PlaybackClock{std::max<qint64>(0, m_positionMillis), now(), wanted});
    setNote(std::nullopt);
    const QString verb = wanted ? QStringLiteral("play") : QStringLiteral("pause");
    startPlaybackCommand({command, room},
        [this, guest, host, wanted, room](CancelToken token) -> QCoro::Task<void> {
            if (guest) {
                const QString speaker = requireHost(host);
                const QString action = wanted ? QStringLiteral("Play") : QStringLiteral("Pause");
                requireAccepted(co_await GuestHouse::transport(action, speaker, m_transport, token));
            } else {
                co_await m_roomAPI->setPlaying(room, wanted, token);
            }
        },
        [this, room, previous, verb](std::exception_ptr failure, CancelToken token) -> QCoro::Task<void> {
            if (!failure) {
                co_await refreshPlayback(token);
                co_return;
            }
            setIsPlaying(previous);
            // The clock is set back together with the playing flag, or the position would go on
            // counting for the wrong state.
            setPlaybackClock(PlaybackClock{std::max<qint64>(0, m_positionMillis), now(), previous});
            setNote(QStringLiteral("Could not %1 in %2. ").arg(verb, roomName(room)) + errorDescription(failure));
        });
}

// Decides first whether the press means next, previous or restart, and refuses with a note if the
// source does not allow it. The demo moves through its own queue; otherwise the choice becomes a
// playback command.
void HouseSession::skip(SkipDirection direction)
{
    if (m_choosingRoom || m_changingRooms || m_sendingPlaybackCommand)
        return;
    const bool forward = direction == SkipDirection::next;
    bool restart = false;
    if (forward) {
        if (!m_canSkip) {
            setNote(QStringLiteral(
                "Sonos cannot skip forward for this source or queue. Choose an album or playlist in Browse."));
            return;
        }
    } else if (m_canSeek && m_positionMillis > 3000) {
        // Past 3000 ms a seekable song starts over: at 3001 ms back restarts it, at 3000 ms it
        // goes to the previous track if that is allowed. Restarting does not need m_canSkipBack.
        restart = true;
    } else if (!m_canSkipBack) {
        setNote(QStringLiteral("Sonos cannot go to a previous track for this source or queue."));
        return;
    }
    setNote(std::nullopt);
    if (m_demo) {
        if (m_preview.queue.isEmpty())
            return;
        if (restart) {
            setPositionMillis(0);
            return;
        }
        const int count = int(m_preview.queue.size());
        // Wraps at both ends. With 5 songs, next from index 4 gives 5 % 5 = 0, and back from 0
        // gives (0 - 1 + 5) % 5 = 4; without adding the count the remainder would be negative.
        m_preview.index = forward ? (m_preview.index + 1) % count : (m_preview.index - 1 + count) % count;
        apply(m_preview.queue.at(m_preview.index));
        setPositionMillis(0);
        return;
    }
    if (!m_activeGroupID) {
        setNote(QStringLiteral("Choose a room."));
        return;
    }
    const SkipKind kind = restart ? SkipKind::restart : forward ? SkipKind::next : SkipKind::previous;
    const std::optional<QString> host = m_guest ? guestHost(m_activeGroupID) : std::nullopt;
    const bool guest = m_guest;
    const QString room = *m_activeGroupID;
    const QUuid command = beginPlaybackCommand();
    startPlaybackCommand({command, room},
        [this, kind, guest, host, room](CancelToken token) -> QCoro::Task<void> {
            // Must throw here when the address is missing, because sendSkip() takes an empty host
            // as the sign to use the cloud.
            if (guest)
                requireHost(host);
            co_await sendSkip(kind, host, room, token);
            // The wait is part of the send step, so the sending flag is cleared and playback is
            // read only after these 400 ms.
            co_await m_clock.sleep(400ms, token);
        },
        [this, kind, room](std::exception_ptr failure, CancelToken token) -> QCoro::Task<void> {
            if (!failure) {
                co_await refreshPlayback(token);
                co_return;
            }
            const QString action = kind == SkipKind::restart ? QStringLiteral("restart the song")
                : kind == SkipKind::next                     ? QStringLiteral("play the next song")
                                                             : QStringLiteral("play the previous song");
            // Built before the reread, while the room's name is still the one the command was sent
            // under.
            const QString message =
                QStringLiteral("Could not %1 in %2. ").arg(action, roomName(room)) + errorDescription(failure);
            co_await refreshPlayback(token);
            // Set after the read, so that a note changed by the read does not hide why the skip
            // failed.
            setNote(message);
        });
}

// Sends one skip: to the speaker at `guestHost` in guest mode, else to the
// cloud.
QCoro::Task<void> HouseSession::sendSkip(SkipKind kind, std::optional<QString> guestHost, QString room, CancelToken token)
{
    // The presence of an address alone picks the route. A refusal by the speaker becomes a thrown
    // connection failure, so both routes report errors the same way.
    if (guestHost) {
        const QString host = *guestHost;
        if (kind == SkipKind::restart) {
            requireAccepted(co_await GuestHouse::seek(host, 0, m_transport, token));
        } else {
            const QString action = kind == SkipKind::next ? QStringLiteral("Next") : QStringLiteral("Previous");
            requireAccepted(co_await GuestHouse::transport(action, host, m_transport, token));
        }
    } else if (kind == SkipKind::restart) {
        co_await m_api->seek(room, 0, token);
    } else if (kind == SkipKind::next) {
        co_await m_api->skipToNextTrack(room, token);
    } else {
        co_await m_api->skipToPreviousTrack(room, token);
    }
}

void HouseSession::seek(double fraction)
{
    // A NaN would pass through the clamping below, and converting it to an integer is undefined.
    // Without a positive duration a fraction has no meaning.
    if (!m_canSeek || m_durationMillis <= 0 || !std::isfinite(fraction))
        return;
    if (m_choosingRoom || m_changingRooms || m_sendingPlaybackCommand)
        return;
    // Limits the fraction to 0 to 1. For a song of 200000 ms, 0.25 gives 50000, 1.7 gives 200000
    // and -0.2 gives 0.
    const double clamped = fraction <= 0 ? 0.0 : std::min(fraction, 1.0);
    const qint64 target = qint64(std::round(double(m_durationMillis) * clamped));
    // Moves the shown position at once, without waiting for an answer. In the demo that is the
    // whole seek.
    setPositionMillis(target);
    if (m_demo)
        return;
    if (m_guest) {
        const auto host = guestHost(m_activeGroupID);
        if (!host)
            return;
        setPlaybackClock(PlaybackClock{std::max<qint64>(0, target), now(), m_isPlaying});
        TaskHandle<void>::start(
            [this, host = *host, target](CancelToken token) -> QCoro::Task<void> {
                co_await GuestHouse::seek(host, target, m_transport, token);
            },
            m_lifetime);
        return;
    }
    if (!m_activeGroupID)
        return;
    const QString room = *m_activeGroupID;
    // Anchors the clock at the target, so the position counts on from there and not from the old
    // place.
    setPlaybackClock(PlaybackClock{std::max<qint64>(0, target), now(), m_isPlaying});
    startCloudCommand([this, room, target](CancelToken token) { return m_api->seek(room, target, token); });
}

void HouseSession::toggleShuffle()
{
    if (m_artistQueue.progress)
        return;
    // Changed before sending, because guestPlayMode() reads the new value from the member.
    setShuffle(!m_shuffle);
    changePlayModes(m_shuffle, std::nullopt, std::nullopt);
}

void HouseSession::toggleRepeat()
{
    if (m_artistQueue.progress)
        return;
    setRepeats(!m_repeats);
    // Passes false for repeat-one whichever way repeat is switched, and leaves shuffle unset
    // because it did not change.
    changePlayModes(std::nullopt, m_repeats, false);
}

void HouseSession::changePlayModes(std::optional<bool> shuffle, std::optional<bool> repeats, std::optional<bool> repeatOne)
{
    if (m_guest) {
        // The arguments are not needed here: the local command takes shuffle and repeat together,
        // and guestPlayMode() reads both from the members.
        TaskHandle<void>::start([this](CancelToken token) { return guestPlayMode(token); }, m_lifetime);
        return;
    }
    if (m_demo || !m_activeGroupID)
        return;
    const QString room = *m_activeGroupID;
    startCloudCommand([this, room, shuffle, repeats, repeatOne](CancelToken token) {
        return m_api->setPlayModes(room, shuffle, repeats, repeatOne, token);
    });
}

QCoro::Task<void> HouseSession::guestPlayMode(CancelToken token)
{
    const auto host = guestHost(m_activeGroupID);
    if (!host)
        co_return;
    const bool accepted = co_await GuestHouse::playMode(*host, m_shuffle, m_repeats, m_transport, token);
    if (!accepted && !token.isCancelled())
        setNote(QStringLiteral("Try again."));
}

void HouseSession::choose(const QString &groupID)
{
    // Choosing the present room again, or one no longer listed, changes nothing. During a
    // regrouping the ids may be about to change.
    if (m_changingRooms || m_activeGroupID == groupID || !group(groupID))
        return;
    StateBatch batch(*this);
    setVolumeFixed(false);
    setActiveGroupID(groupID);
    if (m_demo) {
        setHouseholdName(roomName(groupID));
        showPreviewRoomVolume();
        return;
    }
    // Removes the previous room's song, so it is not shown under the new room while playback is
    // read.
    clearNowPlaying();
    setNote(std::nullopt);
    // While this is set, toggle(), skip() and seek() return without acting, since the state on
    // screen is not yet this room's.
    setChoosingRoom(true);
    const QUuid choice = QUuid::createUuid();
    m_roomChoiceID = choice;
    TaskHandle<void>::start(
        [this, choice](CancelToken token) -> QCoro::Task<void> {
            co_await refreshPlayback(token);
            // Only the latest choice lifts the flag. If B is chosen while A is still being read,
            // the end of A's read finds another stamp and the flag stays until B's read ends.
            if (m_roomChoiceID == choice)
                setChoosingRoom(false);
        },
        m_lifetime);
}
