// The status item over stand-ins for its two icons, on the virtual clock:
// which tray gets the icon as StatusNotifier trays come and go, when the
// panel may first show under it, and its clicks.
#include "App/StatusItem.h"
#include "support/TrayIconStandIns.h"
#include "support/VirtualClock.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

namespace {
using Embedded = TrayIconStandIns::Embedded;
using StatusNotifier = TrayIconStandIns::StatusNotifier;

struct Rig {
    VirtualClock clock;
    Embedded *embedded = new Embedded(clock);
    StatusNotifier *statusNotifier = new StatusNotifier;
    StatusItem item{clock, embedded, statusNotifier};
    Rig()
    {
        embedded->looked = [sn = statusNotifier] { return sn->hasLooked(); };
        item.start();
    }
};
} // namespace

class StatusItemTest : public QObject {
    Q_OBJECT
private slots:
    // Steps: "shown" / "gone" (a StatusNotifier tray shows the icon or stops),
    // "looked" (the first look ends); after each, whether the embedded icon
    // is wanted.
    void theIconIsOnOneTrayAtATime_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<bool>>("embedded");
        QTest::addColumn<bool>("warned");
        QTest::newRow("a StatusNotifier tray at the first look")
            << QStringList{"shown", "looked"} << QList<bool>{false, false} << false;
        QTest::newRow("no tray at the first look: the embedding tray's, whenever one runs")
            << QStringList{"looked"} << QList<bool>{true} << true;
        QTest::newRow("a StatusNotifier tray later, then gone")
            << QStringList{"looked", "shown", "gone"} << QList<bool>{true, false, true} << true;
        QTest::newRow("one that comes and goes during the first look")
            << QStringList{"shown", "gone", "looked"} << QList<bool>{false, false, true} << true;
        QTest::newRow("an embedding tray at the first look")
            << QStringList{"tray", "looked", "shown"} << QList<bool>{false, true, false} << false;
    }
    void theIconIsOnOneTrayAtATime()
    {
        QFETCH(QStringList, steps);
        QFETCH(QList<bool>, embedded);
        QFETCH(bool, warned);
        const QRegularExpression warning(QStringLiteral("^No system tray is running"));
        if (warned)
            QTest::ignoreMessage(QtWarningMsg, warning);
        else
            QTest::failOnWarning(warning);
        Rig rig;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const QString &step = steps.at(i);
            if (step == QLatin1String("tray"))
                rig.embedded->runs = true;
            else if (step == QLatin1String("looked"))
                rig.statusNotifier->endLook();
            else
                rig.statusNotifier->show(step == QLatin1String("shown"));
            QVERIFY2(rig.embedded->isWanted() == embedded.at(i), qPrintable(step));
            QCOMPARE(rig.item.onStatusNotifierTray(), rig.statusNotifier->shown);
        }
        // Never offered before the first look ended (else it docks for a
        // moment into a bridge to StatusNotifier trays).
        QVERIFY(!rig.embedded->offers.contains(false));
    }

    // The first look ends at 0 ms with no StatusNotifier tray, and no
    // embedding tray yet where `trayLater`; the embedding tray takes the icon
    // in at `placedMs` at `place` (an empty one: no tray holds it), then
    // moves it at each of `movedMs` to `moved`; a StatusNotifier tray shows
    // the icon from `shownMs` on.
    void thePanelMayShowOnceTheIconsPlaceHolds_data()
    {
        QTest::addColumn<bool>("trayLater");
        QTest::addColumn<int>("shownMs"); // -1: never
        QTest::addColumn<int>("placedMs"); // -1: never
        QTest::addColumn<QRect>("place");
        QTest::addColumn<QList<int>>("movedMs");
        QTest::addColumn<int>("settledMs");
        const QRect icon(200, 0, 24, 25);
        const QRect origin(0, 0, 22, 22);
        const int settle = StatusItem::settleMs;
        const int limit = StatusItem::settleLimitMs;
        QTest::newRow("placed at once, held") << false << -1 << 0 << icon << QList<int>{} << settle;
        QTest::newRow("placed after a moment") << false << -1 << 60 << icon << QList<int>{} << 60 + settle;
        // GNOME Shell shows an embedded icon at the screen's origin before it
        // moves it to its place, on a busy machine long after.
        QTest::newRow("shown at the origin, then moved")
            << false << -1 << 0 << origin << QList<int>{80} << 80 + settle;
        QTest::newRow("shown at the origin, moved much later")
            << false << -1 << 0 << origin << QList<int>{700} << 700 + settle;
        QTest::newRow("left at the origin: the limit") << false << -1 << 0 << origin << QList<int>{} << limit;
        QTest::newRow("moving on and on: the limit") << false << -1 << 0 << icon << QList<int>{60, 120, 180, 240, 300,
            360, 420, 480, 540, 600, 660, 720, 780, 840, 900, 960, 1020, 1080, 1140, 1200, 1260, 1320, 1380, 1440,
            1500, 1560, 1620, 1680, 1740, 1800, 1860, 1920, 1980} << limit;
        QTest::newRow("never placed: the limit") << false << -1 << -1 << icon << QList<int>{} << limit;
        // A tray still starting at a login takes the icon in a while later.
        QTest::newRow("no tray yet, one later") << true << -1 << 900 << icon << QList<int>{} << 900 + settle;
        QTest::newRow("no tray ever: the limit") << true << -1 << -1 << icon << QList<int>{} << limit;
        // A StatusNotifier tray tells no place: nothing to wait for.
        QTest::newRow("a StatusNotifier tray at the first look") << false << 0 << -1 << icon << QList<int>{} << 0;
        QTest::newRow("a StatusNotifier tray later") << false << 500 << -1 << icon << QList<int>{} << 500;
    }
    void thePanelMayShowOnceTheIconsPlaceHolds()
    {
        QFETCH(bool, trayLater);
        QFETCH(int, shownMs);
        QFETCH(int, placedMs);
        QFETCH(QRect, place);
        QFETCH(QList<int>, movedMs);
        QFETCH(int, settledMs);
        Rig rig;
        QSignalSpy settled(&rig.item, &StatusItem::settled);
        QSignalSpy moved(&rig.item, &StatusItem::moved);
        rig.statusNotifier->shown = shownMs == 0;
        if (trayLater)
            rig.embedded->place = QRect();
        std::optional<int> settledAt;
        const int step = 10;
        for (int ms = 0; ms <= StatusItem::settleLimitMs + 200; ms += step) {
            if (ms == 0)
                rig.statusNotifier->endLook();
            else if (ms == shownMs)
                rig.statusNotifier->show(true);
            if (ms == placedMs)
                rig.embedded->moveTo(place);
            if (movedMs.contains(ms))
                rig.embedded->moveTo(QRect(QPoint(200 + ms, 0), place.size()));
            if (rig.item.isSettled() && !settledAt)
                settledAt = ms;
            rig.clock.advance(std::chrono::milliseconds(step));
        }
        QCOMPARE(settledAt, std::optional(settledMs));
        QCOMPARE(settled.size(), 1);
        // Each place the tray gave is told once (on a StatusNotifier tray the
        // embedded icon is in none).
        if (shownMs < 0)
            QCOMPARE(moved.size(), int(placedMs >= 0 && !place.isEmpty()) + movedMs.size());
    }

    // The StatusNotifier tray gives a place in X pixels (a null one: none);
    // an embedded icon's click is told without one.
    void aClickOnEitherIconIsTold()
    {
        Rig rig;
        QSignalSpy clicked(&rig.item, &StatusItem::clicked);
        emit rig.statusNotifier->clicked(QPoint(700, 12), 4321);
        emit rig.statusNotifier->clicked(QPoint(), 0);
        emit rig.embedded->clicked(QPoint(40, 50), 99);
        QCOMPARE(clicked.size(), 3);
        QCOMPARE(clicked.at(0).at(0).value<std::optional<QPoint>>(), std::optional(QPoint(700, 12)));
        QCOMPARE(clicked.at(0).at(1).toUInt(), 4321u);
        QCOMPARE(clicked.at(1).at(0).value<std::optional<QPoint>>(), std::nullopt);
        QCOMPARE(clicked.at(2).at(0).value<std::optional<QPoint>>(), std::nullopt);
        QCOMPARE(clicked.at(2).at(1).toUInt(), 99u);
    }
};

QTEST_MAIN(StatusItemTest)
#include "tst_status_item.moc"
