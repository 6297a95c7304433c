#pragma once

#include "BrowserKit/MusicDestination.h"
#include "LookKit/PlainButton.h"
#include "Sonos/AppleMusicAction.h"
#include "Sonos/AppleSonosIdentity.h"

#include <QPointer>

class QMenu;

// The "more" button beside an Apple Music row, header or shelf card: an
// ellipsis that opens a menu to shuffle the item, play it next or add it to
// the queue, and to make, change or remove its link to a Sonos favourite.
// Stations (by kind, or by the favourite they are linked to) offer the link
// items only. "Link to Sonos Favorite" and "Change Sonos link" show the link
// sheet on the environment's sheet host (else the nearest one above).
//
//   auto *more = new AppleSonosMoreMenu(environment, item.sonosIdentity(), true, this);
//
// Disabled while the session's `musicQueueBusy` is set. Queue actions run in
// tasks that hold the session and the identity only.
class AppleSonosMoreMenu : public PlainButton {
    Q_OBJECT
public:
    AppleSonosMoreMenu(MusicEnvironment environment, AppleSonosIdentity identity, bool allowsShuffle,
        QWidget *parent = nullptr);

    const AppleSonosIdentity &identity() const { return m_identity; }
    bool allowsShuffle() const { return m_allowsShuffle; }
    // Whether the link sheet shows.
    bool linking() const { return m_linking; }
    // The menu as it would open now (the caller owns it).
    QMenu *buildMenu();

private:
    bool station() const;
    void presentLinkSheet();
    void showMenu();

    MusicEnvironment m_environment;
    AppleSonosIdentity m_identity;
    bool m_allowsShuffle;
    bool m_linking = false;
};
