/*
 * Builds the reload line and sends it, blocking the caller for up to 250 ms to connect and as long
 * again to write.
 */
#include "Widget/WidgetReloadRequest.h"

#include "Platform/ApplicationSocket.h"

#include <QLocalSocket>

QString widgetReloadSocket() { return applicationSocketFolder() + QStringLiteral("/widget"); }

// Carries no newline: the sender adds it, and the listener compares trimmed lines.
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
    // True means written, not that a reload followed.
    const bool sent = socket.waitForBytesWritten(250);
    socket.disconnectFromServer();
    return sent;
}
