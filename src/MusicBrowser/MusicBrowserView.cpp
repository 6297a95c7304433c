/*
 * Shows the music browser: a header, source tabs, a scrolled content pane, a selection bar and a
 * playback bar, set as the root of a navigation stack. The frame is built once; a change of tab or
 * section clears the selection and has rebuildContent() replace what the scroll view holds.
 * Changes in the session or the browse state go to refreshChrome(), which sets the frame's widgets
 * again without touching the panes. Work on the session runs in tasks that hold the session and
 * not the view.
 */
#include "MusicBrowser/MusicBrowserView.h"

#include "AppleMusic/AppleMusicForYou.h"
#include "AppleMusic/AppleMusicLibrary.h"
#include "AppleMusic/AppleMusicLibraryModel.h"
#include "BrowserKit/MusicBrowseState.h"
#include "BrowserKit/MusicBrowserControls.h"
#include "BrowserKit/MusicNavigationStack.h"
#include "Library/SonosBrowseModel.h"
#include "Library/Views/SonosFavoriteRow.h"
#include "Library/Views/SonosLibraryPane.h"
#include "Library/Views/SonosPlaylistsPane.h"
#include "Library/Views/SonosRecommendationsPane.h"
#include "LookKit/Accessibility.h"
#include "LookKit/CapsuleButton.h"
#include "LookKit/ControllerSurface.h"
#include "LookKit/DisclosureButton.h"
#include "LookKit/Hardware.h"
#include "LookKit/LookKit.h"
#include "LookKit/PlainButton.h"
#include "LookKit/ScreenPresence.h"
#include "LookKit/ScrollView.h"
#include "MusicBrowser/MusicPlaybackBar.h"
#include "Platform/RefreshCoalescer.h"
#include "Platform/Tasks.h"
#include "Session/HouseSession.h"
#include "Session/QuickPicksStore.h"

#include <QButtonGroup>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// Shared by the columns and the selection bar, so their edges line up in a wide panel.
constexpr int columnWidth = 640;

// A capsule tab: white text on ink when current, ink on faint ink otherwise.
CapsuleButton *capsuleTab(const QString &text, QWidget *parent)
{
    auto *tab = new CapsuleButton(text, CapsuleButton::Fill::Quiet, parent);
    tab->setCheckable(true);
    tab->setFont(ControllerType::caption());
    tab->setPadding(13);
    tab->setFixedHeight(44);
    tab->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return tab;
}

// Gives `inner` the whole width up to the column width, with 24 points
// either side, centred when the width is larger. Not the inner's own
// preferred width: a pane of short rows would otherwise sit in a narrow
// column of its own.
QWidget *column(QWidget *inner, QWidget *parent)
{
    auto *outer = new QWidget(parent);
    auto *layout = new QHBoxLayout(outer);
    layout->setContentsMargins(24, 0, 24, 0);
    inner->setParent(outer);
    inner->setMaximumWidth(columnWidth);
    // The spacers have no stretch and the inner widget has 1, so they get width only once the
    // inner widget has reached its maximum; the two then share the rest equally, which centres it.
    layout->addStretch(0);
    layout->addWidget(inner, 1);
    layout->addStretch(0);
    return outer;
}

// Keeps the column of `scroll`'s content where the columns above it are,
// whether or not the scroll bar shows: the bar takes its width out of the
// right margin, so rows end (and their "…" buttons stand) at the same place
// in a short list and a long one.
void fitColumnToScrollBar(QScrollArea *scroll)
{
    QWidget *content = scroll->widget();
    // Between takeWidget() and setWidget() in rebuildContent() there is no content, so a range
    // change at that point must find nothing to do.
    if (!content || !content->layout())
        return;
    const QScrollBar *bar = scroll->verticalScrollBar();
    // A range with some length means the bar shows. A bar 10 wide leaves a margin of 14, and one
    // of 24 or more leaves 0.
    const int right = bar->maximum() > bar->minimum() ? std::max(0, 24 - bar->sizeHint().width()) : 24;
    content->layout()->setContentsMargins(24, 0, right, 0);
}

} // namespace

// This order is the order of the tabs, and refreshChrome() pairs m_tabs with it by index, so both
// must go on using this list.
QList<MusicBrowserView::BrowseSource> MusicBrowserView::allSources()
{
    return {BrowseSource::forYou, BrowseSource::library, BrowseSource::catalog, BrowseSource::saved};
}

QString MusicBrowserView::rawValue(BrowseSource source)
{
    return musicBrowseSourceRawValue(source);
}

