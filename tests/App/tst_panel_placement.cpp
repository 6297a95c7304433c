// Where the panel hangs as it shows, on which monitor, and when a shown one
// moves as the desktop's monitors and panels change.
#include "App/ControllerPlacement.h"
#include "App/PanelPlacement.h"

#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(QList<DesktopModel::Monitor>)
Q_DECLARE_METATYPE(PanelPlacement::Shown)

namespace {
const QSizeF size(340, 620);
const QPoint none(-1, -1);

DesktopModel::Monitor monitor(QRect pixels, QMargins panels, qreal ratio = 1)
{
    const QRect geometry(pixels.topLeft(), (QSizeF(pixels.size()) / ratio).toSize());
    return DesktopModel::Monitor{geometry, geometry - panels, pixels, ratio};
}

// A laptop with a top panel on the left, an external monitor with a bottom
// panel on its right, at the scale given (X pixels per point).
QList<DesktopModel::Monitor> twoMonitors(qreal ratio = 1)
{
    return {monitor(QRect(0, 0, 1280, 800), QMargins(0, 28, 0, 0), ratio),
        monitor(QRect(1280, 0, 1920, 1080), QMargins(0, 0, 0, 28), ratio)};
}

// One 1440 × 900 monitor whose desktop keeps its panels in `panels`.
QList<DesktopModel::Monitor> oneMonitor(QMargins panels) { return {monitor(QRect(0, 0, 1440, 900), panels)}; }

// The placement over monitors, a tray icon and a pointer the test sets.
struct Desk {
    std::shared_ptr<QList<DesktopModel::Monitor>> monitors;
    std::shared_ptr<QRect> icon = std::make_shared<QRect>();
    std::shared_ptr<QPoint> pointer = std::make_shared<QPoint>();
    DesktopModel model;
    PanelPlacement placement;

    explicit Desk(QList<DesktopModel::Monitor> given, bool wayland = false)
        : monitors(std::make_shared<QList<DesktopModel::Monitor>>(given)), model([m = monitors] { return *m; }),
          placement(model, {[i = icon] { return std::optional(*i); }, [p = pointer] { return *p; }, wayland})
    {
    }
    void change(QList<DesktopModel::Monitor> now)
    {
        *monitors = now;
        model.refresh();
    }
};
} // namespace

