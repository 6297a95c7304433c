/*
 * Tests how a speaker search turns service announcements into a map from service name to host, and
 * exactly when it ends. Nearly every test drives the finder through a fake discovery backend and a
 * clock that moves only on request, so deadlines of seconds are checked to the millisecond without
 * real waiting. The usual path is to ask for hosts, announce services, resolve or fail them, move
 * the clock, then compare the task's result. Work is queued on the event loop, so a turn of it is
 * needed before a new lookup, a second attempt or a failure shows its effect. One test uses the
 * real Avahi backend instead, with a bus address that leads nowhere.
 */
#include "Platform/AvahiServiceDiscovery.h"
#include "Platform/Tasks.h"
#include "Sonos/SpeakerFinder.h"
#include "support/AsyncTest.h"
#include "support/FakeServiceDiscovery.h"
#include "support/VirtualClock.h"

#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {
// A finder on a fake network and a virtual clock.
struct Network {
    VirtualClock clock;
    // Declared before the finder because members are initialised in declaration order and the
    // finder's initialiser uses both this and the clock. The tests keep using this pointer to play
    // the network's part.
    std::shared_ptr<FakeServiceDiscovery> discovery = std::make_shared<FakeServiceDiscovery>();
    SpeakerFinder finder{discovery, clock};
    // Fixed when the network is built, so every time passed to at() counts from this moment, even
    // for a lookup that begins later.
    const QDateTime start = clock.now();

    TaskHandle<SpeakerSearch> ask()
    {
        auto task = askLater();
        // A lookup begins on the next turn of the event loop.
        QCoreApplication::processEvents();
        return task;
    }
    TaskHandle<SpeakerSearch> askLater()
    {
        // The lambda captures this, so the Network must stay in place until the task has run.
        // Nothing is browsed yet when this returns, which lets a test slip an event in before the
        // call to hosts().
        return TaskHandle<SpeakerSearch>::start([this](CancelToken) { return finder.hosts(); });
    }
    // Since at() subtracts this value, its argument is an absolute time: at(1200) after at(1000)
    // advances by 200 ms. Times within a test must therefore not go backwards.
    qint64 elapsed() const { return start.msecsTo(clock.now()); }
    // Moves the clock to `ms` after the start.
    void at(qint64 ms) { clock.advance(std::chrono::milliseconds(ms - elapsed())); }
};

// Waits for the task, so by itself it does not prove when the lookup ended. Tests that care about
// the moment check isFinished() first.
SpeakerHostMap resultOf(const TaskHandle<SpeakerSearch> &task) { return awaitTask(task.result()).hosts; }
std::optional<DiscoveryFailure> failureOf(const TaskHandle<SpeakerSearch> &task)
{
    return awaitTask(task.result()).failure;
}

// Keeps the order of the texts, which matters where the first IPv4 address is the one expected.
QList<QHostAddress> addresses(const QStringList &texts)
{
    QList<QHostAddress> list;
    for (const QString &text : texts)
        list.append(QHostAddress(text));
    return list;
}
} // namespace

