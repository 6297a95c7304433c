#pragma once

#include "App/ControllerPanel.h"
#include "App/DesktopModel.h"
#include "App/PanelVisibilityRule.h"
#include "Controller/ControllerView.h"
#include "Platform/Tasks.h"
#include "Widget/ControllerWidgetSnapshotWriter.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSizeF>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class AppleMusicFramework;
class Clock;
class HouseSession;
class FocusWatch;
class OutsideClickMonitor;
class RefreshCoalescer;
class PanelPlacement;
class PanelResize;
class QWindow;
class SheetHost;
class StatusItem;
class QWidget;

// What the delegate is built from; tests replace the parts that reach the
// desktop, the disk and the network.
struct AppEnvironment {
    QStringList arguments;
    // Makes the session (in preview mode when `demo`); the default makes a
    // production session owned by `owner`.
    std::function<HouseSession *(bool demo, QObject *owner)> makeSession;
    // The Apple Music layer (the built-in fixtures when `demo`); the default
    // is the web API layer over the desktop keyring. The default session,
    // the like button and the "Connect Apple Music" overlay use it.
    std::function<std::shared_ptr<AppleMusicFramework>(bool demo)> makeAppleMusic;
    // Makes the panel's root view.
    std::function<QWidget *(HouseSession &session, ControllerViewHooks hooks)> makeRootView;
    Clock *clock = nullptr;
    // The snapshot file's location, looked up for every write; the default
    // is where the widget reads it.
    std::function<std::optional<QString>()> snapshotFile;
    // Asks the widget host to reload; runs on the writer's thread.
    std::function<void()> reloadWidget;
    std::function<bool()> reduceMotion;
    // The desktop's tray icon (unless makeStatusItem gives one) and the
    // click-away monitor (off in tests).
    bool desktop = true;
    // Makes the tray icon, owned by `owner`; none: the desktop's, where
    // `desktop` asks for it.
    std::function<StatusItem *(Clock &clock, QObject *owner)> makeStatusItem;
    // What the visibility rule and the placement are told of the desktop.
    // A StatusNotifier tray tells of a click on the icon only once the
    // button comes up, after the click-away monitor has seen the press: the
    // default asks the icon. The double-click time's default asks Qt. On a
    // Wayland session the application runs on XWayland: the X server sees
    // the pointer only over X11 windows, so a click on another window may
    // never reach the click-away monitor, and the pointer's place may be
    // where it last left an X11 window. Where a press is on one of our
    // windows or on the embedded icon, the defaults ask Qt and the icon.
    PanelVisibilityRule::Desktop visibility{.statusNotifierTray = {},
        .waylandSession = isWaylandSession(),
        .doubleClickMs = {},
        .embeddedIcon = {},
        .ourWindowAt = {}};

    static bool isWaylandSession();
    // Where the tray holds the icon, in Qt's coordinates: an empty rectangle
    // when no tray tells a place, nothing while a tray has yet to take the
    // icon in. The default reads the tray icon, its X pixels turned into
    // points by the desktop's model of its monitors.
    std::function<std::optional<QRect>()> trayIconGeometry;
    // The pointer, where the X server sees it; the default asks Qt.
    std::function<QPoint()> pointer;
    // The desktop's monitors and their work areas, read again on each
    // DesktopModel::refresh(); the default follows the real desktop.
    std::function<QList<DesktopModel::Monitor>()> readMonitors;
    // Asks the window manager to make the panel active on the user's behalf
    // after a click on the tray icon, at the X server's `time` of the click
    // (0: now). The default sends the request to the X server.
    std::function<void(QWidget *panel, quint32 time)> activateForUser;
};

