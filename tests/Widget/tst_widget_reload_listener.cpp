// The widget host's reload socket: which lines ask for a reload, a burst
// answered once, and an overlong line ending the connection.
#include "Widget/WidgetReloadListener.h"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
// A listener on a socket in a temporary folder and one client connected.
struct Connection {
    QTemporaryDir dir;
    WidgetReloadListener listener{dir.filePath(QStringLiteral("reload"))};
    QSignalSpy reloaded{&listener, &WidgetReloadListener::reloadRequested};
    QLocalSocket socket;

    bool open()
    {
        if (!listener.listen())
            return false;
        socket.connectToServer(dir.filePath(QStringLiteral("reload")));
        return socket.waitForConnected(5000);
    }
};
} // namespace

class WidgetReloadListenerTest : public QObject {
    Q_OBJECT
private slots:
    void isReloadLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("reload");
        QTest::newRow("the widget kind") << QByteArray("RoomwrightRoom\n") << true;
        QTest::newRow("another kind") << QByteArray("OtherKind\n") << false;
        QTest::newRow("kind as a prefix") << QByteArray("RoomwrightRoomX\n") << false;
        QTest::newRow("empty") << QByteArray("\n") << false;
    }

    void isReloadLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, reload);
        QCOMPARE(WidgetReloadListener::isReloadLine(line), reload);
    }

    void burstIsOneReload()
    {
        Connection rig;
        QVERIFY(rig.open());
        QLocalSocket &socket = rig.socket;
        QSignalSpy &reloaded = rig.reloaded;
        socket.write("OtherKind\nRoomwrightRoom\nRoomwrightRoom\nRoomwrightRoom\n");
        QVERIFY(socket.waitForBytesWritten(5000));
        QTRY_COMPARE(reloaded.size(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(reloaded.size(), 1);
    }

    void overlongLineEndsTheConnection()
    {
        Connection rig;
        QVERIFY(rig.open());
        QLocalSocket &socket = rig.socket;
        QSignalSpy &reloaded = rig.reloaded;
        socket.write(QByteArray(WidgetReloadListener::maxLineLength + 10, 'x') + "\nRoomwrightRoom\n");
        QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
        QCoreApplication::processEvents();
        QCOMPARE(reloaded.size(), 0);
    }
};

QTEST_GUILESS_MAIN(WidgetReloadListenerTest)
#include "tst_widget_reload_listener.moc"
