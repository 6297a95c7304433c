#include "Controller/ControllerView.h"

#include "Controller/ControllerScreens.h"
#include "Controller/NowPlayingTeller.h"
#include "LookKit/Accessibility.h"
#include "LookKit/FocusKeeper.h"
#include "Platform/KeyValueStore.h"
#include "Platform/Motion.h"
#include "Platform/ReduceMotion.h"
#include "Platform/RefreshCoalescer.h"
#include "Session/HouseSession.h"
#include "TrackNotes/TrackNotes.h"

#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <utility>

namespace {
// The screens that open over the playing one, and close back to it.
bool isPane(ControllerView::Screen screen)
{
    return screen == ControllerView::Screen::rooms || screen == ControllerView::Screen::music
        || screen == ControllerView::Screen::news;
}
} // namespace

ControllerView::ControllerView(
    HouseSession &session, ControllerViewHooks hooks, ControllerViewFactories factories, QWidget *parent)
    : QWidget(parent), m_session(session), m_hooks(std::move(hooks)), m_factories(std::move(factories)),
      m_defaults(m_factories.defaults ? *m_factories.defaults : KeyValueStore::standard())
{
    setObjectName(QStringLiteral("controllerView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    m_refresh->watch(&m_session, &HouseSession::phaseChanged);
    new NowPlayingTeller(*this);
    // The jobs follow the track and the chosen room.
    auto jobs = [this] {
        if (!m_shownOnce)
            return;
        const NotesKey key{m_session.title(), m_session.artist(), m_session.artwork(), m_session.durationMillis()};
        m_notesJob.run(key, [self = QPointer<ControllerView>(this), key](CancelToken token) -> QCoro::Task<void> {
            if (!self)
                co_return;
            TrackNotes &notes = self->notes();
            co_await notes.load(std::get<0>(key), std::get<1>(key), std::get<2>(key), std::get<3>(key), token);
        });
        m_bassJob.run(m_session.activeGroupID(), [guard = QPointer<HouseSession>(&m_session)](CancelToken) -> QCoro::Task<void> {
            if (guard)
                co_await guard->refreshBassControl();
        });
    };
    for (auto signal : {&HouseSession::titleChanged, &HouseSession::artistChanged, &HouseSession::artworkChanged,
             &HouseSession::durationMillisChanged, &HouseSession::activeGroupIDChanged})
        connect(&m_session, signal, this, jobs, Qt::QueuedConnection);
    connect(this, &ControllerView::showLyricsChanged, this, [this] {
        if (m_screen)
            m_screen->updateGeometry();
        QTimer::singleShot(0, this, &ControllerView::report);
    });
    m_jobs = jobs;

    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(180);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        // The effect belongs to the screen; a screen already gone has none.
        if (auto *effect = m_screen ? qobject_cast<QGraphicsOpacityEffect *>(m_screen->graphicsEffect()) : nullptr)
            effect->setOpacity(m_fadeFrom + (m_fadeTo - m_fadeFrom) * Motion::easeInOut(value.toDouble()));
    });
    connect(m_fade, &QAbstractAnimation::finished, this, [this] {
        if (m_leaving) {
            m_leaving = false;
            refresh();
        } else if (m_screen) {
            // Fully shown: drawn directly again, without the effect.
            m_screen->setGraphicsEffect(nullptr);
        }
    });
    refresh();
    // The first task starts on the first turn after the view is made, before
    // it first shows: what the start-up changes (a note, the screen, the
    // browser asked for at launch) is in place when the panel first maps.
    QTimer::singleShot(0, this, [this] {
        m_startUp.start([self = QPointer<ControllerView>(this)](CancelToken token) -> QCoro::Task<void> {
            if (self)
                co_await self->startUp(token);
        });
    });
}

ControllerView::~ControllerView()
{
    // Neither its steps nor its end reach a half-destroyed view.
    delete m_fade;
}

TrackNotes &ControllerView::notes()
{
    if (!m_notes)
        m_notes = m_factories.makeNotes ? m_factories.makeNotes(this) : new TrackNotes({}, Clock::system(), nullptr, QLocale::system(), this);
    return *m_notes;
}

bool ControllerView::showLyrics() const
{
    const QVariant stored = m_defaults.value(QStringLiteral("showLyrics"));
    return stored.isValid() && stored.toBool();
}

void ControllerView::setShowLyrics(bool show)
{
    if (showLyrics() == show)
        return;
    m_defaults.setValue(QStringLiteral("showLyrics"), show);
    emit showLyricsChanged();
}

void ControllerView::setShowingMusic(bool showing)
{
    if (m_showingMusic != showing)
        m_musicToggled = true;
    m_showingMusic = showing;
    m_refresh->schedule();
}

