/*
 * Turns left-button drags on a host widget, and the wheel over the widgets inside it, into
 * provisional volumes on the session, then commits one value when the adjustment ends. A filter on
 * the host follows its show, hide and mouse events; a second one on the application, present
 * between show and hide, reads the wheel. Both paths raise adjustingGroupVolume before they set a
 * volume and end in finish(), which lowers the flag and commits, while cancel() lowers it and
 * sends nothing.
 */
#include "Controller/ControllerVolumeGesture.h"

#include "Platform/Logging.h"
#include "Session/HouseSession.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace {
// A drag starts once the pointer has moved this far from the press.
constexpr int dragThreshold = 12;
// Points of upward drag per volume step.
constexpr double dragScale = -0.25;
// Counted from the latest wheel step, so a run of steps with shorter gaps commits once.
constexpr auto commitDelay = 180ms;
// Caps a single event in either direction: three wheel lines at 2 steps each make 6 and count as
// 4.
constexpr double largestWheelStep = 4.0;
// Steps per line of a notched wheel and per pixel of a precise scroll.
constexpr double lineScale = 2.0;
constexpr double pixelScale = 0.2;
// Qt reports one notch of a wheel as 120 eighths of a degree; a
// high-resolution wheel sends parts of it, counted as parts of a line.
constexpr double anglePerLine = 120.0;

double clampedVolume(double value) { return std::clamp(value, 0.0, 100.0); }
} // namespace

ControllerVolumeGesture::ControllerVolumeGesture(HouseSession *session, QWidget *host, Clock &clock)
    : QObject(host), m_session(session), m_host(host), m_clock(&clock)
{
    m_host->installEventFilter(this);
    // Records the starting state, because enabledMayHaveChanged() acts on the change from enabled
    // to disabled and needs a true value to compare with.
    m_wasEnabled = enabled();
    // The provisional volume belongs to the room just left, so it is cancelled, not committed to
    // the new one.
    connect(session, &HouseSession::activeGroupIDChanged, this, [this] {
        cancel();
        enabledMayHaveChanged();
    });
    for (auto signal : {&HouseSession::volumeFixedChanged, &HouseSession::choosingRoomChanged,
             &HouseSession::changingRoomsChanged})
        connect(session, signal, this, &ControllerVolumeGesture::enabledMayHaveChanged);
    // A host that is already on screen sends no Show event, so the wheel filter is installed here.
    if (m_host->isVisible())
        hostShown();
}

ControllerVolumeGesture::~ControllerVolumeGesture()
{
    // A wheel commit still waiting is dropped here, not sent.
    m_commitTask.cancel();
    if (m_filtering)
        qApp->removeEventFilter(this);
}

bool ControllerVolumeGesture::enabled() const
{
    return m_session && m_session->activeGroupID() && !m_session->volumeFixed() && !m_session->choosingRoom()
        && !m_session->changingRooms();
}

void ControllerVolumeGesture::enabledMayHaveChanged()
{
    const bool now = enabled();
    if (m_wasEnabled && !now)
        cancel();
    m_wasEnabled = now;
}

bool ControllerVolumeGesture::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host) {
        switch (event->type()) {
        case QEvent::Show:
            hostShown();
            break;
        case QEvent::Hide:
            hostHidden();
            break;
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton) {
                m_pressAt = mouse->position().toPoint();
                m_dragging = false;
                return true;
            }
            break;
        }
        case QEvent::MouseMove: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (!m_pressAt || !(mouse->buttons() & Qt::LeftButton))
                break;
            // Measured from the press, not from the previous move, so dragChanged() gets the whole
            // distance each time.
            const QPoint translation = mouse->position().toPoint() - *m_pressAt;
            // Until the threshold is passed, moves are used up without effect: 11 points wait, 12
            // start the drag. After that m_dragging stays set, so coming back near the press still
            // adjusts.
            if (!m_dragging && std::hypot(translation.x(), translation.y()) < dragThreshold)
                return true;
            m_dragging = true;
            dragChanged(translation);
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() != Qt::LeftButton || !m_pressAt)
                break;
            m_pressAt.reset();
            if (m_dragging)
                dragEnded();
            m_dragging = false;
            return true;
        }
        default:
            break;
        }
        return false;
    }
    if (event->type() == QEvent::Wheel)
        return wheel(watched, static_cast<QWheelEvent *>(event));
    return false;
}

void ControllerVolumeGesture::hostShown()
{
    if (m_filtering)
        return;
    // An application filter sees the wheel events of the host's children before they do.
    qApp->installEventFilter(this);
    m_filtering = true;
}

