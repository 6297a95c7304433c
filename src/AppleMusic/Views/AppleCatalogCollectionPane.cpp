/*
 * Builds a collection page from top to bottom and keeps its lower part in step with the list
 * model. Appearing on screen calls load(), which hands the model a source that calls firstPage().
 * The model's signals then reach refresh() through the coalescer, and refresh() sets the progress
 * row, the error, the tracks and Load more from the model's state. Load more asks the same model
 * for the next batch, while Try again goes through retry() and starts over. The collection's own
 * Play and Shuffle work from the item's Sonos identity and need none of the loaded tracks.
 */
#include "AppleMusic/Views/AppleCatalogCollectionPane.h"

#include "AppleMusic/AppleMusicLibrary.h"
#include "AppleMusic/AppleMusicLibraryModel.h"
#include "AppleMusic/AppleMusicPreview.h"
#include "AppleMusic/Views/AppleCatalogArtwork.h"
#include "AppleMusic/Views/AppleSonosMoreMenu.h"
#include "AppleMusic/Views/AppleSonosPlayButton.h"
#include "BrowserKit/LazyColumn.h"
#include "BrowserKit/MusicBrowserControls.h"
#include "LookKit/Accessibility.h"
#include "LookKit/CapsuleButton.h"
#include "LookKit/ClampedLabel.h"
#include "LookKit/Hardware.h"
#include "LookKit/LookKit.h"
#include "LookKit/ScreenPresence.h"
#include "Platform/RefreshCoalescer.h"
#include "Session/HouseSession.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A track of an album or playlist as a row of the page.
std::optional<AppleLibraryItem> asTrack(const AppleMusicItem &item)
{
    // Used as the converter for AppleMusicLibrary::page: only songs and music videos become rows,
    // and anything else a collection lists gives no value.
    if (item.type != AppleMusicItem::Type::song && item.type != AppleMusicItem::Type::musicVideo)
        return std::nullopt;
    return AppleLibraryItem::track(item);
}

} // namespace

