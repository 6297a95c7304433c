#pragma once

#include "TrackNotes/TrackNotes.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPropertyAnimation;
class QScrollArea;
class QVBoxLayout;
class Spinner;

// The playing track's lyric lines in a scrolling column. The current line
// (the last timed line at or before the position) is semibold at full ink,
// the others regular at 0.6, all at full ink when there is no current line;
// it is kept centred, with a 0.25 s ease-out, or at once on first show and
// under Reduce Motion; a panel shown again with the same line keeps the
// lyrics where the reader scrolled them. Home and End go to the start and
// the end. Lines are built once per `setLines`; a new position
// restyles only the old and the new current line. The source's name links
// to its page (opened only when it is a web address).
class HardwareLyrics : public QWidget {
    Q_OBJECT
public:
    explicit HardwareLyrics(QWidget *parent = nullptr);

    void setLines(const QList<TrackLine> &lines);
    void setPosition(qint64 positionMillis);
    void setInk(const QColor &ink);
    void setSource(const std::optional<TrackLyricsSource> &source, const KeyValueStore *settings = nullptr);

    std::optional<qint64> currentID() const { return m_current; }
    // One backward scan: the last line whose time is 0 or more and not past
    // `positionMillis`.
    static std::optional<qint64> currentLine(const QList<TrackLine> &lines, qint64 positionMillis);

    // Opens the attribution link; QDesktopServices by default (tests replace it).
    void setLinkOpener(std::function<void(const QUrl &)> opener) { m_open = std::move(opener); }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void style(qint64 id);
    void follow(std::optional<qint64> previous);
    QLabel *labelOf(qint64 id) const;

    QScrollArea *m_scroll;
    QWidget *m_column;
    QVBoxLayout *m_layout;
    QLabel *m_attribution;
    QPropertyAnimation *m_animation;
    QList<TrackLine> m_lines;
    QList<QLabel *> m_labels;
    std::optional<qint64> m_current;
    qint64 m_position = 0;
    // The current line has yet to be brought into view.
    bool m_followPending = true;
    QColor m_ink;
    QUrl m_link;
    std::function<void(const QUrl &)> m_open;
};

// What shows instead of the lyrics: a small spinner while they load, else
// "Lyrics not available for this song.".
class TrackLyricsPlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit TrackLyricsPlaceholder(QWidget *parent = nullptr);
    void setState(TrackLyricsState state);

private:
    Spinner *m_spinner;
    QLabel *m_notice;
};
