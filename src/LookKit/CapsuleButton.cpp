/*
 * Paints a capsule from a fill, a colour, an optional symbol and a busy state; the setters store a
 * value and ask for a repaint, and for a new layout where the natural width can change.
 * leadWidth(), contentWidth() and contentLeft() hold the geometry that sizeHint(), placeSpinner()
 * and paintEvent() share, so spinner and text stay in step. The spinner is a child widget that
 * draws itself, so it is moved by hand when the padding, the size or the busy state changes.
 */
#include "LookKit/CapsuleButton.h"

#include "LookKit/FocusRing.h"
#include "LookKit/Hardware.h"
#include "LookKit/HardwareKey.h"
#include "LookKit/LookKit.h"
#include "LookKit/PlainButton.h"
#include "LookKit/Spinner.h"
#include "Platform/Icons.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {
constexpr int spinnerGap = 8;
constexpr int spinnerSide = 16;
constexpr int symbolGap = 6;
} // namespace

CapsuleButton::CapsuleButton(const QString &text, Fill fill, QWidget *parent)
    : KitButton(parent), m_fill(fill), m_color(Hardware::ink())
{
    setText(text);
    setFont(ControllerType::label());
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(standardHeight);
    FocusRing::setShape(this, FocusRing::Shape::Capsule);
    // m_action is read at the click, so it can be set or replaced at any time; an empty one does
    // nothing.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}

void CapsuleButton::setFill(Fill fill)
{
    m_fill = fill;
    followAccent();
    update();
}

void CapsuleButton::setColor(const QColor &color)
{
    m_color = color;
    followAccent();
    update();
}

void CapsuleButton::followAccent()
{
    // Fill and colour both decide this, so both setters ask again: setFill(Quiet) on an orange
    // capsule turns it off.
    FocusRing::setOnAccent(this, m_fill == Fill::Solid && !isCheckable() && m_color == Hardware::orange());
}

void CapsuleButton::setSymbol(const QString &symbol)
{
    m_symbol = symbol;
    updateGeometry();
    update();
}

void CapsuleButton::setPadding(int padding)
{
    m_padding = padding;
    placeSpinner();
    updateGeometry();
    update();
}

CapsuleButton::Fill CapsuleButton::shownFill() const
{
    if (isCheckable())
        return isChecked() ? Fill::Solid : Fill::Quiet;
    return m_fill;
}

void CapsuleButton::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    // Made at the first busy spell, then only hidden and shown; the capsule owns it as its parent.
    if (busy && !m_spinner) {
        m_spinner = new Spinner(Spinner::Size::Small, this);
        // Presses on the spinner fall through to the capsule.
        m_spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    if (m_spinner) {
        m_spinner->setColor(shownFill() == Fill::Solid ? QColor(Qt::white) : m_color);
        m_spinner->setVisible(busy);
        placeSpinner();
    }
    // The lead changes with the state: without a symbol it goes from 0 to 16 + 8 = 24, so the
    // natural width grows by 24.
    updateGeometry();
    update();
}

// The spinner or the symbol before the text, and the gap after it.
qreal CapsuleButton::leadWidth() const
{
    if (m_busy)
        return spinnerSide + spinnerGap;
    // Needs a font sized in pixels: Qt gives a pixelSize() of -1 for one sized in points.
    return m_symbol.isEmpty() ? 0 : LookKit::symbolSize(font().pixelSize()) + symbolGap;
}

qreal CapsuleButton::contentWidth() const
{
    return QFontMetricsF(font()).horizontalAdvance(text()) + leadWidth();
}

qreal CapsuleButton::contentLeft() const
{
    // Centred while there is room, else held at the padding: for content 100 wide and padding 18,
    // a width of 200 gives 50, and 120 gives 18 instead of 10.
    return std::max<qreal>(m_padding, (width() - contentWidth()) / 2);
}

QSize CapsuleButton::sizeHint() const
{
    return QSize(int(std::ceil(contentWidth())) + 2 * m_padding, height() > 0 ? height() : standardHeight);
}

QSize CapsuleButton::minimumSizeHint() const { return sizeHint(); }

void CapsuleButton::placeSpinner()
{
    if (!m_spinner)
        return;
    m_spinner->move(int(std::round(contentLeft())), (height() - spinnerSide) / 2);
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
    } else if (shownFill() == Fill::Solid) {
        fill = m_color;
        ink = Qt::white;
    } else {
        fill = Hardware::ink(0.06);
        ink = m_color;
    }
    const bool dimFill = m_press == Press::DimFill && isDown() && !dimmed;
    const qreal radius = bounds.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(dimFill ? Hardware::withOpacity(fill, 0.8) : fill);
    painter.drawRoundedRect(bounds, radius, radius);

    // Set after the capsule is drawn, so only the symbol and the text dim.
    if (m_press == Press::DimContent)
        painter.setOpacity(QuietControlStyle::opacity(isDown()));
    painter.setPen(ink);
    painter.setFont(font());
    const qreal left = contentLeft();
    if (!m_busy && !m_symbol.isEmpty()) {
        const qreal side = LookKit::symbolSize(font().pixelSize());
        Icons::paint(painter, QRectF(left, (height() - side) / 2, side, side), m_symbol, ink, side);
    }
    const qreal textLeft = left + leadWidth();
    // The text gets what is left before the right padding, at least 0: at width 120 with left 18,
    // lead 24 and padding 18, that is 60.
    const QRectF textRect(textLeft, 0, std::max<qreal>(0, width() - m_padding - textLeft), height());
    LookKit::paintText(painter, this, textRect, Qt::AlignLeft | Qt::AlignVCenter, text());
}

bool CapsuleButton::hitButton(const QPoint &pos) const
{
    return hitShapeContains(PlainButton::HitShape::Capsule, rect(), pos);
}
