// The reads of the chosen room's playback, volumes and bass, and the reload
// of the household's Sonos library.
#include "Session/HouseSession.h"

#include "Library/SonosBrowseModel.h"
#include "Platform/Attempt.h"
#include "Session/ErrorText.h"
#include "Sonos/SonosClient.h"
#include "Sonos/SonosError.h"


using namespace std::chrono_literals;

// Reads the chosen room's playback, volume and bass, the speakers' volumes and the household's
// favorites and playlists into the session. refreshPlayback reads status, metadata and volume side
// by side, or hands over to refreshGuestPlayback, which asks the speaker at its local address. The
// room or connection can change while a read waits, so replies are checked against ids such as
// m_playbackRefreshID and dropped when they no longer match. stampPlaybackClock ties the position
// to the present time and must follow a new position or play state, because advanceLive counts on
// from that stamp.
void HouseSession::stampPlaybackClock()
{
    setPlaybackClock(PlaybackClock{std::max<qint64>(0, m_positionMillis), now(), m_isPlaying});
}

QCoro::Task<void> HouseSession::refreshPlayback(CancelToken token)
{
    if (m_sendingPlaybackCommand || token.isCancelled())
        co_return;
    if (m_guest) {
        co_await refreshGuestPlayback(token);
        co_return;
    }
    if (m_demo || !m_activeGroupID)
        co_return;
    const QString room = *m_activeGroupID;
    // A read that is still the newest one is left to finish instead of being doubled. Once
    // m_playbackRefreshID has moved on, that read's replies no longer count, so a new one may
    // start beside it.
    if (m_activePlaybackRead && *m_activePlaybackRead == m_playbackRefreshID)
        co_return;
    const QUuid request = QUuid::createUuid();
    m_playbackRefreshID = request;
    m_activePlaybackRead = request;

    TaskScope children(token);
    auto metadata = children.start([this, room, request](CancelToken child) {
        return refreshPlaybackMetadata(room, request, child);
    });
    auto volume = children.start([this, room, request](CancelToken child) {
        return refreshPlaybackVolume(room, request, child);
    });

    // attempt hands a failure back as a value. The failure path has to co_await the children,
    // which C++ does not allow inside a catch block.
    const Attempt<PlaybackStatus> read = co_await attempt(m_roomAPI->playback(room, token));
    const std::optional<PlaybackStatus> &status = read.value;
    const std::exception_ptr failure = read.failure;
    auto current = [&] { return m_activeGroupID == room && m_playbackRefreshID == request && !token.isCancelled(); };

    if (status) {
        if (current() && !m_sendingPlaybackCommand) {
            apply(*status);
            setChoosingRoom(false);
            stampPlaybackClock();
            // Both children store their own results; waiting for them here keeps an old read note
            // up until the whole read is through.
            co_await metadata.result();
            co_await volume.result();
            if (current())
                clearPlaybackReadNote();
        } else {
            // The reply came too late or a command is being sent. The children are waited for even
            // after the cancel, so the read is marked as ended only when nothing of it is still
            // running.
            children.cancel();
            co_await children.join();
        }
    } else {
        children.cancel();
        co_await children.join();
        if (current()) {
            const QString message = standsAlone(failure)
                ? errorDescription(failure)
                : QStringLiteral("Could not reach this room. ") + errorDescription(failure);
            m_playbackReadNote = message;
            setNote(message);
        }
    }
    // A newer read may have put its own id here, which must stay.
    if (m_activePlaybackRead == request)
        m_activePlaybackRead.reset();
}

// A failed metadata read is passed over in silence and leaves the shown track in place; only the
// status read in refreshPlayback puts up a note.
QCoro::Task<void> HouseSession::refreshPlaybackMetadata(QString groupID, QUuid request, CancelToken token)
{
    const std::optional<PlaybackMetadata> metadata = (co_await attempt(m_roomAPI->metadata(groupID, token))).value;
    if (!metadata)
        co_return;
    if (m_activeGroupID == groupID && !m_sendingPlaybackCommand && m_playbackRefreshID == request
        && !token.isCancelled())
        apply(*metadata);
}

