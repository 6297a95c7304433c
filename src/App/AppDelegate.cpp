#include "App/AppDelegate.h"

#include "App/ControllerPanel.h"
#include "App/ControllerPlacement.h"
#include "App/EmbeddedTrayIcon.h"
#include "App/RoomwrightLink.h"
#include "App/StatusNotifierItem.h"
#include "App/TrayIcon.h"
#include "App/X11Desktop.h"
#include "AppleMusic/AppleMusicFixtureFramework.h"
#include "AppleMusic/AppleMusicWebFramework.h"
#include "AppleMusic/Views/ConnectAppleMusicView.h"
#include "AppleMusic/Views/LikeCurrentSongButton.h"
#include "Controller/RoomControlPane.h"
#include "Library/Views/SonosFavoriteRow.h"
#include "LookKit/LookKit.h"
#include "LookKit/SheetHost.h"
#include "MusicBrowser/MusicBrowserView.h"
#include "MusicBrowser/MusicPlaybackBar.h"
#include "News/Views/NewsScheduleView.h"
#include "Platform/Clock.h"
#include "Platform/Logging.h"
#include "Platform/ReduceMotion.h"
#include "Session/HouseSession.h"
#include "Session/QuickPicksStore.h"
#include "Sonos/SonosLogin.h"
#include "Widget/WidgetReloadRequest.h"

#include <QApplication>
#include <QCoroFuture>
#include <QCoroSignal>
#include <QCursor>
#include <QDBusConnection>
#include <QLoggingCategory>
#include <QVariantAnimation>
#include <QSaveFile>
#include <QScreen>
#include <QStyleHints>
#include <QTimer>
#include <QWindow>
#include <QScopeGuard>
#include <QtConcurrent>

#include <cmath>
#include <sys/stat.h>

Q_LOGGING_CATEGORY(lcShell, "com.quon.app.shell")

namespace {
// Runs on a worker thread after each snapshot write; dropped when no widget
// host listens.
void reloadWidgetTimelines()
{
    requestWidgetReload(ControllerWidgetSnapshot::reloadSocket(), ControllerWidgetSnapshot::widgetKind());
}

} // namespace

AppDelegate::AppDelegate(AppEnvironment environment, QObject *parent)
    : QObject(parent), m_env(std::move(environment)), m_clock(m_env.clock ? *m_env.clock : Clock::system())
{
    if (!m_env.makeAppleMusic) {
        m_env.makeAppleMusic = [](bool demo) -> std::shared_ptr<AppleMusicFramework> {
            if (demo)
                return std::make_shared<AppleMusicFixtureFramework>();
            return AppleMusicWebFramework::shared();
        };
    }
    if (!m_env.makeSession) {
        m_env.makeSession = [this](bool demo, QObject *owner) {
            HouseSession::Dependencies dependencies;
            dependencies.appleMusic = m_appleMusic;
            return new HouseSession(demo, std::move(dependencies), owner);
        };
    }
    if (!m_env.makeRootView) {
        m_env.makeRootView = [this](HouseSession &session, ControllerViewHooks hooks) -> QWidget * {
            return new ControllerView(session, std::move(hooks), rootViewFactories(session));
        };
    }
    if (!m_env.reloadWidget)
        m_env.reloadWidget = reloadWidgetTimelines;
    if (!m_env.reduceMotion)
        m_env.reduceMotion = ReduceMotion::isOn;
    if (!m_env.snapshotFile)
        m_env.snapshotFile = ControllerWidgetSnapshot::file;
    if (!m_env.trayIconGeometry)
        m_env.trayIconGeometry = [this] { return readTrayIcon(); };
    if (!m_env.visibility.statusNotifierTray)
        m_env.visibility.statusNotifierTray = [this] { return m_statusNotifier && m_statusNotifier->isShown(); };
    if (!m_env.visibility.doubleClickMs)
        m_env.visibility.doubleClickMs = [] { return QGuiApplication::styleHints()->mouseDoubleClickInterval(); };
    if (!m_env.visibility.embeddedIcon)
        m_env.visibility.embeddedIcon = [this] { return m_item ? m_item->geometry() : std::nullopt; };
    if (!m_env.visibility.ourWindowAt)
        m_env.visibility.ourWindowAt = [](QPoint pointer) {
            const QWidget *window = QApplication::topLevelAt(pointer);
            return window && window->isVisible();
        };
    if (!m_env.activateForUser)
        m_env.activateForUser = X11Desktop::activateForUser;
    m_desktop = m_env.readMonitors ? new DesktopModel(m_env.readMonitors, this) : new DesktopModel(this);
    m_rule = new PanelVisibilityRule(m_clock, m_env.visibility, this);
    connect(m_rule, &PanelVisibilityRule::changeDue, this, &AppDelegate::followRule);
    m_writer.setMaxThreadCount(1);
    // Writes come seldom: the thread need not wait half a minute for the next.
    m_writer.setExpiryTimeout(idleThreadExpiryMs);
}

