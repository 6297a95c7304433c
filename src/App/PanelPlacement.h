#pragma once

#include "App/DesktopModel.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSizeF>

#include <functional>
#include <optional>

// Where the controller panel hangs, and where a shown one goes as the
// desktop changes under it. The frames themselves come from
// ControllerPlacement.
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

    // What a shown panel does as the desktop changes (followDesktop()).
    enum class Shown { stays, moves, hides };

    // Hangs the panel for a show now: from the tray icon, unless the tray
    // has yet to place it or left its window behind (iconNow()); else, for
    // a click on the icon, from the place the tray gives (X pixels), or the
    // pointer there where the X server sees it; else from the edge where the
    // desktop keeps its panels on the monitor the icon was last seen on
    // (unless the tray left its window behind), else on the monitor that
    // holds the desktop's panels, else on the pointer's, else on the primary
    // one.
    void hangAnew(bool trayClick = false, std::optional<QPoint> clickPlace = std::nullopt);
    // The tray icon was seen, or clicked, at `pixels` (the X server's).
    void iconSeenAt(QPoint pixels) { m_iconSeenAt = m_monitors.fromPixels(pixels); }

    // The panel's frame for a content `size` where it hangs, in its
    // monitor's work area.
    QRect frame(QSizeF size) const;
    // The same, for a frame the panel is given now: its monitor is the one
    // it was placed on.
    QRect place(QSizeF size);
    // The desktop's monitors or panels changed, or the tray icon moved
    // (`iconMoved`), while the panel shows at `shown`. In order:
    // - no monitor is left: it hides;
    // - the tray holds the icon in a panel of the desktop: it hangs from
    //   the icon, as for a click; for a move of the icon alone, only while
    //   the user has not moved the panel since it was placed;
    // - the tray left the icon's window where no panel of the desktop is:
    //   it hangs from the edge where the desktop keeps its panels, on the
    //   monitor that holds them;
    // - hung anew from the edge where the desktop keeps its panels as the
    //   monitors changed, and not shown anew since, that edge moved (the
    //   desktop's panels follow the monitors a moment later, as Plasma's
    //   panel comes to the new primary monitor): it hangs from that edge
    //   now, wherever it stands;
    // - else (no tray tells a place, one has yet to place the icon, no
    //   panel of the desktop reserves room, the user moved the panel): it
    //   stays while the monitors stay where they were and its own holds it
    //   whole, over no panel of the desktop; else it hangs anew, as for a
    //   show without a click (after a change of the monitors, not on the
    //   monitor the icon was last seen on).
    // On `moves` the panel is to be placed again (place()).
    Shown followDesktop(QRect shown, bool iconMoved = false);

    // What the panel hangs from (empty: the top right of the work area).
    QRect anchor() const { return m_anchor.rect; }

    // Where the tray holds the icon now, as a place to hang from.
    enum class IconState {
        // In no tray, on a tray that tells no place, or not placed yet (a
        // tray that makes a window of its own for the icon shows it at the
        // screen's origin first and moves it a moment later).
        unplaced,
        // A place no panel of the desktop holds, where the desktop has
        // panels: a window the tray left behind as its bar moved (GNOME
        // Shell, after the monitors changed), or one on no monitor.
        stale,
        // In a panel of the desktop.
        placed,
        // Where no panel of the desktop reserves room, as when a shell
        // restarts (its bar's room is given back for a moment while the
        // tray already holds the icon again): taken as it shows, not
        // followed while it shows.
        unbanded,
    };
    struct Icon {
        IconState state = IconState::unplaced;
        QRect rect;
    };
    Icon iconNow() const;

private:
    struct Anchor {
        QRect rect;
        // A point on the monitor the panel stands on.
        QPoint monitor;
        // At the edge where the desktop keeps its panels, not at an icon or
        // a click: it follows that edge.
        bool edge = false;
    };
    Anchor freshAnchor(bool trayClick, std::optional<QPoint> clickPlace);
    // At the edge where the desktop keeps its panels on `monitor`.
    static Anchor edgeOf(const DesktopModel::Monitor &monitor);
    DesktopModel::Monitor monitorFor(const Anchor &anchor) const;
    // The monitors' rectangles now.
    QList<QRect> monitorRects() const;

    DesktopModel &m_monitors;
    Desktop m_desktop;
    Anchor m_anchor;
    // The monitor's rectangle the panel was last placed on, its work area,
    // the monitors' then, and its frame.
    QRect m_placedOn;
    QRect m_placedIn;
    QList<QRect> m_placedAmong;
    QRect m_placedFrame;
    // The panel was hung anew as the monitors changed while it showed: the
    // desktop's panels may follow them a moment later.
    bool m_afterMonitorsChanged = false;
    // Where the tray icon was last seen, or last clicked.
    std::optional<QPoint> m_iconSeenAt;
};