QCoro::Task<void> HouseSession::refreshPlaybackVolume(QString groupID, QUuid request, CancelToken token)
{
    // Noted before the request. If the shown volume or mute differs when the reply comes, it was
    // changed meanwhile, and the older reply must not set it back.
    const double notedVolume = m_volume;
    const bool notedMuted = m_muted;
    const std::optional<VolumeState> reply = (co_await attempt(m_roomAPI->groupVolume(groupID, token))).value;
    if (!reply)
        co_return;
    if (m_activeGroupID != groupID || m_sendingPlaybackCommand || m_playbackRefreshID != request
        || token.isCancelled() || m_adjustingGroupVolume || m_volume != notedVolume || m_muted != notedMuted)
        co_return;
    if (reply->volume)
        setVolume(double(*reply->volume));
    // A reply without a mute or fixed value counts as false, whereas one without a volume leaves
    // the shown volume alone.
    setMuted(reply->muted.value_or(false));
    setVolumeFixed(reply->fixed.value_or(false));
}

void HouseSession::apply(const PlaybackStatus &status)
{
    if (m_sendingPlaybackCommand)
        return;
    StateBatch batch(*this);
    setIsPlaying(status.isPlaying());
    if (status.positionMillis)
        setPositionMillis(*status.positionMillis);
    const auto &actions = status.availablePlaybackActions;
    // Without a list of actions, or without the entry in it, the control is turned off. Missing
    // play modes are treated the other way: shuffle and repeat keep their last values.
    setCanSkip(actions && actions->canSkip.value_or(false));
    setCanSkipBack(actions && actions->canSkipBack.value_or(false));
    setCanSeek(actions && actions->canSeek.value_or(false));
    if (status.playModes) {
        if (status.playModes->shuffle)
            setShuffle(*status.playModes->shuffle);
        if (status.playModes->repeats)
            setRepeats(*status.playModes->repeats);
    }
}

void HouseSession::apply(const PlaybackMetadata &metadata)
{
    StateBatch batch(*this);
    const PlaybackTrack *track = nullptr;
    if (metadata.currentItem && metadata.currentItem->track)
        track = &*metadata.currentItem->track;
    // With no track in the reply the fields are emptied, so the previous track does not stay on
    // show.
    if (!track) {
        setTitle(QString());
        setArtist(QString());
        setServiceName(QString());
        setArtwork(std::nullopt);
        setDurationMillis(0);
        return;
    }
    setTitle(track->name.value_or(QString()));
    // If the track has no artist name, the album's name is shown in its place; with neither, the
    // field is empty.
    std::optional<QString> artist;
    if (track->artist && track->artist->name)
        artist = track->artist->name;
    else if (track->album && track->album->name)
        artist = track->album->name;
    setArtist(artist.value_or(QString()));
    setServiceName(track->service && track->service->name ? *track->service->name : QString());
    setArtwork(track->artworkURL());
    setDurationMillis(track->durationMillis.value_or(0));
}

// Clears the shown note only if it is the one the playback read put up; a note that has replaced
// it stays.
void HouseSession::clearPlaybackReadNote()
{
    if (m_playbackReadNote && m_note == m_playbackReadNote)
        setNote(std::nullopt);
    m_playbackReadNote.reset();
}

