#pragma once

#include <QTime>
#include <QWidget>

// A clock time (hours and minutes) on a rounded field with a stepper at its
// end: "07:05 ⌃⌄". One part, the hour or the minute, is the chosen one; a
// click on a part chooses it, Left and Right (or ':') move between them.
// Up and Down, the stepper and (while focused) the wheel step the chosen
// part by one, wrapping within it (23 → 0, 59 → 0) without touching the
// other part; digits type it. The chosen part is marked while the field
// has the keyboard focus.
//
//   auto *time = new TimeStepper(this);
//   Accessibility::describe(time, "newsTime", tr("Time"));
//   time->setTime(QTime(7, 0));
//   connect(time, &TimeStepper::timeChanged, this, [](QTime t) { store(t.hour(), t.minute()); });
//
// timeChanged() follows every change, setTime() included (block signals to
// set it quietly). Digits are drawn in equal cells of the system font. A
// screen reader reads a spin box of the minutes of the day whose text is
// "07:05"; Increase and Decrease step the chosen part, and a part chosen from
// the keys is told ("Minute, 05").
class TimeStepper : public QWidget {
    Q_OBJECT
public:
    enum class Part { hour, minute };

    explicit TimeStepper(QWidget *parent = nullptr);

    QTime time() const { return m_time; }
    void setTime(QTime time);
    Part chosenPart() const { return m_part; }
    void choosePart(Part part);
    // Steps the chosen part by `steps`, wrapping within it.
    void stepBy(int steps);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void timeChanged(QTime time);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Geometry {
        QRectF field;
        QRectF hour;
        QRectF colon;
        QRectF minute;
        QRectF stepUp;
        QRectF stepDown;
    };
    Geometry geometry() const;
    void type(int digit);
    void chooseFromKeys(Part part);
    void setPartValue(Part part, int value);

    QTime m_time{7, 0};
    Part m_part = Part::hour;
    // Digits typed into the chosen part so far (-1: none).
    int m_typed = -1;
};