QString MusicBrowserView::tabLabel(BrowseSource source)
{
    switch (source) {
    case BrowseSource::forYou:
        return QStringLiteral("For You");
    case BrowseSource::library:
        return QStringLiteral("Library");
    case BrowseSource::catalog:
        return QStringLiteral("Search");
    case BrowseSource::saved:
        return QStringLiteral("Sonos");
    }
    return {};
}

// Finds the source by comparing against rawValue() of each, so the two directions cannot drift
// apart. An unknown string gives nullopt.
std::optional<MusicBrowserView::BrowseSource> MusicBrowserView::browseSource(const QString &raw)
{
    for (BrowseSource source : allSources())
        if (rawValue(source) == raw)
            return source;
    return std::nullopt;
}

// Not the text on the segment: the browse section has the raw value "Browse" but is labelled
// "Favorites".
QString MusicBrowserView::rawValue(Section section)
{
    return section == Section::browse ? QStringLiteral("Browse") : QStringLiteral("Playlists");
}

std::optional<MusicBrowserView::Section> MusicBrowserView::section(const QString &raw)
{
    for (Section section : {Section::browse, Section::playlists})
        if (rawValue(section) == raw)
            return section;
    return std::nullopt;
}

// The steps depend on each other: the state and models go into the environment, the navigation
// stack takes that, the page is built with the stack in place, and rebuildContent() comes last,
// when the widgets it fills exist. Asking for the playlists section opens the Sonos tab, where the
// sections show; otherwise the browser opens on Library.
MusicBrowserView::MusicBrowserView(MusicEnvironment environment, std::function<void()> onClose,
    bool usesControllerSurface, Section section, QWidget *parent)
    : QWidget(parent),
      m_environment(std::move(environment)),
      m_onClose(std::move(onClose)),
      m_usesSurface(usesControllerSurface),
      m_source(section == Section::playlists ? BrowseSource::saved : BrowseSource::library),
      m_section(section)
{
    setObjectName(QStringLiteral("musicBrowser"));
    m_state = new MusicBrowseState(this);
    // A copy to fill with the browser's own models, state and hooks before the navigation stack
    // receives it.
    MusicEnvironment pages = m_environment;
    // The library's search waits on the session's clock.
    Clock *clock = m_environment.session ? &m_environment.session->clock() : nullptr;
    // The For You and library models live as long as the browser, so the
    // tabs keep their content when the user switches away and back. Over
    // an injected layer they load through it; else through the application's.
    if (const auto layer = m_environment.appleMusic) {
        // The loader holds its own copy of the layer's handle instead of the view, so a load does
        // not reach through the browser.
        pages.forYouModel = new AppleForYouModel(
            [layer](CancelToken cancel) { return AppleMusicForYou::load(layer.get(), cancel); }, this);
        pages.libraryModel = new AppleMusicLibraryModel(
            [layer](AppleLibrarySection section, QString query, CancelToken cancel) {
                return AppleMusicLibrary::load(layer.get(), section, query, cancel);
            },
            clock, this);
    } else {
        pages.forYouModel = new AppleForYouModel({}, this);
        pages.libraryModel = new AppleMusicLibraryModel({}, clock, this);
    }
    pages.browseState = m_state;
    // Makes a new bar without a parent at each call; whoever calls it gives the bar its place.
    pages.playbackBar = [](const MusicEnvironment &environment) -> QWidget * {
        return new MusicPlaybackBar(environment);
    };
    // Copies of the environment end up in panes and closures, so the hook guards itself: once the
    // view is gone, calling it does nothing.
    pages.openMusicController = [self = QPointer(this)] {
        if (self)
            self->close();
    };
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigation = new MusicNavigationStack(pages, this);
    // Taken back from the stack before the page is built, so that the view and its pages work from
    // the same environment.
    m_environment = m_navigation->environment();
    layout->addWidget(m_navigation);
    m_navigation->setRoot(buildBrowserPage());

    // Opening the browser reloads the library, tied to the browser: the
    // reload ends when it goes. Showing the panel again has its own reload
    // (applicationBecameActive).
    auto *presence = new ScreenPresence(this);
    connect(presence, &ScreenPresence::appeared, this, [this] {
        // The task captures the session by value and not the view. It is kept in m_showReload so
        // that disappearing can cancel it, unlike the detached reloads further down.
        m_showReload.start([session = m_environment.session](CancelToken token) -> QCoro::Task<void> {
            if (session)
                co_await session->refreshSonosLibrary(token);
        });
    });
    connect(presence, &ScreenPresence::disappeared, this, [this] { m_showReload.cancel(); });

    // refreshChrome() reads all it needs afresh, so it does not matter which of the watched
    // signals led to it. A new value shown in the chrome needs its signal added here, or the
    // chrome goes stale.
    m_chrome = new RefreshCoalescer([this] { refreshChrome(); }, this);
    m_chrome->watch(m_state, &MusicBrowseState::selectingMusicChanged);
    m_chrome->watch(m_state, &MusicBrowseState::selectedMusicIDsChanged);
    m_chrome->watch(m_state, &MusicBrowseState::queryChanged);
    if (HouseSession *session = m_environment.session) {
        // The loop variable has one type for the whole list, so the signals in it must share a
        // signature. One with other parameters needs a watch of its own.
        for (auto signal : {&HouseSession::refreshingLibraryChanged, &HouseSession::signingInChanged,
                 &HouseSession::libraryNoteChanged, &HouseSession::favoritesChanged,
                 &HouseSession::musicQueueBusyChanged, &HouseSession::hasSonosConnectionChanged})
            m_chrome->watch(session, signal);
        // Decides whether the Pinned disclosure shows.
        m_chrome->watch(session->quickPicks(), &QuickPicksStore::idsChanged);
        // A change of mode, service, composer or work can change which favorites are visible, and
        // with them the selected count and the Play button.
        SonosBrowseModel *model = session->sonosBrowse();
        for (auto signal : {&SonosBrowseModel::modeChanged, &SonosBrowseModel::serviceChanged,
                 &SonosBrowseModel::composerChanged, &SonosBrowseModel::workChanged})
            m_chrome->watch(model, signal);
    }
    // Fills the scroll view for the first time and, through refreshChrome(), gives the tabs and
    // bars their first state.
    rebuildContent();
}

