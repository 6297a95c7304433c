#include "Controller/ConversationGrille.h"

#include "Controller/Accessibility.h"
#include "Controller/Hardware.h"
#include "Controller/LookKit.h"
#include "Controller/PlainButton.h"
#include "Platform/ReduceMotion.h"
#include "Session/HouseSession.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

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
} // namespace

ConversationGrille::ConversationGrille(HouseSession *session, Clock &clock, QWidget *parent)
    : QAbstractButton(parent), m_session(session), m_clock(&clock)
{
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::clicked, this, &ConversationGrille::activateConversation);
    for (auto signal : {&HouseSession::mutedChanged, &HouseSession::conversationActiveChanged,
             &HouseSession::changingConversationChanged, &HouseSession::choosingRoomChanged,
             &HouseSession::changingRoomsChanged, &HouseSession::activeGroupIDChanged})
        connect(session, signal, this, &ConversationGrille::refresh);
    Accessibility::describe(this, QStringLiteral("conversationButton"), title(),
        QStringLiteral("Click for conversation volume. Press and hold to mute or unmute."));
    refresh();
}

ConversationGrille::~ConversationGrille() { m_holdTask.cancel(); }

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
    if (!usable)
        endTouch();
    setEnabled(usable);
    const bool muted = m_session && m_session->muted();
    Accessibility::setLabel(this, title());
    Accessibility::setValue(this, m_session && m_session->conversationActive() ? QStringLiteral("On") : QStringLiteral("Off"));
    Accessibility::clearActions(this);
    Accessibility::addAction(this, muted ? QStringLiteral("Unmute room") : QStringLiteral("Mute room"), [this] {
        if (isEnabled())
            toggleMute();
    });
    updateGeometry();
    update();
}

QSize ConversationGrille::sizeHint() const
{
    const QFontMetrics metrics(titleFont());
    const int width = metrics.horizontalAdvance(title()) + 2 * paddingX;
    return {width, std::max(lowestHeight, metrics.height() + 2 * paddingY)};
}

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

void ConversationGrille::endTouch()
{
    m_holdTask.cancel();
    m_pressAt.reset();
    m_held = false;
    setDown(false);
}

void ConversationGrille::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !hitButton(event->position().toPoint())) {
        event->ignore();
        return;
    }
    endTouch();
    m_pressAt = event->position().toPoint();
    setDown(true);
    QPointer<ConversationGrille> self(this);
    Clock *clock = m_clock;
    m_holdTask = TaskHandle<void>::start([self, clock](CancelToken token) -> QCoro::Task<void> {
        try {
            co_await clock->sleep(holdDuration, token);
        } catch (const CancellationError &) {
            co_return;
        }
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
    update();
    QAbstractButton::enterEvent(event);
}

void ConversationGrille::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ConversationGrille::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool pressed = isEnabled() && isDown();
    const bool hovered = isEnabled() && m_hovering && !pressed;
    const bool still = ReduceMotion::isOn();
    QRectF face = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (pressed && !still) {
        const QPointF centre = face.center();
        face.setSize(QSizeF(face.width() * 0.995, face.height() * 0.985));
        face.moveCenter(centre + QPointF(0, 0.5));
    }
    const qreal radius = face.height() / 2;
    if (hovered) {
        QPainterPath shadow;
        shadow.addRoundedRect(face.translated(0, 1), radius, radius);
        painter.fillPath(shadow, QColor::fromRgbF(0, 0, 0, 0.12 * 0.5));
    }
    QPainterPath capsule;
    capsule.addRoundedRect(face, radius, radius);
    QColor fill = Hardware::ink(0.06);
    if (pressed)
        fill = Hardware::ink(0.06 + 0.055);
    else if (hovered)
        fill = Hardware::ink(std::max(0.0, 0.06 - 0.025));
    painter.fillPath(capsule, fill);
    const bool conversation = m_session && m_session->conversationActive();
    QColor text = conversation ? Hardware::orange() : Hardware::ink(0.6);
    if (!isEnabled())
        text = Hardware::withOpacity(text, 0.4);
    painter.setPen(text);
    painter.setFont(titleFont());
    painter.drawText(face, Qt::AlignCenter, title());
}