// Reads all players side by side, and each reply goes in as it arrives. One that fails, or that
// belongs to an earlier room refresh, changes nothing for its player.
QCoro::Task<void> HouseSession::refreshPlayerVolumes(QUuid request, CancelToken token)
{
    const auto editsAtStart = m_playerVolumeEdits;
    TaskScope reads(token);
    QList<TaskHandle<void>> handles;
    for (const auto &player : std::as_const(m_house.players)) {
        const QString id = player.id;
        handles.append(reads.start([this, id, request, editsAtStart](CancelToken child) -> QCoro::Task<void> {
            const std::optional<VolumeState> reading = (co_await attempt(m_roomAPI->playerVolume(id, child))).value;
            if (m_roomRefreshID != request || !reading)
                co_return;
            // The player's volume was edited after the read began, or a volume task for it is
            // listed, so the reply may be older than what is shown.
            if (m_playerVolumeEdits.value(id) != editsAtStart.value(id) || m_volumeTasks.contains(id))
                co_return;
            if (reading->volume) {
                // Copied when the reply is in and not before the wait, so that rows stored
                // meanwhile by the other reads are kept.
                auto volumes = m_playerVolumes;
                volumes.insert(id, double(*reading->volume));
                setPlayerVolumes(volumes);
            }
            auto fixed = m_playerFixed;
            fixed.insert(id, reading->fixed.value_or(false));
            setPlayerFixed(fixed);
        }));
    }
    co_await reads.join();
}

QString HouseSession::unreachableRoomNote()
{
    return QStringLiteral("Could not reach this room. Check that your speakers are on the same Wi-Fi network.");
}

// Each call takes a new id and so overrides a guest read still under way, which then fails
// sameHouse and stores nothing. Room, scope, volume and mute are noted first to tell whether they
// changed during the waits.
QCoro::Task<void> HouseSession::refreshGuestPlayback(CancelToken token)
{
    const QUuid request = QUuid::createUuid();
    m_playbackRefreshID = request;
    const auto notedRoom = m_activeGroupID;
    const auto notedScope = m_localScope;
    const double notedVolume = m_volume;
    const bool notedMuted = m_muted;
    // Only a mute on its way in this room holds the reading back.
    auto muting = [&] { return notedRoom && m_guestSpeakers->writing(GuestSpeakers::Kind::mute, *notedRoom); };
    const bool mutingAtStart = muting();
    const QString unreachable = unreachableRoomNote();
    auto sameHouse = [&] {
        return m_guest && m_localScope == notedScope && m_activeGroupID == notedRoom && m_playbackRefreshID == request;
    };
    // The note is the read's own, so the next reading that comes in takes it
    // away again.
    auto noteUnreachable = [&] {
        if (!sameHouse() || token.isCancelled())
            return;
        m_playbackReadNote = unreachable;
        setNote(unreachable);
        m_guestSpeakers->roomUnreachable();
    };

    const auto host = guestHost(m_activeGroupID);
    if (!host) {
        noteUnreachable();
        co_return;
    }
    const std::optional<GuestHouse::Now> reading = co_await m_localHouse.nowPlaying(*host, token);
    if (!reading) {
        noteUnreachable();
        co_return;
    }
    if (!sameHouse() || m_sendingPlaybackCommand || token.isCancelled())
        co_return;
    // The room answers: the house is found.
    m_guestSpeakers->roomAnswered();
    // While speakers of the room miss a write, each of them is read again:
    // its row shows what it holds, and the note of the write stays as long
    // as some of them still miss it.
    const GuestSpeakers::Speakers speakers = m_guestSpeakers->speakersOf(notedRoom);
    const bool recheck = m_guestSpeakers->missesAmong(speakers);
    // Held in an optional so that it can be ended by reset() before the waits below, instead of
    // staying open until the coroutine returns.
    std::optional<StateBatch> batch(std::in_place, *this);
    setChoosingRoom(false);
    if (!recheck)
        clearPlaybackReadNote();
    // The reply is used only if the volume is not being adjusted and still has the value noted at
    // the start.
    if (!m_adjustingGroupVolume && m_volume == notedVolume && reading->volume)
        setVolume(double(*reading->volume));
    setIsPlaying(reading->playing);
    setTitle(reading->title);
    setArtist(reading->artist);
    setServiceName(QString());
    setDurationMillis(reading->durationMillis);
    setPositionMillis(reading->positionMillis);
    stampPlaybackClock();
    setCanSkip(reading->canSkip);
    setCanSkipBack(reading->canSkipBack);
    setCanSeek(reading->canSeek);
    batch.reset();

    if (!speakers.isEmpty()) {
        // Taken before the speakers are read, so that apply can set the readings against the rows
        // as they were at that time.
        const GuestSpeakers::Rows rows = m_guestSpeakers->rowsFromNow();
        QCoro::Task<QList<GuestSpeakers::Reading>> reading = m_guestSpeakers->read(speakers, recheck, token);
        const QList<GuestSpeakers::Reading> readings = co_await reading;
        const std::optional<bool> muted = GuestSpeakers::roomMuted(readings);
        // A mute on its way at the start or now may have crossed with these readings. The
        // comparison with notedMuted also catches one that began and ended in between.
        if (muted && sameHouse() && !token.isCancelled() && !mutingAtStart && !muting() && m_muted == notedMuted)
            setMuted(*muted);
        if (recheck && sameHouse() && !token.isCancelled()) {
            StateBatch settled(*this);
            m_guestSpeakers->apply(readings, rows);
            // With speakers missing a write, the read note was left up earlier; it goes only once
            // the fresh readings show that none of them misses it any more.
            if (!m_guestSpeakers->missesAmong(speakers))
                clearPlaybackReadNote();
            m_guestSpeakers->showMisses(speakers);
        }
    }
    // Likewise only a bass write to this room's speaker.
    auto writingBass = [&] { return m_bassControl.groupID == notedRoom && m_bassControl.writes.isBusy(); };
    if (writingBass())
        co_return;
    const std::optional<qint64> level = co_await GuestHouse::bass(*host, m_transport, token);
    // Turns the level range of -10 to 10 into 0 to 1: 0 becomes 0.5 and 4 becomes 0.7. The write
    // check is repeated because a bass change may have begun while the level was being read.
    if (level && sameHouse() && !writingBass())
        storeBass((double(*level) + 10.0) / 20.0);
}

