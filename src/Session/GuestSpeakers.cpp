/*
 * Sends volumes and mutes to the speakers of a room one after another and remembers what a speaker
 * did not take. A miss is kept in m_misses, where later writes and reads settle it, and it can put
 * a note in front of the user. While something is lost, a single search in m_search reads the
 * house again with growing pauses and resends misses whose speaker has a new address. Separately,
 * m_lowerings keeps the volumes speakers held before a room was lowered. The coroutines check for
 * cancellation after their awaits, because this state may have changed meanwhile.
 */
#include "Session/GuestSpeakers.h"

#include "Platform/Attempt.h"
#include "Sonos/GuestHouse.h"

#include <algorithm>
#include <cmath>
#include <utility>

using namespace std::chrono_literals;

namespace {
// The pointer leads into `house.groups`, so callers keep their House in a local for as long as
// they use it.
const SonosGroup *roomIn(const GuestSpeakers::House &house, const std::optional<QString> &roomID)
{
    if (!roomID)
        return nullptr;
    for (const SonosGroup &room : house.groups) {
        if (room.id == *roomID)
            return &room;
    }
    return nullptr;
}

// A speaker's address at its own id, else under a longer or shorter form of
// it.
QString coordinatorAddress(const QHash<QString, QString> &hosts, const QString &coordinator)
{
    const auto exact = hosts.constFind(coordinator);
    if (exact != hosts.constEnd())
        return *exact;
    for (auto it = hosts.constBegin(); it != hosts.constEnd(); ++it) {
        if (it.key().startsWith(coordinator) || coordinator.startsWith(it.key()))
            return it.value();
    }
    return QString();
}

// Lists the coordinator first, each id once and each address once. With coordinator A, players B,
// A, C and C at the same address as A, the result is A, B. Speakers without an address stay in the
// list with an empty host.
GuestSpeakers::Speakers speakersIn(const GuestSpeakers::House &house, const SonosGroup &room)
{
    QStringList order;
    if (room.playerIds.contains(room.coordinatorId))
        order.append(room.coordinatorId);
    for (const QString &speaker : room.playerIds) {
        if (!order.contains(speaker))
            order.append(speaker);
    }
    GuestSpeakers::Speakers speakers;
    QSet<QString> hosts;
    for (const QString &speaker : std::as_const(order)) {
        // Only the coordinator may be found under a longer or shorter id; the others need an exact
        // match.
        const QString host = speaker == room.coordinatorId ? coordinatorAddress(house.hosts, speaker)
                                                           : house.hosts.value(speaker);
        if (!host.isEmpty()) {
            if (hosts.contains(host))
                continue;
            hosts.insert(host);
        }
        speakers.append({speaker, host});
    }
    return speakers;
}
} // namespace

GuestSpeakers::GuestSpeakers(Wiring wiring) : m_wiring(std::move(wiring)) {}

GuestSpeakers::Speakers GuestSpeakers::speakersOf(const SonosGroup &room) const
{
    return speakersIn(m_wiring.house(), room);
}

GuestSpeakers::Speakers GuestSpeakers::speakersOf(const std::optional<QString> &roomID) const
{
    const House house = m_wiring.house();
    const SonosGroup *room = roomIn(house, roomID);
    return room ? speakersIn(house, *room) : Speakers();
}

std::optional<QString> GuestSpeakers::coordinatorHost(const std::optional<QString> &roomID) const
{
    const House house = m_wiring.house();
    const SonosGroup *room = roomIn(house, roomID);
    if (!room)
        return std::nullopt;
    const QString host = coordinatorAddress(house.hosts, room->coordinatorId);
    if (host.isEmpty())
        return std::nullopt;
    return host;
}

GuestSpeakers::Speakers GuestSpeakers::withAddresses() const
{
    const House house = m_wiring.house();
    Speakers speakers;
    for (const SonosPlayer &player : house.players) {
        const auto host = house.hosts.constFind(player.id);
        if (host != house.hosts.constEnd())
            speakers.append({player.id, *host});
    }
    return speakers;
}

