#pragma once

#include <QWidget>

class ClampedLabel;
class ControllerView;
class HardwareLyrics;
class HouseSession;
class PlainButton;
class QVBoxLayout;
class RefreshCoalescer;
class TrackLyricsPlaceholder;
class TrackNotes;

// The top of the playing screen: the artwork (the switch for the lyrics),
// title, artist, the service or album line, the like button, and below them
// the lyrics panel or the session's note. Given a maximum height (the deck's
// fixed block), the track row keeps its full height and the note takes what
// is left, its last line cut short with "…".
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

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void rebuildTrackParts();
    void fitNote();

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
    ClampedLabel *m_note = nullptr;
    QLayout *m_row = nullptr;
    RefreshCoalescer *m_refresh = nullptr;
};
