/*
 * Builds the session from its dependencies and keeps its state consistent while the connection,
 * the house or the chosen room changes. Services that are not passed in are made live by the
 * constructor, and the guest speakers reach the session through callbacks that read and change its
 * fields. When a room or a house is left, the ids of its requests are replaced, tasks with a
 * handle are cancelled and the shown state is reset, inside a StateBatch. Values that follow from
 * several fields are recomputed as one set after such changes, and a signal goes out for those
 * that differ from the last set.
 */
#include "Session/HouseSession.h"

#include "AppleMusic/AppleMusicSonosBridge.h"
#include "AppleMusic/AppleMusicWebFramework.h"
#include "Library/SonosBrowseModel.h"
#include "Platform/HttpTransport.h"
#include "Platform/KeyValueStore.h"
#include "Session/ErrorText.h"
#include "Session/GuestSpeakers.h"
#include "Session/QuickPicksStore.h"
#include "Sonos/SonosAuth.h"
#include "Sonos/SonosClient.h"
#include "Sonos/SonosError.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace {
// The library-to-catalogue request goes through the Apple Music layer, which
// signs it with the user's credentials; the application's layer is made only
// when the first request needs it.
AppleSonosResolution::Fetch webAPIFetch(std::shared_ptr<AppleMusicFramework> appleMusic)
{
    // A capture lives in the lambda object, not in the coroutine's frame, so the local copy is
    // what keeps the framework alive while the request is awaited.
    return [appleMusic](HttpRequest request) -> QCoro::Task<QByteArray> {
        auto framework = appleMusic ? appleMusic : AppleMusicWebFramework::shared();
        co_return co_await framework->dataRequest(std::move(request));
    };
}
} // namespace

// The order of the steps matters: the login object comes before the client built on it, and the
// transport and the local house before the guest speakers whose wiring uses them.
HouseSession::HouseSession(bool demoMode, Dependencies dependencies, QObject *parent)
    : QObject(parent),
      m_clock(dependencies.clock ? *dependencies.clock : Clock::system()),
      m_arguments(dependencies.arguments.value_or(QCoreApplication::arguments()))
{
    m_playbackClock = PlaybackClock{0, m_clock.now(), false};
    KeyValueStore *defaults = dependencies.defaults ? dependencies.defaults : &KeyValueStore::standard();
    m_sonosBrowse = new SonosBrowseModel(*defaults, this);
    m_quickPicks = new QuickPicksStore(defaults, this);
    m_appleMusicBridge = new AppleMusicSonosBridge(*defaults, this);

    auto transport = dependencies.transport ? dependencies.transport : HttpTransport::shared();
    m_bassConnection = dependencies.bassConnection ? *dependencies.bassConnection : LocalBassConnection::standard(transport);
    m_localHouse = dependencies.localHouse ? *dependencies.localHouse : LocalHouseConnection::live(transport);
    m_auth = dependencies.auth ? dependencies.auth : std::make_shared<SonosAuth>();
    m_api = std::make_shared<SonosClient>(m_auth, transport, &m_clock, defaults);
    // Without a room API of its own, the session uses the client made above for rooms too; both
    // pointers then share one object.
    m_roomAPI = dependencies.roomAPI ? dependencies.roomAPI : std::static_pointer_cast<SonosRoomServing>(m_api);
    m_transport = transport;
    m_defaults = defaults;
    m_appleMusicDirect = dependencies.appleMusicDirect.value_or(AppleMusicDirect(AppleMusicDirect::live(transport)));
    m_appleMusicFetch = dependencies.appleMusicFetch ? dependencies.appleMusicFetch : webAPIFetch(dependencies.appleMusic);
    // The client is shared and may outlive the session, so its callbacks hold a guarded pointer
    // that turns null when the session is destroyed.
    QPointer<HouseSession> self(this);
    m_api->onGroupMoved = [self](const QString &oldID, const QString &newID) {
        if (self)
            self->groupMoved(oldID, newID);
    };
    // Told from inside a call; the house is let go once that call has ended.
    m_api->onSignInEnded = [self] {
        // Qt drops the queued call if the session is destroyed before it is delivered. The state
        // may also change in between, which is why signInEnded checks it again.
        if (self)
            QMetaObject::invokeMethod(self.data(), &HouseSession::signInEnded, Qt::QueuedConnection);
    };
    m_guestSpeakers = std::make_unique<GuestSpeakers>(guestWiring());
    // Comes after the guest speakers, since canControlRooms may ask them for an address, and
    // before the demo loads, so that later changes have a full set to be compared with.
    m_derived = derivedValues();
    if (demoMode)
        loadDemo();
}

