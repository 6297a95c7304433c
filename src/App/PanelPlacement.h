#pragma once

#include "App/DesktopModel.h"

#include <QPoint>
#include <QRect>
#include <QSizeF>

#include <functional>
#include <optional>

// Where the controller panel hangs and when a shown one moves. It hangs from
// what it is given as it shows and keeps that while it shows: a tray that
// starts, or moves the icon, meanwhile leaves it where it is. The frames
// themselves come from ControllerPlacement.
class PanelPlacement {
public:
    // What the placement reads of the desktop besides its monitors.
    struct Desktop {
        // Where the tray holds the icon, in Qt's coordinates: an empty
        // rectangle when no tray tells a place, nothing while a tray has yet
        // to take the icon in.
        std::function<std::optional<QRect>()> trayIcon;
        // The pointer, where the X server sees it.
        std::function<QPoint()> pointer;
        // On a Wayland session the X server sees the pointer only over X11
        // windows: its place is never taken.
        bool waylandSession = false;
    };

    PanelPlacement(DesktopModel &monitors, Desktop desktop);

    // Hangs the panel for a show now: from the tray icon; else, for a click
    // on the icon, from the place the tray gives (X pixels), or the pointer
    // there where the X server sees it; else from the edge where the desktop
    // keeps its panels on the monitor the icon was last seen on, else on the
    // monitor that holds the desktop's panels, else on the pointer's, else on
    // the primary one.
    void hangAnew(bool trayClick = false, std::optional<QPoint> clickPlace = std::nullopt);
    // The tray icon was seen, or clicked, at `pixels` (the X server's).
    void iconSeenAt(QPoint pixels) { m_iconSeenAt = m_monitors.fromPixels(pixels); }

    // The panel's frame for a content `size` where it hangs, in its
    // monitor's work area.
    QRect frame(QSizeF size) const;
    // The same, for a frame the panel is given now: its monitor is the one
    // it was placed on.
    QRect place(QSizeF size);
    // The desktop's monitors or panels changed while the panel shows at
    // `shown`: whether it must be placed again. It need not while its
    // monitor stays where it was and holds it whole, over no panel of the
    // desktop; where that monitor moved or went, it hangs anew.
    bool mustMove(QRect shown);

    // What the panel hangs from (empty: the top right of the work area).
    QRect anchor() const { return m_anchor.rect; }

private:
    struct Anchor {
        QRect rect;
        // A point on the monitor the panel stands on.
        QPoint monitor;
    };
    Anchor freshAnchor(bool trayClick, std::optional<QPoint> clickPlace);
    DesktopModel::Monitor monitorFor(const Anchor &anchor) const;

    DesktopModel &m_monitors;
    Desktop m_desktop;
    Anchor m_anchor;
    // The monitor's rectangle the panel was last placed on.
    QRect m_placedOn;
    // Where the tray icon was last seen, or last clicked.
    std::optional<QPoint> m_iconSeenAt;
};
