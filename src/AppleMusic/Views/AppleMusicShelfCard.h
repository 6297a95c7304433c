#pragma once

#include "AppleMusic/AppleCatalogItem.h"
#include "BrowserKit/MusicDestination.h"
#include "LookKit/ScrollView.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>

class AppleCatalogArtwork;
class QAbstractButton;
class AppleSonosMoreMenu;
class AppleSonosPlayButton;
class ClampedLabel;

// One card of a horizontal shelf: the item's artwork (with a round play
// button over its corner, except for artists), then its name, its artist
// when asked for and fitting, and the "more" menu (except for artists). The
// artwork and the texts both run `browse`; only the play button and the
// menu act on the speakers.
class AppleMusicShelfCard : public QWidget {
    Q_OBJECT
public:
    AppleMusicShelfCard(const MusicEnvironment &environment, const AppleCatalogItem &item, qreal size,
        bool showsArtist, std::function<void()> browse, QWidget *parent = nullptr);

    const AppleCatalogItem &item() const { return m_item; }
    QAbstractButton *browseButton() const { return m_browse; }
    QAbstractButton *openButton() const { return m_open; }
    // Absent for an artist.
    AppleSonosPlayButton *playButton() const { return m_play; }
    AppleSonosMoreMenu *moreMenu() const { return m_more; }
    // Absent when the artist line is not shown.
    ClampedLabel *artistLabel() const { return m_artist; }

    // Whether the artist line shows: asked for, not empty, not "Apple Music",
    // not a station.
    static bool showsArtistLine(const AppleCatalogItem &item, bool showsArtist);
    // The tallest a card of `size` gets (two lines of name and the artist).
    static int fullHeight(qreal size);

private:
    AppleCatalogItem m_item;
    QAbstractButton *m_browse;
    QAbstractButton *m_open;
    AppleSonosPlayButton *m_play = nullptr;
    AppleSonosMoreMenu *m_more = nullptr;
    ClampedLabel *m_artist = nullptr;
};

// A horizontal shelf of cards, scrolled sideways without scroll bars. Only
// the cards near view exist: those the shelf shows (and one on either side)
// while the shelf lies within a screenful of what the page around it shows.
// They are made as they come near, horizontally or with the page, so that
// Tab finds the next card or shelf made, and dropped when they are far out
// of view; a hidden shelf (its page covered by another) keeps the cards it
// has, the one that opened the page over it among them. Their artwork comes
// back from the loader's cache.
class AppleMusicShelf : public ScrollView {
    Q_OBJECT
public:
    using Browse = std::function<void(const AppleCatalogItem &)>;

    AppleMusicShelf(const MusicEnvironment &environment, const QList<AppleCatalogItem> &items, qreal cardSize,
        bool showsArtist, Browse browse, QWidget *parent = nullptr);

    const QList<AppleCatalogItem> &items() const { return m_items; }
    // The cards that exist now, by item index.
    QList<AppleMusicShelfCard *> cards() const;
    // Makes the cards in view now and drops those far from it.
    void placeCards();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void schedulePlacement();
    // Follows the scrolling of the nearest scroll view around the shelf.
    void followPage();
    // Whether the shown shelf lies within a screenful of its page's view.
    bool nearView() const;

    MusicEnvironment m_environment;
    QList<AppleCatalogItem> m_items;
    qreal m_size;
    bool m_showsArtist;
    Browse m_browse;
    QWidget *m_strip;
    QHash<int, QPointer<AppleMusicShelfCard>> m_cards;
    QPointer<QAbstractScrollArea> m_page;
    bool m_scheduled = false;
};