HouseSession::~HouseSession()
{
    // Runs before any member is destroyed. Tasks under this token work on a plain `this`, so they
    // have to be told to stop while the members still exist.
    m_lifetime.cancel();
}

// The callbacks capture `this` unguarded, which holds because the session owns the GuestSpeakers
// that keeps them. They read the fields when called, so they follow later changes, whereas the
// transport and the clock are fixed here.
GuestSpeakers::Wiring HouseSession::guestWiring()
{
    GuestSpeakers::Wiring wiring;
    wiring.transport = m_transport;
    wiring.clock = &m_clock;
    wiring.lifetime = m_lifetime;
    // Each call returns a copy of the house as it is then; one kept across an await does not
    // follow later changes and has to be asked for again.
    wiring.house = [this] { return GuestSpeakers::House{m_house.groups, m_house.players, m_guestHosts}; };
    wiring.readHouse = [this](CancelToken token) { return refreshGuestHouse(GuestRefresh::withPlayback, token); };
    wiring.readingHouse = [this] { return m_localHouseReads > 0; };
    wiring.looking = [this] { return m_guest && !m_demo; };
    wiring.regrouping = [this] { return m_changingRooms; };
    wiring.rows = [this] {
        // A volume read or written is shown unless the speaker's own volume
        // was edited since, or is still to be sent.
        return [this, editsBefore = m_playerVolumeEdits](const QHash<QString, qint64> &shown) {
            // Starts from the volumes held now, so speakers missing from `shown` keep theirs, and
            // the rows change in a single step.
            auto volumes = m_playerVolumes;
            for (auto it = shown.constBegin(); it != shown.constEnd(); ++it) {
                // A speaker without an entry gives the same default on both sides and passes. One
                // whose entry changed after rows() was called keeps the user's volume, even if the
                // reading arrives later.
                if (m_playerVolumeEdits.value(it.key()) == editsBefore.value(it.key())
                    && !m_volumeTasks.contains(it.key()))
                    volumes.insert(it.key(), double(it.value()));
            }
            setPlayerVolumes(volumes);
        };
    };
    wiring.note = [this] { return m_note; };
    wiring.setNote = [this](const std::optional<QString> &note) { setNote(note); };
    // The first test is needed because two empty optionals compare equal: with no note at all, the
    // comparison alone would report one.
    wiring.readNoteShown = [this] { return m_playbackReadNote && m_note == m_playbackReadNote; };
    // Only the memory of which note it was goes; the note itself stays up until setNote replaces
    // it.
    wiring.forgetReadNote = [this] { m_playbackReadNote.reset(); };
    return wiring;
}

void HouseSession::setActiveGroupID(const std::optional<QString> &id)
{
    // Choosing the same room again must change nothing, as going on would drop its running command
    // and clear what it plays.
    if (m_activeGroupID == id)
        return;
    StateBatch batch(*this);
    const auto previous = m_activeGroupID;
    assign(m_activeGroupID, id, &HouseSession::activeGroupIDChanged);
    onActiveGroupChanged(previous);
}

// Ends what belonged to the room just left: its playback command, artist queue, volume drag and
// conversation request.
void HouseSession::onActiveGroupChanged(const std::optional<QString> &)
{
    invalidatePlaybackCommand();
    setAdjustingGroupVolume(false);
    setVolumeFixed(false);
    m_conversationRequestID = QUuid::createUuid();
    setChangingConversation(false);
    // A moved group is the same room under a new id, so what it plays stays on show; the demo
    // keeps its own.
    if (!m_demo && !m_followingMovedGroup)
        clearNowPlaying();
}

void HouseSession::setVolume(double volume) { assign(m_volume, volume, &HouseSession::volumeChanged); }

void HouseSession::setAdjustingGroupVolume(bool adjusting)
{
    assign(m_adjustingGroupVolume, adjusting, &HouseSession::adjustingGroupVolumeChanged);
}

void HouseSession::setNote(const std::optional<QString> &note) { assign(m_note, note, &HouseSession::noteChanged); }

void HouseSession::setSendingPlaybackCommand(bool sending)
{
    assign(m_sendingPlaybackCommand, sending, &HouseSession::sendingPlaybackCommandChanged);
}

// Emits even when the value is equal, and skips stateChanged because no derived value reads the
// clock.
void HouseSession::setPlaybackClock(const PlaybackClock &value)
{
    m_playbackClock = value;
    emit playbackClockChanged();
}

