#pragma once

#include "Platform/ViewTask.h"

#include <QMap>
#include <QPointer>
#include <QSizeF>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <tuple>

class HouseSession;
class KeyValueStore;
class QVariantAnimation;
class RefreshCoalescer;
class TrackHeader;
class TrackNotes;

// The two callbacks through which the root view talks to the shell: its size
// (once a screen is built or asks for a new layout, before it is laid out
// and painted at that size; never from inside a layout pass), which the
// shell gives the view, and whether the panel may scroll.
struct ControllerViewHooks {
    std::function<void(QSizeF)> onSizeChange;
    std::function<void(bool)> onScrollingChange;
};

// What the playing screen hands the controller deck.
struct ControllerDeckSlot {
    int contentHeight = 370;
    // The track header, made by the controller view; the deck tells it its
    // volume focus with TrackHeader::setVolumeFocus.
    std::function<TrackHeader *()> header;
};

// The screens and parts that other parts of the program build. Each one that
// is left empty gets a stand-in: a page of the screen's size with a close
// button, the artist as plain text, no like button; the deck defaults to
// ControllerDeck.
struct ControllerViewFactories {
    using Page = std::function<QWidget *(HouseSession &session, std::function<void()> onClose)>;
    Page news;  // 460 × 680
    Page music; // 540 × 680, opens on the Browse collection and "Your Library"
    Page rooms; // 340 wide, its own height
    // The controller deck around the track header; ControllerDeck when empty.
    std::function<QWidget *(HouseSession &session, ControllerDeckSlot slot)> deck;
    // The conversation grille under the footer keys (36 high); ConversationGrille when empty.
    std::function<QWidget *(HouseSession &session)> grille;
    std::function<QWidget *(const QString &artist)> artistButton;
    std::function<QWidget *(HouseSession &session, TrackNotes &notes)> likeButton;
    // The notes model of the playing track (made once, on first use).
    std::function<TrackNotes *(QObject *owner)> makeNotes;
    // The store of the "showLyrics" setting; the application's settings when null.
    KeyValueStore *defaults = nullptr;
};

// The root view of the controller panel: chooses the screen (news, music,
// rooms, playing, signed out) from its flags and the session's phase, gives
// it its width, tells the panel its size and whether it may scroll, and runs
// the start-up (from the first turn after it is made, shown or not), the
// track-notes and bass jobs (once shown), and has what changes as it plays
// told to a screen reader (NowPlayingTeller).
class ControllerView : public QWidget {
    Q_OBJECT
public:
    enum class Screen { news, music, rooms, playing, signedOut };

    ControllerView(HouseSession &session, ControllerViewHooks hooks, ControllerViewFactories factories = {},
        QWidget *parent = nullptr);
    ~ControllerView() override;

    Screen screen() const { return m_screenKind; }
    // The least height the view can be laid out at: a screen framed to a
    // height (the news and music screens, the playing screen) can give up
    // room its content spares, the others none.
    QSize minimumSizeHint() const override;
    QWidget *screenWidget() const { return m_screen; }
    // The size last reported (or about to be).
    QSizeF reportedSize() const { return m_size; }
    // The music browser's fade as it comes and goes (0.18 s, ease-in-out):
    // running while it fades in, and while it fades out before the next
    // screen takes its place.
    QVariantAnimation *musicFade() const { return m_fade; }

    bool showingMusic() const { return m_showingMusic; }
    bool showingNews() const { return m_showingNews; }
    bool showingRooms() const { return m_showingRooms; }
    void setShowingMusic(bool showing);
    void setShowingNews(bool showing);
    void setShowingRooms(bool showing);
    bool showLyrics() const;
    void setShowLyrics(bool show);

    TrackNotes &notes();
    HouseSession &session() const { return m_session; }
    const ControllerViewFactories &factories() const { return m_factories; }

    // The key of the track-notes job: title, artist, artwork, duration.
    using NotesKey = std::tuple<QString, QString, std::optional<QUrl>, qint64>;

signals:
    void showLyricsChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    Screen choose() const;
    // The screen shown is framed to a height (its maximum height) that it
    // takes where the window has room for it.
    bool framed() const;
    QWidget *build(Screen screen);
    void report();
    // Reports the size now while shown, else on the next turn.
    void tellSize();
    // Gives the focus a home on the screen just built when it was on the
    // screen that goes: a pane that closes gives it back to the control
    // that opened it; a screen that opens takes it (from the keyboard on its
    // first control, else on itself).
    void handFocus(QWidget *gone, Screen goneKind);
    void fadeMusic(double to);
    void stopFade();
    QCoro::Task<void> startUp(CancelToken token);

    HouseSession &m_session;
    ControllerViewHooks m_hooks;
    ControllerViewFactories m_factories;
    KeyValueStore &m_defaults;
    TrackNotes *m_notes = nullptr;

    bool m_showingMusic = false;
    bool m_showingRooms = false;
    bool m_showingNews = false;
    // showingMusic changed since the last refresh: that screen change fades.
    bool m_musicToggled = false;

    Screen m_screenKind = Screen::signedOut;
    QPointer<QWidget> m_screen;
    QVariantAnimation *m_fade = nullptr;
    double m_fadeFrom = 0;
    double m_fadeTo = 1;
    // The browser is fading out; the next screen is built when it ends.
    bool m_leaving = false;
    bool m_built = false;
    QSizeF m_size;
    std::optional<bool> m_reportedScrolling;
    bool m_shownOnce = false;

    RefreshCoalescer *m_refresh = nullptr;
    std::function<void()> m_jobs;
    ViewTask m_startUp;
    KeyedTask<NotesKey> m_notesJob;
    KeyedTask<std::optional<QString>> m_bassJob;
};
