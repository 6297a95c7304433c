/*
 * Builds a list of monitors from the screens Qt reports and, where they can be read, the docks'
 * reservations, then answers lookups from that stored list. Work areas are computed in device
 * pixels and converted at the end with each monitor's own origin and ratio. Changes in the screens
 * or in watched X11 properties only schedule a refresh, which reads everything anew and emits
 * changed() when the result differs. The primary screen is put first in the list, and primary()
 * and withPanels() depend on that order.
 */
#include "App/DesktopModel.h"

#include "App/X11Desktop.h"

#include <QGuiApplication>
#include <QScreen>
#include <qpa/qplatformscreen.h>

#include <algorithm>

namespace {
// Whether the inclusive spans [start, end] and [from, from + length) meet.
bool spans(int start, int end, int from, int length) { return start < from + length && end >= from; }

// Only the distance from the monitor's corner is divided; the corner itself keeps its pixel
// position. With a monitor starting at x 1920 and a ratio of 2, pixel x 2120 becomes 1920 + 200 /
// 2 = 2020.
QPoint scaled(QPoint pixel, const DesktopModel::Monitor &monitor)
{
    const QPoint origin = monitor.pixels.topLeft();
    return origin + (QPointF(pixel - origin) / monitor.ratio).toPoint();
}
} // namespace

DesktopModel::Strut DesktopModel::Strut::partial(const QList<quint32> &values)
{
    Strut strut;
    if (values.size() < 12)
        return strut;
    // The cap keeps a huge unsigned value from turning negative as an int, which would make the
    // band look absent.
    const auto at = [&values](int index) { return int(std::min<quint32>(values.at(index), 1u << 30)); };
    strut.left = at(0);
    strut.right = at(1);
    strut.top = at(2);
    strut.bottom = at(3);
    strut.leftStartY = at(4);
    strut.leftEndY = at(5);
    strut.rightStartY = at(6);
    strut.rightEndY = at(7);
    strut.topStartX = at(8);
    strut.topEndX = at(9);
    strut.bottomStartX = at(10);
    strut.bottomEndX = at(11);
    return strut;
}

// The four-value form names no spans, so each band gets the full length of its side: with a 1920 ×
// 1080 root, left and right run from 0 to 1079, top and bottom from 0 to 1919.
DesktopModel::Strut DesktopModel::Strut::whole(const QList<quint32> &values, QSize root)
{
    if (values.size() < 4)
        return {};
    QList<quint32> partial = values.mid(0, 4);
    // An empty root gives 0 here; -1 would wrap to a huge unsigned number.
    const quint32 lastY = quint32(std::max(root.height() - 1, 0));
    const quint32 lastX = quint32(std::max(root.width() - 1, 0));
    partial << 0 << lastY << 0 << lastY << 0 << lastX << 0 << lastX;
    return Strut::partial(partial);
}

// Strut widths count from the edges of the whole root, not of the monitor. With a monitor covering
// x 1920 to 3839, a left strut of 1960 moves its left edge to 1960, while the monitor to its left
// ignores that strut because 1960 lies beyond it. Several struts on one side do not add up: the
// deepest wins.
QRect DesktopModel::workAreaPixels(QRect monitor, const QList<Strut> &struts, QSize root)
{
    int left = monitor.left();
    int top = monitor.top();
    // Exclusive ends.
    int right = monitor.left() + monitor.width();
    int bottom = monitor.top() + monitor.height();
    const int monitorRight = right;
    const int monitorBottom = bottom;
    // The band's inner edge, inside the monitor: the band reaches into it
    // from the side of the screen it is on.
    const auto inside = [](int edge, int from, int to) { return edge > from && edge < to; };
    for (const Strut &strut : struts) {
        if (strut.left > 0 && spans(strut.leftStartY, strut.leftEndY, monitor.top(), monitor.height())
            && inside(strut.left, monitor.left(), monitorRight))
            left = std::max(left, strut.left);
        const int rightEdge = root.width() - strut.right;
        if (strut.right > 0 && spans(strut.rightStartY, strut.rightEndY, monitor.top(), monitor.height())
            && inside(rightEdge, monitor.left(), monitorRight))
            right = std::min(right, rightEdge);
        if (strut.top > 0 && spans(strut.topStartX, strut.topEndX, monitor.left(), monitor.width())
            && inside(strut.top, monitor.top(), monitorBottom))
            top = std::max(top, strut.top);
        const int bottomEdge = root.height() - strut.bottom;
        if (strut.bottom > 0 && spans(strut.bottomStartX, strut.bottomEndX, monitor.left(), monitor.width())
            && inside(bottomEdge, monitor.top(), monitorBottom))
            bottom = std::min(bottom, bottomEdge);
        // The dock's own window counts as well, on the monitor that holds its centre and only on a
        // side it touches. This catches a left strut of 40 for a dock at x 1920 to 1959: 40 is
        // outside that monitor, but the window still moves the left edge to 1960.
        const QRect &window = strut.window;
        if (window.isEmpty() || !monitor.contains(window.center()))
            continue;
        if (strut.left > 0 && window.left() <= monitor.left())
            left = std::max(left, window.right() + 1);
        if (strut.right > 0 && window.right() >= monitor.right())
            right = std::min(right, window.left());
        if (strut.top > 0 && window.top() <= monitor.top())
            top = std::max(top, window.bottom() + 1);
        if (strut.bottom > 0 && window.bottom() >= monitor.bottom())
            bottom = std::min(bottom, window.top());
    }
    // Reservations that leave no room are ignored altogether, so the result is empty only if the
    // monitor is.
    if (right <= left || bottom <= top)
        return monitor;
    return QRect(left, top, right - left, bottom - top);
}

