/*
 * Places the widget from the environment's bar builder in a column without margins, or leaves the
 * footer empty when no builder is set.
 */
#include "AppleMusic/Views/AppleMusicPlaybackFooter.h"

#include <QVBoxLayout>

AppleMusicPlaybackFooter::AppleMusicPlaybackFooter(const MusicEnvironment &environment, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("appleMusicPlaybackFooter"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_bar = environment.playbackBar ? environment.playbackBar(environment) : nullptr;
    if (m_bar)
        layout->addWidget(m_bar);
}
