#include "App/StatusNotifierItem.h"
#include "support/PrivateSessionBus.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>
#include <utility>

namespace {
const QString watcherName = QStringLiteral("org.kde.StatusNotifierWatcher");

// A StatusNotifierWatcher on the test's private bus, in the test's own
// process, whose host (the tray) may register later than the watcher starts,
// as Plasma's does at a login and GNOME Shell's when it restarts.
class Watcher : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    Watcher(QObject *owner, const QString &address)
        : QDBusAbstractAdaptor(owner), m_bus(QDBusConnection::connectToBus(address, QStringLiteral("watcher")))
    {
        m_bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), owner, QDBusConnection::ExportAdaptors);
        m_bus.registerService(watcherName);
        m_gone = new QDBusServiceWatcher(QString(), m_bus, QDBusServiceWatcher::WatchForUnregistration, this);
        connect(m_gone, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString &service) {
            m_items.removeAll(service);
            m_gone->removeWatchedService(service);
        });
    }
    ~Watcher() override { QDBusConnection::disconnectFromBus(m_bus.name()); }

    QDBusConnection bus() const { return m_bus; }

    bool hostRegistered() const { return m_host; }
    QStringList items() const { return m_items; }
    int protocolVersion() const { return 0; }
    void setHost(bool host)
    {
        m_host = host;
        if (host)
            emit StatusNotifierHostRegistered();
        else
            emit StatusNotifierHostUnregistered();
    }
    // Registrations are answered only once answerHeld() is called, as a
    // watcher still starting up answers (kded at a login).
    bool holdReplies = false;
    int held() const { return int(m_held.size()); }
    void answerHeld()
    {
        for (const QDBusMessage &call : std::exchange(m_held, {})) {
            take(call);
            m_bus.send(call.createReply());
        }
    }

public slots:
    void RegisterStatusNotifierItem(const QString &service, const QDBusMessage &message)
    {
        Q_UNUSED(service);
        if (holdReplies) {
            message.setDelayedReply(true);
            m_held.append(message);
            return;
        }
        take(message);
    }

signals:
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();

private:
    void take(const QDBusMessage &registration)
    {
        if (m_items.contains(registration.service()))
            return;
        m_items.append(registration.service());
        m_gone->addWatchedService(registration.service());
    }

    QList<QDBusMessage> m_held;
    QDBusConnection m_bus;
    QDBusServiceWatcher *m_gone = nullptr;
    bool m_host = false;
    QStringList m_items;
};

