/*
 * Draws and runs a capsule button with two gestures: a short press toggles the conversation mode
 * through the session, and a press held for 600 ms toggles mute instead. Session signals lead to
 * refresh(), which derives the enabled state, the label and the accessibility action. Press, hover
 * and enabled changes lead to followLooks(), which eases two amounts that paintEvent() blends into
 * one look. The mouse handlers keep their own press state, which endTouch() clears on release, on
 * too much movement, on hiding and when the button becomes unusable.
 */
#include "Controller/ConversationGrille.h"

#include "LookKit/Accessibility.h"
#include "LookKit/FocusRing.h"
#include "LookKit/Hardware.h"
#include "LookKit/LookKit.h"
#include "LookKit/PlainButton.h"
#include "Platform/Motion.h"
#include "Platform/ReduceMotion.h"
#include "Session/HouseSession.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace {
constexpr auto holdDuration = 600ms;
// Moving further than this from the press cancels the click and the hold.
constexpr double largestMovement = 10;
constexpr int paddingX = 14;
constexpr int paddingY = 6;
constexpr int lowestHeight = 36;

QFont titleFont() { return LookKit::font(12, QFont::Medium); }

constexpr int pressMs = 80;
constexpr int hoverMs = 140;
const Motion::Spring &releaseSpring()
{
    static const Motion::Spring spring{0.3, 0.72};
    return spring;
}
int releaseMs()
{
    static const int duration = releaseSpring().durationMs();
    return duration;
}
// Turns the animation's progress from 0 to 1 back into seconds for the spring: 0.5 reads it at
// half of releaseMs(). At the end it returns exactly 1, so the amount lands on its target whatever
// the spring reads there.
double releaseCurve(double linear)
{
    return linear >= 1 ? 1 : releaseSpring().value(std::max(linear, 0.0) * releaseMs() / 1000.0);
}

// The face's look at rest, hovered and pressed; the painted look lies
// between them by the hover and press amounts.
struct Look {
    double scaleX = 1, scaleY = 1, drop = 0; // drop: points down
    double brightness = 0;
    double shadowOpacity = 0, shadowRadius = 2, shadowY = 1;
};
// Gives a at 0 and b at 1; halfway from rest to hovered, the brightness is 0.0125. The amount t is
// not clamped, so a curve that passes its target carries the look past b, which is why
// paintEvent() limits the radius, opacity and ink.
Look mix(const Look &a, const Look &b, double t)
{
    auto lerp = [t](double x, double y) { return x + (y - x) * t; };
    return {lerp(a.scaleX, b.scaleX), lerp(a.scaleY, b.scaleY), lerp(a.drop, b.drop), lerp(a.brightness, b.brightness),
        lerp(a.shadowOpacity, b.shadowOpacity), lerp(a.shadowRadius, b.shadowRadius), lerp(a.shadowY, b.shadowY)};
}
} // namespace

ConversationGrille::ConversationGrille(HouseSession *session, Clock &clock, QWidget *parent)
    : KitButton(parent), m_session(session), m_clock(&clock)
{
    setFocusPolicy(Qt::TabFocus);
    FocusRing::setShape(this, FocusRing::Shape::Capsule);
    setAttribute(Qt::WA_Hover);
    // Serves the keyboard and clicks made by code: the mouse handlers do not emit clicked and call
    // activateConversation() themselves.
    connect(this, &QAbstractButton::clicked, this, &ConversationGrille::activateConversation);
    // The keyboard's press (Space) is the button's own.
    connect(this, &QAbstractButton::pressed, this, &ConversationGrille::followLooks);
    connect(this, &QAbstractButton::released, this, &ConversationGrille::followLooks);
    // Each animation runs from 0 to 1 in both directions; the amount's own from and target give
    // the direction.
    for (Eased *amount : {&m_press, &m_hover}) {
        amount->animation = new QVariantAnimation(this);
        amount->animation->setStartValue(0.0);
        amount->animation->setEndValue(1.0);
        connect(amount->animation, &QVariantAnimation::valueChanged, this, [this, amount](const QVariant &value) {
            // The curve is set by the first ease(); a value reported before that has nothing to
            // shape it.
            if (!amount->curve)
                return;
            // For example, a hover fading from 0.4 to 0 stands at 0.2 when the curve reads 0.5.
            amount->value = amount->from + (amount->target - amount->from) * amount->curve(value.toDouble());
            update();
        });
    }
    for (auto signal : {&HouseSession::mutedChanged, &HouseSession::conversationActiveChanged,
             &HouseSession::changingConversationChanged, &HouseSession::choosingRoomChanged,
             &HouseSession::changingRoomsChanged, &HouseSession::activeGroupIDChanged})
        connect(session, signal, this, &ConversationGrille::refresh);
    Accessibility::describe(this, QStringLiteral("conversationButton"), title(),
        QStringLiteral("Click for conversation volume. Press and hold to mute or unmute."));
    refresh();
}

