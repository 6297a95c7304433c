// The window watches that hear what the tray's embedded icon follows: a
// tray's announcement on the root window and the tray's window going away.
// Both pass every event on to Qt.
#include "App/X11Desktop.h"

#include <QSignalSpy>
#include <QTest>

#include <xcb/xcb.h>

namespace {
// The tests build their X events by hand and pass them straight to the filters, so these two
// numbers matter only by being equal or not. One more than each stands for another window and
// another message type.
const xcb_window_t watched = 0x600014;
const quint32 manager = 321;
} // namespace

class WindowEventWatchTest : public QObject {
    Q_OBJECT
private slots:
    void theClientMessageWatchHearsItsType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<quint32>("messageType");
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("toTheWindow");
        QTest::addColumn<bool>("heard");
        QTest::newRow("its type") << int(XCB_CLIENT_MESSAGE) << manager << 32 << true << true;
        // The X protocol sets the top bit of the event's type when a client sent it with
        // SendEvent. Here 33 | 0x80 gives 161, and a watch that compared the whole byte would miss
        // the message.
        QTest::newRow("sent by a client") << int(XCB_CLIENT_MESSAGE | 0x80) << manager << 32 << true << true;
        QTest::newRow("another type") << int(XCB_CLIENT_MESSAGE) << manager + 1 << 32 << true << false;
        QTest::newRow("another format") << int(XCB_CLIENT_MESSAGE) << manager << 8 << true << false;
        QTest::newRow("to another window") << int(XCB_CLIENT_MESSAGE) << manager << 32 << false << false;
        QTest::newRow("another event") << int(XCB_PROPERTY_NOTIFY) << manager << 32 << true << false;
    }
    void theClientMessageWatchHearsItsType()
    {
        QFETCH(int, type);
        QFETCH(quint32, messageType);
        QFETCH(int, format);
        QFETCH(bool, toTheWindow);
        QFETCH(bool, heard);
        ClientMessageWatch watch(watched, manager);
        QSignalSpy received(&watch, &ClientMessageWatch::received);
        xcb_client_message_event_t message{};
        message.response_type = uint8_t(type);
        message.type = messageType;
        message.format = uint8_t(format);
        message.window = toTheWindow ? watched : watched + 1;
        // Five 32-bit words fill the 20 bytes a client message carries; the distinct values 10 to
        // 14 also show a swapped or dropped word.
        for (quint32 i = 0; i < 5; ++i)
            message.data.data32[i] = 10 + i;
        QVERIFY(!watch.nativeEventFilter("xcb_generic_event_t", &message, nullptr));
        QCOMPARE(received.size(), heard ? 1 : 0);
        if (heard)
            QCOMPARE(received.constFirst().constFirst().value<QList<quint32>>(), (QList<quint32>{10, 11, 12, 13, 14}));
    }

    void theDestroyWatchHearsItsWindowGo_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("ofTheWindow");
        QTest::addColumn<bool>("heard");
        QTest::newRow("destroyed") << int(XCB_DESTROY_NOTIFY) << true << true;
        QTest::newRow("another window destroyed") << int(XCB_DESTROY_NOTIFY) << false << false;
        // An unmap event begins with the same fields as a destroy event, so the struct below
        // serves both and only the type tells them apart.
        QTest::newRow("unmapped") << int(XCB_UNMAP_NOTIFY) << true << false;
    }
    void theDestroyWatchHearsItsWindowGo()
    {
        QFETCH(int, type);
        QFETCH(bool, ofTheWindow);
        QFETCH(bool, heard);
        DestroyWatch watch(watched);
        QSignalSpy gone(&watch, &DestroyWatch::windowDestroyed);
        xcb_destroy_notify_event_t event{};
        event.response_type = uint8_t(type);
        // This field is the window the event was reported to, and the next one is the window that
        // went away. It stays on the watched window in all rows, so the watch has to compare the
        // other field to pass "another window destroyed".
        event.event = watched;
        event.window = ofTheWindow ? watched : watched + 1;
        // False leaves the event to Qt, also when the watch has used it.
        QVERIFY(!watch.nativeEventFilter("xcb_generic_event_t", &event, nullptr));
        QCOMPARE(gone.size(), heard ? 1 : 0);
    }
};

QTEST_MAIN(WindowEventWatchTest)
#include "tst_window_event_watch.moc"
