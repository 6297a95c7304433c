/*
 * Builds the dependencies of a HouseSession from fakes and lets a test steer them while the
 * session runs. Discovery, now-playing and bass reads pass through static coroutines that choose
 * between the scripted answer and the live function. A test sets up the fakes, calls boot() or
 * make(), and waits out the requests with settle(). The session is handed pointers into the rig,
 * so it has to be destroyed before the rig's members are.
 */
#include "support/SessionRig.h"

#include "support/UnreachableServices.h"

#include <stdexcept>

SessionRig::SessionRig()
    : m_cloudStarted(api.start())
{
    // Until boot() or startCloud() points it at the fake Control API, the
    // cloud is out of reach.
    defaults.setValue(QStringLiteral("services/sonosControl"), UnreachableServices::address());
}

SessionRig::~SessionRig()
{
    // Late replies must reach a living session.
    transport->releaseAll();
    settle();
    session.reset();
}

HouseSession::Dependencies SessionRig::dependencies(const Options &options)
{
    HouseSession::Dependencies dependencies;
    dependencies.auth = auth;
    dependencies.transport = transport;
    dependencies.clock = &clock;
    dependencies.defaults = &defaults;
    QStringList arguments = options.arguments;
    if (options.guest)
        arguments.append(QStringLiteral("-RoomwrightGuest"));
    dependencies.arguments = arguments;

    // The lambdas below keep their own copy of the live connection, because this local is gone
    // when they are called. They hold the rig itself only by pointer.
    const LocalHouseConnection live = LocalHouseConnection::live(transport, lookup());
    LocalHouseConnection local = live;
    local.discover = [this, live](CancelToken token) { return discover(this, live.discover, token); };
    local.nowPlaying = [this, live](QString host, CancelToken token) {
        return nowPlaying(this, live.nowPlaying, host, token);
    };
    dependencies.localHouse = local;

    LocalBassConnection bass = LocalBassConnection::standard(transport);
    bass.discover = lookup();
    // Taken before bass.read is replaced, so that the wrapper calls the standard reader and not
    // itself.
    const LocalBassConnection::Read liveRead = bass.read;
    bass.read = [this, liveRead](QString host) { return readBass(this, liveRead, host); };
    dependencies.bassConnection = bass;

    // Runs last, so a test can replace anything set above, the counting and scripting wrappers
    // included.
    if (options.adjust)
        options.adjust(dependencies);
    return dependencies;
}

HouseSession &SessionRig::make(const Options &options)
{
    // A second call builds the new session before the assignment destroys the old one, so both
    // exist for a moment on the same fakes.
    session = std::make_unique<HouseSession>(options.preview, dependencies(options));
    return *session;
}

HouseSession &SessionRig::make()
{
    return make(Options{});
}

HouseSession &SessionRig::boot()
{
    return boot(Options{});
}

HouseSession &SessionRig::boot(const Options &options)
{
    // The settings must name the fake before the session is built from them, and polling goes off
    // before bootstrap() runs.
    api.configure(defaults);
    make(options);
    session->setPollingEnabled(false);
    awaitTask(session->bootstrap());
    settle();
    return *session;
}

bool SessionRig::settle()
{
    // Only requests in the transport count: a task asleep on the virtual clock or waiting at
    // discoveryGate does not hold this up.
    return waitUntil([this] { return transport->inFlight() == 0; });
}

bool SessionRig::startCloud(const QString &living, const QString &livingSocket)
{
    if (!m_cloudStarted)
        return false;
    api.configure(defaults);
    api.addHousehold(QStringLiteral("H1"), QStringLiteral("Maple House"));
    api.addPlayer(QStringLiteral("H1"), living, QStringLiteral("Living Room"), livingSocket);
    api.addPlayer(QStringLiteral("H1"), QStringLiteral("RINCON_KITCHEN01400"), QStringLiteral("Kitchen"));
    api.addGroup(QStringLiteral("H1"), QStringLiteral("g1"), QStringLiteral("Living Room"), {living});
    api.addGroup(QStringLiteral("H1"), QStringLiteral("g2"), QStringLiteral("Kitchen"),
        {QStringLiteral("RINCON_KITCHEN01400")});
    return true;
}

void SessionRig::addHousehold()
{
    api.addHousehold(QStringLiteral("H1"), QStringLiteral("Home"));
}

FakeSpeaker &SessionRig::addSpeaker(const QString &id, const QString &room)
{
    // Each speaker has its own allocation, so references handed out earlier stay valid when the
    // vector grows.
    speakers.push_back(std::make_unique<FakeSpeaker>(id, room));
    FakeSpeaker &added = *speakers.back();
    added.start();
    bonjour.insert(id + QLatin1Char('@') + room, added.host());
    return added;
}

FakeSpeaker &SessionRig::speaker(const QString &id)
{
    for (auto &candidate : speakers) {
        if (candidate->id() == id)
            return *candidate;
    }
    throw std::logic_error("no such speaker: " + id.toStdString());
}

QList<FakeSpeaker *> SessionRig::allSpeakers() const
{
    QList<FakeSpeaker *> list;
    for (const auto &candidate : speakers)
        list.append(candidate.get());
    return list;
}

