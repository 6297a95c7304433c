/*
 * Builds the signed-out screen, the playing screen and a plain titled page that ControllerView
 * uses where no factory supplies one. Both screens read the HouseSession in a refresh() that a
 * RefreshCoalescer runs for the signals it watches, so their buttons send a request and the new
 * look comes back through a signal. Rooms, news and music open by setting a flag on
 * ControllerView, which then builds the next screen and deletes the current one. Session and view
 * are held by reference and must outlive the screens. The options menu stands apart from
 * refresh(): it is filled as it opens.
 */
#include "Controller/ControllerScreens.h"

#include "Controller/ControllerDeck.h"
#include "Controller/ControllerView.h"
#include "Controller/ControllerVolumeGesture.h"
#include "Controller/ConversationGrille.h"
#include "Controller/NowPlayingTeller.h"
#include "Controller/PreviewConnectionNotice.h"
#include "Controller/TrackHeader.h"
#include "LookKit/Accessibility.h"
#include "LookKit/CapsuleButton.h"
#include "LookKit/ClampedLabel.h"
#include "LookKit/Hardware.h"
#include "LookKit/HardwareKey.h"
#include "LookKit/LookKit.h"
#include "LookKit/PlainButton.h"
#include "Platform/Icons.h"
#include "Platform/RefreshCoalescer.h"
#include "Platform/Tasks.h"
#include "Session/HouseSession.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

#ifndef ROOMWRIGHT_VERSION
// Where the build sets this or the build number below, it must be a string literal: versionLine()
// pastes both into QStringLiteral, and a bare number would not compile there.
#define ROOMWRIGHT_VERSION ""
#endif
#ifndef ROOMWRIGHT_BUILD
#define ROOMWRIGHT_BUILD ""
#endif

namespace {
// Sets both text roles because labels draw with WindowText and buttons with ButtonText, so one
// helper serves either. It changes a copy of the widget's palette and puts it back, which leaves
// the other roles as they were.
void setInk(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

// Starts a session call that outlives the screen (a sign-in, a discovery).
template <typename Call>
void startOnSession(HouseSession &session, Call call)
{
    // If the session is gone when the task body runs, the task ends without making the call. The
    // test happens once, before the call starts. The cancel token has no name here, so no
    // cancellation is passed on to the call.
    QPointer<HouseSession> guard(&session);
    startDetached([guard, call](CancelToken) -> QCoro::Task<void> {
        if (guard)
            co_await call(*guard);
    });
}

// The white card behind the deck and the footer.
class DeckCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Without a pen there is no outline, and antialiasing keeps the round corners smooth. The
    // corners outside the 24 pixel radius stay unpainted and show what lies behind the card.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(rect()), 24, 24);
    }
};

// The controller deck with the track header in its slot; the header folds
// its lyrics away while the deck has the volume's focus.
QWidget *controllerDeck(ControllerView &view, HouseSession &session, ControllerDeckSlot slot)
{
    auto *deck = new ControllerDeck(session, 184, view.showLyrics(), slot.contentHeight, true);
    deck->setObjectName(QStringLiteral("controllerDeck"));
    // The slot makes a new TrackHeader on each call, so it is called once and the same pointer
    // goes to the deck and to the focus connection.
    TrackHeader *header = slot.header();
    deck->setHeader(header);
    QObject::connect(deck, &ControllerDeck::volumeFocusChanged, header, &TrackHeader::setVolumeFocus);
    // The deck is the context object, so this connection ends when rebuildDeck() deletes the deck.
    // The view is the sender, so it still exists whenever the lambda runs.
    QObject::connect(&view, &ControllerView::showLyricsChanged, deck, [deck, &view] { deck->setLyrics(view.showLyrics()); });
    return deck;
}
} // namespace

