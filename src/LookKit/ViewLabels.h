#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class QLabel;

// Small building blocks that several views share.
//
//   auto *title = plainTextLabel(tr("Rooms"), ControllerType::heading(), Hardware::ink(), this);
//   auto *mark = symbolLabel("waveform", Hardware::orange(), 12, this);   // 12-point symbol
//   auto *card = new RoundedFill(Hardware::ink(0.04), 20, this);          // RoundedFill::capsule for round ends

// A label that never reads its text as rich text, in one font and colour.
QLabel *plainTextLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent, bool wrap = false);
// A bundled symbol at the size of a `pointSize` font, tinted; clicks pass through it.
QLabel *symbolLabel(const QString &symbol, const QColor &tint, qreal pointSize, QWidget *parent);

// A plain background: a rounded rectangle filled with one colour.
class RoundedFill : public QWidget {
public:
    // A radius that rounds the short sides fully (a capsule).
    static constexpr qreal capsule = -1;

    RoundedFill(const QColor &color, qreal radius, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
    qreal m_radius;
};
