#pragma once

#include <QtGlobal>

class QWidget;

// Keyboard focus in the look kit's colours, for every focusable control:
// while the focus has come from the keyboard as Qt tracks it (the window's
// Qt::WA_KeyboardFocusChange, which Tab, Backtab and shortcuts set), an
// orange ring is drawn around the focused control, just outside it (inside
// it where a scroll view or the window would cut it off). A mouse press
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
// whole into view, with its ring, in every scroll view around it.
//
// The focus always has a home: when the focused control is turned off or
// hidden (a key that waits for its command, a button replaced by another),
// the focus waits on the nearest container still shown, and goes back to
// the control when it is on and shown again, or to a control of the same
// objectName that shows in its place there.
//
// Tab goes through Qt's focus chain: a widget that takes Tab itself (a text
// editor, a table, a web page) keeps it. A root that wants Tab to follow the
// order its controls are seen calls moveFocus() from focusNextPrevChild().
namespace FocusRing {
enum class Shape { Rounded, Capsule, Circle };

// Installs the ring on the application; LookKit::apply() calls it. Calling
// it again does nothing.
void install();

// The ring's shape around `control`; a rounded rectangle has corners of
// `radius` (the ring's own are a little wider).
void setShape(QWidget *control, Shape shape, qreal radius = 6);

// The control the ring shows for now, or null.
QWidget *current();

// A scroll view holding controls: it may hold the focus (a click into it
// gives it), but it is no control of its own, so it never shows the ring.
bool holdsControls(const QWidget *widget);

// The ring of `control` goes around `frame`, an ancestor that draws the
// control's outline (a search field's capsule around its text), so that it
// keeps clear of the text. The frame names the ring's shape.
void drawAround(QWidget *control, QWidget *frame);
// What the ring of `control` goes around: the control or its frame.
QWidget *framed(QWidget *control);

// `control` lets the focus go (a search field on Return): the focus waits
// on the container around it, without a ring, and Tab goes on from it.
void release(QWidget *control);

// Moves the focus to the next (`forward`) or previous control under `root`
// in the order they are seen: container by container, top to bottom, each
// row left to right, whatever order the widgets were made in, going round
// at the ends. A scroll view that holds controls is no stop of its own (its
// controls are); one that holds none (a text to read) is. False when `root`
// holds no control Tab can reach. Called while the focused control under
// `root` is off or hidden (Qt asks the root for the next control then), it
// keeps the focus near that control, as above.
//
//   bool Root::focusNextPrevChild(bool next) override
//   {
//       return FocusRing::moveFocus(this, next) || QWidget::focusNextPrevChild(next);
//   }
bool moveFocus(QWidget *root, bool forward);

// The ring's width and its distance outside the control.
constexpr qreal width = 2;
constexpr int margin = 3;
} // namespace FocusRing