// The volume set for this speaker replaces the common one: with a common volume of 20 and 35 for
// B, B is asked for 35 and the others for 20.
GuestSpeakers::Ask GuestSpeakers::askOf(const Write &write, const QString &speaker)
{
    Ask ask = write.ask;
    const auto own = write.volumes.constFind(speaker);
    if (own != write.volumes.constEnd())
        ask.volume = *own;
    return ask;
}

// Carries one value per call. When a volume is set the mute is not sent, so a caller that needs
// both must call twice, as writeMissesWhereMoved does.
QCoro::Task<bool> GuestSpeakers::send(Ask ask, QString host, CancelToken token)
{
    if (ask.volume)
        co_return co_await GuestHouse::setVolume(host, *ask.volume, m_wiring.transport, token);
    co_return co_await GuestHouse::setMuted(host, ask.muted.value_or(false), m_wiring.transport, token);
}

// Asks the speakers in order, gives misses a second try at a new address, and records what still
// fails. `endsAtMiss` chooses between a run that goes on past a miss and retries all misses
// together at the end, and one that stops at the first miss it cannot mend. `complete` is true
// only when no miss is left; `taken` names the speakers that accepted, even when the run was
// overtaken.
QCoro::Task<GuestSpeakers::Written> GuestSpeakers::write(Write write)
{
    const auto rows = m_wiring.rows();
    auto ended = [&] { return !write.current() || write.requests.isCancelled(); };
    Written written;
    Speakers missedOnes;
    bool searched = false;
    for (qsizetype i = 0; i < write.speakers.size(); ++i) {
        if (!write.current()) {
            Written overtaken{false, written.taken};
            co_return overtaken;
        }
        const Speaker speaker = write.speakers.at(i);
        // Only a run that a miss ends fails at a speaker without an address.
        if (speaker.host.isEmpty() && !write.endsAtMiss)
            continue;
        bool took = false;
        const Ask ask = askOf(write, speaker.id);
        if (!speaker.host.isEmpty()) {
            QCoro::Task<bool> sending = send(ask, speaker.host, write.requests);
            took = co_await sending;
        }
        if (took) {
            taken(speaker.id, ask, rows);
            written.taken.append(speaker.id);
            continue;
        }
        if (!write.endsAtMiss) {
            missedOnes.append(speaker);
            continue;
        }
        // The house is read again for the first speaker that misses it; a
        // later miss, or this one still, ends the run.
        if (!searched && !ended()) {
            searched = true;
            // The retry adds the speaker to `written.taken` itself, so nothing is appended here
            // when it succeeds.
            QCoro::Task<Speakers> again = writeAgainWhereMoved(write, Speakers{speaker}, &written.taken);
            took = (co_await again).isEmpty();
        }
        if (!took) {
            // The speakers not yet asked count as missed too: if B fails for good among A, B, C,
            // D, the misses are B, C, D.
            missedOnes = write.speakers.mid(i);
            break;
        }
    }
    if (!missedOnes.isEmpty() && !write.endsAtMiss && !ended()) {
        QCoro::Task<Speakers> again = writeAgainWhereMoved(write, missedOnes, &written.taken);
        missedOnes = co_await again;
    }
    // A run that was overtaken or cancelled records no misses, so it leaves neither an entry nor a
    // note.
    if (ended()) {
        Written overtaken{false, written.taken};
        co_return overtaken;
    }
    if (missedOnes.isEmpty()) {
        settleMisses();
        written.complete = true;
        Written all = written;
        co_return all;
    }
    for (const Speaker &speaker : std::as_const(missedOnes))
        missed(speaker, write);
    // Asked once and kept, so that the note put up here and the update after the read follow the
    // same answer.
    const bool told = write.mayTell();
    if (told)
        putUpMissNote();
    // What the room's speakers hold now; for a speaker alone, its mute,
    // which tells whether it answers.
    const House house = m_wiring.house();
    const SonosGroup *room = roomIn(house, write.room);
    // A write for a room that has since gone from the house reads nothing.
    if (room || !write.room) {
        const Speakers speakers = room ? speakersIn(house, *room) : missedOnes;
        const Rows rowsAtRead = m_wiring.rows();
        QCoro::Task<QList<Reading>> reading = read(speakers, room != nullptr, write.requests);
        const QList<Reading> readings = co_await reading;
        if (ended()) {
            Written overtaken{false, written.taken};
            co_return overtaken;
        }
        // A speaker may hold the asked value although the request seemed to fail; applying the
        // readings drops such a miss before the note is decided again.
        apply(readings, rowsAtRead);
        if (room && told)
            showMisses(speakers);
        else if (room)
            settleMisses();
    }
    // A speaker that answered nowhere is looked for; the house was read
    // just now.
    if (!m_search.searching && lost()) {
        // Turn 0 would read the house at once; turn 1 waits for the first pause.
        m_search.turn = std::max(m_search.turn, 1);
        keepLooking();
    }
    Written some = written;
    co_return some;
}

