#pragma once

#include "AppleMusic/AppleArtistPlayback.h"
#include "AppleMusic/Views/AppleMusicDetailPage.h"
#include "Platform/ViewTask.h"
#include "Session/HouseSession.h"

#include <QPointer>

#include <optional>

class AppleArtistModel;
class AppleSonosPlayButton;
class ClampedLabel;
class CapsuleButton;
class PlainButton;
class QVBoxLayout;
class RefreshCoalescer;
class ScreenPresence;

// The Apple Music page of one artist: Play All and Shuffle for all of the
// artist's songs, the artist's station when it is linked to a Sonos
// favourite, and the profile's sections in their order: the latest release
// as a large row, the top songs as a list (six until the user asks for all),
// every other section as a shelf of cards. Opening a card pushes its page on
// the browser or, outside it, shows it in an overlay of its own.
//
// The page loads once per key (name, catalogue id, revision); a new key
// cancels the running load and only the newest load publishes.
class AppleMusicArtistPane : public AppleMusicDetailPage {
    Q_OBJECT
public:
    AppleMusicArtistPane(const QString &name, const std::optional<QString> &catalogID,
        const MusicEnvironment &environment, QWidget *parent = nullptr);

    QString name() const { return m_name; }
    std::optional<QString> catalogID() const { return m_catalogID; }
    AppleArtistModel *model() const { return m_model; }
    int revision() const { return m_revision; }
    bool allTopSongs() const { return m_allTopSongs; }
    // "name|catalogID|revision", the id empty when absent.
    QString loadKey() const;
    static QString loadKey(const QString &name, const std::optional<QString> &catalogID, int revision);

    // Raises `revision`: the profile loads again from scratch.
    void retry();
    void playArtist(AppleArtistSongScope scope, HouseSession::SongOrder order);

private:
    void load();
    void refreshState();
    void rebuildProfile();
    void rebuildTopSongs();
    void refreshStation();
    void connectAppleMusic();
    QWidget *section(const QString &title, const QList<AppleCatalogItem> &items);
    QWidget *latestRelease(const AppleCatalogItem &item);

    QString m_name;
    std::optional<QString> m_catalogID;
    AppleArtistModel *m_model;
    int m_revision = 0;
    bool m_allTopSongs = false;
    KeyedTask<QString> m_loading;
    ScreenPresence *m_presence = nullptr;
    RefreshCoalescer *m_state;
    RefreshCoalescer *m_station;

    QWidget *m_progress;
    ClampedLabel *m_error;
    CapsuleButton *m_connect;
    CapsuleButton *m_tryAgain;
    QWidget *m_profile = nullptr;
    QWidget *m_stationSlot = nullptr;
    QVBoxLayout *m_stationLayout = nullptr;
    QPointer<AppleSonosPlayButton> m_stationButton;
    QWidget *m_topSongs = nullptr;
    QList<AppleCatalogItem> m_topSongItems;
};