// The application: owns the session, the tray icon, the controller panel
// and the click-away monitor for the life of the process. Shows the panel
// once at start and from the tray icon, a second start, a link or the
// sign-in window closing; hides it from the tray icon, on a click in
// another application and on Escape; keeps polling on only while it shows;
// keeps the tray icon and the widget's snapshot file in step with the
// session.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // How long the first show waits for the session's start-up to end (the
    // status item bounds its own wait for the tray icon's place).
    static constexpr int firstShowWaitMs = 1000;

    explicit AppDelegate(AppEnvironment environment, QObject *parent = nullptr);
    ~AppDelegate() override;

    // Builds everything, in order, and schedules the first show.
    void applicationDidFinishLaunching();

    // Place the panel under the tray icon, show it with the keyboard, polling on.
    void showController();
    void loginDidClose() { showController(); }
    // A second start: links among its arguments, or just the panel.
    void handleArguments(const QStringList &arguments);
    // Links of the "roomwright" scheme; only the first counts.
    void open(const QStringList &urls);
    // A left or right press anywhere on the display at `pointer`, and the
    // button coming up again; `place`: the pointer in the X server's pixels,
    // the coordinates a tray tells a click's place in, where known; `time`:
    // the X server's time of the press (0 where unknown).
    void outsideClick(QPoint pointer, std::optional<QPoint> place = std::nullopt, quint32 time = 0);
    void outsideRelease();
    // A click on the tray icon, at the place the tray gives (nothing when it
    // gives none), at the X server's `time` of the click (0 when the tray
    // tells none).
    void statusItemClicked(std::optional<QPoint> place, quint32 time = 0);
    // The window system made `window` the application's active window;
    // none when a window of another application became active.
    void activeWindowChanged(QWindow *window);
    void refreshIcon();
    // A pass of the widget's snapshot over the session; the first starts
    // following the session's changes, one pass per event-loop turn.
    void trackWidget();
    // Writes a pending snapshot now and waits (bounded) for the writes.
    void flushWidgetWrites() { m_snapshotWriter->flush(); }

    void resizeController(QSizeF size);

    HouseSession *session() const;
    DesktopModel *desktop() const { return m_desktop; }
    // Made at launch, before the session.
    std::shared_ptr<AppleMusicFramework> appleMusic() const { return m_appleMusic; }
    // The screens and parts the panel's root view is built with: the news
    // screen, the music browser, the rooms pane, the like and artist buttons.
    ControllerViewFactories rootViewFactories(HouseSession &session);
    // The track header's like button over the application's Apple Music layer.
    std::function<QWidget *(HouseSession &, TrackNotes &)> likeButtonFactory();
    ControllerPanel *panel() const;
    QSizeF controllerSize() const;
    bool isAnimatingResize() const;
    std::optional<ControllerWidgetSnapshot> previousSnapshot() const { return m_snapshotWriter->previousSnapshot(); }
    ControllerWidgetSnapshotWriter *snapshotWriter() const { return m_snapshotWriter; }
    bool hasHandledStatusClick() const { return m_hasHandledStatusClick; }
    QString iconSymbol() const { return m_iconSymbol; }

signals:
    // Once each time the panel comes on screen (not when it is shown again
    // while it already shows).
    void becameActive();

private:
    // The steps of the launch, in their order.
    void buildStatusItem();
    void buildSession();
    void buildPanel();
    void buildRootView();
    void watchOutsideClicks();
    void followSignInWindow();
    void followPlayback();

    // The tray placed the icon at `icon` (X pixels), or moved it.
    void iconMoved(QRect icon);
    // Where the tray holds the icon, in Qt's coordinates (AppEnvironment's
    // trayIconGeometry).
    std::optional<QRect> trayIconInPoints() const;
    // Shows the panel where the placement hangs it now.
    void showPanel();
    // The panel takes the keyboard on its first control.
    void takeKeyboard(bool wasActive);
    // Does what the visibility rule decided.
    void followRule(PanelVisibilityRule::Change change, PanelVisibilityRule::TrayCall call);
    // The root view's size, or an overlay's while one shows and is larger.
    QSizeF contentSize() const;
    // On the first turn, once the first look at a StatusNotifier tray has
    // ended: shows once unless the user clicked first, starts the widget's
    // snapshot, then follows the links the start was given.
    void firstTurn();
    // The links among the launch arguments.
    void openLaunchLinks();
    // The tray icon's place has settled and the session's start-up has ended.
    bool readyForFirstShow() const;
    void firstShowWhenReady();
    // The launch's show (unless the icon was clicked first) and its links.
    void firstShow();
    // The end of the wait for the session's start-up, firstShowWaitMs on.
    QCoro::Task<void> startUpWait(CancelToken token);
    // Plays the favourite a link names by `id`, once the session has started.
    static QCoro::Task<void> followLink(QPointer<HouseSession> session, std::optional<QString> id);

    AppEnvironment m_env;
    Clock &m_clock;

    std::shared_ptr<AppleMusicFramework> m_appleMusic;
    QPointer<HouseSession> m_session;
    StatusItem *m_item = nullptr;
    QPointer<ControllerPanel> m_panel;
    PanelVisibilityRule *m_rule = nullptr;
    OutsideClickMonitor *m_outsideClickMonitor = nullptr;
    FocusWatch *m_panelFocusWatch = nullptr;
    DesktopModel *m_desktop = nullptr;
    std::unique_ptr<PanelPlacement> m_placement;
    // Made with the panel.
    PanelResize *m_resize = nullptr;
    QSizeF m_rootSize{ControllerPanel::defaultContentSize};
    QPointer<SheetHost> m_sheetHost;
    ControllerWidgetSnapshotWriter *m_snapshotWriter = nullptr;
    // Runs trackWidget() once per event-loop turn of the session's changes.
    RefreshCoalescer *m_widgetPass = nullptr;
    TaskHandle<void> m_startUpWait;
    bool m_startUpWaitOver = false;
    bool m_hasHandledStatusClick = false;

    bool m_launched = false;
    QString m_iconSymbol;
};
