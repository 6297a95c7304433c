#include "App/ControllerPlacement.h"

#include <algorithm>
#include <cmath>

namespace {
bool finite(double value) { return std::isfinite(value); }

bool usableAnchor(const QRectF &anchor, const QRectF &visible)
{
    if (!finite(anchor.x()) || !finite(anchor.y()) || !finite(anchor.width()) || !finite(anchor.height()))
        return false;
    if (anchor.width() <= 0 || anchor.height() <= 0)
        return false;
    // Each comparison is false when a value is not a number.
    return anchor.bottom() >= visible.bottom() - 1 && anchor.top() <= visible.bottom() + 100
        && anchor.right() >= visible.left() && anchor.left() <= visible.right();
}

// Beside an anchor left or right of the visible area, shortened or narrowed
// to fit; the same in either direction of y.
QRectF besideFrame(QSizeF size, QRectF anchor, QRectF visible)
{
    const QRectF inset = visible.adjusted(8, 8, -8, -8);
    const double width = std::min(size.width(), std::max(inset.width(), 1.0));
    const double height = std::min(size.height(), std::max(inset.height(), 1.0));
    const double x = anchor.center().x() < visible.left() ? inset.left() : inset.right() - width;
    const double y = std::min(std::max(anchor.center().y() - height / 2, inset.top()), inset.bottom() - height);
    return QRectF(x, y, width, height);
}
} // namespace

// In this function's coordinates y points up: QRectF's top() is the minimum
// y and bottom() the maximum y.
QRectF ControllerPlacement::frame(QSizeF size, QRectF anchor, QRectF visible)
{
    const QRectF inset = visible.adjusted(8, 8, -8, -8);
    if (!usableAnchor(anchor, visible))
        anchor = QRectF(inset.right() - 24, visible.bottom(), 24, 24);

    const double top = std::min(std::max(inset.top() + 1, anchor.top() - 8), inset.bottom());
    const double roomHeight = std::max(top - inset.top(), 1.0);
    const double roomWidth = std::max(inset.width(), 1.0);
    const double width = roomWidth < size.width() ? roomWidth : size.width();
    const double height = roomHeight < size.height() ? roomHeight : size.height();
    const double x = std::min(std::max(anchor.center().x() - width / 2, inset.left()), inset.right() - width);
    return QRectF(x, top - height, width, height);
}

QRect ControllerPlacement::anchor(
    QRect trayIcon, std::optional<QPoint> clickPlace, std::optional<QPoint> pointerAtClick, QRect edge)
{
    if (!trayIcon.isEmpty())
        return trayIcon;
    if (const std::optional<QPoint> at = clickPlace ? clickPlace : pointerAtClick)
        return QRect(*at - QPoint(12, 12), QSize(24, 24));
    return edge;
}

QRect ControllerPlacement::edgeAnchor(QRect screen, QRect available)
{
    const int top = available.top() - screen.top();
    const int bottom = screen.bottom() - available.bottom();
    const int left = available.left() - screen.left();
    const int right = screen.right() - available.right();
    // Just outside the available area, as a tray icon in a panel there is.
    if (bottom > top)
        return QRect(available.right() - 8 - 23, available.bottom() + 1, 24, 24);
    if (top == 0 && left > right)
        return QRect(available.left() + 8, available.top() - 24, 24, 24);
    return {};
}

QRect ControllerPlacement::qtFrame(QSizeF size, QRect anchor, QRect available)
{
    const QRectF area(available.x(), available.y(), available.width(), available.height());
    QRectF icon;
    if (!anchor.isEmpty())
        icon = QRectF(anchor.x(), anchor.y(), anchor.width(), anchor.height());

    // A tray along the left or right edge: beside it, level with the icon.
    if (!icon.isEmpty() && icon.center().y() >= area.top() && icon.center().y() <= area.bottom()
        && (icon.center().x() < area.left() || icon.center().x() > area.right())) {
        const QRectF placed = besideFrame(size, icon, area);
        return QRect(qRound(placed.x()), qRound(placed.y()), qRound(placed.width()), qRound(placed.height()));
    }

    // A tray in the lower half of the screen: with y kept pointing down,
    // "below the anchor" is above it on screen.
    if (!icon.isEmpty() && icon.center().y() > area.center().y()) {
        const QRectF placed = frame(size, icon, area);
        return QRect(qRound(placed.x()), qRound(placed.y()), qRound(placed.width()), qRound(placed.height()));
    }

    // Otherwise mirror y about the area's top edge (any fixed line would do).
    const double mirror = area.top() + area.bottom();
    auto flip = [mirror](const QRectF &rect) {
        return rect.isNull() ? rect : QRectF(rect.x(), mirror - rect.y() - rect.height(), rect.width(), rect.height());
    };
    const QRectF placed = flip(frame(size, flip(icon), flip(area)));
    return QRect(qRound(placed.x()), qRound(placed.y()), qRound(placed.width()), qRound(placed.height()));
}