// Finds where a speaker can be reached now. With a room, the speaker must still be listed in it by
// speakersIn; without one, its address in the house is enough.
std::optional<QString> GuestSpeakers::hostIn(
    const House &house, const std::optional<QString> &room, const QString &speaker) const
{
    if (!room) {
        const auto host = house.hosts.constFind(speaker);
        if (host == house.hosts.constEnd() || host->isEmpty())
            return std::nullopt;
        return *host;
    }
    const SonosGroup *group = roomIn(house, room);
    if (!group)
        return std::nullopt;
    for (const Speaker &member : speakersIn(house, *group)) {
        if (member.id == speaker && !member.host.isEmpty())
            return member.host;
    }
    return std::nullopt;
}

// Reads the house and asks again only those speakers whose address differs from the one that
// failed. Returns the ones still missed; if the reading fails or the write is overtaken, that is
// the whole list as given. Speakers that accept are added to `tookIt`, which must outlive the
// await.
QCoro::Task<GuestSpeakers::Speakers> GuestSpeakers::writeAgainWhereMoved(
    Write write, Speakers missedOnes, QStringList *tookIt)
{
    if (!m_wiring.looking() || m_wiring.regrouping())
        co_return missedOnes;
    const auto rows = m_wiring.rows();
    const TaskHandle<void> reading = readHouseOnce();
    // Only the wait follows this write's own token. The reading is shared with other callers and
    // runs under the wiring's lifetime.
    const Attempt<void> found = co_await attempt(cancellable(reading.result(), write.wait));
    if (found.failure || write.requests.isCancelled() || !write.current())
        co_return missedOnes;
    const House house = m_wiring.house();
    Speakers still;
    for (const Speaker &speaker : std::as_const(missedOnes)) {
        const std::optional<QString> host = hostIn(house, write.room, speaker.id);
        if (!host || *host == speaker.host) {
            still.append(speaker);
            continue;
        }
        const Ask ask = askOf(write, speaker.id);
        QCoro::Task<bool> sending = send(ask, *host, write.requests);
        const bool took = co_await sending;
        if (write.requests.isCancelled() || !write.current())
            co_return missedOnes;
        if (took) {
            taken(speaker.id, ask, rows);
            tookIt->append(speaker.id);
        } else {
            // Keeps the new address, so the recorded miss is compared with the place that was
            // really asked last.
            still.append({speaker.id, *host});
        }
    }
    co_return still;
}

