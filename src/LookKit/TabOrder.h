#pragma once

class QWidget;

// The order Tab follows. Tab goes through Qt's focus chain: a widget that
// takes Tab itself (a text editor, a table, a web page) keeps it. A root
// that wants Tab to follow the order its controls are seen calls
// moveFocus() from focusNextPrevChild().
namespace TabOrder {

// Moves the focus to the next (`forward`) or previous control under `root`
// in the order they are seen: container by container, top to bottom, each
// row left to right, whatever order the widgets were made in, going round
// at the ends. A scroll view that holds controls is no stop of its own (its
// controls are); one that holds none (a text to read) is. False when `root`
// holds no control Tab can reach. Called while the focused control under
// `root` is off or hidden (Qt asks the root for the next control then), it
// leaves the focus to the focus keeper (FocusKeeper.h). While the focus
// waits for a control, Tab goes on from that control.
//
//   bool Root::focusNextPrevChild(bool next) override
//   {
//       return TabOrder::moveFocus(this, next) || QWidget::focusNextPrevChild(next);
//   }
bool moveFocus(QWidget *root, bool forward);

// The first control under `root` Tab reaches in the order seen, or null.
QWidget *first(QWidget *root);

// A control Tab can reach now: it takes Tab focus, is on and lends its
// focus to no proxy.
bool reachable(const QWidget *widget);

} // namespace TabOrder