// Qt Test runs each private slot as a test, except that the one ending in _data fills the table
// for its namesake. Each test builds its own finder and clock, so virtual time begins again at
// zero.
class SpeakerFinderTest : public QObject {
    Q_OBJECT
private slots:
    void aCallerWhoJoinsSharesTheLookupAndMovesItsDeadline()
    {
        Network net;
        auto first = net.ask();
        QCOMPARE(net.discovery->browseCount(), 1);
        QCOMPARE(net.discovery->lastType(), QStringLiteral("_sonos._tcp."));
        QCOMPARE(net.discovery->lastDomain(), QStringLiteral("local."));

        net.at(1000);
        const quint64 living = net.discovery->find("RINCON_A@Living Room");
        QVERIFY(net.discovery->resolve(living, addresses({"192.168.1.10"})));
        // Alone, the first caller would be done at 1.5 s; the second one
        // joins at 1.2 s and moves the end to 9.2 s.
        net.at(1200);
        auto second = net.ask();
        QCOMPARE(net.discovery->browseCount(), 1);

        // Checks come in pairs, one millisecond before the deadline and on it, so a deadline that
        // is too early or too late fails. Here it is 1200 + 8000 = 9200.
        net.at(9199);
        QVERIFY(!first.isFinished());
        QVERIFY(!second.isFinished());
        net.at(9200);
        QVERIFY(first.isFinished());
        QVERIFY(second.isFinished());
        const SpeakerHostMap expected{{"RINCON_A@Living Room", "192.168.1.10"}};
        QCOMPARE(resultOf(first), expected);
        QCOMPARE(resultOf(second), expected);
        QVERIFY(!net.discovery->isBrowsing());
        QCOMPARE(net.discovery->browseCount(), 1);
    }

    void aJoinOnAnEmptyNetworkDelaysBothLookups()
    {
        Network net;
        auto first = net.ask();
        net.at(5000);
        auto second = net.ask();
        // The join at 5 s puts the end of the first lookup at 5000 + 8000 = 13000, so the browse
        // must still be running one millisecond earlier.
        net.at(12999);
        QCOMPARE(net.discovery->browseCount(), 1);
        QVERIFY(net.discovery->isBrowsing());
        // Both callers found nothing at 13 s and try once more, together.
        net.at(13000);
        QCoreApplication::processEvents();
        QCOMPARE(net.discovery->browseCount(), 2);
        const quint64 kitchen = net.discovery->find("RINCON_K@Kitchen");
        QVERIFY(net.discovery->resolve(kitchen, addresses({"10.0.0.3"})));
        // The kitchen was resolved at 13000 with nothing else outstanding, so the second lookup
        // ends 500 ms later rather than after its full 8 s.
        net.at(13500);
        const SpeakerHostMap expected{{"RINCON_K@Kitchen", "10.0.0.3"}};
        QCOMPARE(resultOf(first), expected);
        QCOMPARE(resultOf(second), expected);
    }

    void anEmptyNetworkTakesTwoLookupsOfEightSeconds()
    {
        Network net;
        auto task = net.ask();
        net.at(7999);
        QVERIFY(net.discovery->isBrowsing());
        net.at(8000);
        QVERIFY(!net.discovery->isBrowsing());
        // The first lookup is over but the task is not: an empty result leads to one more attempt,
        // which starts only on the next turn of the event loop.
        QVERIFY(!task.isFinished());
        QCoreApplication::processEvents();
        QCOMPARE(net.discovery->browseCount(), 2);
        QVERIFY(net.discovery->isBrowsing());
        net.at(15999);
        QVERIFY(!task.isFinished());
        net.at(16000);
        QVERIFY(task.isFinished());
        QCOMPARE(resultOf(task), SpeakerHostMap());
        QVERIFY(!net.discovery->isBrowsing());
        // Still two: a second empty lookup is accepted as the answer, and there is no third.
        QCOMPARE(net.discovery->browseCount(), 2);
    }

