// Reading the house: the cloud household with its fall-back to the local
// network, the local house, and the room controls.
#include "Session/HouseSession.h"

#include "AppleMusic/AppleMusicSonosBridge.h"
#include "Library/SonosBrowseModel.h"
#include "Platform/Attempt.h"
#include "Session/ErrorText.h"
#include "Session/QuickPicksStore.h"
#include "Sonos/SonosClient.h"
#include "Sonos/SonosError.h"

#include <algorithm>

using namespace std::chrono_literals;

namespace {
const QString kNoSpeakersNote = QStringLiteral(
    "No Sonos speakers found on Wi-Fi. Use the same Wi-Fi as your speakers, make sure the Avahi daemon is running "
    "and your firewall lets mDNS (UDP 5353) and the speakers’ port 1400 through, then refresh rooms.");
const QString kNoRoomsNote = QStringLiteral(
    "Could not find your rooms. Check the Wi-Fi connection, make sure the Avahi daemon is running and your "
    "firewall lets mDNS (UDP 5353) and the speakers’ port 1400 through, then refresh.");
// Said instead of either note above when the search could not run at all.
const QString kNoAvahiNote = QStringLiteral(
    "Can’t look for Sonos speakers: the Avahi daemon is not running. Start it, then refresh rooms.");
const QString kPlayingState = QStringLiteral("PLAYBACK_STATE_PLAYING");

// Counts a read of the local house for as long as it runs.
class Counted {
public:
    // Takes the counter by reference, so the counter must outlive this object. Kept as a local in
    // a coroutine, it also counts the time spent suspended, and the destructor takes the count
    // back on every way out, early co_return and exception included.
    explicit Counted(int &count) : m_count(count) { ++m_count; }
    ~Counted() { --m_count; }
    // A copy would count down a second time without having counted up.
    Counted(const Counted &) = delete;
    Counted &operator=(const Counted &) = delete;

private:
    int &m_count;
};

// The id of the first playing room, else of the first room.
std::optional<QString> preferredRoom(const QList<SonosGroup> &groups)
{
    // The list's order breaks ties: with an idle first room and two playing ones after it, the
    // earlier playing room wins.
    for (const auto &group : groups) {
        if (group.playbackState == kPlayingState)
            return group.id;
    }
    if (groups.isEmpty())
        return std::nullopt;
    return groups.first().id;
}
} // namespace