// Only one library read runs at a time, guarded by m_refreshingLibrary. Preview gets its built-in
// favorites, and a guest or a house without an id returns with nothing changed.
QCoro::Task<void> HouseSession::refreshSonosLibrary(CancelToken token)
{
    if (m_refreshingLibrary)
        co_return;
    if (m_demo) {
        setFavorites(demoFavorites());
        co_return;
    }
    if (!m_house.id || m_house.id->isEmpty() || m_guest)
        co_return;
    const QString household = *m_house.id;
    const QUuid connection = m_connectionID;
    setRefreshingLibrary(true);
    setLibraryNote(std::nullopt);
    auto unchanged = [&] { return m_connectionID == connection && !token.isCancelled(); };

    // Failed favorites do not stop the playlists from being read; a changed connection or
    // household, or a cancel, does.
    bool goOn = true;
    const Attempt<QList<SonosFavorite>> favorites = co_await attempt(m_api->favorites(household, token));
    if (favorites.failure) {
        if (unchanged())
            setLibraryNote(QStringLiteral("Sonos favorites could not refresh. Try again."));
        else
            goOn = false;
    } else if (unchanged() && m_house.id == household) {
        setFavorites(RoomSource::music(*favorites.value));
    } else {
        goOn = false;
    }
    if (goOn) {
        const Attempt<QList<SonosPlaylist>> playlists = co_await attempt(m_api->playlists(household, token));
        if (playlists.failure) {
            if (unchanged())
                setLibraryNote(QStringLiteral("Sonos playlists could not refresh. Your favorites are still available."));
        } else if (unchanged() && m_house.id == household) {
            setSonosPlaylists(*playlists.value);
        }
    }
    // Looks at the connection alone: a cancelled read must still lower the flag, or later calls
    // would return at the first check. After a change of connection the flag may belong to a newer
    // read and is left alone.
    if (m_connectionID == connection)
        setRefreshingLibrary(false);
}
