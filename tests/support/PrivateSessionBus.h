#pragma once

#include <QProcess>
#include <QString>
#include <QTest>

// A session bus of the check's own: a dbus-daemon started for it and ended
// with it, so nothing on it comes from the desktop the tests run in.
class PrivateSessionBus {
public:
    ~PrivateSessionBus()
    {
        m_daemon.terminate();
        m_daemon.waitForFinished();
    }

    // Starts the daemon and waits for its address; empty if it did not start.
    QString start()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted())
            return {};
        if (!QTest::qWaitFor([this] { return m_daemon.canReadLine(); }))
            return {};
        return QString::fromUtf8(m_daemon.readLine()).trimmed();
    }

private:
    QProcess m_daemon;
};
