#pragma once

#include "Platform/ApplicationSocket.h"

#include <QObject>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

// One running application per user. The first start listens on a local
// socket in a private folder (ApplicationSocket.h); a later start hands its
// arguments to it and exits, and the desktop widget's host hands it its
// links. What arrives on the socket is untrusted: one line of at most
// `maxMessageBytes` holding a JSON array of strings, read within
// `readTimeoutMs`, or nothing.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr int maxMessageBytes = 64 * 1024;
    static constexpr int maxArguments = 64;
    static constexpr int readTimeoutMs = 2000;

    explicit SingleInstance(QString socketPath = applicationSocket(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // Hands `arguments` to a running instance; true when one took them.
    bool forward(const QStringList &arguments, int timeoutMs = 1000) const;
    // Starts listening (replacing a stale socket file); false when that fails.
    bool listen();

    // The arguments of one message, or nothing when it is malformed.
    static std::optional<QStringList> decode(const QByteArray &line);

signals:
    void argumentsReceived(const QStringList &arguments);

private:
    void accept(QLocalSocket *socket);

    QString m_path;
    QLocalServer *m_server = nullptr;
};
