/*
 * Shows library items as rows and opens a collection as a page of its own. AppleLibraryLook::of()
 * turns an item into symbols and flags that the row, the list and the detail page read, so they
 * agree on what an item can do. AppleLibraryRows draws what its model holds: model signals lead to
 * refresh(), which hands the column entries whose widgets entry() makes. AppleLibraryDetail owns a
 * model, fills it through reload() and places such a list under its header. Selecting a row there
 * can open a further detail page in a sheet.
 */
#include "AppleMusic/Views/AppleLibraryRows.h"

#include "AppleMusic/AppleMusicLibrary.h"
#include "AppleMusic/AppleMusicLibraryModel.h"
#include "AppleMusic/Views/AppleMusicPaneParts.h"
#include "AppleMusic/Views/AppleSonosMoreMenu.h"
#include "AppleMusic/Views/AppleSonosPlayButton.h"
#include "BrowserKit/LazyColumn.h"
#include "BrowserKit/MusicBrowserControls.h"
#include "LookKit/Accessibility.h"
#include "LookKit/CapsuleButton.h"
#include "LookKit/ArtworkView.h"
#include "LookKit/ClampedLabel.h"
#include "LookKit/Hardware.h"
#include "Platform/RefreshCoalescer.h"
#include "Platform/Tasks.h"
#include "Session/HouseSession.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace AppleMusicPaneParts;
using Case = AppleLibraryItem::Case;

namespace {

// Artist rows rely on this value: their corner radius of 26 in AppleLibraryLook::of() is half of
// it, which makes the artwork a circle.
constexpr int artworkSide = 52;

QString playLabel(const AppleLibraryItem &item)
{
    // Shared by the whole-row play button and the small extra one, so both read alike: a title of
    // Blue gives "Play Blue on Sonos".
    return QStringLiteral("Play ") + item.title() + QStringLiteral(" on Sonos");
}

} // namespace

// Works in two steps: the item's case is first reduced to one of four faces, then the face picks
// the values. A new case that looks like an existing one needs only a line in the first switch; a
// case left out keeps the song face.
AppleLibraryLook AppleLibraryLook::of(const AppleLibraryItem &item)
{
    enum class Face { song, album, playlist, artist };
    Face face = Face::song;
    switch (item.itemCase()) {
    case Case::song:
    case Case::track:
        face = Face::song;
        break;
    case Case::album:
        face = Face::album;
        break;
    case Case::playlist:
        face = Face::playlist;
        break;
    case Case::artist:
        face = Face::artist;
        break;
    // The case alone doesn't tell what a preview item is, so its library section decides. Recent
    // items are shown with the album face.
    case Case::preview:
        switch (item.previewKind()) {
        case AppleLibrarySection::songs:
            face = Face::song;
            break;
        case AppleLibrarySection::artists:
            face = Face::artist;
            break;
        case AppleLibrarySection::playlists:
            face = Face::playlist;
            break;
        case AppleLibrarySection::recent:
        case AppleLibrarySection::albums:
            face = Face::album;
            break;
        }
        break;
    }
    // The values are positional and must follow the field order of AppleLibraryLook. A song is not
    // a container, so its row plays; the other three open a page and show a chevron. Artists have
    // the last three flags off.
    switch (face) {
    case Face::song:
        return {QStringLiteral("music.note"), 8, false, false, QStringLiteral("play.fill"), false, true, false};
    case Face::album:
        return {QStringLiteral("square.stack.fill"), 8, false, true, QStringLiteral("chevron.right"), true, true, true};
    case Face::playlist:
        return {QStringLiteral("music.note.list"), 8, false, true, QStringLiteral("chevron.right"), true, true, true};
    case Face::artist:
        return {QStringLiteral("person.fill"), 26, true, true, QStringLiteral("chevron.right"), false, false, false};
    }
    return {};
}

// --- Row ---------------------------------------------------------------------------