MusicBrowserView::~MusicBrowserView() = default;

// Builds what stays for the life of the browser. rebuildContent() later changes only what is
// inside m_scroll, and refreshChrome() the state of the widgets kept in members here. The page has
// no parent yet; the caller hands it to the navigation stack.
QWidget *MusicBrowserView::buildBrowserPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("musicBrowserPage"));
    auto *stack = new QVBoxLayout(page);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // Header.
    auto *header = new QWidget;
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 8, 0, 4);
    headerRow->setSpacing(8);
    auto *heading = new QLabel(QStringLiteral("Music"), header);
    heading->setFont(ControllerType::title());
    heading->setObjectName(QStringLiteral("musicHeading"));
    headerRow->addWidget(heading);
    headerRow->addStretch(1);
    m_refresh = new PlainButton(header);
    m_refresh->setSymbol(QStringLiteral("arrow.clockwise"), LookKit::symbolSize(13));
    m_refresh->setFixedSize(44, 44);
    Accessibility::describe(m_refresh, QStringLiteral("refreshSonosBrowse"), QStringLiteral("Refresh music"));
    m_refresh->setAction([this] { refreshLibrary(); });
    headerRow->addWidget(m_refresh);
    auto *closeButton = new PlainButton(header);
    closeButton->setSymbol(QStringLiteral("xmark"), LookKit::symbolSize(12));
    closeButton->setFixedSize(44, 44);
    Accessibility::describe(closeButton, QStringLiteral("closeMusic"), QStringLiteral("Close music"));
    closeButton->setAction([this] { close(); });
    headerRow->addWidget(closeButton);
    stack->addWidget(column(header, page));

    // Tabs.
    auto *tabs = new QWidget;
    Accessibility::setPageTabList(tabs);
    auto *tabRow = new QHBoxLayout(tabs);
    tabRow->setContentsMargins(0, 0, 0, 16);
    tabRow->setSpacing(4);
    // One tab is always chosen: clicking it again keeps it.
    auto *tabGroup = new QButtonGroup(tabs);
    for (BrowseSource source : allSources()) {
        auto *tab = capsuleTab(tabLabel(source), tabs);
        tabGroup->addButton(tab);
        Accessibility::describe(tab, QStringLiteral("musicTab-") + rawValue(source), rawValue(source));
        // Uses clicked and not toggled: refreshChrome() checks the tabs from code, which emits
        // toggled and must not count as a choice by the user.
        connect(tab, &QAbstractButton::clicked, this, [this, source] { setSource(source); });
        m_tabs.append(tab);
        tabRow->addWidget(tab);
    }
    tabRow->addStretch(1);
    stack->addWidget(column(tabs, page));

    // Sonos collection.
    m_collection = new QWidget;
    m_collection->setObjectName(QStringLiteral("sonosCollection"));
    m_collection->setAccessibleName(QStringLiteral("Sonos collection"));
    Accessibility::setPageTabList(m_collection);
    auto *segments = new QHBoxLayout(m_collection);
    segments->setContentsMargins(0, 0, 0, 12);
    segments->setSpacing(4);
    auto *segmentGroup = new QButtonGroup(m_collection);
    for (Section section : {Section::browse, Section::playlists}) {
        auto *segment = capsuleTab(
            section == Section::browse ? QStringLiteral("Favorites") : QStringLiteral("Playlists"), m_collection);
        segmentGroup->addButton(segment);
        segment->setObjectName(QStringLiteral("sonosCollection-") + rawValue(section));
        connect(segment, &QAbstractButton::clicked, this, [this, section] { setSection(section); });
        m_segments.append(segment);
        segments->addWidget(segment);
    }
    segments->addStretch(1);
    QWidget *collectionColumn = column(m_collection, page);
    stack->addWidget(collectionColumn);
    // From here on the member means the column around the row, so hiding it takes the whole strip
    // out of the page. The object name and the tab list role stay on the inner row.
    m_collection = collectionColumn;

    // Content.
    m_scroll = new ScrollView(page);
    m_scroll->setObjectName(QStringLiteral("musicContent"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    // The range is known only after the content has been laid out, and it moves as lists load or
    // the panel resizes, so the margin is fitted again at each change.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this,
        [this] { fitColumnToScrollBar(m_scroll); });
    stack->addWidget(m_scroll, 1);

    // Selection bar.
    m_selectionBar = new QWidget(page);
    m_selectionBar->setObjectName(QStringLiteral("musicSelectionBar"));
    // Without this the palette colour set below would not be painted, as a plain QWidget leaves
    // its background to its parent.
    m_selectionBar->setAutoFillBackground(true);
    QPalette barPalette = m_selectionBar->palette();
    barPalette.setColor(QPalette::Window, Hardware::orange(0.06));
    m_selectionBar->setPalette(barPalette);
    auto *barOuter = new QHBoxLayout(m_selectionBar);
    barOuter->setContentsMargins(24, 12, 24, 12);
    auto *bar = new QWidget(m_selectionBar);
    bar->setMaximumWidth(columnWidth);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(0, 0, 0, 0);
    m_selectedCount = new QLabel(bar);
    m_selectedCount->setFont(ControllerType::label());
    m_selectedCount->setObjectName(QStringLiteral("selectedMusicCount"));
    barRow->addWidget(m_selectedCount);
    barRow->addStretch(1);
    auto *done = new PlainButton(bar);
    done->setLabelText(QStringLiteral("Done"));
    done->setFont(ControllerType::caption());
    done->setMinimumHeight(44);
    done->setObjectName(QStringLiteral("finishClassicalSelection"));
    // Leaves selection mode and drops the picks, as a change of tab does. The state's signals then
    // lead to refreshChrome(), which hides the bar.
    done->setAction([this] {
        m_state->setSelectingMusic(false);
        m_state->setSelectedMusicIDs({});
    });
    barRow->addWidget(done);
    m_play = musicActionButton(QStringLiteral("Play"), Hardware::orange(), bar);
    Accessibility::describe(m_play, QStringLiteral("playSelectedClassicalMusic"), QStringLiteral("Play selected music"));
    connect(m_play, &QAbstractButton::clicked, this, [this] {
        // The selection as it is at the press; the task holds only the session.
        startDetached([session = m_environment.session, music = selectedMusic()](CancelToken) -> QCoro::Task<void> {
            if (session)
                co_await session->playFavorites(music, HouseSession::PlaybackOrder::ordered);
        });
    });
    barRow->addWidget(m_play);
    barOuter->addWidget(bar, 1, Qt::AlignHCenter);
    stack->addWidget(m_selectionBar);

    stack->addWidget(new MusicPlaybackBar(m_navigation->environment(), page));
    return page;
}

