#pragma once

#include "Platform/RefreshCoalescer.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>
#include <optional>

class QScreen;

// The desktop's monitors and, on each, the room the desktop's panels leave
// (its work area), kept current as monitors are added, removed or moved and
// as the desktop's panels come, go and move.
//
// On X11 with several monitors Qt gives each screen's whole rectangle as its
// available geometry (it reads _NET_WORKAREA, one rectangle over all
// monitors, for a single screen only): the work area of each monitor comes
// from the window manager's _GTK_WORKAREAS_D0 where it sets one, else from
// the docks' _NET_WM_STRUT_PARTIAL. With one monitor it is the part of Qt's
// available geometry that those leave too (a window manager may leave
// _NET_WORKAREA at the whole screen). Off X11 Qt's available geometry is
// right.
//
// Qt keeps each screen's origin in X pixels and scales only from there: a
// point of the X server maps to Qt's coordinates as origin + (point −
// origin) / the screen's device pixel ratio.
class DesktopModel : public QObject {
    Q_OBJECT
public:
    // One monitor, in Qt's coordinates, and in X pixels with its scale.
    struct Monitor {
        QRect geometry;
        QRect workArea;
        QRect pixels;
        qreal ratio = 1;
        bool operator==(const Monitor &) const = default;
    };

    // A dock's reservation along the edges of the X screen (the root
    // window), in X pixels, as _NET_WM_STRUT_PARTIAL gives it: how far from
    // each edge, and the span (first and last pixel, inclusive) along it.
    struct Strut {
        int left = 0, right = 0, top = 0, bottom = 0;
        int leftStartY = 0, leftEndY = 0, rightStartY = 0, rightEndY = 0;
        int topStartX = 0, topEndX = 0, bottomStartX = 0, bottomEndX = 0;
        // The dock's window, where known.
        QRect window;
        // The twelve values of _NET_WM_STRUT_PARTIAL.
        static Strut partial(const QList<quint32> &values);
        // The four of the older _NET_WM_STRUT: along the whole edge of `root`.
        static Strut whole(const QList<quint32> &values, QSize root);
    };

    // What the X server says of the desktop's panels, in X pixels.
    struct Docks {
        QSize root;
        QList<Strut> struts;
        // _GTK_WORKAREAS_D0: one work area per monitor, where set.
        QList<QRect> workAreas;
    };

    // What Qt knows of one screen: its rectangle in X pixels, its scale and
    // its available geometry.
    struct Screen {
        QRect pixels;
        qreal ratio = 1;
        QRect available;
    };

    // Follows the desktop: Qt's screens, and on X11 the docks.
    explicit DesktopModel(QObject *parent = nullptr);
    // Reads the monitors from `read` on each refresh(), and follows nothing
    // itself.
    explicit DesktopModel(std::function<QList<Monitor>()> read, QObject *parent = nullptr);
    ~DesktopModel() override;

    // The primary monitor first.
    const QList<Monitor> &monitors() const { return m_monitors; }
    // The monitor that holds `point`; none when no monitor does.
    std::optional<Monitor> monitorAt(QPoint point) const;
    // The primary monitor; with none at all a 1024 × 768 one at the origin.
    Monitor primary() const;
    // The monitor whose work area holds `frame` whole; none when the frame
    // reaches over a panel of the desktop or off the monitors.
    std::optional<Monitor> holdingWhole(QRect frame) const;
    // The monitor where the desktop keeps its panels: the primary when its
    // panels take room on it, else the one they take the most room on; none
    // where no monitor has a panel.
    std::optional<Monitor> withPanels() const;
    QPoint fromPixels(QPoint pixel) const { return fromPixels(pixel, m_monitors); }
    QRect fromPixels(QRect pixels) const { return fromPixels(pixels, m_monitors); }

    // Reads the desktop again; `changed` when anything differs.
    void refresh();

    // The monitors from Qt's screens and the docks: the window manager's own
    // work area of a monitor where it gives one, else the monitor less the
    // docks' struts that reach into it; with one monitor, no more than Qt's
    // available geometry either.
    static QList<Monitor> monitorsFrom(const QList<Screen> &screens, const std::optional<Docks> &docks);
    // The work area of the monitor `monitor` (X pixels) less the struts that
    // reach into it: a strut's band cuts the monitor where its inner edge
    // lies inside it; a band that passes over the monitor whole belongs to
    // a monitor beyond it. A dock whose window stands at an edge of the
    // monitor takes the room of its window there too, whatever its strut
    // says (trayer counts its strut from its own monitor's edge).
    static QRect workAreaPixels(QRect monitor, const QList<Strut> &struts, QSize root);
    // An X point or rectangle in Qt's coordinates, by the monitor that holds
    // it (its centre, for a rectangle); unchanged where none does.
    static QPoint fromPixels(QPoint pixel, const QList<Monitor> &monitors);
    static QRect fromPixels(QRect pixels, const QList<Monitor> &monitors);
    // Qt's screens as they are now, the primary first, with Qt's available
    // geometry as their work areas.
    static QList<Monitor> qtMonitors();

signals:
    void changed();

private:
    void follow(QScreen *screen);

    std::function<QList<Monitor>()> m_read;
    QList<Monitor> m_monitors;
    // Reads the desktop again once per event-loop turn of changes.
    RefreshCoalescer *m_refresh = nullptr;
};
