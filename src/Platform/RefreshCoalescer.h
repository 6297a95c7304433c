#pragma once

#include <QObject>

#include <functional>

// Runs a view's refresh at most once per event-loop turn, however many
// change signals arrive in that turn.
//
//   m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
//   m_refresh->watch(session, &HouseSession::titleChanged);
//   m_refresh->watch(session, &HouseSession::isPlayingChanged);
//
// The refresh runs from the event loop after the signals, never inside one,
// and never after the coalescer (owned by its view) is destroyed. A refresh
// still waiting when the view (its parent) shows runs then, once: a view
// never shows, and is never measured for its window, with a state that has
// already changed.
class RefreshCoalescer : public QObject {
    Q_OBJECT
public:
    explicit RefreshCoalescer(std::function<void()> refresh, QObject *parent = nullptr);

    // Asks for one refresh in the next event-loop turn.
    void schedule();
    bool isScheduled() const { return m_scheduled; }

    template <typename Sender, typename Signal>
    void watch(const Sender *sender, Signal signal)
    {
        connect(sender, signal, this, &RefreshCoalescer::schedule);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void run();

    std::function<void()> m_refresh;
    bool m_scheduled = false;
};
