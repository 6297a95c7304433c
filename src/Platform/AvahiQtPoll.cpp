/*
 * Gives Avahi a table of functions for socket watches and timeouts, and serves them with Qt
 * objects. Avahi calls the static functions; a watch gets a pair of notifiers and a timeout a
 * timer, whose signals return through dispatch() to Avahi's callback. The poll object lists the
 * live entries and is the parent of their Qt objects. The dispatching and freed flags settle who
 * deletes an entry: the free function when it is idle, or dispatch() when it was freed during its
 * own callback.
 */
#include "Platform/AvahiQtPoll.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/time.h>

#include <climits>

// Avahi declares these types opaque and leaves their layout to the poll
// implementation. Avahi may free a watch or a timeout from inside its own
// callback; the object then lives until the callback returns, and its Qt
// parts are released with deleteLater.
struct AvahiWatch {
    AvahiQtPoll *owner = nullptr;
    int fd = -1;
    AvahiWatchEvent wanted = AvahiWatchEvent(0);
    // Holds the event only while the callback runs, which is when watchGetEvents() has something
    // to answer; otherwise it is zero.
    AvahiWatchEvent happened = AvahiWatchEvent(0);
    AvahiWatchCallback callback = nullptr;
    void *userdata = nullptr;
    // A QSocketNotifier covers one direction, so a watch needs two.
    QSocketNotifier *reader = nullptr;
    QSocketNotifier *writer = nullptr;
    bool dispatching = false;
    bool freed = false;

    void apply()
    {
        reader->setEnabled(!freed && (wanted & AVAHI_WATCH_IN));
        writer->setEnabled(!freed && (wanted & AVAHI_WATCH_OUT));
    }

    void dispatch(AvahiWatchEvent event)
    {
        if (freed || !(wanted & event))
            return;
        happened = event;
        dispatching = true;
        callback(this, fd, event, userdata);
        dispatching = false;
        happened = AvahiWatchEvent(0);
        // Freed from inside the callback: watchFree() saw dispatching set and left the deletion to
        // this point, which keeps the members written above valid.
        if (freed)
            delete this;
    }

    // The notifier may be the one whose signal is being delivered, so it can't be deleted on the
    // spot. Disconnecting drops the lambda that holds the raw watch pointer before the watch
    // itself goes.
    void release()
    {
        for (QSocketNotifier *notifier : {reader, writer}) {
            notifier->setEnabled(false);
            QObject::disconnect(notifier, nullptr, nullptr, nullptr);
            notifier->deleteLater();
        }
        reader = writer = nullptr;
    }
};

struct AvahiTimeout {
    AvahiQtPoll *owner = nullptr;
    AvahiTimeoutCallback callback = nullptr;
    void *userdata = nullptr;
    QTimer *timer = nullptr;
    bool dispatching = false;
    bool freed = false;

    void schedule(const struct timeval *tv)
    {
        timer->stop();
        // A null time leaves the timeout disarmed until a later update supplies one.
        if (!tv || freed)
            return;
        // QTimer is given int milliseconds, so a wait beyond INT_MAX, about 24.8 days, is cut to
        // that.
        timer->start(int(std::min<qint64>(AvahiQtPoll::millisecondsUntil(*tv), INT_MAX)));
    }

    void dispatch()
    {
        if (freed)
            return;
        dispatching = true;
        callback(this, userdata);
        dispatching = false;
        if (freed)
            delete this;
    }

    void release()
    {
        timer->stop();
        QObject::disconnect(timer, nullptr, nullptr, nullptr);
        timer->deleteLater();
        timer = nullptr;
    }
};

AvahiQtPoll::AvahiQtPoll(QObject *parent) : QObject(parent)
{
    m_poll.userdata = this;
    m_poll.watch_new = &AvahiQtPoll::watchNew;
    m_poll.watch_update = &AvahiQtPoll::watchUpdate;
    m_poll.watch_get_events = &AvahiQtPoll::watchGetEvents;
    m_poll.watch_free = &AvahiQtPoll::watchFree;
    m_poll.timeout_new = &AvahiQtPoll::timeoutNew;
    m_poll.timeout_update = &AvahiQtPoll::timeoutUpdate;
    m_poll.timeout_free = &AvahiQtPoll::timeoutFree;
}

