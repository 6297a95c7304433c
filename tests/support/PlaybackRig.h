#pragma once

#include "Platform/HttpTransport.h"
#include "Platform/KeyValueStore.h"
#include "Platform/Tasks.h"
#include "Session/HouseSession.h"
#include "Sonos/SpeakerHosts.h"
#include "support/FakeControlAPI.h"
#include "support/GatedTransport.h"
#include "support/FakeSpeaker.h"
#include "support/FakeSonosAuth.h"
#include "support/VirtualClock.h"

#include <QList>

#include <functional>
#include <memory>

// A house session on fakes: the fake Control API, speakers reached through
// the gated transport, a virtual clock, a memory settings store, a scripted
// Bonjour lookup and a scripted local discovery. Polling is off, so nothing
// runs unless a test asks for it.
struct PlaybackRig {
    PlaybackRig();
    ~PlaybackRig();

    VirtualClock clock;
    MemoryStore defaults;
    FakeControlAPI api;
    std::shared_ptr<FakeSonosAuth> auth = std::make_shared<FakeSonosAuth>();
    std::shared_ptr<GatedTransport> transport = std::make_shared<GatedTransport>();
    // What a Bonjour lookup of the speakers finds.
    SpeakerHostMap bonjour;
    // What a local discovery finds.
    GuestHouse::Snapshot localHouse;
    QStringList arguments;
    std::unique_ptr<HouseSession> session;

    // Starts the fake Control API with the household "H1" ("Maple House"):
    // the rooms "g1" (Living Room, the speaker `living`) and "g2" (Kitchen,
    // the speaker `kitchen`), both idle.
    bool startCloud(const QString &living = QStringLiteral("RINCON_LIVING01400"),
        const QString &livingSocket = QString());
    // Makes the session (the preview house when `preview`), boots it and
    // waits until every request it started has been answered.
    HouseSession &boot(bool preview = false);
    // Waits until no request is in flight.
    bool settle();

    // Paths of the Control API.
    static QString groupPath(const QString &group, const QString &rest);
    static QString playerPath(const QString &player, const QString &rest);
};

// A house on the local network in guest mode: the room "den-room" ("Den") of
// three speakers whose second has no known address, and "attic-room"
// ("Attic"), whose only speaker has none. The den plays.
struct LocalPlaybackRig {
    FakeSpeaker den{QStringLiteral("RINCON_DEN000001400"), QStringLiteral("Den")};
    FakeSpeaker middle{QStringLiteral("RINCON_MIDDLE01400"), QStringLiteral("Den")};
    FakeSpeaker far{QStringLiteral("RINCON_FAR000001400"), QStringLiteral("Den")};
    PlaybackRig rig;

    bool start();
};
