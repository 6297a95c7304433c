/*
 * Draws a ring of rounded spokes that seems to turn. A timer tick only moves m_step on and asks
 * for a repaint; paintEvent works out each spoke's shade from its distance behind m_step, and the
 * show and hide events start and stop the timer.
 */
#include "LookKit/Spinner.h"

#include "LookKit/Hardware.h"

#include <QPainter>
#include <QTimer>

static constexpr int spokes = 12;

Spinner::Spinner(Size size, QWidget *parent)
    : QWidget(parent), m_side(size == Size::Small ? 16 : 32), m_color(Hardware::ink()), m_timer(new QTimer(this))
{
    setFixedSize(m_side, m_side);
    // Integer division gives 83 ms a step, so a full turn takes 996 ms.
    m_timer->setInterval(1000 / spokes);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % spokes;
        update();
    });
    setAccessibleName(tr("Loading"));
}

bool Spinner::isAnimating() const { return m_timer->isActive(); }

void Spinner::setColor(const QColor &color)
{
    m_color = color;
    update();
}

QSize Spinner::sizeHint() const { return QSize(m_side, m_side); }

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal radius = m_side / 2.0;
    QPen pen;
    pen.setWidthF(m_side / 10.0);
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < spokes; ++i) {
        // The leading spoke is darkest; the ones behind it fade.
        const int age = (m_step - i + spokes) % spokes;
        // Opacity falls evenly from 0.75 at age 0 to 0.20 at age 11. With m_step at 2, spoke 2 has
        // age 0, spoke 1 age 1 and spoke 3 age 11.
        pen.setColor(Hardware::withOpacity(m_color, 0.75 - 0.55 * age / (spokes - 1)));
        painter.setPen(pen);
        painter.save();
        painter.rotate(i * 360.0 / spokes);
        painter.drawLine(QPointF(0, -radius * 0.5), QPointF(0, -radius * 0.9));
        painter.restore();
    }
}

void Spinner::showEvent(QShowEvent *event)
{
    m_timer->start();
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent *event)
{
    m_timer->stop();
    QWidget::hideEvent(event);
}
