#pragma once

#include "Platform/LookBasics.h"

#include <QFont>
#include <QPalette>
#include <QString>

class QPainter;
class QRectF;
class QWidget;

// Application-wide look: the kit's style (KitStyle.h: Fusion with menus,
// tooltips and scroll bars in the kit's language), one light palette (also
// for menus and tooltips, which are windows of their own), the font
// families, the keyboard focus ring (FocusRing.h) and the focus keeper
// (FocusKeeper.h).
//
//   LookKit::apply();                                   // once, after QApplication
//   QFont f = LookKit::font(10, QFont::Normal, LookKit::Design::Monospaced);
//   qreal glyph = LookKit::symbolSize(16);              // icon box for a 16-point symbol
//
// Families: system → Inter, monospaced → JetBrains Mono, rounded →
// Quicksand; a missing family falls back to DejaVu Sans (Mono) with one log
// line. Chinese and emoji come through fontconfig's fallback (WenQuanYi
// Micro Hei, Noto Color Emoji). The families, colours and palette are
// LookBasics', which the desktop widget shares.
namespace LookKit {
using Design = LookBasics::Design;

void apply();
QPalette palette();

// The family that resolved for `design` (resolved once, at first use).
QString family(Design design);
QFont font(int pixelSize, QFont::Weight weight = QFont::Normal, Design design = Design::Default);
// The square an icon for a symbol in a font of `pointSize` is drawn in.
qreal symbolSize(qreal pointSize);

// One line of text that a control paints itself, in `rect` with the
// painter's font and pen, cut with "…" when it is wider (the cut noted on
// `widget`, LookBasics::elide); returns the width of what was painted.
//
//   LookKit::paintText(painter, this, textRect, Qt::AlignLeft | Qt::AlignVCenter, text());
qreal paintText(QPainter &painter, QWidget *widget, const QRectF &rect, Qt::Alignment alignment, const QString &text);
} // namespace LookKit

// Monospaced digits for fonts without tabular figures: every digit takes the
// cell of the widest digit, so "11" and "88" are equally wide and a running
// clock does not jiggle. Digits are never cut: a text wider than `rect`
// is painted whole and the cut noted on `widget`, as LookKit::paintText does.
//
//   DigitText::paint(painter, this, rect, Qt::AlignCenter, "1:05 / 3:20");  // painter's font
//   int w = qCeil(DigitText::width(font, "100%"));
namespace DigitText {
qreal width(const QFont &font, const QString &text);
void paint(QPainter &painter, QWidget *widget, const QRectF &rect, Qt::Alignment alignment, const QString &text);
} // namespace DigitText
