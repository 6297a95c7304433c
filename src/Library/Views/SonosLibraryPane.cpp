/*
 * Shows a searchable list of Sonos favourites with filters, a classical mode and a selection mode.
 * Control runs in a loop: the widgets write the query and selection to MusicBrowseState and the
 * filters to SonosBrowseModel, the change signals reach a RefreshCoalescer, and refresh() reads
 * everything back and brings the widgets in line. refresh() hands the list to syncRows(), which
 * gives the column one entry per favourite id; makeRow() builds a row when the column asks for it.
 * Rows that already exist are carried from mode to mode by applyRowOptions(), which compares
 * recorded shape numbers.
 */
#include "Library/Views/SonosLibraryPane.h"

#include "BrowserKit/LazyColumn.h"
#include "BrowserKit/MusicBrowseState.h"
#include "BrowserKit/MusicBrowserControls.h"
#include "Library/SonosBrowseModel.h"
#include "Library/Views/ChipFlow.h"
#include "Library/Views/SonosFavoriteRow.h"
#include "LookKit/Accessibility.h"
#include "LookKit/CapsuleButton.h"
#include "LookKit/ClampedLabel.h"
#include "LookKit/Hardware.h"
#include "LookKit/LookKit.h"
#include "LookKit/PickerButton.h"
#include "LookKit/PlainButton.h"
#include "Platform/Logging.h"
#include "Platform/RefreshCoalescer.h"
#include "Session/HouseSession.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>

namespace {

constexpr int chipLimit = 12;
using Mode = SonosBrowseModel::BrowseMode;
using Work = SonosBrowseModel::ClassicalWork;

QLabel *secondaryLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    // Plain text keeps Qt from reading markup into a message that happens to contain angle
    // brackets.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Hardware::ink(0.55));
    label->setPalette(palette);
    return label;
}

PlainButton *textButton(const QString &identifier, QWidget *parent)
{
    auto *button = new PlainButton(parent);
    button->setFont(ControllerType::label());
    button->setMinimumHeight(44);
    button->setObjectName(identifier);
    return button;
}

// Keeps the order of the favourites and any repeated id, so two results compare equal only when
// the lists match position by position.
QStringList idsOf(const QList<SonosFavorite> &favorites)
{
    QStringList ids;
    ids.reserve(favorites.size());
    for (const SonosFavorite &favorite : favorites)
        ids.append(favorite.id);
    return ids;
}

// A submenu of exclusive choices; `choose` gets the index of the choice.
template <typename Choose>
QMenu *addPicker(QMenu *menu, const QString &title, const QString &identifier, const QStringList &options,
    int current, Choose choose)
{
    QMenu *picker = menu->addMenu(title);
    picker->setObjectName(identifier);
    // QActionGroup is exclusive by default, so checking one action unchecks the others. A
    // `current` of -1 matches no index and leaves all of them unchecked.
    auto *group = new QActionGroup(picker);
    for (int i = 0; i < options.size(); ++i) {
        QAction *action = picker->addAction(menuSafeText(options[i]));
        action->setCheckable(true);
        action->setChecked(i == current);
        group->addAction(action);
        // `triggered` comes from a user's choice and not from setChecked(), so marking the current
        // option does not call `choose`. Each action holds its own copy of `choose`, and the
        // connection ends with the picker.
        QObject::connect(action, &QAction::triggered, picker, [choose, i] { choose(i); });
    }
    return picker;
}

} // namespace