QList<DesktopModel::Monitor> DesktopModel::monitorsFrom(const QList<Screen> &screens, const std::optional<Docks> &docks)
{
    QList<Monitor> monitors;
    for (const Screen &screen : screens) {
        Monitor monitor;
        monitor.pixels = screen.pixels;
        // The ratio is a divisor below, so zero or less counts as 1.
        monitor.ratio = screen.ratio > 0 ? screen.ratio : 1;
        monitor.geometry = QRect(screen.pixels.topLeft(), (QSizeF(screen.pixels.size()) / monitor.ratio).toSize());
        monitor.workArea = screen.available;
        monitors.append(monitor);
    }
    if (!docks)
        return monitors;
    for (Monitor &monitor : monitors) {
        // A work area that lies wholly inside the monitor is preferred to the struts. One that
        // stretches over several monitors fits in none, and the struts decide.
        const auto given = std::find_if(docks->workAreas.cbegin(), docks->workAreas.cend(),
            [&monitor](const QRect &area) { return !area.isEmpty() && monitor.pixels.contains(area); });
        const QRect pixels =
            given != docks->workAreas.cend() ? *given : workAreaPixels(monitor.pixels, docks->struts, docks->root);
        const QRect fromDocks(scaled(pixels.topLeft(), monitor), (QSizeF(pixels.size()) / monitor.ratio).toSize());
        // With one monitor Qt's available geometry is the window manager's
        // _NET_WORKAREA, which it may leave at the whole screen as monitors
        // go (xfwm4 does): the docks count there too.
        const QRect both = monitor.workArea & fromDocks;
        // If the two areas do not overlap, or there are several monitors, the docks' area stands
        // alone.
        monitor.workArea = monitors.size() == 1 && !both.isEmpty() ? both : fromDocks;
    }
    return monitors;
}

// A pixel outside every monitor comes back unconverted.
QPoint DesktopModel::fromPixels(QPoint pixel, const QList<Monitor> &monitors)
{
    for (const Monitor &monitor : monitors) {
        if (monitor.pixels.contains(pixel))
            return scaled(pixel, monitor);
    }
    return pixel;
}

// The monitor under the centre sets the scale for the whole rectangle, even where it reaches onto
// a neighbour.
QRect DesktopModel::fromPixels(QRect pixels, const QList<Monitor> &monitors)
{
    for (const Monitor &monitor : monitors) {
        if (monitor.pixels.contains(pixels.center()))
            return QRect(scaled(pixels.topLeft(), monitor), (QSizeF(pixels.size()) / monitor.ratio).toSize());
    }
    return pixels;
}

namespace {
QList<DesktopModel::Screen> qtScreens()
{
    QList<QScreen *> screens = QGuiApplication::screens();
    QScreen *primary = QGuiApplication::primaryScreen();
    // Moves the primary to the front and keeps the others in Qt's order.
    std::stable_partition(screens.begin(), screens.end(), [primary](QScreen *screen) { return screen == primary; });
    QList<DesktopModel::Screen> found;
    for (QScreen *screen : screens) {
        // The platform screen reports device pixels, whereas QScreen's geometry is already scaled;
        // the latter serves only when there is no handle.
        const QRect pixels = screen->handle() ? screen->handle()->geometry() : screen->geometry();
        found.append({pixels, screen->devicePixelRatio(), screen->availableGeometry()});
    }
    return found;
}
} // namespace

