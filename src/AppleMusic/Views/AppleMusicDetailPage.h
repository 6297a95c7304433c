#pragma once

#include "AppleMusic/AppleCatalogItem.h"
#include "BrowserKit/MusicDestination.h"

#include <QWidget>

#include <optional>

class AppleMusicPlaybackFooter;
class MusicRowButton;
class MusicDetailHeader;
class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

// A row button of the browser whose face is `face` (an artwork, a row of
// texts): the face only draws, the whole rectangle takes the clicks.
MusicRowButton *appleMusicFaceButton(QWidget *face, QWidget *parent = nullptr);

// The frame of the Apple Music detail pages: the header, a scrolling column
// at most 640 wide with the page's rows, and the playback footer, on the
// case colour. At least 400 × 500, ideally 500 × 620 (the size an overlay
// grows the panel to).
class AppleMusicDetailPage : public QWidget {
    Q_OBJECT
public:
    AppleMusicDetailPage(const MusicEnvironment &environment, const QString &title, bool artist,
        QWidget *parent = nullptr);

    const MusicEnvironment &environment() const { return m_environment; }
    MusicDetailHeader *header() const { return m_header; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // The column the page fills; its rows are placed by the page.
    QWidget *column() const { return m_column; }
    QVBoxLayout *rows() const { return m_rows; }
    // The column's padding and the space between its rows.
    void setColumnSpacing(const QMargins &padding, int spacing);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

    MusicEnvironment m_environment;

private:
    MusicDetailHeader *m_header;
    QScrollArea *m_scroll;
    QWidget *m_column;
    QVBoxLayout *m_rows;
    QHBoxLayout *m_centre;
    AppleMusicPlaybackFooter *m_footer;
};

// The face of an action button of the detail pages: the browser's orange
// capsule with a symbol before the text. The button around it (`parent`)
// acts and takes the focus, with a capsule ring.
QWidget *appleMusicActionFace(const QString &symbol, const QString &text, QWidget *parent);

// A loading line of the Apple Music pages: a small spinner and `text`.
QWidget *appleMusicProgressRow(const QString &identifier, const QString &text, QWidget *parent);

// Opens a catalogue item from a pane: pushed on the browser's path when the
// environment can do that, else its page in an overlay of its own on the
// environment's sheet host (or the nearest one above `from`).
void openAppleCatalogItem(const MusicEnvironment &environment, QWidget *from, const AppleCatalogItem &item);