// Does nothing in the demo or during a regrouping. Otherwise it rereads the local house and its
// speaker volumes in guest mode, or the known cloud household's groups. It hands over to refresh()
// when there is no household id or the reply has no rooms.
QCoro::Task<void> HouseSession::refreshRoomControls()
{
    if (m_demo || m_changingRooms)
        co_return;
    const QUuid request = QUuid::createUuid();
    // Marks this read as the newest. Other reads write their own stamp here, so a mismatch after a
    // co_await means the result is outdated and must be dropped.
    m_roomRefreshID = request;
    const CancelToken token = m_lifetime;

    if (m_guest) {
        co_await refreshGuestHouse(GuestRefresh::withPlayback, token);
        // refreshGuestHouse() has put its own stamp in place of `request`, so the volume replies
        // below are checked against the value left after it.
        const QUuid guestRequest = m_roomRefreshID;
        // Guest mode may have ended while the house was being read.
        if (!m_guest)
            co_return;
        const GuestSpeakers::Rows rows = m_guestSpeakers->rowsFromNow();
        const GuestSpeakers::Speakers speakers = m_guestSpeakers->withAddresses();
        // One speaker after another.
        for (const auto &speaker : std::as_const(speakers)) {
            const std::optional<qint64> volume = co_await GuestHouse::volume(speaker.host, m_transport, token);
            // A missing volume skips just this speaker and the loop goes on to the next. A
            // replaced stamp or a cancelled token also drops the reply, so values of an outdated
            // read are not applied.
            if (!volume || m_roomRefreshID != guestRequest || token.isCancelled())
                continue;
            m_guestSpeakers->apply({{speaker.id, volume, std::nullopt}}, rows);
        }
        if (m_roomRefreshID == guestRequest && !token.isCancelled())
            m_guestSpeakers->showMisses(speakers);
        co_return;
    }

    if (!m_house.id) {
        co_await refresh(token);
        co_return;
    }
    const QString household = *m_house.id;
    // attempt() hands a thrown error back as `failure`, so the fall-back further down can run
    // outside a catch block, where co_await is not allowed.
    const Attempt<GroupsResponse> read = co_await attempt(m_roomAPI->groups(household, token));
    const std::optional<GroupsResponse> &reply = read.value;
    const std::exception_ptr failure = read.failure;
    if (reply) {
        // The household may have been switched during the request; its rooms must not land in
        // another household.
        if (m_house.id != household || m_roomRefreshID != request)
            co_return;
        // A reply without groups or players is no usable house, so the full refresh looks through
        // the other households and then the local network.
        if (reply->groups.isEmpty() || reply->players.isEmpty()) {
            co_await refresh(token);
            co_return;
        }
        {
            // The extra scope ends the batch before the first co_await below, so it is not held
            // open across network calls.
            StateBatch batch(*this);
            setNote(std::nullopt);
            setGroups(reply->groups);
            setPlayers(reply->players);
            chooseRoomAfterRefresh();
        }
        // The volumes load alongside the playback read, and join() waits for them, so this method
        // finishes after both.
        TaskScope children(token);
        children.start([this, request](CancelToken child) { return refreshPlayerVolumes(request, child); });
        co_await refreshPlayback(token);
        co_await children.join();
        co_return;
    }
    // Rooms already listed stay on screen with a note about the failure. Only an empty list sends
    // the search to the local network.
    if (m_roomRefreshID == request) {
        if (m_house.groups.isEmpty())
            co_await discoverLocalRooms(request, token);
        else
            setNote(QStringLiteral("Rooms could not refresh. ") + errorDescription(failure));
    }
    if (m_roomRefreshID == request)
        co_await refreshPlayback(token);
}


// Finds a house from scratch: the first cloud household with both groups and players wins, and the
// local network is the fall-back. A failure never clears rooms that are already listed.
QCoro::Task<void> HouseSession::refresh(CancelToken token)
{
    if (m_demo)
        co_return;
    if (m_guest) {
        co_await refreshGuestHouse(GuestRefresh::withPlayback, token);
        co_return;
    }
    const QUuid request = QUuid::createUuid();
    m_roomRefreshID = request;
    // To be asked after each co_await, before state is changed: true once another read has begun
    // or the token is cancelled.
    auto stale = [&] { return m_roomRefreshID != request || token.isCancelled(); };

    Attempt<QList<Household>> read = co_await attempt(m_roomAPI->households(token));
    std::exception_ptr failure = read.failure;
    QList<Household> households = read.value.value_or(QList<Household>());
    if (!failure) {
        if (stale())
            co_return;
        // Puts the current household first and keeps the order of the rest, so a refresh does not
        // jump to another house. With B current, A, B, C becomes B, A, C.
        std::stable_partition(households.begin(), households.end(),
            [&](const Household &household) { return m_house.id && household.id == *m_house.id; });
        if (households.isEmpty()) {
            co_await discoverLocalRooms(request, token);
            co_return;
        }
        for (const auto &household : std::as_const(households)) {
            const Attempt<GroupsResponse> groups = co_await attempt(m_roomAPI->groups(household.id, token));
            const std::optional<GroupsResponse> &reply = groups.value;
            // Remembered but not final, as a later household may still answer. If none is usable,
            // the last failure decides what happens after the loop.
            if (groups.failure)
                failure = groups.failure;
            if (stale())
                co_return;
            if (!reply || reply->groups.isEmpty() || reply->players.isEmpty())
                continue;
            co_await applyCloudHousehold(household, *reply, request, token);
            co_return;
        }
        // Every household answered, yet none had rooms. There is no error to report, so the local
        // search alone sets the note.
        if (!failure) {
            co_await discoverLocalRooms(request, token);
            co_return;
        }
    }
    if (stale())
        co_return;
    // After a cloud failure the listed rooms are kept and just the note changes.
    if (!m_house.groups.isEmpty()) {
        setNote(QStringLiteral("Could not refresh Sonos. ") + errorDescription(failure));
        co_return;
    }
    const bool found = co_await discoverLocalRooms(request, token);
    // discoverLocalRooms() has already set its own note when it found nothing; the cloud error
    // replaces it if standsAlone() accepts that error. The stale check is needed because false is
    // also returned for a search that was overtaken.
    if (!found && !stale() && standsAlone(failure))
        setNote(errorDescription(failure));
}