// Returns a titled box that opens and closes. The content is built by `makeContent` without a
// parent and adopted by the box; closing hides it and keeps it, so opening again shows the same
// widget in the state it was left. The box is also the connection's context, so the handler goes
// with it.
QWidget *MusicBrowserView::disclosure(const QString &title, const QString &identifier,
    std::function<QWidget *()> makeContent)
{
    auto *box = new QWidget;
    box->setObjectName(identifier);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(8);
    auto *toggle = new DisclosureButton(title, box);
    toggle->setObjectName(identifier + QStringLiteral("Toggle"));
    layout->addWidget(toggle, 0, Qt::AlignLeft);
    // The content is made when the disclosure first opens.
    connect(toggle, &QAbstractButton::toggled, box, [box, layout, makeContent](bool open) {
        // Direct children only: the content may hold a disclosure of its own, whose content has
        // the same object name.
        QWidget *content = box->findChild<QWidget *>(QStringLiteral("disclosureContent"), Qt::FindDirectChildrenOnly);
        if (open && !content) {
            content = makeContent();
            content->setParent(box);
            content->setObjectName(QStringLiteral("disclosureContent"));
            layout->addWidget(content);
        }
        // Still null when the toggle is turned off before it was ever opened.
        if (content)
            content->setVisible(open);
    });
    return box;
}

