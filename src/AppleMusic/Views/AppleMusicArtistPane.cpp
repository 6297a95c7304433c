/*
 * Builds the scrolling page of one artist around a model that loads the profile. Coming on screen
 * leads to load(), which runs the model under a key; the model's signals come back through
 * refreshState() for the loading and error rows and rebuildProfile() for the content.
 * rebuildProfile() discards the old content and makes the buttons, the station slot and one block
 * per section; the top songs and the station can then be rebuilt on their own. m_topSongs and
 * m_stationSlot are null while no profile is shown, and those partial rebuilds rely on that.
 * Playing goes through playArtist(), which hands the session a callback that fetches the songs.
 */
#include "AppleMusic/Views/AppleMusicArtistPane.h"

#include "AppleMusic/AppleArtistModel.h"
#include "AppleMusic/AppleMusicSonosBridge.h"
#include "AppleMusic/Views/AppleCatalogArtwork.h"
#include "AppleMusic/Views/AppleCatalogContentRow.h"
#include "AppleMusic/Views/AppleMusicShelfCard.h"
#include "AppleMusic/Views/AppleSonosMoreMenu.h"
#include "AppleMusic/Views/AppleSonosPlayButton.h"
#include "AppleMusic/Views/MusicDetailHeader.h"
#include "BrowserKit/MusicBrowserControls.h"
#include "LookKit/Accessibility.h"
#include "LookKit/CapsuleButton.h"
#include "LookKit/ClampedLabel.h"
#include "LookKit/Hardware.h"
#include "LookKit/LookKit.h"
#include "LookKit/PlainButton.h"
#include "LookKit/ScreenPresence.h"
#include "Platform/RefreshCoalescer.h"
#include "Platform/Tasks.h"
#include "Session/HouseSession.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// These titles are compared for exact equality with the section titles of the profile. They select
// behaviour as well as text, so a title that differs in case or wording makes its section an
// ordinary shelf and hides it from sectionTitled().
const QString latestReleaseTitle = QStringLiteral("Latest Release");
const QString topSongsTitle = QStringLiteral("Top Songs");
const QString stationsTitle = QStringLiteral("Stations");
// The length of the collapsed list, and also the threshold for the toggle: exactly six songs show
// in full without a toggle, seven show six and the toggle.
constexpr int topSongsShown = 6;

// Finds a section by its exact title; the first one wins when a title occurs twice. A missing
// profile and a missing section both give nullopt, so callers need a single check. The section is
// returned as a copy and does not depend on how long `profile` lives.
std::optional<AppleArtistSection> sectionTitled(const std::optional<AppleArtistProfile> &profile, const QString &title)
{
    if (!profile)
        return std::nullopt;
    for (const AppleArtistSection &section : profile->sections)
        if (section.title == title)
            return section;
    return std::nullopt;
}

// The button shows a symbol without text, so `label` reaches the user through the accessibility
// description alone. The caller still has to set the action.
PlainButton *iconButton(const QString &symbol, const QString &identifier, const QString &label, QWidget *parent)
{
    auto *button = new PlainButton(parent);
    button->setSymbol(symbol, LookKit::symbolSize(16));
    button->setColor(Hardware::orange());
    button->setFixedSize(44, 44);
    Accessibility::describe(button, identifier, label);
    return button;
}

// What the artist queue plays: the preview list in preview mode (for either
// scope), else the artist's songs of that scope.
QCoro::Task<QList<AppleSonosIdentity>> artistSongs(AppleMusicFramework *layer, QString name,
    std::optional<QString> id, AppleArtistSongScope scope, bool preview, QList<AppleSonosIdentity> previewList,
    CancelToken cancel)
{
    // Apart from the borrowed `layer` pointer, the parameters are taken by value: they live in the
    // coroutine's own frame and stay valid after the lambda in playArtist() has returned the task.
    if (preview)
        co_return previewList;
    co_return co_await AppleArtistPlayback::songs(layer, name, id, scope, cancel);
}

} // namespace

