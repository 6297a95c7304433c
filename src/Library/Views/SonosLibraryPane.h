#pragma once

#include "BrowserKit/MusicDestination.h"
#include "Sonos/SonosModels.h"

#include <QHash>
#include <QStringList>
#include <QWidget>

class ArtistBrowseButton;
class CapsuleButton;
class ChipFlow;
class ClampedLabel;
class LazyColumn;
class PickerButton;
class MusicBrowseSearchField;
class MusicBrowseState;
class PlainButton;
class QLabel;
class QMenu;
class QVBoxLayout;
class RefreshCoalescer;
class SonosFavoriteRow;
struct SonosFavoriteRowOptions;

// The Favorites collection of the Sonos tab: a search field with the
// favourites filter, artist chips, and the house's favourites narrowed by
// the search and by the library model's filters. In classical mode it offers
// a selection for ordered playback. The search text and the selection are
// the browser's (`MusicBrowseState`); the filters are the library model's.
//
// Rows are made only while they are in view or near it (`LazyColumn`); a
// keystroke gives the column the new list, and rows that stay keep their
// widget.
class SonosLibraryPane : public QWidget {
    Q_OBJECT
public:
    SonosLibraryPane(MusicEnvironment environment, MusicBrowseState *state, QWidget *parent = nullptr);

    MusicBrowseSearchField *searchField() const { return m_search; }
    PickerButton *filterLabel() const { return m_filter; }
    // The filter menu as it would open now (the caller owns it).
    QMenu *buildFilterMenu();
    // The favourites shown, in order.
    QList<SonosFavorite> shownFavorites() const { return m_visible; }
    // The row of a shown favourite while it is made (in view or near it).
    SonosFavoriteRow *rowFor(const QString &id) const;
    LazyColumn *rowList() const { return m_rowList; }
    QStringList chipNames() const { return m_chipNames; }
    // Refreshes now instead of in the next event-loop turn.
    void refreshNow();

private:
    void refresh();
    void syncRows(const QList<SonosFavorite> &favorites);
    static int rowShape(bool selecting, bool classical);
    SonosFavoriteRowOptions rowOptions(const SonosFavorite &favorite, bool selecting, bool classical);
    SonosFavoriteRow *makeRow(const SonosFavorite &favorite);
    void applyRowOptions(SonosFavoriteRow *row, const SonosFavorite &favorite, bool selecting, bool classical);
    void updateChips(const QStringList &names);
    void resetFilters();
    void toggleSelection(const QString &id);
    void showFilterMenu();

    MusicEnvironment m_environment;
    MusicBrowseState *m_state;
    RefreshCoalescer *m_refresh;

    MusicBrowseSearchField *m_search;
    PickerButton *m_filter;
    ChipFlow *m_chips;
    QStringList m_chipNames;
    QWidget *m_empty;
    QLabel *m_emptyText;
    CapsuleButton *m_reset;
    QWidget *m_classicalHeader;
    QLabel *m_count;
    PlainButton *m_select;
    QWidget *m_selectionHeader;
    PlainButton *m_selectAll;
    LazyColumn *m_rowList;

    QList<SonosFavorite> m_visible;
    // The shape each made row was last given, by favourite id.
    QHash<QString, int> m_rowShapes;
    int m_shape = -1;
    QList<SonosFavorite> m_entryFavorites;
    QStringList m_order;
    // What the change handlers compare with; none runs for a first value.
    bool m_seenFirst = false;
    QStringList m_lastIds;
    QStringList m_lastComposers;
};
