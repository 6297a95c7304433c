#pragma once

#include <QString>
#include <QStringList>

class RoomWidgetInterface;

// The widget plugin as the host found it: the widget, or why there is none.
struct LoadedRoomWidget {
    RoomWidgetInterface *widget = nullptr;
    QString error;
};

// The plugin library's file name.
QString widgetPluginFileName();
// Where the host looks for the plugin, in order: the host program's own
// folder (a build tree), then the installed plugin folder, found from the
// program's folder first and by its absolute path second.
QStringList widgetPluginFolders();
// Loads the plugin from the first of `folders` that holds it. It stays
// loaded for the rest of the run.
LoadedRoomWidget loadRoomWidget(const QStringList &folders);
