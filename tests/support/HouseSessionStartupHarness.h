#pragma once

// A HouseSession wired to fakes for the start-up, refresh, polling and
// preview tests: a virtual clock, settings in memory, a scripted login, a
// recording transport (every request the session sends, cloud or local, is
// recorded as it is handed over) and the real local-network connections
// finding the speakers named in `speakerHosts`. A scripted house in
// `scriptedHouse` replaces the local discovery (and its now-playing and bass
// reads), so that rooms and addresses can be given exactly.

#include "Platform/KeyValueStore.h"
#include "Platform/Tasks.h"
#include "Session/HouseSession.h"
#include "Session/LocalBassConnection.h"
#include "Sonos/LocalHouseConnection.h"
#include "support/AsyncTest.h"
#include "support/FakeSonosAuth.h"
#include "support/GatedTransport.h"
#include "support/RecordingTransport.h"
#include "support/VirtualClock.h"

#include <memory>
#include <optional>

class HouseSessionStartupHarness {
public:
    VirtualClock clock;
    MemoryStore defaults;
    std::shared_ptr<FakeSonosAuth> auth = std::make_shared<FakeSonosAuth>();
    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();

    // Bonjour service name -> address of the speakers "on the network".
    SpeakerHostMap speakerHosts;
    // When set, a discovery answers this house instead of asking speakers,
    // and now-playing and bass reads answer `scriptedNow` and nothing.
    std::optional<GuestHouse::Snapshot> scriptedHouse;
    std::optional<GuestHouse::Now> scriptedNow = GuestHouse::Now{QStringLiteral("Local song"),
        QStringLiteral("Local band"), 1000, 200000, true, 20, true, true, true};
    // When set, every discovery waits for it before it answers (with the
    // house scripted when it started).
    std::shared_ptr<Latch> discoveryGate;

    int discoveries = 0;
    int hostLookups = 0;
    int nowPlayingReads = 0;

    std::shared_ptr<GatedTransport> network = std::make_shared<GatedTransport>(transport);

    std::unique_ptr<HouseSession> session;

    // Lets every request the session started come back before it goes.
    ~HouseSessionStartupHarness() { settle(); }
    bool settle() { return waitUntil([this] { return network->inFlight() == 0; }); }

    HouseSession &make(bool demo = false, QStringList arguments = {QStringLiteral("roomwright")})
    {
        HouseSession::Dependencies dependencies;
        dependencies.auth = auth;
        dependencies.transport = network;
        dependencies.clock = &clock;
        dependencies.defaults = &defaults;
        dependencies.arguments = arguments;

        LocalHouseConnection live = LocalHouseConnection::live(network, hostsLookup());
        LocalHouseConnection connection = live;
        connection.discover = [this, live](CancelToken token) { return discover(this, live.discover, token); };
        connection.nowPlaying = [this, live](QString host, CancelToken token) {
            return nowPlaying(this, live.nowPlaying, host, token);
        };
        dependencies.localHouse = connection;

        LocalBassConnection bass = LocalBassConnection::standard(network);
        bass.discover = hostsLookup();
        LocalBassConnection::Read liveRead = bass.read;
        bass.read = [this, liveRead](QString host) { return readBass(this, liveRead, host); };
        dependencies.bassConnection = bass;

        session = std::make_unique<HouseSession>(demo, dependencies);
        return *session;
    }

    SpeakerHostsLookup hostsLookup()
    {
        return [this] {
            ++hostLookups;
            return answer(speakerHosts);
        };
    }

    // A player and a one-speaker room of a scripted house.
    static SonosPlayer player(const QString &id, const QString &name)
    {
        SonosPlayer value;
        value.id = id;
        value.name = name;
        return value;
    }
    static SonosGroup group(const QString &id, const QString &name, const QStringList &playerIds,
        std::optional<QString> playbackState = std::nullopt)
    {
        SonosGroup value;
        value.id = id;
        value.name = name;
        value.coordinatorId = playerIds.value(0);
        value.playerIds = playerIds;
        value.playbackState = std::move(playbackState);
        return value;
    }

private:
    static QCoro::Task<SpeakerHostMap> answer(SpeakerHostMap hosts) { co_return hosts; }

    static QCoro::Task<GuestHouse::Snapshot> discover(
        HouseSessionStartupHarness *self, LocalHouseConnection::Discover live, CancelToken token)
    {
        ++self->discoveries;
        // The scripted answer is taken when the discovery starts.
        const std::optional<GuestHouse::Snapshot> scripted = self->scriptedHouse;
        if (auto gate = self->discoveryGate)
            co_await *gate;
        if (scripted) {
            GuestHouse::Snapshot answer = *scripted;
            co_return answer;
        }
        GuestHouse::Snapshot found = co_await live(token);
        co_return found;
    }

    static QCoro::Task<std::optional<GuestHouse::Now>> nowPlaying(
        HouseSessionStartupHarness *self, LocalHouseConnection::NowPlaying live, QString host, CancelToken token)
    {
        ++self->nowPlayingReads;
        if (self->scriptedHouse) {
            std::optional<GuestHouse::Now> scripted = self->scriptedNow;
            co_return scripted;
        }
        std::optional<GuestHouse::Now> reading = co_await live(host, token);
        co_return reading;
    }

    static QCoro::Task<std::optional<int>> readBass(
        HouseSessionStartupHarness *self, LocalBassConnection::Read live, QString host)
    {
        if (self->scriptedHouse)
            co_return std::nullopt;
        std::optional<int> level = co_await live(host);
        co_return level;
    }
};
