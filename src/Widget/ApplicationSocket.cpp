/*
 * Hands a list of arguments to the instance socket as one line of JSON.
 */
#include "Widget/ApplicationSocket.h"

#include "Widget/ControllerWidgetSnapshot.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>

QString applicationSocket() { return ControllerWidgetSnapshot::socketFolder() + QStringLiteral("/instance"); }

// Compact JSON escapes line breaks inside strings, so the newline added here is the sole one and
// ends the message.
QByteArray applicationMessage(const QStringList &arguments)
{
    return QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact) + '\n';
}

// Connecting, writing and disconnecting each get the full timeoutMs, so a call can block for about
// three times that.
bool sendToApplication(const QString &socketPath, const QStringList &arguments, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(applicationMessage(arguments));
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}
