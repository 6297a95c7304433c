#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// One place for a control's identifier, label, hint, value and actions, as
// a screen reader reads them over AT-SPI.
//
//   Accessibility::describe(button, "playButton", "Play", "Drag sideways for volume");
//   Accessibility::setRange(pill, 0, 100);
//   Accessibility::setValue(pill, 35, "35%");                   // a number that moves
//   Accessibility::setValue(room, "Kitchen");                     // read after the label
//   Accessibility::setToggle(shuffle, session->shuffle());       // checked, value "On"/"Off"
//   Accessibility::setAdjustable(pill, [=] { step(2); }, [=] { step(-2); });
//   Accessibility::addAction(row, "Unpin", [=] { unpin(); });
//   Accessibility::setPageTab(tab, current);                      // in a setPageTabList() parent
//   Accessibility::setNote(noteLabel, session->note());           // told when it appears
//   Accessibility::announce(results, "12 results");               // told when it changes
//   Accessibility::tell(button, "Paused");                        // told now, once
//
// Identifier → objectName (tests find controls by it); label → accessibleName
// and tooltip (always equal, set again only when they change); a button
// without a label is named by its text; hint → accessibleDescription. One
// QAccessibleInterface serves every widget that uses the rest, and tells
// each change with the event a screen reader listens for: a number through
// QAccessibleValueInterface and a value-change event; "On"/"Off" as the
// checked state (read from a checkable button itself) and "Selected" as the
// selected state, each with a state-change event; a text value (AT-SPI
// sends no text value) after the label in the name ("Room, Kitchen"), with
// a name-change event. Buttons keep their "Press" action. Call from the
// main thread; values may change any time.
//
// What Orca 43 speaks of a change it did not move the focus for: a value or
// checked change of the focused control, and a notification as it shows;
// not a name change (Qt 6.4 sends the new name as an object reference) nor
// an announcement. So whatever is told (a result, a note, a new track) is
// told by tell(): a notification of no size in the window, shown for a
// moment with the words and hidden again, so that nothing showing later
// (the window, a page coming back) tells it again.
namespace Accessibility {
// Holds back what a screen reader would misread from any control of the
// application, the web page's too: a field's caret move that comes before
// its focus event. LookKit::apply() calls it; calling it again does nothing.
void install();

void describe(QWidget *widget, const QString &identifier, const QString &label = {}, const QString &hint = {});
void setIdentifier(QWidget *widget, const QString &identifier);
void setLabel(QWidget *widget, const QString &label);
void setHint(QWidget *widget, const QString &hint);

// The control's value as its text shows it (a picker's choice, the room a
// title shows). On a control with a range, an "On"/"Off" or a selected
// state, it is what Qt's own interfaces read and no more.
void setValue(QWidget *widget, const QString &value);
// A value that moves, in the units shown, within setRange(); `shown` is the
// text the control shows for it. A value that runs on by itself (a playing
// track's position) is read when asked, its steps not told one by one.
enum class Change { told, runsOn };
void setValue(QWidget *widget, double number, const QString &shown, Change change = Change::told);
// A number that reads as shown (a percent, seconds) is its value alone; one
// that does not (a time of day kept in minutes) is a spin box whose text is
// the value as shown ("07:00"), which a screen reader reads for it.
enum class Reading { number, shown };
void setRange(QWidget *widget, double minimum, double maximum, Reading reading = Reading::number);
// A toggle-like control: checkable and checked, value "On" or "Off". A
// checkable button tells its own checked state, also when it changes with
// its signals blocked.
void setToggle(QWidget *widget, bool on);
// A control that behaves as a combo box (a button that opens a menu of
// choices, the chosen one its value) is announced as one.
void setComboBox(QWidget *widget);
// The selected trait (a pill that holds a panel open, a chosen row). A
// button chosen or not (a room in the group, a weekday) is also read as a
// check box, checked while selected: Orca speaks no selected state of a button.
void setSelected(QWidget *widget, bool selected);
// A tab of a page tab list (its parent, marked with setPageTabList): the
// chosen one is selected; "2 of 4" comes from its place among the tabs.
void setPageTabList(QWidget *widget);
void setPageTab(QWidget *widget, bool selected);
// Read as static text (a label the kit draws itself), named by its text.
void setStaticText(QWidget *widget);
// The same for a text that moves on by itself (a clock): its words are
// read when asked, never told as they change.
void setStaticText(QWidget *widget, std::function<QString()> words);
// A note that appears unasked (an error, a status) in a label: told when
// `text` appears or changes while the label shows, or when the label shows
// with a text not yet told; a page coming back with the same note tells
// nothing. Call after setting the text the label shows.
void setNote(QWidget *widget, const QString &text);
// A sentence that nothing on screen shows (results that arrived): told
// when it changes while the widget shows; an empty one tells nothing and
// lets the next be told anew.
void announce(QWidget *widget, const QString &text);
// Tells `text` now, once, from the window of `from` (nothing while that
// window is hidden, nothing for an empty text): the result of an action
// that no value or state of the focused control tells ("Paused", a new
// track, "Bass +3").
void tell(QWidget *from, const QString &text);
// A group of controls named by a title (a page's header with its Back
// button): a screen reader says "<title> panel" as the focus goes into it.
void setGroup(QWidget *widget, const QString &title);
// The same for a title that follows what the group shows, read when asked.
void setGroup(QWidget *widget, std::function<QString()> title);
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