class PanelPlacementTest : public QObject {
    Q_OBJECT
private slots:
    // The panel hangs from the icon; else, for a click on it, from the
    // place the tray gives in X pixels, or the pointer on X11; else from the
    // edge where the desktop keeps its panels on the monitor the icon was
    // last seen on, else on the one that holds the desktop's panels, else on
    // the pointer's (on X11), else on the primary.
    void whereItHangs_data()
    {
        QTest::addColumn<QList<DesktopModel::Monitor>>("monitors");
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<QRect>("icon"); // empty: no tray tells a place
        QTest::addColumn<bool>("click");
        QTest::addColumn<QPoint>("clickPlace"); // X pixels
        QTest::addColumn<QPoint>("seenBefore"); // a click's place before, X pixels
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<int>("monitor");
        const QRect bottomIcon(3170, 1054, 22, 22);
        const QRect externalEdge(3168, 1052, 24, 24);
        QList<DesktopModel::Monitor> laptopBare = twoMonitors();
        laptopBare[0].workArea = laptopBare[0].geometry;
        QList<DesktopModel::Monitor> bare = laptopBare;
        bare[1].workArea = bare[1].geometry;
        QTest::newRow("the icon in the external monitor's bottom panel")
            << twoMonitors() << false << bottomIcon << false << none << none << QPoint(100, 400) << bottomIcon << 1;
        QTest::newRow("the icon in the laptop's top panel") << twoMonitors() << false << QRect(1250, 3, 22, 22) << false
                                                            << none << none << QPoint(2000, 400)
                                                            << QRect(1250, 3, 22, 22) << 0;
        QTest::newRow("a click's place in X pixels at 1.25")
            << twoMonitors(1.25) << false << QRect() << true << QPoint(3000, 1070) << none << QPoint(2600, 850)
            << QRect(2644, 844, 24, 24) << 1;
        QTest::newRow("no icon: the edge of the monitor it was last clicked on")
            << twoMonitors() << false << QRect() << false << none << QPoint(3000, 1070) << QPoint(100, 400)
            << externalEdge << 1;
        QTest::newRow("no icon, at 1.25: the edge of the monitor it was last clicked on")
            << twoMonitors(1.25) << false << QRect() << false << none << QPoint(3000, 1070) << QPoint(100, 400)
            << QRect(2784, 836, 24, 24) << 1;
        // Nothing ever told the icon's place: the monitor that holds the
        // desktop's panels, the primary first; without any, the pointer's.
        QTest::newRow("no icon ever: the primary's panel, not the pointer's monitor")
            << twoMonitors() << false << QRect() << false << none << none << QPoint(2000, 400) << QRect() << 0;
        QTest::newRow("no icon ever: the panel of the other monitor, not the pointer's")
            << laptopBare << false << QRect() << false << none << none << QPoint(100, 400) << externalEdge << 1;
        QTest::newRow("no icon ever, no panel: the pointer's monitor")
            << bare << false << QRect() << false << none << none << QPoint(2000, 400) << QRect() << 1;
        QTest::newRow("Wayland, no icon ever, no panel: the primary, not the pointer's")
            << bare << true << QRect() << false << none << none << QPoint(2000, 400) << QRect() << 0;
        QTest::newRow("Wayland, no icon: the monitor it was last clicked on")
            << twoMonitors() << true << QRect() << false << none << QPoint(3000, 1070) << QPoint(100, 400)
            << externalEdge << 1;

        // A click on the icon on one monitor with a top bar; the pointer at
        // the top edge too, away from the place.
        const QList<DesktopModel::Monitor> one = oneMonitor(QMargins(0, 25, 0, 0));
        const QPoint place(300, 35);
        const QPoint pointer(700, 12);
        const QRect underPointer(689, 3, 22, 22);
        const QRect elsewhere(500, 3, 22, 22);
        const QRect atPlace(288, 23, 24, 24);
        const QRect atPointer(688, 0, 24, 24);
        QTest::newRow("X11, the place given") << one << false << QRect() << true << place << none << pointer << atPlace << 0;
        QTest::newRow("Wayland, the place given") << one << true << QRect() << true << place << none << pointer << atPlace << 0;
        QTest::newRow("X11, no place: the pointer") << one << false << QRect() << true << none << none << pointer << atPointer << 0;
        QTest::newRow("Wayland, no place: the top right") << one << true << QRect() << true << none << none << pointer << QRect() << 0;
        QTest::newRow("X11, the icon under the pointer")
            << one << false << underPointer << true << none << none << pointer << underPointer << 0;
        QTest::newRow("X11, the icon's window left behind: the pointer")
            << one << false << elsewhere << true << none << none << pointer << atPointer << 0;
        QTest::newRow("X11, the icon's window left behind: the place given")
            << one << false << elsewhere << true << place << none << pointer << atPlace << 0;
        QTest::newRow("Wayland, the icon") << one << true << elsewhere << true << none << none << pointer << elsewhere << 0;
    }
    void whereItHangs()
    {
        QFETCH(QList<DesktopModel::Monitor>, monitors);
        QFETCH(bool, wayland);
        QFETCH(QRect, icon);
        QFETCH(bool, click);
        QFETCH(QPoint, clickPlace);
        QFETCH(QPoint, seenBefore);
        QFETCH(QPoint, pointer);
        QFETCH(QRect, anchor);
        QFETCH(int, monitor);
        Desk desk(monitors, wayland);
        *desk.pointer = pointer;
        if (seenBefore != none)
            desk.placement.iconSeenAt(seenBefore);
        *desk.icon = icon;
        desk.placement.hangAnew(click, clickPlace == none ? std::nullopt : std::optional(clickPlace));
        QCOMPARE(desk.placement.anchor(), anchor);
        const QRect workArea = monitors.at(monitor).workArea;
        const QRect frame = desk.placement.place(size);
        QCOMPARE(frame, ControllerPlacement::qtFrame(size, anchor, workArea));
        QCOMPARE(desk.placement.frame(size), frame);
        QVERIFY(workArea.contains(frame));
    }

