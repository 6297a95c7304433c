// The widget host's reload socket: which lines ask for a reload, a burst
// answered once, an overlong line ending the connection, and the
// application's request reaching it (or being dropped without a host).
#include "Widget/WidgetReloadListener.h"
#include "Widget/WidgetReloadRequest.h"

#include <QLocalSocket>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

namespace {
const QString kind = QStringLiteral("RoomwrightRoom");

// A listener on a socket in a temporary folder and one client connected.
struct Connection {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("reload"));
    // Members are built in the order written, so the path exists before the listener takes it and
    // the listener exists before the spy attaches. Destruction runs backwards: the client goes
    // first and the folder holding the socket last.
    WidgetReloadListener listener{path, kind};
    QSignalSpy reloaded{&listener, &WidgetReloadListener::reloadRequested};
    QLocalSocket socket;

    bool open()
    {
        if (!listener.listen())
            return false;
        socket.connectToServer(path);
        return socket.waitForConnected(5000);
    }
};

// Counts the listener's notes about lines it ignored while it lives.
struct IgnoredLines {
    // Qt's message handler is a plain function pointer, so the lambda cannot capture; it reaches
    // the count of the living object through this static. Only one such object may live at a time.
    static inline int *counter = nullptr;
    int count = 0;
    QtMessageHandler previous;

    IgnoredLines()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("com.quon.app.widget.reload.debug=true"));
        // Set before the handler is installed, because the handler dereferences it without a
        // check. The destructor keeps the same rule by restoring the previous handler before
        // clearing the pointer.
        counter = &count;
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &message) {
            if (qstrcmp(context.category, "com.quon.app.widget.reload") == 0 && message.startsWith(QStringLiteral("ignored")))
                ++*counter;
        });
    }
    ~IgnoredLines()
    {
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
        counter = nullptr;
    }
};

// Runs the application's request off the main thread, as the application
// does, while the listener's event loop goes on.
bool request(const QString &path, const QString &kind)
{
    QFuture<bool> sent = QtConcurrent::run([path, kind] { return requestWidgetReload(path, kind); });
    // The listener lives on this thread, so blocking on the future would keep it from reading
    // while the request is under way. Slices of up to 10 ms keep both sides moving.
    while (!sent.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return sent.result();
}
} // namespace

class WidgetReloadListenerTest : public QObject {
    Q_OBJECT
private slots:
    void isReloadLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("reload");
        QTest::newRow("reload the widget kind") << QByteArray("reload RoomwrightRoom\n") << true;
        QTest::newRow("without a line break") << QByteArray("reload RoomwrightRoom") << true;
        QTest::newRow("the kind alone") << QByteArray("RoomwrightRoom\n") << false;
        QTest::newRow("another kind") << QByteArray("reload OtherKind\n") << false;
        // Guards against a match by prefix: the kind has to end where the line does.
        QTest::newRow("kind as a prefix") << QByteArray("reload RoomwrightRoomX\n") << false;
        QTest::newRow("another verb") << QByteArray("remove RoomwrightRoom\n") << false;
        QTest::newRow("two spaces") << QByteArray("reload  RoomwrightRoom\n") << false;
        QTest::newRow("verb alone") << QByteArray("reload\n") << false;
        QTest::newRow("empty") << QByteArray("\n") << false;
    }

    void isReloadLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, reload);
        QCOMPARE(WidgetReloadListener::isReloadLine(line, kind), reload);
    }

    void burstIsOneReload()
    {
        Connection rig;
        QVERIFY(rig.open());
        // One write carries four lines, one for another kind and three that match, and the
        // listener is expected to signal once for the three.
        rig.socket.write("reload OtherKind\nreload RoomwrightRoom\nreload RoomwrightRoom\nreload RoomwrightRoom\n");
        QVERIFY(rig.socket.waitForBytesWritten(5000));
        QTRY_COMPARE(rig.reloaded.size(), 1);
        // The wait above returns as soon as the count reaches 1. This extra pass gives a second
        // signal the chance to show up before the count is compared again.
        QCoreApplication::processEvents();
        QCOMPARE(rig.reloaded.size(), 1);
    }

    void overlongLineEndsTheConnection()
    {
        Connection rig;
        QVERIFY(rig.open());
        // The valid line after the overlong one is the real check: the count of 0 below shows that
        // nothing behind the overlong line is acted on.
        rig.socket.write(QByteArray(WidgetReloadListener::maxLineLength + 10, 'x') + "\nreload RoomwrightRoom\n");
        QTRY_COMPARE(rig.socket.state(), QLocalSocket::UnconnectedState);
        QCoreApplication::processEvents();
        QCOMPARE(rig.reloaded.size(), 0);
    }

    void applicationRequestReachesTheHost()
    {
        Connection rig;
        QVERIFY(rig.listener.listen());

        // A request for another kind is read and ignored.
        IgnoredLines ignored;
        QVERIFY(request(rig.path, QStringLiteral("OtherKind")));
        // Waiting for the note proves that the line has been read. Without it, 0 reloads could
        // just mean that the request had not arrived yet.
        QTRY_COMPARE(ignored.count, 1);
        QCoreApplication::processEvents();
        QCOMPARE(rig.reloaded.size(), 0);

        QVERIFY(request(rig.path, kind));
        QTRY_COMPARE(rig.reloaded.size(), 1);
        QCOMPARE(ignored.count, 1);
    }

    void requestWithoutHostIsDropped()
    {
        QTemporaryDir dir;
        // The folder exists but nothing listens at the path, so the request reports false. It can
        // run on this thread because no listener here needs the event loop.
        QVERIFY(!requestWidgetReload(dir.filePath(QStringLiteral("reload")), kind));
        QVERIFY(!requestWidgetReload(QString(), kind));
    }
};

QTEST_GUILESS_MAIN(WidgetReloadListenerTest)
#include "tst_widget_reload_listener.moc"
