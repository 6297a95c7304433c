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
class KitButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit KitButton(QWidget *parent = nullptr);

    // Return or Enter (on the keypad too), with no other modifier.
    static bool isEnterKey(const QKeyEvent *event);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