ConversationGrille::~ConversationGrille()
{
    m_holdTask.cancel();
    // Left to the parent's clean-up, the animations would outlive m_press and m_hover, which their
    // callbacks write to.
    delete m_press.animation;
    delete m_hover.animation;
}

// Muted wins over an active conversation. The label, the width and the painted text all come from
// here, so they agree.
QString ConversationGrille::title() const
{
    if (m_session && m_session->muted())
        return QStringLiteral("Muted");
    if (m_session && m_session->conversationActive())
        return QStringLiteral("Restore volume");
    return QStringLiteral("Conversation");
}

void ConversationGrille::refresh()
{
    const bool usable = m_session && m_session->activeGroupID() && !m_session->changingConversation()
        && !m_session->choosingRoom() && !m_session->changingRooms();
    // Ends a press under way before the button is disabled, so that its hold cannot mute after the
    // button becomes usable again.
    if (!usable)
        endTouch();
    setEnabled(usable);
    const bool muted = m_session && m_session->muted();
    const bool active = m_session && m_session->conversationActive();
    Accessibility::setLabel(this, title());
    Accessibility::setToggle(this, active);
    // A change that ends in the other mode is told as the control and the
    // volume now read ("Restore volume. Volume 12%").
    const bool changing = m_session && m_session->changingConversation();
    // The mode is noted when a change begins and compared when it ends, so a change that leaves
    // the mode as it was is not announced.
    if (changing && !m_changing)
        m_activeBefore = active;
    else if (!changing && m_changing && active != m_activeBefore)
        Accessibility::tell(this, title() + QStringLiteral(". Volume %1%").arg(qint64(std::trunc(m_session->volume()))));
    // Stored after the comparison above, which needs the value from the previous refresh.
    m_changing = changing;
    // The action's name follows the mute state, so the old action is removed before the current
    // one is added.
    Accessibility::clearActions(this);
    Accessibility::addAction(this, muted ? QStringLiteral("Unmute room") : QStringLiteral("Mute room"), [this] {
        if (isEnabled())
            toggleMute();
    });
    // The title may have changed, and with it the width in sizeHint().
    updateGeometry();
    update();
}

QSize ConversationGrille::sizeHint() const
{
    const QFontMetrics metrics(titleFont());
    const int width = metrics.horizontalAdvance(title()) + 2 * paddingX;
    // A title 80 wide asks for 80 + 2 × 14 = 108; text 15 high would need 27 and is raised to 36.
    return {width, std::max(lowestHeight, metrics.height() + 2 * paddingY)};
}

// The corners outside the capsule do not count, so mousePressEvent() lets a press there pass on.
bool ConversationGrille::hitButton(const QPoint &pos) const
{
    return hitShapeContains(PlainButton::HitShape::Capsule, QRectF(rect()), QPointF(pos));
}

void ConversationGrille::activateConversation()
{
    if (!isEnabled() || !m_session)
        return;
    // The session reports the outcome; the click returns at once.
    QPointer<HouseSession> session = m_session;
    // The task holds a guarded pointer to the session and nothing of the button, so it does not
    // need the button to stay alive.
    TaskHandle<void>::start([session](CancelToken) -> QCoro::Task<void> {
        if (session)
            co_await session->toggleConversation();
    });
}

void ConversationGrille::toggleMute()
{
    if (m_session)
        m_session->toggleMute();
}

// May be called with no press under way. setDown() emits neither pressed nor released, so the
// looks are updated by hand.
void ConversationGrille::endTouch()
{
    m_holdTask.cancel();
    m_pressAt.reset();
    m_held = false;
    setDown(false);
    followLooks();
}

void ConversationGrille::ease(Eased &amount, double target, int durationMs, double (*curve)(double))
{
    // Compared with the target, not the value, so repeated calls from followLooks() do not restart
    // an animation already on its way.
    if (amount.target == target)
        return;
    amount.animation->stop();
    amount.target = target;
    // Only a face on screen animates; otherwise it takes its look at once.
    if (!isVisible()) {
        amount.value = target;
        update();
        return;
    }
    // Starts from what is on screen now: a press let go at 0.6 eases from 0.6 to 0 without a jump.
    amount.from = amount.value;
    amount.curve = curve;
    amount.animation->setDuration(durationMs);
    amount.animation->start();
}

void ConversationGrille::followLooks()
{
    const bool pressed = isEnabled() && isDown();
    // m_hovering is kept while the button is disabled, so the hover look returns if it is enabled
    // under the pointer.
    const bool hovered = isEnabled() && m_hovering;
    // Into the press with a quick ease-out, out of it with a spring (or the
    // same ease-out under Reduce Motion).
    if (pressed || ReduceMotion::isOn())
        ease(m_press, pressed ? 1 : 0, pressMs, Motion::easeOut);
    else
        ease(m_press, 0, releaseMs(), releaseCurve);
    ease(m_hover, hovered ? 1 : 0, hoverMs, Motion::easeOut);
}

