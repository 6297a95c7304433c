#pragma once

#include "AppleMusic/AppleMusicSongFavorite.h"
#include "Platform/ViewTask.h"

#include <QWidget>

#include <optional>

class HouseSession;
class QAbstractButton;
class QLabel;
class RefreshCoalescer;
class ScreenPresence;
class TrackNotes;

// The heart in the controller's track header: whether the playing song is
// among the user's Apple Music favourites, a click to like or unlike it, and
// the outcome in one line under it. The button owns one
// AppleMusicSongFavorite and draws its state; the rating is read again
// whenever the track, its catalogue song id or preview mode changes.
//
//   auto *like = LikeCurrentSongButton::following(session, notes, operations);
//
// Disabled without a song id, in preview, and while a read or a change
// runs. A change runs in a task that holds the model, not the view.
class LikeCurrentSongButton : public QWidget {
    Q_OBJECT
public:
    explicit LikeCurrentSongButton(AppleMusicSongFavorite::Operations operations = {}, QWidget *parent = nullptr);

    // A button that follows the session's now-playing title and artist, its
    // preview flag and the song id the track notes matched.
    static LikeCurrentSongButton *following(HouseSession &session, TrackNotes &notes,
        AppleMusicSongFavorite::Operations operations = {}, QWidget *parent = nullptr);

    // The track shown: its catalogue song id (absent until known), the text
    // that names it (title, a line feed, artist) and preview mode.
    void setTrack(std::optional<QString> songID, QString trackIdentity, bool preview);
    std::optional<QString> songID() const { return m_songID; }
    QString trackIdentity() const { return m_trackIdentity; }
    bool preview() const { return m_preview; }
    // Identity, song id and preview flag joined by line feeds: a change of
    // it reads the rating again.
    QString loadKey() const;

    AppleMusicSongFavorite *favorite() const { return m_favorite; }
    QAbstractButton *button() const { return m_button; }
    QLabel *status() const { return m_status; }

private:
    void refresh();
    void load();
    void toggle();

    AppleMusicSongFavorite *m_favorite;
    QAbstractButton *m_button;
    QLabel *m_status;
    std::optional<QString> m_songID;
    QString m_trackIdentity;
    bool m_preview = false;
    KeyedTask<QString> m_load;
    ScreenPresence *m_presence = nullptr;
    RefreshCoalescer *m_refresh;
};
