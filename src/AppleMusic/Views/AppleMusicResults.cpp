/*
 * Runs one catalogue search at a time and shows its outcome as a single widget under m_body. A
 * changed term or filter, a retry or a granted access goes to reload(), which starts the load
 * under requestKey(); the model's signals then reach refresh() through the coalescer. There
 * state() reduces the model to one case, and stateWidget() builds the view for it or updateRows()
 * refills the results column already shown. m_shownState records what is on screen, so resetting
 * it forces a rebuild. Row heights are worked out apart from the row widgets, so the two must be
 * changed together.
 */
#include "AppleMusic/Views/AppleMusicResults.h"

#include "AppleMusic/AppleCatalogSearchModel.h"
#include "AppleMusic/AppleMusicCatalog.h"
#include "AppleMusic/Views/AppleMusicDetailPage.h"
#include "AppleMusic/Views/AppleMusicPaneParts.h"
#include "AppleMusic/Views/AppleSonosMoreMenu.h"
#include "AppleMusic/Views/AppleSonosPlayButton.h"
#include "BrowserKit/LazyColumn.h"
#include "BrowserKit/MusicBrowserControls.h"
#include "LookKit/Accessibility.h"
#include "LookKit/CapsuleButton.h"
#include "LookKit/ClampedLabel.h"
#include "LookKit/Hardware.h"
#include "LookKit/PlainButton.h"
#include "Platform/HttpTransport.h"
#include "Platform/RefreshCoalescer.h"
#include "Platform/Tasks.h"
#include "Session/HouseSession.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace AppleMusicPaneParts;
using Kind = AppleCatalogItem::Kind;
using Status = AppleMusicFramework::AuthorizationStatus;

namespace {

constexpr int artworkSide = 52;
constexpr int rowMinimum = 60;

// The catalogue search over the pages' Apple Music layer (looked up when
// a search runs, so preview mode never makes one), on the application's
// transport for the public fallback.
AppleCatalogSearchModel::Search layerSearch(MusicEnvironment environment)
{
    return [environment](QString term, AppleCatalogFilter filter, std::optional<QString> artistID, bool artistOnly,
               CancelToken cancel) -> QCoro::Task<QList<AppleCatalogItem>> {
        // The layer stays in a local for the whole coroutine, because the context carries just its
        // raw pointer and the search is awaited with it.
        const auto layer = environment.appleMusicLayer();
        AppleMusicCatalogContext context;
        context.framework = layer.get();
        context.transport = HttpTransport::shared();
        context.cancel = cancel;
        co_return co_await AppleMusicCatalog::search(term, filter, artistID, artistOnly, context);
    };
}

// Counts the lines that word-wrapped text takes, for rowHeight(), without making a label. The
// height is rounded up to whole lines: with a line spacing of 20, bounds 38 high give (38 + 19) /
// 20 = 2. Empty text gives 0, so the caller can leave out its spacing too; the result never
// exceeds most. The width is held at 40 or more, since a narrow column can make the caller's text
// width negative.
int lineCount(const QFont &font, const QString &text, int width, int most)
{
    if (text.isEmpty())
        return 0;
    const QFontMetrics metrics(font);
    const QRect bounds = metrics.boundingRect(QRect(0, 0, std::max(width, 40), 100000), Qt::TextWordWrap, text);
    const int lines = std::max(1, (bounds.height() + metrics.lineSpacing() - 1) / metrics.lineSpacing());
    return std::min(lines, most);
}

QLabel *headingLabel(const QString &text)
{
    auto *heading = new QLabel(text);
    heading->setFont(ControllerType::heading());
    // By default a QLabel guesses the format, and text that looks like markup would be rendered as
    // rich text.
    heading->setTextFormat(Qt::PlainText);
    return heading;
}

} // namespace

