#pragma once

#include <avahi-common/watch.h>

#include <QObject>

// Runs Avahi's I/O watches and timeouts on the Qt event loop of the thread
// that made it: watches become QSocketNotifiers, timeouts single-shot
// QTimers. It must outlive every Avahi object created on it (free the client
// first). Watches and timeouts still alive when it goes are released with it.
class AvahiQtPoll : public QObject {
    Q_OBJECT
public:
    explicit AvahiQtPoll(QObject *parent = nullptr);
    ~AvahiQtPoll() override;

    const AvahiPoll *poll() const { return &m_poll; }

    // Milliseconds from now until the absolute time `tv` (0 when it is past).
    static qint64 millisecondsUntil(const struct timeval &tv);

private:
    friend struct AvahiWatch;
    friend struct AvahiTimeout;

    static AvahiWatch *watchNew(const AvahiPoll *api, int fd, AvahiWatchEvent events,
        AvahiWatchCallback callback, void *userdata);
    static void watchUpdate(AvahiWatch *watch, AvahiWatchEvent events);
    static AvahiWatchEvent watchGetEvents(AvahiWatch *watch);
    static void watchFree(AvahiWatch *watch);
    static AvahiTimeout *timeoutNew(const AvahiPoll *api, const struct timeval *tv,
        AvahiTimeoutCallback callback, void *userdata);
    static void timeoutUpdate(AvahiTimeout *timeout, const struct timeval *tv);
    static void timeoutFree(AvahiTimeout *timeout);

    AvahiPoll m_poll;
    QList<AvahiWatch *> m_watches;
    QList<AvahiTimeout *> m_timeouts;
};
