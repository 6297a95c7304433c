/*
 * Turns lines arriving on a local socket into reload signals. Nothing is accepted before listen().
 * A matching line sets m_pending and posts a zero timer, and the signal is emitted from that
 * timer, back in the event loop, so further matches until then add nothing.
 */
#include "Widget/WidgetReloadListener.h"

#include "Widget/WidgetReloadRequest.h"

#include <QLocalServer>
#include <QLoggingCategory>
#include <QLocalSocket>
#include <QTimer>

Q_LOGGING_CATEGORY(lcWidgetReload, "com.quon.app.widget.reload")

WidgetReloadListener::WidgetReloadListener(QString socketPath, QString kind, QObject *parent)
    : QObject(parent), m_path(std::move(socketPath)), m_line(widgetReloadLine(kind)), m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            socket->setParent(this);
            // Room for a line of 256 bytes and its newline.
            socket->setReadBufferSize(maxLineLength + 1);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readLines(socket); });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // Data may have arrived before readyRead was connected.
            readLines(socket);
        }
    });
}

bool WidgetReloadListener::listen()
{
    if (m_path.isEmpty())
        return false;
    // Clears a socket file left by an earlier run, which would make listen() fail on Unix.
    QLocalServer::removeServer(m_path);
    return m_server->listen(m_path);
}

bool WidgetReloadListener::isReloadLine(const QByteArray &line, const QString &kind)
{
    return line.trimmed() == widgetReloadLine(kind);
}

void WidgetReloadListener::readLines(QLocalSocket *socket)
{
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(maxLineLength + 1);
        // No newline means that the size limit cut the line.
        if (!line.endsWith('\n')) {
            socket->abort();
            return;
        }
        if (line.trimmed() != m_line) {
            qCDebug(lcWidgetReload) << "ignored a line that asks for no reload of this widget";
            continue;
        }
        if (!m_pending) {
            // Requests arriving together are answered once.
            m_pending = true;
            QTimer::singleShot(0, this, [this] {
                m_pending = false;
                emit reloadRequested();
            });
        }
    }
    // 257 bytes without a newline fill the buffer, so the line could never be completed.
    if (socket->bytesAvailable() > maxLineLength)
        socket->abort();
}
