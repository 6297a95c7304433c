#pragma once

#include "BrowserKit/MusicDestination.h"
#include "LookKit/KitButton.h"
#include "Sonos/SonosModels.h"

#include <QWidget>

#include <functional>

class ArtworkView;
class ClampedLabel;
class HouseSession;
class PlainButton;
class QHBoxLayout;
class QMenu;
class RefreshCoalescer;

// The link that opens an artist's Apple Music page: the name in orange, at
// most two lines (or as set), cut at its end. Inside the browser it pushes
// the artist page; elsewhere it shows the page in a sheet of its own.
class ArtistBrowseButton : public KitButton {
    Q_OBJECT
public:
    ArtistBrowseButton(const QString &artist, bool underlined, const QFont &font, MusicEnvironment environment,
        QWidget *parent = nullptr);

    QString artist() const { return m_artist; }
    void setArtist(const QString &artist);
    // Two lines unless told otherwise; the last one shown is elided.
    void setMaxLines(int lines);
    // Shown as a chip: the name on one line (cut at its end only when even
    // the whole row is too narrow) on a light capsule, 12 points of room
    // either side.
    void setChipStyle();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void open();

    QString m_artist;
    MusicEnvironment m_environment;
    ClampedLabel *m_label;
    bool m_chip = false;
};

// How a pane shows a favourite in its row.
struct SonosFavoriteRowOptions {
    bool showsArtistLink = false;
    bool expandsDetails = false;
    bool orderedPlayback = false;
    // Present: selection mode, and a tap calls it instead of playing.
    std::function<void()> selectionAction;
    bool isSelected = false;
};

// The row of one Sonos favourite: artwork, name, service and one detail line
// (the description, or a link to its artist). A tap plays it in the chosen
// room; the options menu pins it and plays it now, next or later. In
// selection mode a circle leads the row and a tap toggles the selection.
//
// The artist link is a sibling of the row button, not its child, so that it
// keeps working while the row is disabled.
class SonosFavoriteRow : public QWidget {
    Q_OBJECT
public:
    SonosFavoriteRow(MusicEnvironment environment, const SonosFavorite &favorite,
        SonosFavoriteRowOptions options = {}, QWidget *parent = nullptr);

    // About the height the row takes at `width`, worked out without making
    // it (from the line heights of its fonts and the text lengths).
    static int estimatedHeight(const SonosFavorite &favorite, const SonosFavoriteRowOptions &options, int width);

    const SonosFavorite &favorite() const { return m_favorite; }
    const SonosFavoriteRowOptions &options() const { return m_options; }
    void setOptions(SonosFavoriteRowOptions options);
    void setSelected(bool selected);

    QAbstractButton *rowButton() const { return m_rowButton; }
    // Absent in selection mode.
    PlainButton *optionsButton() const { return m_optionsButton; }
    ArtistBrowseButton *artistLink() const { return m_artistLink; }
    // The options menu as it would open now (the caller owns it).
    QMenu *buildOptionsMenu();
    // The service label's text, or empty while it is hidden.
    QString shownService() const;

private:
    void rebuild();
    void refresh();
    void activate();
    void showOptions();
    QString serviceText() const;
    bool showsService() const;

    MusicEnvironment m_environment;
    SonosFavorite m_favorite;
    SonosFavoriteRowOptions m_options;
    QAbstractButton *m_rowButton = nullptr;
    QWidget *m_circle = nullptr;
    ClampedLabel *m_name = nullptr;
    ClampedLabel *m_service = nullptr;
    ClampedLabel *m_detail = nullptr;
    ArtistBrowseButton *m_artistLink = nullptr;
    QWidget *m_detailLine = nullptr;
    PlainButton *m_optionsButton = nullptr;
    RefreshCoalescer *m_refresh = nullptr;
};

// The pinned favourites, each in its row, one under another.
QWidget *makePinnedFavoritesList(const MusicEnvironment &environment);
