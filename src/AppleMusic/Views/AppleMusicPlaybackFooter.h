#pragma once

#include "BrowserKit/MusicDestination.h"

#include <QWidget>

// The foot of the Apple Music detail pages: the browser's playback bar that
// the environment builds, nothing added.
class AppleMusicPlaybackFooter : public QWidget {
    Q_OBJECT
public:
    explicit AppleMusicPlaybackFooter(const MusicEnvironment &environment, QWidget *parent = nullptr);

    // Null when the environment builds no bar.
    QWidget *bar() const { return m_bar; }

private:
    QWidget *m_bar;
};
