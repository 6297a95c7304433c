#pragma once

#include <QWidget>

class ClampedLabel;
class ControllerView;
class HardwareLyrics;
class HouseSession;
class PlainButton;
class QLabel;
class QVBoxLayout;
class RefreshCoalescer;
class TrackLyricsPlaceholder;
class TrackNotes;

// The top of the playing screen: the artwork (the switch for the lyrics),
// title, artist, the service or album line, the like button, and below them
// the lyrics panel or the session's note.
class TrackHeader : public QWidget {
    Q_OBJECT
public:
    explicit TrackHeader(ControllerView &view, QWidget *parent = nullptr);

    // True while the deck's volume control is expanded or being adjusted:
    // the lyrics fold away and the note line shows instead.
    void setVolumeFocus(bool focus);
    bool showingLyrics() const;

    static QString titleText(const HouseSession &session);
    // The service name when there is one, else the album.
    static QString sourceText(const HouseSession &session, const TrackNotes &notes);

private:
    void refresh();
    void rebuildTrackParts();

    ControllerView &m_view;
    bool m_volumeFocus = false;
    PlainButton *m_artwork = nullptr;
    ClampedLabel *m_title = nullptr;
    QWidget *m_artist = nullptr;
    QString m_artistText;
    ClampedLabel *m_source = nullptr;
    QWidget *m_like = nullptr;
    QString m_likeTitle;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_lyrics = nullptr;
    HardwareLyrics *m_lines = nullptr;
    TrackLyricsPlaceholder *m_placeholder = nullptr;
    QLabel *m_note = nullptr;
    RefreshCoalescer *m_refresh = nullptr;
};
