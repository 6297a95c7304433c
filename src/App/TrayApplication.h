#pragma once

#include <QObject>

class QSocketNotifier;
class QSystemTrayIcon;

// The application shell: the status icon in the system tray and a clean quit
// on SIGTERM and SIGINT.
class TrayApplication : public QObject {
    Q_OBJECT
public:
    explicit TrayApplication(QObject *parent = nullptr);
    ~TrayApplication() override;

    // Before QApplication exists: on a Wayland session, run on XWayland so
    // the panel can place itself.
    static void prepareEnvironment();

    void start();
    QSystemTrayIcon *trayIcon() const { return m_tray; }

private:
    void installSignalHandlers();

    QSystemTrayIcon *m_tray = nullptr;
    QSocketNotifier *m_signalNotifier = nullptr;
};
