/*
 * Edits a clock time one part at a time, from keys, clicks, the wheel or a screen reader's adjust
 * actions. Stepping and typing work out a new hour or minute and pass it through setPartValue() to
 * setTime(), which stores it, updates the accessible value, repaints and signals. m_part says
 * which part is edited; m_typed holds a first digit that waits for a second, and stepping,
 * choosing a part or a focus change drops it. Painting, hit testing and the size hint share the
 * rectangles of geometry().
 */
#include "LookKit/TimeStepper.h"

#include "LookKit/Accessibility.h"
#include "LookKit/FocusRing.h"
#include "LookKit/Hardware.h"
#include "LookKit/LookKit.h"
#include "Platform/Icons.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace {
constexpr int fieldHeight = 36;
constexpr qreal leading = 12;
constexpr qreal stepperGap = 8;
constexpr qreal stepperWidth = 14;
constexpr qreal trailing = 8;
constexpr qreal chevronSide = 10;

QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }
} // namespace

TimeStepper::TimeStepper(QWidget *parent) : QWidget(parent)
{
    setFont(ControllerType::label());
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedHeight(fieldHeight);
    // The radius is the one paintEvent() rounds the field with, so the ring follows its corners.
    FocusRing::setShape(this, FocusRing::Shape::Rounded, 10);
    // The minutes of the day, as a number that moves, read as the time shown.
    Accessibility::setRange(this, 0, 24 * 60 - 1, Accessibility::Reading::shown);
    // The number counts minutes since midnight: 07:05 is 425, within the range 0 to 1439.
    Accessibility::setValue(this, m_time.hour() * 60 + m_time.minute(), m_time.toString(QStringLiteral("HH:mm")));
    Accessibility::setAdjustable(this, [this] { stepBy(1); }, [this] { stepBy(-1); });
}

void TimeStepper::setTime(QTime time)
{
    if (!time.isValid())
        return;
    // Seconds are cut before the comparison, so 07:05:30 set over 07:05 is no change and signals
    // nothing.
    time = QTime(time.hour(), time.minute());
    if (time == m_time)
        return;
    m_time = time;
    Accessibility::setValue(this, m_time.hour() * 60 + m_time.minute(), m_time.toString(QStringLiteral("HH:mm")));
    update();
    emit timeChanged(m_time);
}

void TimeStepper::choosePart(Part part)
{
    // Dropped even when the part stays the same, so a click on the current part starts its typing
    // afresh.
    m_typed = -1;
    if (m_part == part)
        return;
    m_part = part;
    update();
}

// The part the arrows now step is told with its value ("Minute, 05"): it
// shows only as a mark.
void TimeStepper::chooseFromKeys(Part part)
{
    const Part before = m_part;
    choosePart(part);
    // Told only when the part really moved: Left pressed on the hour stays silent.
    if (m_part != before)
        Accessibility::tell(this, part == Part::hour ? tr("Hour, %1").arg(twoDigits(m_time.hour()))
                                                     : tr("Minute, %1").arg(twoDigits(m_time.minute())));
}

void TimeStepper::setPartValue(Part part, int value)
{
    setTime(part == Part::hour ? QTime(value, m_time.minute()) : QTime(m_time.hour(), value));
}

void TimeStepper::stepBy(int steps)
{
    m_typed = -1;
    const int span = m_part == Part::hour ? 24 : 60;
    const int current = m_part == Part::hour ? m_time.hour() : m_time.minute();
    // The remainder keeps the sign of a negative number, so span is added and the remainder taken
    // again: minute 0 stepped by -1 gives -1, then 59.
    setPartValue(m_part, ((current + steps) % span + span) % span);
}

// A second digit joins the first when the result fits the part and replaces it otherwise. In the
// hour, 1 then 9 gives 1, then 19; 2 then 7 gives 2, then 7, as 27 is over 23.
void TimeStepper::type(int digit)
{
    const int largest = m_part == Part::hour ? 23 : 59;
    const bool first = m_typed < 0;
    const int value = first ? digit : (m_typed * 10 + digit <= largest ? m_typed * 10 + digit : digit);
    setPartValue(m_part, value);
    // A part is done after two digits, or after one that no second digit
    // could follow; the hour then hands over to the minute.
    if (first && digit * 10 <= largest) {
        // Reached by 0 to 2 in the hour and 0 to 5 in the minute. An hour of 3 skips this, as 30
        // is over 23, and is done at once.
        m_typed = digit;
        return;
    }
    m_typed = -1;
    if (m_part == Part::hour)
        choosePart(Part::minute);
}

