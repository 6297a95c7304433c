#include "LookKit/ScreenPresence.h"

#include <QEvent>
#include <QWidget>

namespace {

// No widget from `view` up to its window (which is left out) is hidden
// itself: the view stands in its window, shown or not.
bool standsInItsWindow(const QWidget *view)
{
    for (const QWidget *widget = view; !widget->isWindow(); widget = widget->parentWidget()) {
        if (widget->isHidden())
            return false;
    }
    return true;
}

} // namespace

ScreenPresence::ScreenPresence(QWidget *view) : QObject(view), m_view(view)
{
    view->installEventFilter(this);
}

bool ScreenPresence::eventFilter(QObject *watched, QEvent *event)
{
    // The window system's own show and hide (a minimised window) are the
    // window's business alone.
    if (watched != m_view || event->spontaneous())
        return QObject::eventFilter(watched, event);
    // A show reaches the view only when it and its window are both shown:
    // the first after the view stood out of its window brings it on.
    if (event->type() == QEvent::Show && !m_present) {
        m_present = true;
        emit appeared();
    } else if (event->type() == QEvent::Hide && m_present && !standsInItsWindow(m_view)) {
        m_present = false;
        emit disappeared();
    }
    return QObject::eventFilter(watched, event);
}