AppleLibraryRow::AppleLibraryRow(const AppleLibraryItem &item, QWidget *parent) : QWidget(parent), m_item(item)
{
    const AppleLibraryLook look = AppleLibraryLook::of(item);
    setMinimumHeight(rowHeight());
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    m_artwork = AppleMusicPaneParts::artwork(artworkSide, look.cornerRadius, look.placeholder, this);
    m_artwork->setUrl(item.artwork());
    layout->addWidget(m_artwork);
    auto *texts = new QWidget(this);
    auto *column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_title = new ClampedLabel(ControllerType::label(), Hardware::ink(), 2, texts);
    m_title->setText(item.title());
    column->addWidget(m_title);
    m_second = new ClampedLabel(ControllerType::caption(), musicSecondaryInk(), 1, texts);
    // An artist's second line stays empty even if the item has a subtitle. The label itself is
    // still made, so secondLine() returns an empty string for it.
    m_second->setText(look.artistLike ? QString() : item.subtitle());
    column->addWidget(m_second);
    layout->addWidget(texts, 1, Qt::AlignVCenter);
    layout->addSpacing(4);
    m_trailing = new PaneGlyph(look.trailing, 12, musicSecondaryInk(), this);
    layout->addWidget(m_trailing, 0, Qt::AlignVCenter);
}

QString AppleLibraryRow::title() const { return m_title->text(); }

QString AppleLibraryRow::secondLine() const { return m_second->text(); }

QString AppleLibraryRow::trailingSymbol() const { return m_trailing->symbol(); }

// Gives every row the same height, whatever its title needs. With line spacings of 20 and 16 it is
// 2 × 20 + 4 + 16 + 4 = 64; with 16 and 12 the sum is 52, so 60 wins. It is computed once, on the
// first call.
int AppleLibraryRow::rowHeight()
{
    // Two title lines and one second line, at least 60.
    static const int height = std::max(60,
        2 * QFontMetrics(ControllerType::label()).lineSpacing() + 4
            + QFontMetrics(ControllerType::caption()).lineSpacing() + 4);
    return height;
}

// --- Rows --------------------------------------------------------------------------

