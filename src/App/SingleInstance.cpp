/*
 * Passes one start's arguments to the instance already running, as a JSON array of strings on one
 * line over a local socket. forward() must have failed before listen() is called, since listen()
 * removes a socket file that blocks its path. Each accepted connection carries one message:
 * accept() bounds its size and time, decode() checks it, and argumentsReceived() hands on the
 * result.
 */
#include "App/SingleInstance.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

SingleInstance::SingleInstance(QString socketPath, QObject *parent) : QObject(parent), m_path(std::move(socketPath)) {}

SingleInstance::~SingleInstance() = default;

std::optional<QStringList> SingleInstance::decode(const QByteArray &line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.trimmed(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    const QJsonArray array = document.array();
    if (array.size() > maxArguments)
        return std::nullopt;
    QStringList arguments;
    for (const QJsonValue &value : array) {
        // One element of another type rejects the whole message; toString() alone would turn it
        // into an empty string.
        if (!value.isString())
            return std::nullopt;
        arguments.append(value.toString());
    }
    return arguments;
}

bool SingleInstance::forward(const QStringList &arguments, int timeoutMs) const
{
    // More than the running one reads: the program alone, which shows it.
    const bool fits = applicationMessage(arguments).size() <= maxMessageBytes;
    return sendToApplication(m_path, fits ? arguments : arguments.mid(0, 1), timeoutMs);
}

bool SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->setMaxPendingConnections(8);
    if (!m_server->listen(m_path)) {
        // Nobody answered on it (forward() failed first): a stale file.
        QLocalServer::removeServer(m_path);
        if (!m_server->listen(m_path))
            return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QLocalSocket *socket = m_server->nextPendingConnection())
            accept(socket);
    });
    return true;
}

void SingleInstance::accept(QLocalSocket *socket)
{
    // The extra byte lets bytesAvailable() reach 65537 and so exceed the limit of 65536 below;
    // without it an overlong line would end only at the timeout.
    socket->setReadBufferSize(maxMessageBytes + 1);
    QPointer<QLocalSocket> guard(socket);
    auto *timeout = new QTimer(socket);
    timeout->setSingleShot(true);
    connect(timeout, &QTimer::timeout, socket, [socket] { socket->abort(); socket->deleteLater(); });
    timeout->start(readTimeoutMs);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, guard] {
        if (!guard)
            return;
        QLocalSocket *socket = guard;
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > maxMessageBytes) {
                socket->abort();
                socket->deleteLater();
            }
            return;
        }
        const QByteArray line = socket->readLine(maxMessageBytes + 1);
        // Closes the connection before the receivers run: bytes after the first line are dropped.
        socket->abort();
        socket->deleteLater();
        if (auto arguments = decode(line))
            emit argumentsReceived(*arguments);
    });
}