AppleMusicArtistPane::AppleMusicArtistPane(const QString &name, const std::optional<QString> &catalogID,
    const MusicEnvironment &environment, QWidget *parent)
    : AppleMusicDetailPage(environment, name, true, parent), m_name(name), m_catalogID(catalogID)
{
    // Loads once on screen, then on every change of its key.
    m_presence = new ScreenPresence(this);
    connect(m_presence, &ScreenPresence::appeared, this, &AppleMusicArtistPane::load);
    setObjectName(QStringLiteral("appleMusicArtist"));
    scrollArea()->setObjectName(QStringLiteral("artistContent"));
    setColumnSpacing(QMargins(20, 0, 20, 24), 24);
    // The page loads through the environment's layer (the application's by default).
    m_model = new AppleArtistModel(
        [layer = m_environment.appleMusicLayer()](QString artist, std::optional<QString> id, CancelToken cancel) {
            return AppleArtistProfile::load(layer.get(), artist, id, cancel);
        },
        this);
    // The order in which rows are added here is their order on the page. The profile is not made
    // yet; rebuildProfile() appends it below these status rows when the model delivers one.
    QVBoxLayout *rows = this->rows();
    QWidget *column = this->column();

    m_progress = appleMusicProgressRow(QStringLiteral("artistLoading"), QStringLiteral("Loading artist…"), column);
    rows->addWidget(m_progress);

    m_error = new ClampedLabel(ControllerType::caption(), musicSecondaryInk(), 4, column);
    m_error->setObjectName(QStringLiteral("artistError"));
    rows->addWidget(m_error);
    m_connect = musicActionButton(QStringLiteral("Connect Apple Music"), Hardware::orange(), column);
    m_connect->setObjectName(QStringLiteral("artistConnectAppleMusic"));
    connect(m_connect, &QAbstractButton::clicked, this, &AppleMusicArtistPane::connectAppleMusic);
    rows->addWidget(m_connect, 0, Qt::AlignLeft);
    m_tryAgain = new CapsuleButton(QStringLiteral("Try again"), CapsuleButton::Fill::Quiet, column);
    m_tryAgain->setObjectName(QStringLiteral("artistTryAgain"));
    connect(m_tryAgain, &QAbstractButton::clicked, this, &AppleMusicArtistPane::retry);
    rows->addWidget(m_tryAgain, 0, Qt::AlignLeft);

    // All three signals lead to the same function, which reads the whole state afresh, so the
    // order in which the model emits them does not matter.
    m_state = new RefreshCoalescer([this] { refreshState(); }, this);
    m_state->watch(m_model, &AppleArtistModel::loadingChanged);
    m_state->watch(m_model, &AppleArtistModel::errorChanged);
    m_state->watch(m_model, &AppleArtistModel::needsAccessChanged);
    // Kept apart from refreshState(), because it destroys and remakes the content: a change of
    // loading or error alone leaves the cards on the page as they are.
    connect(m_model, &AppleArtistModel::profileChanged, this, &AppleMusicArtistPane::rebuildProfile);
    m_station = new RefreshCoalescer([this] { refreshStation(); }, this);
    // The link between station and favourite depends on the session's favourites and on the
    // bridge's references, so a change of either checks it again. Without a session there is
    // nothing to watch, and refreshStation() treats the station as not linked.
    if (HouseSession *session = m_environment.session) {
        m_station->watch(session, &HouseSession::favoritesChanged);
        m_station->watch(session->appleMusicBridge(), &AppleMusicSonosBridge::referencesChanged);
    }
    // Sets the first visibility of the status rows, since no signal has come from the model yet.
    refreshState();
}

// A page for "Nova" without an id starts at "Nova||0"; one retry makes it "Nova||1". The name and
// id stay fixed for the life of the page, so the revision is what makes a new key.
QString AppleMusicArtistPane::loadKey(const QString &name, const std::optional<QString> &catalogID, int revision)
{
    return name + QLatin1Char('|') + catalogID.value_or(QString()) + QLatin1Char('|') + QString::number(revision);
}

