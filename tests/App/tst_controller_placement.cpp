// Where the panel goes under the tray icon, in y-up coordinates and after
// the conversion to Qt's.
#include "App/ControllerPlacement.h"

#include <QTest>

#include <limits>

// Checks the arithmetic that places a panel beside a tray icon: the frame in y-up coordinates, the
// choice of anchor, and the frame in Qt's y-down coordinates. Each check is a pair of slots: Qt
// Test runs the _data slot first, then the slot of the same name once for each row. The last pair
// chains the steps, as edgeAnchor feeds anchor and anchor feeds qtFrame. The class has no fields,
// so no row depends on another.
class ControllerPlacementTest : public QObject {
    Q_OBJECT
private slots:
    void frame_data()
    {
        // The values of a row are streamed in the order the columns are added here, and frame()
        // fetches them by these names. A changed name, type or order must be changed in both
        // places.
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QRectF>("anchor");
        QTest::addColumn<QRectF>("visible");
        QTest::addColumn<QRectF>("expected");
        const QRectF screen(0, 0, 1440, 875);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // The icon's middle is 1200 + 12 = 1212, less half the width gives x = 1042. With y
        // upwards the origin is the lower edge: 875 - 8 - 620 = 247.
        QTest::newRow("centred under the item") << QSizeF(340, 620) << QRectF(1200, 875, 24, 25) << screen
                                                << QRectF(1042, 247, 340, 620);
        // Centred, the panel would start at 1412 - 170 = 1242 and run past the screen, so x stops
        // at 1440 - 8 - 340 = 1092.
        QTest::newRow("held at the right inset") << QSizeF(340, 620) << QRectF(1400, 875, 24, 25) << screen
                                                 << QRectF(1092, 247, 340, 620);
        QTest::newRow("held at the left inset") << QSizeF(340, 620) << QRectF(10, 875, 24, 25) << screen
                                                << QRectF(8, 247, 340, 620);
        // With no usable anchor the panel goes to the right end of the top edge, the same place as
        // when held at the right inset.
        QTest::newRow("no anchor") << QSizeF(340, 620) << QRectF() << screen << QRectF(1092, 247, 340, 620);
        // Comparisons with NaN are false, so a range check may let one through by accident. This
        // row expects the place used without an anchor.
        QTest::newRow("not a number") << QSizeF(340, 620) << QRectF(nan, 875, 24, 25) << screen
                                      << QRectF(1092, 247, 340, 620);
        // The height gives way to the 8-point inset at both ends: 575 - 16 = 559.
        QTest::newRow("shortened on a low screen") << QSizeF(340, 700) << QRectF(1200, 575, 24, 25)
                                                   << QRectF(0, 0, 1440, 575) << QRectF(1042, 8, 340, 559);
        // The width is cut the same way, 400 - 16 = 384, which leaves x = 8 as the only place.
        QTest::newRow("narrowed on a slim screen") << QSizeF(540, 300) << QRectF(100, 875, 24, 25)
                                                   << QRectF(0, 0, 400, 875) << QRectF(8, 567, 384, 300);
        // The anchor must sit at the top edge and overlap the area sideways.
        QTest::newRow("too high above the top") << QSizeF(340, 620) << QRectF(600, 976, 24, 25) << screen
                                                << QRectF(1092, 247, 340, 620);
        // The distance runs from the area's top to the anchor's lower edge: 975 - 875 = 100 is
        // accepted, while 976 in the row before is refused.
        QTest::newRow("100 above the top still counts") << QSizeF(340, 620) << QRectF(600, 975, 24, 25) << screen
                                                        << QRectF(442, 247, 340, 620);
        QTest::newRow("below the top edge") << QSizeF(340, 620) << QRectF(600, 848, 24, 25) << screen
                                            << QRectF(1092, 247, 340, 620);
        QTest::newRow("wholly left of the area") << QSizeF(340, 620) << QRectF(-30, 875, 24, 25) << screen
                                                 << QRectF(1092, 247, 340, 620);
        // The anchor spans -24 to 0 and so just meets the area's side, which counts as overlap.
        // The row at -30 ends at -6 and does not.
        QTest::newRow("touching the left side") << QSizeF(340, 620) << QRectF(-24, 875, 24, 25) << screen
                                                << QRectF(8, 247, 340, 620);
        QTest::newRow("wholly right of the area") << QSizeF(340, 620) << QRectF(1441, 875, 24, 25) << screen
                                                  << QRectF(1092, 247, 340, 620);
        // Taking 16 from 10 would give a negative size, so each side is kept at 1. The origin is
        // then 10 - 8 - 1 = 1: the far inset wins over the near one.
        QTest::newRow("no room at all") << QSizeF(340, 620) << QRectF(5, 10, 4, 4) << QRectF(0, 0, 10, 10)
                                        << QRectF(1, 1, 1, 1);
    }
    void frame()
    {
        QFETCH(QSizeF, size);
        QFETCH(QRectF, anchor);
        QFETCH(QRectF, visible);
        QFETCH(QRectF, expected);
        QCOMPARE(ControllerPlacement::frame(size, anchor, visible), expected);
    }