// The page comes back without a parent: ControllerView takes it over by adding it to its layout
// and deletes it when another screen replaces it. Pressing the close button runs onClose and
// nothing else; the page does not remove itself.
QWidget *makeStandInPage(const QString &title, const QString &identifier, std::function<void()> onClose)
{
    auto *page = new QWidget;
    page->setObjectName(identifier);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    auto *head = new QHBoxLayout;
    auto *label = new QLabel(title, page);
    label->setFont(ControllerType::title());
    head->addWidget(label);
    head->addStretch();
    auto *close = new PlainButton(page);
    close->setSymbol(QStringLiteral("xmark"), LookKit::symbolSize(13));
    close->setFixedSize(32, 32);
    close->setHitShape(PlainButton::HitShape::Circle);
    close->setAction(std::move(onClose));
    Accessibility::describe(close, QStringLiteral("closeButton"), QStringLiteral("Close"));
    head->addWidget(close);
    layout->addLayout(head);
    layout->addStretch();
    return page;
}

SignedOutScreen::SignedOutScreen(HouseSession &session, QWidget *parent) : QWidget(parent), m_session(session)
{
    setObjectName(QStringLiteral("signedOutScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(20);

    auto *speaker = new QLabel(this);
    speaker->setPixmap(Icons::symbol(QStringLiteral("hifispeaker"), Hardware::ink(), 42).pixmap(42, 42));
    speaker->setAlignment(Qt::AlignCenter);
    speaker->setContentsMargins(0, 14, 0, 0);
    // The picture tells nothing of its own, so a screen reader can go straight to the title.
    Accessibility::setHidden(speaker, true);
    layout->addWidget(speaker);

    auto *title = new QLabel(QStringLiteral("Roomwright"), this);
    title->setFont(LookKit::font(24, QFont::Medium));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    m_connect = new CapsuleButton(QStringLiteral("Connect to Sonos"), CapsuleButton::Fill::Solid, this);
    m_connect->setObjectName(QStringLiteral("connectSonos"));
    m_connect->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The call may still be running when this screen is deleted, as happens once the session is
    // ready and the playing screen takes over. The inner lambda therefore captures nothing and
    // gets the session as its argument.
    m_connect->setAction([this] { startOnSession(m_session, [](HouseSession &s) { return s.connect(); }); });
    layout->addWidget(m_connect);

    m_local = new CapsuleButton(QStringLiteral("Find Sonos on Wi-Fi"), CapsuleButton::Fill::Quiet, this);
    m_local->setAction([this] { startOnSession(m_session, [](HouseSession &s) { return s.enterGuest(); }); });
    layout->addWidget(m_local, 0, Qt::AlignHCenter);

    auto *preview = new PlainButton(this);
    preview->setLabelText(QStringLiteral("Preview"));
    preview->setColor(Hardware::ink(0.6));
    preview->setAction([this] { m_session.previewController(); });
    Accessibility::describe(preview, QStringLiteral("previewController"), QStringLiteral("Preview"));
    layout->addWidget(preview, 0, Qt::AlignHCenter);

    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("sessionNote"));
    // Shown as it stands: with QLabel's automatic format, a note that looks like markup would be
    // rendered as rich text.
    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(true);
    m_note->setAlignment(Qt::AlignCenter);
    m_note->setFont(LookKit::font(12));
    setInk(m_note, Hardware::ink(0.6));
    layout->addWidget(m_note);

    auto *quit = new PlainButton(this);
    quit->setLabelText(QStringLiteral("Quit"));
    quit->setFont(LookKit::font(11));
    quit->setColor(Hardware::ink(0.4));
    quit->setAction([] { QCoreApplication::quit(); });
    Accessibility::describe(quit, QStringLiteral("quitButton"), QStringLiteral("Quit"));
    layout->addWidget(quit, 0, Qt::AlignHCenter);

    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    // These are the signals of the values refresh() reads. A new value read there needs its signal
    // here, or the screen keeps showing the old one. All pointers in the braces must have the same
    // type, so a signal with other parameters needs its own watch() call.
    for (auto signal : {&HouseSession::signingInChanged, &HouseSession::isBootstrappingChanged,
             &HouseSession::isDiscoveringChanged, &HouseSession::noteChanged})
        m_refresh->watch(&m_session, signal);
    // Fills in the session's state at once instead of waiting for its first signal. It uses
    // m_connect, m_local and m_note, so it has to come after all three are made.
    refresh();
}

void SignedOutScreen::refresh()
{
    const bool signingIn = m_session.signingIn();
    const bool finding = m_session.isBootstrapping() || m_session.isDiscovering();
    m_connect->setText(signingIn ? QStringLiteral("Connecting…") : QStringLiteral("Connect to Sonos"));
    Accessibility::setLabel(m_connect, m_connect->text());
    m_connect->setEnabled(!signingIn);
    m_connect->setBusy(signingIn);
    m_local->setText(finding ? QStringLiteral("Finding rooms…") : QStringLiteral("Find Sonos on Wi-Fi"));
    // A sign-in turns both buttons off, while a search turns off just this one, so a sign-in can
    // still be started during a search.
    m_local->setEnabled(!signingIn && !finding);
    const std::optional<QString> note = m_session.note();
    m_note->setText(note.value_or(QString()));
    Accessibility::setNote(m_note, note.value_or(QString()));
    // A hidden label takes no room in the layout, so without a note the Quit button moves up.
    m_note->setVisible(note.has_value());
    // A note that wraps onto more or fewer lines changes the height this screen wants, so the
    // parent layout is told to ask for it again.
    updateGeometry();
}

FooterKey::FooterKey(const QString &symbol, const QString &title, const QString &identifier,
    std::function<void()> action, QWidget *parent)
    : KitButton(parent), m_symbol(symbol)
{
    Accessibility::describe(this, identifier, title);
    setMinimumHeight(44);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The action is called without a test, so it must not be empty: an empty std::function throws
    // when it is called.
    connect(this, &QAbstractButton::clicked, this, [action] { action(); });
    // Starts as a key without a lit state. Music stays that way, while PlayingScreen::refresh()
    // gives Shuffle and Repeat theirs.
    setActive(std::nullopt);
}

// False and nothing look the same, since paintEvent() takes a missing value as false. They differ
// in what Accessibility is told: a toggle that is off, or an empty value.
void FooterKey::setActive(std::optional<bool> active)
{
    m_active = active;
    if (active)
        Accessibility::setToggle(this, *active);
    else
        Accessibility::setValue(this, QString());
    update();
}

void FooterKey::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool lit = m_active.value_or(false);
    // Set before anything is drawn, so it dims the backdrop and the symbol alike. The factors
    // multiply: 0.55 while pressed, 0.4 while disabled, 0.22 if both held.
    painter.setOpacity((isDown() ? 0.55 : 1.0) * (isEnabled() ? 1.0 : 0.4));
    if (lit) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Hardware::orange(0.08));
        painter.drawRoundedRect(QRectF(rect()), 14, 14);
    }
    const QColor tint = lit ? Hardware::orange() : Hardware::ink(0.65);
    const int side = int(LookKit::symbolSize(17));
    // Centers the symbol in whole pixels, with an odd pixel left over at the right or bottom. A
    // side of 17 in an 80 by 44 key puts the corner at (31, 13).
    const QRect box(QPoint((width() - side) / 2, (height() - side) / 2), QSize(side, side));
    Icons::symbol(m_symbol, tint, side).paint(&painter, box);
}