// Places the parts left to right from a fixed margin with widths taken from the font, not from the
// widget's width, so sizeHint() can read the needed width off the result. The step areas take in
// the trailing margin, which makes the whole end of the field clickable.
TimeStepper::Geometry TimeStepper::geometry() const
{
    const QFontMetricsF metrics(font());
    const qreal digits = DigitText::width(font(), QStringLiteral("00"));
    const qreal colon = metrics.horizontalAdvance(QLatin1Char(':')) + 2;
    Geometry g;
    g.field = QRectF(rect());
    const qreal top = 0;
    const qreal h = height();
    g.hour = QRectF(leading, top, digits, h);
    g.colon = QRectF(g.hour.right(), top, colon, h);
    g.minute = QRectF(g.colon.right(), top, digits, h);
    const qreal stepperLeft = g.minute.right() + stepperGap;
    g.stepUp = QRectF(stepperLeft, top, stepperWidth + trailing, h / 2);
    g.stepDown = QRectF(stepperLeft, h / 2, stepperWidth + trailing, h / 2);
    return g;
}

QSize TimeStepper::sizeHint() const
{
    const Geometry g = geometry();
    return QSize(int(std::ceil(g.stepUp.right())), fieldHeight);
}

QSize TimeStepper::minimumSizeHint() const { return sizeHint(); }

void TimeStepper::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (!isEnabled())
        painter.setOpacity(0.4);
    const Geometry g = geometry();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Hardware::ink(0.06));
    painter.drawRoundedRect(g.field, 10, 10);

    if (hasFocus()) {
        // The mark is 3 points wider than the digits on each side and 7 short of the field at top
        // and bottom: 22 high in a field of 36.
        const QRectF chosen = (m_part == Part::hour ? g.hour : g.minute).adjusted(-3, 7, 3, -7);
        painter.setBrush(Hardware::orange(0.2));
        painter.drawRoundedRect(chosen, 4, 4);
    }
    painter.setFont(font());
    painter.setPen(Hardware::ink());
    DigitText::paint(painter, this, g.hour, Qt::AlignCenter, twoDigits(m_time.hour()));
    DigitText::paint(painter, this, g.colon, Qt::AlignCenter, QStringLiteral(":"));
    DigitText::paint(painter, this, g.minute, Qt::AlignCenter, twoDigits(m_time.minute()));

    const qreal x = g.stepUp.left() + (stepperWidth - chevronSide) / 2;
    const qreal middle = g.field.center().y();
    Icons::paint(painter, QRectF(x, middle - chevronSide - 1, chevronSide, chevronSide), QStringLiteral("chevron.up"),
        Hardware::ink(0.6), chevronSide);
    Icons::paint(painter, QRectF(x, middle + 1, chevronSide, chevronSide), QStringLiteral("chevron.down"),
        Hardware::ink(0.6), chevronSide);
}

void TimeStepper::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        stepBy(1);
        return;
    case Qt::Key_Down:
        stepBy(-1);
        return;
    case Qt::Key_Left:
        chooseFromKeys(Part::hour);
        return;
    case Qt::Key_Right:
    case Qt::Key_Colon:
        chooseFromKeys(Part::minute);
        return;
    default:
        break;
    }
    if (event->key() >= Qt::Key_0 && event->key() <= Qt::Key_9 && !(event->modifiers() & Qt::ControlModifier)) {
        type(event->key() - Qt::Key_0);
        return;
    }
    QWidget::keyPressEvent(event);
}

void TimeStepper::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const Geometry g = geometry();
    const QPointF at = event->position();
    // From the stepper's left edge on, the upper half steps up and the lower half down. Before it,
    // the middle of the colon parts hour from minute, so the margins choose a part too.
    if (at.x() >= g.stepUp.left())
        stepBy(at.y() < g.stepDown.top() ? 1 : -1);
    else
        choosePart(at.x() < g.colon.center().x() ? Part::hour : Part::minute);
    event->accept();
}

void TimeStepper::wheelEvent(QWheelEvent *event)
{
    // Only while focused, so that a page scrolled past the field scrolls on.
    const int delta = event->angleDelta().y();
    if (delta == 0 || !hasFocus()) {
        QWidget::wheelEvent(event);
        return;
    }
    // One step for each wheel event, however large its delta.
    stepBy(delta > 0 ? 1 : -1);
    event->accept();
}

void TimeStepper::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // A digit left waiting from before must not join one typed after the focus returns.
    m_typed = -1;
    update();
}

void TimeStepper::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    m_typed = -1;
    update();
}

void TimeStepper::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange)
        update();
}
