#pragma once

#include <QtGlobal>

class QWidget;

// Keyboard focus in the look kit's colours, for every focusable control:
// while the focus has come from the keyboard as Qt tracks it (the window's
// Qt::WA_KeyboardFocusChange, which Tab, Backtab and shortcuts set), an
// orange ring is drawn around the focused control, just outside it, cut
// where a scroll view or the window cuts the control (a control keeps its
// text and symbols `padding` inside its edge, and a view at the edge of a
// scroll view or window leaves the ring its room). A mouse press
// clears the window's flag, so a click never shows a ring, nor does focus
// that moves later without the keyboard; a window shown again starts
// without it.
//
//   LookKit::apply();                                        // installs the ring, once
//   FocusRing::setShape(playButton, FocusRing::Shape::Circle);
//   FocusRing::setShape(row, FocusRing::Shape::Rounded, 18);  // follows the row's corners
//
// Controls need nothing else: a control that takes the focus by Tab
// (focusPolicy with Qt::TabFocus) gets the ring, a rounded rectangle unless
// it names another shape. A scroll view that holds controls never shows it,
// even while it holds the focus. The control the ring goes to is scrolled
// whole into view, with its ring, in every scroll view around it, and kept
// there while the content around it is laid out anew (rows of a long list
// made and measured, a window that shrinks) until the user scrolls it away.
//
// Where the focus waits while its control is off or hidden is the focus
// keeper's (FocusKeeper.h); the order Tab follows is TabOrder.h's.
namespace FocusRing {
enum class Shape { Rounded, Capsule, Circle };

// Installs the ring on the application; LookKit::apply() calls it. Calling
// it again does nothing.
void install();

// The ring's shape around `control`; a rounded rectangle has corners of
// `radius` (the ring's own are a little wider).
void setShape(QWidget *control, Shape shape, qreal radius = 6);

// `control` is filled with the accent (an orange capsule): its ring is
// drawn in ink, which shows beside the orange where the orange ring would
// not.
void setOnAccent(QWidget *control, bool onAccent = true);

// The control the ring shows for now, or null.
QWidget *current();

// Draws the ring for `focus` as its window is now: around it while the
// window tracks the keyboard, none otherwise. The ring follows every focus
// change by itself; this is for a window that has just started tracking the
// keyboard with the focus where it was.
void follow(QWidget *focus);

// A scroll view holding controls: it may hold the focus (a click into it
// gives it), but it is no control of its own, so it never shows the ring.
bool holdsControls(const QWidget *widget);

// The ring of `control` goes around `frame`, an ancestor that draws the
// control's outline (a search field's capsule around its text), so that it
// keeps clear of the text. The frame names the ring's shape.
void drawAround(QWidget *control, QWidget *frame);
// What the ring of `control` goes around: the control or its frame.
QWidget *framed(QWidget *control);

// The ring's width and its distance outside the control.
constexpr qreal width = 2;
constexpr int margin = 3;
// How far a control keeps its text and symbols inside its edge, so that
// the ring just outside it stands clear of them.
constexpr int padding = 2;
} // namespace FocusRing