// Builds all the widgets once, then wires the signals, then runs the first refresh() directly.
// That call has to stay last, because refresh() touches nearly every widget made here. With no
// session it returns at once and the pane keeps its initial texts.
SonosLibraryPane::SonosLibraryPane(MusicEnvironment environment, MusicBrowseState *state, QWidget *parent)
    : QWidget(parent), m_environment(std::move(environment)), m_state(state)
{
    setObjectName(QStringLiteral("sonosLibraryPane"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);

    m_search = new MusicBrowseSearchField(QStringLiteral("Search favorites"), QStringLiteral("musicSearch"),
        QStringLiteral("Clear search"), this);
    m_filter = musicFilterPicker();
    Accessibility::describe(m_filter, QStringLiteral("favoritesFilter"), QStringLiteral("Filter favorites"));
    connect(m_filter, &QAbstractButton::clicked, this, &SonosLibraryPane::showFilterMenu);
    m_search->setFilter(m_filter);
    m_search->setQuery(m_state->query());
    // The binding runs both ways: typing writes the query to the state, and a query set elsewhere,
    // as resetFilters() does, is written back into the field.
    connect(m_search, &MusicBrowseSearchField::queryChanged, m_state, &MusicBrowseState::setQuery);
    connect(m_state, &MusicBrowseState::queryChanged, this, [this] { m_search->setQuery(m_state->query()); });
    stack->addWidget(m_search);

    // Whole names, each on one line, wrapping onto further rows as needed.
    m_chips = new ChipFlow(8, 44, this);
    m_chips->setObjectName(QStringLiteral("browseArtists"));
    stack->addWidget(m_chips);

    m_empty = new QWidget(this);
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setContentsMargins(0, 0, 0, 0);
    emptyLayout->setSpacing(10);
    m_emptyText = secondaryLabel(QString(), LookKit::font(13), m_empty);
    m_emptyText->setObjectName(QStringLiteral("favoritesEmptyMessage"));
    emptyLayout->addWidget(m_emptyText);
    m_reset = new CapsuleButton(QStringLiteral("Reset filters"), CapsuleButton::Fill::Quiet, m_empty);
    m_reset->setObjectName(QStringLiteral("resetClassicalFilters"));
    m_reset->setAction([this] { resetFilters(); });
    emptyLayout->addWidget(m_reset, 0, Qt::AlignLeft);
    stack->addWidget(m_empty);

    m_classicalHeader = new QWidget(this);
    auto *header = new QHBoxLayout(m_classicalHeader);
    header->setContentsMargins(0, 0, 0, 0);
    m_count = secondaryLabel(QString(), ControllerType::caption(), m_classicalHeader);
    m_count->setObjectName(QStringLiteral("classicalRecordingCount"));
    header->addWidget(m_count);
    header->addStretch(1);
    m_select = textButton(QStringLiteral("selectClassicalMusic"), m_classicalHeader);
    // Entering and leaving both clear the selection, so a selection does not outlive the mode it
    // was made in.
    m_select->setAction([this] {
        m_state->setSelectingMusic(!m_state->selectingMusic());
        m_state->setSelectedMusicIDs({});
    });
    header->addWidget(m_select);
    stack->addWidget(m_classicalHeader);

    m_selectionHeader = new QWidget(this);
    auto *selection = new QHBoxLayout(m_selectionHeader);
    selection->setContentsMargins(0, 0, 0, 0);
    selection->addWidget(secondaryLabel(QStringLiteral("Stations play individually."), ControllerType::caption(),
        m_selectionHeader));
    selection->addStretch(1);
    m_selectAll = textButton(QStringLiteral("selectAllClassicalMusic"), m_selectionHeader);
    m_selectAll->setAction([this] {
        // Every visible id is passed in, so whatever selectedFavorites() leaves out is what cannot
        // be selected. refresh() makes the same call for the button's label, and the two must stay
        // alike or the label would promise the wrong action.
        const QList<SonosFavorite> selectable =
            SonosBrowseModel::selectedFavorites(m_visible, QSet<QString>(m_lastIds.begin(), m_lastIds.end()));
        const QStringList ids = idsOf(selectable);
        const QSet<QString> all(ids.begin(), ids.end());
        // Toggles on an exact match: with a and b selectable, a selection of just a grows to both,
        // while a selection of both is cleared.
        m_state->setSelectedMusicIDs(m_state->selectedMusicIDs() == all ? QSet<QString>() : all);
    });
    selection->addWidget(m_selectAll);
    stack->addWidget(m_selectionHeader);

    m_rowList = new LazyColumn(12, this);
    stack->addWidget(m_rowList);
    stack->addStretch(1);

    // Several signals raised in one event-loop turn, such as those of resetFilters(), end in one
    // deferred refresh.
    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    m_refresh->watch(m_state, &MusicBrowseState::queryChanged);
    m_refresh->watch(m_state, &MusicBrowseState::selectingMusicChanged);
    m_refresh->watch(m_state, &MusicBrowseState::selectedMusicIDsChanged);
    if (HouseSession *session = m_environment.session) {
        SonosBrowseModel *model = session->sonosBrowse();
        m_refresh->watch(session, &HouseSession::favoritesChanged);
        m_refresh->watch(model, &SonosBrowseModel::serviceChanged);
        m_refresh->watch(model, &SonosBrowseModel::modeChanged);
        m_refresh->watch(model, &SonosBrowseModel::composerChanged);
        m_refresh->watch(model, &SonosBrowseModel::workChanged);
        // Any change of mode leaves selection mode with an empty selection.
        connect(model, &SonosBrowseModel::modeChanged, this, [this] {
            m_state->setSelectingMusic(false);
            m_state->setSelectedMusicIDs({});
        });
    }
    refresh();
}

// Runs the refresh in the caller's turn, for callers that need shownFavorites() or chipNames() to
// be current straight away.
void SonosLibraryPane::refreshNow()
{
    refresh();
}

// Recomputes the visible list, reacts to what changed since the last run, then updates the widgets
// from top to bottom. The reactions may themselves write to the state and the model; those signals
// are watched too, so a later refresh picks up their effects.
void SonosLibraryPane::refresh()
{
    HouseSession *session = m_environment.session;
    if (!session)
        return;
    SonosBrowseModel *model = session->sonosBrowse();
    const QList<SonosFavorite> favorites = session->favorites();
    const QString query = m_state->query();
    const bool classical = model->mode() == Mode::classical;
    const bool selecting = m_state->selectingMusic();

    m_visible = model->visibleFavorites(favorites, query);
    const QStringList ids = idsOf(m_visible);
    // Built from all favourites of the chosen service, not from the searched list, so typing a
    // query cannot make the chosen composer disappear.
    const QStringList composers = SonosBrowseModel::composers(favorites, model->service());

    // Change handlers, after the first value.
    if (m_seenFirst) {
        if (ids != m_lastIds) {
            // Favourites that left the list also leave the selection: with a and b selected and b
            // and c now visible, only b stays. Clearing the search again does not bring a back.
            QSet<QString> kept = m_state->selectedMusicIDs();
            kept.intersect(QSet<QString>(ids.begin(), ids.end()));
            m_state->setSelectedMusicIDs(kept);
        }
        // Drops a composer filter that the new list no longer offers, for instance after a change
        // of service; left in place, it would go on filtering by a name the menu cannot show.
        if (composers != m_lastComposers && model->composer() && !composers.contains(*model->composer()))
            model->setComposer(std::nullopt);
    }
    // Set only after the comparisons above, so the first run just records its values. A selection
    // or composer that existed before the pane was made is therefore left as it was.
    m_seenFirst = true;
    m_lastIds = ids;
    m_lastComposers = composers;

    m_search->textField()->setPlaceholderText(classical ? QStringLiteral("Composer or work")
                                                        : QStringLiteral("Search favorites"));
    m_filter->setTitle(classical ? QStringLiteral("Classical") : QStringLiteral("Filter"));
    m_filter->setActive(classical || model->service().has_value());
    Accessibility::setValue(m_filter, SonosBrowseModel::rawValue(model->mode()) + QStringLiteral(", ")
            + model->service().value_or(QStringLiteral("All services")));

    // Chips are left alone in classical mode, where they are hidden. On the way back updateChips()
    // finds the old names and rebuilds only if they differ.
    if (!classical)
        updateChips(SonosBrowseModel::artists(favorites, query, model->service()).mid(0, chipLimit));
    m_chips->setVisible(!classical && !m_chipNames.isEmpty());

    const bool empty = m_visible.isEmpty();
    // The message and the reset button are brought up to date only while the list is empty; at
    // other times their parent hides them both.
    m_empty->setVisible(empty);
    if (empty) {
        m_emptyText->setText(classical ? QStringLiteral("No matching recordings.")
                : query.isEmpty()      ? QStringLiteral("Save music to Sonos Favorites, then refresh.")
                                       : QStringLiteral("No matching favorites."));
        m_reset->setVisible(classical);
    }
    // Told as it shows; gone, it is told again when it comes back.
    Accessibility::setNote(m_emptyText, empty ? m_emptyText->text() : QString());
    // The ids that "Select all" would select. Select is enabled by them, and the selection is
    // compared with them to choose between "Clear all" and "Select all".
    const QSet<QString> selectableIds = [&] {
        const QStringList list = idsOf(SonosBrowseModel::selectedFavorites(m_visible, QSet<QString>(ids.begin(), ids.end())));
        return QSet<QString>(list.begin(), list.end());
    }();
    m_classicalHeader->setVisible(!empty && classical);
    m_count->setText(QStringLiteral("%1 recordings").arg(m_visible.size()));
    m_select->setLabelText(selecting ? QStringLiteral("Done") : QStringLiteral("Select"));
    // While selecting, the button reads Done and must stay enabled even with nothing selectable,
    // or there would be no way out of the mode here.
    m_select->setEnabled(selecting || !selectableIds.isEmpty());
    m_selectionHeader->setVisible(!empty && selecting);
    m_selectAll->setLabelText(m_state->selectedMusicIDs() == selectableIds ? QStringLiteral("Clear all")
                                                                            : QStringLiteral("Select all"));

    syncRows(favorites);
    // Read from the state again, because the pruning above may have changed the selection during
    // this run.
    const QSet<QString> selected = m_state->selectedMusicIDs();
    for (QWidget *made : m_rowList->madeWidgets()) {
        // The cast relies on the column holding only rows from makeRow(), as the entries set in
        // syncRows() ensure.
        auto *row = static_cast<SonosFavoriteRow *>(made);
        applyRowOptions(row, row->favorite(), selecting, classical);
        // Needed on each refresh, because a changed selection leaves the row's shape alone and
        // applyRowOptions() then returns early.
        row->setSelected(selecting && selected.contains(row->favorite().id));
    }
}

// Gives the column a new entry list only when the order, the shape or the favourites changed, so a
// mere change of selection leaves it alone. Needs a session; refresh() has checked for one before
// it calls this.
void SonosLibraryPane::syncRows(const QList<SonosFavorite> &favorites)
{
    const bool classical = m_environment.session->sonosBrowse()->mode() == Mode::classical;
    const bool selecting = m_state->selectingMusic();
    const int shape = rowShape(selecting, classical);
    const bool changedFavorites = favorites != m_entryFavorites;
    if (changedFavorites) {
        // Made rows of favourites that changed are made again.
        QHash<QString, SonosFavorite> current;
        // The first favourite with an id wins, which matches the rule for repeated ids in the
        // entry loop below.
        for (const SonosFavorite &favorite : favorites)
            if (!current.contains(favorite.id))
                current.insert(favorite.id, favorite);
        for (QWidget *made : m_rowList->madeWidgets()) {
            const SonosFavorite &shown = static_cast<SonosFavoriteRow *>(made)->favorite();
            const auto found = current.constFind(shown.id);
            if (found != current.cend() && *found != shown)
                m_rowList->remake(shown.id);
        }
        m_entryFavorites = favorites;
    }
    // Heights depend on both the content and the mode, so remembered ones are dropped when either
    // changes. A new search alone keeps them.
    if (changedFavorites || shape != m_shape)
        m_rowList->forgetHeights();

    // The rows shown, in the visible order (each id once). A row is made
    // when it comes into view, with the options of the mode at that time.
    QStringList order;
    QList<LazyColumn::Entry> entries;
    QSet<QString> shown;
    // Mirrors the layout choices of rowOptions(). If the two drift apart, rows not yet made are
    // estimated for a different layout than the one they get.
    SonosFavoriteRowOptions estimateShape;
    estimateShape.expandsDetails = selecting || classical;
    estimateShape.showsArtistLink = !selecting && !classical;
    // An empty callable stands in for the toggle: the estimate needs selectionAction to be set, as
    // it is on a real row while selecting, but does not need it to do anything.
    if (selecting)
        estimateShape.selectionAction = [] {};
    for (const SonosFavorite &favorite : m_visible) {
        if (shown.contains(favorite.id))
            continue;
        shown.insert(favorite.id);
        order.append(favorite.id);
        entries.append({favorite.id,
            [favorite, estimateShape](int width) {
                return SonosFavoriteRow::estimatedHeight(favorite, estimateShape, width);
            },
            [this, favorite] { return makeRow(favorite); }, true});
    }
    // The entries hold copies of the favourites. An unchanged order is therefore not enough to
    // skip this: after an edit the column would go on building rows from the old data.
    if (order != m_order || shape != m_shape || changedFavorites)
        m_rowList->setEntries(std::move(entries));
    if (order != m_order)
        qCDebug(lcUi) << "favourites shown:" << order.size();
    // Recorded last, since the checks above compare against the previous values. m_shape starts at
    // -1, which rowShape() does not return, so the first call always sets the entries.
    m_order = order;
    m_shape = shape;
}

// Gives null when the column has no widget for the id, since qobject_cast passes null through.
SonosFavoriteRow *SonosLibraryPane::rowFor(const QString &id) const
{
    return qobject_cast<SonosFavoriteRow *>(m_rowList->widget(id));
}

// Called by the column through the entry's callback, possibly long after syncRows() ran. It
// therefore reads the mode afresh instead of relying on values captured with the entry.
SonosFavoriteRow *SonosLibraryPane::makeRow(const SonosFavorite &favorite)
{
    const bool classical = m_environment.session->sonosBrowse()->mode() == Mode::classical;
    const bool selecting = m_state->selectingMusic();
    auto *row = new SonosFavoriteRow(m_environment, favorite, rowOptions(favorite, selecting, classical), m_rowList);
    // Recording the shape here lets the next refresh see that this row already fits the mode. It
    // also overwrites the number left by an earlier row with the same id.
    m_rowShapes.insert(favorite.id, rowShape(selecting, classical));
    if (selecting)
        row->setEnabled(!SonosBrowseModel::isStation(favorite));
    return row;
}

// Selecting outranks classical: selecting in classical mode gives 2, and leaving the selection
// there gives 1. Modes that need different row options must have different numbers, or
// applyRowOptions() would skip the change.
int SonosLibraryPane::rowShape(bool selecting, bool classical)
{
    return selecting ? 2 : (classical ? 1 : 0);
}

SonosFavoriteRowOptions SonosLibraryPane::rowOptions(const SonosFavorite &favorite, bool selecting, bool classical)
{
    SonosFavoriteRowOptions options;
    if (selecting) {
        options.expandsDetails = true;
        const QString id = favorite.id;
        options.selectionAction = [this, id] { toggleSelection(id); };
        // Only the starting value; later changes reach the row through setSelected() in refresh().
        options.isSelected = m_state->selectedMusicIDs().contains(id);
    } else {
        options.showsArtistLink = !classical;
        options.expandsDetails = classical;
        options.orderedPlayback = classical;
    }
    return options;
}

// Moves an existing row to the current mode without making a new widget. A row whose recorded
// shape already matches is left untouched, which keeps refreshes during typing cheap.
void SonosLibraryPane::applyRowOptions(SonosFavoriteRow *row, const SonosFavorite &favorite, bool selecting,
    bool classical)
{
    const int shape = rowShape(selecting, classical);
    if (m_rowShapes.value(favorite.id) == shape)
        return;
    m_rowShapes.insert(favorite.id, shape);
    // Stations are disabled only while selecting; leaving the mode has to enable them again, since
    // the widget is reused.
    row->setEnabled(!selecting || !SonosBrowseModel::isStation(favorite));
    row->setOptions(rowOptions(favorite, selecting, classical));
}

void SonosLibraryPane::toggleSelection(const QString &id)
{
    QSet<QString> selected = m_state->selectedMusicIDs();
    // QSet::remove() reports whether the id was there, so one call both deselects a selected id
    // and detects one to add. The row is redrawn by the refresh that the state's signal brings.
    if (!selected.remove(id))
        selected.insert(id);
    m_state->setSelectedMusicIDs(selected);
}

void SonosLibraryPane::updateChips(const QStringList &names)
{
    // Equal names in the same order keep the existing chips, so a keystroke that does not alter
    // the artists builds no widgets.
    if (names == m_chipNames)
        return;
    m_chipNames = names;
    QList<QWidget *> chips;
    for (const QString &name : names) {
        auto *chip = new ArtistBrowseButton(name, false, ControllerType::caption(), m_environment);
        chip->setChipStyle();
        chip->setMinimumHeight(44);
        chips.append(chip);
    }
    m_chips->setChips(chips);
}

// Clears the query and the three filters but keeps the mode, so a reset from the classical message
// stays in classical mode.
void SonosLibraryPane::resetFilters()
{
    HouseSession *session = m_environment.session;
    if (!session)
        return;
    SonosBrowseModel *model = session->sonosBrowse();
    m_state->setQuery(QString());
    model->setService(std::nullopt);
    model->setComposer(std::nullopt);
    model->setWork(Work::all);
}

// Built from the model's state at the time of the call, so the check marks are those of that
// moment. Without a session the menu comes back empty, not null.
QMenu *SonosLibraryPane::buildFilterMenu()
{
    auto *menu = new QMenu;
    menu->setObjectName(QStringLiteral("favoritesFilterMenu"));
    HouseSession *session = m_environment.session;
    if (!session)
        return menu;
    // The menu can still be open when the model goes away, so the callbacks hold a guarded pointer
    // and test it before use.
    const QPointer<SonosBrowseModel> model(session->sonosBrowse());

    QStringList modes;
    for (Mode mode : SonosBrowseModel::allBrowseModes())
        modes.append(SonosBrowseModel::rawValue(mode));
    addPicker(menu, QStringLiteral("Music mode"), QStringLiteral("musicBrowseMode"), modes,
        int(SonosBrowseModel::allBrowseModes().indexOf(model->mode())), [model](int i) {
            if (model)
                model->setMode(SonosBrowseModel::allBrowseModes().at(i));
        });

    const QStringList services = SonosBrowseModel::services(session->favorites());
    // With fewer than two services there is nothing to choose between, so the picker is left out.
    if (services.size() >= 2) {
        // "All services" takes index 0 and shifts the rest by one: the second service is option 2
        // and is read back as services.at(1). A chosen service that is not in the list gives -1 +
        // 1 = 0, so "All services" is checked. The captured list keeps the indexes valid if the
        // favourites change while the menu is open.
        addPicker(menu, QStringLiteral("Service"), QStringLiteral("sonosServiceFilter"),
            QStringList{QStringLiteral("All services")} + services,
            model->service() ? int(services.indexOf(*model->service())) + 1 : 0, [model, services](int i) {
                if (model)
                    model->setService(i == 0 ? std::nullopt : std::optional<QString>(services.at(i - 1)));
            });
    }

    if (model->mode() == Mode::classical) {
        // Uses the same call as refresh(), so the menu offers just the composers that refresh()
        // accepts as a filter. Index 0 again means no filter.
        const QStringList composers = SonosBrowseModel::composers(session->favorites(), model->service());
        addPicker(menu, QStringLiteral("Composer"), QStringLiteral("classicalComposerFilter"),
            QStringList{QStringLiteral("All composers")} + composers,
            model->composer() ? int(composers.indexOf(*model->composer())) + 1 : 0, [model, composers](int i) {
                if (model)
                    model->setComposer(i == 0 ? std::nullopt : std::optional<QString>(composers.at(i - 1)));
            });
        QStringList works;
        for (Work work : SonosBrowseModel::allClassicalWorks())
            works.append(SonosBrowseModel::rawValue(work));
        addPicker(menu, QStringLiteral("Work"), QStringLiteral("classicalWorkFilter"), works,
            int(SonosBrowseModel::allClassicalWorks().indexOf(model->work())), [model](int i) {
                if (model)
                    model->setWork(SonosBrowseModel::allClassicalWorks().at(i));
            });
    }
    return menu;
}

void SonosLibraryPane::showFilterMenu()
{
    QMenu *menu = buildFilterMenu();
    // popup() returns at once and the menu has no parent, so it has to delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_filter->mapToGlobal(QPoint(0, m_filter->height())));
}