void ControllerVolumeGesture::hostHidden()
{
    if (m_filtering) {
        qApp->removeEventFilter(this);
        m_filtering = false;
    }
    // Leaving mid-adjustment sends what was set rather than dropping it.
    if (enabled() && m_session->adjustingGroupVolume())
        finish();
    cancel();
    m_pressAt.reset();
    m_dragging = false;
}

void ControllerVolumeGesture::dragChanged(QPoint translation)
{
    // A mostly sideways distance changes nothing, even in mid-drag: the last volume set stays
    // until the distance is mainly vertical again.
    if (!enabled() || std::abs(translation.y()) <= std::abs(translation.x()))
        return;
    // Taken once per drag and kept, since the distance is a total. From 30, a drag of 40 points up
    // gives 30 + (-40 × -0.25) = 40; adding to the current volume would count the same distance
    // again at each move.
    if (!m_dragStart)
        m_dragStart = m_session->volume();
    // A commit left from an earlier wheel step would otherwise lower the adjusting flag during the
    // drag.
    m_commitTask.cancel();
    m_session->setAdjustingGroupVolume(true);
    m_session->setVolume(clampedVolume(*m_dragStart + translation.y() * dragScale));
}

void ControllerVolumeGesture::dragEnded()
{
    // No start volume means that the drag set nothing, or was cancelled since, so there is nothing
    // to commit.
    if (!m_dragStart)
        return;
    m_dragStart.reset();
    finish();
}

double ControllerVolumeGesture::wheelStep(const QWheelEvent &event)
{
    const QPoint pixels = event.pixelDelta();
    const bool precise = !pixels.isNull();
    const QPointF delta = precise ? QPointF(pixels) : QPointF(event.angleDelta()) / anglePerLine;
    if (std::abs(delta.y()) <= std::abs(delta.x()))
        return 0;
    // One notch of 120 is one line and gives 2 steps; a precise scroll of 15 pixels gives 3.
    double step = delta.y() * (precise ? pixelScale : lineScale);
    // Natural scrolling: the physical motion decides, so up is louder.
    if (event.inverted())
        step = -step;
    return std::clamp(step, -largestWheelStep, largestWheelStep);
}

bool ControllerVolumeGesture::wheel(QObject *receiver, QWheelEvent *event)
{
    if (!m_scrollEnabled || !m_session || !enabled())
        return false;
    auto *target = qobject_cast<QWidget *>(receiver);
    if (!target || !m_host->window() || target->window() != m_host->window() || qobject_cast<QMenu *>(target->window()))
        return false;
    if (target != m_host && !m_host->isAncestorOf(target))
        return false;
    // The receiver lying inside the host is not enough: the pointer must too. The global position
    // is used because the event's local one is relative to the receiver.
    const QPoint inHost = m_host->mapFromGlobal(event->globalPosition().toPoint());
    if (!m_host->rect().contains(inHost))
        return false;
    // Coasting after the fingers lift is used up without effect, so the volume stops with the
    // fingers.
    if (event->phase() == Qt::ScrollMomentum)
        return true;
    const double step = wheelStep(*event);
    if (step == 0) {
        const QPointF pixels = event->pixelDelta().isNull() ? QPointF(event->angleDelta()) : QPointF(event->pixelDelta());
        // Horizontal scrolling passes on; a vertical event with no motion is used up.
        return std::abs(pixels.y()) > std::abs(pixels.x());
    }
    qCDebug(lcUi) << "the wheel turns the volume by" << step;
    adjust(step);
    return true;
}

void ControllerVolumeGesture::adjust(double step)
{
    if (!enabled())
        return;
    m_session->setAdjustingGroupVolume(true);
    // Steps build on the provisional volume: from 97, two steps of 2 give 99, then 100 by the
    // clamp.
    m_session->setVolume(clampedVolume(m_session->volume() + step));
    m_commitTask.cancel();
    // The room is remembered so that a delayed commit cannot reach one chosen during the wait.
    const std::optional<QString> room = m_session->activeGroupID();
    QPointer<ControllerVolumeGesture> self(this);
    Clock *clock = m_clock;
    m_commitTask = TaskHandle<void>::start([self, clock, room](CancelToken token) -> QCoro::Task<void> {
        try {
            co_await clock->sleep(commitDelay, token);
        } catch (const CancellationError &) {
            co_return;
        }
        if (self && self->m_session && self->m_session->activeGroupID() == room)
            self->finish();
    });
}

void ControllerVolumeGesture::finish()
{
    m_commitTask.cancel();
    if (!m_session)
        return;
    // The flag is lowered even when the volume may no longer be changed; in that case nothing is
    // committed.
    m_session->setAdjustingGroupVolume(false);
    if (enabled())
        m_session->commitGroupVolume();
}

void ControllerVolumeGesture::cancel()
{
    m_commitTask.cancel();
    m_dragStart.reset();
    if (m_session)
        m_session->setAdjustingGroupVolume(false);
}