AppDelegate::~AppDelegate()
{
    m_firstShow.cancel();
    m_widgetTask.cancel();
    m_writer.waitForDone(flushLimitMs);
    // A resize still walking ends while the panel is whole.
    if (m_resizeAnimation)
        m_resizeAnimation->stop();
    delete m_panel;
}

HouseSession *AppDelegate::session() const { return m_session; }

ControllerViewFactories AppDelegate::rootViewFactories(HouseSession &session)
{
    ControllerViewFactories factories;
    factories.news = [](HouseSession &s, std::function<void()> close) -> QWidget * {
        return new NewsScheduleView(&s, std::move(close));
    };
    factories.music = [this](HouseSession &s, std::function<void()> close) -> QWidget * {
        MusicEnvironment environment;
        environment.session = &s;
        environment.dismiss = close;
        environment.sheetHost = m_sheetHost;
        environment.appleMusic = m_appleMusic;
        auto *browser = new MusicBrowserView(environment, std::move(close), false, MusicBrowserView::Section::browse);
        browser->setSource(MusicBrowserView::BrowseSource::library);
        connect(this, &AppDelegate::becameActive, browser, &MusicBrowserView::applicationBecameActive);
        return browser;
    };
    factories.rooms = [](HouseSession &s, std::function<void()> close) -> QWidget * {
        return new RoomControlPane(&s, std::move(close));
    };
    factories.likeButton = likeButtonFactory();
    // The track header's artist link: outside the browser the artist page
    // opens as an overlay, which grows the panel to its size.
    factories.artistButton = [this, &session](const QString &artist) -> QWidget * {
        MusicEnvironment environment;
        environment.session = &session;
        environment.sheetHost = m_sheetHost;
        environment.appleMusic = m_appleMusic;
        environment.playbackBar = [](const MusicEnvironment &page) -> QWidget * { return new MusicPlaybackBar(page); };
        return new ArtistBrowseButton(artist, false, LookKit::font(12), environment);
    };
    return factories;
}

std::function<QWidget *(HouseSession &, TrackNotes &)> AppDelegate::likeButtonFactory()
{
    return [self = QPointer(this)](HouseSession &session, TrackNotes &notes) -> QWidget * {
        return LikeCurrentSongButton::following(session, notes,
            AppleMusicSongFavorite::Operations::over(self ? self->m_appleMusic : nullptr));
    };
}

ControllerPanel *AppDelegate::panel() const { return m_panel; }