    void aBrowseThatFailsEndsTheLookupAtOnceWithItsCause()
    {
        Network net;
        auto task = net.ask();
        net.at(1000);
        const quint64 living = net.discovery->find("RINCON_A@Living Room", true);
        const quint64 kitchen = net.discovery->find("RINCON_K@Kitchen");
        QVERIFY(net.discovery->resolve(living, addresses({"192.168.1.10"})));
        QVERIFY(net.discovery->failBrowse(DiscoveryFailure::daemonNotRunning));
        // The kitchen was still being resolved when the browse failed. A false return shows that
        // its answer no longer reaches anyone.
        QVERIFY(!net.discovery->resolve(kitchen, addresses({"192.168.1.11"})));
        // Ended on the next turn, without waiting for any deadline, and
        // without a second lookup.
        QCoreApplication::processEvents();
        QVERIFY(task.isFinished());
        QCOMPARE(net.elapsed(), 1000);
        QCOMPARE(net.discovery->browseCount(), 1);
        QVERIFY(!net.discovery->isBrowsing());
        // A failure does not discard what was already resolved: the caller gets the partial map
        // together with the cause.
        QCOMPARE(resultOf(task), (SpeakerHostMap{{"RINCON_A@Living Room", "192.168.1.10"}}));
        QCOMPARE(failureOf(task), DiscoveryFailure::daemonNotRunning);

        // The next lookup searches afresh and forgets the failure.
        auto next = net.ask();
        QCOMPARE(net.discovery->browseCount(), 2);
        const quint64 study = net.discovery->find("RINCON_S@Study");
        QVERIFY(net.discovery->resolve(study, addresses({"192.168.1.12"})));
        // The second lookup began and resolved its speaker at 1000, so it ends at 1500.
        net.at(1500);
        QCOMPARE(resultOf(next), (SpeakerHostMap{{"RINCON_S@Study", "192.168.1.12"}}));
        QCOMPARE(failureOf(next), std::nullopt);
    }

    void aCallerWhoJoinsAFailedLookupEndsWithIt()
    {
        Network net;
        auto first = net.ask();
        // The second caller's join is queued when the failure comes; it must
        // not give the ending lookup a new deadline.
        auto second = net.askLater();
        QVERIFY(net.discovery->failBrowse());
        QCoreApplication::processEvents();
        QVERIFY(first.isFinished());
        QVERIFY(second.isFinished());
        QCOMPARE(failureOf(first), DiscoveryFailure::daemonNotRunning);
        QCOMPARE(failureOf(second), DiscoveryFailure::daemonNotRunning);
        QCOMPARE(net.discovery->browseCount(), 1);
        // No wait on the virtual clock is left behind, so neither caller holds a deadline that
        // could fire later.
        QCOMPARE(net.clock.sleepers(), 0);
    }

    void withoutAnAvahiDaemonALookupEndsAtOnceAndSaysWhy()
    {
        // The real Avahi backend with no system bus to reach: the search
        // cannot start, and the finder does not wait for its deadlines.
        QTemporaryDir dir;
        const QByteArray saved = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
        // Set before the backend is created, so that no connection is tried with the old address.
        // The path lies in a fresh temporary directory where nothing listens.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir.filePath("no-bus").toUtf8());
        {
            VirtualClock clock;
            SpeakerFinder finder(std::make_shared<AvahiServiceDiscovery>(), clock);
            auto task = TaskHandle<SpeakerSearch>::start([&finder](CancelToken) { return finder.hosts(); });
            // The virtual clock is never advanced here, so a finder that waited for a deadline
            // would never finish and this check would fail.
            QVERIFY(waitUntil([&] { return task.isFinished(); }));
            QCOMPARE(awaitTask(task.result()), (SpeakerSearch{{}, DiscoveryFailure::daemonNotRunning}));
            QCOMPARE(clock.sleepers(), 0);
        }
        // A null array means the variable was not set at all, which differs from being set to
        // nothing, so it is removed rather than set to an empty value.
        if (saved.isNull())
            qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        else
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", saved);
    }

