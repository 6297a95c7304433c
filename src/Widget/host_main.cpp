// The desktop widget's host: loads the widget plugin, shows its current
// entry in a window below the others, and reloads it when the application
// asks over the reload socket.
#include "Widget/WidgetHost.h"
#include "Widget/WidgetPluginLoader.h"
#include "Widget/WidgetReloadListener.h"
#include "Widget/WidgetReloadRequest.h"

#include <QApplication>
#include <QSettings>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Roomwright"));
    QApplication::setApplicationName(QStringLiteral("roomwright-widget-host"));
    QApplication::setQuitOnLastWindowClosed(false);
    WidgetHost::applyLook();

    const LoadedRoomWidget loaded = loadRoomWidget(widgetPluginFolders());
    if (!loaded.widget) {
        std::fprintf(stderr, "roomwright-widget-host: %s\n", qPrintable(loaded.error));
        return 1;
    }
    const RoomWidgetInterface &widget = *loaded.widget;

    QSettings settings;
    WidgetHost host(widget, settings);
    WidgetReloadListener listener(widgetReloadSocket(), widget.kind());
    QObject::connect(&listener, &WidgetReloadListener::reloadRequested, &host, &WidgetHost::reload);
    if (!listener.listen())
        std::fprintf(stderr, "roomwright-widget-host: cannot listen for reload requests on %s\n",
                     qPrintable(widgetReloadSocket()));
    host.reload();
    host.show();
    return app.exec();
}
