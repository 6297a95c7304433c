#pragma once

#include "BrowserKit/MusicDestination.h"

#include <QWidget>

class ArtistBrowseButton;
class ArtworkView;
class ClampedLabel;
class CapsuleButton;
class PlainButton;
class QAbstractButton;
class QLabel;
class QMenu;
class RefreshCoalescer;
class Spinner;

// The foot of the music browser and of the Apple Music detail pages: what
// plays in the chosen room with play or pause and next, the session's note,
// Unmute, the artist queue's progress, the room picker and the connection
// state. Keeps no state of its own; every action is one session call or the
// environment's `openMusicController`.
class MusicPlaybackBar : public QWidget {
    Q_OBJECT
public:
    explicit MusicPlaybackBar(MusicEnvironment environment, QWidget *parent = nullptr);

    // The room menu as it would open now (the caller owns it).
    QMenu *buildRoomMenu();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void showRoomMenu();

    MusicEnvironment m_environment;
    RefreshCoalescer *m_refresh;

    QWidget *m_nowPlaying;
    QAbstractButton *m_artworkButton;
    ArtworkView *m_artwork;
    ClampedLabel *m_title;
    ArtistBrowseButton *m_artist;
    PlainButton *m_playButton;
    Spinner *m_playSpinner;
    PlainButton *m_nextButton;

    QWidget *m_queueRow;
    ClampedLabel *m_queueText;

    ClampedLabel *m_note;
    PlainButton *m_unmute;

    QAbstractButton *m_roomPicker;
    ClampedLabel *m_roomTitle;
    QLabel *m_preview;
    QWidget *m_connection;
    ClampedLabel *m_connectTitle;
    ClampedLabel *m_status;
    QWidget *m_connectSpace;
    Spinner *m_signInSpinner;
    CapsuleButton *m_connect;
};
