#pragma once

#include "Platform/HttpTransport.h"
#include "Platform/KeyValueStore.h"
#include "Platform/Tasks.h"
#include "Session/HouseSession.h"
#include "Sonos/SpeakerHosts.h"
#include "support/FakeControlAPI.h"
#include "support/FakeSpeaker.h"
#include "support/FakeSonosAuth.h"
#include "support/VirtualClock.h"

#include <QList>

#include <functional>
#include <memory>

// A real network transport that logs every request and can hold back the
// replies of chosen requests until the test lets them through, so a test can
// act while a request is in flight and see exactly what its late reply does.
// Replies go on synchronously from release(), so the session's reaction has
// run when release() returns.
class GatedTransport : public HttpTransport {
public:
    struct Hold {
        QByteArray method;
        QString path;
        Latch latch;
        int arrived = 0; // replies received and held
        bool active = true;
    };
    struct Entry {
        HttpRequest request;
        bool finished = false;
    };

    // Holds every later reply to `method` on the URL path `path`.
    std::shared_ptr<Hold> hold(const QByteArray &method, const QString &path);
    // Lets the held replies through and stops holding.
    void release(const std::shared_ptr<Hold> &hold);
    void releaseAll();

    QCoro::Task<HttpResponse> send(HttpRequest request) override;

    const QList<std::shared_ptr<Entry>> &log() const { return m_log; }
    void clearLog() { m_log.clear(); }
    // Requests sent (and of those, answered) to `method` on `path`.
    int sent(const QByteArray &method, const QString &path) const;
    int answered(const QByteArray &method, const QString &path) const;
    // SOAP actions sent to `host` (and of those, answered).
    int soapSent(const QString &host, const QString &action) const;
    int soapAnswered(const QString &host, const QString &action) const;
    int inFlight() const;

private:
    std::shared_ptr<HttpTransport> m_inner = std::make_shared<NetworkTransport>();
    QList<std::shared_ptr<Hold>> m_holds;
    QList<std::shared_ptr<Entry>> m_log;
};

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
