#pragma once

#include <QAccessible>
#include <QList>
#include <QString>
#include <QStringList>

// What Qt hands a listening screen reader (its AT-SPI bridge), heard in a
// test: the platform's accessibility is switched on as a screen reader
// switches it on, and every event is kept with its object's role and name
// as they were when it was sent.
//
//   ScreenReaderEvents::listen();     // once, before Accessibility::install()
//   ScreenReaderEvents::clear();
//   button->click();
//   QCOMPARE(ScreenReaderEvents::told(), QStringList{"Paused"});
namespace ScreenReaderEvents {
struct Event {
    QAccessible::Event type;
    QAccessible::Role role;
    QString name;
    const QObject *object;
};

void listen();
void clear();
const QList<Event> &heard();
// The words of the notifications that showed, in order.
QStringList told();
// The kinds of event sent for `object`, in order.
QList<QAccessible::Event> of(const QObject *object);
} // namespace ScreenReaderEvents
