#pragma once

#include "AppleMusic/AppleLibraryItem.h"
#include "AppleMusic/AppleMusicLibraryModel.h"
#include "AppleMusic/Views/AppleMusicDetailPage.h"
#include "BrowserKit/MusicDestination.h"
#include "Platform/ViewTask.h"

#include <QWidget>

#include <functional>
#include <optional>

class ArtworkView;
class CapsuleButton;
class ClampedLabel;
class LazyColumn;
class PaneGlyph;
class QLabel;
class RefreshCoalescer;

// How a library item looks and acts in a list: its placeholder symbol and
// corner radius, whether it reads like an artist (round artwork, no second
// line, no play or more controls), whether it opens a page of its own, its
// trailing glyph, the extra play button of a container and its more menu.
// A preview item behaves by its section.
struct AppleLibraryLook {
    QString placeholder;
    qreal cornerRadius;
    bool artistLike;
    bool container;
    QString trailing;
    bool extraPlay;
    bool moreMenu;
    bool allowsShuffle;

    static AppleLibraryLook of(const AppleLibraryItem &item);
};

// The face of one library item in a list: artwork, title, second line and
// the trailing glyph.
class AppleLibraryRow : public QWidget {
    Q_OBJECT
public:
    explicit AppleLibraryRow(const AppleLibraryItem &item, QWidget *parent = nullptr);

    const AppleLibraryItem &item() const { return m_item; }
    ArtworkView *artwork() const { return m_artwork; }
    QString title() const;
    QString secondLine() const;
    QString trailingSymbol() const;

    // The height of every row.
    static int rowHeight();

private:
    AppleLibraryItem m_item;
    ArtworkView *m_artwork;
    ClampedLabel *m_title;
    ClampedLabel *m_second;
    PaneGlyph *m_trailing;
};

// The paged list of library items: "Loading your music…" while the first
// page loads, the failure with "Try again", the empty text, the rows (made
// as they scroll into view) and "Load more" while a next page exists.
// Containers open their page (pushed in the browser, else handed to
// `select`); songs and tracks play on a click. Paging is by the button only.
class AppleLibraryRows : public QWidget {
    Q_OBJECT
public:
    using Select = std::function<void(const AppleLibraryItem &)>;

    AppleLibraryRows(MusicEnvironment environment, AppleMusicLibraryModel *model, QString emptyText,
        std::function<void()> retry, Select select, QWidget *parent = nullptr);

    void setEmptyText(const QString &text);
    QString emptyText() const { return m_emptyText; }
    LazyColumn *rows() const { return m_rows; }

    // "Try again": the next page again while rows show, else the owner's retry.
    void tryAgain();
    void loadMore();

private:
    void refresh();
    QWidget *entry(const AppleLibraryItem &item);
    void open(const AppleLibraryItem &item);

    MusicEnvironment m_environment;
    QPointer<AppleMusicLibraryModel> m_model;
    QString m_emptyText;
    std::function<void()> m_retry;
    Select m_select;
    RefreshCoalescer *m_refresh;
    QWidget *m_loading;
    QWidget *m_failure;
    QLabel *m_failureText;
    ClampedLabel *m_empty;
    LazyColumn *m_rows;
    CapsuleButton *m_loadMore;
};

// The page of one library album or playlist (an artist is handled too): the
// header, the artwork, the second line, Play and Shuffle, and the item's
// contents in a paged list over the playback footer. It loads its first
// page when shown and again on each "Try again".
class AppleLibraryDetail : public AppleMusicDetailPage {
    Q_OBJECT
public:
    AppleLibraryDetail(const AppleLibraryItem &item, const MusicEnvironment &environment, QWidget *parent = nullptr);

    const AppleLibraryItem &item() const { return m_item; }
    AppleMusicLibraryModel *model() const { return m_model; }
    int revision() const { return m_revision; }
    AppleLibraryRows *list() const { return m_list; }

private:
    void reload();
    void showSelected(const AppleLibraryItem &item);

    AppleLibraryItem m_item;
    AppleMusicLibraryModel *m_model;
    int m_revision = 0;
    KeyedTask<int> m_load;
    AppleLibraryRows *m_list;
};