// The values are given by position in the order of KindLook. The last four flags are opens,
// separatePlay, moreMenu and allowsShuffle, so a field added in the middle of the struct shifts
// every line here.
AppleMusicResults::KindLook AppleMusicResults::look(Kind kind)
{
    switch (kind) {
    case Kind::song:
        return {QStringLiteral("Songs"), QStringLiteral("music.note"), 9, true, QStringLiteral("play.fill"), false,
            false, true, false};
    case Kind::artist:
        // A corner radius of 26 is half the artwork side of 52, which makes artist pictures round.
        return {QStringLiteral("Artists"), QStringLiteral("person.fill"), 26, false, QStringLiteral("chevron.right"),
            true, false, false, false};
    case Kind::album:
        return {QStringLiteral("Albums"), QStringLiteral("square.stack.fill"), 9, true, QStringLiteral("chevron.right"),
            true, true, true, true};
    case Kind::playlist:
        return {QStringLiteral("Playlists"), QStringLiteral("music.note.list"), 9, true,
            QStringLiteral("chevron.right"), true, true, true, true};
    case Kind::station:
        return {QStringLiteral("Stations"), QStringLiteral("dot.radiowaves.left.and.right"), 9, true,
            QStringLiteral("play.fill"), false, false, true, false};
    }
    // Reached just for a value outside the enumerators. The call ends at once, because song has
    // its own case.
    return look(Kind::song);
}

AppleMusicResults::AppleMusicResults(MusicEnvironment environment, QString term, AppleCatalogFilter filter,
    Options options, QWidget *parent)
    : QWidget(parent),
      m_environment(std::move(environment)),
      m_term(std::move(term)),
      m_filter(filter),
      m_options(std::move(options))
{
    setObjectName(QStringLiteral("appleMusicResults"));
    HouseSession *session = m_environment.session;
    // Without a session the model is given a null clock.
    m_model = new AppleCatalogSearchModel(layerSearch(m_environment), session ? &session->clock() : nullptr, this);
    m_body = new QVBoxLayout(this);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(16);
    // The signals are watched before the first reload(), so none that the load sends can be
    // missed. Several changes of the model in a row are meant to end in one refresh().
    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    m_refresh->watch(m_model, &AppleCatalogSearchModel::itemsChanged);
    m_refresh->watch(m_model, &AppleCatalogSearchModel::loadingChanged);
    m_refresh->watch(m_model, &AppleCatalogSearchModel::errorChanged);
    m_refresh->watch(m_model, &AppleCatalogSearchModel::needsAccessChanged);
    reload();
    // Called directly and not scheduled, so that the view has its first content when the
    // constructor returns.
    refresh();
}

AppleMusicResults::~AppleMusicResults()
{
    // The search stops before its model goes.
    m_load.reset();
}