// Resends remembered misses to speakers that have moved. The entries are copied into `moved`
// first, because writes and reads can change m_misses during the awaits. Misses from runs that end
// at a miss have `sentAgain` false and are left out.
QCoro::Task<void> GuestSpeakers::writeMissesWhereMoved(CancelToken token)
{
    const House house = m_wiring.house();
    QList<std::pair<QString, Miss>> moved;
    for (auto it = m_misses.cbegin(); it != m_misses.cend(); ++it) {
        if (!it->sentAgain)
            continue;
        const std::optional<QString> host = hostIn(house, it->room, it.key());
        if (host && *host != it->host) {
            Miss there = *it;
            there.host = *host;
            moved.append({it.key(), there});
        }
    }
    if (moved.isEmpty())
        co_return;
    const auto rows = m_wiring.rows();
    for (const auto &[speaker, miss] : std::as_const(moved)) {
        bool took = true;
        if (miss.ask.volume) {
            QCoro::Task<bool> sending = send(Ask{miss.ask.volume, std::nullopt}, miss.host, token);
            took = co_await sending;
        }
        // The mute goes out only if the volume, where there was one, was accepted.
        if (took && miss.ask.muted) {
            QCoro::Task<bool> sending = send(Ask{std::nullopt, miss.ask.muted}, miss.host, token);
            took = co_await sending;
        }
        if (token.isCancelled())
            co_return;
        // A later write or read has it now.
        const auto entry = m_misses.find(speaker);
        // `order` is new with each recorded miss, so a different number means a newer request,
        // which this older answer must not settle.
        if (entry == m_misses.end() || entry->order != miss.order)
            continue;
        if (took)
            taken(speaker, miss.ask, rows);
        else
            entry->host = miss.host;
    }
    settleMisses();
}

// Shows an accepted volume in the rows and removes the accepted part from the speaker's miss,
// whatever value was missed before. A miss of volume 30 and mute keeps only the mute once any
// volume is taken; the entry goes when neither is left.
void GuestSpeakers::taken(const QString &speaker, const Ask &ask, const Rows &rows)
{
    if (ask.volume)
        rows({{speaker, *ask.volume}});
    const auto entry = m_misses.find(speaker);
    if (entry == m_misses.end())
        return;
    if (ask.volume)
        entry->ask.volume.reset();
    if (ask.muted)
        entry->ask.muted.reset();
    if (!entry->ask.volume && !entry->ask.muted)
        m_misses.erase(entry);
}

void GuestSpeakers::missed(const Speaker &speaker, const Write &write)
{
    // Merges with an earlier miss: a missed mute leaves a volume still owed in place. Room, note,
    // address and order are those of the latest write.
    Miss &miss = m_misses[speaker.id];
    const Ask ask = askOf(write, speaker.id);
    if (ask.volume)
        miss.ask.volume = ask.volume;
    if (ask.muted)
        miss.ask.muted = ask.muted;
    miss.room = write.room;
    miss.note = write.note;
    miss.sentAgain = !write.endsAtMiss;
    miss.host = speaker.host;
    miss.answered = false;
    miss.order = ++m_missCount;
}

bool GuestSpeakers::missesAmong(const Speakers &speakers) const
{
    return std::any_of(speakers.cbegin(), speakers.cend(),
        [this](const Speaker &speaker) { return m_misses.contains(speaker.id); });
}

void GuestSpeakers::putUpMissNote()
{
    const Miss *latest = nullptr;
    // The hash has no order of its own, so the highest `order` decides which note is shown.
    for (const Miss &miss : std::as_const(m_misses)) {
        if (!latest || miss.order > latest->order)
            latest = &miss;
    }
    if (!latest)
        return;
    m_missNote = latest->note;
    m_wiring.setNote(latest->note);
}

// Puts the miss note up again, or settles it when none of these speakers has a miss. It may
// replace an empty note, the miss note itself or a failed read's note; any other note stays.
void GuestSpeakers::showMisses(const Speakers &speakers)
{
    if (!missesAmong(speakers)) {
        settleMisses();
        return;
    }
    const std::optional<QString> note = m_wiring.note();
    const bool shown = m_missNote && note == m_missNote;
    if (note && !shown && !m_wiring.readNoteShown())
        return;
    m_wiring.forgetReadNote();
    putUpMissNote();
}

// Takes the note away only after the last miss is gone, and only if the note on show is still the
// miss note.
void GuestSpeakers::settleMisses()
{
    if (!m_misses.isEmpty())
        return;
    if (m_missNote && m_wiring.note() == m_missNote)
        m_wiring.setNote(std::nullopt);
    m_missNote.reset();
}

bool GuestSpeakers::missNoteShown() const
{
    return m_missNote && m_wiring.note() == m_missNote && !m_misses.isEmpty();
}