QString AppleMusicArtistPane::loadKey() const { return loadKey(m_name, m_catalogID, m_revision); }

// The key has to change before load() runs, as an unchanged key would not load again. Off screen,
// load() returns at once, but the raised revision stays and is picked up the next time the page
// appears.
void AppleMusicArtistPane::retry()
{
    ++m_revision;
    load();
}

// Called on each appearance and from retry(). Appearing again with the same key does not start a
// second load.
void AppleMusicArtistPane::load()
{
    if (!m_presence->isPresent())
        return;
    // Read when the load starts and captured by value, so one load keeps one mode throughout.
    // Without a session it counts as a real load, not a preview.
    const bool preview = m_environment.session && m_environment.session->isPreview();
    // The task holds the model through a QPointer and copies the rest, so it never reaches back
    // into the pane.
    m_loading.run(loadKey(), [model = QPointer(m_model), name = m_name, id = m_catalogID, preview](
                                 CancelToken cancel) -> QCoro::Task<void> {
        if (model)
            co_await model->load(name, id, preview, cancel);
    });
    refreshState();
}

// Maps the model's state to the status rows. An error shows its text with exactly one button:
// Connect when access is missing, Try again otherwise. The profile's widgets are not touched here,
// so content already shown stays while a reload runs.
void AppleMusicArtistPane::refreshState()
{
    m_progress->setVisible(m_model->loading());
    const std::optional<QString> error = m_model->error();
    m_error->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));
    m_connect->setVisible(error.has_value() && m_model->needsAccess());
    m_tryAgain->setVisible(error.has_value() && !m_model->needsAccess());
}

void AppleMusicArtistPane::connectAppleMusic()
{
    // Whatever the answer, the page loads again afterwards.
    startDetached([self = QPointer(this), layer = m_environment.appleMusicLayer()](CancelToken) -> QCoro::Task<void> {
        co_await layer->requestAuthorization();
        // The pane may have been closed while the user was answering, and the QPointer is null
        // then.
        if (self)
            self->retry();
    });
}

// Replaces all of the profile's content. Deleting m_profile takes its children along, so the raw
// pointers to them are cleared before anything can return; m_stationButton is a QPointer and
// clears itself. m_allTopSongs is left alone, so a list the user has expanded stays expanded after
// a reload.
void AppleMusicArtistPane::rebuildProfile()
{
    delete m_profile;
    m_profile = nullptr;
    m_topSongs = nullptr;
    m_stationSlot = nullptr;
    m_stationLayout = nullptr;
    const std::optional<AppleArtistProfile> profile = m_model->profile();
    // Done before the early return, so that losing the profile also clears the header's artwork.
    header()->setArtwork(profile ? std::optional(profile->artist) : std::nullopt);
    if (!profile)
        return;
    m_profile = new QWidget(column());
    m_profile->setObjectName(QStringLiteral("artistProfile"));
    auto *rows = new QVBoxLayout(m_profile);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(24);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto *playAll = musicActionButton(QStringLiteral("Play All"), Hardware::orange(), m_profile);
    playAll->setSymbol(QStringLiteral("play.fill"));
    playAll->setObjectName(QStringLiteral("playArtistAll"));
    connect(playAll, &QAbstractButton::clicked, this, [this] { playArtist(AppleArtistSongScope::allSongs, HouseSession::SongOrder::listed); });
    auto *shuffle = musicActionButton(QStringLiteral("Shuffle"), Hardware::orange(), m_profile);
    shuffle->setSymbol(QStringLiteral("shuffle"));
    shuffle->setObjectName(QStringLiteral("shuffleArtistAll"));
    connect(shuffle, &QAbstractButton::clicked, this, [this] { playArtist(AppleArtistSongScope::allSongs, HouseSession::SongOrder::shuffled); });
    buttons->addWidget(playAll);
    buttons->addWidget(shuffle);
    buttons->addStretch(1);
    rows->addLayout(buttons);
    followMusicQueueBusy(playAll, m_environment.session);
    followMusicQueueBusy(shuffle, m_environment.session);

    // The slot holds the station's place between the buttons and the sections. The button can then
    // come and go later without disturbing the order of the rows.
    m_stationSlot = new QWidget(m_profile);
    m_stationLayout = new QVBoxLayout(m_stationSlot);
    m_stationLayout->setContentsMargins(0, 0, 0, 0);
    rows->addWidget(m_stationSlot);

    for (const AppleArtistSection &section : profile->sections)
        rows->addWidget(this->section(section.title, section.items));
    this->rows()->addWidget(m_profile);
    // Called directly because the slot has just been made empty, and the station's watcher follows
    // the session and the bridge but not the profile.
    refreshStation();
}

