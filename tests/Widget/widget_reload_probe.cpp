// Sends the application's reload request for the kind given (default
// "RoomwrightRoom") to the widget host of this user, as the application
// does after each snapshot write. Exits 1 when no host listens.
#include "Widget/ControllerWidgetSnapshot.h"
#include "Widget/WidgetReloadRequest.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString kind = argc > 1 ? QString::fromLocal8Bit(argv[1]) : ControllerWidgetSnapshot::widgetKind();
    return requestWidgetReload(widgetReloadSocket(), kind) ? 0 : 1;
}