PlayingScreen::PlayingScreen(ControllerView &view, QWidget *parent)
    : QWidget(parent), m_view(view), m_session(view.session())
{
    setObjectName(QStringLiteral("playingScreen"));
    // Framed to its height; on a shorter window the deck card gives up its
    // spare room first.
    setMaximumHeight(height);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(18);

    // Top row: room, news, options.
    auto *top = new QHBoxLayout;
    top->setSpacing(16);
    m_room = new PlainButton(this);
    Accessibility::describe(m_room, QStringLiteral("roomTitle"), QStringLiteral("Choose room"));
    // This just sets a flag and schedules a refresh of the view. The view's own refresh then
    // replaces this screen, so nothing here may count on the screen lasting after that.
    m_room->setAction([this] { m_view.setShowingRooms(true); });
    m_room->setMinimumHeight(32);
    auto *roomRow = new QHBoxLayout(m_room);
    roomRow->setContentsMargins(0, 0, 0, 0);
    roomRow->setSpacing(9);
    auto *speaker = new QLabel(m_room);
    speaker->setFixedSize(32, 32);
    speaker->setAlignment(Qt::AlignCenter);
    speaker->setPixmap(Icons::symbol(QStringLiteral("hifispeaker"), Hardware::ink(0.75), 15).pixmap(15, 15));
    speaker->setStyleSheet(QStringLiteral("background: rgba(255,255,255,217); border-radius: 10px;"));
    // The icon, title and chevron lie on top of the button. Letting the mouse through, here and on
    // the other two, makes presses and hovering land on m_room itself.
    speaker->setAttribute(Qt::WA_TransparentForMouseEvents);
    roomRow->addWidget(speaker);
    // One line, cut with "…", so the news and options keys keep their places.
    m_roomTitle = new ClampedLabel(ControllerType::label(), Hardware::ink(0.75), 1, m_room);
    m_roomTitle->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_roomTitle->setMinimumWidth(0);
    m_roomTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    roomRow->addWidget(m_roomTitle);
    auto *chevron = new QLabel(m_room);
    chevron->setPixmap(Icons::symbol(QStringLiteral("chevron.down"), Hardware::ink(0.75), 9).pixmap(9, 9));
    chevron->setContentsMargins(3, 0, 0, 0);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    roomRow->addWidget(chevron);
    // The button gets the row's spare width, so this holds icon, title and chevron together at its
    // left end.
    roomRow->addStretch();
    top->addWidget(m_room, 1);
    top->addSpacing(8);

    auto *news = new PlainButton(this);
    news->setSymbol(QStringLiteral("alarm"), LookKit::symbolSize(15));
    news->setColor(Hardware::ink(0.65));
    news->setFixedSize(32, 32);
    news->setAction([this] { m_view.setShowingNews(true); });
    Accessibility::describe(news, QStringLiteral("morningNewsButton"), QStringLiteral("Morning news"));
    top->addWidget(news);

    m_optionsButton = new PlainButton(this);
    m_optionsButton->setSymbol(QStringLiteral("ellipsis"), 15);
    m_optionsButton->setColor(Hardware::ink(0.4));
    m_optionsButton->setFixedSize(32, 32);
    Accessibility::describe(m_optionsButton, QStringLiteral("appOptions"), QStringLiteral("App options"));
    m_options = new QMenu(m_optionsButton);
    // The point is the button's lower left corner, (0, 32) at its fixed size, turned into screen
    // coordinates. popup() returns at once, where exec() would wait in an event loop of its own.
    m_optionsButton->setAction(
        [this] { m_options->popup(m_optionsButton->mapToGlobal(QPoint(0, m_optionsButton->height()))); });
    // This signal comes before the menu appears, so the entries show the session as it is at that
    // moment. Until the first opening the menu is empty and m_bass is null.
    connect(m_options, &QMenu::aboutToShow, this, &PlayingScreen::rebuildOptions);
    top->addWidget(m_optionsButton);
    layout->addLayout(top);

    // The preview notice.
    QPointer<HouseSession> guard(&m_session);
    m_notice = new PreviewConnectionNotice(m_session.signingIn(),
        [this] { startOnSession(m_session, [](HouseSession &s) { return s.connect(); }); },
        [guard] {
            if (guard)
                guard->leavePreview();
        },
        this);
    layout->addWidget(m_notice);

    // The deck card: deck (with the track header) and footer.
    m_card = new DeckCard(this);
    // Holds just the footer at first; rebuildDeck() inserts the deck above it at index 0. That
    // method casts m_card's layout to QVBoxLayout without a check, so the layout must remain one.
    auto *card = new QVBoxLayout(m_card);
    card->setContentsMargins(16, 16, 16, 16);
    card->setSpacing(10);
    auto *footer = new QVBoxLayout;
    footer->setSpacing(12);
    auto *keys = new QHBoxLayout;
    keys->setSpacing(0);
    // A click does not light the key. It asks the session, and the lit state follows from
    // shuffleChanged through refresh(); Repeat works the same way.
    m_shuffle = new FooterKey(QStringLiteral("shuffle"), QStringLiteral("Shuffle"), QStringLiteral("shuffleButton"),
        [this] { m_session.toggleShuffle(); }, m_card);
    m_repeat = new FooterKey(QStringLiteral("repeat"), QStringLiteral("Repeat"), QStringLiteral("repeatButton"),
        [this] { m_session.toggleRepeat(); }, m_card);
    auto *music = new FooterKey(QStringLiteral("music.note"), QStringLiteral("Music"), QStringLiteral("musicButton"),
        [this] { m_view.setShowingMusic(true); }, m_card);
    keys->addWidget(m_shuffle);
    keys->addWidget(m_repeat);
    keys->addWidget(music);
    footer->addLayout(keys);
    // The factory has to return a new widget each time: the card becomes its parent and deletes it
    // with the screen, and a new screen is built whenever this one shows again.
    m_grille = m_view.factories().grille ? m_view.factories().grille(m_session) : new ConversationGrille(&m_session);
    m_grille->setParent(m_card);
    m_grille->setFixedHeight(36);
    footer->addWidget(m_grille);
    card->addLayout(footer);
    layout->addWidget(m_card, 1);

    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    // Queue progress, a playback command and both room changes are watched because refresh()
    // switches Shuffle and Repeat off while any of them is under way.
    for (auto signal : {&HouseSession::roomSelectionTitleChanged, &HouseSession::isPreviewChanged,
             &HouseSession::signingInChanged, &HouseSession::shuffleChanged, &HouseSession::repeatsChanged,
             &HouseSession::artistQueueProgressChanged, &HouseSession::sendingPlaybackCommandChanged,
             &HouseSession::choosingRoomChanged, &HouseSession::changingRoomsChanged, &HouseSession::titleChanged,
             &HouseSession::artistChanged, &HouseSession::isBootstrappingChanged})
        m_refresh->watch(&m_session, signal);
    // The bass entries follow the session while the menu is open.
    for (auto signal : {&HouseSession::bassChanged, &HouseSession::bassDetailChanged, &HouseSession::canAdjustBassChanged})
        connect(&m_session, signal, this, [this] {
            // The submenu is first made in rebuildOptions(), so a bass signal that comes before
            // the menu has ever opened finds nothing to update.
            if (m_bass)
                rebuildBass();
        });
    m_refresh->watch(&m_session, &HouseSession::mutedChanged);
    // Needed for the wheel switch at the end of refresh(). The deck made by controllerDeck()
    // follows the same signal through its own connection.
    m_refresh->watch(&m_view, &ControllerView::showLyricsChanged);
    // Wheel and background drag change the group volume, the wheel only
    // while the lyrics are closed.
    m_volumeGesture = new ControllerVolumeGesture(&m_session, this);
    // Space plays or pauses while the focus is anywhere on this screen, on
    // one of its buttons too; a sheet over the screen and a text field keep
    // their own Space.
    auto *playPause = new QShortcut(QKeySequence(Qt::Key_Space), this);
    playPause->setContext(Qt::WidgetWithChildrenShortcut);
    playPause->setObjectName(QStringLiteral("playPauseShortcut"));
    // Holding Space down counts as one press; with repeats, playback would flip on and off for as
    // long as the key is held.
    playPause->setAutoRepeat(false);
    connect(playPause, &QShortcut::activated, this, [this] { m_session.toggle(); });
    refresh();
}

