/*
 * Draws a symbol, a text or both as one centred group and takes mouse presses only inside a chosen
 * shape. A click runs the stored action, if there is one. The setters that change the content's
 * size ask for a new layout as well as a repaint. sizeHint() and paintEvent() use the same gap of
 * 6 between symbol and text, and the two have to stay equal or the text is cut at the button's own
 * ideal size.
 */
#include "LookKit/PlainButton.h"

#include "LookKit/Hardware.h"
#include "LookKit/HardwareKey.h"
#include "LookKit/LookKit.h"
#include "Platform/Icons.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

PlainButton::PlainButton(QWidget *parent) : KitButton(parent), m_color(Hardware::ink())
{
    setFocusPolicy(Qt::TabFocus);
    // The action is looked up at the click, so it may be set late, replaced or left empty.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}

void PlainButton::setSymbol(const QString &symbol, qreal size)
{
    m_symbol = symbol;
    m_symbolSize = size;
    updateGeometry();
    update();
}

void PlainButton::setLabelText(const QString &text)
{
    m_text = text;
    updateGeometry();
    update();
}

void PlainButton::setColor(const QColor &color)
{
    m_color = color;
    update();
}

// A symbol of 16 with a text 40 wide and 17 high asks for 16 + 6 + 40 + 6 = 68 by 17 + 6 = 23; the
// symbol alone asks for 16 by 16.
QSize PlainButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    qreal width = 0;
    qreal height = 0;
    if (!m_symbol.isEmpty()) {
        width += m_symbolSize;
        height = m_symbolSize;
    }
    if (!m_text.isEmpty()) {
        if (width > 0)
            width += 6;
        width += metrics.horizontalAdvance(m_text);
        height = std::max(height, metrics.height());
        // Room between the text and the focus ring around the button.
        width += 2 * textRoom;
        height += 2 * textRoom;
    }
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

void PlainButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (!isEnabled())
        painter.setOpacity(0.4);
    else
        painter.setOpacity(QuietControlStyle::opacity(isDown()));
    const QFontMetricsF metrics(font());
    const qreal textWidth = m_text.isEmpty() ? 0 : metrics.horizontalAdvance(m_text);
    const qreal symbolWidth = m_symbol.isEmpty() ? 0 : m_symbolSize;
    const qreal gap = (textWidth > 0 && symbolWidth > 0) ? 6 : 0;
    // Centred; a text with too little room is cut at its end.
    qreal x = std::max<qreal>(0, (width() - (textWidth + symbolWidth + gap)) / 2);
    if (!m_symbol.isEmpty()) {
        Icons::paint(painter, QRectF(x, 0, symbolWidth, height()), m_symbol, m_color, m_symbolSize);
        x += symbolWidth + gap;
    }
    if (!m_text.isEmpty()) {
        painter.setPen(m_color);
        painter.setFont(font());
        // The text gets what is left of the width: in a button 60 wide with a symbol of 16, a long
        // text starts at 22 and is cut to 38.
        LookKit::paintText(painter, this, QRectF(x, 0, std::max<qreal>(0, width() - x), height()),
            Qt::AlignLeft | Qt::AlignVCenter, m_text);
    }
}

// QAbstractButton asks this for mouse positions only; a press from the keyboard works whatever the
// shape.
bool PlainButton::hitButton(const QPoint &pos) const { return hitShapeContains(m_shape, rect(), pos); }

bool hitShapeContains(PlainButton::HitShape shape, const QRectF &rect, const QPointF &pos)
{
    if (!rect.contains(pos))
        return false;
    switch (shape) {
    case PlainButton::HitShape::Rectangle:
        return true;
    case PlainButton::HitShape::Circle: {
        // In 32 by 32 the radius is 16: (16, 1) is 15 from the centre and hits, while (4, 4) is
        // about 17 away and misses.
        const qreal radius = std::min(rect.width(), rect.height()) / 2;
        const QPointF d = pos - rect.center();
        return d.x() * d.x() + d.y() * d.y() <= radius * radius;
    }
    case PlainButton::HitShape::Capsule: {
        // In 100 by 40 the radius is 20 and the centre line runs from (20, 20) to (80, 20). For
        // (90, 35) the nearest point is (80, 20), 18 away, a hit; (98, 38) is about 25 away, a
        // miss.
        const qreal radius = std::min(rect.width(), rect.height()) / 2;
        // The nearest point of the capsule's centre line.
        const bool wide = rect.width() >= rect.height();
        const QPointF a = wide ? QPointF(rect.left() + radius, rect.center().y()) : QPointF(rect.center().x(), rect.top() + radius);
        const QPointF b = wide ? QPointF(rect.right() - radius, rect.center().y()) : QPointF(rect.center().x(), rect.bottom() - radius);
        // std::clamp needs its bounds in order; they are, as the radius is half the shorter side
        // and the line follows the longer one. In a square both ends meet and the capsule is a
        // circle.
        const QPointF nearest = wide ? QPointF(std::clamp(pos.x(), a.x(), b.x()), a.y()) : QPointF(a.x(), std::clamp(pos.y(), a.y(), b.y()));
        const QPointF d = pos - nearest;
        return d.x() * d.x() + d.y() * d.y() <= radius * radius;
    }
    }
    return true;
}