AvahiQtPoll::~AvahiQtPoll()
{
    // Whatever Avahi did not free: the notifiers and timers go with this
    // object as its children.
    for (AvahiWatch *watch : std::as_const(m_watches)) {
        // release() leaves the list alone, whereas watchFree() would remove entries under this
        // loop. A watch in the middle of its callback is only marked, and its dispatch() deletes
        // it.
        watch->release();
        if (!watch->dispatching)
            delete watch;
        else
            watch->freed = true;
    }
    for (AvahiTimeout *timeout : std::as_const(m_timeouts)) {
        timeout->release();
        if (!timeout->dispatching)
            delete timeout;
        else
            timeout->freed = true;
    }
}

qint64 AvahiQtPoll::millisecondsUntil(const struct timeval &tv)
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    // The microsecond part may be negative: from 10.2 s to 11.1 s it is 1000000 - 100000, giving
    // 900000.
    const qint64 micros = (qint64(tv.tv_sec) - qint64(now.tv_sec)) * 1000000
        + (qint64(tv.tv_usec) - qint64(now.tv_usec));
    if (micros <= 0)
        return 0;
    // Rounded up so that the timer is not set short of the deadline: 1500 microseconds become 2
    // ms, and 1 becomes 1 ms.
    return (micros + 999) / 1000;
}

AvahiWatch *AvahiQtPoll::watchNew(const AvahiPoll *api, int fd, AvahiWatchEvent events,
    AvahiWatchCallback callback, void *userdata)
{
    // The constructor stored the poll object here; later calls find it through the entry's owner
    // field.
    auto *owner = static_cast<AvahiQtPoll *>(api->userdata);
    auto *watch = new AvahiWatch;
    watch->owner = owner;
    watch->fd = fd;
    watch->wanted = events;
    watch->callback = callback;
    watch->userdata = userdata;
    watch->reader = new QSocketNotifier(fd, QSocketNotifier::Read, owner);
    watch->writer = new QSocketNotifier(fd, QSocketNotifier::Write, owner);
    QObject::connect(watch->reader, &QSocketNotifier::activated, owner,
        [watch] { watch->dispatch(AVAHI_WATCH_IN); });
    QObject::connect(watch->writer, &QSocketNotifier::activated, owner,
        [watch] { watch->dispatch(AVAHI_WATCH_OUT); });
    // New notifiers start enabled, and a socket is usually writable, so without this a watch that
    // only wants input would keep waking the event loop.
    watch->apply();
    owner->m_watches.append(watch);
    return watch;
}

void AvahiQtPoll::watchUpdate(AvahiWatch *watch, AvahiWatchEvent events)
{
    if (watch->freed)
        return;
    watch->wanted = events;
    watch->apply();
}

AvahiWatchEvent AvahiQtPoll::watchGetEvents(AvahiWatch *watch) { return watch->happened; }

void AvahiQtPoll::watchFree(AvahiWatch *watch)
{
    if (watch->freed)
        return;
    watch->freed = true;
    // Taken off the list before any deletion, so the destructor can't meet the entry a second
    // time.
    watch->owner->m_watches.removeOne(watch);
    watch->release();
    if (!watch->dispatching)
        delete watch;
}

AvahiTimeout *AvahiQtPoll::timeoutNew(const AvahiPoll *api, const struct timeval *tv,
    AvahiTimeoutCallback callback, void *userdata)
{
    auto *owner = static_cast<AvahiQtPoll *>(api->userdata);
    auto *timeout = new AvahiTimeout;
    timeout->owner = owner;
    timeout->callback = callback;
    timeout->userdata = userdata;
    timeout->timer = new QTimer(owner);
    // One expiry gives one callback; Avahi arms the timeout again through timeoutUpdate(), which
    // it may do from inside that callback.
    timeout->timer->setSingleShot(true);
    QObject::connect(timeout->timer, &QTimer::timeout, owner, [timeout] { timeout->dispatch(); });
    timeout->schedule(tv);
    owner->m_timeouts.append(timeout);
    return timeout;
}

void AvahiQtPoll::timeoutUpdate(AvahiTimeout *timeout, const struct timeval *tv)
{
    if (!timeout->freed)
        timeout->schedule(tv);
}

void AvahiQtPoll::timeoutFree(AvahiTimeout *timeout)
{
    if (timeout->freed)
        return;
    // Follows the same rule as watchFree(): a timeout freed during its own callback is deleted by
    // dispatch() once that returns.
    timeout->freed = true;
    timeout->owner->m_timeouts.removeOne(timeout);
    timeout->release();
    if (!timeout->dispatching)
        delete timeout;
}
