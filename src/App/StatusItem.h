#pragma once

#include "Platform/Tasks.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>

class Clock;
class EmbeddedTrayIcon;
class StatusNotifierItem;

// The application's square status item: the tray icon, shown on a
// StatusNotifier tray while one shows it, else on an embedding tray, never
// on both. It owns both icons, gives them the same symbol, tells of a click
// on either, of where the tray holds the icon and when it moved, and when
// the panel may first show under it.
//
// The embedded icon is offered only once the first look for a
// StatusNotifier tray has ended: else it would dock for a moment into a
// desktop's bridge from embedding trays to StatusNotifier ones (Plasma's
// xembedsniproxy).
class StatusItem : public QObject {
    Q_OBJECT
public:
    // How long the icon's place must hold before the panel first hangs from
    // it (a tray may show the icon before it moves it to its place), and how
    // long a place is waited for at most once the first look has ended (a
    // tray still starting at a login takes a while to take the icon in).
    static constexpr int settleMs = 100;
    static constexpr int settleLimitMs = 2000;

    // The two icons (owned from here on); none: the desktop's own, on the
    // session bus and the application's X display.
    explicit StatusItem(Clock &clock, EmbeddedTrayIcon *embedded = nullptr, StatusNotifierItem *statusNotifier = nullptr,
        QObject *parent = nullptr);
    ~StatusItem() override;

    // Starts the first look for a StatusNotifier tray.
    void start();
    // The first look has ended: the icon is on the tray that gets it.
    bool hasLooked() const;
    // A StatusNotifier tray shows the icon.
    bool onStatusNotifierTray() const;
    // One of the tray's symbols ("hifispeaker", "hifispeaker.fill"), on both
    // icons.
    void setSymbol(const QString &symbol);
    // Where the tray holds the icon, in the X server's pixels: an empty
    // rectangle when no tray tells a place (a StatusNotifier tray, or none),
    // nothing while an embedding tray has yet to take the icon in.
    std::optional<QRect> geometry() const;
    // Since the first look ended, a StatusNotifier tray shows the icon (it
    // tells no place), or the icon's place has held settleMs away from the
    // screen's origin, or settleLimitMs have passed: the panel may first
    // show.
    bool isSettled() const { return m_settled; }

signals:
    // A left or right click on the icon, at the place the tray gives in the
    // X server's pixels (nothing when it gives none), at the X server's
    // `time` of the click (0 when the tray tells none).
    void clicked(std::optional<QPoint> place, quint32 time);
    // The tray holds the icon at `icon` (the X server's pixels), new or
    // moved.
    void moved(QRect icon);
    void firstLookEnded();
    // isSettled() became true.
    void settled();

private:
    void followTrays();
    // The icon came into a tray, moved or left it.
    void iconChanged();
    // Waits for the icon's place to hold, from its place now.
    void settle();
    void markSettled();
    QCoro::Task<void> settleAfter(int ms, CancelToken token);

    Clock &m_clock;
    EmbeddedTrayIcon *m_embedded;
    StatusNotifierItem *m_statusNotifier;
    // The place last told, and the one the settle wait runs for.
    QRect m_told;
    std::optional<QRect> m_settling;
    TaskHandle<void> m_settleWait;
    TaskHandle<void> m_settleLimit;
    bool m_settled = false;
};