// Keeps the chosen room while it is still listed, else takes the playing or first room, or none if
// the list is empty. Callers set the new groups first, because the choice is made from
// m_house.groups.
void HouseSession::chooseRoomAfterRefresh()
{
    if (m_activeGroupID && group(m_activeGroupID))
        return;
    setActiveGroupID(preferredRoom(m_house.groups));
}

QCoro::Task<void> HouseSession::applyCloudHousehold(Household household, GroupsResponse reply, QUuid request, CancelToken token)
{
    // Held in an optional so that reset() can end the batch before the reads below start to
    // suspend.
    std::optional<StateBatch> batch(std::in_place, *this);
    setGroups(reply.groups);
    setPlayers(reply.players);
    setHouseholdID(household.id);
    m_quickPicks->selectHousehold(household.id);
    m_appleMusicBridge->selectHousehold(household.id);
    m_sonosBrowse->selectHousehold(household.id);
    setHouseholdName(household.name.value_or(QStringLiteral("Home")));
    setNote(std::nullopt);
    chooseRoomAfterRefresh();
    batch.reset();

    // Library, volumes and playback load side by side; the library and volumes belong to this
    // scope and are joined before returning.
    TaskScope children(token);
    children.start([this](CancelToken child) { return refreshSonosLibrary(child); });
    children.start([this, request](CancelToken child) { return refreshPlayerVolumes(request, child); });
    co_await refreshPlayback(token);
    co_await children.join();
}

// The caller must already have stored `request` in m_roomRefreshID, or the result is thrown away.
// Returns true only when a local house was applied; false covers an empty result as well as a
// search that was overtaken or cancelled.
QCoro::Task<bool> HouseSession::discoverLocalRooms(QUuid request, CancelToken token)
{
    const Counted reading(m_localHouseReads);
    const GuestHouse::Snapshot snapshot = co_await m_localHouse.discover(token);
    // Leaves the note alone too, since the newer read now owns it.
    if (token.isCancelled() || m_roomRefreshID != request || m_demo)
        co_return false;
    if (snapshot.players.isEmpty() || snapshot.groups.isEmpty()) {
        setNote(snapshot.failure == DiscoveryFailure::daemonNotRunning ? kNoAvahiNote : kNoSpeakersNote);
        m_guestSpeakers->houseRead(GuestSpeakers::HouseState::lost);
        co_return false;
    }
    applyLocalHouse(snapshot);
    m_guestSpeakers->houseRead(GuestSpeakers::HouseState::found);
    setNote(std::nullopt);
    // From here bootstrap() regards the session as started and returns at once.
    setPhase(Phase::ready);
    // Not awaited, so the caller learns that a house was found without waiting for playback.
    startDetachedPlaybackRead();
    startClock();
    co_return true;
}

void HouseSession::startDetachedPlaybackRead()
{
    // Runs on m_lifetime rather than a caller's token, so cancelling the read that started it does
    // not cancel this one.
    TaskHandle<void>::start([this](CancelToken token) { return refreshPlayback(token); }, m_lifetime);
}

