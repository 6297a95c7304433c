#include "Session/HouseSession.h"

#include "AppleMusic/AppleMusicSonosBridge.h"
#include "AppleMusic/AppleMusicWebFramework.h"
#include "Library/SonosBrowseModel.h"
#include "Platform/HttpTransport.h"
#include "Platform/KeyValueStore.h"
#include "Session/ErrorText.h"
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
const QString kNoSpeakersNote = QStringLiteral(
    "No Sonos speakers found on Wi-Fi. Use the same Wi-Fi as your speakers and allow Roomwright in Settings → "
    "Privacy & Security → Local Network, then refresh rooms.");
const QString kNoRoomsNote = QStringLiteral(
    "Could not find your rooms. Check the Wi-Fi connection and Roomwright’s Local Network permission, then refresh.");
const QString kPlayingState = QStringLiteral("PLAYBACK_STATE_PLAYING");

// The id of the first playing room, else of the first room.
std::optional<QString> preferredRoom(const QList<SonosGroup> &groups)
{
    for (const auto &group : groups) {
        if (group.playbackState == kPlayingState)
            return group.id;
    }
    if (groups.isEmpty())
        return std::nullopt;
    return groups.first().id;
}
// The library-to-catalogue request goes through the Apple Music layer, which
// signs it with the user's credentials; the application's layer is made only
// when the first request needs it.
AppleSonosResolution::Fetch webAPIFetch(std::shared_ptr<AppleMusicFramework> appleMusic)
{
    return [appleMusic](HttpRequest request) -> QCoro::Task<QByteArray> {
        auto framework = appleMusic ? appleMusic : AppleMusicWebFramework::shared();
        co_return co_await framework->dataRequest(std::move(request));
    };
}
} // namespace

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
    m_roomAPI = dependencies.roomAPI ? dependencies.roomAPI : std::static_pointer_cast<SonosRoomServing>(m_api);
    m_transport = transport;
    m_defaults = defaults;
    m_appleMusicDirect = dependencies.appleMusicDirect.value_or(AppleMusicDirect(AppleMusicDirect::live(transport)));
    m_appleMusicFetch = dependencies.appleMusicFetch ? dependencies.appleMusicFetch : webAPIFetch(dependencies.appleMusic);
    QPointer<HouseSession> self(this);
    m_api->onGroupMoved = [self](const QString &oldID, const QString &newID) {
        if (self)
            self->groupMoved(oldID, newID);
    };
    m_derived = derivedValues();
    if (demoMode)
        loadDemo();
}

HouseSession::~HouseSession()
{
    m_lifetime.cancel();
}

// MARK: - Observed fields with rules

void HouseSession::setActiveGroupID(const std::optional<QString> &id)
{
    if (m_activeGroupID == id)
        return;
    StateBatch batch(*this);
    const auto previous = m_activeGroupID;
    assign(m_activeGroupID, id, &HouseSession::activeGroupIDChanged);
    onActiveGroupChanged(previous);
}

