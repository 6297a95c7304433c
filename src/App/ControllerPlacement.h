#pragma once

#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSizeF>

#include <optional>

// Where the controller panel goes: under the tray icon, inside the screen's
// available area.
namespace ControllerPlacement {
// The panel's frame for a content `size`, an `anchor` (the tray icon) and a
// `visible` area, all in screen coordinates whose y axis points up (the
// origin at the bottom left). The panel hangs 8 points below the anchor,
// centred under it and kept 8 points inside the area; it is shortened or
// narrowed to fit, never enlarged. An anchor that is not at the top edge of
// the area, or that does not overlap it horizontally, is replaced by a
// 24 × 24 square at the right end of the top edge.
QRectF frame(QSizeF size, QRectF anchor, QRectF visible);

// The same placement in Qt's screen coordinates (y pointing down), the one
// place where the two meet. `anchor` is the tray icon's geometry (empty when
// unknown) and `available` the screen's available geometry. An anchor in a
// panel at the bottom of the screen places the panel above it; one in a
// panel along the left or right edge, beside it: 8 points inside the area's
// edge on the icon's side, centred on the icon's height as far as the area
// holds it whole.
QRect qtFrame(QSizeF size, QRect anchor, QRect available);

// What the panel hangs from, in Qt's screen coordinates: the tray icon's
// geometry where the tray tells it (`trayIcon` not empty); else a 24 × 24
// square at the place a tray that gives no geometry gave with a click on the
// icon; else at the pointer at that click, where the pointer was seen
// there; else `edge`.
QRect anchor(QRect trayIcon, std::optional<QPoint> clickPlace, std::optional<QPoint> pointerAtClick, QRect edge = {});

// Where the tray likeliest is when nothing tells: at the right end of the
// screen's top or bottom edge, whichever the desktop keeps more of for its
// panels (the part of `screen` that `available` leaves out); at the left end
// of the top edge when only the left edge is kept. Empty for the top right
// itself, where the panel goes without an anchor.
QRect edgeAnchor(QRect screen, QRect available);
} // namespace ControllerPlacement