SessionRig::DenHouse SessionRig::startDenHouse()
{
    const QString den = QStringLiteral("Den");
    speakers.push_back(std::make_unique<FakeSpeaker>(QStringLiteral("RINCON_DEN000001400"), den));
    FakeSpeaker &first = *speakers.back();
    speakers.push_back(std::make_unique<FakeSpeaker>(QStringLiteral("RINCON_MIDDLE01400"), den));
    FakeSpeaker &middle = *speakers.back();
    speakers.push_back(std::make_unique<FakeSpeaker>(QStringLiteral("RINCON_FAR000001400"), den));
    FakeSpeaker &far = *speakers.back();
    // The middle speaker is built for its id alone: it is neither started nor listed in the hosts
    // below, so `started` speaks for the other two.
    const bool started = first.start() && far.start();

    SonosGroup room = group(QStringLiteral("den-room"), den, {first.id(), middle.id(), far.id()},
        QStringLiteral("PLAYBACK_STATE_PLAYING"));
    SonosGroup attic = group(QStringLiteral("attic-room"), QStringLiteral("Attic"),
        {QStringLiteral("RINCON_ATTIC0001400")}, QStringLiteral("PLAYBACK_STATE_IDLE"));
    GuestHouse::Snapshot house;
    house.players = {player(first.id(), den), player(middle.id(), QStringLiteral("Den 2")),
        player(far.id(), QStringLiteral("Den 3")), player(attic.coordinatorId, QStringLiteral("Attic"))};
    house.groups = {room, attic};
    house.hosts = {{first.id(), first.host()}, {far.id(), far.host()}};
    scriptedHouse = house;
    // With a scripted house this makes scriptedReads() false: discovery still answers the script,
    // while now-playing and bass reads go to the live functions with the hosts given above.
    readsGoToSpeakers = true;
    return DenHouse{first, middle, far, started};
}

SonosPlayer SessionRig::player(const QString &id, const QString &name)
{
    SonosPlayer value;
    value.id = id;
    value.name = name;
    return value;
}

SonosGroup SessionRig::group(const QString &id, const QString &name, const QStringList &playerIds,
    std::optional<QString> playbackState)
{
    SonosGroup value;
    value.id = id;
    value.name = name;
    // The first player leads the room; value(0) gives an empty id for an empty list, where
    // indexing would be out of range.
    value.coordinatorId = playerIds.value(0);
    value.playerIds = playerIds;
    value.playbackState = std::move(playbackState);
    return value;
}

QString SessionRig::websocketFor(const FakeSpeaker &speaker)
{
    return QStringLiteral("wss://%1:1443/websocket/api").arg(speaker.host());
}

QString SessionRig::groupPath(const QString &group, const QString &rest)
{
    // The slash is added here, so `rest` comes without one: "g1" and "volume" give
    // "/control/api/v1/groups/g1/volume".
    return QStringLiteral("/control/api/v1/groups/") + group + QLatin1Char('/') + rest;
}

QString SessionRig::playerPath(const QString &player, const QString &rest)
{
    return QStringLiteral("/control/api/v1/players/") + player + QLatin1Char('/') + rest;
}

QList<FakeControlAPI::Command> SessionRig::commandsEndingWith(const QString &suffix) const
{
    QList<FakeControlAPI::Command> found;
    for (const auto &command : api.commands) {
        if (command.path.endsWith(suffix))
            found.append(command);
    }
    return found;
}

SpeakerHostsLookup SessionRig::lookup()
{
    return [this] {
        // House discovery and the bass connection both use this lookup, so the count covers both.
        // onLookup runs before the answer is read, so it can still change `bonjour` or
        // `bonjourFailure` for this very search.
        ++lookups;
        if (onLookup)
            onLookup();
        // A search that cannot run finds nothing.
        return answer(bonjourFailure ? SpeakerHostMap() : bonjour, bonjourFailure);
    };
}

QCoro::Task<SpeakerSearch> SessionRig::answer(SpeakerHostMap hosts, std::optional<DiscoveryFailure> failure)
{
    co_return SpeakerSearch{hosts, failure};
}

// Static, with everything passed by value: the parameters are copied into the coroutine's frame
// and survive a suspension, whereas a coroutine lambda's captures would die with the lambda.
QCoro::Task<GuestHouse::Snapshot> SessionRig::discover(
    SessionRig *self, LocalHouseConnection::Discover live, CancelToken token)
{
    ++self->discoveries;
    // The scripted answer is taken when the discovery starts.
    const std::optional<GuestHouse::Snapshot> scripted = self->scriptedHouse;
    // The local copy keeps the latch alive during the wait, even if the test resets discoveryGate
    // meanwhile.
    if (auto gate = self->discoveryGate)
        co_await *gate;
    if (scripted) {
        GuestHouse::Snapshot house = *scripted;
        co_return house;
    }
    GuestHouse::Snapshot found = co_await live(token);
    co_return found;
}

QCoro::Task<std::optional<GuestHouse::Now>> SessionRig::nowPlaying(
    SessionRig *self, LocalHouseConnection::NowPlaying live, QString host, CancelToken token)
{
    ++self->nowPlayingReads;
    // Decided anew for each read, so a test can switch between script and speakers while the
    // session runs.
    if (self->scriptedReads()) {
        std::optional<GuestHouse::Now> scripted = self->scriptedNow;
        co_return scripted;
    }
    std::optional<GuestHouse::Now> reading = co_await live(host, token);
    co_return reading;
}

QCoro::Task<std::optional<int>> SessionRig::readBass(SessionRig *self, LocalBassConnection::Read live, QString host)
{
    // A scripted house has no bass level to give, so the read ends without touching the network.
    if (self->scriptedReads())
        co_return std::nullopt;
    std::optional<int> level = co_await live(host);
    co_return level;
}
