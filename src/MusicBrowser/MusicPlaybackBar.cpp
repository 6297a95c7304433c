/*
 * Builds the strip that shows the current song, the progress of an artist queue, a note with
 * Unmute, the room choice and the state of the Sonos connection. The constructor creates the
 * widgets once; after that refresh() copies the session's values into them and shows or hides
 * them. The buttons do not change the bar themselves: they call the session, whose change signals
 * come back through m_refresh to refresh(). The room menu is the exception to building once, since
 * it is made anew at each click. The session may be null, so each handler tests it before use.
 */
#include "MusicBrowser/MusicPlaybackBar.h"

#include "BrowserKit/MusicBrowserControls.h"
#include "Library/Views/SonosFavoriteRow.h"
#include "LookKit/Accessibility.h"
#include "LookKit/ArtworkView.h"
#include "LookKit/CapsuleButton.h"
#include "LookKit/ClampedLabel.h"
#include "LookKit/Hardware.h"
#include "LookKit/KitButton.h"
#include "LookKit/LookKit.h"
#include "LookKit/PlainButton.h"
#include "LookKit/Spinner.h"
#include "Platform/Icons.h"
#include "Platform/RefreshCoalescer.h"
#include "Platform/Tasks.h"
#include "Session/HouseSession.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int contentWidth = 640;

// A button whose children only draw; its whole rectangle takes clicks.
class FrameButton : public KitButton {
public:
    explicit FrameButton(QWidget *parent) : KitButton(parent) { setCursor(Qt::PointingHandCursor); }
    // The size follows the children's layout, so the room picker widens with its title. Without a
    // layout the invalid QSize tells Qt that there is no preferred size.
    QSize sizeHint() const override { return layout() ? layout()->totalSizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->totalMinimumSize() : QSize(); }

protected:
    void paintEvent(QPaintEvent *) override {}
};

// Lets mouse events fall through to the parent, so that a click on the artwork or the room title
// counts as a click on the button around it.
void passThrough(QWidget *widget)
{
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
}

} // namespace

