// The work area of each monitor from the docks' struts and the window
// manager's own work areas, and X pixels in Qt's coordinates, monitor by
// monitor.
#include "App/DesktopModel.h"

#include <QTest>

using Monitor = DesktopModel::Monitor;
using Screen = DesktopModel::Screen;
using Strut = DesktopModel::Strut;
using Docks = DesktopModel::Docks;

Q_DECLARE_METATYPE(QList<DesktopModel::Screen>)
Q_DECLARE_METATYPE(std::optional<DesktopModel::Docks>)

namespace {
Strut top(int height, int startX, int endX)
{
    Strut strut;
    strut.top = height;
    strut.topStartX = startX;
    strut.topEndX = endX;
    return strut;
}

Strut bottom(int height, int startX, int endX)
{
    Strut strut;
    strut.bottom = height;
    strut.bottomStartX = startX;
    strut.bottomEndX = endX;
    return strut;
}

Strut right(int width, int startY, int endY)
{
    Strut strut;
    strut.right = width;
    strut.rightStartY = startY;
    strut.rightEndY = endY;
    return strut;
}

// A monitor with no room taken by Qt's reckoning (Qt's available geometry
// on X11 with several monitors is the whole monitor).
Screen screen(QRect pixels, qreal ratio = 1)
{
    return {pixels, ratio, QRect(pixels.topLeft(), (QSizeF(pixels.size()) / ratio).toSize())};
}
} // namespace

class DesktopModelTest : public QObject {
    Q_OBJECT
private slots:
    void workAreas_data()
    {
        QTest::addColumn<QList<Screen>>("screens");
        QTest::addColumn<std::optional<Docks>>("docks");
        QTest::addColumn<QList<QRect>>("expected");
        // A laptop of 1280 × 800 on the left, its bottom level with that of
        // an external monitor of 1920 × 1080: 280 pixels of nothing above it.
        const QRect laptop(0, 280, 1280, 800);
        const QRect external(1280, 0, 1920, 1080);
        const QSize beside(3200, 1080);

        QTest::newRow("a top panel on the laptop, below the screen's top")
            << QList{screen(laptop), screen(external)} << std::optional(Docks{beside, {top(309, 0, 1279)}, {}})
            << QList{QRect(0, 309, 1280, 771), external};
        QTest::newRow("a bottom panel on the laptop and a tray at the top of the external one")
            << QList{screen(laptop), screen(external)}
            << std::optional(Docks{beside, {bottom(28, 0, 1279), top(25, 3198, 3199)}, {}})
            << QList{QRect(0, 280, 1280, 772), QRect(1280, 25, 1920, 1055)};
        QTest::newRow("two docks along one edge: the deeper one counts")
            << QList{screen(laptop), screen(external)}
            << std::optional(Docks{beside, {top(25, 3000, 3199), top(40, 1280, 2000)}, {}})
            << QList{laptop, QRect(1280, 40, 1920, 1040)};
        // A band from the screen's top edge passes over the laptop's 280
        // empty pixels only.
        QTest::newRow("a top panel on the external monitor alone, over the whole width")
            << QList{screen(laptop), screen(external)} << std::optional(Docks{beside, {top(28, 0, 3199)}, {}})
            << QList{laptop, QRect(1280, 28, 1920, 1052)};

        // Inner edges: the external monitor above the laptop, a panel at its
        // bottom; the laptop to the left of the external one, a panel along
        // its right side. The band passes over the other monitor whole.
        const QRect below(0, 1080, 1280, 800);
        const QRect above(0, 0, 1920, 1080);
        QTest::newRow("a bottom panel on the upper monitor")
            << QList{screen(below), screen(above)}
            << std::optional(Docks{QSize(1920, 1880), {bottom(1880 - 1052, 0, 1919)}, {}})
            << QList{below, QRect(0, 0, 1920, 1052)};
        QTest::newRow("panels on both sides of the edge between two monitors")
            << QList{screen(below), screen(above)}
            << std::optional(Docks{QSize(1920, 1880), {bottom(1880 - 1052, 0, 1919), top(1108, 0, 1279)}, {}})
            << QList{QRect(0, 1108, 1280, 772), QRect(0, 0, 1920, 1052)};
        const QRect left(0, 0, 1280, 800);
        QTest::newRow("a panel on the right side of the left monitor")
            << QList{screen(left), screen(external)} << std::optional(Docks{beside, {right(3200 - 1232, 0, 799)}, {}})
            << QList{QRect(0, 0, 1232, 800), external};

        // trayer on the laptop at 280 gives a strut of its height alone.
        Strut trayer = top(25, 1278, 1279);
        trayer.window = QRect(1278, 280, 2, 25);
        QTest::newRow("a strut counted from the monitor's top, not the screen's")
            << QList{screen(laptop), screen(external)} << std::optional(Docks{beside, {trayer}, {}})
            << QList{QRect(0, 305, 1280, 775), external};
        QTest::newRow("the window manager's work area of a monitor first")
            << QList{screen(laptop), screen(external)}
            << std::optional(Docks{beside, {top(309, 0, 1279), top(25, 3198, 3199)}, {QRect(0, 320, 1280, 760)}})
            << QList{QRect(0, 320, 1280, 760), QRect(1280, 25, 1920, 1055)};

        // At 1.25 Qt keeps each monitor's origin in pixels and scales from
        // there.
        QTest::newRow("scaled, the panel on the laptop")
            << QList{screen(laptop, 1.25), screen(external, 1.25)}
            << std::optional(Docks{beside, {top(309, 0, 1279), top(25, 3198, 3199)}, {}})
            << QList{QRect(0, 303, 1024, 617), QRect(1280, 20, 1536, 844)};

        // One monitor: Qt reads the window manager's work area, which it
        // may leave at the whole screen as monitors go (xfwm4 does) while
        // the docks reserve their room; or which holds a bar that no dock's
        // strut tells (GNOME Shell's).
        const Screen bar{QRect(0, 0, 1440, 900), 1, QRect(0, 25, 1440, 875)};
        QTest::newRow("one monitor, a bar the window manager's work area leaves out")
            << QList{bar} << std::optional(Docks{QSize(1440, 900), {}, {}}) << QList{QRect(0, 25, 1440, 875)};
        QTest::newRow("one monitor, a dock and the window manager's work area agreeing")
            << QList{bar} << std::optional(Docks{QSize(1440, 900), {top(25, 0, 1439)}, {}})
            << QList{QRect(0, 25, 1440, 875)};
        const Screen whole{QRect(0, 0, 1366, 768), 1.25, QRect(0, 0, 1093, 614)};
        QTest::newRow("one monitor at 1.25, the window manager's work area left whole: the dock's strut")
            << QList{whole} << std::optional(Docks{QSize(1366, 768), {bottom(36, 0, 1365)}, {}})
            << QList{QRect(0, 0, 1093, 586)};
        QTest::newRow("one monitor at 1.25, the window manager's own work area of the monitor")
            << QList{whole} << std::optional(Docks{QSize(1366, 768), {}, {QRect(0, 0, 1366, 732)}})
            << QList{QRect(0, 0, 1093, 586)};
        QTest::newRow("not X11: Qt's") << QList{screen(laptop), Screen{external, 1, QRect(1280, 30, 1920, 1050)}}
                                       << std::optional<Docks>() << QList{laptop, QRect(1280, 30, 1920, 1050)};
    }
    void workAreas()
    {
        QFETCH(QList<Screen>, screens);
        QFETCH(std::optional<Docks>, docks);
        QFETCH(QList<QRect>, expected);
        QList<QRect> found;
        for (const Monitor &monitor : DesktopModel::monitorsFrom(screens, docks))
            found.append(monitor.workArea);
        QCOMPARE(found, expected);
    }