void ControllerView::setShowingNews(bool showing)
{
    m_showingNews = showing;
    m_refresh->schedule();
}

void ControllerView::setShowingRooms(bool showing)
{
    m_showingRooms = showing;
    m_refresh->schedule();
}

ControllerView::Screen ControllerView::choose() const
{
    if (m_showingNews)
        return Screen::news;
    if (m_showingMusic)
        return Screen::music;
    if (m_session.phase() == Phase::ready)
        return m_showingRooms ? Screen::rooms : Screen::playing;
    return Screen::signedOut;
}

QWidget *ControllerView::build(Screen screen)
{
    // The close action a screen is given clears its flag.
    auto closing = [self = QPointer<ControllerView>(this)](void (ControllerView::*setShowing)(bool)) {
        return [self, setShowing] {
            if (self)
                (self.data()->*setShowing)(false);
        };
    };
    auto page = [this](const ControllerViewFactories::Page &factory, const QString &title, const QString &identifier,
                    std::function<void()> close) {
        return factory ? factory(m_session, close) : makeStandInPage(title, identifier, close);
    };
    switch (screen) {
    case Screen::news: {
        QWidget *news = page(m_factories.news, QStringLiteral("Morning news"), QStringLiteral("newsScreen"),
            closing(&ControllerView::setShowingNews));
        news->setMaximumHeight(680);
        Accessibility::setGroup(news, tr("Morning news"));
        return news;
    }
    case Screen::music: {
        QWidget *music = page(m_factories.music, QStringLiteral("Music"), QStringLiteral("musicScreen"),
            closing(&ControllerView::setShowingMusic));
        music->setMaximumHeight(680);
        return music;
    }
    case Screen::rooms: {
        QWidget *rooms = page(m_factories.rooms, QStringLiteral("Rooms"), QStringLiteral("roomsScreen"),
            closing(&ControllerView::setShowingRooms));
        Accessibility::setGroup(rooms, tr("Rooms"));
        return rooms;
    }
    case Screen::playing: {
        // Where the screen holds the focus itself (at launch), it says the
        // room and what plays there.
        auto *playing = new PlayingScreen(*this);
        Accessibility::setGroup(playing, [session = QPointer<HouseSession>(&m_session)] {
            return session ? session->roomSelectionTitle() + QStringLiteral(". ") + NowPlayingTeller::trackText(*session)
                           : QString();
        });
        return playing;
    }
    case Screen::signedOut:
        return new SignedOutScreen(m_session);
    }
    return nullptr;
}

void ControllerView::fadeMusic(double to)
{
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_screen->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(m_screen);
        effect->setOpacity(1 - to);
        m_screen->setGraphicsEffect(effect);
    }
    // A fade that turns round starts from where the last one got to.
    m_fade->stop();
    m_fadeFrom = effect->opacity();
    m_fadeTo = to;
    m_fade->start();
}

void ControllerView::stopFade()
{
    m_fade->stop();
    m_leaving = false;
}

void ControllerView::refresh()
{
    const Screen wanted = choose();
    // Only opening and closing the browser fades, never while the panel is
    // hidden, and never with Reduce Motion on.
    const bool fades = std::exchange(m_musicToggled, false) && isVisible() && !ReduceMotion::isOn();
    // The screen that goes, deleted once the focus has a home on the next.
    QPointer<QWidget> gone;
    if (m_leaving) {
        // The screen that follows the browser is built when its fade ends;
        // a browser opened again meanwhile is a new one.
        if (wanted != Screen::music)
            return;
        stopFade();
        gone = m_screen;
        m_screen = nullptr;
    } else if (m_screen && m_screenKind == Screen::music && wanted != Screen::music && fades) {
        m_leaving = true;
        fadeMusic(0);
        return;
    }
    const int width = wanted == Screen::news ? 460 : wanted == Screen::music ? 540 : 340;
    setFixedWidth(width);
    if (!m_screen || wanted != m_screenKind) {
        stopFade();
        // Each screen is a new view every time it shows.
        if (!gone)
            gone = m_screen;
        const Screen goneKind = m_screenKind;
        m_screenKind = wanted;
        m_screen = build(wanted);
        // A pane opens from the control that has the focus now, on the
        // screen that goes.
        if (isPane(wanted))
            FocusKeeper::opens(m_screen);
        // The focus given to the view (a sheet over it closing, say) goes
        // to the screen it shows, whose keys are the view's.
        setFocusProxy(m_screen);
        // A screen whose content changes height (a note that wraps) asks
        // for a new layout: the panel is told the new size before it.
        m_screen->installEventFilter(this);
        m_screen->setFixedWidth(width);
        layout()->addWidget(m_screen);
        m_screen->show();
        handFocus(gone, goneKind);
        delete gone;
        if (wanted == Screen::music && fades)
            fadeMusic(1);
    }

    const bool playing = m_screenKind == Screen::playing;
    if (m_shownOnce && m_reportedScrolling != !playing) {
        m_reportedScrolling = !playing;
        if (m_hooks.onScrollingChange)
            m_hooks.onScrollingChange(!playing);
    }
    tellSize();
}

