// A guest session on the production speaker lookup, against a real
// avahi-daemon (started here with the command given) and fake speakers on
// loopback announced with avahi-publish. Each step waits for the session's
// state, never for a set time:
// 1. the house is found and the living room shows what it plays;
// 2. the living room's speaker moves to another address (announced there,
//    the zone group state saying so): the session shows it from there by
//    itself, nothing but its own polling asking;
// 3. the daemon stops and the room is refreshed, as the rooms pane does: the
//    note says that the search cannot run while the room plays on; the
//    daemon comes back and the speakers are announced again: the note goes
//    by itself;
// 4. the kitchen joins the living room, whose speaker then stops answering
//    through a press of the group volume and answers again where it was:
//    the panel shows the volume that speaker holds, each row its own
//    speaker's, and the note says that the press did not reach every
//    speaker; a later press that both take ends the note.
//
// Usage: guest_house_avahi_probe WORK-FOLDER AVAHI-DAEMON-COMMAND...
#include "Platform/HttpTransport.h"
#include "Platform/KeyValueStore.h"
#include "Session/HouseSession.h"
#include "support/AsyncTest.h"
#include "support/FakeSonosAuth.h"
#include "support/FakeSpeaker.h"
#include "support/UnreachableServices.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <cstdio>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

const QString kLiving = QStringLiteral("RINCON_000E58A1B2C201400");
const QString kKitchen = QStringLiteral("RINCON_000E58A1B2C301400");

class Probe {
public:
    Probe(QString work, QStringList daemon) : m_work(std::move(work)), m_daemon(std::move(daemon)) {}
    ~Probe()
    {
        for (QProcess *process : m_processes)
            stop(process);
    }

    bool startDaemon()
    {
        m_avahi = start(m_daemon.first(), m_daemon.mid(1), QStringLiteral("avahi-daemon.log"));
        return waitUntil([] {
            return QProcess::execute(QStringLiteral("dbus-send"),
                       {QStringLiteral("--system"), QStringLiteral("--print-reply"),
                           QStringLiteral("--dest=org.freedesktop.Avahi"), QStringLiteral("/"),
                           QStringLiteral("org.freedesktop.Avahi.Server.GetVersionString")})
                == 0;
        });
    }

    void stopDaemon() { stop(std::exchange(m_avahi, nullptr)); }

    // Announces the speaker as "<id>@<room>" on the host name given, at its
    // address; an earlier announcement of that host name is withdrawn.
    void announce(const FakeSpeaker &speaker, const QString &hostName)
    {
        for (QProcess *process : m_announcements.take(hostName))
            stop(process);
        m_announcements[hostName] = {
            start(QStringLiteral("avahi-publish"), {QStringLiteral("-a"), QStringLiteral("-R"), hostName, speaker.host()},
                QStringLiteral("avahi-publish.log")),
            start(QStringLiteral("avahi-publish"),
                {QStringLiteral("-s"), QStringLiteral("-H"), hostName, speaker.id() + QLatin1Char('@') + speaker.state.roomName,
                    QStringLiteral("_sonos._tcp"), QStringLiteral("1400")},
                QStringLiteral("avahi-publish.log"))};
    }

private:
    QProcess *start(const QString &program, const QStringList &arguments, const QString &log)
    {
        auto *process = new QProcess;
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->setStandardOutputFile(m_work + QLatin1Char('/') + log, QIODevice::Append);
        process->start(program, arguments);
        m_processes.append(process);
        return process;
    }

    void stop(QProcess *process)
    {
        if (!process || !m_processes.removeOne(process))
            return;
        process->terminate();
        if (!process->waitForFinished(5000))
            process->kill();
        process->waitForFinished(1000);
        delete process;
    }

    QString m_work;
    QStringList m_daemon;
    QProcess *m_avahi = nullptr;
    QList<QProcess *> m_processes;
    QHash<QString, QList<QProcess *>> m_announcements;
};

bool step(bool passed, const char *what, const QElapsedTimer &timer)
{
    std::printf("%s: %s after %lld ms\n", passed ? "PASS" : "FAIL", what, timer.elapsed());
    std::fflush(stdout);
    return passed;
}

} // namespace

