#pragma once

#include <QtGlobal>

class QWidget;

// Keyboard focus in the look kit's colours, for every focusable control:
// when the focus arrives by the keyboard (Tab, Backtab, a shortcut) an
// orange ring is drawn around the control, just outside it (inside it where
// a scroll view or the window would cut it off); a mouse click that focuses
// a control shows none. Tab and Backtab walk each window's controls in the
// order they are seen: container by container, top to bottom, each row
// left to right, whatever order the widgets were made in; a scroll view is
// no stop of its own (its controls are), and menus walk their own items.
//
//   LookKit::apply();                                        // installs both, once
//   FocusRing::setShape(playButton, FocusRing::Shape::Circle);
//   FocusRing::setShape(row, FocusRing::Shape::Rounded, 18);  // follows the row's corners
//
// Controls need nothing else: a control that takes the focus by Tab
// (focusPolicy with Qt::TabFocus) gets the ring, a rounded rectangle unless
// it names another shape.
namespace FocusRing {
enum class Shape { Rounded, Capsule, Circle };

// Installs the ring and the Tab order on the application; LookKit::apply()
// calls it. Calling it again does nothing.
void install();

// The ring's shape around `control`; a rounded rectangle has corners of
// `radius` (the ring's own are a little wider).
void setShape(QWidget *control, Shape shape, qreal radius = 6);

// The control the ring is drawn around now, or null.
QWidget *current();

// Tab and Backtab go round inside `overlay` while the focus is in it (a
// sheet over the panel's content).
void keepTabWithin(QWidget *overlay);

// The ring's width and its distance outside the control.
constexpr qreal width = 2;
constexpr int margin = 3;
} // namespace FocusRing
