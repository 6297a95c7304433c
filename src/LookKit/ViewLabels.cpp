/*
 * Sets up the labels and the filled background that views share. The two functions return ordinary
 * QLabels, coloured through the palette or given a ready pixmap, that belong to the parent passed
 * in; RoundedFill paints itself from a fixed colour and radius.
 */
#include "LookKit/ViewLabels.h"

#include "LookKit/LookKit.h"
#include "Platform/Icons.h"

#include <QLabel>
#include <QPainter>

#include <algorithm>

QLabel *plainTextLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent, bool wrap)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(wrap);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    // Inside a button a label would take the button's text role (a child
    // inherits the background role, and with it the foreground role).
    label->setForegroundRole(QPalette::WindowText);
    return label;
}

QLabel *symbolLabel(const QString &symbol, const QColor &tint, qreal pointSize, QWidget *parent)
{
    auto *label = new QLabel(parent);
    const qreal side = LookKit::symbolSize(pointSize);
    // Made once, for the pixel ratio the parent has at this moment, or 1.0 without a parent.
    label->setPixmap(Icons::pixmap(symbol, tint, side, parent ? parent->devicePixelRatioF() : 1.0));
    label->setFixedSize(int(side), int(side));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

RoundedFill::RoundedFill(const QColor &color, qreal radius, QWidget *parent)
    : QWidget(parent), m_color(color), m_radius(radius)
{
}

void RoundedFill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    // A negative radius, such as capsule, becomes half the shorter side at each paint, so it
    // follows a resize: 100 by 40 gives 20.
    const qreal radius = m_radius < 0 ? std::min(width(), height()) / 2.0 : m_radius;
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
}