void HouseSession::onActiveGroupChanged(const std::optional<QString> &)
{
    invalidatePlaybackCommand();
    setAdjustingGroupVolume(false);
    setVolumeFixed(false);
    m_conversationRequestID = QUuid::createUuid();
    setChangingConversation(false);
    if (!m_demo)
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

void HouseSession::setPlaybackClock(const PlaybackClock &value)
{
    m_playbackClock = value;
    emit playbackClockChanged();
}

void HouseSession::setDemoQueue(const QList<DemoTrack> &queue)
{
    m_demoQueue = queue;
    emit demoQueueChanged();
}

void HouseSession::setConversationVolumes(const QHash<QString, std::pair<double, double>> &volumes)
{
    m_conversationVolumes = volumes;
    emit conversationVolumesChanged();
    stateChanged();
}

void HouseSession::invalidatePlaybackCommand()
{
    StateBatch batch(*this);
    m_playbackCommandID = QUuid::createUuid();
    m_playbackRefreshID = QUuid::createUuid();
    setSendingPlaybackCommand(false);
    if (m_artistQueueTask) {
        m_artistQueueTask.cancel();
        m_artistQueueTask = {};
    }
    m_artistQueueTaskID = QUuid::createUuid();
    setArtistQueueProgress(std::nullopt);
}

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

void HouseSession::invalidateConnectionWork()
{
    StateBatch batch(*this);
    m_connectionID = QUuid::createUuid();
    setChangingRooms(false);
    m_roomChoiceID = QUuid::createUuid();
    setChoosingRoom(false);
    m_roomRefreshID = QUuid::createUuid();
    invalidatePlaybackCommand();
    for (const auto &task : std::as_const(m_volumeTasks))
        task.cancel();
    m_volumeTasks.clear();
    m_playerVolumeEdits.clear();
    setPlayerVolumes({});
    setPlayerFixed({});
    setAdjustingGroupVolume(false);
    m_conversationRequestID = QUuid::createUuid();
    setChangingConversation(false);
    if (m_bassTask)
        m_bassTask.cancel();
    m_bassTask = {};
    m_bassRequestID = QUuid::createUuid();
    m_bassEditID = QUuid::createUuid();
    setBassTarget(std::nullopt, std::nullopt);
    setFindingBass(false);
    setBassNote(std::nullopt);
    setMuted(false);
    setVolumeFixed(false);
    setShuffle(false);
    setRepeats(false);
    setRefreshingLibrary(false);
}

void HouseSession::groupMoved(const QString &oldID, const QString &newID)
{
    if (m_activeGroupID && *m_activeGroupID == oldID)
        setActiveGroupID(newID);
}

const SonosGroup *HouseSession::group(const std::optional<QString> &groupID) const
{
    if (!groupID)
        return nullptr;
    for (const auto &candidate : m_groups) {
        if (candidate.id == *groupID)
            return &candidate;
    }
    return nullptr;
}

std::optional<QString> HouseSession::guestHost(const std::optional<QString> &groupID) const
{
    const SonosGroup *room = group(groupID);
    if (!room)
        return std::nullopt;
    const QString coordinator = room->coordinatorId;
    const auto exact = m_guestHosts.constFind(coordinator);
    if (exact != m_guestHosts.constEnd())
        return *exact;
    for (auto it = m_guestHosts.constBegin(); it != m_guestHosts.constEnd(); ++it) {
        if (it.key().startsWith(coordinator) || coordinator.startsWith(it.key()))
            return it.value();
    }
    return std::nullopt;
}

bool HouseSession::canControlRooms() const
{
    if (m_phase != Phase::ready || !group(m_activeGroupID))
        return false;
    return m_demo || hasSonosConnection() || guestHost(m_activeGroupID).has_value();
}

bool HouseSession::canAdjustBass() const
{
    if (m_demo)
        return true;
    return m_bassHost.has_value() && m_bassGroupID == m_activeGroupID;
}

QString HouseSession::bassDetail() const
{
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
    return m_householdID.has_value() && !m_guest;
}

bool HouseSession::musicQueueBusy() const
{
    return m_sendingPlaybackCommand || m_artistQueueProgress.has_value() || m_choosingRoom || m_changingRooms;
}

bool HouseSession::canGoBack() const { return m_canSkipBack || (m_canSeek && m_positionMillis >= 3001); }

QString HouseSession::roomSelectionTitle() const
{
    const SonosGroup *room = group(m_activeGroupID);
    if (!room)
        return QStringLiteral("Choose rooms");
    QString base = room->name;
    for (const auto &player : m_players) {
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

HouseSession::DerivedValues HouseSession::derivedValues() const
{
    return {hasSonosConnection(), canControlRooms(), canAdjustBass(), bassDetail(), musicQueueBusy(), canGoBack(),
        roomSelectionTitle(), conversationActive(), newsHouseholdID()};
}

void HouseSession::stateChanged()
{
    m_derivedStale = true;
    if (m_batchDepth == 0)
        announceDerivedValues();
}

void HouseSession::announceDerivedValues()
{
    m_derivedStale = false;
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

// MARK: - Start-up, sign-in and modes

QCoro::Task<void> HouseSession::bootstrap()
{
    if (m_bootstrapTask) {
        auto running = m_bootstrapTask;
        co_await running.result();
        co_return;
    }
    if (m_phase == Phase::ready || m_demo)
        co_return;
    setIsBootstrapping(true);
    auto task = TaskHandle<void>::start([this](CancelToken token) { return startUp(token); }, m_lifetime);
    if (!task.isFinished())
        m_bootstrapTask = task;
    co_await task.result();
}

QCoro::Task<void> HouseSession::startUp(CancelToken token)
{
    if (m_arguments.contains(QStringLiteral("-RoomwrightGuest"))) {
        co_await enterGuest();
    } else {
        bool restored = false;
        try {
            restored = co_await cancellable(m_auth->restore(), token);
        } catch (const CancellationError &) {
        }
        if (restored && !token.isCancelled() && !m_demo && m_phase == Phase::signedOut) {
            setPhase(Phase::ready);
            co_await refresh(token);
            if (!token.isCancelled() && m_phase == Phase::ready)
                startClock();
        } else if (!token.isCancelled() && !m_demo && m_phase == Phase::signedOut) {
            co_await enterGuest();
        }
    }
    setIsBootstrapping(false);
    m_bootstrapTask = {};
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

QCoro::Task<void> HouseSession::connect()
{
    if (m_signingIn)
        co_return;
    if (m_bootstrapTask)
        m_bootstrapTask.cancel();
    setIsBootstrapping(false);
    m_roomRefreshID = QUuid::createUuid();
    setSigningIn(true);
    const QUuid stamp = QUuid::createUuid();
    m_loginID = stamp;
    setNote(std::nullopt);
    const CancelToken token = m_lifetime;

    std::exception_ptr failure;
    try {
        co_await cancellable(m_auth->authorize(), m_lifetime);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!isCancellation(failure) && m_loginID == stamp)
            setNote(QStringLiteral("Could not connect to Sonos. ") + errorDescription(failure));
    } else if (m_loginID == stamp && !token.isCancelled()) {
        std::optional<StateBatch> batch(std::in_place, *this);
        invalidateConnectionWork();
        leavePreview();
        leaveGuestHouse();
        setHouseholdID(std::nullopt);
        setActiveGroupID(std::nullopt);
        setHouseholdName(QString());
        setGroups({});
        setPlayers({});
        setFavorites({});
        setSonosPlaylists({});
        setConversationVolumes({});
        emptyHouseholdStores();
        clearNowPlaying();
        setPhase(Phase::ready);
        batch.reset();
        co_await refresh(token);
        startClock();
    }
    if (m_loginID == stamp)
        setSigningIn(false);
}

QCoro::Task<void> HouseSession::enterGuest()
{
    if (m_signingIn || m_isDiscovering)
        co_return;
    setIsDiscovering(true);
    const QUuid request = QUuid::createUuid();
    m_roomRefreshID = request;
    setNote(std::nullopt);
    co_await discoverLocalRooms(request, m_lifetime);
    setIsDiscovering(false);
}

void HouseSession::signOut()
{
    StateBatch batch(*this);
    m_loginID = QUuid::createUuid();
    setSigningIn(false);
    invalidateConnectionWork();
    if (m_bootstrapTask)
        m_bootstrapTask.cancel();
    m_playbackCommandID = QUuid::createUuid();
    setSendingPlaybackCommand(false);
    m_roomRefreshID = QUuid::createUuid();
    m_playbackRefreshID = QUuid::createUuid();
    if (m_bassTask)
        m_bassTask.cancel();
    m_bassTask = {};
    m_bassRequestID = QUuid::createUuid();
    m_bassEditID = QUuid::createUuid();
    setBassTarget(std::nullopt, std::nullopt);
    setBassNote(std::nullopt);
    setFindingBass(false);
    m_roomChoiceID = QUuid::createUuid();
    setChoosingRoom(false);
    const bool wasPreview = m_demo;
    leavePreview();
    if (m_clockTask)
        m_clockTask.cancel();
    if (!wasPreview)
        m_auth->signOut();
    leaveGuestHouse();
    setPhase(Phase::signedOut);
    setGroups({});
    setPlayers({});
    setFavorites({});
    setSonosPlaylists({});
    setHouseholdID(std::nullopt);
    setActiveGroupID(std::nullopt);
    setHouseholdName(QString());
    emptyHouseholdStores();
    setConversationVolumes({});
    setNote(std::nullopt);
    setLibraryNote(std::nullopt);
    clearNowPlaying();
}

QCoro::Task<void> HouseSession::refreshRoomControls()
{
    if (m_demo || m_changingRooms)
        co_return;
    const QUuid request = QUuid::createUuid();
    m_roomRefreshID = request;
    const CancelToken token = m_lifetime;

    if (m_guest) {
        co_await refreshGuestHouse(true, token);
        const QUuid guestRequest = m_roomRefreshID;
        if (!m_guest)
            co_return;
        const auto editsBefore = m_playerVolumeEdits;
        const auto speakers = m_players;
        // One speaker after another.
        for (const auto &speaker : speakers) {
            const auto host = m_guestHosts.constFind(speaker.id);
            if (host == m_guestHosts.constEnd())
                continue;
            const QString address = *host;
            const std::optional<qint64> reading = co_await GuestHouse::volume(address, m_transport, token);
            if (!reading || m_roomRefreshID != guestRequest || token.isCancelled())
                continue;
            if (m_playerVolumeEdits.value(speaker.id) != editsBefore.value(speaker.id)
                || m_volumeTasks.contains(speaker.id))
                continue;
            auto volumes = m_playerVolumes;
            volumes.insert(speaker.id, double(*reading));
            setPlayerVolumes(volumes);
        }
        co_return;
    }

    if (!m_householdID) {
        co_await refresh(token);
        co_return;
    }
    const QString household = *m_householdID;
    std::optional<GroupsResponse> reply;
    std::exception_ptr failure;
    try {
        reply = co_await m_roomAPI->groups(household, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (reply) {
        if (m_householdID != household || m_roomRefreshID != request)
            co_return;
        if (reply->groups.isEmpty() || reply->players.isEmpty()) {
            co_await refresh(token);
            co_return;
        }
        {
            StateBatch batch(*this);
            setNote(std::nullopt);
            setGroups(reply->groups);
            setPlayers(reply->players);
            chooseRoomAfterRefresh();
        }
        TaskScope children(token);
        children.start([this, request](CancelToken child) { return refreshPlayerVolumes(request, child); });
        co_await refreshPlayback(token);
        co_await children.join();
        co_return;
    }
    if (m_roomRefreshID == request) {
        if (m_groups.isEmpty())
            co_await discoverLocalRooms(request, token);
        else
            setNote(QStringLiteral("Rooms could not refresh. ") + errorDescription(failure));
    }
    if (m_roomRefreshID == request)
        co_await refreshPlayback(token);
}

// MARK: - Cloud refresh and local house

QCoro::Task<void> HouseSession::refresh(CancelToken token)
{
    if (m_demo)
        co_return;
    if (m_guest) {
        co_await refreshGuestHouse(true, token);
        co_return;
    }
    const QUuid request = QUuid::createUuid();
    m_roomRefreshID = request;
    auto stale = [&] { return m_roomRefreshID != request || token.isCancelled(); };

    std::exception_ptr failure;
    QList<Household> households;
    try {
        households = co_await m_roomAPI->households(token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        if (stale())
            co_return;
        std::stable_partition(households.begin(), households.end(),
            [&](const Household &household) { return m_householdID && household.id == *m_householdID; });
        if (households.isEmpty()) {
            co_await discoverLocalRooms(request, token);
            co_return;
        }
        for (const auto &household : std::as_const(households)) {
            std::optional<GroupsResponse> reply;
            try {
                reply = co_await m_roomAPI->groups(household.id, token);
            } catch (...) {
                failure = std::current_exception();
            }
            if (stale())
                co_return;
            if (!reply || reply->groups.isEmpty() || reply->players.isEmpty())
                continue;
            co_await applyCloudHousehold(household, *reply, request, token);
            co_return;
        }
        if (!failure) {
            co_await discoverLocalRooms(request, token);
            co_return;
        }
    }
    if (stale())
        co_return;
    if (!m_groups.isEmpty()) {
        setNote(QStringLiteral("Could not refresh Sonos. ") + errorDescription(failure));
        co_return;
    }
    const bool found = co_await discoverLocalRooms(request, token);
    if (!found && !stale() && isRateLimit(failure))
        setNote(errorDescription(failure));
}

void HouseSession::chooseRoomAfterRefresh()
{
    if (m_activeGroupID && group(m_activeGroupID))
        return;
    setActiveGroupID(preferredRoom(m_groups));
}

QCoro::Task<void> HouseSession::applyCloudHousehold(Household household, GroupsResponse reply, QUuid request, CancelToken token)
{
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

    TaskScope children(token);
    children.start([this](CancelToken child) { return refreshSonosLibrary(child); });
    children.start([this, request](CancelToken child) { return refreshPlayerVolumes(request, child); });
    co_await refreshPlayback(token);
    co_await children.join();
}

QCoro::Task<bool> HouseSession::discoverLocalRooms(QUuid request, CancelToken token)
{
    const GuestHouse::Snapshot snapshot = co_await m_localHouse.discover(token);
    if (token.isCancelled() || m_roomRefreshID != request || m_demo)
        co_return false;
    if (snapshot.players.isEmpty() || snapshot.groups.isEmpty()) {
        setNote(kNoSpeakersNote);
        co_return false;
    }
    applyLocalHouse(snapshot);
    setNote(std::nullopt);
    setPhase(Phase::ready);
    startDetachedPlaybackRead();
    startClock();
    co_return true;
}

void HouseSession::startDetachedPlaybackRead()
{
    TaskHandle<void>::start([this](CancelToken token) { return refreshPlayback(token); }, m_lifetime);
}

void HouseSession::applyLocalHouse(const GuestHouse::Snapshot &snapshot)
{
    StateBatch batch(*this);
    bool knownSpeakerFound = false;
    for (const auto &player : snapshot.players) {
        for (const auto &known : std::as_const(m_players)) {
            if (known.id == player.id) {
                knownSpeakerFound = true;
                break;
            }
        }
    }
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
    const SonosGroup *room = group(m_activeGroupID);
    setHouseholdName(room ? room->name : QStringLiteral("Home"));
    setFavorites({});
    setSonosPlaylists({});
    emptyHouseholdStores();
}

QCoro::Task<void> HouseSession::refreshGuestHouse(bool includePlayback, CancelToken token)
{
    const QUuid request = QUuid::createUuid();
    m_roomRefreshID = request;
    const GuestHouse::Snapshot snapshot = co_await m_localHouse.discover(token);
    if (!m_guest || m_roomRefreshID != request || token.isCancelled() || m_demo)
        co_return;
    if (snapshot.players.isEmpty() || snapshot.groups.isEmpty()) {
        setNote(kNoRoomsNote);
        co_return;
    }
    applyLocalHouse(snapshot);
    setNote(std::nullopt);
    if (includePlayback)
        co_await refreshGuestPlayback(token);
}

// MARK: - Polling clock

void HouseSession::startClock()
{
    if (m_clockTask) {
        m_clockTask.cancel();
        m_clockTask = {};
    }
    if (!m_pollingEnabled)
        return;
    auto task = TaskHandle<void>::start([this](CancelToken token) { return runClock(token); }, m_lifetime);
    if (!task.isFinished())
        m_clockTask = task;
}

QCoro::Task<void> HouseSession::runClock(CancelToken token)
{
    qint64 tick = 0;
    for (;;) {
        if (token.isCancelled())
            co_return;
        try {
            co_await m_clock.sleep(500ms, token);
        } catch (const CancellationError &) {
            co_return;
        }
        ++tick;
        if (m_demo) {
            advanceDemo();
        } else if (m_phase == Phase::ready) {
            advanceLive();
            // A re-read under way finishes even when the clock is stopped
            // meanwhile; only the session going away cuts it short.
            const qint64 every = m_guest ? 6 : 30;
            if (tick % every == 0) {
                if (m_groups.isEmpty())
                    co_await refresh(m_lifetime);
                else
                    co_await refreshPlayback(m_lifetime);
            }
        }
        if (token.isCancelled())
            co_return;
    }
}

void HouseSession::advanceLive()
{
    if (!m_isPlaying)
        return;
    qint64 position = m_playbackClock.positionMillis;
    if (m_playbackClock.playing) {
        const qint64 elapsed = std::max<qint64>(0, m_playbackClock.updatedAt.msecsTo(m_clock.now()));
        position += elapsed;
    }
    if (m_durationMillis > 0)
        position = std::min(position, m_durationMillis);
    setPositionMillis(position);
}

void HouseSession::setPollingEnabled(bool enabled)
{
    if (enabled == m_pollingEnabled)
        return;
    StateBatch batch(*this);
    assign(m_pollingEnabled, enabled, &HouseSession::pollingEnabledChanged);
    if (!enabled)
        setAdjustingGroupVolume(false);
    if (m_clockTask) {
        m_clockTask.cancel();
        m_clockTask = {};
    }
    if (enabled && m_phase == Phase::ready && !m_isBootstrapping) {
        startClock();
        startDetachedPlaybackRead();
    }
}

// MARK: - Preview mode

namespace {
const QString kDemoArtist = QStringLiteral("Juniper Vale");

SonosFavorite demoFavorite(QString id, QString name, std::optional<QString> detail, std::optional<QString> serviceID,
    QString serviceName)
{
    SonosFavorite favorite;
    favorite.id = std::move(id);
    favorite.name = std::move(name);
    favorite.detail = std::move(detail);
    SonosService service;
    service.id = std::move(serviceID);
    service.name = std::move(serviceName);
    favorite.service = service;
    return favorite;
}
} // namespace

QList<SonosFavorite> HouseSession::demoFavorites()
{
    const QString apple = QStringLiteral("Apple Music");
    return {
        demoFavorite(QStringLiteral("fav-night"), QStringLiteral("Night Window"), kDemoArtist, std::nullopt, apple),
        demoFavorite(QStringLiteral("fav-glass"), QStringLiteral("Glass House"), kDemoArtist, std::nullopt, apple),
        demoFavorite(QStringLiteral("fav-juniper-station"), kDemoArtist + QStringLiteral(" & Similar Artists"),
            kDemoArtist, std::nullopt, apple),
        demoFavorite(QStringLiteral("fav-spotify"), QStringLiteral("Morning Mix"), QStringLiteral("Everyday favorites"),
            QStringLiteral("9"), QStringLiteral("Spotify")),
        demoFavorite(QStringLiteral("fav-favorites-mix"), QStringLiteral("Favorites Mix"), QStringLiteral("Made for you"),
            std::nullopt, apple),
        demoFavorite(QStringLiteral("fav-beethoven"), QStringLiteral("Beethoven: Symphony No. 7"),
            QStringLiteral("Ludwig van Beethoven · Northbridge Symphony Orchestra"), std::nullopt, apple),
        demoFavorite(QStringLiteral("fav-bach"), QStringLiteral("Bach: The Well-Tempered Clavier"),
            QStringLiteral("Johann Sebastian Bach · Piano"), std::nullopt, apple),
        demoFavorite(QStringLiteral("fav-mozart"), QStringLiteral("Mozart: Piano Concerto No. 21"),
            QStringLiteral("Wolfgang Amadeus Mozart · Piano & orchestra"), std::nullopt, apple),
        demoFavorite(QStringLiteral("fav-radio"), QStringLiteral("Radio Three"), QStringLiteral("Live radio"),
            QStringLiteral("254"), QStringLiteral("TuneIn")),
    };
}

void HouseSession::loadDemo()
{
    StateBatch batch(*this);
    setPreview(true);
    m_quickPicks->selectHousehold(QStringLiteral("demo"));
    m_appleMusicBridge->selectHousehold(QStringLiteral("demo"));
    m_sonosBrowse->selectHousehold(QStringLiteral("demo"));
    setPhase(Phase::ready);
    setHouseholdName(QStringLiteral("Home"));
    auto player = [](QString id, QString name) {
        SonosPlayer speaker;
        speaker.id = std::move(id);
        speaker.name = std::move(name);
        return speaker;
    };
    setPlayers({player(QStringLiteral("living"), QStringLiteral("Living Room")),
        player(QStringLiteral("kitchen"), QStringLiteral("Kitchen")),
        player(QStringLiteral("bedroom"), QStringLiteral("Bedroom"))});
    SonosGroup downstairs;
    downstairs.id = QStringLiteral("downstairs");
    downstairs.name = QStringLiteral("Living Room");
    downstairs.coordinatorId = QStringLiteral("living");
    downstairs.playbackState = kPlayingState;
    downstairs.playerIds = {QStringLiteral("living"), QStringLiteral("kitchen")};
    SonosGroup bedroom;
    bedroom.id = QStringLiteral("bedroom-group");
    bedroom.name = QStringLiteral("Bedroom");
    bedroom.coordinatorId = QStringLiteral("bedroom");
    bedroom.playbackState = QStringLiteral("PLAYBACK_STATE_IDLE");
    bedroom.playerIds = {QStringLiteral("bedroom")};
    setGroups({downstairs, bedroom});
    setActiveGroupID(QStringLiteral("downstairs"));
    setCanSkip(true);
    setCanSkipBack(true);
    setCanSeek(true);
    setPlayerVolumes({{QStringLiteral("living"), 32.0}, {QStringLiteral("kitchen"), 18.0}, {QStringLiteral("bedroom"), 12.0}});
    setVolume(28.0);
    setFavorites(demoFavorites());
    SonosPlaylist evening;
    evening.id = QStringLiteral("evening");
    evening.name = QStringLiteral("Evening");
    evening.trackCount = 12;
    setSonosPlaylists({evening});
    setDemoQueue({{QStringLiteral("Night Window"), kDemoArtist, QStringLiteral("Apple Music"), 214000, 48000},
        {QStringLiteral("Glass House"), kDemoArtist, QStringLiteral("Apple Music"), 186000, 0}});
    m_demoIndex = 0;
    apply(m_demoQueue.first());
    setIsPlaying(true);
    startClock();
}

void HouseSession::previewController()
{
    StateBatch batch(*this);
    invalidateConnectionWork();
    if (m_bootstrapTask)
        m_bootstrapTask.cancel();
    m_playbackCommandID = QUuid::createUuid();
    setSendingPlaybackCommand(false);
    m_roomRefreshID = QUuid::createUuid();
    m_playbackRefreshID = QUuid::createUuid();
    loadDemo();
}

void HouseSession::leavePreview()
{
    if (!m_demo)
        return;
    StateBatch batch(*this);
    invalidateConnectionWork();
    setPreview(false);
    if (m_clockTask)
        m_clockTask.cancel();
    setDemoQueue({});
    setGroups({});
    setPlayers({});
    setFavorites({});
    setSonosPlaylists({});
    setActiveGroupID(std::nullopt);
    setHouseholdID(std::nullopt);
    setHouseholdName(QString());
    m_sonosBrowse->clear();
    clearNowPlaying();
    m_quickPicks->clear();
    m_appleMusicBridge->clear();
    setConversationVolumes({});
    setPhase(Phase::signedOut);
}

void HouseSession::advanceDemo()
{
    if (!m_isPlaying || m_durationMillis <= 0)
        return;
    setPositionMillis(m_positionMillis + 500);
    if (m_positionMillis >= m_durationMillis) {
        setPositionMillis(0);
        skip(true);
    }
}

void HouseSession::apply(const DemoTrack &track)
{
    StateBatch batch(*this);
    setTitle(track.title);
    setArtist(track.artist);
    setServiceName(track.service);
    setArtwork(std::nullopt);
    setDurationMillis(track.duration);
    setPositionMillis(track.position);
}