// Drops misses that no longer apply to the current house: the room is gone, the speaker has left
// it, or, for a write without a room, no player has that id.
void GuestSpeakers::houseApplied()
{
    const House house = m_wiring.house();
    m_misses.removeIf([&house](const auto &entry) {
        const Miss &miss = entry.value();
        if (miss.room) {
            const SonosGroup *room = roomIn(house, miss.room);
            return !room || !room->playerIds.contains(entry.key());
        }
        return std::none_of(house.players.cbegin(), house.players.cend(),
            [&](const SonosPlayer &player) { return player.id == entry.key(); });
    });
}

QCoro::Task<QList<GuestSpeakers::Reading>> GuestSpeakers::read(Speakers speakers, bool volumes, CancelToken token)
{
    // All requests are started before the first is awaited, so a slow speaker does not hold back
    // the start of the others.
    TaskScope reads(token);
    QList<std::optional<TaskHandle<std::optional<bool>>>> mutes;
    QList<std::optional<TaskHandle<std::optional<qint64>>>> levels;
    for (const Speaker &speaker : std::as_const(speakers)) {
        const QString host = speaker.host;
        if (host.isEmpty()) {
            // Both lists get an entry for every speaker, even an empty one, because the loop below
            // pairs them with `speakers` by index.
            mutes.append(std::nullopt);
            levels.append(std::nullopt);
            continue;
        }
        mutes.append(reads.start([host, transport = m_wiring.transport](CancelToken child) {
            return GuestHouse::muted(host, transport, child);
        }));
        if (volumes) {
            levels.append(reads.start([host, transport = m_wiring.transport](CancelToken child) {
                return GuestHouse::volume(host, transport, child);
            }));
        } else {
            levels.append(std::nullopt);
        }
    }
    QList<Reading> readings;
    for (qsizetype i = 0; i < speakers.size(); ++i) {
        Reading reading{speakers.at(i).id, std::nullopt, std::nullopt};
        if (mutes.at(i))
            reading.muted = co_await mutes.at(i)->result();
        if (levels.at(i))
            reading.volume = co_await levels.at(i)->result();
        readings.append(reading);
    }
    co_return readings;
}

// The room is muted only if every speaker that answered is. Muted, no answer and unmuted give
// false; muted and no answer give true; no answers at all give an absent value.
std::optional<bool> GuestSpeakers::roomMuted(const QList<Reading> &readings)
{
    std::optional<bool> all;
    for (const Reading &reading : readings) {
        if (reading.muted)
            all = all.value_or(true) && *reading.muted;
    }
    return all;
}

void GuestSpeakers::apply(const QList<Reading> &readings, const Rows &rows)
{
    QHash<QString, qint64> volumes;
    for (const Reading &reading : readings) {
        if (reading.volume)
            volumes.insert(reading.speaker, *reading.volume);
        const auto entry = m_misses.find(reading.speaker);
        if (entry == m_misses.end())
            continue;
        // Any answer shows that the speaker is reachable, so it no longer keeps the search going,
        // even if its miss stays.
        if (reading.volume || reading.muted)
            entry->answered = true;
        // For a miss of volume 30, a reading of 30 settles it and one of 25 does not. An absent
        // reading never equals the asked value.
        if (entry->ask.volume && reading.volume == entry->ask.volume)
            entry->ask.volume.reset();
        if (entry->ask.muted && reading.muted == entry->ask.muted)
            entry->ask.muted.reset();
        if (!entry->ask.volume && !entry->ask.muted)
            m_misses.erase(entry);
    }
    if (!volumes.isEmpty())
        rows(volumes);
}

// Mutes and group volumes are tracked apart, so one kind does not overtake the other in the same
// room. Writes without a room share the empty key.
void GuestSpeakers::startRoomWrite(Kind kind, Write write, std::function<bool()> lasts)
{
    LatestTaskPerKey<QString> &writes = kind == Kind::mute ? m_muteWrites : m_groupVolumeWrites;
    const QString room = write.room.value_or(QString());
    writes.start(
        room,
        [this, write, lasts](LatestTask::Run run) -> QCoro::Task<void> {
            Write made = write;
            // The write goes on only while the caller's condition holds and no later run has taken
            // its place.
            made.current = [lasts, run] { return lasts() && run.isLatest(); };
            made.wait = run.whileLatest;
            made.requests = run.token;
            QCoro::Task<Written> writing = this->write(made);
            co_await writing;
        },
        m_wiring.lifetime);
}

