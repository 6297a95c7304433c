#include "Widget/WidgetReloadRequest.h"

#include <QLocalSocket>

QByteArray widgetReloadLine(const QString &kind)
{
    return "reload " + kind.toUtf8();
}

bool requestWidgetReload(const QString &socketPath, const QString &kind)
{
    if (socketPath.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(250))
        return false;
    socket.write(widgetReloadLine(kind) + '\n');
    const bool sent = socket.waitForBytesWritten(250);
    socket.disconnectFromServer();
    return sent;
}
