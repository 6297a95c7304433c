/*
 * Ties together the tray icon, the controller panel, the house session and the widget snapshot,
 * and runs the order in which they start. The constructor fills in environment hooks that were
 * left empty; applicationDidFinishLaunching() then builds icon, session, panel and root view in
 * that order, because later steps use what earlier ones made. The first show waits for the tray
 * and the session's start-up, within limits. From then on clicks and focus changes go to the
 * visibility rule, whose answer comes back through followRule(), while size changes of the root
 * view or an overlay go to the resize object.
 */
#include "App/AppDelegate.h"

#include "App/ControllerPanel.h"
#include "App/PanelPlacement.h"
#include "App/PanelResize.h"
#include "App/RoomwrightLink.h"
#include "App/StatusItem.h"
#include "App/X11Desktop.h"
#include "AppleMusic/AppleMusicFixtureFramework.h"
#include "AppleMusic/AppleMusicWebFramework.h"
#include "AppleMusic/Views/ConnectAppleMusicView.h"
#include "AppleMusic/Views/LikeCurrentSongButton.h"
#include "Controller/RoomControlPane.h"
#include "Library/Views/SonosFavoriteRow.h"
#include "LookKit/Accessibility.h"
#include "LookKit/LookKit.h"
#include "LookKit/SheetHost.h"
#include "LookKit/TabOrder.h"
#include "MusicBrowser/MusicBrowserView.h"
#include "MusicBrowser/MusicPlaybackBar.h"
#include "News/Views/NewsScheduleView.h"
#include "Platform/Clock.h"
#include "Platform/Logging.h"
#include "Platform/RefreshCoalescer.h"
#include "Platform/ReduceMotion.h"
#include "Session/HouseSession.h"
#include "Session/QuickPicksStore.h"
#include "Sonos/SonosLogin.h"

#include <QAccessible>
#include <QApplication>
#include <QCoroSignal>
#include <QCursor>
#include <QLoggingCategory>
#include <QStyleHints>
#include <QTimer>
#include <QWindow>

Q_LOGGING_CATEGORY(lcShell, "com.quon.app.shell")

