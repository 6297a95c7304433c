#include "App/WidgetTrace.h"

#include "Platform/Logging.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

void WidgetTrace::installIfEnabled(QObject *application)
{
    if (lcUi().isDebugEnabled())
        application->installEventFilter(new WidgetTrace(application));
}

bool WidgetTrace::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn && watched->isWidgetType() && !watched->objectName().isEmpty())
        qCDebug(lcUi).noquote() << watched->objectName() << "has the keyboard";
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
