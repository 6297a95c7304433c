#include "App/WidgetTrace.h"

#include "LookKit/FocusRing.h"
#include "Platform/Logging.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

void WidgetTrace::installIfEnabled(QObject *application)
{
    if (lcUi().isDebugEnabled())
        application->installEventFilter(new WidgetTrace(application));
}

QString WidgetTrace::keyboardLine(QWidget *control)
{
    // The area of what the ring goes around (a search field's capsule).
    const QWidget *widget = FocusRing::framed(control);
    QWidget *window = widget->window();
    const QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
    // What its ancestors inside its window (scroll views, the window) let
    // show of it; a menu is a window of its own, whose parent is elsewhere.
    QRect shown = area;
    for (const QWidget *inner = widget; !inner->isWindow(); inner = inner->parentWidget()) {
        const QWidget *parent = inner->parentWidget();
        shown &= QRect(parent->mapTo(window, QPoint(0, 0)), parent->size());
    }
    // A control Tab stops at inside another one it stops at (a part of a
    // button that takes the focus itself, a control in a view that is a
    // stop of its own) is named by the one around it, inside its window (a
    // menu's parent is elsewhere).
    QString inside;
    for (QWidget *parent = control->isWindow() ? nullptr : control->parentWidget(); parent && !parent->isWindow();
         parent = parent->parentWidget()) {
        if ((parent->focusPolicy() & Qt::TabFocus) && parent->isEnabled() && parent->isVisible()
            && !parent->focusProxy()) {
            inside = QStringLiteral(", inside %1").arg(quintptr(parent), 0, 16);
            break;
        }
    }
    const QString name = control->objectName().isEmpty()
        ? QStringLiteral("(%1)").arg(QString::fromLatin1(control->metaObject()->className()))
        : control->objectName();
    return QStringLiteral("%1 has the keyboard at %2 %3 %4 %5, %6, %7, widget %8%9")
        .arg(name)
        .arg(area.x())
        .arg(area.y())
        .arg(area.width())
        .arg(area.height())
        .arg(shown == area ? QStringLiteral("whole") : QStringLiteral("cut"))
        .arg(FocusRing::current() == control ? QStringLiteral("ringed") : QStringLiteral("no ring"))
        .arg(quintptr(control), 0, 16)
        .arg(inside);
}

void WidgetTrace::tellKeyboard(QWidget *widget)
{
    const QString line = keyboardLine(widget);
    if (line == m_keyboardLine)
        return;
    m_keyboardLine = line;
    qCDebug(lcUi).noquote() << line;
}

bool WidgetTrace::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
        // Told on the next turn, once the control is scrolled into view and
        // its ring placed.
        QTimer::singleShot(0, this, [this, widget = QPointer<QWidget>(static_cast<QWidget *>(watched))] {
            if (widget && widget == QApplication::focusWidget())
                tellKeyboard(widget);
        });
    }
    // The focus widget itself: a container that lends its focus to it (a
    // focus proxy) also says it has the focus.
    if (event->type() == QEvent::Paint && watched == QApplication::focusWidget())
        // Again whenever it shows otherwise: the panel settling to a new
        // screen's size moves it after the focus landed.
        tellKeyboard(static_cast<QWidget *>(watched));
    if (event->type() == QEvent::Paint && watched->isWidgetType() && !watched->objectName().isEmpty()) {
        auto *widget = static_cast<QWidget *>(watched);
        const QPoint centre = widget->mapTo(widget->window(), widget->rect().center());
        Seen &seen = m_seen[widget];
        // A widget at the address of a destroyed one has another name or place.
        if (seen.name != widget->objectName() || seen.centre != centre || seen.size != widget->size()) {
            seen = {widget->objectName(), centre, widget->size()};
            qCDebug(lcUi).noquote() << seen.name << "at" << centre.x() << centre.y() << "size" << seen.size.width()
                                    << seen.size.height();
        }
    }
    return QObject::eventFilter(watched, event);
}