AppleCatalogCollectionPane::AppleCatalogCollectionPane(const AppleCatalogItem &item,
    const MusicEnvironment &environment, QWidget *parent)
    : AppleMusicDetailPage(environment, item.name, false, parent), m_item(item)
{
    // Loads once on screen, then on every change of its key.
    m_presence = new ScreenPresence(this);
    connect(m_presence, &ScreenPresence::appeared, this, &AppleCatalogCollectionPane::load);
    setObjectName(QStringLiteral("appleCatalogCollection"));
    // Made with the default fetch, which this page never uses: it loads
    // through its own first-page source.
    m_model = new AppleMusicLibraryModel({}, nullptr, this);
    setColumnSpacing(QMargins(20, 20, 20, 20), 16);
    QVBoxLayout *rows = this->rows();
    QWidget *column = this->column();

    rows->addWidget(new AppleCatalogArtwork(item, 180, column), 0, Qt::AlignLeft);
    auto *artist = new ClampedLabel(ControllerType::label(), Hardware::ink(), 2, column);
    artist->setObjectName(QStringLiteral("collectionArtist"));
    artist->setText(item.artist);
    rows->addWidget(artist);

    // Play and Shuffle for the whole collection.
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    const AppleSonosIdentity identity = item.sonosIdentity();
    auto *play = new AppleSonosPlayButton(m_environment, identity, AppleMusicAction::play,
        [](QWidget *parent) { return appleMusicActionFace(QStringLiteral("play.fill"), QStringLiteral("Play"), parent); }, column);
    Accessibility::describe(play, QStringLiteral("playCollection"), QStringLiteral("Play on Sonos"));
    buttons->addWidget(play);
    if (item.kind != AppleCatalogItem::Kind::station) {
        auto *shuffle = new AppleSonosPlayButton(m_environment, identity, AppleMusicAction::shuffle,
            [](QWidget *parent) { return appleMusicActionFace(QStringLiteral("shuffle"), QStringLiteral("Shuffle"), parent); },
            column);
        Accessibility::describe(shuffle, QStringLiteral("shuffleCollection"), QStringLiteral("Shuffle"));
        buttons->addWidget(shuffle);
    }
    buttons->addStretch(1);
    rows->addLayout(buttons);

    // Loading, failure, tracks, Load more.
    m_progress = appleMusicProgressRow(QStringLiteral("collectionLoading"), QStringLiteral("Loading songs…"), column);
    rows->addWidget(m_progress);

    m_error = new ClampedLabel(ControllerType::caption(), Hardware::ink(), 4, column);
    m_error->setObjectName(QStringLiteral("collectionError"));
    rows->addWidget(m_error);
    m_tryAgain = new CapsuleButton(QStringLiteral("Try again"), CapsuleButton::Fill::Quiet, column);
    m_tryAgain->setObjectName(QStringLiteral("collectionTryAgain"));
    connect(m_tryAgain, &QAbstractButton::clicked, this, &AppleCatalogCollectionPane::retry);
    rows->addWidget(m_tryAgain, 0, Qt::AlignLeft);

    m_tracks = new LazyColumn(16, column);
    m_tracks->setObjectName(QStringLiteral("collectionTracks"));
    rows->addWidget(m_tracks);

    m_loadMore = new CapsuleButton(QStringLiteral("Load more"), CapsuleButton::Fill::Quiet, column);
    m_loadMore->setObjectName(QStringLiteral("collectionLoadMore"));
    connect(m_loadMore, &QAbstractButton::clicked, this, [this] {
        // A second press while the batch loads does nothing (and must not
        // cancel the batch under way).
        if (m_model->loading() || m_model->loadingMore())
            return;
        m_loadingMore.start([model = QPointer(m_model)](CancelToken cancel) -> QCoro::Task<void> {
            if (model)
                co_await model->loadMore(cancel);
        });
        refresh();
    });
    rows->addWidget(m_loadMore, 0, Qt::AlignLeft);

    // The watched signals cover what refresh() reads: the items, both loading flags, the error and
    // whether more remain. A new piece of model state shown on the page needs its signal watched
    // here too.
    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    m_refresh->watch(m_model, &AppleMusicLibraryModel::itemsChanged);
    m_refresh->watch(m_model, &AppleMusicLibraryModel::loadingChanged);
    m_refresh->watch(m_model, &AppleMusicLibraryModel::loadingMoreChanged);
    m_refresh->watch(m_model, &AppleMusicLibraryModel::errorChanged);
    m_refresh->watch(m_model, &AppleMusicLibraryModel::nextChanged);
    // Comes last because it reads the model and writes to the widgets made above. It also sets
    // their first visibility, before any signal has arrived.
    refresh();
}

void AppleCatalogCollectionPane::retry()
{
    // The revision is the key of m_loading, so it has to rise before load() runs: from 0, the
    // first retry loads under key 1. Tracks already listed make no difference, as the list starts
    // again from its first page.
    ++m_revision;
    load();
}

void AppleCatalogCollectionPane::load()
{
    // Off screen nothing is requested. A retry() made then still leaves its raised revision, and
    // the next appeared signal loads under that key.
    if (!m_presence->isPresent())
        return;
    const bool preview = m_environment.session && m_environment.session->isPreview();
    // The source is made before the await: a temporary inside a co_await
    // expression is not safe with this compiler.
    AppleMusicLibraryModel::Source source = [layer = m_environment.appleMusicLayer(), item = m_item, preview](
                                                CancelToken token) {
        // Uses captured values and nothing from the page. The captured layer handle keeps the
        // layer alive as long as the source exists, which the raw pointer passed on here depends
        // on.
        return firstPage(layer.get(), item, preview, token);
    };
    m_loading.run(m_revision, [model = QPointer(m_model), source](CancelToken cancel) -> QCoro::Task<void> {
        if (model)
            co_await model->loadPage(source, cancel);
    });
    // loadPage empties the list and sets the flag at once.
    refresh();
}