// The watcher in a thread of its own, as another program would be: the item
// waits for some of its answers.
class WatcherThread {
public:
    explicit WatcherThread(const QString &address)
    {
        m_thread.start();
        m_owner = new QObject;
        m_owner->moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            m_owner, [this, address] { m_watcher = new Watcher(m_owner, address); }, Qt::BlockingQueuedConnection);
    }
    ~WatcherThread()
    {
        QMetaObject::invokeMethod(m_owner, [this] { delete m_owner; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    void setHost(bool host)
    {
        QMetaObject::invokeMethod(m_watcher, [this, host] { m_watcher->setHost(host); }, Qt::BlockingQueuedConnection);
    }
    QStringList items() const
    {
        QStringList items;
        QMetaObject::invokeMethod(m_watcher, [this, &items] { items = m_watcher->items(); }, Qt::BlockingQueuedConnection);
        return items;
    }
    void holdReplies()
    {
        QMetaObject::invokeMethod(m_watcher, [this] { m_watcher->holdReplies = true; }, Qt::BlockingQueuedConnection);
    }
    int held() const
    {
        int held = 0;
        QMetaObject::invokeMethod(m_watcher, [this, &held] { held = m_watcher->held(); }, Qt::BlockingQueuedConnection);
        return held;
    }
    void answerHeld()
    {
        QMetaObject::invokeMethod(m_watcher, [this] { m_watcher->answerHeld(); }, Qt::BlockingQueuedConnection);
    }

private:
    QThread m_thread;
    QObject *m_owner = nullptr;
    Watcher *m_watcher = nullptr;
};

// Calls `method` of the item as a tray does; its answer, or nothing.
std::optional<QDBusMessage> callItem(const QString &address, const QString &service, const QString &interface,
    const QString &method, const QVariantList &arguments)
{
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("tray"));
    QDBusMessage message = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"), interface, method);
    message.setArguments(arguments);
    // The item answers from this thread's event loop.
    QDBusPendingCallWatcher call(bus.asyncCall(message));
    QSignalSpy finished(&call, &QDBusPendingCallWatcher::finished);
    if (!finished.wait() || call.isError())
        return std::nullopt;
    return call.reply();
}

// The item's property `name` as a tray reads it, or nothing.
std::optional<QVariant> itemProperty(const QString &address, const QString &service, const QString &name)
{
    const std::optional<QDBusMessage> reply = callItem(address, service, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"), {QStringLiteral("org.kde.StatusNotifierItem"), name});
    if (!reply)
        return std::nullopt;
    return qvariant_cast<QDBusVariant>(reply->arguments().constFirst()).variant();
}
} // namespace

class StatusNotifierItemTest : public QObject {
    Q_OBJECT
private:
    PrivateSessionBus m_bus;
    QString m_address;

    // Starts the item beside a watcher whose host shows it; the item's name
    // on the bus once the watcher holds it, else an empty one.
    static QString shownBy(WatcherThread &watcher, StatusNotifierItem &item)
    {
        watcher.setHost(true);
        item.start();
        for (int look = 0; look < 100 && watcher.items().isEmpty(); ++look)
            QTest::qWait(50);
        return watcher.items().value(0);
    }

private slots:
    void initTestCase()
    {
        m_address = m_bus.start();
        QVERIFY2(!m_address.isEmpty(), "dbus-daemon did not start");
    }

    // The tray (the watcher's host) registers after the watcher is up: the
    // item hears it and shows; the host going away hides it; a watcher that
    // comes after the item gets it too.
    void theItemFollowsTheTraysHost()
    {
        auto watcher = std::make_unique<WatcherThread>(m_address);
        StatusNotifierItem item(m_address);
        QSignalSpy shown(&item, &StatusNotifierItem::shownChanged);
        item.start();
        QTRY_VERIFY(item.hasLooked());
        QCOMPARE(watcher->items().size(), 1);
        QVERIFY(!item.isShown());

        watcher->setHost(true);
        QTRY_VERIFY(item.isShown());
        watcher->setHost(false);
        QTRY_VERIFY(!item.isShown());
        QCOMPARE(shown.size(), 2);

        // The watcher restarts, its host with it.
        watcher.reset();
        QTRY_VERIFY(!item.isShown());
        watcher = std::make_unique<WatcherThread>(m_address);
        watcher->setHost(true);
        QTRY_VERIFY(item.isShown());
        QTRY_COMPARE(watcher->items().size(), 1);
    }

    // With no bus to reach (a session started without one) the first look
    // ends all the same, with nothing shown, and says why.
    void withoutABusTheFirstLookEnds()
    {
        const QString nowhere = QStringLiteral("unix:path=%1/no-bus").arg(QDir::tempPath() + QStringLiteral("/roomwright-none"));
        StatusNotifierItem item(nowhere);
        QSignalSpy ended(&item, &StatusNotifierItem::firstLookEnded);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^No D-Bus session bus .*embeds it\\.$")));
        item.start();
        QVERIFY(ended.wait(1000));
        QVERIFY(item.hasLooked());
        QVERIFY(!item.isShown());
        QCOMPARE(ended.size(), 1);
    }

    // A tray that embeds icons itself gets no item; once that tray is gone
    // the item comes back.
    void theItemStaysOutOfATrayThatEmbedsTheIcon()
    {
        auto watcher = std::make_unique<WatcherThread>(m_address);
        watcher->setHost(true);
        StatusNotifierItem item(m_address);
        // The watcher runs in this process.
        auto embedding = std::make_shared<std::optional<quint32>>(quint32(QCoreApplication::applicationPid()));
        item.embedsIcons = [embedding](quint32 process) { return *embedding == process; };
        item.start();
        QTRY_VERIFY(item.hasLooked());
        QVERIFY(!item.isShown());
        QVERIFY(watcher->items().isEmpty());

        *embedding = std::nullopt;
        item.lookAgain();
        QTRY_VERIFY(item.isShown());
        QCOMPARE(watcher->items().size(), 1);

        // The embedding tray starts later: the tray forgets the item.
        *embedding = quint32(QCoreApplication::applicationPid());
        item.lookAgain();
        QTRY_VERIFY(!item.isShown());
        QTRY_VERIFY(watcher->items().isEmpty());
    }

    // A watcher that answers only after the start's wait (kded still
    // starting at a login) takes the item all the same.
    void aWatcherThatAnswersLateGetsTheItem()
    {
        auto watcher = std::make_unique<WatcherThread>(m_address);
        watcher->setHost(true);
        watcher->holdReplies();
        StatusNotifierItem item(m_address);
        item.start(std::chrono::milliseconds(100));
        QTRY_VERIFY(item.hasLooked());
        QVERIFY(!item.isShown());
        // The start's registration, and the one that waits for no answer.
        QTRY_COMPARE(watcher->held(), 2);
        watcher->answerHeld();
        QTRY_VERIFY(item.isShown());
    }

    // While the watcher holds its answer the item's thread goes on: a timer
    // due at the start fires before the first look ends, which ends once
    // the watcher answers.
    void aWatcherThatAnswersSlowlyLeavesTheEventLoopRunning()
    {
        auto watcher = std::make_unique<WatcherThread>(m_address);
        watcher->setHost(true);
        watcher->holdReplies();
        StatusNotifierItem item(m_address);
        std::optional<bool> lookedWhenTheTimerFired;
        QTimer::singleShot(0, &item, [&] { lookedWhenTheTimerFired = item.hasLooked(); });
        // Longer than the test takes: the look ends by the watcher's answer.
        item.start(std::chrono::seconds(20));
        QTRY_VERIFY(lookedWhenTheTimerFired);
        QCOMPARE(*lookedWhenTheTimerFired, false);
        QTRY_COMPARE(watcher->held(), 1);
        QVERIFY(!item.hasLooked());
        watcher->answerHeld();
        QTRY_VERIFY(item.hasLooked());
        QVERIFY(item.isShown());
    }

    // What trays read: a text for every accessible description they ask
    // for, and no menu, so that a right click is sent to the item.
    void theItemAnswersWhatTraysRead()
    {
        WatcherThread watcher(m_address);
        StatusNotifierItem item(m_address);
        const QString service = shownBy(watcher, item);
        QVERIFY(!service.isEmpty());
        for (const char *name : {"IconAccessibleDesc", "AttentionAccessibleDesc", "Title"})
            QCOMPARE(itemProperty(m_address, service, QString::fromLatin1(name)), QVariant(QStringLiteral("Roomwright")));
        QCOMPARE(itemProperty(m_address, service, QStringLiteral("ItemIsMenu")), QVariant(false));
        QCOMPARE(itemProperty(m_address, service, QStringLiteral("Menu")), std::nullopt);
    }

    // A click hands on the place the tray gives and, where the tray gave an
    // X11 activation token first (Plasma), the click's time in it.
    void aClickHandsOnItsPlaceAndTime()
    {
        WatcherThread watcher(m_address);
        StatusNotifierItem item(m_address);
        const QString service = shownBy(watcher, item);
        QVERIFY(!service.isEmpty());
        QSignalSpy clicked(&item, &StatusNotifierItem::clicked);
        const QString interface = QStringLiteral("org.kde.StatusNotifierItem");
        QVERIFY(callItem(m_address, service, interface, QStringLiteral("ProvideXdgActivationToken"),
            {QStringLiteral("vm;1797604508;0;0_TIME8675309")}));
        QVERIFY(callItem(m_address, service, interface, QStringLiteral("Activate"), {1200, 880}));
        QVERIFY(callItem(m_address, service, interface, QStringLiteral("ContextMenu"), {1210, 885}));
        QCOMPARE(clicked.size(), 2);
        QCOMPARE(clicked.at(0), (QVariantList{QPoint(1200, 880), quint32(8675309)}));
        // The token was for that click alone.
        QCOMPARE(clicked.at(1), (QVariantList{QPoint(1210, 885), quint32(0)}));
    }
};

QTEST_GUILESS_MAIN(StatusNotifierItemTest)
#include "tst_status_notifier_item.moc"