    // The rows pin down the choice of host: the first IPv4 address wins, otherwise the host name
    // without its trailing dots, and if that leaves nothing the speaker is omitted. An IPv6
    // address is never used as the host.
    void theHostOfAResolvedService_data()
    {
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<QString>("hostName");
        QTest::addColumn<QString>("expected"); // empty: the speaker stays out of the map

        QTest::newRow("IPv6 before IPv4") << QStringList{"fe80::1", "2001:db8::5", "192.168.1.20"}
                                          << "Sonos-1.local." << "192.168.1.20";
        QTest::newRow("first of two IPv4") << QStringList{"10.0.0.7", "10.0.0.8"} << "" << "10.0.0.7";
        QTest::newRow("IPv6 only") << QStringList{"2001:db8::5"} << "Sonos-1.local." << "Sonos-1.local";
        QTest::newRow("IPv4-mapped IPv6 counts as IPv6") << QStringList{"::ffff:192.168.1.9"} << "Sonos-1.local"
                                                         << "Sonos-1.local";
        QTest::newRow("no address, several trailing dots") << QStringList{} << "Sonos-1.local..." << "Sonos-1.local";
        QTest::newRow("neither address nor host name") << QStringList{} << "" << "";
        // Stripping the dots from ".." leaves an empty name, and the IPv6 address does not step in
        // for it.
        QTest::newRow("host name of dots only") << QStringList{"fe80::1"} << ".." << "";
    }
    void theHostOfAResolvedService()
    {
        QFETCH(QStringList, found);
        QFETCH(QString, hostName);
        QFETCH(QString, expected);
        Network net;
        auto task = net.ask();
        const quint64 speaker = net.discovery->find("RINCON_S");
        QVERIFY(net.discovery->resolve(speaker, addresses(found), hostName));
        // A second speaker that always resolves keeps the map from being empty. Without it, the
        // rows that expect no host would set off a second lookup and the task would not be
        // finished at 500.
        const quint64 other = net.discovery->find("RINCON_O");
        QVERIFY(net.discovery->resolve(other, addresses({"10.1.1.1"})));
        net.at(500);
        QVERIFY(task.isFinished());
        SpeakerHostMap wanted{{"RINCON_O", "10.1.1.1"}};
        if (!expected.isEmpty())
            wanted.insert("RINCON_S", expected);
        QCOMPARE(resultOf(task), wanted);
    }

    void aLookupEndsHalfASecondAfterTheLastResolution()
    {
        Network net;
        auto task = net.ask();
        net.at(200);
        const quint64 a = net.discovery->find("A", true);
        const quint64 b = net.discovery->find("B", false);
        QCOMPARE(net.discovery->resolveRequests(), (QList<quint64>{a, b}));
        // Resolving A at 600 does not start the half second, because B is still outstanding. Only
        // B's answer at 1000 does, giving 1500.
        net.at(600);
        QVERIFY(net.discovery->resolve(a, addresses({"10.0.0.1"})));
        net.at(1000);
        QVERIFY(net.discovery->resolve(b, addresses({"10.0.0.2"})));
        net.at(1499);
        QVERIFY(!task.isFinished());
        net.at(1500);
        QVERIFY(task.isFinished());
        QCOMPARE(resultOf(task), (SpeakerHostMap{{"A", "10.0.0.1"}, {"B", "10.0.0.2"}}));
    }

    void servicesFoundLaterKeepTheLookupOpen()
    {
        Network net;
        auto task = net.ask();
        net.at(1000);
        const quint64 a = net.discovery->find("A");
        QVERIFY(net.discovery->resolve(a, addresses({"10.0.0.1"})));
        // Before the 0.5 s deadline passes, a new batch moves it to 8 s.
        net.at(1300);
        const quint64 b = net.discovery->find("B");
        // This is when the lookup would have ended had A been alone: 1000 + 500. B, found at 1300
        // and not yet resolved, holds it open.
        net.at(1500);
        QVERIFY(!task.isFinished());
        // The last outstanding resolution fails: 0.5 s more.
        net.at(2000);
        // A failed resolution counts as settled just like a successful one, so the end is 2000 +
        // 500 = 2500, and B is missing from the map.
        QVERIFY(net.discovery->failResolving(b));
        net.at(2499);
        QVERIFY(!task.isFinished());
        net.at(2500);
        QVERIFY(task.isFinished());
        QCOMPARE(resultOf(task), (SpeakerHostMap{{"A", "10.0.0.1"}}));
    }

