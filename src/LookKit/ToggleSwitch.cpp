/*
 * A checkable row that paints its title and switch from the button's checked, pressed and enabled
 * state and keeps none of its own. track() places the switch from the row's current width,
 * paintEvent() gives the title what is left before it, and sizeHint() asks for room for both.
 */
#include "LookKit/ToggleSwitch.h"

#include "LookKit/Accessibility.h"
#include "LookKit/FocusRing.h"
#include "LookKit/Hardware.h"
#include "LookKit/HardwareKey.h"
#include "LookKit/LookKit.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {
constexpr qreal trackWidth = 36;
constexpr qreal trackHeight = 20;
constexpr qreal knobInset = 2;
constexpr int titleGap = 12;
constexpr int rowHeight = 36;
} // namespace

ToggleSwitch::ToggleSwitch(const QString &title, QWidget *parent) : KitButton(parent)
{
    setText(title);
    setCheckable(true);
    setFont(ControllerType::body());
    // Tab focus without click focus: a click toggles the row but leaves the keyboard focus where
    // it was.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Named by its title; on or off as it is checked.
    Accessibility::setToggle(this, false);
}

QSize ToggleSwitch::sizeHint() const
{
    const qreal title = QFontMetricsF(font()).horizontalAdvance(text());
    // Adds up the same parts paintEvent() lays out, with the ring's padding at both ends, and
    // rounds up so that a fractional title width is not cut.
    return QSize(int(std::ceil(title + titleGap + trackWidth)) + 2 * FocusRing::padding, rowHeight);
}

QSize ToggleSwitch::minimumSizeHint() const { return sizeHint(); }

QRectF ToggleSwitch::track() const
{
    return QRectF(width() - FocusRing::padding - trackWidth, (height() - trackHeight) / 2, trackWidth, trackHeight);
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setOpacity(!isEnabled() ? 0.4 : QuietControlStyle::opacity(isDown()));
    const QRectF bar = track();
    painter.setFont(font());
    painter.setPen(Hardware::ink());
    // The title and the track keep clear of the focus ring around the row.
    const QRectF title(FocusRing::padding, 0, std::max<qreal>(0, bar.left() - titleGap - FocusRing::padding), height());
    LookKit::paintText(painter, this, title, Qt::AlignLeft | Qt::AlignVCenter, text());

    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? Hardware::orange() : Hardware::ink(0.15));
    painter.drawRoundedRect(bar, bar.height() / 2, bar.height() / 2);
    const qreal knob = bar.height() - 2 * knobInset;
    // The knob is 20 - 2 * 2 = 16 wide. Off, it starts 2 from the track's left edge; on, at 36 - 2
    // - 16 = 18.
    const qreal knobLeft = isChecked() ? bar.right() - knobInset - knob : bar.left() + knobInset;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(knobLeft, bar.top() + knobInset, knob, knob));
}
