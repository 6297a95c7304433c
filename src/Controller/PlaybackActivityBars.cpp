/*
 * Paints the bars from a phase that follows the clock, an energy between 0 (at rest) and 1
 * (playing), and the track progress. setPlaying() swings the energy and has updateTimeline()
 * decide whether the timer runs; tick() then only reads the clock and asks for a repaint. Showing
 * the widget or changing Reduce Motion takes that decision again, while hiding stops both timer
 * and swing.
 */
#include "Controller/PlaybackActivityBars.h"

#include "Controller/DialModel.h"
#include "LookKit/Accessibility.h"
#include "LookKit/Hardware.h"
#include "Platform/Clock.h"
#include "Platform/Motion.h"
#include "Platform/ReduceMotion.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

PlaybackActivityBars::PlaybackActivityBars(Clock &clock, QWidget *parent)
    : QWidget(parent), m_clock(clock), m_timeline(new QTimer(this)), m_swing(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    Accessibility::setHidden(this, true);
    m_timeline->setInterval(timelineIntervalMs);
    connect(m_timeline, &QTimer::timeout, this, &PlaybackActivityBars::tick);
    m_swing->setDuration(240);
    m_swing->setStartValue(0.0);
    m_swing->setEndValue(1.0);
    connect(m_swing, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        const double target = m_playing ? 1.0 : 0.0;
        // The swing sets out from the energy at its start: from 0.4 towards 0, an eased value of
        // 0.5 gives 0.2.
        m_energy = m_swingFrom + (target - m_swingFrom) * Motion::easeOut(value.toDouble());
        update();
    });
    // The desktop's setting may come, or change, while the bars show.
    connect(&ReduceMotion::shared(), &ReduceMotion::changed, this, [this] {
        updateTimeline();
        update();
    });
}

void PlaybackActivityBars::setPlaying(bool playing)
{
    if (playing == m_playing)
        return;
    m_playing = playing;
    const double target = playing ? 1.0 : 0.0;
    // Stopped before m_swingFrom is taken, so a flip in mid-swing goes on from the present energy
    // without a jump.
    m_swing->stop();
    if (ReduceMotion::isOn() || !isVisible()) {
        m_energy = target;
    } else {
        m_swingFrom = m_energy;
        m_swing->start();
    }
    // Reads the clock at once, so the first frame does not use a phase left from earlier play.
    if (playing && !ReduceMotion::isOn())
        m_phase = secondsSinceReferenceDate(m_clock.now());
    updateTimeline();
    update();
}

void PlaybackActivityBars::setProgress(double progress)
{
    if (progress == m_progress)
        return;
    m_progress = progress;
    update();
}

void PlaybackActivityBars::setAccent(const QColor &accent)
{
    m_accent = accent;
    update();
}

bool PlaybackActivityBars::timelineRunning() const { return m_timeline->isActive(); }

void PlaybackActivityBars::updateTimeline()
{
    const bool run = m_playing && !ReduceMotion::isOn() && isVisible() && window()->isVisible();
    // Starting an active timer would begin its interval again, so a running one is left alone.
    if (run && !m_timeline->isActive())
        m_timeline->start();
    else if (!run)
        m_timeline->stop();
}

void PlaybackActivityBars::tick()
{
    m_phase = secondsSinceReferenceDate(m_clock.now());
    update();
}

void PlaybackActivityBars::paintEvent(QPaintEvent *)
{
    ++m_repaints;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double phase = ReduceMotion::isOn() ? 0 : m_phase;
    const QColor rest = Hardware::ink(0.24);
    for (const auto &bar : PlaybackBarsDrawing::bars(width(), height(), phase, m_energy, m_progress)) {
        painter.setBrush(bar.lit ? m_accent : rest);
        painter.drawRoundedRect(bar.rect, 1, 1);
    }
}

void PlaybackActivityBars::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateTimeline();
}

void PlaybackActivityBars::hideEvent(QHideEvent *event)
{
    m_timeline->stop();
    // A swing cut short goes straight to its end value, since nothing would carry the energy on
    // later.
    if (m_swing->state() == QAbstractAnimation::Running) {
        m_swing->stop();
        m_energy = m_playing ? 1.0 : 0.0;
    }
    QWidget::hideEvent(event);
}