// Works in three steps: the preview answer, the kind turned into a resource type, then one request
// whose tracks become the page. The item and the token are taken by value because the coroutine
// may resume after the caller's own copies are gone.
QCoro::Task<AppleLibraryPage> AppleCatalogCollectionPane::firstPage(AppleMusicFramework *layer, AppleCatalogItem item,
    bool preview, CancelToken cancel)
{
    if (preview) {
        AppleLibraryPage page;
        page.items = AppleMusicPreview::trackItems(item);
        co_return page;
    }
    // An album asks for "albums" and a playlist for "playlists"; a station or an artist ends here
    // with an empty page and sends no request.
    QString type;
    if (item.kind == AppleCatalogItem::Kind::album)
        type = QStringLiteral("albums");
    else if (item.kind == AppleCatalogItem::Kind::playlist)
        type = QStringLiteral("playlists");
    else
        co_return AppleLibraryPage{};
    // The collection with its first batch of tracks in one request.
    const QStringList relationships{QString::fromLatin1("tracks")};
    const std::optional<AppleMusicItem> collection =
        co_await layer->catalogResource(type, item.catalogID, relationships, QStringList(), cancel);
    if (!collection)
        co_return AppleLibraryPage{};
    const AppleMusicCollection *tracks = collection->relationship(QStringLiteral("tracks"));
    AppleMusicCollection first;
    // A missing relationship leaves `first` as an empty collection, so page() gets one to convert
    // either way.
    if (tracks)
        first = *tracks;
    co_return AppleMusicLibrary::page(layer, first, asTrack);
}

// Makes the parentless row that the column asks for through the entry built in refresh(). The play
// button, whose face is the title over the subtitle, takes the spare width, and the menu sits
// beside it. Both act on the same identity.
QWidget *AppleCatalogCollectionPane::trackRow(const AppleLibraryItem &track)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("collectionTrack-") + track.id());
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    const AppleSonosIdentity identity = track.sonosIdentity();
    const QString title = track.title();
    const QString subtitle = track.subtitle();
    auto *play = new AppleSonosPlayButton(m_environment, identity, AppleMusicAction::play,
        [title, subtitle](QWidget *parent) {
            auto *face = new QWidget(parent);
            // Matches the floor of 52 in refresh()'s height estimate. Change them together, or the
            // estimate no longer fits a row with a short title.
            face->setMinimumHeight(52);
            auto *row = new QHBoxLayout(face);
            row->setContentsMargins(0, 0, 0, 0);
            auto *lines = new QVBoxLayout;
            lines->setContentsMargins(0, 0, 0, 0);
            lines->setSpacing(4);
            auto *name = new ClampedLabel(ControllerType::label(), Hardware::ink(), 2, face);
            name->setText(title);
            auto *second = new ClampedLabel(ControllerType::caption(), musicSecondaryInk(), 1, face);
            second->setText(subtitle);
            lines->addWidget(name);
            lines->addWidget(second);
            row->addLayout(lines, 1);
            row->setAlignment(lines, Qt::AlignVCenter);
            return face;
        },
        row);
    play->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    Accessibility::describe(play, QStringLiteral("playTrack"), QStringLiteral("Play ") + title + QStringLiteral(" on Sonos"));
    layout->addWidget(play, 1);
    layout->addWidget(new AppleSonosMoreMenu(m_environment, identity, false, row), 0, Qt::AlignVCenter);
    return row;
}

void AppleCatalogCollectionPane::refresh()
{
    m_progress->setVisible(m_model->loading());
    const std::optional<QString> error = m_model->error();
    m_error->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));
    m_tryAgain->setVisible(error.has_value());

    // A row is made when its track comes into view and kept while the track
    // stays listed and in view; until then its height is that of a one-line
    // title.
    static const int estimate = std::max(52,
        QFontMetrics(ControllerType::label()).lineSpacing() + 4 + QFontMetrics(ControllerType::caption()).lineSpacing());
    // With line spacings of 20 and 16 the text needs 20 + 4 + 16 = 40, so the estimate is 52; with
    // 32 and 24 it is 60. It is worked out once, in the first call, and shared by all rows.
    QList<LazyColumn::Entry> entries;
    const QList<AppleLibraryItem> tracks = m_model->items();
    entries.reserve(tracks.size());
    // The entry captures a copy of the track, because its row may be made after this local list is
    // gone.
    for (const AppleLibraryItem &track : tracks)
        entries.append({track.id(), [](int) { return estimate; }, [this, track] { return trackRow(track); }, true});
    m_tracks->setEntries(std::move(entries));
    m_tracks->setVisible(!tracks.isEmpty());

    m_loadMore->setVisible(m_model->hasMore());
    // While a batch loads, the button stays visible but can't be pressed.
    m_loadMore->setEnabled(!m_model->loadingMore());
}
