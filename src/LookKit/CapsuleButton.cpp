#include "LookKit/CapsuleButton.h"

#include "LookKit/FocusRing.h"
#include "LookKit/Hardware.h"
#include "LookKit/HardwareKey.h"
#include "LookKit/LookKit.h"
#include "LookKit/PlainButton.h"
#include "LookKit/Spinner.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {
constexpr int padding = 18;
constexpr int spinnerGap = 8;
constexpr int spinnerSide = 16;
} // namespace

CapsuleButton::CapsuleButton(const QString &text, Fill fill, QWidget *parent)
    : QAbstractButton(parent), m_fill(fill), m_color(Hardware::ink())
{
    setText(text);
    setFont(ControllerType::label());
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(standardHeight);
    FocusRing::setShape(this, FocusRing::Shape::Capsule);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}

void CapsuleButton::setFill(Fill fill)
{
    m_fill = fill;
    update();
}

void CapsuleButton::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void CapsuleButton::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    if (busy && !m_spinner) {
        m_spinner = new Spinner(Spinner::Size::Small, this);
        m_spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    if (m_spinner) {
        m_spinner->setColor(m_fill == Fill::Solid ? QColor(Qt::white) : m_color);
        m_spinner->setVisible(busy);
        placeSpinner();
    }
    updateGeometry();
    update();
}

qreal CapsuleButton::contentWidth() const
{
    const qreal textWidth = QFontMetricsF(font()).horizontalAdvance(text());
    return textWidth + (m_busy ? spinnerSide + spinnerGap : 0);
}

QSize CapsuleButton::sizeHint() const
{
    return QSize(int(std::ceil(contentWidth())) + 2 * padding, height() > 0 ? height() : standardHeight);
}

QSize CapsuleButton::minimumSizeHint() const { return sizeHint(); }

void CapsuleButton::placeSpinner()
{
    if (!m_spinner)
        return;
    const qreal left = std::max<qreal>(padding, (width() - contentWidth()) / 2);
    m_spinner->move(int(std::round(left)), (height() - spinnerSide) / 2);
}

void CapsuleButton::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    placeSpinner();
}

void CapsuleButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF bounds = rect();
    QColor fill;
    QColor ink;
    // A busy capsule keeps its colours: its spinner says why it takes no press.
    const bool dimmed = !isEnabled() && !m_busy;
    if (dimmed) {
        fill = Hardware::ink(0.06);
        ink = Hardware::ink(0.4);
    } else if (m_fill == Fill::Solid) {
        fill = m_color;
        ink = Qt::white;
    } else {
        fill = Hardware::ink(0.06);
        ink = m_color;
    }
    const qreal radius = bounds.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(bounds, radius, radius);

    painter.setOpacity(QuietControlStyle::opacity(isDown()));
    painter.setPen(ink);
    painter.setFont(font());
    const qreal left = std::max<qreal>(padding, (width() - contentWidth()) / 2);
    const qreal textLeft = left + (m_busy ? spinnerSide + spinnerGap : 0);
    const QRectF textRect(textLeft, 0, std::max<qreal>(0, width() - padding - textLeft), height());
    LookKit::paintText(painter, this, textRect, Qt::AlignLeft | Qt::AlignVCenter, text());
}

bool CapsuleButton::hitButton(const QPoint &pos) const
{
    return hitShapeContains(PlainButton::HitShape::Capsule, rect(), pos);
}