AppDelegate::AppDelegate(AppEnvironment environment, QObject *parent)
    : QObject(parent), m_env(std::move(environment)), m_clock(m_env.clock ? *m_env.clock : Clock::system())
{
    // Only an empty hook is filled here and below, so an environment that brings its own keeps it.
    if (!m_env.makeAppleMusic) {
        m_env.makeAppleMusic = [](bool demo) -> std::shared_ptr<AppleMusicFramework> {
            if (demo)
                return std::make_shared<AppleMusicFixtureFramework>();
            return AppleMusicWebFramework::shared();
        };
    }
    if (!m_env.makeSession) {
        // Reads m_appleMusic when called and not now, so buildSession() has to make that one
        // first.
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
    if (!m_env.reduceMotion) {
        // Asked of the desktop now, so that its answer is in by the first
        // resize.
        ReduceMotion::shared();
        m_env.reduceMotion = ReduceMotion::isOn;
    }
    if (!m_env.trayIconGeometry)
        m_env.trayIconGeometry = [this] { return trayIconInPoints(); };
    // The hooks that ask for the icon look m_item up at each call, since there is none until
    // buildStatusItem() has run.
    if (!m_env.visibility.statusNotifierTray)
        m_env.visibility.statusNotifierTray = [this] { return m_item && m_item->onStatusNotifierTray(); };
    if (!m_env.visibility.doubleClickMs)
        m_env.visibility.doubleClickMs = [] { return QGuiApplication::styleHints()->mouseDoubleClickInterval(); };
    // With no item this answers nothing, where trayIconInPoints() on its own would answer an empty
    // rectangle.
    if (!m_env.visibility.embeddedIcon)
        m_env.visibility.embeddedIcon = [this] { return m_item ? trayIconInPoints() : std::nullopt; };
    if (!m_env.visibility.ourWindowAt)
        m_env.visibility.ourWindowAt = [](QPoint pointer) {
            const QWidget *window = QApplication::topLevelAt(pointer);
            return window && window->isVisible();
        };
    if (!m_env.activateForUser)
        m_env.activateForUser = X11Desktop::activateForUser;
    if (!m_env.pointer)
        m_env.pointer = [] { return QCursor::pos(); };
    // The placement and the rule are handed the hooks here, so these lines have to stay below the
    // ones that fill the hooks in.
    m_desktop = m_env.readMonitors ? new DesktopModel(m_env.readMonitors, this) : new DesktopModel(this);
    m_placement = std::make_unique<PanelPlacement>(*m_desktop,
        PanelPlacement::Desktop{m_env.trayIconGeometry, m_env.pointer, m_env.visibility.waylandSession});
    m_rule = new PanelVisibilityRule(m_clock, m_env.visibility, this);
    connect(m_rule, &PanelVisibilityRule::changeDue, this, &AppDelegate::followRule);
    m_snapshotWriter = new ControllerWidgetSnapshotWriter(m_clock, m_env.snapshotFile, m_env.reloadWidget, this);
}

AppDelegate::~AppDelegate()
{
    // The waiting coroutine works on this object and must not go on once it is being taken down.
    m_startUpWait.cancel();
    // A resize still walking ends while the panel is whole.
    delete m_resize;
    // The panel was made without a parent, so nothing else deletes it. The resize object holds a
    // reference to it and goes first.
    delete m_panel;
}

HouseSession *AppDelegate::session() const { return m_session; }

// Has three kinds of answer: an empty rectangle without an item or when the item reports one,
// nothing when the item does not know its place, and otherwise the icon's rectangle turned from
// pixels into points.
std::optional<QRect> AppDelegate::trayIconInPoints() const
{
    if (!m_item)
        return QRect();
    const std::optional<QRect> icon = m_item->geometry();
    if (!icon || icon->isEmpty())
        return icon;
    return m_desktop->fromPixels(*icon);
}

ControllerViewFactories AppDelegate::rootViewFactories(HouseSession &session)
{
    // The factories read the sheet host when they are called. It does not exist yet when they are
    // handed over, because buildRootView() makes it around the finished root view.
    ControllerViewFactories factories;
    factories.news = [](HouseSession &s, std::function<void()> close) -> QWidget * {
        return new NewsScheduleView(&s, std::move(close));
    };
    factories.music = [this](HouseSession &s, std::function<void()> close) -> QWidget * {
        MusicEnvironment environment;
        environment.session = &s;
        // Copied here, before the same callback is moved into the browser below. The other way
        // round the environment would get an empty one.
        environment.dismiss = close;
        environment.sheetHost = m_sheetHost;
        environment.appleMusic = m_appleMusic;
        auto *browser = new MusicBrowserView(environment, std::move(close), false, MusicBrowserView::Section::browse);
        browser->setSource(MusicBrowserView::BrowseSource::library);
        // showPanel() emits this when a hidden panel comes up, so the browser hears of it each
        // time. The connection ends with the browser.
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
    // Holds the delegate weakly, because the returned function may be kept longer than the
    // delegate. Once it is gone, the button is made without Apple Music.
    return [self = QPointer(this)](HouseSession &session, TrackNotes &notes) -> QWidget * {
        return LikeCurrentSongButton::following(session, notes,
            AppleMusicSongFavorite::Operations::over(self ? self->m_appleMusic : nullptr));
    };
}

ControllerPanel *AppDelegate::panel() const { return m_panel; }

void AppDelegate::applicationDidFinishLaunching()
{
    buildStatusItem();
    buildSession();
    buildPanel();
    buildRootView();
    watchOutsideClicks();
    followSignInWindow();
    followPlayback();
    // On the first turn: show once unless the user clicked first, start
    // the widget's snapshot, then follow the links the start was given. A
    // tray that has yet to take the icon in, and the root view's start-up
    // (begun on the turn before), are given a moment first, so the panel
    // first shows where it stays and at the size it keeps.
    QTimer::singleShot(0, this, &AppDelegate::firstTurn);
}

void AppDelegate::buildStatusItem()
{
    // On a StatusNotifier tray when the session bus has one (now or later),
    // else on an embedding tray.
    if (m_env.makeStatusItem)
        m_item = m_env.makeStatusItem(m_clock, this);
    else if (m_env.desktop)
        m_item = new StatusItem(m_clock, nullptr, nullptr, this);
    // Without a desktop and without a hook there is no icon at all, which is why the other methods
    // check for it.
    if (!m_item)
        return;
    // Connected before start(), so that nothing the item reports while starting is missed.
    connect(m_item, &StatusItem::clicked, this, &AppDelegate::statusItemClicked);
    connect(m_item, &StatusItem::moved, this, &AppDelegate::iconMoved);
    m_item->start();
    // There is no session yet, so this sets the idle symbol. followPlayback() refreshes it once
    // the session exists.
    refreshIcon();
}

void AppDelegate::iconMoved(QRect icon)
{
    m_placement->iconSeenAt(icon.center());
    // A shown panel hangs from the icon where it is now.
    if (m_resize)
        m_resize->desktopChanged(true);
}

void AppDelegate::buildSession()
{
    // Polling stays off until the panel shows.
    const bool demo = m_env.arguments.contains(QStringLiteral("-RoomwrightDemo"));
    m_appleMusic = m_env.makeAppleMusic(demo);
    m_session = m_env.makeSession(demo, this);
    m_session->setPollingEnabled(false);
}

void AppDelegate::buildPanel()
{
    m_panel = new ControllerPanel(m_clock);
    m_resize = new PanelResize(*m_panel, *m_placement, m_env.reduceMotion, this);
    QPointer<HouseSession> weakSession = m_session;
    QPointer<AppDelegate> weakSelf = this;
    // The bookkeeping of a hide sits here and not with the callers, so that it also happens when
    // the panel is hidden by something other than the rule. For a show only polling is handled
    // here; showPanel() tells the rule.
    m_panel->onVisibilityChange = [weakSession, weakSelf](bool visible) {
        if (!visible && weakSelf) {
            weakSelf->m_rule->panelHidden();
            weakSelf->m_resize->panelHidden();
        }
        if (weakSession)
            weakSession->setPollingEnabled(visible);
    };
    // Monitors coming, going or moving, and the desktop's panels, re-place
    // it.
    connect(m_desktop, &DesktopModel::changed, m_resize, [this] { m_resize->desktopChanged(); });
}

void AppDelegate::buildRootView()
{
    QPointer<AppDelegate> weakSelf = this;
    ControllerViewHooks hooks;
    hooks.onSizeChange = [weakSelf](QSizeF size) {
        if (!weakSelf)
            return;
        // Kept apart from the overlay's size, so that the panel can go back to it when the overlay
        // closes. The size that counts comes from contentSize(), which also copes with a call made
        // before the sheet host exists.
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
    // The layers nest from the inside out: the root view, the sheet host around it, and the glass
    // host around that as the panel's content.
    m_sheetHost = new SheetHost(root);
    connect(m_sheetHost, &SheetHost::sizeHintChanged, this, [this] { resizeController(contentSize()); });
    connect(m_sheetHost, &SheetHost::presentingChanged, this, [this] { resizeController(contentSize()); });
    // The Apple Music layer asks for access through an overlay of its own.
    if (m_appleMusic)
        ConnectAppleMusicView::attach(m_sheetHost, m_appleMusic.get());
    // Escape is offered to the sheet host first, and the panel is told whether it dismissed
    // something.
    m_panel->onEscape = [weakSelf] { return weakSelf && weakSelf->m_sheetHost && weakSelf->m_sheetHost->dismiss(); };
    m_panel->setContent(new ControllerGlassHost(m_sheetHost));
}

void AppDelegate::watchOutsideClicks()
{
    if (m_env.desktop) {
        m_outsideClickMonitor = new OutsideClickMonitor(this);
        connect(m_outsideClickMonitor, &OutsideClickMonitor::pressed, this, [this](QPoint place, quint32 time) {
            // A null point, which in Qt is (0, 0), is taken as a place not known. The pointer's
            // position at this moment is passed along as well.
            outsideClick(m_env.pointer(), place.isNull() ? std::nullopt : std::optional(place), time);
        });
        connect(m_outsideClickMonitor, &OutsideClickMonitor::released, this, &AppDelegate::outsideRelease);
    }
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &AppDelegate::activeWindowChanged);
}

void AppDelegate::followSignInWindow()
{
    // Its closing shows the panel again.
    connect(&SonosLogin::didCloseWindow(), &SonosLoginNotifier::RoomwrightLoginDidClose, this,
        &AppDelegate::loginDidClose);
}

void AppDelegate::followPlayback()
{
    // The icon follows the playing state.
    refreshIcon();
    // Queued, so that the icon is read from the session after the change is through and not from
    // the middle of it.
    connect(m_session, &HouseSession::isPlayingChanged, this, &AppDelegate::refreshIcon, Qt::QueuedConnection);
}

void AppDelegate::firstTurn()
{
    // The tray that gets the icon is chosen first.
    if (m_item && !m_item->hasLooked()) {
        connect(m_item, &StatusItem::firstLookEnded, this, &AppDelegate::firstTurn, Qt::SingleShotConnection);
        return;
    }
    const bool ready = readyForFirstShow();
    if (ready && !m_hasHandledStatusClick)
        showController();
    trackWidget();
    // open() drops links until this is set, so it comes before openLaunchLinks(). It is also set
    // when the first show still has to wait, so that a link handed over meanwhile is followed at
    // once.
    m_launched = true;
    if (ready) {
        openLaunchLinks();
        return;
    }
    // Three things can end the wait: the tray settling, the session's start-up changing state, and
    // the time limit. Each of them only asks again whether everything is ready.
    if (m_item)
        connect(m_item, &StatusItem::settled, this, &AppDelegate::firstShowWhenReady);
    connect(m_session, &HouseSession::isBootstrappingChanged, this, &AppDelegate::firstShowWhenReady);
    m_startUpWait = TaskHandle<void>::start([this](CancelToken token) { return startUpWait(token); });
}

bool AppDelegate::readyForFirstShow() const
{
    // The status item bounds its own wait.
    return (!m_item || m_item->isSettled()) && (m_startUpWaitOver || !(m_session && m_session->isBootstrapping()));
}

void AppDelegate::firstShowWhenReady()
{
    if (readyForFirstShow())
        firstShow();
}

QCoro::Task<void> AppDelegate::startUpWait(CancelToken token)
{
    // Bounded: a longer start-up shows in the panel as it goes on.
    co_await m_clock.sleep(std::chrono::milliseconds(firstShowWaitMs), token);
    if (m_session && m_session->isBootstrapping())
        qCDebug(lcUi) << "start-up still running after" << firstShowWaitMs << "ms: the panel shows it going on";
    // Set before asking again, since readyForFirstShow() would otherwise still hold the show back
    // for the running start-up.
    m_startUpWaitOver = true;
    firstShowWhenReady();
}

void AppDelegate::firstShow()
{
    // Ends the other ways of waking up, so the first show happens once, whichever of them came
    // first.
    m_startUpWait.cancel();
    if (m_item)
        disconnect(m_item, &StatusItem::settled, this, &AppDelegate::firstShowWhenReady);
    disconnect(m_session, &HouseSession::isBootstrappingChanged, this, &AppDelegate::firstShowWhenReady);
    // A user who clicked the icon during the wait has already opened or closed the panel, and that
    // choice stands. The links are followed all the same.
    if (!m_hasHandledStatusClick)
        showController();
    openLaunchLinks();
}

void AppDelegate::openLaunchLinks()
{
    const QStringList given = RoomwrightLink::among(m_env.arguments);
    if (!given.isEmpty())
        open(given);
}

QSizeF AppDelegate::contentSize() const
{
    if (m_sheetHost && m_sheetHost->isPresenting())
        return m_rootSize.expandedTo(QSizeF(m_sheetHost->sizeHint()));
    return m_rootSize;
}

void AppDelegate::showController()
{
    if (!m_panel)
        return;
    // Renewed before the panel shows, so that it comes up at its place and does not have to move
    // there afterwards.
    m_placement->hangAnew();
    showPanel();
}

void AppDelegate::showPanel()
{
    // Read before the panel is shown, so that becameActive goes out when it really came up and not
    // when it was open already.
    const bool wasShown = m_panel->isVisible();
    m_resize->show();
    m_rule->panelShown();
    // The window exists now; its focus events are read later in this turn.
    if (!m_panelFocusWatch && m_env.desktop && X11Desktop::available()) {
        // Made once and kept, because the panel is hidden and shown again as the same window.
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
        // Hiding needs nothing more here, because the panel's visibility callback tells the rule
        // and the resize object and stops polling.
        if (m_panel->isVisible())
            m_panel->orderOut();
        return;
    }
    // The place of the tray click goes to the placement first, and the keyboard is asked for after
    // the show, with the time of that click.
    m_placement->hangAnew(true, call.place);
    showPanel();
    // A click that reached us over D-Bus, or as an event a tray sent on, is
    // no input the window manager lets Qt's own request for the keyboard
    // rest on.
    m_env.activateForUser(m_panel, call.time);
}

void AppDelegate::outsideClick(QPoint pointer, std::optional<QPoint> place, quint32 time)
{
    m_rule->pressed(pointer, place, time);
}

void AppDelegate::outsideRelease() { m_rule->released(); }

void AppDelegate::statusItemClicked(std::optional<QPoint> place, quint32 time)
{
    // Noted before anything else, so that a first show still waiting does not bring back a panel
    // the user has just closed.
    m_hasHandledStatusClick = true;
    // The placement learns the icon's place before the rule hears of the click, because the rule
    // may answer with a show that uses it.
    if (place)
        m_placement->iconSeenAt(*place);
    m_rule->trayClicked({time, place});
}

// Qt reports no window when the focus has left the application's windows, so the rule only needs
// to hear yes or no.
void AppDelegate::activeWindowChanged(QWindow *window) { m_rule->activeWindowChanged(window != nullptr); }

bool AppEnvironment::isWaylandSession()
{
    // Either sign is enough: a session may set the display without naming its type.
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void AppDelegate::refreshIcon()
{
    m_iconSymbol = m_session && m_session->isPlaying() ? QStringLiteral("hifispeaker.fill") : QStringLiteral("hifispeaker");
    if (m_item)
        m_item->setSymbol(m_iconSymbol);
}

QSizeF AppDelegate::controllerSize() const
{
    // Until buildPanel() has made the resize object, the panel's default size stands in.
    return m_resize ? m_resize->size() : QSizeF(ControllerPanel::defaultContentSize);
}

bool AppDelegate::isAnimatingResize() const { return m_resize && m_resize->isAnimating(); }

void AppDelegate::resizeController(QSizeF size)
{
    if (m_resize)
        m_resize->resize(size);
}

void AppDelegate::handleArguments(const QStringList &arguments)
{
    const QStringList given = RoomwrightLink::among(arguments);
    if (given.isEmpty()) {
        // Read before the panel is shown, since showing it may change the answer. takeKeyboard()
        // needs to know whether the window had the keyboard already.
        const bool wasActive = m_panel && m_panel->isActiveWindow();
        showController();
        takeKeyboard(wasActive);
    } else {
        open(given);
    }
}

void AppDelegate::takeKeyboard(bool wasActive)
{
    if (!m_panel)
        return;
    // Started from the keyboard (again, or from the desktop entry): the
    // window takes the keyboard, ringed on the panel's first control, which
    // a screen reader reads as the window activates.
    m_env.activateForUser(m_panel, 0);
    QWidget *first = TabOrder::first(m_panel);
    if (!first)
        return;
    // Marks the window as used from the keyboard, so that styles which draw the focus ring only
    // then do so here, although no key was pressed in it.
    m_panel->setAttribute(Qt::WA_KeyboardFocusChange);
    if (wasActive && first->hasFocus()) {
        // No focus event comes for a control that has it: the same words, told.
        QAccessibleInterface *reading = QAccessible::queryAccessibleInterface(first);
        const QString name = reading ? reading->text(QAccessible::Name) : QString();
        Accessibility::tell(first, m_panel->windowTitle() + QStringLiteral(". ") + name);
        // The ring may be new although the focus did not move, so the repaint has to be asked for.
        first->update();
        return;
    }
    first->setFocus(Qt::TabFocusReason);
}

void AppDelegate::open(const QStringList &urls)
{
    if (urls.isEmpty())
        return;
    // Only the first link is followed, and one that cannot be read does not even show the panel.
    const std::optional<RoomwrightLink> link = RoomwrightLink::read(urls.constFirst());
    if (!link)
        return;
    // A link that comes before the launch is done is dropped here. Those given on the command line
    // are read again by openLaunchLinks().
    if (!m_session || !m_launched)
        return;
    showController();
    QPointer<HouseSession> session = m_session;
    startDetached([session, id = link->favoriteId()](CancelToken) { return followLink(session, id); });
}

// Takes its arguments by value, so that they live in the coroutine and not in the lambda that
// started it. The session is held weakly and checked again after a wait, because it may be
// destroyed meanwhile.
QCoro::Task<void> AppDelegate::followLink(QPointer<HouseSession> session, std::optional<QString> id)
{
    co_await session->bootstrap();
    // A link without a favorite has done its work once the session is up.
    if (!session || !id)
        co_return;

    // A refresh already under way (an earlier link of a burst, say) is
    // awaited instead of being skipped over.
    if (session->refreshingLibrary()) {
        // Checked again after each signal, which only says that the state changed and not that the
        // refresh is over.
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
    // Reached when the favorite is not in the list even after the refresh.
    session->setNote(QStringLiteral("Connect to Sonos and refresh Browse to play this favorite."));
}

void AppDelegate::trackWidget()
{
    if (!m_session)
        return;
    // The first call sets up the watching and later ones come from it, so this part runs once and
    // the rest on each pass.
    if (!m_widgetPass) {
        m_widgetPass = new RefreshCoalescer([this] { trackWidget(); }, this);
        // These signals, with the quick picks' own below, cover what is read from the session
        // further down. A new field in the content needs its change signal here, or the widget
        // would keep showing the old value.
        for (auto changed : {&HouseSession::favoritesChanged, &HouseSession::groupsChanged,
                 &HouseSession::activeGroupIDChanged, &HouseSession::householdNameChanged, &HouseSession::titleChanged,
                 &HouseSession::artistChanged, &HouseSession::isPlayingChanged})
            m_widgetPass->watch(m_session.data(), changed);
        m_widgetPass->watch(m_session->quickPicks(), &QuickPicksStore::idsChanged);
    }

    ControllerWidgetSnapshotWriter::Content content;
    // Quick picks are resolved against the current favorites, which is why a change of either one
    // leads here.
    for (const SonosFavorite &favorite : m_session->quickPicks()->items(m_session->favorites()))
        content.picks.append({favorite.id, favorite.name});
    // Without an active group, or with one that is not in the list of groups, the room keeps the
    // value a new content starts with.
    if (const auto active = m_session->activeGroupID()) {
        for (const SonosGroup &group : m_session->groups()) {
            if (group.id == *active) {
                content.room = group.name;
                break;
            }
        }
    }
    content.householdName = m_session->householdName();
    content.title = m_session->title();
    content.artist = m_session->artist();
    content.playing = m_session->isPlaying();
    m_snapshotWriter->track(content);
}