AppleLibraryRows::AppleLibraryRows(MusicEnvironment environment, AppleMusicLibraryModel *model, QString emptyText,
    std::function<void()> retry, Select select, QWidget *parent)
    : QWidget(parent),
      m_environment(std::move(environment)),
      m_model(model),
      m_emptyText(std::move(emptyText)),
      m_retry(std::move(retry)),
      m_select(std::move(select))
{
    setObjectName(QStringLiteral("appleLibraryRows"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);

    m_loading = appleMusicProgressRow(QStringLiteral("appleLibraryLoading"), QStringLiteral("Loading your music…"), this);
    m_loading->layout()->setContentsMargins(0, 16, 0, 16);
    stack->addWidget(m_loading);

    m_failure = new QWidget(this);
    m_failure->setObjectName(QStringLiteral("appleLibraryFailure"));
    auto *failure = new QVBoxLayout(m_failure);
    failure->setContentsMargins(0, 0, 0, 0);
    failure->setSpacing(12);
    m_failureText = musicTextLabel(QString(), ControllerType::caption(), musicSecondaryInk(), m_failure);
    m_failureText->setObjectName(QStringLiteral("appleLibraryError"));
    failure->addWidget(m_failureText);
    auto *retryButton = new CapsuleButton(QStringLiteral("Try again"), CapsuleButton::Fill::Quiet, m_failure);
    retryButton->setObjectName(QStringLiteral("retryAppleLibrary"));
    connect(retryButton, &QAbstractButton::clicked, this, &AppleLibraryRows::tryAgain);
    failure->addWidget(retryButton, 0, Qt::AlignLeft);
    stack->addWidget(m_failure);

    m_empty = musicNoteLabel(QString(), ControllerType::caption(), musicSecondaryInk(), this);
    m_empty->setObjectName(QStringLiteral("appleLibraryEmpty"));
    m_empty->setContentsMargins(0, 16, 0, 16);
    stack->addWidget(m_empty);

    m_rows = new LazyColumn(8, this);
    stack->addWidget(m_rows);

    m_loadMore = new CapsuleButton(QStringLiteral("Load more"), CapsuleButton::Fill::Quiet, this);
    m_loadMore->setObjectName(QStringLiteral("appleLibraryLoadMore"));
    connect(m_loadMore, &QAbstractButton::clicked, this, &AppleLibraryRows::loadMore);
    stack->addWidget(m_loadMore, 0, Qt::AlignLeft);

    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    // The model may be null: nothing is watched then, and refresh() shows the empty text with no
    // rows and no Load more.
    if (m_model) {
        m_refresh->watch(m_model.data(), &AppleMusicLibraryModel::itemsChanged);
        m_refresh->watch(m_model.data(), &AppleMusicLibraryModel::loadingChanged);
        m_refresh->watch(m_model.data(), &AppleMusicLibraryModel::loadingMoreChanged);
        m_refresh->watch(m_model.data(), &AppleMusicLibraryModel::errorChanged);
        m_refresh->watch(m_model.data(), &AppleMusicLibraryModel::nextChanged);
    }
    refresh();
}

void AppleLibraryRows::setEmptyText(const QString &text)
{
    // An unchanged text stops here without a refresh. A new one is only scheduled, so it shows
    // when the coalescer next runs refresh().
    if (m_emptyText == text)
        return;
    m_emptyText = text;
    m_refresh->schedule();
}

void AppleLibraryRows::refresh()
{
    const bool loading = m_model && m_model->loading();
    const std::optional<QString> error = m_model ? m_model->error() : std::nullopt;
    const QList<AppleLibraryItem> items = m_model ? m_model->items() : QList<AppleLibraryItem>();
    m_loading->setVisible(loading);
    m_failureText->setText(error.value_or(QString()));
    Accessibility::setNote(m_failureText, error.value_or(QString()));
    m_failure->setVisible(error.has_value());
    // The empty text needs all three: no error, no loading and no items. A first page that failed
    // therefore shows the failure and does not also claim that the collection is empty.
    const bool empty = !error && !loading && items.isEmpty();
    m_empty->setVisible(empty);
    m_empty->setText(m_emptyText);
    // Told as it shows; gone, it is told again when it comes back.
    Accessibility::setNote(m_empty, empty ? m_emptyText : QString());

    QList<LazyColumn::Entry> entries;
    entries.reserve(items.size());
    for (const AppleLibraryItem &item : items)
        entries.append({item.id(), [](int) { return AppleLibraryRow::rowHeight(); }, [this, item] { return entry(item); }});
    m_rows->setEntries(entries);

    const bool more = m_model && m_model->hasMore();
    const bool loadingMore = m_model && m_model->loadingMore();
    m_loadMore->setVisible(more);
    m_loadMore->setEnabled(!loadingMore);
    m_loadMore->setBusy(loadingMore);
}

// Puts the row's face into one wide button and adds small controls after it as the look allows.
// The returned widget has no parent yet; the column gets it through the factory set up in
// refresh().
QWidget *AppleLibraryRows::entry(const AppleLibraryItem &item)
{
    const AppleLibraryLook look = AppleLibraryLook::of(item);
    const AppleSonosIdentity identity = item.sonosIdentity();
    const QString identifier = QStringLiteral("appleLibraryItem-") + item.id();
    auto *entry = new QWidget;
    auto *layout = new QHBoxLayout(entry);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // A container's face browses, so playing it takes the separate button below. For a song the
    // face itself is the play button. Either one carries the identifier, while the extra play
    // button has only a label.
    if (look.container) {
        auto *button = appleMusicFaceButton(new AppleLibraryRow(item), entry);
        Accessibility::describe(button, identifier, QStringLiteral("Browse ") + item.title());
        connect(button, &QAbstractButton::clicked, this, [this, item] { open(item); });
        layout->addWidget(button, 1);
    } else {
        auto *play = new AppleSonosPlayButton(m_environment, identity, AppleMusicAction::play,
            [item](QWidget *) { return new AppleLibraryRow(item); }, entry);
        Accessibility::describe(play, identifier, playLabel(item));
        layout->addWidget(play, 1);
    }
    if (look.extraPlay) {
        auto *play = new AppleSonosPlayButton(m_environment, identity, AppleMusicAction::play, playSymbol, entry);
        Accessibility::setLabel(play, playLabel(item));
        layout->addWidget(play);
    }
    if (look.moreMenu)
        layout->addWidget(new AppleSonosMoreMenu(m_environment, identity, look.allowsShuffle, entry));
    return entry;
}

void AppleLibraryRows::open(const AppleLibraryItem &item)
{
    // The environment's navigation comes first and the owner's callback is the fallback; with
    // neither set, a click does nothing.
    if (m_environment.openMusicDestination)
        m_environment.openMusicDestination(MusicDestination::library(item));
    else if (m_select)
        m_select(item);
}

// Serves both the Load more button and tryAgain(). The task takes its own copy of the guarded
// pointer and does nothing if the model is already gone when it runs.
void AppleLibraryRows::loadMore()
{
    // Not tied to the list: the page lands in the model whatever becomes of
    // the view.
    startDetached([model = m_model](CancelToken) -> QCoro::Task<void> {
        if (model)
            co_await model->loadMore();
    });
}

void AppleLibraryRows::tryAgain()
{
    // Rows already listed mean that a later batch failed, so only that batch is asked for again
    // and the rows stay. With no rows the first page is needed, which the owner's callback loads;
    // without a callback nothing happens.
    if (m_model && !m_model->items().isEmpty())
        loadMore();
    else if (m_retry)
        m_retry();
}

// --- Detail page ---------------------------------------------------------------------

AppleLibraryDetail::AppleLibraryDetail(const AppleLibraryItem &item, const MusicEnvironment &environment,
    QWidget *parent)
    : AppleMusicDetailPage(environment, item.title(), false, parent), m_item(item)
{
    setObjectName(QStringLiteral("appleLibraryDetail"));
    const AppleLibraryLook look = AppleLibraryLook::of(item);
    HouseSession *session = m_environment.session;
    // Made with an empty fetch, as the first page comes from the source built in reload(). Without
    // a session there is no clock to share, so null is passed.
    m_model = new AppleMusicLibraryModel({}, session ? &session->clock() : nullptr, this);
    setColumnSpacing(QMargins(20, 0, 20, 20), 16);

    ArtworkView *art = AppleMusicPaneParts::artwork(180, 10, look.placeholder, column());
    art->setUrl(item.artwork());
    rows()->addWidget(art);
    auto *subtitle = musicTextLabel(item.subtitle(), ControllerType::label(), Hardware::ink(), column());
    subtitle->setObjectName(QStringLiteral("appleCollectionSubtitle"));
    rows()->addWidget(subtitle);
    if (!look.artistLike) {
        auto *buttons = new QWidget(column());
        auto *row = new QHBoxLayout(buttons);
        row->setContentsMargins(0, 0, 0, 0);
        const AppleSonosIdentity identity = item.sonosIdentity();
        auto *play = new AppleSonosPlayButton(m_environment, identity, AppleMusicAction::play,
            [](QWidget *parent) { return appleMusicActionFace(QStringLiteral("play.fill"), QStringLiteral("Play"), parent); },
            buttons);
        Accessibility::describe(play, QStringLiteral("playAppleCollection"), QStringLiteral("Play"));
        row->addWidget(play);
        auto *shuffle = new AppleSonosPlayButton(m_environment, identity, AppleMusicAction::shuffle,
            [](QWidget *parent) { return appleMusicActionFace(QStringLiteral("shuffle"), QStringLiteral("Shuffle"), parent); },
            buttons);
        Accessibility::setLabel(shuffle, QStringLiteral("Shuffle"));
        row->addWidget(shuffle);
        row->addStretch(1);
        rows()->addWidget(buttons);
    }
    // The retry callback raises the revision before reloading, because reload() uses it as the key
    // of the load. The select callback runs only when the environment has no openMusicDestination.
    m_list = new AppleLibraryRows(
        m_environment, m_model, QStringLiteral("No songs in this collection."),
        [this] {
            ++m_revision;
            reload();
        },
        [this](const AppleLibraryItem &selected) { showSelected(selected); }, column());
    rows()->addWidget(m_list);
    // Runs once the list is watching the model, so the loading state and the result both reach it.
    // The load starts with the page itself and does not wait for it to be on screen.
    reload();
}

void AppleLibraryDetail::reload()
{
    // A preview item's songs come from the fixture: no layer is made for it.
    const AppleLibraryItem item = m_item;
    const MusicEnvironment environment = m_environment;
    AppleMusicLibraryModel::Source source = [item, environment](CancelToken cancel) -> QCoro::Task<AppleLibraryPage> {
        std::shared_ptr<AppleMusicFramework> layer;
        // A local of the coroutine holds the layer, so the raw pointer passed below stays valid
        // through the await. For a preview item that pointer is null.
        if (item.itemCase() != Case::preview)
            layer = environment.appleMusicLayer();
        co_return co_await AppleMusicLibrary::contents(layer.get(), item, nullptr, cancel);
    };
    m_load.run(m_revision, [model = QPointer(m_model), source](CancelToken cancel) -> QCoro::Task<void> {
        if (model)
            co_await model->loadPage(source, cancel);
    });
}

// Opens the choice in a sheet, and the new page is given the sheet's environment, not this page's.
// An artist is opened by title alone; any other item gets another detail page, which can open
// sheets in turn. The item is copied into the callback, so it doesn't depend on the caller's
// reference.
void AppleLibraryDetail::showSelected(const AppleLibraryItem &item)
{
    const bool artistLike = AppleLibraryLook::of(item).artistLike;
    presentMusicSheet(m_environment, this, [item, artistLike](const MusicEnvironment &sheet) -> QWidget * {
        if (artistLike)
            return sheet.pageFactory().artistPane(item.title(), std::nullopt, sheet);
        return new AppleLibraryDetail(item, sheet);
    });
}
