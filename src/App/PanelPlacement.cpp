#include "App/PanelPlacement.h"

#include "App/ControllerPlacement.h"

#include <algorithm>
#include <cstdlib>

PanelPlacement::PanelPlacement(DesktopModel &monitors, Desktop desktop)
    : m_monitors(monitors), m_desktop(std::move(desktop))
{
}

void PanelPlacement::hangAnew(bool trayClick, std::optional<QPoint> clickPlace)
{
    m_anchor = freshAnchor(trayClick, clickPlace);
    m_afterMonitorsChanged = false;
}

PanelPlacement::Icon PanelPlacement::iconNow() const
{
    const std::optional<QRect> icon = m_desktop.trayIcon();
    if (!icon || icon->isEmpty() || icon->topLeft() == QPoint(0, 0))
        return {};
    const std::optional<DesktopModel::Monitor> on = m_monitors.monitorAt(icon->center());
    if (!on)
        return {IconState::stale, *icon};
    // A tray holds its icons in a panel of the desktop, outside the work
    // area.
    const QList<DesktopModel::Monitor> &monitors = m_monitors.monitors();
    const bool panels = std::any_of(monitors.cbegin(), monitors.cend(),
        [](const DesktopModel::Monitor &monitor) { return monitor.workArea != monitor.geometry; });
    if (!panels)
        return {IconState::unbanded, *icon};
    if (on->workArea.contains(*icon))
        return {IconState::stale, *icon};
    return {IconState::placed, *icon};
}

QList<QRect> PanelPlacement::monitorRects() const
{
    QList<QRect> rects;
    for (const DesktopModel::Monitor &monitor : m_monitors.monitors())
        rects.append(monitor.geometry);
    return rects;
}

PanelPlacement::Anchor PanelPlacement::edgeOf(const DesktopModel::Monitor &monitor)
{
    return {ControllerPlacement::edgeAnchor(monitor.geometry, monitor.workArea), monitor.geometry.center(), true};
}

PanelPlacement::Anchor PanelPlacement::freshAnchor(bool trayClick, std::optional<QPoint> clickPlace)
{
    const Icon now = iconNow();
    QRect icon = now.state == IconState::placed || now.state == IconState::unbanded ? now.rect : QRect();
    std::optional<QPoint> pointer;
    if (trayClick && !m_desktop.waylandSession) {
        pointer = m_desktop.pointer();
        // A tray may leave the icon's window behind when it moves the icon
        // (GNOME Shell does): the icon is where it was clicked.
        if (!icon.contains(*pointer))
            icon = QRect();
    }
    if (clickPlace)
        clickPlace = m_monitors.fromPixels(*clickPlace);
    // An icon on no monitor (one that went away, the tray yet to move it)
    // is no place to hang from.
    if (const QRect found = ControllerPlacement::anchor(icon, clickPlace, pointer);
        !found.isEmpty() && m_monitors.monitorAt(found.center())) {
        m_iconSeenAt = found.center();
        return {found, found.center()};
    }
    std::optional<DesktopModel::Monitor> monitor;
    if (m_iconSeenAt && now.state != IconState::stale)
        monitor = m_monitors.monitorAt(*m_iconSeenAt);
    if (!monitor)
        monitor = m_monitors.withPanels();
    if (!monitor && !m_desktop.waylandSession)
        monitor = m_monitors.monitorAt(m_desktop.pointer());
    if (!monitor)
        monitor = m_monitors.primary();
    return edgeOf(*monitor);
}

DesktopModel::Monitor PanelPlacement::monitorFor(const Anchor &anchor) const
{
    return m_monitors.monitorAt(anchor.monitor).value_or(m_monitors.primary());
}

QRect PanelPlacement::frame(QSizeF size) const
{
    return ControllerPlacement::qtFrame(size, m_anchor.rect, monitorFor(m_anchor).workArea);
}

QRect PanelPlacement::place(QSizeF size)
{
    const DesktopModel::Monitor monitor = monitorFor(m_anchor);
    m_placedOn = monitor.geometry;
    m_placedIn = monitor.workArea;
    m_placedAmong = monitorRects();
    m_placedFrame = frame(size);
    return m_placedFrame;
}

PanelPlacement::Shown PanelPlacement::followDesktop(QRect shown, bool iconMoved)
{
    const QList<DesktopModel::Monitor> &monitors = m_monitors.monitors();
    if (std::none_of(monitors.cbegin(), monitors.cend(),
            [](const DesktopModel::Monitor &monitor) { return !monitor.geometry.isEmpty(); }))
        return Shown::hides;
    // A point or two either way is the window system's rounding at a
    // fractional scale, not the user.
    const QPoint off = shown.topLeft() - m_placedFrame.topLeft();
    const bool movedByUser = std::abs(off.x()) > 2 || std::abs(off.y()) > 2;
    const Icon icon = iconNow();
    if (icon.state == IconState::placed && !(iconMoved && movedByUser)) {
        m_iconSeenAt = icon.rect.center();
        m_anchor = {icon.rect, icon.rect.center()};
        return Shown::moves;
    }
    if (icon.state == IconState::stale && !iconMoved) {
        m_anchor = edgeOf(m_monitors.withPanels().value_or(m_monitors.primary()));
        return Shown::moves;
    }
    const bool monitorsChanged = monitorRects() != m_placedAmong;
    if (m_afterMonitorsChanged && m_anchor.edge && !iconMoved) {
        if (monitorsChanged)
            m_iconSeenAt.reset();
        const Anchor edge = freshAnchor(false, std::nullopt);
        if (edge.rect != m_anchor.rect || monitorFor(edge).workArea != m_placedIn) {
            m_anchor = edge;
            return Shown::moves;
        }
    }
    const std::optional<DesktopModel::Monitor> holding = m_monitors.holdingWhole(shown);
    if (!monitorsChanged && holding && holding->geometry == m_placedOn)
        return Shown::stays;
    // The monitors changed (where the icon was last seen may now be on
    // another one), or its monitor moved or went away: it hangs from what
    // the desktop gives now, as a show without a click.
    if (monitorsChanged)
        m_iconSeenAt.reset();
    if (monitorsChanged || !m_monitors.monitorAt(m_anchor.monitor) || monitorFor(m_anchor).geometry != m_placedOn)
        m_anchor = freshAnchor(false, std::nullopt);
    m_afterMonitorsChanged = m_afterMonitorsChanged || monitorsChanged;
    return Shown::moves;
}