    // With no tray the panel stands where the desktop keeps its panels: at
    // the right end of a bottom or top panel, at the top of a left one, and
    // at the top right of the room a right one leaves. The same for a click
    // on Wayland, where nothing tells the icon's place.
    void withoutATrayAtTheDesktopsPanel_data()
    {
        QTest::addColumn<QMargins>("panels");
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<bool>("click");
        QTest::addColumn<QRect>("frame");
        QTest::newRow("a bottom panel") << QMargins(0, 0, 0, 44) << false << false << QRect(1092, 228, 340, 620);
        QTest::newRow("a bottom panel, clicked on Wayland") << QMargins(0, 0, 0, 44) << true << true << QRect(1092, 228, 340, 620);
        QTest::newRow("a top panel") << QMargins(0, 25, 0, 0) << false << false << QRect(1092, 33, 340, 620);
        QTest::newRow("a top bar and a taller bottom panel") << QMargins(0, 32, 0, 48) << false << false << QRect(1092, 224, 340, 620);
        QTest::newRow("a left panel") << QMargins(64, 0, 0, 0) << false << false << QRect(72, 8, 340, 620);
        QTest::newRow("a right panel") << QMargins(0, 0, 64, 0) << false << false << QRect(1028, 8, 340, 620);
        QTest::newRow("no panel") << QMargins() << false << false << QRect(1092, 8, 340, 620);
    }
    void withoutATrayAtTheDesktopsPanel()
    {
        QFETCH(QMargins, panels);
        QFETCH(bool, wayland);
        QFETCH(bool, click);
        QFETCH(QRect, frame);
        Desk desk(oneMonitor(panels), wayland);
        *desk.pointer = QPoint(700, 450);
        desk.placement.hangAnew(click);
        QCOMPARE(desk.placement.place(size), frame);
    }

