/*
 * Keeps the accessibility events Qt sends in one list for the whole process, filled by the handler
 * that listen() installs and filtered by type and role in told() and by object in of().
 */
#include "support/ScreenReaderEvents.h"

#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace ScreenReaderEvents {
namespace {
QList<Event> &events()
{
    static QList<Event> list;
    return list;
}

void record(QAccessibleEvent *event)
{
    // Role and name are copied now, since the interface is asked only while the event is
    // delivered; an event without one is kept with NoRole and an empty name.
    QAccessibleInterface *iface = event->accessibleInterface();
    events().append({event->type(), iface ? iface->role() : QAccessible::NoRole,
        iface ? iface->text(QAccessible::Name) : QString(), event->object()});
}
} // namespace

void listen()
{
    QAccessible::installUpdateHandler(record);
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
}

void clear() { events().clear(); }

const QList<Event> &heard() { return events(); }

QStringList told()
{
    QStringList words;
    for (const Event &event : std::as_const(events()))
        if (event.type == QAccessible::ObjectShow && event.role == QAccessible::Notification)
            words << event.name;
    return words;
}

QList<QAccessible::Event> of(const QObject *object)
{
    QList<QAccessible::Event> kinds;
    for (const Event &event : std::as_const(events()))
        if (event.object == object)
            kinds << event.type;
    return kinds;
}
} // namespace ScreenReaderEvents