bool GuestSpeakers::writing(Kind kind, const QString &room) const
{
    return (kind == Kind::mute ? m_muteWrites : m_groupVolumeWrites).isBusy(room);
}

// Decides whether the search goes on: an unreachable room, a house not found, or a miss whose
// speaker has not answered since. Nothing counts as lost while the wiring is not looking.
bool GuestSpeakers::lost() const
{
    if (!m_wiring.looking())
        return false;
    return m_search.roomUnreachable || m_search.house != HouseState::found
        || std::any_of(m_misses.cbegin(), m_misses.cend(), [](const Miss &miss) { return !miss.answered; });
}

// Callers may call this whenever something might be lost; a search already running is left alone
// and keeps its turn.
void GuestSpeakers::keepLooking()
{
    if (m_search.searching || !lost())
        return;
    // A reading is already under way, so the search pauses before it starts its own.
    if (m_wiring.readingHouse())
        m_search.turn = std::max(m_search.turn, 1);
    m_search.searching = true;
    m_search.turns = TaskHandle<void>::start(
        [this](CancelToken token) { return lookWhileLost(token); }, m_wiring.lifetime);
}

QCoro::Task<void> GuestSpeakers::lookWhileLost(CancelToken token)
{
    // 2, 4, 8, 16 s, then every 30 s: a house that is gone for good is
    // asked twice a minute.
    static constexpr std::chrono::milliseconds pauses[] = {2s, 4s, 8s, 16s, 30s};
    for (;;) {
        if (m_search.turn > 0) {
            // Turn 1 takes index 0 and waits 2 s, turn 5 takes index 4 and waits 30 s, and later
            // turns are held at index 4.
            const std::size_t pause = std::min<std::size_t>(std::size(pauses), std::size_t(m_search.turn)) - 1;
            try {
                co_await m_wiring.clock->sleep(pauses[pause], token);
            } catch (const CancellationError &) {
                // m_search is not touched after a cancellation, because reset() has put a fresh
                // one there that may already serve another search.
                co_return;
            }
        }
        if (!lost())
            break;
        // Counted before the regrouping check, so a skipped turn still leads to a pause; at turn 0
        // the loop would otherwise spin without one.
        ++m_search.turn;
        if (m_wiring.regrouping())
            continue;
        const TaskHandle<void> reading = readHouseOnce();
        // A failed reading does not end the search; lost() decides after the next pause.
        co_await attempt(reading.result());
        if (token.isCancelled())
            co_return;
        QCoro::Task<void> moved = writeMissesWhereMoved(token);
        co_await moved;
        if (token.isCancelled())
            co_return;
    }
    // Lets keepLooking start again, with an immediate first reading.
    m_search.searching = false;
    m_search.turn = 0;
}

// Callers that ask while a reading is running get the same handle, so the search and the writes do
// not start readings side by side. A finished one is replaced.
TaskHandle<void> GuestSpeakers::readHouseOnce()
{
    if (!m_search.read || m_search.read.isFinished())
        m_search.read = TaskHandle<void>::start(m_wiring.readHouse, m_wiring.lifetime);
    return m_search.read;
}

void GuestSpeakers::roomUnreachable()
{
    m_search.roomUnreachable = true;
    // The speaker may have a new address.
    keepLooking();
}

// Does not stop a running search itself; the loop sees the change when it next asks lost(). A
// house state other than `lostUntilRoomAnswers` changes only through houseRead.
void GuestSpeakers::roomAnswered()
{
    m_search.roomUnreachable = false;
    if (m_search.house == HouseState::lostUntilRoomAnswers)
        m_search.house = HouseState::found;
}

void GuestSpeakers::houseRead(HouseState state)
{
    m_search.house = state;
    keepLooking();
}

std::optional<GuestSpeakers::Lowering> GuestSpeakers::lowering(const QString &room) const
{
    const auto found = m_lowerings.constFind(room);
    if (found == m_lowerings.constEnd())
        return std::nullopt;
    return *found;
}