int run(const QStringList &arguments)
{
    Probe probe(arguments.first(), arguments.mid(1));
    if (!probe.startDaemon()) {
        std::fprintf(stderr, "avahi-daemon did not come up\n");
        return 1;
    }

    FakeSpeaker living(kLiving, QStringLiteral("Living Room"));
    FakeSpeaker kitchen(kKitchen, QStringLiteral("Kitchen"));
    if (!living.start() || !kitchen.start())
        return 1;
    living.state.title = QStringLiteral("Tide");
    living.state.transportState = QStringLiteral("PLAYING");
    living.state.durationMillis = 200000;
    FakeSpeaker::shareTopology({&living, &kitchen}, FakeSpeaker::topology({{&living}, {&kitchen}}));
    probe.announce(living, QStringLiteral("speaker-living.local"));
    probe.announce(kitchen, QStringLiteral("speaker-kitchen.local"));

    MemoryStore defaults;
    UnreachableServices::fill(defaults);
    HouseSession::Dependencies dependencies;
    dependencies.auth = std::make_shared<FakeSonosAuth>();
    dependencies.transport = HttpTransport::create();
    dependencies.defaults = &defaults;
    dependencies.arguments = QStringList{QStringLiteral("roomwright"), QStringLiteral("-RoomwrightGuest")};
    HouseSession session(false, dependencies);

    QElapsedTimer timer;
    timer.start();
    // Until the daemon has taken the announcements a search finds nothing;
    // the session then starts up again, as "Find speakers" would.
    for (int attempt = 0; attempt < 3 && !session.isGuest(); ++attempt)
        awaitTask(session.bootstrap(), 60s);
    const bool found = waitUntil([&] { return session.title() == QLatin1String("Tide"); }, 20s);
    if (!step(found && session.isGuest(), "the house is found", timer))
        return 1;

    FakeSpeaker moved(kLiving, QStringLiteral("Living Room"));
    if (!moved.start())
        return 1;
    moved.state = living.state;
    moved.state.title = QStringLiteral("Second tide");
    FakeSpeaker::shareTopology({&moved, &kitchen}, FakeSpeaker::topology({{&moved}, {&kitchen}}));
    probe.announce(moved, QStringLiteral("speaker-living.local"));
    living.goOffline();
    timer.restart();
    const bool followed = waitUntil(
        [&] { return session.title() == QLatin1String("Second tide") && !session.note(); }, 60s);
    if (!step(followed && !moved.callsOf(QStringLiteral("GetPositionInfo")).isEmpty(),
            "the speaker at its new address is found by itself", timer))
        return 1;

    const QString noAvahi = QStringLiteral(
        "Can’t look for Sonos speakers: the Avahi daemon is not running. Start it, then refresh rooms.");
    probe.stopDaemon();
    timer.restart();
    awaitTask(session.refreshRoomControls(), 60s);
    const qsizetype reads = moved.callsOf(QStringLiteral("GetPositionInfo")).size();
    const bool told = session.note() == noAvahi
        && waitUntil([&] { return moved.callsOf(QStringLiteral("GetPositionInfo")).size() > reads; }, 20s)
        && session.note() == noAvahi && session.title() == QLatin1String("Second tide");
    if (!step(told, "without the daemon the note says so while the room plays on", timer))
        return 1;

    if (!probe.startDaemon())
        return 1;
    probe.announce(moved, QStringLiteral("speaker-living.local"));
    probe.announce(kitchen, QStringLiteral("speaker-kitchen.local"));
    timer.restart();
    const bool cleared = waitUntil([&] { return !session.note(); }, 90s);
    if (!step(cleared && session.title() == QLatin1String("Second tide"), "the daemon back, the note goes by itself", timer))
        return 1;

    const QString everySpeaker =
        QStringLiteral("Volume could not change in every speaker. Refresh the room before trying again.");
    moved.state.volume = 20;
    kitchen.state.volume = 20;
    FakeSpeaker::shareTopology({&moved, &kitchen}, FakeSpeaker::topology({{&moved, &kitchen}}));
    timer.restart();
    awaitTask(session.refreshRoomControls(), 60s);
    const bool joined = session.groups().size() == 1 && session.groups().first().playerIds.size() == 2;
    if (joined)
        session.choose(session.groups().first().id);
    auto rows = [&] {
        return std::pair{session.playerVolumes().value(kLiving, -1), session.playerVolumes().value(kKitchen, -1)};
    };
    if (!step(joined && waitUntil([&] { return session.volume() == 20 && rows() == std::pair{20.0, 20.0}; }, 20s),
            "the kitchen joins the living room", timer))
        return 1;
    moved.goOffline();
    session.setVolume(40);
    session.commitGroupVolume();
    timer.restart();
    const bool missed = waitUntil([&] { return session.note() == everySpeaker; }, 30s) && kitchen.state.volume == 40;
    if (!step(missed, "a press the living room's speaker does not take says so", timer))
        return 1;
    if (!moved.comeBackOnline())
        return 1;
    timer.restart();
    const bool shown = waitUntil([&] { return session.volume() == 20 && rows() == std::pair{20.0, 40.0}; }, 30s)
        && session.note() == everySpeaker;
    if (!step(shown, "answering again, each speaker shows what it holds and the note stays", timer))
        return 1;
    session.setVolume(45);
    session.commitGroupVolume();
    timer.restart();
    const bool taken = waitUntil([&] { return !session.note() && rows() == std::pair{45.0, 45.0}; }, 30s)
        && moved.state.volume == 45;
    if (!step(taken, "a press both speakers take ends the note", timer))
        return 1;
    return 0;
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: guest_house_avahi_probe WORK-FOLDER AVAHI-DAEMON-COMMAND...\n");
        return 2;
    }
    const int status = run(arguments);
    // What the session let go of on its way out (its timers among them).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return status;
}
