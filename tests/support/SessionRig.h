#pragma once

// A house session wired to fakes on loopback, for the session tests and the
// views built on a live session: a virtual clock, settings in memory, a
// scripted login, the fake Control API for the cloud, fake speakers on the
// local network, a Bonjour lookup answering their addresses and one gated
// transport that every request of the session goes through.
//
// make() only builds the session; boot() also switches polling off, starts
// the session up and waits until every request it started has been
// answered, so nothing runs afterwards unless the test asks for it.

#include "Platform/HttpTransport.h"
#include "Platform/KeyValueStore.h"
#include "Platform/Tasks.h"
#include "Session/HouseSession.h"
#include "Session/LocalBassConnection.h"
#include "Sonos/LocalHouseConnection.h"
#include "Sonos/SpeakerHosts.h"
#include "support/AsyncTest.h"
#include "support/FakeControlAPI.h"
#include "support/FakeSonosAuth.h"
#include "support/FakeSpeaker.h"
#include "support/GatedTransport.h"
#include "support/RecordingTransport.h"
#include "support/VirtualClock.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class SessionRig {
public:
    struct Options {
        // The preview house instead of the real one.
        bool preview = false;
        // Started in guest mode ("-RoomwrightGuest" is added to the arguments).
        bool guest = false;
        QStringList arguments{QStringLiteral("roomwright")};
        // Changes the dependencies before the session is made.
        std::function<void(HouseSession::Dependencies &)> adjust = {};
    };

    SessionRig();
    ~SessionRig();
    SessionRig(const SessionRig &) = delete;
    SessionRig &operator=(const SessionRig &) = delete;

    VirtualClock clock;
    MemoryStore defaults;
    // Started with the rig; its address is put in the settings by boot() (or
    // startCloud()). Until then the settings point the cloud at a loopback
    // port where nothing listens.
    FakeControlAPI api;
    std::shared_ptr<FakeSonosAuth> auth = std::make_shared<FakeSonosAuth>();
    // Every request as it was handed over, timeouts included.
    std::shared_ptr<RecordingTransport> recorder = std::make_shared<RecordingTransport>();
    // The session's transport: logs, counts and holds requests (then sends
    // them through `recorder`).
    std::shared_ptr<GatedTransport> transport = std::make_shared<GatedTransport>(recorder);
    std::vector<std::unique_ptr<FakeSpeaker>> speakers;

    // What the Bonjour lookup answers: service name -> address, and why it
    // could not search (the Avahi daemon not running).
    SpeakerHostMap bonjour;
    std::optional<DiscoveryFailure> bonjourFailure;
    // Runs at the start of every lookup.
    std::function<void()> onLookup;

    // When set, a discovery answers this house instead of asking the
    // speakers; now-playing reads then answer `scriptedNow` and bass reads
    // nothing, unless `readsGoToSpeakers` sends them to the scripted hosts.
    std::optional<GuestHouse::Snapshot> scriptedHouse;
    std::optional<GuestHouse::Now> scriptedNow = GuestHouse::Now{QStringLiteral("Local song"),
        QStringLiteral("Local band"), 1000, 200000, true, 20, true, true, true};
    bool readsGoToSpeakers = false;
    // When set, every discovery waits for it before it answers (with the
    // house scripted when it started).
    std::shared_ptr<Latch> discoveryGate;

    int lookups = 0;
    int discoveries = 0;
    int nowPlayingReads = 0;

    std::unique_ptr<HouseSession> session;

    HouseSession::Dependencies dependencies(const Options &options);
    // Makes the session (polling as the session starts it) and nothing else.
    HouseSession &make(const Options &options);
    HouseSession &make();
    // Makes the session with the fake Control API configured, polling off,
    // starts it up and waits until no request is in flight.
    HouseSession &boot(const Options &options);
    HouseSession &boot();
    // Spins the event loop until no request of the session is under way.
    bool settle();

    // The cloud house "H1" ("Maple House") in the fake Control API, which it
    // configures: the rooms "g1" (Living Room, the speaker `living`) and "g2"
    // (Kitchen, the speaker "RINCON_KITCHEN01400"), both idle.
    bool startCloud(const QString &living = QStringLiteral("RINCON_LIVING01400"),
        const QString &livingSocket = QString());
    // An empty cloud household "H1" named "Home".
    void addHousehold();

    // A started speaker, announced to the Bonjour lookup as "<id>@<room>".
    FakeSpeaker &addSpeaker(const QString &id, const QString &room);
    FakeSpeaker &speaker(const QString &id);
    QList<FakeSpeaker *> allSpeakers() const;

    // A scripted house in guest mode on the local network: the room
    // "den-room" ("Den") of three speakers whose second has no known address,
    // and "attic-room" ("Attic"), whose only speaker has none. The den plays.
    // Reads go to the speakers, which are not announced to Bonjour.
    struct DenHouse {
        FakeSpeaker &den;
        FakeSpeaker &middle;
        FakeSpeaker &far;
        bool started;
    };
    DenHouse startDenHouse();

    // A player and a one-speaker room of a scripted house.
    static SonosPlayer player(const QString &id, const QString &name);
    static SonosGroup group(const QString &id, const QString &name, const QStringList &playerIds,
        std::optional<QString> playbackState = std::nullopt);
    // The websocket address that makes `speaker` the player's local host.
    static QString websocketFor(const FakeSpeaker &speaker);
    // Paths of the Control API.
    static QString groupPath(const QString &group, const QString &rest);
    static QString playerPath(const QString &player, const QString &rest);
    // Commands of the fake Control API whose path ends with `suffix`.
    QList<FakeControlAPI::Command> commandsEndingWith(const QString &suffix) const;

private:
    SpeakerHostsLookup lookup();
    static QCoro::Task<SpeakerSearch> answer(SpeakerHostMap hosts, std::optional<DiscoveryFailure> failure);
    static QCoro::Task<GuestHouse::Snapshot> discover(
        SessionRig *self, LocalHouseConnection::Discover live, CancelToken token);
    static QCoro::Task<std::optional<GuestHouse::Now>> nowPlaying(
        SessionRig *self, LocalHouseConnection::NowPlaying live, QString host, CancelToken token);
    static QCoro::Task<std::optional<int>> readBass(SessionRig *self, LocalBassConnection::Read live, QString host);
    bool m_cloudStarted = false;
    bool scriptedReads() const { return scriptedHouse && !readsGoToSpeakers; }
};
