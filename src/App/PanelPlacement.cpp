#include "App/PanelPlacement.h"

#include "App/ControllerPlacement.h"

PanelPlacement::PanelPlacement(DesktopModel &monitors, Desktop desktop)
    : m_monitors(monitors), m_desktop(std::move(desktop))
{
}

void PanelPlacement::hangAnew(bool trayClick, std::optional<QPoint> clickPlace)
{
    m_anchor = freshAnchor(trayClick, clickPlace);
}

PanelPlacement::Anchor PanelPlacement::freshAnchor(bool trayClick, std::optional<QPoint> clickPlace)
{
    QRect icon = m_desktop.trayIcon().value_or(QRect());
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
    std::optional<DesktopModel::Monitor> monitor = m_iconSeenAt ? m_monitors.monitorAt(*m_iconSeenAt) : std::nullopt;
    if (!monitor)
        monitor = m_monitors.withPanels();
    if (!monitor && !m_desktop.waylandSession)
        monitor = m_monitors.monitorAt(m_desktop.pointer());
    if (!monitor)
        monitor = m_monitors.primary();
    return {ControllerPlacement::edgeAnchor(monitor->geometry, monitor->workArea), monitor->geometry.center()};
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
    m_placedOn = monitorFor(m_anchor).geometry;
    return frame(size);
}

bool PanelPlacement::mustMove(QRect shown)
{
    const std::optional<DesktopModel::Monitor> holding = m_monitors.holdingWhole(shown);
    if (holding && holding->geometry == m_placedOn)
        return false;
    // Its monitor moved or went away: it hangs from the icon as the desktop
    // is now.
    if (!m_monitors.monitorAt(m_anchor.monitor) || monitorFor(m_anchor).geometry != m_placedOn)
        m_anchor = freshAnchor(false, std::nullopt);
    return true;
}
