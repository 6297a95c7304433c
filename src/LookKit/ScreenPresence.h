#pragma once

#include <QObject>

class QWidget;

// Tells when a view comes on the screen inside its window and when it
// leaves it, apart from the window itself being shown and hidden. The panel
// is only ordered out and in; a job tied to a view's coming and going (a
// load, a reset, a new baseline) follows this, never the plain show and hide
// events, which also come with every show and hide of the window.
//
// The view appears at its first show (its window's first show included) and
// disappears when it or an ancestor below its window is hidden: a page
// pushed over or popped, a tab switched, a pane closed. The window being
// hidden and shown again leaves it appeared, as does a view that is its own
// window. A view that is deleted disappears with it: its tasks end with
// their owner. Work that must stop while nothing is seen (a timer, an
// animation) keeps to the plain show and hide events.
//
//   auto *presence = new ScreenPresence(this);     // made with the view, before it shows
//   connect(presence, &ScreenPresence::appeared, this, &Pane::load);
//   connect(presence, &ScreenPresence::disappeared, this, [this] { m_task.reset(); });
class ScreenPresence : public QObject {
    Q_OBJECT
public:
    explicit ScreenPresence(QWidget *view);

    // Between appeared() and disappeared(); the window may be hidden.
    bool isPresent() const { return m_present; }

signals:
    void appeared();
    void disappeared();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_view;
    bool m_present = false;
};