void AppDelegate::applicationDidFinishLaunching()
{
    // 1. The tray icon: on a StatusNotifier tray when the session bus has
    // one (now or later), else on an embedding tray.
    if (m_env.desktop) {
        m_item = new EmbeddedTrayIcon(this);
        connect(m_item, &EmbeddedTrayIcon::clicked, this,
            [this](QPoint, quint32 time) { statusItemClicked(std::nullopt, time); });
        connect(m_item, &EmbeddedTrayIcon::changed, this, &AppDelegate::tellTrayIcon);
        m_statusNotifier = new StatusNotifierItem(QString(), this);
        const QString theme = ControllerWidgetSnapshot::socketFolder() + QStringLiteral("/icons");
        if (TrayIcon::writeTheme(theme))
            m_statusNotifier->setIconThemePath(theme);
        connect(m_statusNotifier, &StatusNotifierItem::clicked, this, [this](QPoint place, quint32 time) {
            statusItemClicked(place.isNull() ? std::nullopt : std::optional(place), time);
        });
        connect(m_statusNotifier, &StatusNotifierItem::shownChanged, this, &AppDelegate::followTrays);
        // The embedded icon is offered only once the first look at a
        // StatusNotifier tray has ended, else it would dock for a moment
        // into a desktop's bridge from embedding trays to StatusNotifier
        // ones (Plasma's).
        connect(m_statusNotifier, &StatusNotifierItem::firstLookEnded, this, [this] {
            followTrays();
            if (!m_env.visibility.statusNotifierTray() && !m_item->trayRuns())
                qCWarning(lcShell) << "No system tray is running: the controller shows where the desktop keeps its "
                                      "panels, and the icon shows as soon as a tray starts.";
        });
        // A tray that embeds icons itself takes the embedded one.
        m_statusNotifier->embedsIcons = [this](quint32 process) { return m_item->trayProcess() == process; };
        connect(m_item, &EmbeddedTrayIcon::trayChanged, m_statusNotifier, &StatusNotifierItem::lookAgain);
        m_statusNotifier->start();
        refreshIcon();
    }

    // 2. The session, polling off until the panel shows.
    const bool demo = m_env.arguments.contains(QStringLiteral("-RoomwrightDemo"));
    m_appleMusic = m_env.makeAppleMusic(demo);
    m_session = m_env.makeSession(demo, this);
    m_session->setPollingEnabled(false);

    // 3. The panel.
    m_panel = new ControllerPanel(m_clock);
    QPointer<HouseSession> weakSession = m_session;
    QPointer<AppDelegate> weakSelf = this;
    m_panel->onVisibilityChange = [weakSession, weakSelf](bool visible) {
        if (!visible && weakSelf) {
            weakSelf->m_rule->panelHidden();
            if (weakSelf->isAnimatingResize()) {
                weakSelf->m_resizeAnimation->stop();
                weakSelf->placePanel();
            }
        }
        if (weakSession)
            weakSession->setPollingEnabled(visible);
    };

    // 4. The root view in its host.
    ControllerViewHooks hooks;
    hooks.onSizeChange = [weakSelf](QSizeF size) {
        if (!weakSelf)
            return;
        weakSelf->m_rootSize = size;
        weakSelf->resizeController(weakSelf->contentSize());
    };
    hooks.onScrollingChange = [weakSelf](bool allows) {
        if (!weakSelf || !weakSelf->m_panel)
            return;
        if (auto *host = dynamic_cast<ControllerScrollControlling *>(weakSelf->m_panel->content()))
            host->setAllowsScrolling(allows);
    };
    // Overlays (sheets, confirmations) show inside the panel, over the root
    // view; the panel grows to an overlay's size while it shows.
    QWidget *root = m_env.makeRootView(*m_session, std::move(hooks));
    m_sheetHost = new SheetHost(root);
    connect(m_sheetHost, &SheetHost::sizeHintChanged, this, [this] { resizeController(contentSize()); });
    connect(m_sheetHost, &SheetHost::presentingChanged, this, [this] { resizeController(contentSize()); });
    // The Apple Music layer asks for access through an overlay of its own.
    if (m_appleMusic)
        ConnectAppleMusicView::attach(m_sheetHost, m_appleMusic.get());
    m_panel->onEscape = [weakSelf] { return weakSelf && weakSelf->m_sheetHost && weakSelf->m_sheetHost->dismiss(); };
    m_panel->setContent(new ControllerGlassHost(m_sheetHost));

    // 5. Click-away.
    if (m_env.desktop) {
        m_outsideClickMonitor = new OutsideClickMonitor(this);
        connect(m_outsideClickMonitor, &OutsideClickMonitor::pressed, this, [this](QPoint place) {
            outsideClick(QCursor::pos(), place.isNull() ? std::nullopt : std::optional(place));
        });
        connect(m_outsideClickMonitor, &OutsideClickMonitor::released, this, &AppDelegate::outsideRelease);
    }

    connect(qApp, &QGuiApplication::focusWindowChanged, this, &AppDelegate::activeWindowChanged);

    // 6. The sign-in window closing shows the panel again.
    connect(&SonosLogin::didCloseWindow(), &SonosLoginNotifier::RoomwrightLoginDidClose, this,
        &AppDelegate::loginDidClose);

    // 7. The icon follows the playing state.
    refreshIcon();
    connect(m_session, &HouseSession::isPlayingChanged, this, &AppDelegate::refreshIcon, Qt::QueuedConnection);

    // Monitors coming, going or moving, and the desktop's panels, re-place
    // the panel.
    connect(m_desktop, &DesktopModel::changed, this, &AppDelegate::desktopChanged);

    // 8. On the first turn: show once unless the user clicked first, start
    // the widget's snapshot, then follow the links the start was given. A
    // tray that has yet to take the icon in, and the root view's start-up
    // (begun on the turn before), are given a moment first, so the panel
    // first shows where it stays and at the size it keeps.
    QTimer::singleShot(0, this, &AppDelegate::firstTurn);
}

