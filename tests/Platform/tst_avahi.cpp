/*
 * Exercises the adapter that lets Avahi use the Qt event loop, through the same table of function
 * pointers the Avahi library calls. Calls is passed as userdata and counts what arrives; socket
 * pairs make a descriptor readable on demand. Tests use waitUntil for a call that must come and
 * spin for one that must not. The last test browses for services with a system bus address where
 * nothing listens, and follows the failure to the delegate.
 */
#include "Platform/AvahiQtPoll.h"
#include "Platform/AvahiServiceDiscovery.h"
#include "support/AsyncTest.h"

#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <functional>

namespace {
// Records the calls of one watch or timeout; `then` runs inside the call.
struct Calls {
    explicit Calls(const AvahiPoll *api = nullptr) : api(api) {}
    // onWatch reads through this pointer, so it must be set before a watch can fire; onTimeout
    // does not use it.
    const AvahiPoll *api;
    int count = 0;
    AvahiWatchEvent event = AvahiWatchEvent(0);
    AvahiWatchEvent eventsDuringCall = AvahiWatchEvent(0);
    std::function<void()> then;
};

void onWatch(AvahiWatch *watch, int fd, AvahiWatchEvent event, void *userdata)
{
    auto *calls = static_cast<Calls *>(userdata);
    ++calls->count;
    calls->event = event;
    // Has to be asked here: once the callback has returned, the watch reports no events.
    calls->eventsDuringCall = calls->api->watch_get_events(watch);
    if (event == AVAHI_WATCH_IN) {
        char buffer[64];
        // Takes the byte out of the socket. Left there, it would keep the descriptor readable and
        // the watch would fire again and again.
        [[maybe_unused]] auto drained = ::read(fd, buffer, sizeof buffer);
    }
    // Comes last because `then` may free the watch, after which it must not be touched.
    if (calls->then)
        calls->then();
}

void onTimeout(AvahiTimeout *, void *userdata)
{
    auto *calls = static_cast<Calls *>(userdata);
    ++calls->count;
    if (calls->then)
        calls->then();
}

// Gives an absolute wall-clock time, the form Avahi timeouts take; a negative argument gives a
// time already past.
struct timeval fromNow(int milliseconds)
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    // 64 bits are needed: the hour used below is 3,600,000,000 microseconds, more than a 32-bit
    // int holds.
    const qint64 micros = qint64(tv.tv_usec) + qint64(milliseconds) * 1000;
    tv.tv_sec += micros / 1000000;
    tv.tv_usec = micros % 1000000;
    // Division rounds towards zero, so a time in the past can leave a negative rest. With tv_usec
    // at 20,000 and -50 ms, the rest is -30,000; it becomes 970,000 with one second less.
    if (tv.tv_usec < 0) {
        tv.tv_usec += 1000000;
        tv.tv_sec -= 1;
    }
    return tv;
}

// A connected pair of local sockets, closed at the end.
struct SocketPair {
    int fds[2] = {-1, -1};
    SocketPair() { QCOMPARE_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
    ~SocketPair()
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    // Writes to the second socket, which makes the first one, the one being watched, readable.
    void send() { QCOMPARE_EQ(::write(fds[1], "x", 1), 1); }
};

// Runs a few turns of the event loop without waiting for new events, enough for a wrong extra call
// to show up.
void spin()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}
} // namespace

class AvahiTest : public QObject {
    Q_OBJECT
private slots:
    void aWatchReportsWhatHappenedDuringItsCallback()
    {
        AvahiQtPoll poll;
        const AvahiPoll *api = poll.poll();
        SocketPair pair;
        Calls calls(api);
        AvahiWatch *watch = api->watch_new(api, pair.fds[0], AVAHI_WATCH_IN, onWatch, &calls);
        spin();
        QCOMPARE(calls.count, 0);
        pair.send();
        QVERIFY(waitUntil([&] { return calls.count == 1; }));
        QCOMPARE(calls.event, AVAHI_WATCH_IN);
        QCOMPARE(calls.eventsDuringCall, AVAHI_WATCH_IN);
        QCOMPARE(api->watch_get_events(watch), AvahiWatchEvent(0));
        spin();
        QCOMPARE(calls.count, 1);
        api->watch_free(watch);
    }

    void aWatchFollowsItsUpdates()
    {
        AvahiQtPoll poll;
        const AvahiPoll *api = poll.poll();
        SocketPair pair;
        Calls calls(api);
        // With an empty mask the watch exists but stays silent, even with a byte waiting.
        AvahiWatch *watch = api->watch_new(api, pair.fds[0], AvahiWatchEvent(0), onWatch, &calls);
        pair.send();
        spin();
        QCOMPARE(calls.count, 0);
        api->watch_update(watch, AVAHI_WATCH_IN);
        QVERIFY(waitUntil([&] { return calls.count == 1; }));
        api->watch_update(watch, AVAHI_WATCH_OUT);
        // An idle local socket is writable all the time, so the callback may run more than once
        // before the wait ends; hence no exact count.
        QVERIFY(waitUntil([&] { return calls.count >= 2; }));
        QCOMPARE(calls.event, AVAHI_WATCH_OUT);
        api->watch_update(watch, AvahiWatchEvent(0));
        const int settled = calls.count;
        pair.send();
        spin();
        QCOMPARE(calls.count, settled);
        api->watch_free(watch);
    }

