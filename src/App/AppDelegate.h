#pragma once

#include "App/DesktopModel.h"
#include "App/PanelVisibilityRule.h"
#include "Controller/ControllerView.h"
#include "Platform/Tasks.h"
#include "Widget/ControllerWidgetSnapshot.h"

#include <QDateTime>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSizeF>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

class AppleMusicFramework;
class Clock;
class ControllerPanel;
class EmbeddedTrayIcon;
class HouseSession;
class FocusWatch;
class OutsideClickMonitor;
class QVariantAnimation;
class QWindow;
class SheetHost;
class StatusNotifierItem;
class QScreen;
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
    // The tray icon and the click-away monitor (off in tests).
    bool desktop = true;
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
    // Where the tray holds the icon, in screen coordinates: an empty
    // rectangle when no tray tells a place, nothing while a tray has yet to
    // take the icon in. The default reads the tray icon.
    std::function<std::optional<QRect>()> trayIconGeometry;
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
    static constexpr int resizeAnimationMs = 300;
    static constexpr int snapshotDelayMs = 400;
    // How long quitting waits for snapshot writes still under way.
    static constexpr int flushLimitMs = 1000;
    // How long an idle worker thread of ours waits for more work before it ends.
    static constexpr int idleThreadExpiryMs = 2000;
    // How long the first show waits for the tray to take the icon in and for
    // the session's start-up to end, and how often it looks meanwhile.
    static constexpr int firstShowWaitMs = 1000;
    static constexpr int firstShowLookMs = 20;
    // How long the icon's place must hold before the first show hangs the
    // panel from it.
    static constexpr int traySettleMs = 100;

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
    // the coordinates a tray tells a click's place in, where known.
    void outsideClick(QPoint pointer, std::optional<QPoint> place = std::nullopt);
    void outsideRelease();
    // A click on the tray icon, at the place the tray gives (nothing when it
    // gives none), at the X server's `time` of the click (0 when the tray
    // tells none).
    void statusItemClicked(std::optional<QPoint> place, quint32 time = 0);
    // The window system made `window` the application's active window;
    // none when a window of another application became active.
    void activeWindowChanged(QWindow *window);
    // The window system gave the panel's window the keyboard focus or took
    // it, as it did so.
    void panelFocusChanged(bool focused);
    void refreshIcon();
    void trackWidget();
    // Writes a pending snapshot now and waits (bounded) for the writes.
    void flushWidgetWrites();

    // The panel's frame for a content size, under the tray icon.
    QRect controllerFrame(QSizeF size) const;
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
    QSizeF controllerSize() const { return m_controllerSize; }
    bool isAnimatingResize() const;
    std::optional<ControllerWidgetSnapshot> previousSnapshot() const { return m_previousSnapshot; }
    bool hasHandledStatusClick() const { return m_hasHandledStatusClick; }
    QString iconSymbol() const { return m_iconSymbol; }

signals:
    // Once each time the panel comes on screen (not when it is shown again
    // while it already shows).
    void becameActive();
    // After each snapshot write, with what was written (tests follow it).
    void snapshotWritten(const ControllerWidgetSnapshot &snapshot);

private:
    // What the panel hangs from (empty: the top right of the monitor's work
    // area), and a point on the monitor it stands on.
    struct Anchor {
        QRect rect;
        QPoint monitor;
    };

    void placePanel();
    // The desktop's monitors or panels changed: a hidden panel is placed
    // anew; a shown one moves only when it now reaches over a panel of the
    // desktop or off its monitor.
    void desktopChanged();
    // What the panel hangs from when it shows now: the tray icon; else, for
    // a click on the icon, the place the tray gives (X pixels), or the
    // pointer there where the X server sees it; else the edge where the
    // desktop keeps its panels on the monitor the icon was last seen on,
    // else on the pointer's.
    Anchor freshAnchor(bool trayClick, std::optional<QPoint> place = std::nullopt);
    // The monitor the panel stands on for `anchor`.
    DesktopModel::Monitor monitorFor(const Anchor &anchor) const;
    void showAt(Anchor anchor);
    // Does what the visibility rule decided.
    void followRule(PanelVisibilityRule::Change change, PanelVisibilityRule::TrayCall call);
    void setPanelFrame(const QRect &frame);
    // Gives the content and the panel `size` together.
    void showSize(QSizeF size);
    // The root view's size, or an overlay's while one shows and is larger.
    QSizeF contentSize() const;
    // Shows the icon on a StatusNotifier tray while one shows it, else on
    // an embedding tray, never on both.
    void followTrays();
    // Logs (lcUi) where the tray holds the icon, each time it moves.
    void tellTrayIcon();
    // The tray tells the icon's place, and it has held for traySettleMs, or
    // no tray tells one.
    bool trayIconSettled();
    std::optional<QRect> readTrayIcon() const;
    // On the first turn, once the first look at a StatusNotifier tray has
    // ended: shows once unless the user clicked first, starts the widget's
    // snapshot, then follows the links the start was given.
    void firstTurn();
    // The links among the launch arguments.
    void openLaunchLinks();
    // The tray holds the icon and the session's start-up has ended.
    bool readyForFirstShow();
    // The launch's show (unless the icon was clicked first) and its links,
    // once ready or when a bounded while has passed.
    QCoro::Task<void> firstShowWhenReady(CancelToken token);
    void writeSnapshotNow(const ControllerWidgetSnapshot &snapshot);
    QCoro::Task<void> writeAfterDelay(CancelToken token);
    // Plays the favourite a link names by `id`, once the session has started.
    static QCoro::Task<void> followLink(QPointer<HouseSession> session, std::optional<QString> id);
    void scheduleWidgetPass();

    AppEnvironment m_env;
    Clock &m_clock;

    std::shared_ptr<AppleMusicFramework> m_appleMusic;
    QPointer<HouseSession> m_session;
    EmbeddedTrayIcon *m_item = nullptr;
    StatusNotifierItem *m_statusNotifier = nullptr;
    QRect m_toldTrayIcon;
    // The icon's place as last read, and since when it has held.
    std::optional<std::pair<QRect, QDateTime>> m_settlingIcon;
    QPointer<ControllerPanel> m_panel;
    PanelVisibilityRule *m_rule = nullptr;
    OutsideClickMonitor *m_outsideClickMonitor = nullptr;
    FocusWatch *m_panelFocusWatch = nullptr;
    DesktopModel *m_desktop = nullptr;
    // What the panel hangs from while it shows: it keeps its place when a
    // tray or the window manager starts or moves the icon meanwhile.
    Anchor m_anchor;
    // The monitor's rectangle the panel was last placed on.
    QRect m_placedOn;
    // Where the tray icon was last seen, or last clicked.
    std::optional<QPoint> m_iconSeenAt;
    QSizeF m_controllerSize{340, 620};
    // The size the content and the panel have now (one between while a
    // resize animates).
    QSizeF m_shownSize;
    QSizeF m_rootSize{340, 620};
    QPointer<SheetHost> m_sheetHost;
    std::optional<ControllerWidgetSnapshot> m_previousSnapshot;
    TaskHandle<void> m_widgetTask;
    TaskHandle<void> m_firstShow;
    bool m_hasHandledStatusClick = false;

    bool m_launched = false;
    // The hidden panel is being shown: a new size is taken without animation.
    bool m_mapping = false;
    bool m_widgetTracking = false;
    bool m_widgetPassScheduled = false;
    std::optional<ControllerWidgetSnapshot> m_pendingSnapshot;
    QThreadPool m_writer;
    QVariantAnimation *m_resizeAnimation = nullptr;
    QString m_iconSymbol;
};