    // A shown panel as the desktop changes: it hangs from the icon again
    // where the tray holds it in a panel of the desktop, as a click would;
    // where the tray's window for the icon was left elsewhere (on no
    // monitor, or inside a work area), from the edge where the desktop keeps
    // its panels; where no tray tells a place, the tray has yet to place the
    // icon, or no panel of the desktop reserves room, it stays unless the
    // desktop now crowds it (a panel that
    // takes room where it stands moves it out of that room; its monitor
    // going away brings it onto the other one); with no monitor left, it
    // hides.
    void whenAShownPanelMoves_data()
    {
        QTest::addColumn<QList<DesktopModel::Monitor>>("before");
        QTest::addColumn<QList<DesktopModel::Monitor>>("after");
        QTest::addColumn<QRect>("iconBefore");
        QTest::addColumn<QRect>("iconAfter");
        QTest::addColumn<PanelPlacement::Shown>("shown");
        QTest::addColumn<QRect>("frame");
        using Shown = PanelPlacement::Shown;
        const QRect icon(1250, 3, 22, 22);
        const QRect noIcon;
        const QList<DesktopModel::Monitor> two = twoMonitors();
        QList<DesktopModel::Monitor> dockAbove = two;
        dockAbove[1].workArea.setTop(40);
        QList<DesktopModel::Monitor> crowded = two;
        crowded[0].workArea.setTop(60);
        QList<DesktopModel::Monitor> laptopBelow = two;
        laptopBelow[0] = monitor(QRect(0, 1080, 1280, 800), QMargins(0, 28, 0, 0));
        const QRect movedIcon(1250, 1083, 22, 22);
        const QList<DesktopModel::Monitor> swapped{monitor(QRect(1920, 0, 1280, 800), QMargins(0, 28, 0, 0)),
            monitor(QRect(0, 0, 1920, 1080), QMargins(0, 0, 0, 28))};
        const QList<DesktopModel::Monitor> externalOnly{two.at(1)};
        const QList<DesktopModel::Monitor> twoScaled = twoMonitors(1.25);
        QList<DesktopModel::Monitor> crowdedScaled = twoScaled;
        crowdedScaled[0].workArea.setTop(60);
        const QRect underIcon = ControllerPlacement::qtFrame(size, icon, two[0].workArea);
        const QRect topRight = ControllerPlacement::qtFrame(size, QRect(), two[0].workArea);

        QTest::newRow("a dock along the other monitor's top: under the icon still")
            << two << dockAbove << icon << icon << Shown::moves << underIcon;
        QTest::newRow("a dock reaching below its top: out of it")
            << two << crowded << icon << icon << Shown::moves << QRect(932, 68, 340, 620);
        QTest::newRow("that dock going again: under the icon again")
            << crowded << two << icon << icon << Shown::moves << underIcon;
        QTest::newRow("at 1.25, a dock reaching below its top: out of it")
            << twoScaled << crowdedScaled << icon << icon << Shown::moves << QRect(676, 68, 340, 564);
        QTest::newRow("its monitor moving, its tray with it: under the icon")
            << two << laptopBelow << icon << movedIcon << Shown::moves << QRect(932, 1116, 340, 620);
        QTest::newRow("its monitor moving, the other now holding the panel: under the icon")
            << two << swapped << icon << QRect(3170, 3, 22, 22) << Shown::moves << QRect(2852, 36, 340, 620);
        QTest::newRow("its monitor going, the icon's window left on no monitor: onto the other, at its panel")
            << two << externalOnly << icon << icon << Shown::moves << QRect(2852, 424, 340, 620);
        QTest::newRow("the icon's window left inside the other's work area: at the primary's panel")
            << two << two << icon << QRect(2000, 500, 22, 22) << Shown::moves << topRight;
        QTest::newRow("the icon at the screen's origin, not placed yet: stays")
            << two << dockAbove << icon << QRect(0, 0, 22, 22) << Shown::stays << underIcon;
        QList<DesktopModel::Monitor> bare = two;
        bare[0].workArea = bare[0].geometry;
        bare[1].workArea = bare[1].geometry;
        QTest::newRow("no panel reserving room, as while a shell restarts: stays")
            << two << bare << icon << QRect(1250, 8, 22, 16) << Shown::stays << underIcon;
        QTest::newRow("no tray tells a place, a dock coming elsewhere: stays")
            << two << dockAbove << noIcon << noIcon << Shown::stays << topRight;
        QTest::newRow("no tray tells a place, a dock reaching below its top: out of it")
            << two << crowded << noIcon << noIcon << Shown::moves << QRect(932, 68, 340, 620);
        QTest::newRow("no tray tells a place, that dock going: stays")
            << crowded << two << noIcon << noIcon << Shown::stays << QRect(932, 68, 340, 620);
        QTest::newRow("no monitor left: hides")
            << two << QList<DesktopModel::Monitor>{DesktopModel::Monitor{}} << icon << icon << Shown::hides << underIcon;
    }
    void whenAShownPanelMoves()
    {
        QFETCH(QList<DesktopModel::Monitor>, before);
        QFETCH(QList<DesktopModel::Monitor>, after);
        QFETCH(QRect, iconBefore);
        QFETCH(QRect, iconAfter);
        QFETCH(PanelPlacement::Shown, shown);
        QFETCH(QRect, frame);
        Desk desk(before);
        *desk.icon = iconBefore;
        desk.placement.hangAnew();
        const QRect placed = desk.placement.place(size);
        *desk.icon = iconAfter;
        desk.change(after);
        QCOMPARE(desk.placement.followDesktop(placed), shown);
        QCOMPARE(shown == PanelPlacement::Shown::moves ? desk.placement.place(size) : placed, frame);
    }

    // Where no tray tells a place (a StatusNotifier tray), a change of the
    // monitors hangs a shown panel anew where the desktop keeps its panels,
    // also one that its monitor still holds whole where something else
    // (the window manager, as KWin does) moved it meanwhile.
    void aChangeOfTheMonitorsHangsAPanelWithoutAPlaceAnew()
    {
        const QList<DesktopModel::Monitor> two = twoMonitors();
        Desk desk(two);
        desk.placement.hangAnew();
        const QRect placed = desk.placement.place(size);
        const QRect topRight = ControllerPlacement::qtFrame(size, QRect(), two[0].workArea);
        QCOMPARE(placed, topRight);
        const QRect moved = placed.translated(-600, 100);
        QCOMPARE(desk.placement.followDesktop(moved), PanelPlacement::Shown::stays);
        desk.change({two[0]});
        QCOMPARE(desk.placement.followDesktop(moved), PanelPlacement::Shown::moves);
        QCOMPARE(desk.placement.place(size), topRight);
    }