void AppDelegate::firstTurn()
{
    // The tray that gets the icon is chosen first.
    if (m_statusNotifier && !m_statusNotifier->hasLooked()) {
        connect(m_statusNotifier, &StatusNotifierItem::firstLookEnded, this, &AppDelegate::firstTurn,
            Qt::SingleShotConnection);
        return;
    }
    const bool ready = readyForFirstShow();
    if (ready && !m_hasHandledStatusClick)
        showController();
    trackWidget();
    m_launched = true;
    if (ready)
        openLaunchLinks();
    else
        m_firstShow = TaskHandle<void>::start([this](CancelToken token) { return firstShowWhenReady(token); });
}

bool AppDelegate::readyForFirstShow()
{
    return trayIconSettled() && !(m_session && m_session->isBootstrapping());
}

bool AppDelegate::trayIconSettled()
{
    const std::optional<QRect> icon = m_env.trayIconGeometry();
    if (!icon) {
        m_settlingIcon.reset();
        return false;
    }
    // No tray tells a place: nothing to wait for.
    if (icon->isEmpty())
        return true;
    // A tray may show the icon before it moves it to its place.
    const QDateTime now = m_clock.now();
    if (!m_settlingIcon || m_settlingIcon->first != *icon)
        m_settlingIcon = std::pair(*icon, now);
    return m_settlingIcon->second.msecsTo(now) >= traySettleMs;
}

void AppDelegate::openLaunchLinks()
{
    const QStringList given = RoomwrightLink::among(m_env.arguments);
    if (!given.isEmpty())
        open(given);
}

QCoro::Task<void> AppDelegate::firstShowWhenReady(CancelToken token)
{
    // Bounded: a tray that takes longer gets the panel at the top right, a
    // longer start-up shows in the panel as it goes on.
    for (int looked = 0; looked < firstShowWaitMs / firstShowLookMs && !readyForFirstShow(); ++looked)
        co_await m_clock.sleep(std::chrono::milliseconds(firstShowLookMs), token);
    if (!trayIconSettled())
        qCDebug(lcUi) << "tray icon not placed after" << firstShowWaitMs
                      << "ms: the panel shows where the desktop keeps its panels";
    if (m_session && m_session->isBootstrapping())
        qCDebug(lcUi) << "start-up still running after" << firstShowWaitMs << "ms: the panel shows it going on";
    if (!m_hasHandledStatusClick)
        showController();
    openLaunchLinks();
}

void AppDelegate::followTrays()
{
    // The panel keeps its place meanwhile: it hangs from the icon from its
    // next show on.
    if (m_item && m_statusNotifier->hasLooked())
        m_item->setWanted(!m_env.visibility.statusNotifierTray());
}

void AppDelegate::tellTrayIcon()
{
    const std::optional<QRect> icon = m_env.trayIconGeometry();
    if (!icon || icon->isEmpty() || *icon == m_toldTrayIcon)
        return;
    m_toldTrayIcon = *icon;
    m_iconSeenAt = icon->center();
    qCDebug(lcUi).noquote() << QStringLiteral("tray icon placed at %1 %2 %3 %4")
                                   .arg(icon->x())
                                   .arg(icon->y())
                                   .arg(icon->width())
                                   .arg(icon->height());
}

QSizeF AppDelegate::contentSize() const
{
    if (m_sheetHost && m_sheetHost->isPresenting())
        return m_rootSize.expandedTo(QSizeF(m_sheetHost->sizeHint()));
    return m_rootSize;
}

void AppDelegate::desktopChanged()
{
    if (!m_panel || isAnimatingResize())
        return;
    if (m_panel->isVisible()) {
        const std::optional<DesktopModel::Monitor> holding = m_desktop->holdingWhole(m_panel->geometry());
        if (holding && holding->geometry == m_placedOn)
            return;
        // Its monitor moved or went away: it hangs from the icon as the
        // desktop is now.
        if (!m_desktop->monitorAt(m_anchor.monitor) || monitorFor(m_anchor).geometry != m_placedOn)
            m_anchor = freshAnchor(false);
    }
    placePanel();
}

