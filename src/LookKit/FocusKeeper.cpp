#include "LookKit/FocusKeeper.h"

#include "LookKit/TabOrder.h"

#include <QApplication>
#include <QHash>
#include <QPointer>
#include <QWidget>

namespace {

// Where a control is: the control, its name and its containers, the
// nearest first up to its window, to find its place again once it is gone.
struct Place {
    QPointer<QWidget> control;
    QString name;
    QList<QPointer<QWidget>> containers;
};

Place placeOf(QWidget *control)
{
    Place place{control, control ? control->objectName() : QString(), {}};
    for (QWidget *widget = control ? control->parentWidget() : nullptr; widget; widget = widget->parentWidget()) {
        place.containers.append(widget);
        if (widget->isWindow())
            break;
    }
    return place;
}

// A view the focus is in, and the control that opened it.
struct Opened {
    QPointer<QWidget> view;
    Place opener;
};

class Keeper : public QObject {
public:
    explicit Keeper(QObject *parent) : QObject(parent)
    {
        connect(qApp, &QApplication::focusChanged, this, &Keeper::focusChanged);
    }

    QWidget *awaited() const { return m_waiting ? m_awaited.control.data() : nullptr; }
    QWidget *home() const { return m_waiting ? m_home.data() : nullptr; }

    void opens(QWidget *view, QWidget *opener)
    {
        Place place;
        if (opener)
            place = placeOf(opener);
        else if (QWidget *focus = QApplication::focusWidget(); m_waiting && focus && focus == m_home)
            place = m_awaited;
        else if (focus && !focus->isWindow())
            place = placeOf(focus);
        else
            return;
        if (!m_openers.contains(view))
            connect(view, &QObject::destroyed, this, [this, view] { m_openers.remove(view); });
        m_openers.insert(view, place);
    }

    bool giveBack(QWidget *view)
    {
        const auto opener = m_openers.constFind(view);
        if (opener == m_openers.cend())
            return false;
        QWidget *focus = view->window()->focusWidget();
        if (focus && focus != view && !view->isAncestorOf(focus) && !focus->isAncestorOf(view))
            return true;
        handBack(*opener);
        return true;
    }