    // The anchor chosen from what is known of the tray icon's place.
    void anchor_data()
    {
        QTest::addColumn<QRect>("trayIcon");
        QTest::addColumn<QPoint>("clickPlace");
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QRect>("expected");
        const QRect icon(1200, 0, 24, 25);
        // Stands for "no point" in the table; anchor() turns it into an empty optional. A real
        // point at (-1, -1) can therefore not be tested here.
        const QPoint none(-1, -1);
        // The three sources lie far apart, so the result shows which one was used.
        QTest::newRow("the tray's geometry first") << icon << QPoint(900, 14) << QPoint(300, 600) << icon;
        // A point becomes a 24 × 24 square around itself: 900 - 12 = 888 and 14 - 12 = 2.
        QTest::newRow("then the click's place") << QRect() << QPoint(900, 14) << QPoint(300, 600) << QRect(888, 2, 24, 24);
        QTest::newRow("then the pointer") << QRect() << none << QPoint(300, 14) << QRect(288, 2, 24, 24);
        QTest::newRow("nothing known") << QRect() << none << none << QRect();
        // A width of 0 makes the rectangle empty although its position is set, so it must not win
        // over the other sources.
        QTest::newRow("an empty geometry is none") << QRect(1200, 0, 0, 25) << none << none << QRect();
    }
    void anchor()
    {
        QFETCH(QRect, trayIcon);
        QFETCH(QPoint, clickPlace);
        QFETCH(QPoint, pointer);
        QFETCH(QRect, expected);
        const auto known = [](QPoint point) { return point == QPoint(-1, -1) ? std::nullopt : std::optional(point); };
        QCOMPARE(ControllerPlacement::anchor(trayIcon, known(clickPlace), known(pointer)), expected);
    }