QString PlayingScreen::versionLine(const QString &version, const QString &build)
{
    QString line = QStringLiteral("Version ") + (version.isEmpty() ? QStringLiteral("1.0") : version);
    // The two fallbacks are independent: without a version but with build 57 the line reads
    // "Version 1.0 (57)".
    if (!build.isEmpty())
        line += QStringLiteral(" (") + build + QLatin1Char(')');
    return line;
}

QString PlayingScreen::versionLine()
{
    return versionLine(QStringLiteral(ROOMWRIGHT_VERSION), QStringLiteral(ROOMWRIGHT_BUILD));
}

// Makes the deck on the first refresh() and again when the session enters or leaves the preview,
// because the content height is given once, when the deck is made: 320 in the preview, 370
// otherwise.
void PlayingScreen::rebuildDeck()
{
    const bool preview = m_session.isPreview();
    // Both tests are needed. On the first run outside the preview the flag already matches, false
    // against false, and only the null m_deck gets the deck made.
    if (m_deck && m_deckForPreview == preview)
        return;
    // Deleting a widget also takes it out of its layout, and on the first run deleting null does
    // nothing. A pointer got from deck() earlier is no longer valid after this.
    delete m_deck;
    m_deckForPreview = preview;
    ControllerDeckSlot slot;
    slot.contentHeight = preview ? 320 : 370;
    // The header is made when the deck asks for it, so a deck that never calls this leaves no
    // header without an owner.
    slot.header = [this] { return new TrackHeader(m_view); };
    m_deck = m_view.factories().deck ? m_view.factories().deck(m_session, slot) : controllerDeck(m_view, m_session, slot);
    m_deck->setParent(m_card);
    static_cast<QVBoxLayout *>(m_card->layout())->insertWidget(0, m_deck);
    // setParent() hides a widget, and at a later swap the card is already on screen, so the new
    // deck has to be shown explicitly.
    m_deck->show();
}

