#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

// Listens on the widget host's reload socket. The line "reload <kind>" for
// the host's widget kind asks for a new timeline; other lines and other
// kinds are ignored, an overlong line ends the connection, and a burst of
// requests becomes one `reloadRequested`.
class WidgetReloadListener : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype maxLineLength = 256;

    WidgetReloadListener(QString socketPath, QString kind, QObject *parent = nullptr);

    bool listen();
    // Whether `line` asks for a reload of the widgets of `kind`.
    static bool isReloadLine(const QByteArray &line, const QString &kind);

signals:
    void reloadRequested();

private:
    void readLines(QLocalSocket *socket);

    QString m_path;
    QByteArray m_line;
    QLocalServer *m_server = nullptr;
    bool m_pending = false;
};
