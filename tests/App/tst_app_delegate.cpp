// The application delegate on a real session (the preview house, or the
// fake Control API) with the virtual clock: when the panel shows and what
// that does to polling, resizing, links, and the widget's snapshot file.
#include "App/AppDelegate.h"
#include "App/ControllerPanel.h"
#include "App/ControllerPlacement.h"
#include "App/PanelResize.h"
#include "App/StatusItem.h"
#include "App/X11Desktop.h"
#include "AppleMusic/AppleMusicFixtureFramework.h"
#include "AppleMusic/AppleArtistModel.h"
#include "AppleMusic/Views/AppleMusicArtistPane.h"
#include "AppleMusic/Views/AppleMusicPages.h"
#include "AppleMusic/Views/AppleMusicSearchPages.h"
#include "AppleMusic/Views/ConnectAppleMusicView.h"
#include "AppleMusic/Views/LikeCurrentSongButton.h"
#include "BrowserKit/MusicNavigationStack.h"
#include "Controller/ControllerView.h"
#include "MusicBrowser/MusicBrowserView.h"
#include "LookKit/LookKit.h"
#include "LookKit/SheetHost.h"
#include "Session/HouseSession.h"
#include "Session/QuickPicksStore.h"
#include "TrackNotes/TrackNotes.h"
#include "support/AsyncTest.h"
#include "support/EventWatch.h"
#include "support/FakeAppleMusicFramework.h"
#include "support/SessionRig.h"
#include "support/SteppedAnimations.h"
#include "support/TrayIconStandIns.h"
#include "support/UnreachableServices.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

using namespace std::chrono_literals;

namespace {
// The root view when the real one is not asked for: it reports nothing, and
// on a window shorter than the size it is given it gives up room down to
// `leastHeight`.
class PlainRoot : public QWidget {
public:
    int leastHeight = 0;
    QSize minimumSizeHint() const override { return QSize(0, leastHeight); }
};

// A delegate without tray and click monitor, writing its snapshot into a
// temporary folder and counting reload requests.
struct Shell {
    QTemporaryDir folder;
    std::shared_ptr<std::atomic<int>> reloads = std::make_shared<std::atomic<int>>(0);
    bool reduceMotion = false;
    std::unique_ptr<AppDelegate> delegate;
    QList<ControllerWidgetSnapshot> written;
    QPointer<PlainRoot> plainRoot;
    // Where the tray holds the icon (nothing while it has yet to take it in);
    // an empty rectangle: no tray.
    std::shared_ptr<std::optional<QRect>> trayIcon = std::make_shared<std::optional<QRect>>(QRect());
    // The icon shows on a StatusNotifier tray.
    std::shared_ptr<bool> statusNotifier = std::make_shared<bool>(false);
    // The desktop's monitors as the delegate reads them; none: Qt's screen.
    std::shared_ptr<QList<DesktopModel::Monitor>> monitors = std::make_shared<QList<DesktopModel::Monitor>>();
    // The times of the requests to make the panel active on the user's
    // behalf.
    QList<quint32> activations;

    // The root view reports nothing by itself (a PlainRoot), unless
    // `controllerView` asks for the real one (its notes never reach past
    // loopback).
    Shell(HouseSession &session, Clock &clock, QStringList arguments = {QStringLiteral("roomwright")},
        std::shared_ptr<AppleMusicFramework> appleMusic = {}, bool controllerView = false, bool wayland = false,
        std::function<StatusItem *(Clock &, QObject *)> makeStatusItem = {})
    {
        AppEnvironment environment;
        environment.makeStatusItem = std::move(makeStatusItem);
        if (appleMusic)
            environment.makeAppleMusic = [appleMusic](bool) { return appleMusic; };
        environment.arguments = arguments;
        environment.makeSession = [&session](bool, QObject *) { return &session; };
        environment.makeRootView = [this, controllerView](HouseSession &session, ControllerViewHooks hooks) -> QWidget * {
            if (!controllerView)
                return plainRoot = new PlainRoot;
            ControllerViewFactories factories = delegate->rootViewFactories(session);
            factories.makeNotes = UnreachableServices::trackNotes;
            return new ControllerView(session, std::move(hooks), std::move(factories));
        };
        environment.clock = &clock;
        const QString path = folder.filePath(QStringLiteral("controller-widget.json"));
        environment.snapshotFile = [path] { return std::optional<QString>(path); };
        auto counter = reloads;
        environment.reloadWidget = [counter] { ++*counter; };
        environment.reduceMotion = [this] { return reduceMotion; };
        environment.desktop = false;
        environment.trayIconGeometry = [icon = trayIcon] { return *icon; };
        environment.visibility.statusNotifierTray = [tray = statusNotifier] { return *tray; };
        environment.readMonitors = [monitors = monitors] {
            return monitors->isEmpty() ? DesktopModel::qtMonitors() : *monitors;
        };
        environment.visibility.waylandSession = wayland;
        environment.visibility.doubleClickMs = [] { return 400; };
        environment.activateForUser = [this](QWidget *window, quint32 time) {
            if (window == delegate->panel())
                activations.append(time);
        };
        delegate = std::make_unique<AppDelegate>(environment);
        QObject::connect(delegate->snapshotWriter(), &ControllerWidgetSnapshotWriter::snapshotWritten,
            [this](const ControllerWidgetSnapshot &snapshot) { written.append(snapshot); });
    }

    ControllerPanel *panel() const { return delegate->panel(); }
    // The panel's frame for a content size with no tray: at the top right
    // of the screen.
    static QRect frameFor(QSizeF size)
    {
        return ControllerPlacement::qtFrame(size, QRect(), QGuiApplication::primaryScreen()->availableGeometry());
    }
    // A click on the icon, with the pointer on it where a tray shows it, as
    // the tray tells it: a second after the one before by the X server's
    // clock, never part of a double click.
    void clickTray()
    {
        if (*trayIcon && !(*trayIcon)->isEmpty())
            QCursor::setPos((*trayIcon)->center());
        delegate->statusItemClicked(std::nullopt, lastClickTime += 1000);
    }
    quint32 lastClickTime = 0;
    QString file() const { return folder.filePath(QStringLiteral("controller-widget.json")); }
    // Launches and lets the first turn run.
    void launch()
    {
        delegate->applicationDidFinishLaunching();
        QCoreApplication::processEvents();
    }
    // Asks for a new size and walks the resize to its end.
    void resizeFully(SteppedAnimations &animations, QSizeF size)
    {
        delegate->resizeController(size);
        while (delegate->isAnimatingResize())
            animations.step(50);
    }
};

// The size the window system last reported for a window, from its resize
// events.
class ReportedSize : public QObject {
public:
    explicit ReportedSize(QWindow *window) : size(window->size()) { window->installEventFilter(this); }
    QSize size;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            size = static_cast<QResizeEvent *>(event)->size();
        return false;
    }
};

// Stands in for a window manager that gives the panel's window another size
// than the one asked for it, as openbox does at a fractional display scale
// (it rounds to the resize step Qt gives it: here, down to an even number
// of points), or that never answers. The offscreen platform answers at once
// with the size asked; this one takes that answer back and gives its own.
// Qt passes an answer on as a resize when the size changes; one that leaves
// the window as it was reaches the panel only as the window system's
// ConfigureNotify, which it hears through windowAnswered().
class WindowManager : public QObject {
public:
    enum Answers { rounding, silent };
    WindowManager(ControllerPanel *panel, Answers answers)
        : m_panel(panel), m_answers(answers), m_size(panel->windowHandle()->size())
    {
        panel->windowHandle()->installEventFilter(this);
    }
    // The size the window has on screen.
    QSize size() const { return m_size; }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The window system's reports only, not the panel's own word.
        if (event->type() != QEvent::Resize || !event->spontaneous())
            return false;
        if (m_answers == silent)
            return true;
        const QSize reported = static_cast<QResizeEvent *>(event)->size();
        const QSize given(reported.width() & ~1, reported.height() & ~1);
        if (given != reported) {
            m_panel->windowHandle()->resize(given);
            return true;
        }
        const bool kept = given == m_size;
        m_size = given;
        m_panel->windowAnswered();
        return kept;
    }

private:
    ControllerPanel *m_panel;
    Answers m_answers;
    QSize m_size;
};

