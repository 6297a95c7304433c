#pragma once

#include "AppleMusic/AppleCatalogItem.h"
#include "AppleMusic/AppleLibraryItem.h"
#include "AppleMusic/Views/AppleMusicDetailPage.h"
#include "Platform/ViewTask.h"

class AppleMusicLibraryModel;
class CapsuleButton;
class ClampedLabel;
class LazyColumn;
class RefreshCoalescer;
class ScreenPresence;
class Spinner;

// The page of one catalogue album or playlist: its artwork at 180 points,
// the artist, Play and Shuffle (no Shuffle for a station) for the whole
// collection, and its tracks, each with its play button and "more" menu,
// loaded batch by batch with "Load more". In preview mode it shows the
// fixture's songs without a request. The page owns its list model; "Try
// again" raises `revision`, which loads the first page again.
class AppleCatalogCollectionPane : public AppleMusicDetailPage {
    Q_OBJECT
public:
    AppleCatalogCollectionPane(const AppleCatalogItem &item, const MusicEnvironment &environment,
        QWidget *parent = nullptr);

    const AppleCatalogItem &item() const { return m_item; }
    AppleMusicLibraryModel *model() const { return m_model; }
    int revision() const { return m_revision; }
    // Raises `revision`: the first page loads again.
    void retry();

    // The first page of `item`'s tracks; the fixture's songs in preview mode.
    // `layer` must outlive the page and its next sources.
    static QCoro::Task<AppleLibraryPage> firstPage(AppleMusicFramework *layer, AppleCatalogItem item, bool preview,
        CancelToken cancel);

private:
    void load();
    void refresh();
    QWidget *trackRow(const AppleLibraryItem &track);

    AppleCatalogItem m_item;
    AppleMusicLibraryModel *m_model;
    int m_revision = 0;
    KeyedTask<int> m_loading;
    ScreenPresence *m_presence = nullptr;
    ViewTask m_loadingMore;
    RefreshCoalescer *m_refresh;

    QWidget *m_progress;
    ClampedLabel *m_error;
    CapsuleButton *m_tryAgain;
    // Track rows are made as they scroll into view.
    LazyColumn *m_tracks;
    CapsuleButton *m_loadMore;
};