    void aResolutionGivesUpAfterFiveSeconds()
    {
        Network net;
        auto task = net.ask();
        const quint64 silent = net.discovery->find("Silent", true);
        const quint64 b = net.discovery->find("B", false);
        net.at(1000);
        QVERIFY(net.discovery->resolve(b, addresses({"10.0.0.2"})));
        // B's answer at 1000 does not end the lookup at 1500, since Silent is still outstanding.
        // Its own limit of 5 s runs from its discovery at 0.
        net.at(4999);
        QVERIFY(net.discovery->stoppedResolutions().isEmpty());
        net.at(5000);
        QCOMPARE(net.discovery->stoppedResolutions(), QList<quint64>{silent});
        // An answer after the limit is refused, so Silent stays out of the result. Giving up
        // starts the last half second: 5000 + 500 = 5500.
        QVERIFY(!net.discovery->resolve(silent, addresses({"10.0.0.9"})));
        net.at(5499);
        QVERIFY(!task.isFinished());
        net.at(5500);
        QVERIFY(task.isFinished());
        QCOMPARE(resultOf(task), (SpeakerHostMap{{"B", "10.0.0.2"}}));
    }

    void anIPv4AddressLearntLaterReplacesTheHostName()
    {
        Network net;
        auto task = net.ask();
        const quint64 s = net.discovery->find("S");
        QVERIFY(net.discovery->resolve(s, addresses({"2001:db8::7"}), "Sonos-7.local"));
        net.at(300);
        // A service may resolve more than once in a lookup. The new answer replaces the host name
        // and also restarts the half second, moving the end from 500 to 300 + 500 = 800.
        QVERIFY(net.discovery->resolve(s, addresses({"2001:db8::7", "192.168.1.7"}), "Sonos-7.local"));
        net.at(799);
        QVERIFY(!task.isFinished());
        net.at(800);
        QCOMPARE(resultOf(task), (SpeakerHostMap{{"S", "192.168.1.7"}}));
    }

    void theLaterResolutionOfANameWins()
    {
        Network net;
        auto task = net.ask();
        const quint64 first = net.discovery->find("Same", true);
        const quint64 second = net.discovery->find("Same", false);
        QVERIFY(net.discovery->resolve(second, addresses({"10.0.0.2"})));
        // The order of resolution decides, not the order of discovery: the service found first is
        // resolved last, so its address stays under the shared name.
        QVERIFY(net.discovery->resolve(first, addresses({"10.0.0.1"})));
        net.at(500);
        QCOMPARE(resultOf(task), (SpeakerHostMap{{"Same", "10.0.0.1"}}));
    }

    void aNewLookupForgetsTheLastOnesServices()
    {
        Network net;
        auto first = net.ask();
        const quint64 old = net.discovery->find("Old");
        const quint64 slow = net.discovery->find("Slow");
        QVERIFY(net.discovery->resolve(old, addresses({"10.0.0.1"})));
        QVERIFY(net.discovery->failResolving(slow));
        net.at(500);
        QCOMPARE(resultOf(first), (SpeakerHostMap{{"Old", "10.0.0.1"}}));
        QVERIFY(!net.discovery->isBrowsing());

        auto second = net.ask();
        // A finished lookup is not reused as a cache: asking again starts a new browse, and Old
        // must not appear in its map.
        QCOMPARE(net.discovery->browseCount(), 2);
        const quint64 fresh = net.discovery->find("New");
        QVERIFY(net.discovery->resolve(fresh, addresses({"10.0.0.2"})));
        net.at(1000);
        QCOMPARE(resultOf(second), (SpeakerHostMap{{"New", "10.0.0.2"}}));
    }
};

// Provides a main with a QCoreApplication, whose event loop the queued tasks need, but no GUI. The
// moc include after it is required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(SpeakerFinderTest)
#include "tst_speaker_finder.moc"