// The index goes back to 0 because the old one may lie past the end of the new queue. It is 0 for
// an empty queue too, so the index alone does not prove there is a track.
void HouseSession::setPreviewQueue(const QList<DemoTrack> &queue)
{
    m_preview.queue = queue;
    m_preview.index = 0;
    emit demoQueueChanged();
}

// The field is set without assign, so stateChanged is called here by hand to have the derived
// values compared again.
void HouseSession::setConversationVolumes(const QHash<QString, std::pair<double, double>> &volumes)
{
    m_conversationVolumes = volumes;
    emit conversationVolumesChanged();
    stateChanged();
}

// Gives up the running command and the running refresh by replacing their ids, and also ends the
// artist queue, which beginPlaybackCommand leaves alone.
void HouseSession::invalidatePlaybackCommand()
{
    StateBatch batch(*this);
    m_playbackCommandID = QUuid::createUuid();
    m_playbackRefreshID = QUuid::createUuid();
    setSendingPlaybackCommand(false);
    resetArtistQueue();
}

void HouseSession::resetArtistQueue()
{
    // The handle is emptied after cancelling, so a second reset finds nothing to cancel. Clearing
    // the progress below also stops the queue from counting in musicQueueBusy.
    if (m_artistQueue.task) {
        m_artistQueue.task.cancel();
        m_artistQueue.task = {};
    }
    m_artistQueue.taskID = QUuid::createUuid();
    setArtistQueueProgress(std::nullopt);
}

// The caller keeps the returned id and is the latest command while it equals m_playbackCommandID.
// The refresh id changes as well, so a refresh begun before the command is no longer the current
// one.
QUuid HouseSession::beginPlaybackCommand()
{
    const QUuid command = QUuid::createUuid();
    m_playbackCommandID = command;
    m_playbackRefreshID = QUuid::createUuid();
    setSendingPlaybackCommand(true);
    return command;
}

void HouseSession::clearNowPlaying()
{
    // Several of these fields feed one derived value, such as canSkipBack, canSeek and the
    // position for canGoBack; the batch has them compared once all are cleared.
    StateBatch batch(*this);
    setTitle(QString());
    setArtist(QString());
    setServiceName(QString());
    setArtwork(std::nullopt);
    setDurationMillis(0);
    setPositionMillis(0);
    setIsPlaying(false);
    setCanSkip(false);
    setCanSkipBack(false);
    setCanSeek(false);
}

// Ends the work tied to a connection but leaves the house's lists and the chosen room, which
// emptyHouse clears.
void HouseSession::invalidateConnectionWork()
{
    StateBatch batch(*this);
    m_connectionID = QUuid::createUuid();
    setChangingRooms(false);
    m_roomChoiceID = QUuid::createUuid();
    setChoosingRoom(false);
    m_roomRefreshID = QUuid::createUuid();
    invalidatePlaybackCommand();
    // Iterating through as_const keeps the hash from detaching. The tasks are cancelled before
    // clear() drops their handles, after which nothing here could reach them.
    for (const auto &task : std::as_const(m_volumeTasks))
        task.cancel();
    m_volumeTasks.clear();
    m_playerVolumeEdits.clear();
    setPlayerVolumes({});
    setPlayerFixed({});
    setAdjustingGroupVolume(false);
    m_conversationRequestID = QUuid::createUuid();
    setChangingConversation(false);
    resetBassControl();
    setMuted(false);
    setVolumeFixed(false);
    setShuffle(false);
    setRepeats(false);
    setRefreshingLibrary(false);
    // The old house is no longer looked for, and what its speakers missed
    // is forgotten.
    m_guestSpeakers->reset();
}

// Stops the writes before the target goes. Outside the demo, with neither a target nor a search
// left, bassDetail falls back to "Same Wi-Fi".
void HouseSession::resetBassControl()
{
    StateBatch batch(*this);
    m_bassControl.writes.stop();
    m_bassControl.requestID = QUuid::createUuid();
    setBassTarget(std::nullopt, std::nullopt);
    setFindingBass(false);
    setBassNote(std::nullopt);
}

// Narrower than invalidateConnectionWork: the connection id, the volume tasks and the artist queue
// stay as they are.
void HouseSession::stopStartUp()
{
    StateBatch batch(*this);
    if (m_bootstrapTask)
        m_bootstrapTask.cancel();
    m_playbackCommandID = QUuid::createUuid();
    setSendingPlaybackCommand(false);
    m_roomRefreshID = QUuid::createUuid();
    m_playbackRefreshID = QUuid::createUuid();
    resetBassControl();
    m_roomChoiceID = QUuid::createUuid();
    setChoosingRoom(false);
}