// Replaces the whole content of the scroll view with the panes for the current source and section.
// The old panes go with whatever state they kept themselves; the For You and library models
// survive, as they belong to the browser.
void MusicBrowserView::rebuildContent()
{
    // takeWidget() gives the old content back to the caller, who must then delete it. Deleting it
    // later lets code of the old pane that is still on the call stack finish first.
    QWidget *old = m_scroll->takeWidget();
    if (old)
        old->deleteLater();
    // Pointed into the content just taken out. It must be cleared before refreshChrome() reads it,
    // as most tabs do not set it again; both branches below give m_libraryNote a new value for the
    // same reason.
    m_pinned = nullptr;
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("musicContentColumn"));
    auto *stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(0, 0, 0, 24);
    stack->setSpacing(16);

    const MusicEnvironment environment = m_navigation->environment();
    if (m_source == BrowseSource::saved) {
        m_libraryNote = new QLabel(m_content);
        m_libraryNote->setObjectName(QStringLiteral("musicLibraryNote"));
        m_libraryNote->setFont(ControllerType::caption());
        m_libraryNote->setTextFormat(Qt::PlainText);
        m_libraryNote->setWordWrap(true);
        QPalette palette = m_libraryNote->palette();
        palette.setColor(QPalette::WindowText, Hardware::ink(0.55));
        m_libraryNote->setPalette(palette);
        stack->addWidget(m_libraryNote);
        if (m_section == Section::playlists) {
            stack->addWidget(new SonosPlaylistsPane(environment, m_content));
        } else {
            stack->addWidget(new SonosLibraryPane(environment, m_state, m_content));
            // The environment is captured by value, as the pane may be made long after this
            // function has returned.
            stack->addWidget(disclosure(QStringLiteral("From Your Sonos Favorites"),
                QStringLiteral("browseRecommendationsDisclosure"),
                [environment] { return new SonosRecommendationsPane(environment); }));
            m_pinned = disclosure(QStringLiteral("Pinned"), QStringLiteral("pinnedFavoritesDisclosure"),
                [environment] { return makePinnedFavoritesList(environment); });
            stack->addWidget(m_pinned);
        }
    } else {
        m_libraryNote = nullptr;
        // A switch of tab passes the revision unchanged; refreshLibrary() raises it before it
        // comes here.
        stack->addWidget(environment.pageFactory().appleMusicTab(rawValue(m_source), m_libraryRevision, environment));
    }
    stack->addStretch(1);
    // The scroll view owns the column, and the column's layout is the one whose margins
    // fitColumnToScrollBar() sets.
    m_scroll->setWidget(column(m_content, nullptr));
    // The panel's surface shows through, as it does around the column: a
    // column that filled itself would be left out of what the surface
    // paints, and while the browser fades in or out it would be drawn over
    // nothing at all (a dark block).
    m_scroll->widget()->setAutoFillBackground(false);
    // The new column starts with a right margin of 24, and rangeChanged stays silent when the new
    // content happens to have the old range, so the margin is fitted here as well.
    fitColumnToScrollBar(m_scroll);
    refreshChrome();
}

