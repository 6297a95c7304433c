/*
 * Finds the per-user socket of the running application and hands it one message, blocking for the
 * connection and again for the write.
 */
#include "Platform/ApplicationSocket.h"

#include "Platform/PrivateFolder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QStandardPaths>

QString applicationSocketFolder()
{
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return privateFolder(base, QStringLiteral("roomwright"));
}

QString applicationSocket() { return applicationSocketFolder() + QStringLiteral("/instance"); }

QByteArray applicationMessage(const QStringList &arguments)
{
    // Compact JSON escapes line breaks inside strings, so the newline added here is the only one
    // and marks the end of the message.
    return QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact) + '\n';
}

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
    // The disconnect may already be complete, and Qt warns when asked to wait on an unconnected
    // socket.
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}
