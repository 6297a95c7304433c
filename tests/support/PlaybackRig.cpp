#include "support/PlaybackRig.h"

#include "Session/LocalBassConnection.h"
#include "Sonos/LocalHouseConnection.h"
#include "support/AsyncTest.h"

namespace {
bool isSoap(const HttpRequest &request, const QString &host, const QString &action)
{
    if (request.url.host() != host)
        return false;
    for (const auto &header : request.headers) {
        if (header.first.compare("SOAPACTION", Qt::CaseInsensitive) == 0)
            return header.second.endsWith("#" + action.toUtf8() + "\"") || header.second.endsWith("#" + action.toUtf8());
    }
    return false;
}

QCoro::Task<SpeakerHostMap> foundHosts(SpeakerHostMap hosts) { co_return hosts; }
QCoro::Task<GuestHouse::Snapshot> foundHouse(GuestHouse::Snapshot house) { co_return house; }
} // namespace

std::shared_ptr<GatedTransport::Hold> GatedTransport::hold(const QByteArray &method, const QString &path)
{
    auto gate = std::make_shared<Hold>();
    gate->method = method;
    gate->path = path;
    m_holds.append(gate);
    return gate;
}

void GatedTransport::release(const std::shared_ptr<Hold> &gate)
{
    gate->active = false;
    m_holds.removeAll(gate);
    gate->latch.fire();
}

void GatedTransport::releaseAll()
{
    const auto holds = m_holds;
    for (const auto &gate : holds)
        release(gate);
}

QCoro::Task<HttpResponse> GatedTransport::send(HttpRequest request)
{
    auto entry = std::make_shared<Entry>();
    entry->request = request;
    m_log.append(entry);
    std::shared_ptr<Hold> gate;
    for (const auto &candidate : std::as_const(m_holds)) {
        if (candidate->active && candidate->method == request.method && candidate->path == request.url.path()) {
            gate = candidate;
            break;
        }
    }
    HttpResponse response;
    std::exception_ptr error;
    try {
        response = co_await m_inner->send(request);
    } catch (...) {
        error = std::current_exception();
    }
    if (gate) {
        ++gate->arrived;
        co_await gate->latch;
    }
    entry->finished = true;
    if (error)
        std::rethrow_exception(error);
    co_return response;
}

int GatedTransport::sent(const QByteArray &method, const QString &path) const
{
    return int(std::count_if(m_log.cbegin(), m_log.cend(),
        [&](const auto &entry) { return entry->request.method == method && entry->request.url.path() == path; }));
}

int GatedTransport::answered(const QByteArray &method, const QString &path) const
{
    return int(std::count_if(m_log.cbegin(), m_log.cend(), [&](const auto &entry) {
        return entry->finished && entry->request.method == method && entry->request.url.path() == path;
    }));
}

int GatedTransport::soapSent(const QString &host, const QString &action) const
{
    return int(std::count_if(
        m_log.cbegin(), m_log.cend(), [&](const auto &entry) { return isSoap(entry->request, host, action); }));
}

int GatedTransport::soapAnswered(const QString &host, const QString &action) const
{
    return int(std::count_if(m_log.cbegin(), m_log.cend(),
        [&](const auto &entry) { return entry->finished && isSoap(entry->request, host, action); }));
}

int GatedTransport::inFlight() const
{
    return int(std::count_if(m_log.cbegin(), m_log.cend(), [](const auto &entry) { return !entry->finished; }));
}

PlaybackRig::PlaybackRig() = default;

PlaybackRig::~PlaybackRig()
{
    // Late replies must reach a living session.
    transport->releaseAll();
    settle();
    session.reset();
}

bool PlaybackRig::startCloud(const QString &living, const QString &livingSocket)
{
    if (!api.start())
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

HouseSession &PlaybackRig::boot(bool preview)
{
    HouseSession::Dependencies dependencies;
    dependencies.auth = auth;
    dependencies.transport = transport;
    dependencies.clock = &clock;
    dependencies.defaults = &defaults;
    dependencies.arguments = arguments;

    LocalHouseConnection local = LocalHouseConnection::live(transport, [this] { return foundHosts(bonjour); });
    local.discover = [this](CancelToken) { return foundHouse(localHouse); };
    dependencies.localHouse = local;
    LocalBassConnection bass = LocalBassConnection::standard(transport);
    bass.discover = [this] { return foundHosts(bonjour); };
    dependencies.bassConnection = bass;

    session = std::make_unique<HouseSession>(preview, dependencies);
    session->setPollingEnabled(false);
    awaitTask(session->bootstrap());
    settle();
    return *session;
}

bool PlaybackRig::settle()
{
    return waitUntil([this] { return transport->inFlight() == 0; });
}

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
    rig.localHouse.hosts = {{den.id(), den.host()}, {far.id(), far.host()}};
    rig.arguments = QStringList{QStringLiteral("-RoomwrightGuest")};
    return true;
}
