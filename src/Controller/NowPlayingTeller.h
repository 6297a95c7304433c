#pragma once

#include <QObject>
#include <QString>

class ControllerView;
class HouseSession;

// Tells a screen reader what a sighted user sees change on the panel as it
// happens, in the words shown: the track that now plays ("Night Window,
// Juniper Vale"), whether it plays ("Playing", "Paused"), the room muted or
// not ("Muted", "Unmuted"), the lyrics shown or hidden. What changes in one
// turn is told in one sentence ("Playing. Night Window, Juniper Vale"), once;
// nothing while the panel is hidden (what shows then is read on its stops),
// nothing as the track plays on.
class NowPlayingTeller : public QObject {
    Q_OBJECT
public:
    explicit NowPlayingTeller(ControllerView &view);

    // The track as the playing screen shows it: its title, else the word the
    // header shows in its place, then the artist ("Night Window, Juniper Vale").
    static QString trackText(const HouseSession &session);

private:
    struct Seen {
        QString title;
        QString artist;
        bool playing = false;
        bool muted = false;
        bool lyrics = false;
    };
    Seen now() const;
    void refresh();

    ControllerView &m_view;
    Seen m_seen;
};