void HouseSession::emptyHouse()
{
    StateBatch batch(*this);
    // The room is let go before the groups are emptied, so the chosen id does not name a room that
    // has left the list.
    setActiveGroupID(std::nullopt);
    setHouseholdID(std::nullopt);
    setHouseholdName(QString());
    setGroups({});
    setPlayers({});
    setFavorites({});
    setSonosPlaylists({});
    setConversationVolumes({});
    emptyHouseholdStores();
    // Needed although changing the room clears this too: setActiveGroupID returns early when no
    // room was chosen, and in the demo the change leaves what is playing.
    clearNowPlaying();
}

void HouseSession::leaveGuestHouse()
{
    StateBatch batch(*this);
    setGuest(false);
    setLocalScope(std::nullopt);
    setGuestHosts({});
}

void HouseSession::emptyHouseholdStores()
{
    m_quickPicks->clear();
    m_appleMusicBridge->clear();
    m_sonosBrowse->clear();
}

// Handles the chosen room alone. Other moved rooms are ignored here, and a repeated report stops
// at the first test because the chosen id is already the new one.
void HouseSession::groupMoved(const QString &oldID, const QString &newID)
{
    if (!m_activeGroupID || *m_activeGroupID != oldID || oldID == newID)
        return;
    {
        StateBatch batch(*this);
        // The chosen room under its new id: it stays in the list, with what
        // it plays, until the house has been read again.
        if (!group(newID)) {
            // Renamed only while the new id is not listed; if the house already holds it, renaming
            // would put two rooms under one id.
            auto groups = m_house.groups;
            for (auto &room : groups) {
                if (room.id == oldID)
                    room.id = newID;
            }
            setGroups(groups);
        }
        // These volumes are kept by room id, so the pair moves along; otherwise it would stay
        // under an id the room no longer has.
        if (m_conversationVolumes.contains(oldID)) {
            auto volumes = m_conversationVolumes;
            volumes.insert(newID, volumes.take(oldID));
            setConversationVolumes(volumes);
        }
        // The flag is up just for this call, because onActiveGroupChanged runs inside it. Commands
        // under the old id are still given up.
        m_followingMovedGroup = true;
        setActiveGroupID(newID);
        m_followingMovedGroup = false;
    }
    // A regrouping reads the house itself when it ends.
    if (!m_demo && !m_guest && !m_changingRooms)
        TaskHandle<void>::start([this](CancelToken) { return refreshRoomControls(); }, m_lifetime);
}

void HouseSession::signInEnded()
{
    // A guest house does not depend on the sign-in, and while a new sign-in runs or the session is
    // not ready there is no cloud house to close here.
    if (m_demo || m_guest || m_signingIn || m_phase != Phase::ready)
        return;
    // The login object has let go of the token: the cloud house goes, so no
    // read asks for it again, and the signed-out screen offers Connect.
    StateBatch batch(*this);
    closeHouse();
    setNote(SonosError::authorization().description());
    setLibraryNote(std::nullopt);
}

// The pointer leads into m_house.groups, so it must not be kept across setGroups or an await.
const SonosGroup *HouseSession::group(const std::optional<QString> &groupID) const
{
    if (!groupID)
        return nullptr;
    for (const auto &candidate : m_house.groups) {
        if (candidate.id == *groupID)
            return &candidate;
    }
    return nullptr;
}

std::optional<QString> HouseSession::guestHost(const std::optional<QString> &groupID) const
{
    return m_guestSpeakers->coordinatorHost(groupID);
}

bool HouseSession::canControlRooms() const
{
    if (m_phase != Phase::ready || !group(m_activeGroupID))
        return false;
    // Reached only when the chosen room is in the list. The demo and a cloud house need no more,
    // but a guest also needs an address for the room's coordinator.
    return m_demo || hasSonosConnection() || guestHost(m_activeGroupID).has_value();
}

bool HouseSession::canAdjustBass() const
{
    if (m_demo)
        return true;
    // The target counts only for the room it was found for, so one left from another room does not
    // enable the control.
    return m_bassControl.host.has_value() && m_bassControl.groupID == m_activeGroupID;
}