void AppDelegate::placePanel()
{
    if (!m_panel || isAnimatingResize())
        return;
    // A shown panel keeps what it hangs from; a hidden one is placed for
    // the desktop as it is now.
    if (!m_panel->isVisible())
        m_anchor = freshAnchor(false);
    showSize(m_controllerSize);
}

void AppDelegate::showSize(QSizeF size)
{
    m_shownSize = size;
    m_placedOn = monitorFor(m_anchor).geometry;
    const QRect frame = controllerFrame(size);
    // The content is laid out for the size before the window is asked for
    // it; the panel shows it once the window system answers
    // (ControllerPanel).
    if (auto *host = qobject_cast<ControllerGlassHost *>(m_panel->content()))
        host->setPreferredContentSize(size, frame.size());
    setPanelFrame(frame);
}

void AppDelegate::setPanelFrame(const QRect &frame)
{
    // The window manager does not resize the panel, whose content keeps the
    // size it was given.
    m_panel->setFrame(frame);
}

void AppDelegate::showController()
{
    if (m_panel)
        showAt(freshAnchor(false));
}

void AppDelegate::showAt(Anchor anchor)
{
    const bool wasShown = m_panel->isVisible();
    if (m_resizeAnimation)
        m_resizeAnimation->stop();
    m_anchor = anchor;
    showSize(m_controllerSize);
    // The content measures itself as it shows; that size is taken at once,
    // before the panel maps.
    m_mapping = !wasShown;
    m_panel->orderFront();
    m_mapping = false;
    m_rule->panelShown();
    // The window exists now; its focus events are read later in this turn.
    if (!m_panelFocusWatch && m_env.desktop && X11Desktop::available()) {
        m_panelFocusWatch = new FocusWatch(m_panel->winId(), this);
        connect(m_panelFocusWatch, &FocusWatch::focusChanged, m_rule, &PanelVisibilityRule::panelFocusChanged);
    }
    if (m_session)
        m_session->setPollingEnabled(true);
    if (!wasShown)
        emit becameActive();
}

void AppDelegate::followRule(PanelVisibilityRule::Change change, PanelVisibilityRule::TrayCall call)
{
    if (!m_panel)
        return;
    if (change == PanelVisibilityRule::Change::hide) {
        if (m_panel->isVisible())
            m_panel->orderOut();
        return;
    }
    showAt(freshAnchor(true, call.place));
    // A click that reached us over D-Bus, or as an event a tray sent on, is
    // no input the window manager lets Qt's own request for the keyboard
    // rest on.
    m_env.activateForUser(m_panel, call.time);
}

void AppDelegate::outsideClick(QPoint pointer, std::optional<QPoint> place) { m_rule->pressed(pointer, place); }

void AppDelegate::outsideRelease() { m_rule->released(); }

void AppDelegate::statusItemClicked(std::optional<QPoint> place, quint32 time)
{
    m_hasHandledStatusClick = true;
    if (place)
        m_iconSeenAt = m_desktop->fromPixels(*place);
    m_rule->trayClicked({time, place});
}

void AppDelegate::activeWindowChanged(QWindow *window) { m_rule->activeWindowChanged(window != nullptr); }

void AppDelegate::panelFocusChanged(bool focused) { m_rule->panelFocusChanged(focused); }