    // Here y grows downwards, so a panel under a top edge starts at the area's top plus 8: 25 + 8
    // = 33.
    void qtFrame_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("tray at the top") << QSizeF(340, 620) << QRect(1200, 0, 24, 25) << QRect(0, 25, 1440, 875)
                                         << QRect(1042, 33, 340, 620);
        QTest::newRow("no tray geometry") << QSizeF(340, 620) << QRect() << QRect(0, 25, 1440, 875)
                                          << QRect(1092, 33, 340, 620);
        // The area starts at x = 1440, so the limit must include that offset: 1440 + 1600 - 8 -
        // 340 = 2692, below the centred 2742.
        QTest::newRow("second screen to the right") << QSizeF(340, 620) << QRect(2900, 0, 24, 25)
                                                    << QRect(1440, 25, 1600, 875) << QRect(2692, 33, 340, 620);
        // The panel's lower edge is held 8 above the area's bottom: 875 - 8 - 620 = 247.
        QTest::newRow("tray at the bottom opens upwards") << QSizeF(340, 620) << QRect(1200, 875, 24, 25)
                                                          << QRect(0, 0, 1440, 875) << QRect(1042, 247, 340, 620);
        // The icon inside the desktop's panel, which the work area leaves
        // out: a few pixels off the area's edge, still the anchor.
        QTest::newRow("inside a top panel the area leaves out") << QSizeF(340, 620) << QRect(1250, 3, 22, 22)
                                                                << QRect(0, 28, 1440, 872) << QRect(1091, 36, 340, 620);
        QTest::newRow("inside a bottom panel the area leaves out") << QSizeF(340, 620) << QRect(1250, 875, 22, 22)
                                                                   << QRect(0, 0, 1440, 872) << QRect(1091, 244, 340, 620);
        QTest::newRow("low screen shortens") << QSizeF(340, 700) << QRect(1200, 0, 24, 25) << QRect(0, 25, 1440, 575)
                                             << QRect(1042, 33, 340, 559);
        // A tray along a side edge: beside it, 8 points off the panel,
        // level with the icon as far as the panel stays whole.
        const QRect leftOf(64, 0, 1376, 900);
        // Level with the icon means middle to middle: 400 + 12 - 310 = 102. Beside the panel, x is
        // 64 + 8 = 72.
        QTest::newRow("a left panel, the icon half-way down") << QSizeF(340, 620) << QRect(20, 400, 24, 24) << leftOf
                                                              << QRect(72, 102, 340, 620);
        // Centring would give 872 - 310 = 562 and push the foot off the screen, so y stops at 900
        // - 8 - 620 = 272.
        QTest::newRow("a left panel, the icon at its foot") << QSizeF(340, 620) << QRect(20, 860, 24, 24) << leftOf
                                                            << QRect(72, 272, 340, 620);
        QTest::newRow("a left panel, the icon at its head") << QSizeF(340, 620) << QRect(20, 6, 24, 24) << leftOf
                                                            << QRect(72, 8, 340, 620);
        // On this side the panel's right edge keeps the distance: 1376 - 8 - 340 = 1028.
        QTest::newRow("a right panel, the icon half-way down") << QSizeF(340, 620) << QRect(1400, 400, 24, 24)
                                                               << QRect(0, 0, 1376, 900) << QRect(1028, 102, 340, 620);
        QTest::newRow("a left panel on a short screen") << QSizeF(340, 1000) << QRect(20, 400, 24, 24) << leftOf
                                                        << QRect(72, 8, 340, 884);
        QTest::newRow("a left panel on the right monitor") << QSizeF(340, 620) << QRect(1460, 700, 24, 24)
                                                           << QRect(1504, 0, 1856, 1080) << QRect(1512, 402, 340, 620);
    }
    void qtFrame()
    {
        QFETCH(QSizeF, size);
        QFETCH(QRect, anchor);
        QFETCH(QRect, available);
        QFETCH(QRect, expected);
        QCOMPARE(ControllerPlacement::qtFrame(size, anchor, available), expected);
    }

    // Without a place from the tray the panel stands where the desktop
    // keeps its panels: at the right end of the screen's top or bottom edge,
    // whichever the work area leaves more of out, else where a panel on the
    // left keeps it.
    void withoutATrayPlaceAtTheDesktopsPanels_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("a top bar") << QRect(0, 25, 1440, 875) << QRect(1092, 33, 340, 620);
        QTest::newRow("a panel at the bottom") << QRect(0, 0, 1440, 856) << QRect(1092, 228, 340, 620);
        // The area leaves out 32 at the top and 900 - 852 = 48 at the bottom, so the bottom wins:
        // 852 - 8 - 620 = 224.
        QTest::newRow("a top bar and a taller bottom panel") << QRect(0, 32, 1440, 820) << QRect(1092, 224, 340, 620);
        QTest::newRow("a panel on the left") << QRect(64, 0, 1376, 900) << QRect(72, 8, 340, 620);
        // Nothing is left out on any side, and the top right is expected.
        QTest::newRow("no panel") << QRect(0, 0, 1440, 900) << QRect(1092, 8, 340, 620);
    }
    void withoutATrayPlaceAtTheDesktopsPanels()
    {
        QFETCH(QRect, available);
        QFETCH(QRect, expected);
        const QRect screen(0, 0, 1440, 900);
        // The edge needs both rectangles, since the room taken by panels is the difference between
        // them.
        const QRect edge = ControllerPlacement::edgeAnchor(screen, available);
        // The three tray sources are empty, so the anchor can only come from the edge. Only the
        // final frame is compared, which leaves the edge rectangle itself free to change.
        QCOMPARE(ControllerPlacement::qtFrame(QSizeF(340, 620), ControllerPlacement::anchor({}, {}, {}, edge), available),
            expected);
    }
};

// No window system is needed, as the rectangles and points are QtCore types. The moc include below
// belongs to a Q_OBJECT class defined in a .cpp file.
QTEST_GUILESS_MAIN(ControllerPlacementTest)
#include "tst_controller_placement.moc"