// Hidden widgets take neither height nor spacing in the column, so every row can be built here and
// left for refresh() to show. The order of the addWidget calls on the column is the order of the
// rows from top to bottom.
MusicPlaybackBar::MusicPlaybackBar(MusicEnvironment environment, QWidget *parent)
    : QWidget(parent), m_environment(std::move(environment))
{
    setObjectName(QStringLiteral("musicPlaybackBar"));
    // Maximum makes the size hint the upper limit of the height: the bar grows and shrinks with
    // its visible rows but takes no spare height from its surroundings.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(24, 8, 24, 8);
    outer->setSpacing(0);
    auto *content = new QWidget(this);
    // As wide as the bar allows up to its limit, centred beyond it.
    content->setMaximumWidth(contentWidth);
    // The stretches have factor 0 and the content 1, so the content is served first and the sides
    // share only what its maximum leaves. A bar 800 wide has 752 inside its margins: 640 for the
    // content and 56 on each side. A bar 500 wide gives the content all 452.
    outer->addStretch();
    outer->addWidget(content, 1);
    outer->addStretch();
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);

    // Now playing.
    m_nowPlaying = new QWidget(content);
    auto *playing = new QHBoxLayout(m_nowPlaying);
    playing->setContentsMargins(0, 0, 0, 0);
    playing->setSpacing(12);
    m_artworkButton = new FrameButton(m_nowPlaying);
    m_artworkButton->setFixedSize(44, 44);
    auto *artworkLayout = new QHBoxLayout(m_artworkButton);
    artworkLayout->setContentsMargins(0, 0, 0, 0);
    m_artwork = new ArtworkView(QSize(40, 40), 8, m_artworkButton);
    m_artwork->setPlaceholderSymbol(QStringLiteral("music.note"));
    passThrough(m_artwork);
    artworkLayout->addWidget(m_artwork);
    Accessibility::describe(m_artworkButton, QStringLiteral("musicArtworkShowPlayer"), QStringLiteral("Show player"),
        QStringLiteral("Return to the controller for the current song"));
    connect(m_artworkButton, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function throws, hence the test here, although refresh() also
        // disables the button when there is no action to run.
        if (m_environment.openMusicController)
            m_environment.openMusicController();
    });
    playing->addWidget(m_artworkButton);
    // The title and the artist under it stand in one block beside the
    // artwork, so Tab, going through what is seen container by container,
    // reaches the artist before the buttons after the block.
    auto *titleBlock = new QWidget(m_nowPlaying);
    auto *titles = new QVBoxLayout(titleBlock);
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(3);
    m_title = new ClampedLabel(ControllerType::label(), Hardware::ink(), 1, titleBlock);
    m_title->setObjectName(QStringLiteral("musicNowPlayingTitle"));
    titles->addWidget(m_title);
    m_artist = new ArtistBrowseButton(QString(), false, ControllerType::caption(), m_environment, titleBlock);
    // One line under the title, cut at the end when the row is too narrow.
    m_artist->setMaxLines(1);
    titles->addWidget(m_artist, 0, Qt::AlignLeft);
    playing->addWidget(titleBlock, 1);
    m_playButton = new PlainButton(m_nowPlaying);
    m_playButton->setFixedSize(44, 44);
    m_playButton->setObjectName(QStringLiteral("musicPlayPause"));
    // The click only asks the session. The symbol, the label and the spinner change later, when
    // the session's signals lead to refresh().
    m_playButton->setAction([this] {
        if (m_environment.session)
            m_environment.session->toggle();
    });
    auto *playLayout = new QHBoxLayout(m_playButton);
    playLayout->setContentsMargins(0, 0, 0, 0);
    // The spinner sits inside the button, whose size is fixed, so trading the symbol for the
    // spinner does not move the rest of the row.
    m_playSpinner = new Spinner(Spinner::Size::Small, m_playButton);
    playLayout->addWidget(m_playSpinner, 0, Qt::AlignCenter);
    playing->addWidget(m_playButton);
    m_nextButton = new PlainButton(m_nowPlaying);
    m_nextButton->setSymbol(QStringLiteral("forward.fill"), LookKit::symbolSize(13));
    m_nextButton->setFixedSize(44, 44);
    m_nextButton->setObjectName(QStringLiteral("musicNext"));
    Accessibility::setLabel(m_nextButton, QStringLiteral("Next song"));
    m_nextButton->setAction([this] {
        if (m_environment.session)
            m_environment.session->skip(HouseSession::SkipDirection::next);
    });
    playing->addWidget(m_nextButton);
    stack->addWidget(m_nowPlaying);

    // Artist queue.
    m_queueRow = new QWidget(content);
    auto *queue = new QHBoxLayout(m_queueRow);
    queue->setContentsMargins(0, 0, 0, 0);
    queue->setSpacing(8);
    queue->addWidget(new Spinner(Spinner::Size::Small, m_queueRow));
    m_queueText = new ClampedLabel(ControllerType::caption(), musicSecondaryInk(), 2, m_queueRow);
    m_queueText->setObjectName(QStringLiteral("artistQueueProgress"));
    queue->addWidget(m_queueText, 1);
    auto *stop = new PlainButton(m_queueRow);
    stop->setSymbol(QStringLiteral("xmark"), LookKit::symbolSize(13));
    stop->setFixedSize(44, 44);
    Accessibility::describe(stop, QStringLiteral("cancelArtistQueue"), QStringLiteral("Stop loading queue"));
    stop->setAction([this] {
        if (m_environment.session)
            m_environment.session->cancelArtistQueue();
    });
    queue->addWidget(stop);
    stack->addWidget(m_queueRow);

    // Note and Unmute.
    m_note = new ClampedLabel(LookKit::font(12), musicSecondaryInk(), 4, content);
    m_note->setObjectName(QStringLiteral("musicNote"));
    stack->addWidget(m_note);
    m_unmute = new PlainButton(content);
    m_unmute->setLabelText(QStringLiteral("Unmute"));
    m_unmute->setObjectName(QStringLiteral("musicUnmute"));
    // The button is shown only while the session reports being muted, so this toggle serves as an
    // unmute.
    m_unmute->setAction([this] {
        if (m_environment.session)
            m_environment.session->toggleMute();
    });
    stack->addWidget(m_unmute, 0, Qt::AlignLeft);

    // Room row: picker, space, connection state.
    auto *roomRow = new QHBoxLayout;
    roomRow->setSpacing(6);
    m_roomPicker = new FrameButton(content);
    m_roomPicker->setMinimumHeight(44);
    auto *picker = new QHBoxLayout(m_roomPicker);
    picker->setContentsMargins(0, 0, 0, 0);
    picker->setSpacing(5);
    const QFont caption = ControllerType::caption();
    picker->addWidget(new MusicSymbolView(QStringLiteral("hifispeaker.fill"), caption.pixelSize(), musicSecondaryInk(), m_roomPicker));
    m_roomTitle = new ClampedLabel(caption, musicSecondaryInk(), 1, m_roomPicker);
    passThrough(m_roomTitle);
    picker->addWidget(m_roomTitle);
    picker->addWidget(new MusicSymbolView(QStringLiteral("chevron.down"), 8, musicSecondaryInk(), m_roomPicker));
    Accessibility::describe(m_roomPicker, QStringLiteral("musicRoomSelection"), QStringLiteral("Choose playback room"));
    connect(m_roomPicker, &QAbstractButton::clicked, this, &MusicPlaybackBar::showRoomMenu);
    roomRow->addWidget(m_roomPicker);
    roomRow->addStretch(1);
    roomRow->addSpacing(8);

    m_preview = new QLabel(QStringLiteral("Preview"), content);
    m_preview->setObjectName(QStringLiteral("musicPreviewState"));
    m_preview->setFont(caption);
    // palette() returns a const reference, so the colour is changed in a copy and set back.
    // WindowText is the role QLabel draws its text with.
    QPalette previewPalette = m_preview->palette();
    previewPalette.setColor(QPalette::WindowText, musicSecondaryInk());
    m_preview->setPalette(previewPalette);
    roomRow->addWidget(m_preview);

    m_connection = new QWidget(content);
    m_connection->setObjectName(QStringLiteral("musicConnection"));
    m_connection->setMinimumHeight(44);
    auto *block = new QHBoxLayout(m_connection);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(8);
    block->addWidget(new MusicSymbolView(QStringLiteral("hifispeaker.fill"), 14, Hardware::ink(0.7), m_connection));
    auto *lines = new QVBoxLayout;
    lines->setSpacing(4);
    m_connectTitle = new ClampedLabel(ControllerType::label(), Hardware::ink(), 1, m_connection);
    m_connectTitle->setText(QStringLiteral("Connect Sonos"));
    m_connectTitle->setObjectName(QStringLiteral("musicConnectTitle"));
    lines->addWidget(m_connectTitle);
    m_status = new ClampedLabel(caption, Hardware::ink(0.55), 3, m_connection);
    m_status->setObjectName(QStringLiteral("musicConnectionStatus"));
    lines->addWidget(m_status);
    block->addLayout(lines);
    // A widget instead of addSpacing(), because refresh() has to hide this gap together with the
    // controls after it.
    m_connectSpace = new QWidget(m_connection);
    m_connectSpace->setFixedWidth(4);
    block->addWidget(m_connectSpace);
    m_signInSpinner = new Spinner(Spinner::Size::Small, m_connection);
    block->addWidget(m_signInSpinner);
    m_connect = musicActionButton(QStringLiteral("Connect"), Hardware::ink(), m_connection);
    Accessibility::describe(m_connect, QStringLiteral("connectSonosBrowse"), QStringLiteral("Connect"));
    connect(m_connect, &QAbstractButton::clicked, this, [this] {
        // Not kept and not cancelled by the bar: the sign-in outlives it.
        startDetached([session = m_environment.session](CancelToken) -> QCoro::Task<void> {
            if (session)
                co_await session->connect();
        });
    });
    block->addWidget(m_connect);
    roomRow->addWidget(m_connection);
    stack->addLayout(roomRow);

    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    if (HouseSession *session = m_environment.session) {
        // Each session value that refresh() reads has its signal in this list. A value added there
        // needs its signal here too, or the bar keeps showing the old one until some other signal
        // fires. The braced list also needs signals of one and the same type; one with different
        // parameters takes its own watch() call.
        for (auto signal : {&HouseSession::titleChanged, &HouseSession::artistChanged, &HouseSession::artworkChanged,
                 &HouseSession::isPlayingChanged, &HouseSession::canSkipChanged,
                 &HouseSession::sendingPlaybackCommandChanged, &HouseSession::mutedChanged, &HouseSession::noteChanged,
                 &HouseSession::artistQueueProgressChanged, &HouseSession::groupsChanged,
                 &HouseSession::choosingRoomChanged, &HouseSession::changingRoomsChanged,
                 &HouseSession::roomSelectionTitleChanged, &HouseSession::isPreviewChanged,
                 &HouseSession::hasSonosConnectionChanged, &HouseSession::canControlRoomsChanged,
                 &HouseSession::signingInChanged})
            m_refresh->watch(session, signal);
    }
    // Signals report only later changes, so the first values are fetched here, after all the
    // widgets that refresh() touches exist.
    refresh();
}