void ControllerView::handFocus(QWidget *gone, Screen goneKind)
{
    // Only a focus on the screen that goes moves, or none at all (the
    // first screen); one on a sheet over the screens stays.
    QWidget *focus = window()->focusWidget();
    const bool onGone = gone && focus && (focus == gone || gone->isAncestorOf(focus));
    if (!onGone && focus)
        return;
    // Laid out now, so the first control is the one seen first.
    if (m_screen->layout())
        m_screen->layout()->activate();
    // A pane that closes gives the focus back to its opener: the control of
    // its name on the screen shown again (the room button for the rooms
    // pane).
    if (onGone && isPane(goneKind) && FocusKeeper::giveBack(gone))
        return;
    FocusKeeper::enter(m_screen);
}

bool ControllerView::framed() const { return m_screen && m_screen->maximumHeight() < QWIDGETSIZE_MAX; }

QSize ControllerView::minimumSizeHint() const
{
    if (!m_screen)
        return QWidget::minimumSizeHint();
    // A screen framed to a height gives up what room its content can spare
    // (the playing screen's deck card, the browser's list); one as tall as
    // its content gives up none.
    const int least = framed() ? m_screen->minimumSizeHint().expandedTo(m_screen->minimumSize()).height()
                               : int(m_size.height());
    return QSize(m_screen->width(), least);
}

void ControllerView::report()
{
    if (!m_screen)
        return;
    QLayout *screenLayout = m_screen->layout();
    int height = framed() ? m_screen->maximumHeight() : 0;
    if (height == 0 && screenLayout && screenLayout->hasHeightForWidth())
        height = screenLayout->totalHeightForWidth(m_screen->width());
    if (height == 0)
        height = m_screen->sizeHint().height();
    const QSizeF size(m_screen->width(), height);
    if (size == m_size)
        return;
    m_size = size;
    if (m_hooks.onSizeChange)
        m_hooks.onSizeChange(size);
}

bool ControllerView::eventFilter(QObject *watched, QEvent *event)
{
    // Before the screen lays itself out again: it does so at the size it
    // now asks for, never squeezed into the one it had.
    if (watched == m_screen && event->type() == QEvent::LayoutRequest)
        tellSize();
    return QWidget::eventFilter(watched, event);
}

void ControllerView::tellSize()
{
    // Shown, at once (never from inside a layout pass): the panel takes the
    // new size before anything is painted at the old one. Hidden, on the
    // next turn, after the view is made and laid out; the panel measures it
    // again as it shows.
    if (isVisible())
        report();
    else
        QTimer::singleShot(0, this, &ControllerView::report);
}

void ControllerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The focus has a home from the first show on: the screen (no ring;
    // Tab starts from its first control), so that its keys work at once.
    if (m_screen && !window()->focusWidget())
        m_screen->setFocus(Qt::OtherFocusReason);
    // Measured again on every show, before the panel maps: a change made
    // while hidden (a note from the start-up) asks for no new layout.
    report();
    if (m_shownOnce)
        return;
    // The first show: the first scrolling report and the jobs. The size is
    // told from the first layout on, before the panel shows, so that the
    // panel first maps at it.
    m_shownOnce = true;
    refresh();
    m_jobs();
}

void ControllerView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // No animation runs while the panel is hidden: a fade ends where it was
    // going. The browser that was leaving goes on the next turn, never from
    // inside the event that hid the panel (it may be the browser's own).
    if (m_fade->state() == QAbstractAnimation::Stopped)
        return;
    m_fade->stop();
    if (m_leaving) {
        m_leaving = false;
        m_refresh->schedule();
    } else if (m_screen) {
        m_screen->setGraphicsEffect(nullptr);
    }
}

QCoro::Task<void> ControllerView::startUp(CancelToken token)
{
    QPointer<ControllerView> self(this);
    QPointer<HouseSession> session(&m_session);
    co_await session->bootstrap();
    if (!self || !session || token.isCancelled())
        co_return;
    if (session->opening() == LibraryKind::music)
        setShowingMusic(true);
    if (session->opening() == LibraryKind::news)
        setShowingNews(true);
}
