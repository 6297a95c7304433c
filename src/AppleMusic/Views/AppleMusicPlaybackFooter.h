#pragma once

#include "Library/Views/MusicDestination.h"

#include <QWidget>

class MusicPlaybackBar;

// The foot of the Apple Music detail pages: the browser's playback bar,
// nothing added.
class AppleMusicPlaybackFooter : public QWidget {
    Q_OBJECT
public:
    explicit AppleMusicPlaybackFooter(const MusicEnvironment &environment, QWidget *parent = nullptr);

    MusicPlaybackBar *bar() const { return m_bar; }

private:
    MusicPlaybackBar *m_bar;
};
