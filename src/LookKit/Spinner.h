#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

// The small progress spinner ("loading"). Twelve spokes turning; the timer
// runs only while the spinner is visible (a hidden panel or page costs no
// CPU).
//
//   auto *spinner = new Spinner(Spinner::Size::Small, this);   // 16 × 16
class Spinner : public QWidget {
    Q_OBJECT
public:
    enum class Size { Small, Regular };
    explicit Spinner(Size size = Size::Regular, QWidget *parent = nullptr);

    bool isAnimating() const;
    // The colour of the leading spoke (ink unless set; white on a dark fill).
    void setColor(const QColor &color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_side;
    QColor m_color;
    int m_step = 0;
    QTimer *m_timer;
};
