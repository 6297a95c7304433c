#pragma once

#include <QColor>
#include <QWidget>

class Clock;
class QTimer;
class QVariantAnimation;

// The 44 level bars that sway while the room plays, settle while it pauses
// and are coloured up to the track position (PlaybackBarsDrawing draws one
// frame). Decoration only: hidden from accessibility, no input.
//
// The timeline (at most 15 repaints a second, each repainting only this
// widget) runs only while the bars are visible in a shown window, playing,
// and Reduce Motion is off. Starting and stopping swings the bars over
// 0.24 s with an ease-out (at once with Reduce Motion). The sway's phase is
// the clock's time in seconds since 2001-01-01 (0 with Reduce Motion).
class PlaybackActivityBars : public QWidget {
    Q_OBJECT
public:
    explicit PlaybackActivityBars(Clock &clock, QWidget *parent = nullptr);

    void setPlaying(bool playing);
    bool playing() const { return m_playing; }
    void setProgress(double progress);
    double progress() const { return m_progress; }
    void setAccent(const QColor &accent);

    bool timelineRunning() const;
    double energy() const { return m_energy; }
    int repaints() const { return m_repaints; }

    static constexpr int timelineIntervalMs = 67; // ≥ 1/15 s

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateTimeline();
    void tick();

    Clock &m_clock;
    bool m_playing = false;
    double m_progress = 0;
    QColor m_accent;
    double m_energy = 0;
    double m_swingFrom = 0;
    double m_phase = 0;
    int m_repaints = 0;
    QTimer *m_timeline;
    QVariantAnimation *m_swing;
};