void PlayingScreen::refresh()
{
    m_roomTitle->setText(m_session.roomSelectionTitle());
    Accessibility::setValue(m_room, m_session.roomSelectionTitle());
    // The screen's first stop says what plays in the room too.
    Accessibility::setHint(m_room, NowPlayingTeller::trackText(m_session));
    m_notice->setVisible(m_session.isPreview());
    m_notice->setConnecting(m_session.signingIn());
    rebuildDeck();
    // Progress counts as busy as soon as it has a value, whatever that value is. rebuildOptions()
    // repeats this test for its two toggles, so a change here belongs there too, or the keys and
    // the menu disagree.
    const bool busy = m_session.artistQueueProgress().has_value() || m_session.sendingPlaybackCommand()
        || m_session.choosingRoom() || m_session.changingRooms();
    m_shuffle->setActive(m_session.shuffle());
    m_repeat->setActive(m_session.repeats());
    m_shuffle->setEnabled(!busy);
    m_repeat->setEnabled(!busy);
    m_grille->setToolTip(m_session.muted() ? QStringLiteral("Hold to unmute. Click for Conversation.")
                                           : QStringLiteral("Click for Conversation. Hold to mute."));
    m_volumeGesture->setScrollEnabled(!m_view.showLyrics());
}

void PlayingScreen::rebuildOptions()
{
    m_options->clear();
    // Taken once as the menu opens. Unlike the bass entries, the two toggles do not follow the
    // session while the menu stays open.
    const bool busy = m_session.artistQueueProgress().has_value() || m_session.sendingPlaybackCommand()
        || m_session.choosingRoom() || m_session.changingRooms();
    auto toggle = [this, busy](const QString &title, bool on, std::function<bool()> current, std::function<void()> flip) {
        QAction *action = m_options->addAction(title);
        action->setCheckable(true);
        // Set before the handler is connected, so filling the menu for a session with Shuffle on
        // does not run the handler.
        action->setChecked(on);
        action->setEnabled(!busy);
        // The menu closes as the item turns: the new state is told, as the
        // footer key shows it.
        connect(action, &QAction::toggled, this, [this, title, current, flip](bool wanted) {
            // The session may have changed since the menu opened. If Shuffle was off then and has
            // been turned on elsewhere, a click asks for on while current() is already true;
            // flipping now would turn it off again.
            if (wanted == current())
                return;
            flip();
            Accessibility::tell(this, title + (current() ? QStringLiteral(" on") : QStringLiteral(" off")));
        });
    };
    QPointer<HouseSession> guard(&m_session);
    // The getter answers false once the session is gone, and the flip then does nothing.
    toggle(QStringLiteral("Shuffle"), m_session.shuffle(), [guard] { return guard && guard->shuffle(); },
        [guard] {
            if (guard)
                guard->toggleShuffle();
        });
    toggle(QStringLiteral("Repeat"), m_session.repeats(), [guard] { return guard && guard->repeats(); },
        [guard] {
            if (guard)
                guard->toggleRepeat();
        });
    m_options->addSeparator();
    // The submenu is made anew at each opening, so m_bass has to be set here before rebuildBass()
    // fills it.
    m_bass = m_options->addMenu(QStringLiteral("Bass"));
    m_bass->setObjectName(QStringLiteral("bassMenu"));
    rebuildBass();
    m_options->addSeparator();
    // The service name and the version are lines to read, so they are disabled and cannot be
    // chosen. Without a service name its line is left out instead of standing blank.
    if (!m_session.serviceName().isEmpty())
        m_options->addAction(menuSafeText(m_session.serviceName()))->setEnabled(false);
    m_options->addAction(versionLine())->setEnabled(false);
    m_options->addAction(QStringLiteral("Sign out"), this, [guard] {
        if (guard)
            guard->signOut();
    });
    m_options->addAction(QStringLiteral("Quit"), this, [] { QCoreApplication::quit(); });
}