// Makes the heading and body of one section and picks the body by title. It must run while
// m_profile is set, since the block is made as its child.
QWidget *AppleMusicArtistPane::section(const QString &title, const QList<AppleCatalogItem> &items)
{
    auto *block = new QWidget(m_profile);
    block->setObjectName(QStringLiteral("artistSectionBlock-") + title);
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto *heading = new QHBoxLayout;
    auto *titleLabel = new ClampedLabel(ControllerType::heading(), Hardware::ink(), 2, block);
    titleLabel->setObjectName(QStringLiteral("artistSection-") + title);
    titleLabel->setText(title);
    heading->addWidget(titleLabel, 1);
    // These two buttons queue the top songs scope, whereas the pair at the head of the page queues
    // all songs. In preview mode both scopes play the same list.
    if (title == topSongsTitle) {
        auto *play = iconButton(
            QStringLiteral("play.fill"), QStringLiteral("playArtistTopSongs"), QStringLiteral("Play all top songs"), block);
        play->setAction([this] { playArtist(AppleArtistSongScope::topSongs, HouseSession::SongOrder::listed); });
        auto *shuffle = iconButton(
            QStringLiteral("shuffle"), QStringLiteral("shuffleArtistTopSongs"), QStringLiteral("Shuffle top songs"), block);
        shuffle->setAction([this] { playArtist(AppleArtistSongScope::topSongs, HouseSession::SongOrder::shuffled); });
        heading->addWidget(play);
        heading->addWidget(shuffle);
        followMusicQueueBusy(play, m_environment.session);
        followMusicQueueBusy(shuffle, m_environment.session);
    }
    layout->addLayout(heading);

    // Only the first item is shown, even if the section holds more. An empty section of this title
    // falls through to the shelf, which keeps first() from being called on an empty list.
    if (title == latestReleaseTitle && !items.isEmpty()) {
        layout->addWidget(latestRelease(items.first()));
    } else if (title == topSongsTitle) {
        // Kept as a member so that the toggle can rebuild the rows without going back to the
        // profile.
        m_topSongItems = items;
        m_topSongs = new QWidget(block);
        m_topSongs->setObjectName(QStringLiteral("artistTopSongs"));
        auto *songs = new QVBoxLayout(m_topSongs);
        songs->setContentsMargins(0, 0, 0, 0);
        songs->setSpacing(8);
        layout->addWidget(m_topSongs);
        // Needs m_topSongs and its layout in place, as the rows are added to that layout.
        rebuildTopSongs();
    } else {
        layout->addWidget(new AppleMusicShelf(m_environment, items, 156, false,
            [self = QPointer(this)](const AppleCatalogItem &item) {
                if (self)
                    openAppleCatalogItem(self->m_environment, self, item);
            },
            block));
    }
    return block;
}