bool AppEnvironment::isWaylandSession()
{
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void AppDelegate::refreshIcon()
{
    m_iconSymbol = m_session && m_session->isPlaying() ? QStringLiteral("hifispeaker.fill") : QStringLiteral("hifispeaker");
    if (m_item)
        m_item->setSymbol(m_iconSymbol);
    if (m_statusNotifier)
        m_statusNotifier->setIcon(TrayIcon::symbolicName(m_iconSymbol), TrayIcon::image(m_iconSymbol, 48));
}

std::optional<QRect> AppDelegate::readTrayIcon() const
{
    if (!m_item || !m_item->isWanted())
        return QRect();
    return m_item->geometry();
}

AppDelegate::Anchor AppDelegate::freshAnchor(bool trayClick, std::optional<QPoint> place)
{
    QRect icon = m_env.trayIconGeometry().value_or(QRect());
    // The pointer's place is known only where the X server sees the pointer
    // everywhere.
    std::optional<QPoint> pointer;
    if (trayClick && !m_env.visibility.waylandSession) {
        pointer = QCursor::pos();
        // A tray may leave the icon's window behind when it moves the icon
        // (GNOME Shell does): the icon is where it was clicked.
        if (!icon.contains(*pointer))
            icon = QRect();
    }
    if (place)
        place = m_desktop->fromPixels(*place);
    if (const QRect found = ControllerPlacement::anchor(icon, place, pointer); !found.isEmpty()) {
        m_iconSeenAt = found.center();
        return {found, found.center()};
    }
    std::optional<DesktopModel::Monitor> monitor = m_iconSeenAt ? m_desktop->monitorAt(*m_iconSeenAt) : std::nullopt;
    if (!monitor && !m_env.visibility.waylandSession)
        monitor = m_desktop->monitorAt(QCursor::pos());
    if (!monitor)
        monitor = m_desktop->primary();
    return {ControllerPlacement::edgeAnchor(monitor->geometry, monitor->workArea), monitor->geometry.center()};
}

DesktopModel::Monitor AppDelegate::monitorFor(const Anchor &anchor) const
{
    return m_desktop->monitorAt(anchor.monitor).value_or(m_desktop->primary());
}

QRect AppDelegate::controllerFrame(QSizeF size) const
{
    return ControllerPlacement::qtFrame(size, m_anchor.rect, monitorFor(m_anchor).workArea);
}

bool AppDelegate::isAnimatingResize() const
{
    return m_resizeAnimation && m_resizeAnimation->state() == QAbstractAnimation::Running;
}

void AppDelegate::resizeController(QSizeF size)
{
    if (!m_panel)
        return;
    if (!std::isfinite(size.width()) || !std::isfinite(size.height()) || !(size.width() > 0) || !(size.height() > 0))
        return;
    if (std::abs(size.width() - m_controllerSize.width()) <= 0.5
        && std::abs(size.height() - m_controllerSize.height()) <= 0.5)
        return;
    m_controllerSize = size;
    // From the size the panel has now: mid-way through a running resize,
    // else the one it was last given.
    const QSizeF start = m_shownSize;
    if (m_resizeAnimation)
        m_resizeAnimation->stop();
    if (!m_panel->isVisible() || m_mapping || m_env.reduceMotion() || !start.isValid()) {
        showSize(size);
        return;
    }
    if (!m_resizeAnimation) {
        m_resizeAnimation = new QVariantAnimation(this);
        m_resizeAnimation->setDuration(resizeAnimationMs);
        m_resizeAnimation->setEasingCurve(QEasingCurve::InOutQuad);
        // Each step sizes the content and the window together: the window
        // shows the content laid out for the size it has, never one laid
        // out for the end size and cut by it.
        connect(m_resizeAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            if (isAnimatingResize())
                showSize(value.toSizeF());
        });
        // The end frame is computed anew at the end: a work area or an icon
        // that moved in the meantime is caught up with here.
        connect(m_resizeAnimation, &QVariantAnimation::finished, this, &AppDelegate::placePanel);
        connect(m_resizeAnimation, &QAbstractAnimation::stateChanged, this, [this](QAbstractAnimation::State state) {
            if (auto *host = qobject_cast<ControllerGlassHost *>(m_panel->content()))
                host->setResizing(state == QAbstractAnimation::Running);
        });
    }
    m_resizeAnimation->setStartValue(start);
    m_resizeAnimation->setEndValue(size);
    m_resizeAnimation->start();
}

void AppDelegate::handleArguments(const QStringList &arguments)
{
    const QStringList given = RoomwrightLink::among(arguments);
    if (given.isEmpty())
        showController();
    else
        open(given);
}

void AppDelegate::open(const QStringList &urls)
{
    if (urls.isEmpty())
        return;
    const std::optional<RoomwrightLink> link = RoomwrightLink::read(urls.constFirst());
    if (!link)
        return;
    if (!m_session || !m_launched)
        return;
    showController();
    QPointer<HouseSession> session = m_session;
    startDetached([session, id = link->favoriteId()](CancelToken) { return followLink(session, id); });
}

QCoro::Task<void> AppDelegate::followLink(QPointer<HouseSession> session, std::optional<QString> id)
{
    co_await session->bootstrap();
    if (!session || !id)
        co_return;

    // A refresh already under way (an earlier link of a burst, say) is
    // awaited instead of being skipped over.
    if (session->refreshingLibrary()) {
        while (session && session->refreshingLibrary())
            co_await qCoro(session.data(), &HouseSession::refreshingLibraryChanged);
    } else {
        co_await session->refreshSonosLibrary();
    }
    if (!session)
        co_return;
    for (const SonosFavorite &favorite : session->favorites()) {
        if (favorite.id == *id) {
            session->play(favorite, HouseSession::PlaybackOrder::roomSettings);
            co_return;
        }
    }
    session->setNote(QStringLiteral("Connect to Sonos and refresh Browse to play this favorite."));
}

