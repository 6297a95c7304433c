#pragma once

#include "Widget/RoomEntry.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

// What the widget plugin offers its host: its kind and names, the families
// it draws, its timeline provider and its views. The host knows the plugin
// only through this interface and the snapshot record.
class RoomWidgetInterface {
public:
    using OpenLink = std::function<void(const QUrl &)>;

    virtual ~RoomWidgetInterface() = default;

    // The kind that the application's reload requests name.
    virtual QString kind() const = 0;
    virtual QString displayName() const = 0;
    virtual QString description() const = 0;
    virtual QList<RoomWidgetFamily> supportedFamilies() const = 0;

    // An entry dated now with the empty record; reads no file.
    virtual RoomEntry placeholder() const = 0;
    // An entry dated now with the record read anew.
    virtual RoomEntry snapshot() const = 0;
    // One entry dated now and the time to ask again.
    virtual RoomTimeline timeline() const = 0;

    // A view of `entry` in `family`; its links go to `open`.
    virtual QWidget *makeView(const RoomEntry &entry, RoomWidgetFamily family, OpenLink open, QWidget *parent) const = 0;
    // Moves the relative-time line of a view made above on to `now`.
    virtual void setNow(QWidget *view, const QDateTime &now) const = 0;
};

#define RoomWidgetInterface_iid "com.quon.roomwright.RoomWidgetInterface/1.0"
Q_DECLARE_INTERFACE(RoomWidgetInterface, RoomWidgetInterface_iid)
