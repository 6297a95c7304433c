#include "AppleMusic/Views/AppleMusicPlaybackFooter.h"

#include "Library/Views/MusicPlaybackBar.h"

#include <QVBoxLayout>

AppleMusicPlaybackFooter::AppleMusicPlaybackFooter(const MusicEnvironment &environment, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("appleMusicPlaybackFooter"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_bar = new MusicPlaybackBar(environment, this);
    layout->addWidget(m_bar);
}
