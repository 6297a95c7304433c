/*
 * Keeps one tray icon on whichever kind of tray can show it, and decides when its place is steady
 * enough to use. Changes from both icons meet in followTrays() and iconChanged(), which do nothing
 * towards settling until the first look has ended. From there settle() runs a short wait that
 * restarts with each new place, beside one overall limit; whichever ends first reaches
 * markSettled(), which emits settled() once. Connect to the signals before calling start(), which
 * sets this going.
 */
#include "App/StatusItem.h"

#include "App/EmbeddedTrayIcon.h"
#include "App/StatusNotifierItem.h"
#include "App/TrayIconImage.h"
#include "Platform/ApplicationSocket.h"
#include "Platform/Clock.h"
#include "Platform/Logging.h"

Q_DECLARE_LOGGING_CATEGORY(lcShell)

StatusItem::StatusItem(Clock &clock, EmbeddedTrayIcon *embedded, StatusNotifierItem *statusNotifier, QObject *parent)
    : QObject(parent), m_clock(clock), m_embedded(embedded ? embedded : new EmbeddedTrayIcon(clock)),
      m_statusNotifier(statusNotifier)
{
    m_embedded->setParent(this);
    if (!m_statusNotifier) {
        m_statusNotifier = new StatusNotifierItem(QString());
        const QString theme = applicationSocketFolder() + QStringLiteral("/icons");
        // The path is given only once the theme is written; otherwise the icon still has the
        // picture that setSymbol() passes along.
        if (TrayIconImage::writeTheme(theme))
            m_statusNotifier->setIconThemePath(theme);
    }
    m_statusNotifier->setParent(this);

    connect(m_embedded, &EmbeddedTrayIcon::clicked, this, [this](QPoint, quint32 time) { emit clicked(std::nullopt, time); });
    connect(m_statusNotifier, &StatusNotifierItem::clicked, this, [this](QPoint place, quint32 time) {
        // A click at exactly (0, 0) counts as one without a place, because isNull() is true for
        // it.
        emit clicked(place.isNull() ? std::nullopt : std::optional(place), time);
    });
    connect(m_embedded, &EmbeddedTrayIcon::changed, this, &StatusItem::iconChanged);
    connect(m_statusNotifier, &StatusNotifierItem::shownChanged, this, &StatusItem::followTrays);
    connect(m_statusNotifier, &StatusNotifierItem::firstLookEnded, this, [this] {
        followTrays();
        if (!onStatusNotifierTray() && !m_embedded->trayRuns())
            qCWarning(lcShell) << "No system tray is running: the controller shows where the desktop keeps its "
                                  "panels, and the icon shows as soon as a tray starts.";
        // Bounded: without a place by then the panel shows where the desktop
        // keeps its panels.
        m_settleLimit = TaskHandle<void>::start([this](CancelToken token) { return settleAfter(settleLimitMs, token); });
        settle();
        emit firstLookEnded();
    });
    // A tray that embeds icons itself takes the embedded one.
    m_statusNotifier->embedsIcons = [this](quint32 process) { return m_embedded->trayProcess() == process; };
    // Another embedding tray can change what embedsIcons answers, so the watcher is asked again.
    connect(m_embedded, &EmbeddedTrayIcon::trayChanged, m_statusNotifier, &StatusNotifierItem::lookAgain);
}

StatusItem::~StatusItem()
{
    m_settleWait.cancel();
    m_settleLimit.cancel();
}

void StatusItem::start() { m_statusNotifier->start(); }

bool StatusItem::hasLooked() const { return m_statusNotifier->hasLooked(); }

bool StatusItem::onStatusNotifierTray() const { return m_statusNotifier->isShown(); }

void StatusItem::setSymbol(const QString &symbol)
{
    m_embedded->setSymbol(symbol);
    m_statusNotifier->setIcon(TrayIconImage::symbolicName(symbol), TrayIconImage::image(symbol, 48));
}

std::optional<QRect> StatusItem::geometry() const
{
    if (!m_embedded->isWanted())
        return QRect();
    return m_embedded->geometry();
}

void StatusItem::followTrays()
{
    if (!hasLooked())
        return;
    // Comes before settle(), which reads isWanted() through geometry().
    m_embedded->setWanted(!onStatusNotifierTray());
    settle();
}

void StatusItem::iconChanged()
{
    const std::optional<QRect> icon = geometry();
    // m_told starts empty and is not cleared when the icon leaves, so a return to the same place
    // emits nothing.
    if (icon && !icon->isEmpty() && *icon != m_told) {
        m_told = *icon;
        qCDebug(lcUi).noquote() << QStringLiteral("tray icon placed at %1 %2 %3 %4")
                                       .arg(icon->x())
                                       .arg(icon->y())
                                       .arg(icon->width())
                                       .arg(icon->height());
        emit moved(*icon);
    }
    if (hasLooked())
        settle();
}

void StatusItem::settle()
{
    if (m_settled)
        return;
    // A StatusNotifier tray tells no place: nothing to wait for.
    if (onStatusNotifierTray()) {
        markSettled();
        return;
    }
    // None while no tray holds the icon yet; a tray that makes a window of
    // its own for the icon makes it at the screen's origin, and moves it to
    // its place a moment later (GNOME Shell).
    std::optional<QRect> icon = geometry();
    // For example, a 24 by 24 icon at (0, 0) counts as no place yet, while one at (1800, 0)
    // counts.
    if (icon && (icon->isEmpty() || icon->topLeft() == QPoint(0, 0)))
        icon.reset();
    // The same place again leaves the running wait alone; restarting it on each repeated change
    // would put off settling. With no place from the start, both are empty and only the limit
    // runs.
    if (icon == m_settling)
        return;
    // A new place, or none yet: the wait starts again.
    m_settling = icon;
    m_settleWait.cancel();
    if (icon)
        m_settleWait = TaskHandle<void>::start([this](CancelToken token) { return settleAfter(settleMs, token); });
}

QCoro::Task<void> StatusItem::settleAfter(int ms, CancelToken token)
{
    // With settleMs at 100, an icon placed at 0 ms and moved at 60 ms settles at 160 ms, as
    // settle() cancels the first wait.
    co_await m_clock.sleep(std::chrono::milliseconds(ms), token);
    if (!m_settled && ms == settleLimitMs)
        qCDebug(lcUi) << "tray icon not placed after" << settleLimitMs
                      << "ms: the panel shows where the desktop keeps its panels";
    markSettled();
}

void StatusItem::markSettled()
{
    if (m_settled)
        return;
    // Set before the signal goes out, so a receiver that leads back into settle() returns at once.
    m_settled = true;
    m_settleWait.cancel();
    m_settleLimit.cancel();
    emit settled();
}
