#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

// The look's basics, shared by the application's look kit and the desktop
// widget (a plugin that links QtGui and QtWidgets and nothing of ours
// above this): the colours, the font families and the light palette.
//
//   QFont caption = LookBasics::font(12);                 // Inter, 12 px
//   painter.setPen(LookBasics::withOpacity(LookBasics::ink(), 0.55));
//
// Families: system → Inter, monospaced → JetBrains Mono, rounded →
// Quicksand; a missing family falls back to DejaVu Sans (Mono) with one log
// line. Sizes are pixel sizes: one point is one logical pixel.
namespace LookBasics {
enum class Design { Default, Monospaced, Rounded };

// The family that resolved for `design` (resolved once, at first use).
QString family(Design design);
QFont font(int pixelSize, QFont::Weight weight = QFont::Normal, Design design = Design::Default);

const QColor &chassis(); // sRGB 0.97, 0.97, 0.96: the light case background
const QColor &orange();  // sRGB 0.95, 0.44, 0.16: the accent
const QColor &ink();     // sRGB 0.12, 0.12, 0.12: text and glyphs
// `color` with its alpha multiplied by `opacity`.
QColor withOpacity(const QColor &color, double opacity);

// The one light palette of every window, menus and tooltips included.
QPalette palette();
} // namespace LookBasics
