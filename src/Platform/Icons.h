#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

// Bundled monochrome SVG icons of our own drawing, looked up by symbol name
// ("play.fill", "chevron.right", "hifispeaker"). Every icon is drawn on a
// 32 × 32 square; it is tinted with one colour (its alpha included, so an
// icon at opacity 0.85 is `Icons::pixmap(name, ink with alpha 0.85, …)`).
//
//   Icons::paint(painter, rect, "xmark", Hardware::ink(), 16);   // in paintEvent
//   QPixmap p = Icons::pixmap("plus", Qt::black, 16, widget->devicePixelRatioF());
//
// Pixmaps are rendered at the device pixel ratio (sharp on HiDPI screens) and
// cached by name, tint, size and ratio. Main thread only (QPixmap).
namespace Icons {
bool exists(const QString &symbol);
QStringList names();

// `size` logical pixels square, rendered at `devicePixelRatio`; a null pixmap
// for an unknown name.
QPixmap pixmap(const QString &symbol, const QColor &tint, qreal size, qreal devicePixelRatio);

// Paints `symbol` `size` logical pixels square, centred in `rect`, at the
// device pixel ratio of the painter's device.
void paint(QPainter &painter, const QRectF &rect, const QString &symbol, const QColor &tint, qreal size);

// A QIcon holding 1× and 2× pixmaps (for the tray and for menus).
QIcon symbol(const QString &symbol, const QColor &tint = Qt::black, int size = 32);
} // namespace Icons