    void aWatchFreedInsideItsCallbackIsNotCalledAgain()
    {
        AvahiQtPoll poll;
        const AvahiPoll *api = poll.poll();
        SocketPair pair;
        Calls calls(api);
        AvahiWatch *watch = api->watch_new(api, pair.fds[0], AVAHI_WATCH_IN, onWatch, &calls);
        calls.then = [&] { api->watch_free(watch); };
        pair.send();
        QVERIFY(waitUntil([&] { return calls.count == 1; }));
        // Makes the descriptor readable again, which would reach a notifier that had survived the
        // free.
        pair.send();
        spin();
        QCOMPARE(calls.count, 1);
    }

    void aTimeoutFiresOnceAtItsTime()
    {
        AvahiQtPoll poll;
        const AvahiPoll *api = poll.poll();
        Calls calls(api);
        // A time 50 ms past must still fire, and only once.
        const struct timeval due = fromNow(-50);
        AvahiTimeout *timeout = api->timeout_new(api, &due, onTimeout, &calls);
        QVERIFY(waitUntil([&] { return calls.count == 1; }));
        spin();
        QCOMPARE(calls.count, 1);
        api->timeout_free(timeout);
    }

    void aDisabledTimeoutWaitsForItsUpdate()
    {
        AvahiQtPoll poll;
        const AvahiPoll *api = poll.poll();
        Calls calls(api);
        // A null time creates the timeout disabled.
        AvahiTimeout *timeout = api->timeout_new(api, nullptr, onTimeout, &calls);
        spin();
        QCOMPARE(calls.count, 0);
        const struct timeval later = fromNow(3600 * 1000);
        api->timeout_update(timeout, &later);
        spin();
        QCOMPARE(calls.count, 0);
        const struct timeval now = fromNow(0);
        api->timeout_update(timeout, &now);
        QVERIFY(waitUntil([&] { return calls.count == 1; }));
        api->timeout_update(timeout, &now);
        // Disabling takes back the update made just before, as the event loop has not run in
        // between.
        api->timeout_update(timeout, nullptr);
        spin();
        QCOMPARE(calls.count, 1);
        api->timeout_free(timeout);
    }

    void aTimeoutCanBeRearmedAndFreedFromItsCallback()
    {
        AvahiQtPoll poll;
        const AvahiPoll *api = poll.poll();
        Calls calls(api);
        AvahiTimeout *timeout = nullptr;
        // The first call rearms the timeout and the second frees it, so there is no timeout_free
        // at the end. The variable is filled in by then because the callback runs from the event
        // loop, after timeout_new has returned.
        calls.then = [&] {
            if (calls.count == 1) {
                const struct timeval now = fromNow(0);
                api->timeout_update(timeout, &now);
            } else {
                api->timeout_free(timeout);
            }
        };
        const struct timeval now = fromNow(0);
        timeout = api->timeout_new(api, &now, onTimeout, &calls);
        QVERIFY(waitUntil([&] { return calls.count == 2; }));
        spin();
        QCOMPARE(calls.count, 2);
    }

    void thePollReleasesWhatAvahiLeftBehind()
    {
        SocketPair pair;
        // Declared outside the inner block so that it outlives the poll: a leftover watch would be
        // counted here.
        Calls calls;
        {
            AvahiQtPoll poll;
            const AvahiPoll *api = poll.poll();
            calls.api = api;
            api->watch_new(api, pair.fds[0], AVAHI_WATCH_IN, onWatch, &calls);
            const struct timeval later = fromNow(60 * 1000);
            api->timeout_new(api, &later, onTimeout, &calls);
        }
        pair.send();
        spin();
        QCOMPARE(calls.count, 0);
    }

    void millisecondsUntilAnAbsoluteTime()
    {
        QCOMPARE(AvahiQtPoll::millisecondsUntil(fromNow(-2000)), 0);
        const qint64 ahead = AvahiQtPoll::millisecondsUntil(fromNow(1500));
        // Time passing can only shorten the span, so 1500 is a firm upper bound; the lower one
        // allows a slow machine half a second.
        QVERIFY2(ahead > 1000 && ahead <= 1500, QByteArray::number(ahead));
    }

    void aBrowseWithoutADaemonSaysSoOnALaterTurnAndNothingElse()
    {
        QTemporaryDir dir;
        const QByteArray saved = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir.filePath("no-bus").toUtf8());
        struct Recorder : ServiceBrowseDelegate {
            int events = 0;
            QList<DiscoveryFailure> failures;
            void serviceFound(quint64, const QString &, bool) override { ++events; }
            void serviceResolved(quint64, const ResolvedService &) override { ++events; }
            void serviceDidNotResolve(quint64) override { ++events; }
            void browseFailed(DiscoveryFailure failure) override { failures.append(failure); }
        } delegate;
        AvahiServiceDiscovery discovery;
        auto browse = discovery.browse("_sonos._tcp.", "local.", delegate);
        QVERIFY(browse);
        // The failure must not arrive inside browse(), while the caller does not yet hold the
        // returned object.
        QVERIFY(delegate.failures.isEmpty());
        // Resolving without a daemon must be accepted quietly; the event count of 0 below covers
        // these two calls.
        browse->resolve(1);
        browse->stopResolving(1);
        spin();
        QCOMPARE(delegate.failures, QList<DiscoveryFailure>{DiscoveryFailure::daemonNotRunning});
        QCOMPARE(delegate.events, 0);

        // A browse destroyed before its turn comes tells nothing.
        Recorder early;
        auto gone = discovery.browse("_sonos._tcp.", "local.", early);
        gone.reset();
        spin();
        QVERIFY(early.failures.isEmpty());
        browse.reset();
        // A null value means the variable was not set before, so it is removed rather than left
        // empty.
        if (saved.isNull())
            qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        else
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", saved);
    }
};

QTEST_GUILESS_MAIN(AvahiTest)
#include "tst_avahi.moc"
