#include "LookKit/FocusKeeper.h"

#include "LookKit/TabOrder.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace {

// Keeps the focus of a control turned off or hidden near it (see park()).
class Keeper : public QObject {
public:
    explicit Keeper(QObject *parent) : QObject(parent)
    {
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
            if (now != m_home)
                forgetParked();
        });
    }

    // The control the focus waits for, and where it waits (see park()).
    QWidget *parked() const { return m_parked; }
    QWidget *home() const { return m_home; }

    // The focused `control` has been turned off or hidden: the focus waits
    // on the nearest container still shown (no ring there), and goes back
    // to the control when it is shown and on again, or to a control of the
    // same name that takes its place, unless it has moved on meanwhile.
    // Released, it only waits there, and Tab goes on from the control.
    void park(QWidget *control, bool comesBack = true)
    {
        QWidget *home = control->parentWidget();
        while (home && !home->isWindow() && !(home->isVisible() && home->isEnabled()))
            home = home->parentWidget();
        if (!home)
            return;
        const QPointer<QWidget> parked(control);
        const QString name = control->objectName();
        home->setFocus(Qt::OtherFocusReason);
        m_parked = parked;
        m_parkedName = name;
        m_home = home;
        m_comesBack = comesBack;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::EnabledChange:
        case QEvent::Show:
            if (m_home && m_comesBack && watched->isWidgetType())
                comeBack(static_cast<QWidget *>(watched));
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // The parked control, or one of its name, is shown and on again.
    void comeBack(QWidget *widget)
    {
        const bool same = widget == m_parked;
        const bool standIn = !m_parkedName.isEmpty() && widget->objectName() == m_parkedName;
        if (!(same || standIn) || !m_home->isAncestorOf(widget) || !TabOrder::reachable(widget) || !widget->isVisible()
            || m_home->window()->focusWidget() != m_home)
            return;
        forgetParked();
        widget->setFocus(Qt::OtherFocusReason);
    }

    void forgetParked()
    {
        m_parked = nullptr;
        m_parkedName.clear();
        m_home = nullptr;
    }

    QPointer<QWidget> m_parked;
    bool m_comesBack = true;
    QString m_parkedName;
    QPointer<QWidget> m_home;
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

bool keep(QWidget *control)
{
    if (!keeper())
        return false;
    keeper()->park(control);
    return true;
}

void release(QWidget *control)
{
    if (keeper() && control->hasFocus())
        keeper()->park(control, false);
}

QWidget *awaited() { return keeper() ? keeper()->parked() : nullptr; }

QWidget *waitingOn() { return keeper() ? keeper()->home() : nullptr; }

} // namespace FocusKeeper
