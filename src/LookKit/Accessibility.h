#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// One place for a control's identifier, label, hint, value and actions.
//
//   Accessibility::describe(button, "playButton", "Play", "Drag sideways for volume");
//   Accessibility::setValue(pill, "35%");
//   Accessibility::setToggle(shuffle, session->shuffle());       // checked, value "On"/"Off"
//   Accessibility::setAdjustable(pill, [=] { step(2); }, [=] { step(-2); });
//   Accessibility::addAction(row, "Unpin", [=] { unpin(); });
//
// Identifier → objectName (tests find controls by it); label → accessibleName
// and tooltip (always equal); hint → accessibleDescription. Value, toggle,
// selected, hidden, adjustable and named actions are served by one
// QAccessibleInterface for every widget that uses them; buttons keep their
// "Press" action. Call from the main thread; values may change any time.
namespace Accessibility {
void describe(QWidget *widget, const QString &identifier, const QString &label = {}, const QString &hint = {});
void setIdentifier(QWidget *widget, const QString &identifier);
void setLabel(QWidget *widget, const QString &label);
void setHint(QWidget *widget, const QString &hint);

void setValue(QWidget *widget, const QString &value);
// A toggle-like control: checkable and checked, value "On" or "Off".
void setToggle(QWidget *widget, bool on);
// A control that behaves as a combo box (a button that opens a menu of
// choices, the chosen one its value) is announced as one.
void setComboBox(QWidget *widget);
// The selected trait (a pill that holds a panel open).
void setSelected(QWidget *widget, bool selected);
// Not exposed to assistive technology at all (decoration).
void setHidden(QWidget *widget, bool hidden);
// Increment and decrement actions; either may be empty (does nothing).
void setAdjustable(QWidget *widget, std::function<void()> increment, std::function<void()> decrement);
void addAction(QWidget *widget, const QString &name, std::function<void()> action);
void clearActions(QWidget *widget);

// What assistive technology reads (tests).
QString value(QWidget *widget);
QStringList actionNames(QWidget *widget);
bool isHidden(QWidget *widget);
// Runs the named action ("Press", "Increase", "Decrease" or a named one);
// false when there is none.
bool trigger(QWidget *widget, const QString &name);
} // namespace Accessibility