    // _NET_WM_STRUT gives the four depths alone, along the whole edge.
    void anOlderStrutSpansTheWholeEdge()
    {
        const Strut strut = Strut::whole({0, 0, 25, 0}, QSize(3200, 1080));
        QCOMPARE(DesktopModel::workAreaPixels(QRect(1280, 0, 1920, 1080), {strut}, QSize(3200, 1080)),
            QRect(1280, 25, 1920, 1055));
    }

    void fromPixels_data()
    {
        QTest::addColumn<QRect>("pixels");
        QTest::addColumn<QRect>("expected");
        // The laptop at 1.25 on the left, the external monitor at 1.25 to
        // its right: its origin stays at 1280 pixels, where Qt's laptop ends
        // at 1024 points.
        QTest::newRow("an icon on the external monitor") << QRect(3170, 3, 22, 22) << QRect(2792, 2, 18, 18);
        QTest::newRow("an icon on the laptop, below the screen's top") << QRect(1250, 283, 20, 20)
                                                                       << QRect(1000, 282, 16, 16);
        QTest::newRow("on no monitor: as it is") << QRect(100, 100, 20, 20) << QRect(100, 100, 20, 20);
    }
    void fromPixels()
    {
        QFETCH(QRect, pixels);
        QFETCH(QRect, expected);
        const QList<Monitor> monitors = DesktopModel::monitorsFrom(
            {screen(QRect(0, 280, 1280, 800), 1.25), screen(QRect(1280, 0, 1920, 1080), 1.25)}, std::nullopt);
        QCOMPARE(DesktopModel::fromPixels(pixels, monitors), expected);
        QCOMPARE(DesktopModel::fromPixels(pixels.topLeft(), monitors), expected.topLeft());
    }

    // A refresh that finds the desktop as it was says nothing; one that
    // finds another says so once.
    void aRefreshTellsOfChangesOnly()
    {
        QList<Monitor> now{{QRect(0, 0, 1440, 900), QRect(0, 25, 1440, 875), QRect(0, 0, 1440, 900), 1}};
        DesktopModel model([&now] { return now; });
        int changes = 0;
        connect(&model, &DesktopModel::changed, [&changes] { ++changes; });
        model.refresh();
        QCOMPARE(changes, 0);
        now.append({QRect(1440, 0, 1920, 1080), QRect(1440, 0, 1920, 1080), QRect(1440, 0, 1920, 1080), 1});
        model.refresh();
        QCOMPARE(changes, 1);
        QCOMPARE(model.monitorAt(QPoint(2000, 500))->geometry, QRect(1440, 0, 1920, 1080));
        QVERIFY(!model.monitorAt(QPoint(-5, 500)));
        QVERIFY(model.holdingWhole(QRect(1500, 10, 340, 620)));
        QVERIFY2(!model.holdingWhole(QRect(1300, 30, 340, 620)), "across two monitors");
        QVERIFY2(!model.holdingWhole(QRect(100, 10, 340, 620)), "over the top panel");
    }
};

QTEST_GUILESS_MAIN(DesktopModelTest)
#include "tst_desktop_model.moc"
