#pragma once

#include "AppleMusic/AppleCatalogItem.h"
#include "BrowserKit/MusicDestination.h"
#include "Platform/ViewTask.h"

#include <QWidget>

#include <optional>

class AppleCatalogSearchModel;
class LazyColumn;
class QVBoxLayout;
class RefreshCoalescer;

// What only some hosts set: the artist id and artist-only flag, passed
// through to the search, and the Library tab's artists preview.
struct AppleMusicResultsOptions {
    std::optional<QString> artistID;
    bool artistOnly = false;
    bool artistsPreview = false;
};

// The catalogue results for one search text: a loading line, a connect
// block when Apple Music access is missing, an error block, a no-results
// block, or the results grouped by kind (songs, artists, albums, playlists,
// stations). Song and station rows play on a click; artist, album and
// playlist rows open the item's page (on the browser's stack, else in a
// sheet). It runs its own search model, loaded once per request key.
//
// In the artists preview of the Library tab it shows nothing at all until
// items are found.
class AppleMusicResults : public QWidget {
    Q_OBJECT
public:
    using Options = AppleMusicResultsOptions;

    // How the rows of a kind look and act.
    struct KindLook {
        QString header;
        QString placeholder;
        qreal cornerRadius;
        bool showsArtist;
        QString trailing;
        bool opens; // opens a page; else the row plays
        bool separatePlay;
        bool moreMenu;
        bool allowsShuffle;
    };
    static KindLook look(AppleCatalogItem::Kind kind);

    AppleMusicResults(MusicEnvironment environment, QString term, AppleCatalogFilter filter, Options options = {},
        QWidget *parent = nullptr);
    ~AppleMusicResults() override;

    QString term() const { return m_term; }
    void setTerm(const QString &term);
    AppleCatalogFilter filter() const { return m_filter; }
    void setFilter(AppleCatalogFilter filter);

    // term|filter|artist id|artist only|revision.
    QString requestKey() const;
    AppleCatalogSearchModel *model() const { return m_model; }
    int revision() const { return m_revision; }
    bool authorizing() const { return m_authorizing; }
    std::optional<QString> accessNote() const { return m_accessNote; }
    // The results column (empty unless results show).
    LazyColumn *rows() const { return m_rows; }

private:
    enum class State { nothing, loading, access, failure, results, empty };
    State state() const;
    void reload();
    void refresh();
    void retry();
    void connectAccess();
    void open(const AppleCatalogItem &item);
    QWidget *stateWidget(State state);
    QWidget *catalogRow(const AppleCatalogItem &item, const QString &symbol);
    QWidget *resultEntry(const AppleCatalogItem &item);
    int rowHeight(const AppleCatalogItem &item, int width) const;
    QWidget *openSearch(QWidget *parent) const;
    void updateRows();

    MusicEnvironment m_environment;
    QString m_term;
    AppleCatalogFilter m_filter;
    Options m_options;
    AppleCatalogSearchModel *m_model;
    int m_revision = 0;
    bool m_authorizing = false;
    std::optional<QString> m_accessNote;
    KeyedTask<QString> m_load;
    RefreshCoalescer *m_refresh;
    QVBoxLayout *m_body;
    QWidget *m_shown = nullptr;
    std::optional<State> m_shownState;
    LazyColumn *m_rows = nullptr;
};