QList<DesktopModel::Monitor> DesktopModel::qtMonitors() { return monitorsFrom(qtScreens(), std::nullopt); }

DesktopModel::DesktopModel(std::function<QList<Monitor>()> read, QObject *parent)
    : QObject(parent), m_read(std::move(read)), m_refresh(new RefreshCoalescer([this] { refresh(); }, this))
{
    // Read at once, without a signal, so lookups have a list as soon as the object exists.
    m_monitors = m_read();
}

DesktopModel::DesktopModel(QObject *parent)
    : DesktopModel([] { return monitorsFrom(qtScreens(), X11Desktop::readDocks()); }, parent)
{
    // Screens present now send no screenAdded, so they are followed here; later ones are followed
    // as they arrive.
    for (QScreen *screen : QGuiApplication::screens())
        follow(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        follow(screen);
        m_refresh->schedule();
    });
    connect(qApp, &QGuiApplication::screenRemoved, m_refresh, &RefreshCoalescer::schedule);
    connect(qApp, &QGuiApplication::primaryScreenChanged, m_refresh, &RefreshCoalescer::schedule);
    if (X11Desktop::available()) {
        // The window manager tells of docks that come, go or change their
        // reservations on the root window; the docks themselves of their own
        // changes.
        connect(new PropertyWatch(this), &PropertyWatch::changed, m_refresh, &RefreshCoalescer::schedule);
    }
}

DesktopModel::~DesktopModel() = default;

void DesktopModel::follow(QScreen *screen)
{
    connect(screen, &QScreen::geometryChanged, m_refresh, &RefreshCoalescer::schedule);
    connect(screen, &QScreen::availableGeometryChanged, m_refresh, &RefreshCoalescer::schedule);
}

void DesktopModel::refresh()
{
    QList<Monitor> monitors = m_read();
    if (monitors == m_monitors)
        return;
    // Stored before the signal, so listeners that query the model see the new list.
    m_monitors = std::move(monitors);
    emit changed();
}

std::optional<DesktopModel::Monitor> DesktopModel::monitorAt(QPoint point) const
{
    for (const Monitor &monitor : m_monitors) {
        if (monitor.geometry.contains(point))
            return monitor;
    }
    return std::nullopt;
}

// Prefers the primary if anything is reserved on it, even when another monitor has more taken;
// otherwise the monitor with the largest taken area. A 1920 × 1080 monitor with a 1040-high work
// area has 1920 × 40 = 76800 taken.
std::optional<DesktopModel::Monitor> DesktopModel::withPanels() const
{
    const auto taken = [](const Monitor &monitor) {
        return qint64(monitor.geometry.width()) * monitor.geometry.height()
            - qint64(monitor.workArea.width()) * monitor.workArea.height();
    };
    // The primary is the first.
    if (!m_monitors.isEmpty() && taken(m_monitors.constFirst()) > 0)
        return m_monitors.constFirst();
    const auto most = std::max_element(m_monitors.cbegin(), m_monitors.cend(),
        [&taken](const Monitor &a, const Monitor &b) { return taken(a) < taken(b); });
    // An empty list makes max_element return the end, which must be tested before it is
    // dereferenced.
    if (most == m_monitors.cend() || taken(*most) <= 0)
        return std::nullopt;
    return *most;
}

DesktopModel::Monitor DesktopModel::primary() const
{
    if (!m_monitors.isEmpty())
        return m_monitors.constFirst();
    // With no monitors known, callers still get a usable rectangle, with nothing reserved and a
    // ratio of 1.
    const QRect fallback(0, 0, 1024, 768);
    return {fallback, fallback, fallback, 1};
}

// The frame must fit inside a single work area; one that straddles two monitors or overlaps a
// panel finds none.
std::optional<DesktopModel::Monitor> DesktopModel::holdingWhole(QRect frame) const
{
    for (const Monitor &monitor : m_monitors) {
        if (monitor.workArea.contains(frame))
            return monitor;
    }
    return std::nullopt;
}
