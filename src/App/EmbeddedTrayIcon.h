#pragma once

#include "Platform/Tasks.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>

#include <optional>

class Clock;
class ConfigureWatch;
class DestroyWatch;

// The tray icon on trays that embed the icon's own window (the XEmbed system
// tray protocol): trayer, stalonetray, Xfce's notification area, and GNOME
// Shell's AppIndicator extension, whose embedded icons take a single click
// where its StatusNotifier items take only a double click. The icon docks
// into the tray that holds the screen's system-tray selection whenever one
// runs, also one that starts or restarts later, and leaves it when told to.
//
// Qt's QSystemTrayIcon does the same for the first tray icon of a process
// only while no StatusNotifier tray runs: once one does, all of its icons go
// there, GNOME's included.
class EmbeddedTrayIcon : public QObject {
    Q_OBJECT
public:
    // The members a check's stand-in replaces are virtual. A tray that
    // misses the request to take the icon in is asked again after waits on
    // `clock`.
    explicit EmbeddedTrayIcon(Clock &clock, QObject *parent = nullptr);
    ~EmbeddedTrayIcon() override;

    // A tray holds the selection (false off X11).
    virtual bool trayRuns() const { return m_tray != 0; }
    // The process that runs the tray, where the X server tells it.
    virtual std::optional<quint32> trayProcess() const { return m_trayProcess; }
    // Whether the icon is to be in the tray while one runs.
    virtual void setWanted(bool wanted);
    virtual bool isWanted() const { return m_wanted; }
    // One of the tray's symbols ("hifispeaker", "hifispeaker.fill").
    virtual void setSymbol(const QString &symbol);

    // Where the tray shows the icon, in the X server's pixels: nothing while
    // a tray has yet to take the icon in, an empty rectangle when the icon is
    // in no tray.
    virtual std::optional<QRect> geometry() const;

signals:
    // A left or right click on the icon (once its button came up), at
    // `place` on the screen, at the X server's `time` of the click.
    void clicked(QPoint place, quint32 time);
    // The icon came into a tray, moved (also with the tray's window that
    // holds it), or left it.
    void changed();
    // Another tray holds the selection, or none does now.
    void trayChanged();

private:
    // How long the icon waits for the tray to take it in before it asks
    // again, at first and at most: well past the time a busy tray takes to
    // handle a request.
    static constexpr int firstDockWaitMs = 1000;
    static constexpr int lastDockWaitMs = 4000;

    void lookForTray();
    void dock();
    // Sends the tray the request to take the icon's window in.
    void askToDock();
    // Asks again after each wait, longer each time, until the tray has taken
    // the icon's window in.
    QCoro::Task<void> askAgainUntilDocked(CancelToken token);
    // The tray has taken the icon's window in.
    bool docked() const;
    void undock();
    // The icon's window moved, or was resized or shown, in its tray: it is
    // told, and the tray's own window that holds it (the one the window
    // manager places) followed, whose moves take the icon along unseen.
    void iconWindowChanged();

    quint32 m_selection = 0;
    // The tray's window, or none, the process that made it, and the watch
    // that hears it go away.
    quint32 m_tray = 0;
    QPointer<DestroyWatch> m_trayWatch;
    std::optional<quint32> m_trayProcess;
    bool m_wanted = false;
    QString m_symbol = QStringLiteral("hifispeaker");
    class IconWindow;
    QPointer<IconWindow> m_window;
    // The window on the screen that holds the icon's, and the watch that
    // hears it move.
    quint32 m_holder = 0;
    QPointer<ConfigureWatch> m_holderWatch;
    Clock &m_clock;
    TaskHandle<void> m_dockRetry;
};