// Names one search for the keyed task. With F as the filter's raw value, the term "jazz" without
// an artist id gives "jazz|F||false|0", and after one retry "jazz|F||false|1". The revision is
// what lets an unchanged search run again. An unset artist id and an empty one give the same key.
QString AppleMusicResults::requestKey() const
{
    return m_term + QLatin1Char('|') + AppleCatalogFilters::rawValue(m_filter) + QLatin1Char('|')
        + m_options.artistID.value_or(QString()) + QLatin1Char('|')
        + (m_options.artistOnly ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char('|')
        + QString::number(m_revision);
}

void AppleMusicResults::setTerm(const QString &term)
{
    if (m_term == term)
        return;
    m_term = term;
    reload();
    // The no-results line and the search link hold a copy of the term, so they need a redraw even
    // if the model reports no change.
    m_refresh->schedule();
}

void AppleMusicResults::setFilter(AppleCatalogFilter filter)
{
    if (m_filter == filter)
        return;
    m_filter = filter;
    reload();
    m_refresh->schedule();
}

// Starts the load for the current term, filter and options. The task works on copies, so a later
// setter does not alter a search under way but starts another under a new key. Without a session
// the search counts as a real one, not as a demo.
void AppleMusicResults::reload()
{
    HouseSession *session = m_environment.session;
    const bool demo = session && session->isPreview();
    m_load.run(requestKey(),
        [model = QPointer(m_model), term = m_term, filter = m_filter, options = m_options, demo](
            CancelToken cancel) -> QCoro::Task<void> {
            // The model is held weakly, and the load is skipped if it is gone by the time the task
            // runs.
            if (model)
                co_await model->load(term, filter, options.artistID, options.artistOnly, demo, cancel);
        });
}

// The order of the tests sets which condition wins. Loading comes before access, error and items,
// so a new search hides what the last one left: 12 old items with loading set still give loading.
// The artists preview is tested first and shows nothing while it loads or has no items, even when
// access is missing or the search failed.
AppleMusicResults::State AppleMusicResults::state() const
{
    if (m_options.artistsPreview && (m_model->loading() || m_model->items().isEmpty()))
        return State::nothing;
    if (m_model->loading())
        return State::loading;
    if (m_model->needsAccess())
        return State::access;
    if (m_model->error())
        return State::failure;
    if (!m_model->items().isEmpty())
        return State::results;
    return State::empty;
}

// Brings the screen in line with state(). It may be called at any time and as often as wanted:
// results over results update the rows in place, and an unchanged loading or nothing state is left
// alone. Access, failure and empty are rebuilt on each call, because their words depend on the
// note, the error, the term or the filter.
void AppleMusicResults::refresh()
{
    const State now = state();
    // Results that arrive are told by their number; any other state shows
    // its own words, and the next results are told anew.
    const qsizetype found = m_model->items().size();
    Accessibility::announce(this, now != State::results ? QString()
            : found == 1                                 ? QStringLiteral("1 result")
                                                         : QString::number(found) + QStringLiteral(" results"));
    // The results keep their column (and its made rows) across changes of
    // the list; every other state is drawn anew.
    if (now == State::results && m_shownState == State::results) {
        updateRows();
        return;
    }
    // Neither of these states shows data that could have changed. An unset m_shownState equals no
    // state, so the first call and the calls after a reset get past this test.
    if (now == m_shownState && (now == State::loading || now == State::nothing))
        return;
    if (m_shown) {
        // Out of the tree at once; deleted once the event that got here
        // (a click on one of its buttons) is done with it.
        m_shown->hide();
        m_shown->setParent(nullptr);
        m_shown->deleteLater();
        m_shown = nullptr;
        // While results show, m_rows and m_shown are the same widget, so both pointers must be
        // dropped together.
        m_rows = nullptr;
    }
    m_shownState = now;
    m_shown = stateWidget(now);
    if (m_shown)
        m_body->addWidget(m_shown);
    // stateWidget() has just made an empty column and stored it in m_rows; the rows are filled in
    // once it sits in the layout.
    if (now == State::results)
        updateRows();
}

// Builds the view for one state without a parent; refresh() gives it one by adding it to m_body.
// Null means that there is nothing to show. The results case also sets m_rows, so the widget it
// returns has to become m_shown.
QWidget *AppleMusicResults::stateWidget(State state)
{
    switch (state) {
    case State::nothing:
        return nullptr;
    case State::loading: {
        QWidget *row = appleMusicProgressRow(QStringLiteral("catalogLoading"), QStringLiteral("Searching Apple Music…"),
            nullptr);
        row->layout()->setContentsMargins(0, 16, 0, 16);
        return row;
    }
    case State::access: {
        auto *block = new QWidget;
        block->setObjectName(QStringLiteral("catalogConnect"));
        auto *layout = new QVBoxLayout(block);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        layout->addWidget(musicTextLabel(QStringLiteral("Connect Apple Music to browse playlists and artist stations."), ControllerType::caption(), musicSecondaryInk(), block));
        // The button takes the authorizing flag as it is now, which is why connectAccess() has the
        // block rebuilt when the flag changes.
        QAbstractButton *connect = connectButton(QStringLiteral("connectAppleCatalog"), m_authorizing, block);
        QObject::connect(connect, &QAbstractButton::clicked, this, &AppleMusicResults::connectAccess);
        layout->addWidget(connect, 0, Qt::AlignLeft);
        // Set when an access request ended without authorization, and cleared when the next
        // request starts.
        if (m_accessNote) {
            auto *note = musicTextLabel(*m_accessNote, ControllerType::caption(), musicSecondaryInk(), block);
            note->setObjectName(QStringLiteral("catalogAccessNote"));
            layout->addWidget(note);
        }
        layout->addWidget(openSearch(block), 0, Qt::AlignLeft);
        return block;
    }
    case State::failure: {
        auto *block = new QWidget;
        block->setObjectName(QStringLiteral("catalogError"));
        auto *layout = new QVBoxLayout(block);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        QWidget *title = symbolTitle(QStringLiteral("wifi.exclamationmark"), QStringLiteral("Search unavailable"), block);
        layout->addWidget(title);
        auto *message = musicTextLabel(m_model->error().value_or(QString()), ControllerType::caption(), musicSecondaryInk(), block);
        message->setObjectName(QStringLiteral("catalogErrorText"));
        Accessibility::setNote(message, message->text());
        layout->addWidget(message);
        auto *actions = new QWidget(block);
        auto *actionRow = new QHBoxLayout(actions);
        actionRow->setContentsMargins(0, 0, 0, 0);
        auto *retry = new CapsuleButton(QStringLiteral("Try again"), CapsuleButton::Fill::Quiet, actions);
        retry->setObjectName(QStringLiteral("retryAppleCatalog"));
        QObject::connect(retry, &QAbstractButton::clicked, this, &AppleMusicResults::retry);
        actionRow->addWidget(retry);
        actionRow->addWidget(openSearch(actions));
        actionRow->addStretch(1);
        layout->addWidget(actions);
        return block;
    }
    case State::results: {
        m_rows = new LazyColumn(16);
        m_rows->setObjectName(QStringLiteral("catalogResults"));
        return m_rows;
    }
    case State::empty: {
        auto *block = new QWidget;
        block->setObjectName(QStringLiteral("catalogEmpty"));
        auto *layout = new QVBoxLayout(block);
        layout->setContentsMargins(0, 12, 0, 12);
        layout->setSpacing(10);
        // The wording follows the filter: for the term "abba" it reads "No station found for abba"
        // with the stations filter and "No results for abba" with the others.
        ClampedLabel *line = musicNoteLabel((m_filter == AppleCatalogFilter::stations ? QStringLiteral("No station found for ")
                                                                                      : QStringLiteral("No results for "))
                + m_term,
            ControllerType::label(), Hardware::ink(), block);
        line->setObjectName(QStringLiteral("catalogEmptyText"));
        Accessibility::setNote(line, line->text());
        layout->addWidget(line);
        layout->addWidget(musicTextLabel(QStringLiteral("Try another spelling or search in Apple Music."), ControllerType::caption(), musicSecondaryInk(), block));
        layout->addWidget(openSearch(block), 0, Qt::AlignLeft);
        return block;
    }
    }
    return nullptr;
}

// Turns the model's flat list into column entries. Groups follow the order of allKinds(), items
// keep the model's order inside their group, and a kind without items gets no header. Two songs
// and one album make five entries: two headers and three rows. Does nothing unless the results
// column is shown.
void AppleMusicResults::updateRows()
{
    if (!m_rows)
        return;
    const QList<AppleCatalogItem> items = m_model->items();
    QList<LazyColumn::Entry> entries;
    for (Kind kind : AppleCatalogItem::allKinds()) {
        QList<AppleCatalogItem> group;
        for (const AppleCatalogItem &item : items)
            if (item.kind == kind)
                group.append(item);
        if (group.isEmpty())
            continue;
        const QString header = look(kind).header;
        // An entry is a key, a function for its height and a function that makes its widget.
        // Headers are keyed by their text, as in "header-Songs", and rows by the item's id.
        entries.append({QStringLiteral("header-") + header,
            [](int) { return QFontMetrics(ControllerType::heading()).height(); },
            [header] {
                QLabel *label = headingLabel(header);
                label->setObjectName(QStringLiteral("catalogGroup-") + header);
                return label;
            }});
        // Each closure takes its own copy of the item, since the lists in this function are gone
        // when the column calls it later.
        for (const AppleCatalogItem &item : std::as_const(group))
            entries.append({item.id(), [this, item](int width) { return rowHeight(item, width); },
                [this, item] { return resultEntry(item); }});
    }
    m_rows->setEntries(entries);
}

// Works out a row's height from font metrics, before the row's widget exists. It repeats the
// sizes, spacings and two-line limits of catalogRow() and resultEntry(), so a change there needs
// the same change here or texts get cut off.
int AppleMusicResults::rowHeight(const AppleCatalogItem &item, int width) const
{
    const KindLook kind = look(item.kind);
    // Artwork, spacing, trailing glyph and the row's own controls.
    int reserved = artworkSide + 12 + 12 + 16 + 8;
    if (kind.separatePlay)
        reserved += 4 + 44;
    if (kind.moreMenu)
        reserved += 4 + 44;
    const int textWidth = width - reserved;
    const int name = lineCount(ControllerType::label(), item.name, textWidth, 2);
    const int second = kind.showsArtist ? lineCount(ControllerType::caption(), item.artist, textWidth, 2) : 0;
    int height = name * QFontMetrics(ControllerType::label()).lineSpacing();
    if (second > 0)
        height += 4 + second * QFontMetrics(ControllerType::caption()).lineSpacing();
    // With line spacings of 20 and 16, one line each of name and artist gives 20 + 4 + 16 + 4 =
    // 44, which is raised to 60; two lines each give 40 + 4 + 32 + 4 = 80.
    return std::max(rowMinimum, height + 4);
}

// Builds the face of a row: artwork, texts and a trailing glyph. It has no parent and handles no
// clicks itself; resultEntry() wraps it in the button that does.
QWidget *AppleMusicResults::catalogRow(const AppleCatalogItem &item, const QString &symbol)
{
    const KindLook kind = look(item.kind);
    auto *row = new QWidget;
    // The same floor as in rowHeight(), so a row with little text fills the height planned for it.
    row->setMinimumHeight(rowMinimum);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *art = artwork(artworkSide, kind.cornerRadius, kind.placeholder, row);
    art->setUrl(item.artwork);
    layout->addWidget(art);
    auto *texts = new QWidget(row);
    auto *column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *name = new ClampedLabel(ControllerType::label(), Hardware::ink(), 2, texts);
    name->setObjectName(QStringLiteral("catalogRowName"));
    name->setText(item.name);
    column->addWidget(name);
    auto *second = new ClampedLabel(ControllerType::caption(), musicSecondaryInk(), 2, texts);
    second->setObjectName(QStringLiteral("catalogRowDetail"));
    second->setText(kind.showsArtist ? item.artist : QString());
    // Hidden for artists, so that the layout centres the name alone and leaves no gap under it.
    second->setVisible(kind.showsArtist);
    column->addWidget(second);
    layout->addWidget(texts, 1, Qt::AlignVCenter);
    layout->addWidget(new PaneGlyph(symbol, 12, Hardware::ink(0.4), row), 0, Qt::AlignVCenter);
    return row;
}

// Puts a row's face and its controls side by side. The face is either a button that opens the
// item's page or a play button in its own right, never both. Artists get the face alone, songs and
// stations add the menu, and albums and playlists add a play button and the menu.
QWidget *AppleMusicResults::resultEntry(const AppleCatalogItem &item)
{
    const KindLook kind = look(item.kind);
    const AppleSonosIdentity identity = item.sonosIdentity();
    auto *entry = new QWidget;
    auto *layout = new QHBoxLayout(entry);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    if (kind.opens) {
        auto *button = appleMusicFaceButton(catalogRow(item, QStringLiteral("chevron.right")), entry);
        // The item is copied into the handler, because a click can come long after the caller's
        // reference has ended.
        connect(button, &QAbstractButton::clicked, this, [this, item] { open(item); });
        const bool artist = item.kind == Kind::artist;
        Accessibility::describe(button,
            (artist ? QStringLiteral("catalogArtist-") : QStringLiteral("catalogItem-")) + item.catalogID,
            (artist ? QStringLiteral("Explore ") : QStringLiteral("Browse ")) + item.name);
        layout->addWidget(button, 1);
    } else {
        // The whole row serves as the play button's face, so a click on the artwork or the texts
        // starts playback too.
        auto *play = new AppleSonosPlayButton(m_environment, identity, AppleMusicAction::play,
            [this, item](QWidget *) { return catalogRow(item, QStringLiteral("play.fill")); }, entry);
        Accessibility::describe(play, QStringLiteral("catalogItem-") + item.catalogID,
            QStringLiteral("Play ") + item.name + QStringLiteral(" on Sonos"));
        layout->addWidget(play, 1);
    }
    // For kinds whose face opens a page, this button is the way to play without leaving the list.
    if (kind.separatePlay) {
        auto *play = new AppleSonosPlayButton(m_environment, identity, AppleMusicAction::play, playSymbol, entry);
        Accessibility::setLabel(play, QStringLiteral("Play ") + item.name + QStringLiteral(" on Sonos"));
        layout->addWidget(play);
    }
    if (kind.moreMenu)
        layout->addWidget(new AppleSonosMoreMenu(m_environment, identity, kind.allowsShuffle, entry));
    return entry;
}

QWidget *AppleMusicResults::openSearch(QWidget *parent) const
{
    auto *link = new PlainButton(parent);
    link->setLabelText(QStringLiteral("Search in Apple Music"));
    link->setFont(ControllerType::caption());
    link->setColor(Hardware::orange());
    link->setMinimumHeight(28);
    Accessibility::describe(link, QStringLiteral("openAppleMusicSearch"), QStringLiteral("Search in Apple Music"));
    // The link keeps the term it was built with; a new term reaches it when refresh() builds the
    // block again.
    link->setAction([term = m_term] { openExternal(AppleMusicCatalog::openSearchURL(term)); });
    return link;
}

// Term and filter are unchanged, so the revision has to move first or the key would name the
// search that has already run. The redraw comes through the watched signals of the model.
void AppleMusicResults::retry()
{
    ++m_revision;
    reload();
}

void AppleMusicResults::open(const AppleCatalogItem &item)
{
    openAppleCatalogItem(m_environment, this, item);
}

// Asks for Apple Music access and searches again once it is granted. Without a session, or while a
// request is under way, it does nothing, so repeated clicks cannot start a second request.
void AppleMusicResults::connectAccess()
{
    HouseSession *session = m_environment.session;
    if (!session || m_authorizing)
        return;
    // Flag and note are set before refresh(), because the connect block reads both while it is
    // built.
    m_authorizing = true;
    m_accessNote.reset();
    m_shownState.reset(); // drawn anew with the spinner
    refresh();
    // Not tied to the view: the request runs on; only a living view takes
    // the answer.
    startDetached([self = QPointer(this), layer = m_environment.appleMusicLayer()](CancelToken) -> QCoro::Task<void> {
        // The view may be destroyed during this wait, so self has to be tested before any member
        // is touched.
        const Status status = co_await layer->requestAuthorization();
        if (!self)
            co_return;
        self->m_authorizing = false;
        if (status == Status::authorized) {
            // The term is the same as before access was granted; the new revision makes it a new
            // request.
            ++self->m_revision;
            self->reload();
        } else if (status == Status::denied) {
            self->m_accessNote =
                QStringLiteral("Apple Music access is off. Unlock your keyring and start Roomwright again, or use the "
                               "link below.");
        } else {
            self->m_accessNote = QStringLiteral("Apple Music access is unavailable on this device. Use the link below.");
        }
        // Forgetting the shown state makes refresh() build the view afresh, with the flag and note
        // just set.
        self->m_shownState.reset();
        self->refresh();
    });
}
