/*
 * Assembles a HouseSession on fakes and drives it to a quiet state. The test fills the rig first,
 * with startCloud() for a cloud household or LocalPlaybackRig::start() for a local one, and then
 * calls boot(), which wires the fakes into the session and runs its bootstrap. Session traffic and
 * waiting share the one gated transport, whose in-flight count tells settle() when all is
 * answered.
 */
#include "support/PlaybackRig.h"

#include "Session/LocalBassConnection.h"
#include "Sonos/LocalHouseConnection.h"
#include "support/AsyncTest.h"

namespace {
// Parameters are taken by value so that the coroutine owns its copy.
QCoro::Task<SpeakerHostMap> foundHosts(SpeakerHostMap hosts) { co_return hosts; }
QCoro::Task<GuestHouse::Snapshot> foundHouse(GuestHouse::Snapshot house) { co_return house; }
} // namespace

PlaybackRig::PlaybackRig() = default;

PlaybackRig::~PlaybackRig()
{
    // Late replies must reach a living session.
    transport->releaseAll();
    // Held replies count as in flight, so this wait could not end well before the release above.
    settle();
    session.reset();
}

bool PlaybackRig::startCloud(const QString &living, const QString &livingSocket)
{
    if (!api.start())
        return false;
    // Done before boot(), which hands the same store to the session.
    api.configure(defaults);
    api.addHousehold(QStringLiteral("H1"), QStringLiteral("Maple House"));
    api.addPlayer(QStringLiteral("H1"), living, QStringLiteral("Living Room"), livingSocket);
    api.addPlayer(QStringLiteral("H1"), QStringLiteral("RINCON_KITCHEN01400"), QStringLiteral("Kitchen"));
    // The group's only member is the `living` player added above, so both calls need the same id.
    // The kitchen's id is fixed.
    api.addGroup(QStringLiteral("H1"), QStringLiteral("g1"), QStringLiteral("Living Room"), {living});
    api.addGroup(QStringLiteral("H1"), QStringLiteral("g2"), QStringLiteral("Kitchen"),
        {QStringLiteral("RINCON_KITCHEN01400")});
    return true;
}

HouseSession &PlaybackRig::boot(bool preview)
{
    HouseSession::Dependencies dependencies;
    dependencies.auth = auth;
    dependencies.transport = transport;
    dependencies.clock = &clock;
    dependencies.defaults = &defaults;
    // Copied here, so later changes to `arguments` do not reach this session.
    dependencies.arguments = arguments;

    // The lambdas read `bonjour` and `localHouse` at each call, so a test can change either after
    // boot. Only discovery is replaced; the other local operations still go through the transport.
    LocalHouseConnection local = LocalHouseConnection::live(transport, [this] { return foundHosts(bonjour); });
    local.discover = [this](CancelToken) { return foundHouse(localHouse); };
    dependencies.localHouse = local;
    LocalBassConnection bass = LocalBassConnection::standard(transport);
    bass.discover = [this] { return foundHosts(bonjour); };
    dependencies.bassConnection = bass;

    session = std::make_unique<HouseSession>(preview, dependencies);
    // Comes before bootstrap, so that no poll adds requests of its own.
    session->setPollingEnabled(false);
    awaitTask(session->bootstrap());
    // Bootstrap may finish while requests it started are still open.
    settle();
    return *session;
}

bool PlaybackRig::settle()
{
    return waitUntil([this] { return transport->inFlight() == 0; });
}

// `rest` has no leading slash: "g1" and "volume" give "/control/api/v1/groups/g1/volume", the
// whole path that the transport's holds and counters compare.
QString PlaybackRig::groupPath(const QString &group, const QString &rest)
{
    return QStringLiteral("/control/api/v1/groups/") + group + QLatin1Char('/') + rest;
}

QString PlaybackRig::playerPath(const QString &player, const QString &rest)
{
    return QStringLiteral("/control/api/v1/players/") + player + QLatin1Char('/') + rest;
}

bool LocalPlaybackRig::start()
{
    // `middle` is left unstarted and only lends its id. The hosts below are read after both
    // starts.
    if (!den.start() || !far.start())
        return false;
    auto player = [](const QString &id, const QString &name) {
        SonosPlayer value;
        value.id = id;
        value.name = name;
        return value;
    };
    SonosGroup room;
    room.id = QStringLiteral("den-room");
    room.name = QStringLiteral("Den");
    room.coordinatorId = den.id();
    room.playbackState = QStringLiteral("PLAYBACK_STATE_PLAYING");
    room.playerIds = {den.id(), middle.id(), far.id()};
    SonosGroup attic;
    attic.id = QStringLiteral("attic-room");
    attic.name = QStringLiteral("Attic");
    attic.coordinatorId = QStringLiteral("RINCON_ATTIC0001400");
    attic.playbackState = QStringLiteral("PLAYBACK_STATE_IDLE");
    attic.playerIds = {attic.coordinatorId};
    rig.localHouse.players = {player(den.id(), QStringLiteral("Den")), player(middle.id(), QStringLiteral("Den 2")),
        player(far.id(), QStringLiteral("Den 3")), player(attic.coordinatorId, QStringLiteral("Attic"))};
    rig.localHouse.groups = {room, attic};
    // The second den speaker and the attic are left out, which makes them known players without an
    // address.
    rig.localHouse.hosts = {{den.id(), den.host()}, {far.id(), far.host()}};
    // Takes effect only if this runs before rig.boot().
    rig.arguments = QStringList{QStringLiteral("-RoomwrightGuest")};
    return true;
}