// Works out what to restore after the room is lowered, perhaps for a second time. Without an
// earlier lowering the room's volume is enough. Otherwise the speakers are read, so that an
// already lowered level is not mistaken for the original one. If the earlier lowering set 10 where
// A held 40 and B 30, and they now read 10 and 25, A goes back to 40 and B to 25.
QCoro::Task<GuestSpeakers::Lowering> GuestSpeakers::beforeLowering(
    QString room, double roomVolume, double target, QHash<QString, double> shown, CancelToken token)
{
    Lowering lowering{roomVolume, target, {}, {}};
    const std::optional<Lowering> earlier = this->lowering(room);
    if (!earlier)
        co_return lowering;
    const House house = m_wiring.house();
    const SonosGroup *found = roomIn(house, room);
    if (!found)
        co_return lowering;
    const QString coordinator = found->coordinatorId;
    const Speakers speakers = speakersIn(house, *found);
    const Rows rows = m_wiring.rows();
    QCoro::Task<QList<Reading>> reading = read(speakers, true, token);
    const QList<Reading> readings = co_await reading;
    if (token.isCancelled())
        co_return lowering;
    apply(readings, rows);
    // A speaker it reached that still holds what it set gets back what it
    // held before; any other keeps what it holds now.
    QHash<QString, double> held;
    for (const Reading &speaker : readings) {
        const std::optional<qint64> own = speaker.volume;
        // A difference of up to 1 still counts as the lowered level, and so does a reached speaker
        // that does not answer.
        const bool stillLowered = earlier->reached.contains(speaker.speaker)
            && (!own || std::abs(double(*own) - earlier->lowered) <= 1.0);
        if (stillLowered)
            held.insert(speaker.speaker, earlier->originalOf(speaker.speaker));
        else if (own)
            held.insert(speaker.speaker, double(*own));
        else // not answering: as its row shows it, else as the room was
            held.insert(speaker.speaker, shown.value(speaker.speaker, earlier->original));
    }
    // The coordinator's level stands for the room, and only speakers that differ from it are
    // listed in `originals`.
    lowering.original = held.value(coordinator, roomVolume);
    for (auto it = held.constBegin(); it != held.constEnd(); ++it) {
        if (it.value() != lowering.original)
            lowering.originals.insert(it.key(), it.value());
    }
    co_return lowering;
}

// Stores the result of a lowering. With `recorded` it replaces the room's entry, and keeps one
// only if some speaker's original differed from the room's. Without it, the speakers just reached
// are added to the entry there is.
void GuestSpeakers::lowered(const QString &room, const Lowering &before, const QStringList &reached, bool recorded)
{
    if (recorded) {
        m_lowerings.remove(room);
        if (!before.originals.isEmpty()) {
            Lowering kept = before;
            kept.reached = QSet<QString>(reached.cbegin(), reached.cend());
            m_lowerings.insert(room, kept);
        }
        return;
    }
    if (reached.isEmpty())
        return;
    auto kept = m_lowerings.find(room);
    if (kept == m_lowerings.end())
        kept = m_lowerings.insert(room, Lowering{before.original, before.lowered, {}, {}});
    kept->lowered = before.lowered;
    for (const QString &speaker : reached) {
        // The first original stays: a speaker lowered from 40 to 10 and then to 5 must still
        // return to 40.
        if (kept->reached.contains(speaker))
            continue;
        kept->reached.insert(speaker);
        const double original = before.originalOf(speaker);
        // Compared with the kept entry's original, which may come from an earlier lowering than
        // `before`.
        if (original != kept->original)
            kept->originals.insert(speaker, original);
    }
}

void GuestSpeakers::forgetLowering(const QString &room) { m_lowerings.remove(room); }

void GuestSpeakers::reset()
{
    m_misses.clear();
    m_missNote.reset();
    m_lowerings.clear();
    // The state is replaced before the tasks are cancelled, so a task that resumes on cancellation
    // finds the new m_search and not the old one.
    const Search search = std::exchange(m_search, {});
    search.turns.cancel();
    search.read.cancel();
}
