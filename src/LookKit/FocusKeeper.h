#pragma once

class QWidget;

// The focus always has a home: when the focused control is turned off or
// hidden (a key that waits for its command, a button replaced by another),
// the focus waits on the nearest container still shown, and goes back to
// the control when it is on and shown again, or to a control of the same
// objectName that shows in its place there. Tab, meanwhile, goes on from
// the control's place (TabOrder.h).
//
//   LookKit::apply();   // installs the keeper, once
namespace FocusKeeper {

// Installs the keeper on the application; LookKit::apply() calls it.
// Calling it again does nothing.
void install();

// The focused `control` is turned off or hidden: the focus waits on the
// nearest container still shown (no ring there) and comes back to the
// control as above. False when no keeper is installed.
bool keep(QWidget *control);

// `control` lets the focus go (a search field on Return): the focus waits
// on the container around it, without a ring, and Tab goes on from it.
void release(QWidget *control);

// The control the focus waits for while it waits, or null.
QWidget *awaited();
// Where the focus waits for awaited(), or null.
QWidget *waitingOn();

} // namespace FocusKeeper
