// The plugin library's entry: the widget behind the host's interface.
#include "Widget/RoomwrightWidget.h"

#include <QObject>

class RoomwrightWidgetPlugin : public QObject, public RoomwrightWidget {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID RoomWidgetInterface_iid FILE "roomwright-widget.json")
    Q_INTERFACES(RoomWidgetInterface)
};

#include "RoomwrightWidgetPlugin.moc"