// Reads the whole state each time, whichever signal led here, so running it twice or after several
// changes gives the same result. Without a session the widgets stay as they are.
void MusicPlaybackBar::refresh()
{
    const HouseSession *session = m_environment.session;
    if (!session)
        return;
    const QString title = session->title();
    // The title alone decides about the row: when it is empty, the artwork, artist, play and next
    // controls go with it, whatever their own visibility.
    m_nowPlaying->setVisible(!title.isEmpty());
    m_title->setText(title);
    m_artist->setArtist(session->artist());
    m_artist->setVisible(!session->artist().isEmpty());
    m_artwork->setUrl(session->artwork());
    m_artworkButton->setEnabled(bool(m_environment.openMusicController));
    const bool sending = session->sendingPlaybackCommand();
    m_playButton->setEnabled(!sending);
    m_playSpinner->setVisible(sending);
    // While a command is being sent the empty symbol makes room for the spinner and the button is
    // disabled, so a second click cannot send another.
    m_playButton->setSymbol(sending ? QString()
                                    : (session->isPlaying() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill")),
        LookKit::symbolSize(14));
    // The label names what a click will do, not the present state: "Pause" while playing. It stays
    // in place while the spinner hides the symbol.
    Accessibility::setLabel(m_playButton, session->isPlaying() ? QStringLiteral("Pause") : QStringLiteral("Play"));
    m_nextButton->setVisible(session->canSkip());

    const std::optional<QString> progress = session->artistQueueProgress();
    // Presence counts, not content: an empty text still shows the row, and only a missing value
    // hides it. The note below follows the same rule.
    m_queueRow->setVisible(progress.has_value());
    m_queueText->setText(progress.value_or(QString()));

    const std::optional<QString> note = session->note();
    m_note->setText(note.value_or(QString()));
    Accessibility::setNote(m_note, note.value_or(QString()));
    m_note->setVisible(note.has_value());
    m_unmute->setVisible(session->muted());

    const bool hasRooms = !session->groups().isEmpty();
    m_roomPicker->setVisible(hasRooms);
    // The picker is locked while a room is being chosen or the rooms are changing, so no new menu
    // can be opened in the meantime.
    m_roomPicker->setEnabled(!session->choosingRoom() && !session->changingRooms());
    m_roomTitle->setText(session->roomSelectionTitle());
    Accessibility::setValue(m_roomPicker, session->roomSelectionTitle());

    const bool demo = session->isPreview();
    m_preview->setVisible(demo);
    // Preview and the connection block exclude each other, and a session with a Sonos connection
    // outside preview shows neither.
    const bool block = !demo && !session->hasSonosConnection();
    m_connection->setVisible(block);
    // With rooms known the picker already fills the left of the row, so only the status line
    // remains in the block.
    m_connectTitle->setVisible(!hasRooms);
    const bool reachable = session->canControlRooms();
    m_status->setText(reachable ? QStringLiteral("Connected on Wi-Fi") : QStringLiteral("Not connected"));
    m_connectSpace->setVisible(!reachable);
    m_signInSpinner->setVisible(!reachable && session->signingIn());
    // At most one of spinner and Connect is visible. Not reachable and signing in gives the
    // spinner, not reachable and idle gives Connect, and reachable gives neither, just "Connected
    // on Wi-Fi".
    m_connect->setVisible(!reachable && !session->signingIn());
}

// Returns a menu without a parent, which the caller must delete. It lists the groups as they are
// at this moment and is empty when there is no session.
QMenu *MusicPlaybackBar::buildRoomMenu()
{
    auto *menu = new QMenu;
    menu->setObjectName(QStringLiteral("musicRoomMenu"));
    HouseSession *session = m_environment.session;
    if (!session)
        return menu;
    // The menu stays open while the event loop runs, so the session may be destroyed before a
    // choice is made; the guard then turns null and the choice does nothing. The id is copied for
    // a like reason, as the list of groups may change meanwhile.
    const QPointer<HouseSession> guard(session);
    for (const SonosGroup &group : session->groups()) {
        const QString id = group.id;
        connect(menu->addAction(menuSafeText(group.name)), &QAction::triggered, menu, [guard, id] {
            if (guard)
                guard->choose(id);
        });
    }
    return menu;
}

void MusicPlaybackBar::showRoomMenu()
{
    QMenu *menu = buildRoomMenu();
    // popup() returns at once, while the menu is still open, so it cannot be deleted at the end of
    // this method; Qt deletes it when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The menu's top left corner is placed at the picker's bottom left; popup() takes global
    // coordinates, hence the mapping.
    menu->popup(m_roomPicker->mapToGlobal(QPoint(0, m_roomPicker->height())));
}

void MusicPlaybackBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // White at 70 percent lets the background behind the bar show through. The one pixel line
    // along the top edge is painted afterwards, as the fill would otherwise pale it.
    painter.fillRect(rect(), QColor::fromRgbF(1, 1, 1, 0.7));
    painter.fillRect(QRect(0, 0, width(), 1), Hardware::ink(0.07));
}