void AppDelegate::scheduleWidgetPass()
{
    if (m_widgetPassScheduled)
        return;
    m_widgetPassScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_widgetPassScheduled = false;
        trackWidget();
    });
}

void AppDelegate::trackWidget()
{
    if (!m_session)
        return;
    if (!m_widgetTracking) {
        m_widgetTracking = true;
        for (auto changed : {&HouseSession::favoritesChanged, &HouseSession::groupsChanged,
                 &HouseSession::activeGroupIDChanged, &HouseSession::householdNameChanged, &HouseSession::titleChanged,
                 &HouseSession::artistChanged, &HouseSession::isPlayingChanged})
            connect(m_session, changed, this, &AppDelegate::scheduleWidgetPass);
        connect(m_session->quickPicks(), &QuickPicksStore::idsChanged, this, &AppDelegate::scheduleWidgetPass);
    }

    ControllerWidgetSnapshot candidate;
    for (const SonosFavorite &favorite : m_session->quickPicks()->items(m_session->favorites()))
        candidate.picks.append({favorite.id, favorite.name});
    std::optional<QString> room;
    if (const auto active = m_session->activeGroupID()) {
        for (const SonosGroup &group : m_session->groups()) {
            if (group.id == *active) {
                room = group.name;
                break;
            }
        }
    }
    candidate.room = room.value_or(m_session->householdName());
    if (candidate.room.isEmpty())
        candidate.room = QStringLiteral("Roomwright");
    candidate.title = m_session->title().isEmpty() ? QStringLiteral("Open your controller") : m_session->title();
    candidate.artist = m_session->artist();
    candidate.playing = m_session->isPlaying();
    candidate.updated = ControllerWidgetSnapshot::distantPast();
    if (m_previousSnapshot == candidate)
        return;

    m_previousSnapshot = candidate;
    candidate.updated = m_clock.now();
    m_widgetTask.cancel();
    m_pendingSnapshot = candidate;
    m_widgetTask = TaskHandle<void>::start([this](CancelToken token) { return writeAfterDelay(token); });
}

QCoro::Task<void> AppDelegate::writeAfterDelay(CancelToken token)
{
    co_await m_clock.sleep(std::chrono::milliseconds(snapshotDelayMs), token);
    // A newer pass would have cancelled this task: the pending record is ours.
    if (!m_pendingSnapshot)
        co_return;
    const ControllerWidgetSnapshot snapshot = *m_pendingSnapshot;
    m_pendingSnapshot.reset();
    // Writes run one after another on the writer's one thread, oldest first.
    QThreadPool *writer = &m_writer;
    auto reload = m_env.reloadWidget;
    // Futures made before the awaits: a closure that is a temporary inside
    // a co_await expression is destroyed twice by this compiler.
    QFuture<void> written = QtConcurrent::run(writer, [this, snapshot] { writeSnapshotNow(snapshot); });
    co_await written;
    if (token.isCancelled())
        co_return;
    QFuture<void> reloaded = QtConcurrent::run(writer, reload);
    co_await reloaded;
}

void AppDelegate::writeSnapshotNow(const ControllerWidgetSnapshot &snapshot)
{
    const std::optional<QString> path = m_env.snapshotFile();
    if (!path)
        return;
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    ::fchmod(file.handle(), 0600);
    file.write(snapshot.toJson());
    if (!file.commit())
        return;
    QMetaObject::invokeMethod(
        this, [this, snapshot] { emit snapshotWritten(snapshot); }, Qt::QueuedConnection);
}

void AppDelegate::flushWidgetWrites()
{
    if (m_pendingSnapshot) {
        const ControllerWidgetSnapshot snapshot = *m_pendingSnapshot;
        m_pendingSnapshot.reset();
        m_widgetTask.cancel();
        auto reload = m_env.reloadWidget;
        m_writer.start([this, snapshot, reload] {
            writeSnapshotNow(snapshot);
            reload();
        });
    }
    m_writer.waitForDone(flushLimitMs);
}
