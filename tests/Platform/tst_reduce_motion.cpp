// The Reduce Motion preference from its three sources, the desktop portal's
// setting served on a private bus by a stand-in that answers when the check
// says: read without waiting for it, and followed as it changes.
#include "Platform/KeyValueStore.h"
#include "Platform/ReduceMotion.h"
#include "support/PrivateSessionBus.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// The portal's Settings interface: its animation setting as a variant in a
// variant, as the portal sends it; a withheld answer waits for answerHeld().
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // -1: the portal has no such setting.
    int animations = -1;
    bool withhold = false;
    int reads = 0;

    void answerHeld()
    {
        for (const QDBusMessage &call : std::exchange(m_held, {}))
            QDBusConnection(QStringLiteral("portal")).send(answerTo(call));
    }
    void change(bool enabled)
    {
        emit SettingChanged(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"),
            QDBusVariant(enabled));
    }
    int held() const { return int(m_held.size()); }

public slots:
    QDBusVariant Read(const QString &, const QString &)
    {
        ++reads;
        setDelayedReply(true);
        if (withhold)
            m_held.append(message());
        else
            connection().send(answerTo(message()));
        return {};
    }

signals:
    void SettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    QDBusMessage answerTo(const QDBusMessage &call) const
    {
        if (animations < 0)
            return call.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("none"));
        return call.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(animations == 1)))));
    }
    QList<QDBusMessage> m_held;
};
} // namespace

class ReduceMotionTest : public QObject {
    Q_OBJECT
private:
    PrivateSessionBus m_bus;
    QString m_address;
    FakePortal m_portal;
    // The portal's connection, and the preference's.
    QDBusConnection clientBus() const { return QDBusConnection(QStringLiteral("client")); }
    // A call to the portal and its answer, after everything sent before:
    // the answers and signals the portal sent earlier have reached the
    // client, and are taken in on the next turns.
    void roundTrip()
    {
        const bool withheld = std::exchange(m_portal.withhold, false);
        QDBusMessage call = QDBusMessage::createMethodCall(
            portalService, portalPath, QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
        call << QStringLiteral("probe") << QStringLiteral("probe");
        QDBusPendingCallWatcher answer(clientBus().asyncCall(call));
        QSignalSpy finished(&answer, &QDBusPendingCallWatcher::finished);
        QVERIFY(finished.wait());
        m_portal.withhold = withheld;
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase()
    {
        m_address = m_bus.start();
        QVERIFY2(!m_address.isEmpty(), "dbus-daemon did not start");
        QDBusConnection portal = QDBusConnection::connectToBus(m_address, QStringLiteral("portal"));
        QVERIFY(portal.registerService(portalService));
        QVERIFY(portal.registerObject(portalPath, &m_portal, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        QVERIFY(QDBusConnection::connectToBus(m_address, QStringLiteral("client")).isConnected());
    }
    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    }
    void init()
    {
        m_portal.animations = -1;
        m_portal.withhold = false;
        m_portal.reads = 0;
    }

    // The setting first, then the environment, then the portal; the portal is
    // asked only when neither says.
    void theSourcesInTurn_data()
    {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<QByteArray>("environment");
        QTest::addColumn<int>("portal"); // -1 no answer, 0 animations off, 1 on
        QTest::addColumn<bool>("reduce");
        QTest::addColumn<bool>("portalAsked");
        QTest::newRow("nothing") << QVariant() << QByteArray() << -1 << false << true;
        QTest::newRow("portal animations off") << QVariant() << QByteArray() << 0 << true << true;
        QTest::newRow("portal animations on") << QVariant() << QByteArray() << 1 << false << true;
        QTest::newRow("environment wins over portal") << QVariant() << QByteArray("1") << 1 << true << false;
        QTest::newRow("environment off") << QVariant() << QByteArray("false") << 0 << false << false;
        QTest::newRow("unreadable environment") << QVariant() << QByteArray("maybe") << 0 << true << true;
        QTest::newRow("setting wins") << QVariant(false) << QByteArray("yes") << 0 << false << false;
        QTest::newRow("setting as text") << QVariant(QStringLiteral("true")) << QByteArray() << 1 << true << false;
    }
    void theSourcesInTurn()
    {
        QFETCH(QVariant, setting);
        QFETCH(QByteArray, environment);
        QFETCH(int, portal);
        QFETCH(bool, reduce);
        QFETCH(bool, portalAsked);
        MemoryStore settings;
        if (setting.isValid())
            settings.setValue(QStringLiteral("motion/reduce"), setting);
        m_portal.animations = portal;
        ReduceMotion preference(settings, environment, clientBus());
        QCOMPARE(preference.asksPortal(), portalAsked);
        roundTrip();
        QCOMPARE(preference.on(), reduce);
        QCOMPARE(m_portal.reads, portalAsked ? 2 : 1);
    }

    // Nothing waits for the portal: motion is on until it answers, and its
    // answer, however late, comes as a change; so does each change of its
    // setting after, and one heard before the first answer outdates it.
    void thePortalIsFollowedWithoutWaiting()
    {
        MemoryStore settings;
        m_portal.withhold = true;
        m_portal.animations = 0;
        ReduceMotion preference(settings, {}, clientBus());
        QSignalSpy changed(&preference, &ReduceMotion::changed);
        QVERIFY(!preference.on());
        QTRY_COMPARE(m_portal.held(), 1);
        // An answer to a call that was waited for (and given up) would not
        // be heard now.
        m_portal.answerHeld();
        QTRY_VERIFY(preference.on());
        QCOMPARE(changed.size(), 1);

        // Each change of the setting, once: the same value again tells
        // nothing.
        m_portal.change(true);
        m_portal.change(true);
        m_portal.change(false);
        QTRY_COMPARE(changed.size(), 3);
        roundTrip();
        QCOMPARE(changed.size(), 3);
        QVERIFY(preference.on());

        m_portal.withhold = true;
        m_portal.animations = 1;
        ReduceMotion later(settings, {}, clientBus());
        QTRY_COMPARE(m_portal.held(), 1);
        m_portal.change(true);
        m_portal.change(false);
        QTRY_VERIFY(later.on());
        m_portal.answerHeld();
        roundTrip();
        QVERIFY(later.on());
    }
};

QTEST_GUILESS_MAIN(ReduceMotionTest)
#include "tst_reduce_motion.moc"