// Replaces the current house with the local one and switches to guest mode. Callers have already
// checked that the snapshot has players and groups.
void HouseSession::applyLocalHouse(const GuestHouse::Snapshot &snapshot)
{
    StateBatch batch(*this);
    // One shared speaker is enough to count as the same house: with A and B known, a snapshot of B
    // and C matches, one of D alone does not. The comparison must come before setPlayers()
    // replaces the known list.
    bool knownSpeakerFound = false;
    for (const auto &player : snapshot.players) {
        for (const auto &known : std::as_const(m_house.players)) {
            if (known.id == player.id) {
                knownSpeakerFound = true;
                break;
            }
        }
    }
    // Coming from another mode, or meeting unknown speakers only, starts a new local scope under a
    // random id. A repeat read of the same house keeps its scope.
    if (!m_guest || !knownSpeakerFound) {
        setLocalScope(QStringLiteral("local:") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        m_playbackRefreshID = QUuid::createUuid();
    }
    setGuest(true);
    setHouseholdID(std::nullopt);
    QHash<QString, QString> hosts;
    for (auto it = snapshot.hosts.constBegin(); it != snapshot.hosts.constEnd(); ++it)
        hosts.insert(it.key(), it.value());
    setGuestHosts(hosts);
    setPlayers(snapshot.players);
    setGroups(snapshot.groups);
    chooseRoomAfterRefresh();
    // Looked up after the room choice, because the house takes the chosen room's name here.
    const SonosGroup *room = group(m_activeGroupID);
    setHouseholdName(room ? room->name : QStringLiteral("Home"));
    setFavorites({});
    setSonosPlaylists({});
    emptyHouseholdStores();
    m_guestSpeakers->houseApplied();
}

// Rereads the local house while in guest mode. With `roomsOnly` it stops after the rooms and
// notes, which lets regroup() start its own playback read once the new group is checked.
QCoro::Task<void> HouseSession::refreshGuestHouse(GuestRefresh scope, CancelToken token)
{
    const Counted reading(m_localHouseReads);
    const QUuid request = QUuid::createUuid();
    m_roomRefreshID = request;
    const GuestHouse::Snapshot snapshot = co_await m_localHouse.discover(token);
    // Leaving guest mode during the search must not bring the local house back.
    if (!m_guest || m_roomRefreshID != request || token.isCancelled() || m_demo)
        co_return;
    if (snapshot.players.isEmpty() || snapshot.groups.isEmpty()) {
        const bool daemonMissing = snapshot.failure == DiscoveryFailure::daemonNotRunning;
        setNote(daemonMissing ? kNoAvahiNote : kNoRoomsNote);
        // Found missing while the room cannot be reached, the house is found
        // again, and the note goes, with the room's next reading.
        const bool untilRoomAnswers = m_guestSpeakers->roomIsUnreachable() && !daemonMissing;
        // Remembers this very note, so that a later read can tell it from others and leave it up
        // until playback has been read.
        if (untilRoomAnswers)
            m_playbackReadNote = m_note;
        m_guestSpeakers->houseRead(
            untilRoomAnswers ? GuestSpeakers::HouseState::lostUntilRoomAnswers : GuestSpeakers::HouseState::lost);
        co_return;
    }
    applyLocalHouse(snapshot);
    m_guestSpeakers->houseRead(GuestSpeakers::HouseState::found);
    // A failed read's note stays up until the read that follows shows whether
    // the room answers now, and a write's note while speakers still miss it.
    const bool readDecides = scope == GuestRefresh::withPlayback && m_playbackReadNote && m_note == m_playbackReadNote;
    const bool missesShown = m_guestSpeakers->missNoteShown();
    if (!readDecides && !missesShown)
        setNote(std::nullopt);
    if (scope == GuestRefresh::withPlayback)
        co_await refreshGuestPlayback(token);
}