    void release(QWidget *control) { wait(placeOf(control), false); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if ((type == QEvent::Hide || type == QEvent::EnabledChange) && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            QWidget *window = widget->window();
            QWidget *focus = window->focusWidget();
            // Hidden: Qt would ask the root for the next control once every
            // container has been told. Turned off itself: the root has left
            // the focus on it (TabOrder.h).
            const bool gone = type == QEvent::Hide
                ? focus == widget
                : (focus && !focus->isEnabled() && (focus == widget || widget->isAncestorOf(focus)));
            if (gone && !widget->isWindow() && window->isVisible())
                lose(focus);
            else if (m_waiting && m_comesBack)
                comeBack(widget);
        } else if (type == QEvent::Show && m_waiting && m_comesBack && watched->isWidgetType()) {
            comeBack(static_cast<QWidget *>(watched));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void focusChanged(QWidget *, QWidget *now)
    {
        if (now) {
            if (now->isWindow() || (m_waiting && now == m_home))
                return;
            // The focus has moved on in the window it waited in, or the
            // place it waited on is gone.
            if (m_waiting && (!m_home || now->window() == m_home->window()))
                m_waiting = false;
            m_focus = placeOf(now);
            m_focusViews = viewsAround(now);
            return;
        }
        // Cleared to nothing while its window stays shown: a container
        // turned off, or the control deleted. Looked at once Qt is done
        // (a deleted control's containers may be going too).
        if (!m_focus.containers.isEmpty())
            QMetaObject::invokeMethod(this, &Keeper::settle, Qt::QueuedConnection);
    }

    void settle()
    {
        QWidget *window = m_focus.containers.isEmpty() ? nullptr : m_focus.containers.constLast().data();
        if (!window || !window->isVisible() || window->focusWidget())
            return;
        // Waiting there already: waiting on (a place gone since is forgotten).
        if (m_waiting && m_home && m_home->window() == window)
            wait(m_awaited, m_comesBack);
        else
            lose(m_focus, m_focusViews);
    }

    // The views (see opens()) around `control`, the nearest first.
    QList<Opened> viewsAround(QWidget *control) const
    {
        QList<Opened> views;
        for (QWidget *widget = control; widget; widget = widget->parentWidget()) {
            if (const auto opener = m_openers.constFind(widget); opener != m_openers.cend())
                views.append({widget, *opener});
            if (widget->isWindow())
                break;
        }
        return views;
    }

    void lose(QWidget *focus)
    {
        if (m_waiting && focus == m_home)
            wait(m_awaited, m_comesBack);
        else
            lose(placeOf(focus), viewsAround(focus));
    }

    // The focus has left `place`: to the opener of a view that closed with
    // it, else waiting near it.
    void lose(const Place &place, const QList<Opened> &views)
    {
        for (const Opened &opened : views) {
            if (!opened.view || !opened.view->isVisible()) {
                handBack(opened.opener);
                return;
            }
        }
        QWidget *control = place.control;
        // Let go while it stays on and shown: no coming back.
        wait(place, !(control && control->isVisible() && control->isEnabled()));
    }

    void handBack(const Place &opener)
    {
        QWidget *control = opener.control;
        if (control && control->isVisible() && TabOrder::reachable(control))
            control->setFocus(Qt::OtherFocusReason);
        else
            wait(control ? placeOf(control) : opener, true);
    }

    // The focus waits on the nearest container of `place` still shown and
    // on, or goes to a control of its name shown there.
    void wait(const Place &place, bool comesBack)
    {
        QWidget *home = nullptr;
        for (const QPointer<QWidget> &container : place.containers) {
            if (container && container->isVisible() && container->isEnabled()) {
                home = container;
                break;
            }
        }
        if (!home)
            return;
        if (comesBack && !place.name.isEmpty()) {
            const QList<QWidget *> named = home->findChildren<QWidget *>(place.name);
            for (QWidget *standIn : named) {
                if (standIn->isVisible() && TabOrder::reachable(standIn)) {
                    m_waiting = false;
                    standIn->setFocus(Qt::OtherFocusReason);
                    return;
                }
            }
        }
        // A container that lends its focus to another passes it on.
        while (home->focusProxy())
            home = home->focusProxy();
        m_awaited = place;
        m_home = home;
        m_comesBack = comesBack;
        m_waiting = true;
        home->setFocus(Qt::OtherFocusReason);
    }

    // A widget shown or turned on: the control waited for, or one of its
    // name, takes the focus back.
    void comeBack(QWidget *widget)
    {
        const bool same = widget == m_awaited.control;
        const bool standIn = !m_awaited.name.isEmpty() && widget->objectName() == m_awaited.name;
        if (!(same || standIn) || !m_home || !m_home->isAncestorOf(widget) || !TabOrder::reachable(widget)
            || !widget->isVisible() || m_home->window()->focusWidget() != m_home)
            return;
        m_waiting = false;
        widget->setFocus(Qt::OtherFocusReason);
    }

    QHash<const QWidget *, Place> m_openers;
    // The control that has the focus, and the views around it.
    Place m_focus;
    QList<Opened> m_focusViews;
    // While the focus waits: for what, where, and whether it comes back.
    bool m_waiting = false;
    Place m_awaited;
    QPointer<QWidget> m_home;
    bool m_comesBack = true;
};

QPointer<Keeper> &keeper()
{
    static QPointer<Keeper> value;
    return value;
}

} // namespace

namespace FocusKeeper {

void install()
{
    if (keeper() || !qApp)
        return;
    keeper() = new Keeper(qApp);
    qApp->installEventFilter(keeper());
}

bool installed() { return keeper(); }

void opens(QWidget *view, QWidget *opener)
{
    if (keeper() && view)
        keeper()->opens(view, opener);
}

void enter(QWidget *view)
{
    QWidget *first = view->window()->testAttribute(Qt::WA_KeyboardFocusChange) ? TabOrder::first(view) : nullptr;
    if (first)
        first->setFocus(Qt::TabFocusReason);
    else
        view->setFocus(Qt::OtherFocusReason);
}

bool giveBack(QWidget *view) { return keeper() && view && keeper()->giveBack(view); }

void release(QWidget *control)
{
    if (keeper() && control->hasFocus())
        keeper()->release(control);
}

QWidget *awaited() { return keeper() ? keeper()->awaited() : nullptr; }

QWidget *waitingOn() { return keeper() ? keeper()->home() : nullptr; }

} // namespace FocusKeeper