QString HouseSession::bassDetail() const
{
    // Maps 0 to 1 onto -10 to +10 with the sign shown: 0.75 gives 0.75 * 20 - 10 = 5, shown as
    // "+5", and 0.5 gives "+0".
    if (canAdjustBass())
        return QString::asprintf("%+.0f", m_bass * 20.0 - 10.0);
    if (m_findingBass)
        return QStringLiteral("Connecting…");
    return QStringLiteral("Same Wi-Fi");
}

bool HouseSession::hasSonosConnection() const
{
    if (m_demo)
        return true;
    return m_house.id.has_value() && !m_guest;
}

bool HouseSession::musicQueueBusy() const
{
    return m_sendingPlaybackCommand || m_artistQueue.progress.has_value() || m_choosingRoom || m_changingRooms;
}

// Without a previous track to skip to, the track must be seekable and more than three seconds in:
// at 3000 ms this is false, at 3001 true.
bool HouseSession::canGoBack() const { return m_canSkipBack || (m_canSeek && m_positionMillis >= 3001); }

QString HouseSession::roomSelectionTitle() const
{
    const SonosGroup *room = group(m_activeGroupID);
    if (!room)
        return QStringLiteral("Choose rooms");
    // The group's name serves only when the coordinator is not among the players. With a
    // coordinator named Kitchen and three player ids, the title is "Kitchen + 2".
    QString base = room->name;
    for (const auto &player : m_house.players) {
        if (player.id == room->coordinatorId) {
            base = player.name;
            break;
        }
    }
    if (room->playerIds.size() < 2)
        return base;
    return base + QStringLiteral(" + ") + QString::number(room->playerIds.size() - 1);
}

std::optional<LibraryKind> HouseSession::opening() const
{
    const int flag = m_arguments.indexOf(QStringLiteral("-RoomwrightScreen"));
    // Covers both a missing flag and a flag that is the last argument, so the word after it can be
    // read without running past the end.
    if (flag < 0 || flag + 1 >= m_arguments.size())
        return std::nullopt;
    const QString word = m_arguments.at(flag + 1);
    if (word == QLatin1String("rooms"))
        return LibraryKind::rooms;
    if (word == QLatin1String("music"))
        return LibraryKind::music;
    if (word == QLatin1String("news"))
        return LibraryKind::news;
    return std::nullopt;
}

// The values are matched to the struct's fields by position, so the order here must follow its
// declaration; two swapped bools would still compile. A new value also needs its line in
// announceDerivedValues.
HouseSession::DerivedValues HouseSession::derivedValues() const
{
    return {hasSonosConnection(), canControlRooms(), canAdjustBass(), bassDetail(), musicQueueBusy(), canGoBack(),
        roomSelectionTitle(), conversationActive(), newsHouseholdID()};
}

// Inside a batch the values are only marked stale, so a half-finished change is not announced.
void HouseSession::stateChanged()
{
    m_derivedStale = true;
    if (m_batchDepth == 0)
        announceDerivedValues();
}

void HouseSession::announceDerivedValues()
{
    // Cleared before any signal goes out, so that a change made by a slot can mark the values
    // stale again.
    m_derivedStale = false;
    // The new set is stored before the signals, so a nested round compares with it and does not
    // repeat this round's changes. `after` is a copy because such a round replaces m_derived while
    // this one is still announcing.
    const DerivedValues before = std::exchange(m_derived, derivedValues());
    const DerivedValues after = m_derived;
    // A slot may change the state again; that round announces its own
    // flips, so only the differences of this round are sent here.
    auto announce = [&](auto DerivedValues::*value, void (HouseSession::*changed)()) {
        if (!(before.*value == after.*value))
            emit(this->*changed)();
    };
    announce(&DerivedValues::hasSonosConnection, &HouseSession::hasSonosConnectionChanged);
    announce(&DerivedValues::canControlRooms, &HouseSession::canControlRoomsChanged);
    announce(&DerivedValues::canAdjustBass, &HouseSession::canAdjustBassChanged);
    announce(&DerivedValues::bassDetail, &HouseSession::bassDetailChanged);
    announce(&DerivedValues::musicQueueBusy, &HouseSession::musicQueueBusyChanged);
    announce(&DerivedValues::canGoBack, &HouseSession::canGoBackChanged);
    announce(&DerivedValues::roomSelectionTitle, &HouseSession::roomSelectionTitleChanged);
    announce(&DerivedValues::conversationActive, &HouseSession::conversationActiveChanged);
    announce(&DerivedValues::newsHouseholdID, &HouseSession::newsHouseholdIDChanged);
}
