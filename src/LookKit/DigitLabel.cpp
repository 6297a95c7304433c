/*
 * Leaves text, alignment and margins to QLabel but measures and paints through DigitText, so the
 * size asked for matches what is drawn.
 */
#include "LookKit/DigitLabel.h"

#include "LookKit/LookKit.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

DigitLabel::DigitLabel(const QFont &font, const QColor &color, QWidget *parent) : QLabel(parent)
{
    setFont(font);
    setTextFormat(Qt::PlainText);
    QPalette palette = this->palette();
    // Given without a colour group, the colour goes to all of them, so a disabled label keeps it
    // too.
    palette.setColor(QPalette::WindowText, color);
    setPalette(palette);
}

QSize DigitLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    // Rounded up, so a fraction of a pixel cannot cut the last digit.
    return QSize(int(std::ceil(DigitText::width(font(), text()))) + margins.left() + margins.right(),
        int(std::ceil(QFontMetricsF(font()).height())) + margins.top() + margins.bottom());
}

QSize DigitLabel::minimumSizeHint() const { return sizeHint(); }

void DigitLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    DigitText::paint(painter, this, contentsRect(), alignment(), text());
}