void ConversationGrille::hideEvent(QHideEvent *event)
{
    QAbstractButton::hideEvent(event);
    // A press does not outlive the control on screen: no hold mutes later.
    endTouch();
    // Nothing animates while hidden: each amount ends where it was going.
    for (Eased *amount : {&m_press, &m_hover}) {
        amount->animation->stop();
        amount->value = amount->target;
    }
}

void ConversationGrille::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        followLooks();
}

void ConversationGrille::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !hitButton(event->position().toPoint())) {
        event->ignore();
        return;
    }
    // Clears any earlier press along with its hold task, so at most one hold is waiting.
    endTouch();
    m_pressAt = event->position().toPoint();
    setDown(true);
    followLooks();
    QPointer<ConversationGrille> self(this);
    Clock *clock = m_clock;
    // Let go after 300 ms, the press is a click; after 700 ms it has already toggled mute and the
    // release does nothing more.
    m_holdTask = TaskHandle<void>::start([self, clock](CancelToken token) -> QCoro::Task<void> {
        try {
            co_await clock->sleep(holdDuration, token);
        } catch (const CancellationError &) {
            co_return;
        }
        // The press may have ended during the wait, or the button may be gone or disabled.
        if (!self || !self->m_pressAt || !self->isEnabled())
            co_return;
        self->m_held = true;
        self->toggleMute();
    });
    update();
}

void ConversationGrille::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressAt)
        return;
    const QPoint moved = event->position().toPoint() - *m_pressAt;
    // A move of (8, 6) is exactly 10 and keeps the press; (8, 7) is about 10.6 and ends it. Moving
    // back does not revive it, and the release is then ignored.
    if (std::hypot(moved.x(), moved.y()) > largestMovement)
        endTouch();
    update();
}

void ConversationGrille::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressAt) {
        event->ignore();
        return;
    }
    // Read first, because endTouch() clears m_held.
    const bool held = m_held;
    endTouch();
    // A held press already muted; only a short press is the click.
    if (!held)
        activateConversation();
    update();
}

void ConversationGrille::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    followLooks();
    QAbstractButton::enterEvent(event);
}

void ConversationGrille::leaveEvent(QEvent *event)
{
    m_hovering = false;
    followLooks();
    QAbstractButton::leaveEvent(event);
}

void ConversationGrille::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool still = ReduceMotion::isOn();
    const Look rest;
    Look hovered;
    hovered.brightness = 0.025;
    hovered.shadowOpacity = 0.12;
    Look pressed;
    // Under Reduce Motion the face keeps its size and place; a press shows through brightness and
    // shadow alone.
    if (!still) {
        pressed.scaleX = 0.995;
        pressed.scaleY = 0.985;
        pressed.drop = 0.5;
    }
    pressed.brightness = -0.055;
    pressed.shadowOpacity = 0.04;
    pressed.shadowRadius = 0.5;
    pressed.shadowY = 0;
    // The press is mixed in last, so a full press looks the same with or without hover.
    const Look look = mix(mix(rest, hovered, m_hover.value), pressed, m_press.value);

    QRectF face = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QPointF centre = face.center();
    face.setSize(QSizeF(face.width() * look.scaleX, face.height() * look.scaleY));
    // setSize() keeps the top left corner, so the face is centred again: 34 high, it shrinks to
    // 33.49 when pressed, evenly at top and bottom before the drop.
    face.moveCenter(centre + QPointF(0, look.drop));
    const qreal radius = face.height() / 2;
    // The shadow: the capsule moved down by its offset, spread by half its
    // radius, at half its opacity (no blur).
    if (look.shadowOpacity > 0.001) {
        // Fully hovered, the radius of 2 spreads the shadow by 1 on each side, at an opacity of
        // 0.12 × 0.5 = 0.06.
        const qreal spread = std::max(0.0, look.shadowRadius) / 2;
        QPainterPath shadow;
        const QRectF shade = face.translated(0, look.shadowY).adjusted(-spread, -spread, spread, spread);
        shadow.addRoundedRect(shade, shade.height() / 2, shade.height() / 2);
        painter.fillPath(shadow, QColor::fromRgbF(0, 0, 0, std::min(1.0, look.shadowOpacity) * 0.5));
    }
    // Brightness moves the ink wash of the capsule: darker when pressed,
    // lighter when hovered.
    QPainterPath capsule;
    capsule.addRoundedRect(face, radius, radius);
    // The wash is 0.06 at rest, 0.035 when hovered and 0.115 when pressed.
    painter.fillPath(capsule, Hardware::ink(std::clamp(0.06 - look.brightness, 0.0, 1.0)));
    // The colour follows the conversation alone, so "Muted" is orange too while one is active.
    const bool conversation = m_session && m_session->conversationActive();
    QColor text = conversation ? Hardware::orange() : Hardware::ink(0.6);
    if (!isEnabled())
        text = Hardware::withOpacity(text, 0.4);
    painter.setPen(text);
    painter.setFont(titleFont());
    LookKit::paintText(painter, this, face, Qt::AlignCenter, title());
}
