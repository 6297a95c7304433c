#pragma once

#include <QLabel>

// A one-line label whose digits take equal cells of its own font (see
// DigitText), so a number that changes keeps its width without a
// monospaced face: "20%" and "100%" in the system font.
//
//   auto *volume = new DigitLabel(ControllerType::caption(), Hardware::ink(), this);
//   volume->setText("37%");
class DigitLabel : public QLabel {
    Q_OBJECT
public:
    DigitLabel(const QFont &font, const QColor &color, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