    // Plasma: the external monitor goes while the panel shows, hung from
    // the edge where the desktop keeps its panels (no tray tells a place);
    // the laptop is alone a moment before plasmashell moves its panel
    // there (along the bottom or the top), and KWin may push the panel
    // meanwhile.
    void aPanelAtTheEdgeFollowsADockThatComesAfterTheMonitors_data()
    {
        QTest::addColumn<QMargins>("dock");
        QTest::addColumn<QRect>("frame");
        QTest::newRow("along the bottom: above it") << QMargins(0, 0, 0, 44) << QRect(932, 128, 340, 620);
        QTest::newRow("along the top: below it") << QMargins(0, 44, 0, 0) << QRect(932, 52, 340, 620);
    }
    void aPanelAtTheEdgeFollowsADockThatComesAfterTheMonitors()
    {
        QFETCH(QMargins, dock);
        QFETCH(QRect, frame);
        const QList<DesktopModel::Monitor> two{
            monitor(QRect(0, 0, 1920, 1080), QMargins()), monitor(QRect(1920, 280, 1280, 800), dock)};
        Desk desk(two);
        desk.placement.hangAnew();
        QRect placed = desk.placement.place(size);
        desk.change({monitor(QRect(0, 0, 1280, 800), QMargins())});
        QCOMPARE(desk.placement.followDesktop(placed), PanelPlacement::Shown::moves);
        placed = desk.placement.place(size);
        QCOMPARE(placed, QRect(932, 8, 340, 620));
        desk.change({monitor(QRect(0, 0, 1280, 800), dock)});
        QCOMPARE(desk.placement.followDesktop(placed.translated(0, 100)), PanelPlacement::Shown::moves);
        QCOMPARE(desk.placement.place(size), frame);
        // Shown anew, it keeps its place as a dock comes or goes.
        desk.placement.hangAnew();
        placed = desk.placement.place(size);
        desk.change({monitor(QRect(0, 0, 1280, 800), dock + QMargins(30, 0, 0, 0))});
        QCOMPARE(desk.placement.followDesktop(placed), PanelPlacement::Shown::stays);
    }

    // The icon's own moves take a shown panel along while it stands where it
    // was placed; once the user has moved it, they leave it there (a change
    // of the desktop still hangs it from the icon).
    void anIconMoveLeavesAPanelTheUserMoved()
    {
        Desk desk(twoMonitors());
        *desk.icon = QRect(1250, 3, 22, 22);
        desk.placement.hangAnew();
        QRect placed = desk.placement.place(size);
        *desk.icon = QRect(1000, 3, 22, 22);
        QCOMPARE(desk.placement.followDesktop(placed, true), PanelPlacement::Shown::moves);
        placed = desk.placement.place(size);
        QCOMPARE(placed, ControllerPlacement::qtFrame(size, QRect(1000, 3, 22, 22), twoMonitors()[0].workArea));
        // A pixel off at a fractional scale is the window system's rounding.
        QCOMPARE(desk.placement.followDesktop(placed.translated(1, -1), true), PanelPlacement::Shown::moves);
        desk.placement.place(size);
        const QRect moved = placed.translated(-200, 100);
        *desk.icon = QRect(800, 3, 22, 22);
        QCOMPARE(desk.placement.followDesktop(moved, true), PanelPlacement::Shown::stays);
        QCOMPARE(desk.placement.followDesktop(moved), PanelPlacement::Shown::moves);
        QCOMPARE(desk.placement.place(size),
            ControllerPlacement::qtFrame(size, QRect(800, 3, 22, 22), twoMonitors()[0].workArea));
    }
};

QTEST_GUILESS_MAIN(PanelPlacementTest)
#include "tst_panel_placement.moc"