void PlayingScreen::rebuildBass()
{
    // This runs at each opening and again for each bass signal, so the old entries go first or
    // they would pile up. Both callers make sure that m_bass is set.
    m_bass->clear();
    m_bass->addAction(menuSafeText(m_session.bassDetail()))->setEnabled(false);
    const bool adjustable = m_session.canAdjustBass();
    // The menu closes on a step: the new level is told, as its line would
    // read, also at either end where the step changes nothing.
    auto step = [this](double by) {
        // Keeps the level between 0 and 1: a step up from 0.98 gives 1.0 instead of 1.03, and a
        // step down from 0.02 gives 0.0.
        m_session.setBass(std::clamp(m_session.bass() + by, 0.0, 1.0));
        Accessibility::tell(this, QStringLiteral("Bass ") + m_session.bassDetail());
    };
    QAction *up = m_bass->addAction(QStringLiteral("Increase bass"), this, [step] { step(0.05); });
    up->setEnabled(adjustable);
    QAction *down = m_bass->addAction(QStringLiteral("Decrease bass"), this, [step] { step(-0.05); });
    down->setEnabled(adjustable);
    // Offered just while the bass cannot be adjusted. If the retry changes that,
    // canAdjustBassChanged rebuilds these entries, which enables the two steps and drops this one.
    if (!adjustable) {
        m_bass->addAction(QStringLiteral("Retry connection"), this,
            [this] { startOnSession(m_session, [](HouseSession &s) { return s.refreshBassControl(); }); });
    }
}