// Returns the row without a parent; section() adds it to a layout, which gives it one. The play
// and more controls sit beside the opening button and not inside it, because its face lets the
// mouse through and could not take clicks of its own.
QWidget *AppleMusicArtistPane::latestRelease(const AppleCatalogItem &item)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("artistLatestRelease"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *face = new QWidget;
    auto *faceRow = new QHBoxLayout(face);
    faceRow->setContentsMargins(0, 0, 0, 0);
    faceRow->setSpacing(12);
    faceRow->addWidget(new AppleCatalogArtwork(item, 80, face), 0, Qt::AlignVCenter);
    auto *name = new ClampedLabel(ControllerType::label(), Hardware::ink(), 3, face);
    name->setText(item.name);
    faceRow->addWidget(name, 1, Qt::AlignVCenter);
    auto *open = appleMusicFaceButton(face, row);
    open->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    Accessibility::describe(open, QStringLiteral("artistLatestReleaseOpen"), QStringLiteral("Browse ") + item.name);
    connect(open, &QAbstractButton::clicked, this, [this, item] { openAppleCatalogItem(m_environment, this, item); });
    layout->addWidget(open, 1);
    // The callback builds the button's face: a small symbol centred in a 44 × 44 frame, so the
    // area to press is larger than the drawing.
    auto *play = new AppleSonosPlayButton(m_environment, item.sonosIdentity(), AppleMusicAction::play,
        [](QWidget *parent) {
            auto *symbol = new MusicSymbolView(QStringLiteral("play.fill"), 16, Hardware::orange(), parent);
            auto *frame = new QWidget(parent);
            frame->setFixedSize(44, 44);
            auto *centre = new QHBoxLayout(frame);
            centre->setContentsMargins(0, 0, 0, 0);
            symbol->setParent(frame);
            centre->addWidget(symbol, 0, Qt::AlignCenter);
            return frame;
        },
        row);
    Accessibility::describe(
        play, QStringLiteral("artistLatestReleasePlay"), QStringLiteral("Play ") + item.name + QStringLiteral(" on Sonos"));
    layout->addWidget(play, 0, Qt::AlignVCenter);
    layout->addWidget(new AppleSonosMoreMenu(m_environment, item.sonosIdentity(), true, row), 0, Qt::AlignVCenter);
    return row;
}

void AppleMusicArtistPane::rebuildTopSongs()
{
    // True when the profile has no top songs section, or when a queued toggle arrives after the
    // profile has gone.
    if (!m_topSongs)
        return;
    auto *songs = static_cast<QVBoxLayout *>(m_topSongs->layout());
    // A layout does not own the widgets placed in it, so the widget and its layout item are
    // deleted separately. Taking index 0 until it yields null empties the list, the old toggle
    // included.
    while (QLayoutItem *entry = songs->takeAt(0)) {
        delete entry->widget();
        delete entry;
    }
    // With ten songs this gives 6 collapsed and 10 expanded; with four it gives 4 either way.
    const qsizetype shown = m_allTopSongs ? m_topSongItems.size() : std::min<qsizetype>(topSongsShown, m_topSongItems.size());
    for (qsizetype index = 0; index < shown; ++index) {
        const AppleCatalogItem item = m_topSongItems.at(index);
        auto *row = new QWidget(m_topSongs);
        row->setObjectName(QStringLiteral("artistTopSong-") + item.id());
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *play = new AppleSonosPlayButton(m_environment, item.sonosIdentity(), AppleMusicAction::play,
            [item](QWidget *parent) { return new AppleCatalogContentRow(item, parent); }, row);
        play->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        Accessibility::describe(
            play, QStringLiteral("artistTopSongPlay"), QStringLiteral("Play ") + item.name + QStringLiteral(" on Sonos"));
        layout->addWidget(play, 1);
        layout->addWidget(new AppleSonosMoreMenu(m_environment, item.sonosIdentity(), false, row), 0, Qt::AlignVCenter);
        songs->addWidget(row);
    }
    if (m_topSongItems.size() > topSongsShown) {
        auto *toggle = new PlainButton(m_topSongs);
        toggle->setLabelText(m_allTopSongs ? QStringLiteral("Show fewer songs") : QStringLiteral("Show all top songs"));
        toggle->setFont(ControllerType::caption());
        toggle->setColor(Hardware::orange());
        toggle->setObjectName(QStringLiteral("artistTopSongsToggle"));
        // The flag flips at once while the rows follow from the event loop, so this callback does
        // not delete the button that is still running it.
        toggle->setAction([self = QPointer(this)] {
            if (!self)
                return;
            self->m_allTopSongs = !self->m_allTopSongs;
            // Later: the button that was pressed goes with the rebuild.
            QMetaObject::invokeMethod(self, [self] {
                if (self)
                    self->rebuildTopSongs();
            }, Qt::QueuedConnection);
        });
        songs->addWidget(toggle, 0, Qt::AlignLeft);
    }
}