// A status item over stand-ins for both trays, which it hands out as it
// makes them.
std::function<StatusItem *(Clock &, QObject *)> standInTrays(
    TrayIconStandIns::Embedded *&embedded, TrayIconStandIns::StatusNotifier *&statusNotifier)
{
    return [&embedded, &statusNotifier](Clock &clock, QObject *owner) {
        embedded = new TrayIconStandIns::Embedded(clock);
        statusNotifier = new TrayIconStandIns::StatusNotifier;
        return new StatusItem(clock, embedded, statusNotifier, owner);
    };
}

// Lets queued work run (the widget pass, the writer's hand-back).
void turn()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}
} // namespace

class AppDelegateTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The look the application runs with: its style puts the panel's
        // scroll bar over the content.
        LookKit::apply();
        AppleMusicPages::install(MusicPageFactory::standard());
        installAppleMusicSearchAndLibrary(MusicPageFactory::standard());
    }

    void pollingStaysOffUntilTheFirstShow()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Shell shell(session, h.clock, {QStringLiteral("roomwright"), QStringLiteral("-RoomwrightDemo")});
        QSignalSpy active(shell.delegate.get(), &AppDelegate::becameActive);
        shell.delegate->applicationDidFinishLaunching();
        QVERIFY(!session.pollingEnabled());
        QVERIFY(!shell.panel()->isVisible());
        QCoreApplication::processEvents();
        QVERIFY(shell.panel()->isVisible());
        QVERIFY(session.pollingEnabled());
        QCOMPARE(active.size(), 1);
        // Showing again keeps it on and is not a new activation.
        shell.delegate->showController();
        QVERIFY(shell.panel()->isVisible() && session.pollingEnabled());
        QCOMPARE(active.size(), 1);
        shell.clickTray();
        shell.clickTray();
        QCOMPARE(active.size(), 2);
    }

    // The root view starts the session's start-up before the panel shows;
    // the first show waits for it, within the tray's wait, so that the panel
    // maps at the size the start-up leaves (here the signed-out screen with
    // the note of a discovery that found nothing).
    void theFirstShowWaitsForTheStartUp_data()
    {
        QTest::addColumn<int>("endsAfterMs"); // -1: not within the wait
        QTest::addColumn<bool>("clickedMeanwhile");
        QTest::addColumn<int>("shownAfterMs"); // -1: not shown
        QTest::newRow("ends at once") << 0 << false << 0;
        QTest::newRow("ends after a moment: shown as it ends") << 200 << false << 200;
        QTest::newRow("runs past the wait") << -1 << false << 1000;
        QTest::newRow("a click meanwhile wins") << 200 << true << -1;
    }
    void theFirstShowWaitsForTheStartUp()
    {
        QFETCH(int, endsAfterMs);
        QFETCH(bool, clickedMeanwhile);
        QFETCH(int, shownAfterMs);
        SessionRig h;
        auto gate = std::make_shared<Latch>();
        h.discoveryGate = gate;
        HouseSession &session = h.make({.guest = true});
        Shell shell(session, h.clock, {QStringLiteral("roomwright"), QStringLiteral("-RoomwrightGuest")}, {}, true);
        shell.delegate->applicationDidFinishLaunching();
        std::optional<int> shownAt;
        QRect firstFrame;
        const int step = 20;
        for (int ms = 0; ms <= 1200 && !shownAt; ms += step) {
            if (ms == endsAfterMs)
                gate->fire();
            if (clickedMeanwhile && ms == 40) {
                shell.clickTray(); // shows
                shell.clickTray(); // hides
            }
            turn();
            if (shell.panel()->isVisible()) {
                shownAt = ms;
                firstFrame = shell.panel()->geometry();
            }
            h.clock.advance(std::chrono::milliseconds(step));
        }
        QCOMPARE(shownAt, shownAfterMs < 0 ? std::nullopt : std::optional<int>(shownAfterMs));
        if (endsAfterMs < 0) {
            gate->fire();
            return;
        }
        if (shownAfterMs < 0)
            return;
        QVERIFY(session.note().has_value());
        // Nothing moves once shown: the frame stays.
        turn();
        h.clock.advance(std::chrono::milliseconds(300));
        turn();
        QCOMPARE(shell.panel()->geometry(), firstFrame);
    }

    // A tray that has yet to place the icon holds the first show back past
    // the start-up's wait, for as long as the status item waits for the
    // icon's place.
    void theFirstShowWaitsForTheIconsPlace_data()
    {
        QTest::addColumn<int>("placedMs"); // -1: never
        QTest::addColumn<int>("shownAfterMs");
        QTest::newRow("placed at once") << 0 << StatusItem::settleMs;
        QTest::newRow("placed after the start-up's wait") << 1500 << 1500 + StatusItem::settleMs;
        QTest::newRow("never placed: the status item's limit") << -1 << StatusItem::settleLimitMs;
    }
    void theFirstShowWaitsForTheIconsPlace()
    {
        QFETCH(int, placedMs);
        QFETCH(int, shownAfterMs);
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        TrayIconStandIns::Embedded *embedded = nullptr;
        TrayIconStandIns::StatusNotifier *statusNotifier = nullptr;
        Shell shell(session, h.clock, {QStringLiteral("roomwright")}, {}, false, false,
            standInTrays(embedded, statusNotifier));
        shell.delegate->applicationDidFinishLaunching();
        statusNotifier->endLook();
        std::optional<int> shownAt;
        const int step = 20;
        for (int ms = 0; ms <= StatusItem::settleLimitMs + 200 && !shownAt; ms += step) {
            if (ms == placedMs)
                embedded->moveTo(QRect(1200, 0, 22, 22));
            turn();
            if (shell.panel()->isVisible())
                shownAt = ms;
            h.clock.advance(std::chrono::milliseconds(step));
        }
        QCOMPARE(shownAt, std::optional(shownAfterMs));
    }

    // What changes while the panel is hidden asks for no new layout; the
    // content measures itself as the panel shows, which then maps at that
    // size instead of changing to it.
    void aChangeWhileHiddenIsInPlaceWhenThePanelShows()
    {
        SessionRig h;
        HouseSession &session = h.make({.guest = true});
        Shell shell(session, h.clock, {QStringLiteral("roomwright"), QStringLiteral("-RoomwrightGuest")}, {}, true);
        shell.launch();
        QTRY_VERIFY(shell.panel()->isVisible() && !session.isBootstrapping() && !session.isDiscovering());
        turn();
        // Shown with the discovery's note; hidden, the note goes.
        QVERIFY(session.note().has_value());
        const int before = shell.panel()->height();
        shell.clickTray();
        session.setNote(std::nullopt);
        turn();
        shell.clickTray();
        QVERIFY(shell.panel()->isVisible());
        const QRect shown = shell.panel()->geometry();
        QVERIFY2(shown.height() < before - 30, qPrintable(QStringLiteral("%1 → %2").arg(before).arg(shown.height())));
        turn();
        QCOMPARE(shell.panel()->geometry(), shown);
    }

    void everyHideStopsPolling_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("tray icon") << QStringLiteral("tray click");
        QTest::newRow("Escape") << QStringLiteral("escape");
        QTest::newRow("click in another application") << QStringLiteral("click away");
        QTest::newRow("any other hide") << QStringLiteral("hide");
    }
    void everyHideStopsPolling()
    {
        QFETCH(QString, how);
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Shell shell(session, h.clock);
        shell.launch();
        QVERIFY(shell.panel()->isVisible() && session.pollingEnabled());

        if (how == "tray click") {
            shell.clickTray();
        } else if (how == "escape") {
            QTest::keyClick(shell.panel(), Qt::Key_Escape);
        } else if (how == "click away") {
            const QRect frame = shell.panel()->geometry();
            shell.delegate->outsideClick(frame.bottomLeft() + QPoint(-50, 50));
        } else {
            shell.panel()->hide();
        }
        QVERIFY(!shell.panel()->isVisible());
        QVERIFY(!session.pollingEnabled());

        // The user's next click, well after the one that hid the panel.
        h.clock.advance(std::chrono::seconds(1));
        shell.clickTray();
        QVERIFY(shell.panel()->isVisible() && session.pollingEnabled());
    }

    // The delegate hands what the desktop tells to its visibility rule and
    // does what it decides. A click on the icon that shows the panel asks the
    // window manager to make it active on the user's behalf at the click's
    // time: the click reached us over D-Bus or through the tray, with no
    // input of ours that the window manager would grant Qt's own request on.
    void theDesktopsClicksReachThePanel()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Shell shell(session, h.clock);
        *shell.statusNotifier = true;
        shell.launch();
        QVERIFY(shell.panel()->isVisible());
        const QRect frame = shell.panel()->geometry();
        shell.delegate->outsideClick(frame.center());
        shell.delegate->outsideRelease();
        h.clock.advance(std::chrono::milliseconds(PanelVisibilityRule::trayCallGraceMs));
        turn();
        QVERIFY(shell.panel()->isVisible());

        shell.delegate->outsideClick(frame.bottomLeft() + QPoint(-50, 50));
        shell.delegate->outsideRelease();
        h.clock.advance(std::chrono::milliseconds(PanelVisibilityRule::trayCallGraceMs));
        turn();
        QVERIFY(!shell.panel()->isVisible());
        QVERIFY(!session.pollingEnabled());

        h.clock.advance(std::chrono::milliseconds(PanelVisibilityRule::lateTrayCallMs));
        shell.delegate->statusItemClicked(QPoint(1200, 10), 4242);
        QVERIFY(shell.panel()->isVisible());
        QVERIFY(session.pollingEnabled());
        QCOMPARE(shell.activations, QList<quint32>{4242});
        QVERIFY(shell.delegate->hasHandledStatusClick());

        // The second call of a double click.
        shell.delegate->statusItemClicked(QPoint(1200, 10), 4243);
        QVERIFY(shell.panel()->isVisible());
        h.clock.advance(std::chrono::milliseconds(400));
        shell.delegate->statusItemClicked(QPoint(1200, 10), 4242 + 400);
        QVERIFY(!shell.panel()->isVisible());
        QCOMPARE(shell.activations, QList<quint32>{4242});

        // The places of the tray's call and of a press reach the rule: a
        // press elsewhere just after the call that showed the panel hides it.
        h.clock.advance(std::chrono::milliseconds(400));
        shell.delegate->statusItemClicked(QPoint(1200, 10), 4242 + 800);
        QVERIFY(shell.panel()->isVisible());
        shell.delegate->outsideClick(frame.bottomLeft() + QPoint(-50, 50), QPoint(300, 600));
        shell.delegate->outsideRelease();
        h.clock.advance(std::chrono::milliseconds(PanelVisibilityRule::trayCallGraceMs));
        turn();
        QVERIFY(!shell.panel()->isVisible());

        // On a Wayland session, another application's window made active.
        SessionRig other;
        HouseSession &otherSession = other.make({.preview = true});
        Shell wayland(otherSession, other.clock, {QStringLiteral("roomwright")}, {}, false, true);
        wayland.launch();
        QVERIFY(wayland.panel()->isVisible());
        wayland.delegate->activeWindowChanged(nullptr);
        QVERIFY(!wayland.panel()->isVisible());
    }

    // A shown panel follows the icon and the desktop: a launch show made
    // before the tray placed the icon moves to it as it is placed, and with
    // it as the tray moves it, until the user moves the panel; a change of
    // the monitors or the desktop's panels hangs it from the icon again,
    // moved by the user or not; where the tray's window for the icon is left
    // where no panel of the desktop is, from the edge where the desktop keeps
    // its panels; with no monitor left it hides.
    void aShownPanelFollowsTheIcon()
    {
        const auto monitor = [](QRect pixels, QMargins panels) {
            return DesktopModel::Monitor{pixels, pixels - panels, pixels, 1};
        };
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        TrayIconStandIns::Embedded *embedded = nullptr;
        TrayIconStandIns::StatusNotifier *statusNotifier = nullptr;
        Shell shell(session, h.clock, {QStringLiteral("roomwright")}, {}, false, false,
            standInTrays(embedded, statusNotifier));
        shell.reduceMotion = true;
        *shell.monitors = {monitor(QRect(0, 0, 1280, 800), QMargins(0, 28, 0, 0)),
            monitor(QRect(1280, 0, 1920, 1080), QMargins(0, 0, 0, 28))};
        shell.delegate->desktop()->refresh();
        *shell.trayIcon = std::nullopt;
        QCursor::setPos(2000, 400);
        shell.delegate->applicationDidFinishLaunching();
        statusNotifier->endLook();
        for (int ms = 0; ms <= StatusItem::settleLimitMs && !shell.panel()->isVisible(); ms += 100) {
            turn();
            h.clock.advance(100ms);
        }
        turn();
        QVERIFY(shell.panel()->isVisible());
        const QSizeF size(340, 620);
        const auto laptop = [&shell] { return shell.monitors->at(0).workArea; };
        const auto external = [&shell] { return shell.monitors->at(1).workArea; };
        QCOMPARE(shell.panel()->geometry(), ControllerPlacement::qtFrame(size, QRect(), laptop()));

        // The tray places the icon, then moves it.
        const auto place = [&](QRect icon) {
            *shell.trayIcon = icon;
            embedded->moveTo(icon);
            turn();
        };
        place(QRect(3170, 1054, 22, 22));
        QCOMPARE(shell.panel()->geometry(), ControllerPlacement::qtFrame(size, QRect(3170, 1054, 22, 22), external()));
        place(QRect(2100, 1054, 22, 22));
        QCOMPARE(shell.panel()->geometry(), ControllerPlacement::qtFrame(size, QRect(2100, 1054, 22, 22), external()));

        // The user moves the panel: the icon's moves leave it there.
        const QRect moved = shell.panel()->geometry().translated(-300, -200);
        shell.panel()->setGeometry(moved);
        place(QRect(2400, 1054, 22, 22));
        QCOMPARE(shell.panel()->geometry(), moved);

        // The external monitor's panel grows.
        (*shell.monitors)[1].workArea.setBottom(1080 - 28 - 40 - 1);
        shell.delegate->desktop()->refresh();
        turn();
        QCOMPARE(shell.panel()->geometry(), ControllerPlacement::qtFrame(size, QRect(2400, 1054, 22, 22), external()));

        // The external monitor moves down; the tray's window for the icon
        // stays where it was, now inside its work area.
        (*shell.monitors)[1] = monitor(QRect(1280, 280, 1920, 1080), QMargins(0, 0, 0, 28));
        shell.delegate->desktop()->refresh();
        turn();
        QCOMPARE(shell.panel()->geometry(), ControllerPlacement::qtFrame(size, QRect(), laptop()));
        // The tray moves it to its place.
        place(QRect(2400, 1334, 22, 22));
        QCOMPARE(shell.panel()->geometry(), ControllerPlacement::qtFrame(size, QRect(2400, 1334, 22, 22), external()));

        // No monitor left.
        *shell.monitors = {DesktopModel::Monitor{}};
        shell.delegate->desktop()->refresh();
        turn();
        QVERIFY(!shell.panel()->isVisible());
        QVERIFY(!session.pollingEnabled());
    }

    // The delegate hands the placement what the desktop tells: a click's
    // place from the tray, in X pixels at the scale of its monitor, hangs
    // the panel there; a later show with no icon stands on that monitor;
    // a dock that comes over the shown panel moves it out of its way.
    void theDesktopReachesThePlacement()
    {
        const auto monitor = [](QRect pixels, QMargins panels) {
            const QRect geometry(pixels.topLeft(), (QSizeF(pixels.size()) / 1.25).toSize());
            return DesktopModel::Monitor{geometry, geometry - panels, pixels, 1.25};
        };
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Shell shell(session, h.clock);
        shell.reduceMotion = true;
        *shell.monitors = {monitor(QRect(0, 0, 1280, 800), QMargins(0, 28, 0, 0)),
            monitor(QRect(1280, 0, 1920, 1080), QMargins(0, 0, 0, 28))};
        shell.delegate->desktop()->refresh();
        *shell.statusNotifier = true;
        QCursor::setPos(100, 400);
        shell.launch();
        QCOMPARE(shell.panel()->geometry(), QRect(676, 36, 340, 596));
        shell.clickTray();
        h.clock.advance(1000ms);

        const QRect external = shell.monitors->at(1).workArea;
        shell.delegate->statusItemClicked(QPoint(3000, 1070), 2000);
        QCOMPARE(shell.panel()->geometry(), ControllerPlacement::qtFrame(QSizeF(340, 620), QRect(2644, 844, 24, 24), external));
        h.clock.advance(1000ms);
        shell.delegate->statusItemClicked(QPoint(3000, 1070), 3000);
        QVERIFY(!shell.panel()->isVisible());

        shell.delegate->showController();
        const QRect edge(2784, 836, 24, 24);
        QCOMPARE(shell.panel()->geometry(), ControllerPlacement::qtFrame(QSizeF(340, 620), edge, external));

        (*shell.monitors)[1].workArea.setBottom(external.bottom() - 40);
        shell.delegate->desktop()->refresh();
        turn();
        QCOMPARE(shell.panel()->geometry(),
            ControllerPlacement::qtFrame(QSizeF(340, 620), edge, shell.monitors->at(1).workArea));
        QVERIFY(shell.monitors->at(1).workArea.contains(shell.panel()->geometry()));
    }

    void aClickOnThePanelItselfKeepsItOpen()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Shell shell(session, h.clock);
        shell.launch();
        shell.delegate->outsideClick(shell.panel()->geometry().center());
        QVERIFY(shell.panel()->isVisible());
    }

    void aClickBeforeTheFirstTurnWins()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Shell shell(session, h.clock);
        shell.delegate->applicationDidFinishLaunching();
        shell.clickTray(); // shows
        shell.clickTray(); // hides
        QCoreApplication::processEvents();
        QVERIFY(!shell.panel()->isVisible());
        QVERIFY(!session.pollingEnabled());
    }

    void anOverlayGrowsThePanelAndEscapeClosesItFirst()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Shell shell(session, h.clock);
        shell.launch();
        auto *host = shell.panel()->findChild<SheetHost *>();
        QVERIFY(host);
        auto *sheet = new QWidget;
        sheet->setMinimumSize(500, 900);
        host->present(sheet);
        QTRY_COMPARE(shell.delegate->controllerSize(), QSizeF(500, 900));
        QTest::keyClick(shell.panel(), Qt::Key_Escape);
        QVERIFY(shell.panel()->isVisible());
        QVERIFY(!host->isPresenting());
        QTRY_COMPARE(shell.delegate->controllerSize(), QSizeF(340, 620));
        QTest::keyClick(shell.panel(), Qt::Key_Escape);
        QVERIFY(!shell.panel()->isVisible());
    }

    void theIconFollowsPlayback()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Shell shell(session, h.clock);
        shell.launch();
        shell.clickTray(); // hidden: the icon still follows
        QCOMPARE(shell.delegate->iconSymbol(), QStringLiteral("hifispeaker.fill"));
        session.toggle();
        QCoreApplication::processEvents();
        QCOMPARE(shell.delegate->iconSymbol(), QStringLiteral("hifispeaker"));
    }

    void resizing_data()
    {
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<QSizeF>("request");
        QTest::addColumn<QSizeF>("expected");
        QTest::addColumn<bool>("animates");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double infinity = std::numeric_limits<double>::infinity();
        QTest::newRow("shown: animated") << true << false << QSizeF(540, 680) << QSizeF(540, 680) << true;
        QTest::newRow("hidden: at once") << false << false << QSizeF(540, 680) << QSizeF(540, 680) << false;
        QTest::newRow("reduce motion: at once") << true << true << QSizeF(540, 680) << QSizeF(540, 680) << false;
        QTest::newRow("half a point: ignored") << true << false << QSizeF(340.4, 700.3) << QSizeF(340, 700) << false;
        QTest::newRow("just over half a point") << true << false << QSizeF(340, 700.6) << QSizeF(340, 700.6) << true;
        QTest::newRow("not a number") << true << false << QSizeF(nan, 500) << QSizeF(340, 700) << false;
        QTest::newRow("infinite") << true << false << QSizeF(340, infinity) << QSizeF(340, 700) << false;
        QTest::newRow("zero") << true << false << QSizeF(0, 500) << QSizeF(340, 700) << false;
        QTest::newRow("negative") << true << false << QSizeF(460, -5) << QSizeF(340, 700) << false;
    }
    void resizing()
    {
        QFETCH(bool, visible);
        QFETCH(bool, reduceMotion);
        QFETCH(QSizeF, request);
        QFETCH(QSizeF, expected);
        QFETCH(bool, animates);
        SteppedAnimations animations;
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Shell shell(session, h.clock);
        shell.launch();
        shell.resizeFully(animations, QSizeF(340, 700));
        if (!visible)
            shell.clickTray();
        shell.reduceMotion = reduceMotion;
        const QRect before = shell.panel()->geometry();
        auto *host = qobject_cast<ControllerGlassHost *>(shell.panel()->content());

        shell.delegate->resizeController(request);
        QCOMPARE(shell.delegate->controllerSize(), expected);
        QCOMPARE(shell.delegate->isAnimatingResize(), animates);
        const QRect target = shell.frameFor(expected);
        if (animates) {
            // Over 0.3 s, easing in and out: a small part of the way after a
            // tenth of it, about half at the middle.
            QCOMPARE(shell.panel()->geometry(), before);
            const auto part = [&] {
                const QSize now = shell.panel()->size();
                return double(std::abs(now.width() - before.width()) + std::abs(now.height() - before.height()))
                    / (std::abs(target.width() - before.width()) + std::abs(target.height() - before.height()));
            };
            const bool far = std::abs(target.width() - before.width()) > 100;
            animations.step(30);
            if (far)
                QVERIFY2(part() > 0 && part() < 0.1, qPrintable(QString::number(part())));
            animations.step(120);
            if (far)
                QVERIFY2(part() > 0.4 && part() < 0.6, qPrintable(QString::number(part())));
            animations.step(140);
            QVERIFY(shell.delegate->isAnimatingResize());
            animations.step(10);
            QVERIFY(!shell.delegate->isAnimatingResize());
        }
        QCOMPARE(shell.panel()->geometry(), target);
        // The root view is laid out at the content size.
        QCOMPARE(host->rootView()->size(), expected.toSize());
        // The window manager may not resize the panel: its size is fixed.
        QCOMPARE(shell.panel()->minimumSize(), target.size());
        QCOMPARE(shell.panel()->maximumSize(), target.size());
    }

    void hidingDuringAResizeLandsOnTheNewFrame()
    {
        SteppedAnimations animations;
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Shell shell(session, h.clock);
        shell.launch();
        shell.delegate->resizeController(QSizeF(540, 680));
        animations.step(100);
        QVERIFY(shell.delegate->isAnimatingResize());
        shell.clickTray();
        QVERIFY(!shell.delegate->isAnimatingResize());
        QCOMPARE(shell.panel()->geometry(), shell.frameFor(QSizeF(540, 680)));
        auto *host = qobject_cast<ControllerGlassHost *>(shell.panel()->content());
        QCOMPARE(host->rootView()->size(), QSize(540, 680));
    }

    // A window manager that has just framed the panel reports it at the
    // origin for a moment; a resize then still grows it where it stands.
    void aResizeStartsWhereThePanelWasPlaced()
    {
        SteppedAnimations animations;
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Shell shell(session, h.clock);
        shell.launch();
        const QRect placed = shell.panel()->geometry();
        shell.panel()->move(0, 0);
        shell.delegate->resizeController(QSizeF(340, 700));
        QVERIFY(shell.delegate->isAnimatingResize());
        animations.step(20);
        QCOMPARE(shell.panel()->geometry().topLeft(), placed.topLeft());
        while (shell.delegate->isAnimatingResize())
            animations.step(50);
        QCOMPARE(shell.panel()->geometry(), shell.frameFor(QSizeF(340, 700)));
    }

    // A resize that comes while another walks starts its own walk at once,
    // from the size the panel has then, and takes the whole 0.3 s.
    void aNewResizeWalksOnFromWhereThePanelStands()
    {
        SteppedAnimations animations;
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Shell shell(session, h.clock);
        shell.launch();
        shell.resizeFully(animations, QSizeF(340, 400));
        shell.delegate->resizeController(QSizeF(540, 680));
        animations.step(150);
        const QSize midWay = shell.panel()->size();
        QVERIFY(midWay.width() > 400 && midWay.width() < 480);

        shell.delegate->resizeController(QSizeF(340, 500));
        QVERIFY(shell.delegate->isAnimatingResize());
        QCOMPARE(shell.delegate->controllerSize(), QSizeF(340, 500));
        QCOMPARE(shell.panel()->size(), midWay);
        animations.step(20);
        QVERIFY(shell.panel()->width() < midWay.width());
        QVERIFY(shell.panel()->width() > 340);
        // The first walk would have ended by now; this one goes on.
        animations.step(250);
        QVERIFY(shell.delegate->isAnimatingResize());
        animations.step(40);
        QVERIFY(!shell.delegate->isAnimatingResize());
        QCOMPARE(shell.panel()->geometry(), shell.frameFor(QSizeF(340, 500)));
        auto *host = qobject_cast<ControllerGlassHost *>(shell.panel()->content());
        QCOMPARE(host->rootView()->size(), QSize(340, 500));
    }

    // While the panel walks to a new size, each size shows only once the
    // window system has given the window that size: until then nothing is
    // painted and the cut stays; then the content, laid out for that very
    // size (never for the end size and cut by the window), is drawn whole
    // and the window cut round to it, with no scroll bar. Once the walk
    // ends, a content taller than the screen scrolls again.
    void aResizeWalksWithTheContentLaidOutForEachStep_data()
    {
        QTest::addColumn<QSizeF>("from");
        QTest::addColumn<QSizeF>("to");
        QTest::addColumn<bool>("scrollsAfter");
        QTest::newRow("a note grows by a line") << QSizeF(340, 394) << QSizeF(340, 409) << false;
        QTest::newRow("a long note") << QSizeF(340, 344) << QSizeF(340, 439) << false;
        QTest::newRow("the note goes") << QSizeF(340, 409) << QSizeF(340, 394) << false;
        QTest::newRow("wider and taller") << QSizeF(340, 394) << QSizeF(540, 480) << false;
        QTest::newRow("narrower") << QSizeF(540, 680) << QSizeF(340, 700) << false;
        QTest::newRow("taller than the screen") << QSizeF(340, 394) << QSizeF(340, 3000) << true;
    }
    void aResizeWalksWithTheContentLaidOutForEachStep()
    {
        QFETCH(QSizeF, from);
        QFETCH(QSizeF, to);
        QFETCH(bool, scrollsAfter);
        SteppedAnimations animations;
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Shell shell(session, h.clock);
        shell.launch();
        // A content taller than the screen that gives up no room.
        if (scrollsAfter)
            shell.plainRoot->leastHeight = int(to.height());
        ControllerPanel *panel = shell.panel();
        panel->compositing = [] { return false; };
        shell.resizeFully(animations, from);
        turn();
        // The window system has given the window that size.
        QTRY_VERIFY(panel->updatesEnabled());
        auto *host = qobject_cast<ControllerGlassHost *>(panel->content());
        QScrollArea *scroll = host->scrollView();
        QWidget *root = host->rootView();
        const ReportedSize window(panel->windowHandle());
        QCOMPARE(window.size, panel->size());
        const int screenHeight = shell.frameFor(QSizeF(340, 100000)).height();
        // Each paint of the content, with its size and the window's then.
        QList<std::pair<QSize, QSize>> paints;
        EventWatch watch(root, QEvent::Paint, [&] { paints.append({root->size(), window.size}); });

        shell.delegate->resizeController(to);
        int steps = 0;
        for (bool walking = shell.delegate->isAnimatingResize(); walking; ++steps) {
            const QRegion cutBefore = panel->mask();
            const qsizetype paintedBefore = paints.size();
            const QSize sizeBefore = panel->size();
            // The panel takes its next size; the window system answers after.
            animations.advanceBy(20);
            walking = shell.delegate->isAnimatingResize();
            const QString at = QStringLiteral("step %1 at %2×%3, the window %4×%5, the content %6×%7")
                                   .arg(steps)
                                   .arg(panel->width())
                                   .arg(panel->height())
                                   .arg(window.size.width())
                                   .arg(window.size.height())
                                   .arg(root->width())
                                   .arg(root->height());
            if (window.size != panel->size()) {
                // Asked: what shows stays.
                QVERIFY2(!panel->updatesEnabled(), qPrintable(at));
                root->update();
                QCoreApplication::sendPostedEvents();
                QVERIFY2(paints.size() == paintedBefore, qPrintable(at));
                QVERIFY2(panel->mask() == cutBefore, qPrintable(at));
            }
            // Answered: the content has the window's size and is drawn whole
            // for it, the window cut round to it.
            QTRY_VERIFY2(window.size == panel->size() && panel->updatesEnabled(), qPrintable(at));
            turn();
            if (root->height() <= screenHeight)
                QVERIFY2(root->size() == window.size, qPrintable(at));
            else
                QVERIFY2(root->width() == window.size.width() && window.size.height() == screenHeight, qPrintable(at));
            QVERIFY2(panel->size() == sizeBefore || paints.size() > paintedBefore, qPrintable(at));
            const QRect cut = panel->mask().boundingRect();
            QVERIFY2(cut == panel->rect(), qPrintable(at));
            for (const QPoint corner : {cut.topLeft(), cut.topRight(), cut.bottomLeft(), cut.bottomRight()})
                QVERIFY2(!panel->mask().contains(corner), qPrintable(at + QStringLiteral(": a square corner")));
            if (walking) {
                QVERIFY2(!scroll->verticalScrollBar()->isVisible(), qPrintable(at));
                QVERIFY2(!scroll->horizontalScrollBar()->isVisible(), qPrintable(at));
            }
        }
        QVERIFY(steps > 3);
        // Every paint drew the content at the size the window had.
        for (const auto &[content, shown] : std::as_const(paints)) {
            const QSize expected = content.height() <= screenHeight ? content : QSize(content.width(), screenHeight);
            QVERIFY2(expected == shown, qPrintable(QStringLiteral("content %1×%2 painted in a window %3×%4")
                                                       .arg(content.width())
                                                       .arg(content.height())
                                                       .arg(shown.width())
                                                       .arg(shown.height())));
        }
        QCOMPARE(panel->geometry(), shell.frameFor(to));
        QCOMPARE(scroll->verticalScrollBar()->isVisible(), scrollsAfter);
    }

    // A new size shows only once the window system has given the window that
    // size (it does a moment after it is asked): until then nothing is
    // painted and the cut stays as it was, so the window goes on showing the
    // frame it showed; then the content is drawn whole for the new size and
    // the window cut round to it, with no scroll bar unless the content is
    // taller than the screen.
    void aNewSizeShowsOnlyOnceTheWindowHasIt_data()
    {
        QTest::addColumn<QSizeF>("from");
        QTest::addColumn<QSizeF>("to");
        QTest::addColumn<bool>("scrollsAfter");
        QTest::newRow("a note grows by a line") << QSizeF(340, 394) << QSizeF(340, 409) << false;
        QTest::newRow("the note goes") << QSizeF(340, 409) << QSizeF(340, 394) << false;
        QTest::newRow("wider and taller") << QSizeF(340, 394) << QSizeF(540, 480) << false;
        QTest::newRow("narrower") << QSizeF(540, 680) << QSizeF(340, 700) << false;
        QTest::newRow("taller than the screen") << QSizeF(340, 394) << QSizeF(340, 3000) << true;
    }
    void aNewSizeShowsOnlyOnceTheWindowHasIt()
    {
        QFETCH(QSizeF, from);
        QFETCH(QSizeF, to);
        QFETCH(bool, scrollsAfter);
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Shell shell(session, h.clock);
        // In one step.
        shell.reduceMotion = true;
        shell.launch();
        if (scrollsAfter)
            shell.plainRoot->leastHeight = int(to.height());
        ControllerPanel *panel = shell.panel();
        panel->compositing = [] { return false; };
        shell.delegate->resizeController(from);
        turn();
        auto *host = qobject_cast<ControllerGlassHost *>(panel->content());
        QScrollArea *scroll = host->scrollView();
        const ReportedSize window(panel->windowHandle());
        QCOMPARE(window.size, panel->size());
        const QRegion cutBefore = panel->mask();
        QCOMPARE(cutBefore.boundingRect(), panel->rect());
        QWidget *root = host->rootView();
        int painted = 0;
        EventWatch paints(root, QEvent::Paint, [&] { ++painted; });

        shell.delegate->resizeController(to);
        const QRect frame = shell.frameFor(to);
        QCOMPARE(panel->geometry(), frame);
        QVERIFY(window.size != frame.size());
        // Asked: what shows stays.
        QVERIFY(!panel->updatesEnabled());
        root->update();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(painted, 0);
        QCOMPARE(panel->mask(), cutBefore);

        // Answered: drawn whole for it (once Qt has taken the answer in), and
        // cut round to it.
        QTRY_VERIFY(window.size == frame.size() && panel->updatesEnabled());
        QVERIFY(painted > 0);
        const QRect cut = panel->mask().boundingRect();
        QCOMPARE(cut, panel->rect());
        for (const QPoint corner : {cut.topLeft(), cut.topRight(), cut.bottomLeft(), cut.bottomRight()})
            QVERIFY2(!panel->mask().contains(corner), "a square corner");
        QCOMPARE(scroll->verticalScrollBar()->isVisible(), scrollsAfter);
    }

    // A window manager may give the window another size than the one asked
    // (a point less, or the size it had), at each step of a walk too: its
    // answer, whatever the size, ends the hold at once. The panel takes the
    // size the window has, the content is laid out for it and drawn whole,
    // every paint at the size the window has then, and the window is cut
    // round to it, with no scroll bar for the point the content lost.
    void aNewSizeShowsAtTheWindowManagersAnswer_data()
    {
        QTest::addColumn<QSizeF>("from");
        QTest::addColumn<QSizeF>("to");
        QTest::addColumn<bool>("walks");
        QTest::addColumn<QSize>("given");
        QTest::newRow("a point less") << QSizeF(340, 394) << QSizeF(340, 409) << false << QSize(340, 408);
        QTest::newRow("the size it had") << QSizeF(340, 394) << QSizeF(340, 395) << false << QSize(340, 394);
        QTest::newRow("narrower and shorter") << QSizeF(540, 480) << QSizeF(341, 409) << false << QSize(340, 408);
        QTest::newRow("walking") << QSizeF(340, 394) << QSizeF(541, 481) << true << QSize(540, 480);
        QTest::newRow("walking to the size it had") << QSizeF(340, 394) << QSizeF(340, 395) << true << QSize(340, 394);
    }
    void aNewSizeShowsAtTheWindowManagersAnswer()
    {
        QFETCH(QSizeF, from);
        QFETCH(QSizeF, to);
        QFETCH(bool, walks);
        QFETCH(QSize, given);
        SteppedAnimations animations;
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Shell shell(session, h.clock);
        shell.reduceMotion = !walks;
        shell.launch();
        ControllerPanel *panel = shell.panel();
        panel->compositing = [] { return false; };
        shell.resizeFully(animations, from);
        turn();
        QTRY_VERIFY(panel->updatesEnabled());
        auto *host = qobject_cast<ControllerGlassHost *>(panel->content());
        QScrollArea *scroll = host->scrollView();
        QWidget *root = host->rootView();
        const WindowManager manager(panel, WindowManager::rounding);
        QList<std::pair<QSize, QSize>> paints;
        EventWatch watch(root, QEvent::Paint, [&] { paints.append({root->size(), manager.size()}); });

        // The clock never moves: only the answers end the holds.
        shell.delegate->resizeController(to);
        do
            animations.step(20);
        while (shell.delegate->isAnimatingResize());

        QTRY_VERIFY(panel->updatesEnabled());
        QCOMPARE(manager.size(), given);
        QCOMPARE(panel->size(), given);
        QCOMPARE(root->size(), given);
        QVERIFY(!paints.isEmpty());
        for (const auto &[content, shown] : std::as_const(paints))
            QVERIFY2(content == shown, qPrintable(QStringLiteral("content %1×%2 painted in a window %3×%4")
                                                      .arg(content.width())
                                                      .arg(content.height())
                                                      .arg(shown.width())
                                                      .arg(shown.height())));
        const QRect cut = panel->mask().boundingRect();
        QCOMPARE(cut, QRect(QPoint(), given));
        for (const QPoint corner : {cut.topLeft(), cut.topRight(), cut.bottomLeft(), cut.bottomRight()})
            QVERIFY2(!panel->mask().contains(corner), "a square corner");
        QVERIFY(!scroll->verticalScrollBar()->isVisible());
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
    }

    // A window system that never answers keeps what the window shows no
    // longer than the panel's wait, counted from the first size asked (a
    // walk asking more meanwhile does not put it off); then the content is
    // drawn for the size asked, cut round to it.
    void aHoldEndsWhenTheAnswerIsOverdue_data()
    {
        QTest::addColumn<bool>("walks");
        QTest::newRow("one step") << false;
        QTest::newRow("walking") << true;
    }
    void aHoldEndsWhenTheAnswerIsOverdue()
    {
        QFETCH(bool, walks);
        SteppedAnimations animations;
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Shell shell(session, h.clock);
        shell.reduceMotion = !walks;
        shell.launch();
        ControllerPanel *panel = shell.panel();
        panel->compositing = [] { return false; };
        shell.resizeFully(animations, QSizeF(340, 394));
        turn();
        QTRY_VERIFY(panel->updatesEnabled());
        QWidget *root = qobject_cast<ControllerGlassHost *>(panel->content())->rootView();
        const WindowManager manager(panel, WindowManager::silent);
        int painted = 0;
        EventWatch paints(root, QEvent::Paint, [&] { ++painted; });

        shell.delegate->resizeController(QSizeF(340, 480));
        int waited = 0;
        const auto wait = [&](int ms) {
            animations.step(ms);
            h.clock.advance(std::chrono::milliseconds(ms));
            waited += ms;
            root->update();
            turn();
        };
        // From the first size that differs.
        for (int walked = 0; panel->updatesEnabled() && walked < PanelResize::resizeAnimationMs; walked += 10)
            animations.step(10);
        QVERIFY(!panel->updatesEnabled());
        painted = 0;
        while (waited + 10 < ControllerPanel::answerWaitMs) {
            wait(10);
            QVERIFY2(!panel->updatesEnabled() && painted == 0, qPrintable(QStringLiteral("at %1 ms").arg(waited)));
        }
        wait(ControllerPanel::answerWaitMs - waited);
        QVERIFY(panel->updatesEnabled());
        QVERIFY(painted > 0);

        // The last size asked shows too.
        while (shell.delegate->isAnimatingResize())
            wait(20);
        h.clock.advance(std::chrono::milliseconds(ControllerPanel::answerWaitMs));
        turn();
        QVERIFY(panel->updatesEnabled());
        QCOMPARE(panel->size(), QSize(340, 480));
        QCOMPARE(root->size(), QSize(340, 480));
        QCOMPARE(panel->mask().boundingRect(), panel->rect());
    }

    // The X server's and the window manager's answers to a request to place
    // or size the panel's window: ConfigureNotify events of that window,
    // the window manager's sent ones (as when it leaves the window as it
    // was) with the high bit set. Each is heard, and passed on to Qt too;
    // nothing else is.
    void theConfigureWatchHearsEachAnswer_data()
    {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("ofTheWindow");
        QTest::addColumn<bool>("heard");
        const QByteArray xcb("xcb_generic_event_t");
        QTest::newRow("from the server") << xcb << int(XCB_CONFIGURE_NOTIFY) << true << true;
        QTest::newRow("from the window manager") << xcb << int(XCB_CONFIGURE_NOTIFY | 0x80) << true << true;
        QTest::newRow("another window's") << xcb << int(XCB_CONFIGURE_NOTIFY) << false << false;
        QTest::newRow("another event") << xcb << int(XCB_EXPOSE) << true << false;
        QTest::newRow("another platform's") << QByteArray("windows_generic_MSG") << int(XCB_CONFIGURE_NOTIFY) << true
                                            << false;
    }
    void theConfigureWatchHearsEachAnswer()
    {
        QFETCH(QByteArray, kind);
        QFETCH(int, type);
        QFETCH(bool, ofTheWindow);
        QFETCH(bool, heard);
        const xcb_window_t window = 0x600014;
        ConfigureWatch watch(window);
        QSignalSpy configured(&watch, &ConfigureWatch::configured);
        xcb_configure_notify_event_t event{};
        event.response_type = uint8_t(type);
        event.event = event.window = ofTheWindow ? window : window + 1;
        QVERIFY(!watch.nativeEventFilter(kind, &event, nullptr));
        QCOMPARE(configured.size(), heard ? 1 : 0);
    }

    // The X server's focus events of the panel's window, heard as they come
    // and passed on to Qt too; one sent only because the pointer is over the
    // window, another window's and other events are not heard.
    void theFocusWatchHearsTheWindowsFocus_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("detail");
        QTest::addColumn<bool>("ofTheWindow");
        QTest::addColumn<QString>("heard");
        QTest::newRow("in") << int(XCB_FOCUS_IN) << int(XCB_NOTIFY_DETAIL_NONLINEAR) << true << "in";
        QTest::newRow("out") << int(XCB_FOCUS_OUT) << int(XCB_NOTIFY_DETAIL_NONLINEAR) << true << "out";
        QTest::newRow("out, sent") << int(XCB_FOCUS_OUT | 0x80) << int(XCB_NOTIFY_DETAIL_ANCESTOR) << true << "out";
        QTest::newRow("for the pointer") << int(XCB_FOCUS_OUT) << int(XCB_NOTIFY_DETAIL_POINTER) << true << "";
        QTest::newRow("another window's") << int(XCB_FOCUS_IN) << int(XCB_NOTIFY_DETAIL_NONLINEAR) << false << "";
        QTest::newRow("another event") << int(XCB_EXPOSE) << 0 << true << "";
    }
    void theFocusWatchHearsTheWindowsFocus()
    {
        QFETCH(int, type);
        QFETCH(int, detail);
        QFETCH(bool, ofTheWindow);
        QFETCH(QString, heard);
        const xcb_window_t window = 0x600014;
        FocusWatch watch(window);
        QStringList told;
        connect(&watch, &FocusWatch::focusChanged, &watch, [&](bool in) { told << (in ? "in" : "out"); });
        xcb_focus_in_event_t event{};
        event.response_type = uint8_t(type);
        event.detail = uint8_t(detail);
        event.event = ofTheWindow ? window : window + 1;
        QVERIFY(!watch.nativeEventFilter("xcb_generic_event_t", &event, nullptr));
        QCOMPARE(told.join(' '), heard);
    }

    // Hidden before the window took a size asked of it, the panel draws
    // again when it shows.
    void aPanelHiddenWhileItsWindowTakesANewSizeDrawsWhenShown()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Shell shell(session, h.clock);
        shell.reduceMotion = true;
        shell.launch();
        shell.delegate->resizeController(QSizeF(540, 680));
        QVERIFY(!shell.panel()->updatesEnabled());
        shell.clickTray();
        QVERIFY(shell.panel()->updatesEnabled());
        shell.clickTray();
        QCOMPARE(shell.panel()->geometry(), shell.frameFor(QSizeF(540, 680)));
        QTRY_VERIFY(shell.panel()->updatesEnabled());
    }

    // On a window shorter than the root view's size (a short screen), the
    // root view is laid out at the window's height where it can give up the
    // room, else at its least height with the rest to scroll; the scroll bar
    // stands over the content's edge, which keeps the window's width.
    void aShortWindowLaysTheRootOutAtItsHeight_data()
    {
        QTest::addColumn<int>("leastHeight");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("gives up room") << 500 << false;
        QTest::newRow("gives up what it can") << 1000 << true;
    }
    void aShortWindowLaysTheRootOutAtItsHeight()
    {
        QFETCH(int, leastHeight);
        QFETCH(bool, scrolls);
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Shell shell(session, h.clock);
        shell.reduceMotion = true;
        shell.launch();
        shell.plainRoot->leastHeight = leastHeight;
        shell.delegate->resizeController(QSizeF(340, 1200));
        QTRY_VERIFY(shell.panel()->updatesEnabled());
        ControllerPanel *panel = shell.panel();
        QVERIFY(panel->height() < 1200);
        auto *host = qobject_cast<ControllerGlassHost *>(panel->content());
        QScrollArea *scroll = host->scrollView();
        QCOMPARE(host->rootView()->size(), QSize(340, std::max(panel->height(), leastHeight)));
        QCOMPARE(scroll->verticalScrollBar()->isVisible(), scrolls);
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
        QCOMPARE(scroll->viewport()->size(), panel->size());
    }

    // Turning scrolling off scrolls back to the top and leaves the wheel to
    // the screen; a content taller than the window keeps its scroll bar, the
    // mouse's way to what lies below.
    void scrollingSwitch()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Shell shell(session, h.clock);
        shell.launch();
        shell.plainRoot->leastHeight = 2000;
        shell.delegate->resizeController(QSizeF(340, 2000));
        QTRY_VERIFY(!shell.delegate->isAnimatingResize() && shell.panel()->updatesEnabled());
        auto *host = qobject_cast<ControllerGlassHost *>(shell.panel()->content());
        QScrollArea *scroll = host->scrollView();
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
        scroll->verticalScrollBar()->setValue(200);

        host->setAllowsScrolling(false);
        QCOMPARE(scroll->verticalScrollBar()->value(), 0);
        QVERIFY(scroll->verticalScrollBar()->isVisible());
        QWheelEvent wheel(QPointF(10, 10), scroll->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(scroll->viewport(), &wheel);
        QCOMPARE(scroll->verticalScrollBar()->value(), 0);

        host->setAllowsScrolling(true);
        QApplication::sendEvent(scroll->viewport(), &wheel);
        QVERIFY(scroll->verticalScrollBar()->value() > 0);
    }

    void links_data()
    {
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<bool>("shows");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("note");
        const QString night = QStringLiteral("Night Window");
        const QString missing = QStringLiteral("Connect to Sonos and refresh Browse to play this favorite.");
        QTest::newRow("controller") << QStringList{"roomwright://controller"} << true << night << QString();
        QTest::newRow("no host") << QStringList{"roomwright:"} << true << night << QString();
        QTest::newRow("known favourite") << QStringList{"roomwright://favorite?id=fav-spotify"} << true
                                         << QStringLiteral("Morning Mix") << QString();
        QTest::newRow("encoded id") << QStringList{"roomwright://favorite?x=1&id=fav%2Dspotify"} << true
                                    << QStringLiteral("Morning Mix") << QString();
        QTest::newRow("unknown favourite") << QStringList{"roomwright://favorite?id=nope"} << true << night << missing;
        QTest::newRow("empty id") << QStringList{"roomwright://favorite?id="} << true << night << missing;
        QTest::newRow("id without a value") << QStringList{"roomwright://favorite?id"} << true << night << QString();
        QTest::newRow("no query") << QStringList{"roomwright://favorite"} << true << night << QString();
        QTest::newRow("favourite host in capitals") << QStringList{"roomwright://FAVORITE?id=fav-spotify"} << true
                                                    << night << QString();
        QTest::newRow("scheme in capitals") << QStringList{"Roomwright://favorite?id=fav-spotify"} << false << night
                                            << QString();
        QTest::newRow("another scheme") << QStringList{"https://favorite?id=fav-spotify"} << false << night << QString();
        QTest::newRow("only the first counts")
            << QStringList{"roomwright://controller", "roomwright://favorite?id=fav-spotify"} << true << night
            << QString();
        QTest::newRow("none") << QStringList{} << false << night << QString();
    }
    void links()
    {
        QFETCH(QStringList, urls);
        QFETCH(bool, shows);
        QFETCH(QString, title);
        QFETCH(QString, note);
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Shell shell(session, h.clock);
        shell.launch();
        shell.clickTray();
        QVERIFY(!shell.panel()->isVisible());

        shell.delegate->open(urls);
        turn();
        QCOMPARE(shell.panel()->isVisible(), shows);
        QCOMPARE(session.title(), title);
        QCOMPARE(session.note().value_or(QString()), note);
    }

    // A link the start was given is followed once the panel first shows.
    void aLinkGivenAtLaunch()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Shell shell(session, h.clock,
            {QStringLiteral("roomwright"), QStringLiteral("roomwright://favorite?id=fav-spotify")});
        shell.launch();
        turn();
        QVERIFY(shell.panel()->isVisible());
        QTRY_COMPARE(session.title(), QStringLiteral("Morning Mix"));
    }

    void aSecondStartWithoutLinksShowsThePanel()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Shell shell(session, h.clock);
        shell.launch();
        shell.clickTray();
        shell.delegate->handleArguments({QStringLiteral("/usr/bin/roomwright"), QStringLiteral("-RoomwrightScreen"),
            QStringLiteral("music")});
        QVERIFY(shell.panel()->isVisible());
        QVERIFY(session.pollingEnabled());
    }

    // Favourite links that come while a library refresh runs wait for it
    // and play what it brought, without asking for the favourites again.
    void aBurstOfFavouriteLinksSharesOneRefresh()
    {
        SessionRig rig;
        QVERIFY(rig.startCloud());
        HouseSession &session = rig.boot();
        QVERIFY(session.phase() == Phase::ready);
        rig.api.addFavorite(QStringLiteral("H1"), QStringLiteral("f9"), QStringLiteral("Late Show"), QStringLiteral("Spotify"));
        const QString favoritesPath = QStringLiteral("/control/api/v1/households/H1/favorites");
        const int before = rig.transport->sent("GET", favoritesPath);
        auto held = rig.transport->hold("GET", favoritesPath);
        Shell shell(session, rig.clock);
        shell.launch();

        for (int i = 0; i < 3; ++i)
            shell.delegate->open({QStringLiteral("roomwright://favorite?id=f9")});
        QVERIFY(waitUntil([&] { return held->arrived == 1; }));
        rig.transport->release(held);
        QVERIFY(waitUntil([&] { return rig.transport->sent("POST", SessionRig::groupPath(QStringLiteral("g1"), QStringLiteral("favorites"))) >= 1; }));
        rig.settle();
        QCOMPARE(rig.transport->sent("GET", favoritesPath) - before, 1);
        QVERIFY(!session.note());
    }

    // The session as the widget's file holds it after the first turn, and
    // again after each kind of change.
    void theSessionReachesTheWidgetsFile_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("pausing") << QStringLiteral("pause");
        QTest::newRow("pinning") << QStringLiteral("pin");
        QTest::newRow("a room not among the rooms") << QStringLiteral("room");
    }
    void theSessionReachesTheWidgetsFile()
    {
        QFETCH(QString, change);
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        session.quickPicks()->toggle(QStringLiteral("fav-glass"));
        session.quickPicks()->toggle(QStringLiteral("gone"));
        Shell shell(session, h.clock);
        const QDateTime start = h.clock.now();
        shell.launch();
        h.clock.advance(std::chrono::milliseconds(ControllerWidgetSnapshotWriter::delayMs));
        QVERIFY(waitUntil([&] { return shell.written.size() == 1 && *shell.reloads == 1; }));
        QFile file(shell.file());
        QVERIFY(file.open(QIODevice::ReadOnly));
        std::optional<ControllerWidgetSnapshot> read = ControllerWidgetSnapshot::fromJson(file.readAll());
        QVERIFY(read);
        QCOMPARE(read->room, QStringLiteral("Living Room"));
        QCOMPARE(read->title, QStringLiteral("Night Window"));
        QCOMPARE(read->artist, session.artist());
        QVERIFY(read->playing);
        QCOMPARE(read->picks, (QList<ControllerWidgetSnapshot::Pick>{{"fav-glass", "Glass House"}}));
        QCOMPARE(read->updated, start);

        ControllerWidgetSnapshot want = *read;
        if (change == QLatin1String("pause")) {
            session.toggle();
            want.playing = false;
        } else if (change == QLatin1String("pin")) {
            session.quickPicks()->toggle(QStringLiteral("fav-spotify"));
            want.picks.append({QStringLiteral("fav-spotify"), QStringLiteral("Morning Mix")});
        } else {
            session.setActiveGroupID(QStringLiteral("gone"));
            want.room = session.householdName();
        }
        want.updated = h.clock.now();
        turn();
        h.clock.advance(std::chrono::milliseconds(ControllerWidgetSnapshotWriter::delayMs));
        QVERIFY(waitUntil([&] { return shell.written.size() == 2; }));
        QCOMPARE(shell.written.last(), want);
    }

    void previewUsesTheAppleMusicFixtures()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Shell shell(session, h.clock, {QStringLiteral("roomwright"), QStringLiteral("-RoomwrightDemo")});
        shell.launch();
        QVERIFY(std::dynamic_pointer_cast<AppleMusicFixtureFramework>(shell.delegate->appleMusic()));
    }

    void theAppleMusicLayerAsksForAccessInAnOverlay()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        auto framework = std::make_shared<FakeAppleMusicFramework>();
        Shell shell(session, h.clock, {QStringLiteral("roomwright")}, framework);
        shell.launch();
        QCOMPARE(shell.delegate->appleMusic(), framework);
        auto *host = shell.panel()->findChild<SheetHost *>();
        QVERIFY(host && !host->isPresenting());
        emit framework->authorizationRequested();
        QVERIFY(qobject_cast<ConnectAppleMusicView *>(host->topSheet()));
    }

    void theLikeButtonGoesThroughTheApplicationsAppleMusicLayer()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        auto framework = std::make_shared<FakeAppleMusicFramework>();
        framework->dataReplies.insert(QStringLiteral("dataRequest /v1/me/ratings/songs/1007"),
            QByteArray(R"({"data":[{"attributes":{"value":1}}]})"));
        Shell shell(session, h.clock, {QStringLiteral("roomwright")}, framework);
        shell.launch();
        TrackNotes notes(HttpTransport::create(), Clock::system(), &UnreachableServices::settings());
        std::unique_ptr<QWidget> made(shell.delegate->likeButtonFactory()(session, notes));
        auto *like = qobject_cast<LikeCurrentSongButton *>(made.get());
        QVERIFY(like);
        like->setTrack(QStringLiteral("1007"), QStringLiteral("Song\nArtist"), false);
        like->show();
        QVERIFY(waitUntil([&] { return like->favorite()->isFavorite() == true; }));
        QCOMPARE(framework->calls, QStringList{QStringLiteral("dataRequest /v1/me/ratings/songs/1007")});
    }
    // The panel is only ordered out and in: the browser keeps its search
    // text, where its list was scrolled and the page pushed over it. (The
    // page's load is keyed, so a second start would ask for nothing; the
    // reload that a show would restart is the next test's.)
    void hidingThePanelKeepsTheBrowsersPlace()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Shell shell(session, h.clock, {QStringLiteral("roomwright"), QStringLiteral("-RoomwrightDemo")}, {}, true);
        shell.launch();
        QTRY_VERIFY(shell.panel()->isVisible() && !session.isBootstrapping());
        shell.panel()->findChild<ControllerView *>()->setShowingMusic(true);
        QTRY_VERIFY(shell.panel()->findChild<MusicBrowserView *>());
        QPointer<MusicBrowserView> browser = shell.panel()->findChild<MusicBrowserView *>();
        browser->setSource(MusicBrowserView::BrowseSource::saved);
        turn();
        browser->findChild<QLineEdit *>(QStringLiteral("musicSearch"))->setText(QStringLiteral("a"));
        turn();
        QScrollBar *scroll = browser->findChild<QScrollArea *>(QStringLiteral("musicContent"))->verticalScrollBar();
        QVERIFY(scroll->maximum() > 100);
        scroll->setValue(scroll->maximum() / 2);
        const int scrolled = scroll->value();
        browser->navigation()->push(MusicDestination::artist(QStringLiteral("Juniper Vale")));
        turn();
        auto *page = qobject_cast<AppleMusicArtistPane *>(browser->navigation()->currentWidget());
        QVERIFY(page);
        // Pushed, the page loads as it comes on screen.
        QTRY_VERIFY(!page->model()->loading() && page->model()->profile());
        QSignalSpy loads(page->model(), &AppleArtistModel::loadingChanged);

        shell.clickTray();
        turn();
        QVERIFY(!shell.panel()->isVisible());
        shell.clickTray();
        QVERIFY(shell.panel()->isVisible());
        turn();
        h.settle();
        turn();
        QCOMPARE(shell.panel()->findChild<MusicBrowserView *>(), browser.data());
        QCOMPARE(browser->navigation()->currentWidget(), page);
        QCOMPARE(loads.size(), 0);
        browser->navigation()->pop();
        turn();
        QCOMPARE(browser->findChild<QLineEdit *>(QStringLiteral("musicSearch"))->text(), QStringLiteral("a"));
        QCOMPARE(scroll->value(), scrolled);
    }

    // The reload the browser starts as it opens belongs to the browser, not
    // to the panel's coming and going: hidden and shown again while the
    // favourites are on their way, the panel neither cuts the reload short
    // nor starts it over, and what it brings shows.
    void hidingThePanelLetsTheBrowsersReloadRunOn()
    {
        SessionRig rig;
        QVERIFY(rig.startCloud());
        HouseSession &session = rig.boot();
        rig.api.addFavorite(QStringLiteral("H1"), QStringLiteral("f9"), QStringLiteral("Late Show"), QStringLiteral("Spotify"));
        const QString favoritesPath = QStringLiteral("/control/api/v1/households/H1/favorites");
        Shell shell(session, rig.clock, {QStringLiteral("roomwright")}, {}, true);
        shell.launch();
        QTRY_VERIFY(shell.panel()->isVisible());
        rig.settle();
        const int before = rig.transport->sent("GET", favoritesPath);
        auto held = rig.transport->hold("GET", favoritesPath);
        shell.panel()->findChild<ControllerView *>()->setShowingMusic(true);
        QTRY_VERIFY(shell.panel()->findChild<MusicBrowserView *>());
        QVERIFY(waitUntil([&] { return held->arrived == 1; }));

        shell.clickTray();
        turn();
        QVERIFY(!shell.panel()->isVisible());
        shell.clickTray();
        QVERIFY(shell.panel()->isVisible());
        turn();
        rig.transport->release(held);
        rig.settle();
        turn();
        QCOMPARE(rig.transport->sent("GET", favoritesPath) - before, 1);
        const QList<SonosFavorite> favorites = session.favorites();
        QVERIFY(std::any_of(favorites.cbegin(), favorites.cend(),
            [](const SonosFavorite &favorite) { return favorite.name == QLatin1String("Late Show"); }));
    }
};

QTEST_MAIN(AppDelegateTest)
#include "tst_app_delegate.moc"
