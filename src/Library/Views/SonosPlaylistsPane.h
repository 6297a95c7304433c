#pragma once

#include "BrowserKit/MusicDestination.h"
#include "Sonos/SonosModels.h"

#include <QWidget>

class PlainButton;
class QMenu;
class QToolButton;
class QVBoxLayout;
class RefreshCoalescer;

// The playlists view of the Sonos tab: the favourites that are saved
// playlists or mixes, grouped by music service, the other saved music in a
// "More saved music" disclosure, then the house's Sonos playlists with play
// and queue controls. Rebuilt from the session whenever its favourites or
// playlists change; every command goes to the session.
class SonosPlaylistsPane : public QWidget {
    Q_OBJECT
public:
    explicit SonosPlaylistsPane(MusicEnvironment environment, QWidget *parent = nullptr);

    // The service labels of the groups, in order.
    QStringList groupTitles() const { return m_groupTitles; }
    // The options menu of a Sonos playlist row (the caller owns it).
    QMenu *buildPlaylistMenu(const SonosPlaylist &playlist);

private:
    void rebuild();
    void refreshBusy();
    QWidget *playlistRow(const SonosPlaylist &playlist);

    MusicEnvironment m_environment;
    RefreshCoalescer *m_rebuild;
    QVBoxLayout *m_stack;
    QWidget *m_content = nullptr;
    QList<PlainButton *> m_playButtons;
    QStringList m_groupTitles;
    bool m_otherOpen = false;
};