// Brings the station button in line with the current profile and favourites. It can be called at
// any time and leaves a button that is already right untouched.
void AppleMusicArtistPane::refreshStation()
{
    if (!m_stationSlot)
        return;
    HouseSession *session = m_environment.session;
    std::optional<AppleCatalogItem> station;
    // Only the first station counts, and only when it is linked.
    if (const auto stations = sectionTitled(m_model->profile(), stationsTitle); stations && !stations->items.isEmpty())
        station = stations->items.first();
    // The station is looked up among the session's favourites by its identity; without a station
    // or a session the lookup is skipped and the result is false.
    const bool linked = station && session
        && session->appleMusicBridge()->favorite(station->sonosIdentity(), session->favorites()).has_value();
    if (!linked) {
        // The QPointer turns null with the delete, so a later call builds a new button. Hiding the
        // slot also removes the gap that the row spacing would leave around an empty row.
        delete m_stationButton;
        m_stationSlot->hide();
        return;
    }
    // The same station is still linked. Keeping the button avoids replacing it on every change of
    // favourites, which could happen while it is being used.
    if (m_stationButton && m_stationButton->identity() == station->sonosIdentity())
        return;
    delete m_stationButton;
    m_stationButton = new AppleSonosPlayButton(m_environment, station->sonosIdentity(), AppleMusicAction::play,
        [](QWidget *parent) {
            return appleMusicActionFace(
                QStringLiteral("dot.radiowaves.left.and.right"), QStringLiteral("Play Station"), parent);
        },
        m_stationSlot);
    m_stationButton->setObjectName(QStringLiteral("playArtistStation"));
    m_stationLayout->addWidget(m_stationButton, 0, Qt::AlignLeft);
    // Undoes the hide() of an earlier pass in which the station was not linked.
    m_stationSlot->show();
}

// Collects what the queue needs now and leaves the fetching to the session. Without a session
// there is nothing to play on, so the call does nothing.
void AppleMusicArtistPane::playArtist(AppleArtistSongScope scope, HouseSession::SongOrder order)
{
    HouseSession *session = m_environment.session;
    if (!session)
        return;
    const std::optional<AppleArtistProfile> profile = m_model->profile();
    const QString name = m_name;
    // Prefers the id from the loaded profile. Until one has arrived, the id the page was opened
    // with is used, which may be absent.
    const std::optional<QString> id = profile ? std::optional(profile->artist.catalogID) : m_catalogID;
    const bool preview = session->isPreview();
    // Filled from the top songs whatever the mode, but artistSongs() uses it only in preview. It
    // stays empty when the profile or that section is missing.
    QList<AppleSonosIdentity> previewList;
    if (const auto top = sectionTitled(profile, topSongsTitle))
        for (const AppleCatalogItem &item : top->items)
            previewList.append(item.sonosIdentity());
    // The callback captures copies and not `this`, so the session can run it after the page has
    // closed.
    session->startAppleMusicSongs(order,
        [layer = m_environment.appleMusicLayer(), name, id, scope, preview, previewList](CancelToken cancel) {
            return artistSongs(layer.get(), name, id, scope, preview, previewList, cancel);
        });
}
