// Guest mode: writing a volume or a mute to speakers one after another,
// what they did not take, and reading them again.
#include "Session/HouseSession.h"

#include "Platform/Attempt.h"

#include <algorithm>

// Writes a volume or a mute to a room's speakers one at a time, at their local addresses, and
// remembers which of them did not take it. writeGuestSpeakers runs the list; writeAgainWhereMoved
// re-reads the house and tries missed speakers once more where their address has changed. What is
// still missed goes into m_guestMisses, which the note is drawn from, and a later write or a
// matching reading strikes it out again. Session state can change during a co_await, so
// write.current() and the cancel token are checked again before results are used.
HouseSession::GuestSpeakers HouseSession::guestRoomSpeakers(const SonosGroup &room) const
{
    GuestSpeakers speakers;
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

// One request goes out for each ask: the volume if there is one, else the mute, where an unset
// mute counts as false. The ask and host are taken by value so that the coroutine keeps its own
// copies while it waits.
QCoro::Task<bool> HouseSession::sendGuestAsk(GuestAsk ask, QString host, CancelToken token)
{
    if (ask.volume)
        co_return co_await GuestHouse::setVolume(host, *ask.volume, m_transport, token);
    co_return co_await GuestHouse::setMuted(host, ask.muted.value_or(false), m_transport, token);
}

// Returns true only when the run was not overtaken and each speaker took the ask, at once or on
// the second try. With endsAtMiss the run stops at a speaker that cannot be helped; without it the
// run goes through the whole list and tries the missed ones again together at the end.
QCoro::Task<bool> HouseSession::writeGuestSpeakers(GuestWrite write)
{
    // Copied before the first request, so that a speaker whose entry changes during the run keeps
    // its newer volume on show.
    const auto editsBefore = m_playerVolumeEdits;
    auto ended = [&] { return !write.current() || write.requests.isCancelled(); };
    GuestSpeakers missed;
    bool searched = false;
    for (qsizetype i = 0; i < write.speakers.size(); ++i) {
        if (!write.current())
            co_return false;
        const auto speaker = write.speakers.at(i);
        bool taken = false;
        // A speaker without an address counts as a miss, with no request sent.
        if (!speaker.second.isEmpty()) {
            QCoro::Task<bool> sending = sendGuestAsk(write.ask, speaker.second, write.requests);
            taken = co_await sending;
        }
        if (taken) {
            guestAskTaken(speaker.first, write.ask, editsBefore);
            continue;
        }
        if (!write.endsAtMiss) {
            missed.append(speaker);
            continue;
        }
        // The house is read again for the first speaker that misses it; a
        // later miss, or this one still, ends the run.
        if (!searched && !ended()) {
            searched = true;
            const GuestSpeakers one{speaker};
            QCoro::Task<GuestSpeakers> again = writeAgainWhereMoved(write, one);
            taken = (co_await again).isEmpty();
        }
        if (!taken) {
            // The speakers after this one were not asked, so they count as missed too: for A, B, C
            // with a miss at B, i is 1 and mid(1) gives B and C.
            missed = write.speakers.mid(i);
            break;
        }
    }
    // One re-read of the house serves all missed speakers together; doing it inside the loop would
    // hold up those still to be written.
    if (!missed.isEmpty() && !write.endsAtMiss && !ended()) {
        QCoro::Task<GuestSpeakers> again = writeAgainWhereMoved(write, missed);
        missed = co_await again;
    }
    // An overtaken run leaves without recording its misses or touching the note, which by now may
    // belong to a newer write.
    if (ended())
        co_return false;
    if (missed.isEmpty()) {
        settleGuestMisses();
        co_return true;
    }
    for (const auto &speaker : std::as_const(missed))
        guestAskMissed(speaker.first, write);
    // Asked once and kept, so that the choice after the readings below agrees with whether the
    // note was put up here.
    const bool told = write.mayTell();
    if (told)
        putUpGuestMissNote();
    // What the room's speakers hold now.
    if (write.room) {
        if (const SonosGroup *room = group(write.room)) {
            const GuestSpeakers speakers = guestRoomSpeakers(*room);
            // A fresh copy instead of editsBefore: the readings have to yield only to edits made
            // after they were started.
            const auto editsAtRead = m_playerVolumeEdits;
            QCoro::Task<QList<GuestSpeakerReading>> reading = readGuestSpeakers(speakers, true, write.requests);
            const QList<GuestSpeakerReading> readings = co_await reading;
            if (ended())
                co_return false;
            applyGuestReadings(readings, editsAtRead);
            if (told)
                showGuestMisses(speakers);
            else
                settleGuestMisses();
        }
    }
    co_return false;
}

// Returns the speakers that still miss the ask, each with the address tried last. If the house
// cannot be read or the run is overtaken, the whole list comes back, even with some speakers
// written; writeGuestSpeakers checks for an overtaken run before it uses the list.
QCoro::Task<HouseSession::GuestSpeakers> HouseSession::writeAgainWhereMoved(GuestWrite write, GuestSpeakers missed)
{
    // A regrouping reads the house itself when it ends.
    if (!m_guest || m_changingRooms)
        co_return missed;
    const auto editsBefore = m_playerVolumeEdits;
    const TaskHandle<void> read = findGuestHouse();
    const Attempt<void> found = co_await attempt(cancellable(read.result(), write.wait));
    if (found.failure || write.requests.isCancelled() || !write.current())
        co_return missed;
    GuestSpeakers still;
    for (const auto &[speaker, tried] : std::as_const(missed)) {
        std::optional<QString> host;
        // Without a room the address map alone decides. With one, the speaker must still be listed
        // in the room; if it has left, or its address is empty or already taken by an earlier
        // member, host stays unset and the speaker counts as missed.
        if (!write.room) {
            if (m_guestHosts.contains(speaker))
                host = m_guestHosts.value(speaker);
        } else if (const SonosGroup *room = group(write.room)) {
            for (const auto &member : guestRoomSpeakers(*room)) {
                if (member.first == speaker)
                    host = member.second;
            }
        }
        // The same address has just failed, so it is not asked a second time.
        if (!host || *host == tried) {
            still.append({speaker, tried});
            continue;
        }
        QCoro::Task<bool> sending = sendGuestAsk(write.ask, *host, write.requests);
        const bool taken = co_await sending;
        if (write.requests.isCancelled() || !write.current())
            co_return missed;
        if (taken)
            guestAskTaken(speaker, write.ask, editsBefore);
        else
            still.append({speaker, *host});
    }
    co_return still;
}

// Any volume that gets through settles a missed volume, whatever its value, and likewise for
// mutes. A speaker that missed volume 30 and a mute, and now takes volume 40, stays listed for the
// mute alone.
void HouseSession::guestAskTaken(const QString &speaker, const GuestAsk &ask, const QHash<QString, QUuid> &editsBefore)
{
    if (ask.volume)
        showGuestSpeakerVolume(speaker, *ask.volume, editsBefore);
    const auto entry = m_guestMisses.speakers.find(speaker);
    if (entry == m_guestMisses.speakers.end())
        return;
    if (ask.volume)
        entry->ask.volume.reset();
    if (ask.muted)
        entry->ask.muted.reset();
    // An entry with nothing left to ask must go, because settleGuestMisses takes an empty list to
    // mean that nothing is missed.
    if (!entry->ask.volume && !entry->ask.muted)
        m_guestMisses.speakers.erase(entry);
}

// Adds to an earlier miss of the same speaker: a missed mute is kept when a volume is missed
// later. Room, note and order are those of the latest write.
void HouseSession::guestAskMissed(const QString &speaker, const GuestWrite &write)
{
    GuestMiss &miss = m_guestMisses.speakers[speaker];
    if (write.ask.volume)
        miss.ask.volume = write.ask.volume;
    if (write.ask.muted)
        miss.ask.muted = write.ask.muted;
    miss.room = write.room;
    miss.note = write.note;
    miss.order = ++m_guestMisses.count;
}

bool HouseSession::guestMissesAmong(const GuestSpeakers &speakers) const
{
    return std::any_of(speakers.cbegin(), speakers.cend(),
        [this](const auto &speaker) { return m_guestMisses.speakers.contains(speaker.first); });
}

// The misses are not held in the order they happened, so the highest order number picks the
// newest. The text is also kept in m_guestMisses.note, by which settleGuestMisses later knows its
// own note.
void HouseSession::putUpGuestMissNote()
{
    const GuestMiss *latest = nullptr;
    for (const GuestMiss &miss : std::as_const(m_guestMisses.speakers)) {
        if (!latest || miss.order > latest->order)
            latest = &miss;
    }
    if (!latest)
        return;
    m_guestMisses.note = latest->note;
    setNote(latest->note);
}

// The miss note takes the place of no note, of an earlier miss note or of the playback read's
// note; any other note on show is left standing.
void HouseSession::showGuestMisses(const GuestSpeakers &speakers)
{
    if (!guestMissesAmong(speakers)) {
        settleGuestMisses();
        return;
    }
    const bool shown = m_guestMisses.note && m_note == m_guestMisses.note;
    const bool readNoteShown = m_playbackReadNote && m_note == m_playbackReadNote;
    if (m_note && !shown && !readNoteShown)
        return;
    // Were both notes the same text, clearPlaybackReadNote would take the miss note down as its
    // own.
    m_playbackReadNote.reset();
    putUpGuestMissNote();
}

// Acts only once no miss is left, and clears the shown note only if it is still the one put up for
// misses.
void HouseSession::settleGuestMisses()
{
    if (!m_guestMisses.speakers.isEmpty())
        return;
    if (m_guestMisses.note && m_note == m_guestMisses.note)
        setNote(std::nullopt);
    m_guestMisses.note.reset();
}

// All requests are started first and then awaited in list order, so the speakers are read side by
// side while the readings keep the order of the speakers. Without volumes, levels stays empty and
// must not be indexed.
QCoro::Task<QList<HouseSession::GuestSpeakerReading>> HouseSession::readGuestSpeakers(
    GuestSpeakers speakers, bool volumes, CancelToken token)
{
    TaskScope reads(token);
    QList<TaskHandle<std::optional<bool>>> mutes;
    QList<TaskHandle<std::optional<qint64>>> levels;
    for (const auto &speaker : std::as_const(speakers)) {
        const QString host = speaker.second;
        mutes.append(reads.start([host, transport = m_transport](CancelToken child) {
            return GuestHouse::muted(host, transport, child);
        }));
        if (volumes) {
            levels.append(reads.start([host, transport = m_transport](CancelToken child) {
                return GuestHouse::volume(host, transport, child);
            }));
        }
    }
    QList<GuestSpeakerReading> readings;
    for (qsizetype i = 0; i < speakers.size(); ++i) {
        GuestSpeakerReading reading{speakers.at(i).first, std::nullopt, std::nullopt};
        reading.muted = co_await mutes.at(i).result();
        if (volumes)
            reading.volume = co_await levels.at(i).result();
        readings.append(reading);
    }
    co_return readings;
}

// The room counts as muted when all speakers that answered are muted. Readings of true, none, true
// give true; true, none, false give false; no answer at all gives no value.
std::optional<bool> HouseSession::guestRoomMuted(const QList<GuestSpeakerReading> &readings)
{
    std::optional<bool> all;
    for (const auto &reading : readings) {
        if (reading.muted)
            all = all.value_or(true) && *reading.muted;
    }
    return all;
}

void HouseSession::applyGuestReadings(const QList<GuestSpeakerReading> &readings, const QHash<QString, QUuid> &editsBefore)
{
    StateBatch batch(*this);
    for (const auto &reading : readings) {
        if (reading.volume)
            showGuestSpeakerVolume(reading.speaker, *reading.volume, editsBefore);
        const auto entry = m_guestMisses.speakers.find(reading.speaker);
        if (entry == m_guestMisses.speakers.end())
            continue;
        // A speaker may hold the wanted value although its write seemed to fail. A missing reading
        // never matches, since the ask is known to be set here.
        if (entry->ask.volume && reading.volume == entry->ask.volume)
            entry->ask.volume.reset();
        if (entry->ask.muted && reading.muted == entry->ask.muted)
            entry->ask.muted.reset();
        if (!entry->ask.volume && !entry->ask.muted)
            m_guestMisses.speakers.erase(entry);
    }
}

// Leaves the row alone if its edit entry has changed since the copy was taken or a volume task for
// it is listed. A speaker absent from both maps compares equal, as both lookups give a null id.
void HouseSession::showGuestSpeakerVolume(const QString &speaker, qint64 volume, const QHash<QString, QUuid> &editsBefore)
{
    if (m_playerVolumeEdits.value(speaker) != editsBefore.value(speaker) || m_volumeTasks.contains(speaker))
        return;
    auto volumes = m_playerVolumes;
    volumes.insert(speaker, double(volume));
    setPlayerVolumes(volumes);
}
