#pragma once

#include <QAbstractButton>

// The base of every button in the look kit and the views: the keyboard
// presses it the same way on every screen. Space presses it as Qt's buttons
// do (down on the key's press, clicked on its release); Return and Enter
// click it at once, as QPushButton does for a dialog's default button.
// A picker opens its menu, a row or a tab does what a click does.
//
//   class ScheduleRow : public KitButton { … };   // Space, Return, Enter
//
// A subclass that takes other keys itself (arrows on a volume pill) passes
// the rest on to KitButton::keyPressEvent.
//
// A button drawn by the widgets its layout places (a row of texts and
// pictures, a label with a symbol) keeps them FocusRing::padding inside its
// edge, where the focus ring runs: that room is its contents margins, which
// its layout and size hints count. A face that is the button's shape (a
// capsule, a card's artwork) fills it instead, with no margins: the ring
// goes round it as round any capsule.
//
// In an exclusive group (a QButtonGroup, or auto-exclusive buttons of one
// parent) Tab stops only at the chosen button: as Qt leaves the group's Tab
// stop with the button that takes the focus, a button that is chosen (by a
// click, say, or by the view) takes it too. The arrow keys move among the
// group's buttons as Qt's buttons do. A button chosen before it joins its
// group leaves the stops as they are until the next choice.
class KitButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit KitButton(QWidget *parent = nullptr);

    // Return or Enter (on the keypad too), with no other modifier.
    static bool isEnterKey(const QKeyEvent *event);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    // This button, chosen, is its exclusive group's only Tab stop.
    void holdGroupStop();
};
