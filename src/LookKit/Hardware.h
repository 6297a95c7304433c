#pragma once

#include <QColor>
#include <QFont>

// The look every view draws with. Colours and fonts are process-wide
// constants made on first use (thread-safe) and never changed.
//
//   painter.setPen(Hardware::ink(0.6));          // ink at opacity 0.6
//   label->setFont(ControllerType::caption());
//
// Fonts come from LookKit (Inter, JetBrains Mono, Quicksand, or DejaVu where
// a package is missing); sizes are pixel sizes (one point = one logical
// pixel). Call LookKit::apply() once at start, before the first font is read.
namespace Hardware {
const QColor &chassis(); // sRGB 0.97, 0.97, 0.96: the light case background
const QColor &plate();   // white at opacity 0.72: translucent plate behind rows
const QColor &orange();  // sRGB 0.95, 0.44, 0.16: the accent
const QColor &ink();     // sRGB 0.12, 0.12, 0.12: text and glyphs

// The corner radius of the panel, and of every sheet shown in it.
constexpr qreal panelRadius = 24;

// `color` with its alpha multiplied by `opacity`.
QColor withOpacity(const QColor &color, double opacity);
inline QColor ink(double opacity) { return withOpacity(ink(), opacity); }
inline QColor orange(double opacity) { return withOpacity(orange(), opacity); }
} // namespace Hardware

namespace ControllerType {
const QFont &title();   // 22, semibold: screen titles
const QFont &heading(); // 26, semibold: page headings
const QFont &label();   // 13, medium: button and row labels
const QFont &body();    // 13, regular: body text
const QFont &caption(); // 12, regular: captions, secondary lines
} // namespace ControllerType
