#pragma once

#include "Platform/Clock.h"
#include "Platform/Tasks.h"

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <optional>

class HouseSession;
class QMouseEvent;
class QWheelEvent;
class QWidget;

// Changes the chosen room's group volume from anywhere on a host widget: a
// vertical drag on the host's own background (events its children leave to
// it) and the scroll wheel anywhere over the host. While the user adjusts, a
// provisional value goes straight into the session's `volume` with
// `adjustingGroupVolume` raised; the session sends it once, through
// `commitGroupVolume()`, when the drag ends or 0.18 s after the last wheel
// step. Owned by the host; lives on the main thread.
//
// The wheel is read by an application event filter that is installed only
// while the host is shown. It acts only on wheel events for the host or a
// widget inside it, in the host's window (never a menu or another window).
class ControllerVolumeGesture : public QObject {
    Q_OBJECT
public:
    ControllerVolumeGesture(HouseSession *session, QWidget *host, Clock &clock = Clock::system());
    ~ControllerVolumeGesture() override;

    // Wheel volume allowed; off while the lyrics are shown.
    bool scrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool enabled) { m_scrollEnabled = enabled; }

    // A chosen room whose volume may change, and no room choice or
    // regrouping in progress.
    bool enabled() const;

    // The volume step of one wheel event, already scaled and clamped to
    // -4...4; zero for a horizontal event.
    static double wheelStep(const QWheelEvent &event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void dragChanged(QPoint translation);
    void dragEnded();
    bool wheel(QObject *receiver, QWheelEvent *event);
    void adjust(double step);
    void finish();
    void cancel();
    void enabledMayHaveChanged();
    void hostShown();
    void hostHidden();

    QPointer<HouseSession> m_session;
    QWidget *m_host;
    Clock *m_clock;
    bool m_scrollEnabled = true;
    bool m_wasEnabled = false;
    bool m_filtering = false;
    std::optional<double> m_dragStart;
    std::optional<QPoint> m_pressAt;
    bool m_dragging = false;
    TaskHandle<void> m_commitTask;
};