// Brings the frame in line with the current source, section, session and selection. It sets every
// value again instead of tracking what changed, so it can be called at any time after the page is
// built.
void MusicBrowserView::refreshChrome()
{
    HouseSession *session = m_environment.session;
    for (int i = 0; i < m_tabs.size(); ++i) {
        const bool current = allSources().at(i) == m_source;
        m_tabs[i]->setChecked(current);
        Accessibility::setValue(m_tabs[i], current ? QStringLiteral("Selected") : QString());
        Accessibility::setPageTab(m_tabs[i], current);
    }
    // The indexes follow the order in which buildBrowserPage() adds the segments: browse first,
    // then playlists.
    m_segments[0]->setChecked(m_section == Section::browse);
    m_segments[1]->setChecked(m_section == Section::playlists);
    Accessibility::setPageTab(m_segments[0], m_section == Section::browse);
    Accessibility::setPageTab(m_segments[1], m_section == Section::playlists);
    m_collection->setVisible(m_source == BrowseSource::saved);
    // The tabs and segments above work without a session; what follows reads from it and keeps its
    // earlier state when there is none.
    if (!session)
        return;
    m_refresh->setEnabled(!session->refreshingLibrary() && !session->signingIn());
    // Null on the Apple Music tabs, which have no note.
    if (m_libraryNote) {
        m_libraryNote->setVisible(session->libraryNote().has_value());
        m_libraryNote->setText(session->libraryNote().value_or(QString()));
    }
    if (m_pinned)
        m_pinned->setVisible(!session->quickPicks()->ids().isEmpty());
    const bool selecting =
        m_section == Section::browse && m_source == BrowseSource::saved && m_state->selectingMusic();
    // The bar belongs to the Favorites section of the Sonos tab: selection mode alone does not
    // show it elsewhere.
    m_selectionBar->setVisible(selecting);
    // The count, the Play button and the task that plays all go through selectedMusic(), so the
    // number shown is the number that would play.
    const QList<SonosFavorite> picked = selectedMusic();
    m_selectedCount->setText(QStringLiteral("%1 selected").arg(picked.size()));
    // Play needs at least one pick, a queue that is not busy and a Sonos connection.
    m_play->setEnabled(!picked.isEmpty() && !session->musicQueueBusy() && session->hasSonosConnection());
}

// Works the selection out at each call from the visible favorites under the current query and the
// selected IDs, and stores nothing. That is why the query and the browse model are watched along
// with the selection. Without a session the list is empty.
QList<SonosFavorite> MusicBrowserView::selectedMusic() const
{
    const HouseSession *session = m_environment.session;
    if (!session)
        return {};
    return SonosBrowseModel::selectedFavorites(
        session->sonosBrowse()->visibleFavorites(session->favorites(), m_state->query()), m_state->selectedMusicIDs());
}

// Choosing the current tab again returns early, so its pane keeps its scroll position and state.
// Otherwise the selection is cleared before the rebuild, so the new pane starts without one.
void MusicBrowserView::setSource(BrowseSource source)
{
    if (m_source == source)
        return;
    m_source = source;
    m_state->setSelectingMusic(false);
    m_state->setSelectedMusicIDs({});
    rebuildContent();
}

// Leaves the source alone, as the segments show only under the Sonos tab. The section is
// remembered when the user goes to another tab and comes back.
void MusicBrowserView::setSection(Section section)
{
    if (m_section == section)
        return;
    m_section = section;
    m_state->setSelectingMusic(false);
    m_state->setSelectedMusicIDs({});
    rebuildContent();
}

void MusicBrowserView::refreshLibrary()
{
    // Raised on all tabs, before the rebuild that passes it on. Pressed on Search or Sonos, the
    // new number waits until the next rebuild for an Apple Music tab.
    ++m_libraryRevision;
    // The Apple Music tabs load again with the new revision.
    if (m_source == BrowseSource::forYou || m_source == BrowseSource::library)
        rebuildContent();
    // Detached, so closing the browser does not cancel a reload the user asked for.
    startDetached([session = m_environment.session](CancelToken) -> QCoro::Task<void> {
        if (session)
            co_await session->refreshSonosLibrary();
    });
}

void MusicBrowserView::applicationBecameActive()
{
    // Lets whatever listens to the browse state react first; the Sonos library reload is then
    // started separately.
    emit m_state->becameActive();
    startDetached([session = m_environment.session](CancelToken) -> QCoro::Task<void> {
        if (session)
            co_await session->refreshSonosLibrary();
    });
}

// The close button and the pages' openMusicController hook both end here. The callback given to
// the constructor wins, the environment's dismiss is the fallback, and they are not both called;
// with neither, nothing happens.
void MusicBrowserView::close()
{
    if (m_onClose)
        m_onClose();
    else if (m_environment.dismiss)
        m_environment.dismiss();
}

// Without the surface flag nothing is filled, and what lies behind the browser shows through.
void MusicBrowserView::paintEvent(QPaintEvent *)
{
    if (!m_usesSurface)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), Hardware::chassis());
}
