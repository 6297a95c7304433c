#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

// Listens on the widget's reload socket. A line naming the widget kind
// asks for a new timeline; other lines are ignored, an overlong line ends
// the connection, and a burst of requests becomes one `reloadRequested`.
class WidgetReloadListener : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype maxLineLength = 256;

    explicit WidgetReloadListener(QString socketPath, QObject *parent = nullptr);

    bool listen();
    // Whether `line` (without its line break) asks for a reload.
    static bool isReloadLine(const QByteArray &line);

signals:
    void reloadRequested();

private:
    void readLines(QLocalSocket *socket);

    QString m_path;
    QLocalServer *m_server = nullptr;
    bool m_pending = false;
};
