#include "App/PanelResize.h"

#include "App/ControllerPanel.h"
#include "App/PanelPlacement.h"
#include "Platform/Logging.h"

#include <QVariantAnimation>

#include <cmath>

PanelResize::PanelResize(
    ControllerPanel &panel, PanelPlacement &placement, std::function<bool()> reduceMotion, QObject *parent)
    : QObject(parent), m_panel(panel), m_placement(placement), m_reduceMotion(std::move(reduceMotion)),
      m_size(ControllerPanel::defaultContentSize)
{
}

PanelResize::~PanelResize()
{
    // A walk still under way ends while the panel is whole.
    if (m_animation)
        m_animation->stop();
}

bool PanelResize::isAnimating() const
{
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

void PanelResize::resize(QSizeF size)
{
    if (!std::isfinite(size.width()) || !std::isfinite(size.height()) || !(size.width() > 0) || !(size.height() > 0))
        return;
    if (std::abs(size.width() - m_size.width()) <= 0.5 && std::abs(size.height() - m_size.height()) <= 0.5)
        return;
    m_size = size;
    // From the size the panel has now: mid-way through a running walk, else
    // the one it was last given.
    const QSizeF start = m_shownSize;
    if (m_animation)
        m_animation->stop();
    if (!m_panel.isVisible() || m_mapping || m_reduceMotion() || !start.isValid()) {
        showSize(size);
        return;
    }
    if (!m_animation) {
        m_animation = new QVariantAnimation(this);
        m_animation->setDuration(resizeAnimationMs);
        m_animation->setEasingCurve(QEasingCurve::InOutQuad);
        // Each step sizes the content and the window together: the window
        // shows the content laid out for the size it has, never one laid
        // out for the end size and cut by it.
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            if (isAnimating())
                showSize(value.toSizeF());
        });
        connect(m_animation, &QVariantAnimation::finished, this, &PanelResize::place);
        connect(m_animation, &QAbstractAnimation::stateChanged, this, [this](QAbstractAnimation::State state) {
            const bool running = state == QAbstractAnimation::Running;
            if (auto *host = qobject_cast<ControllerGlassHost *>(m_panel.content()))
                host->setResizing(running);
            const QSizeF size = running ? m_animation->endValue().toSizeF() : m_shownSize;
            qCDebug(lcUi).noquote() << (running ? QStringLiteral("the panel walks to %1 %2")
                                                : QStringLiteral("the panel's walk ends at %1 %2"))
                                           .arg(size.width())
                                           .arg(size.height());
        });
    }
    m_animation->setStartValue(start);
    m_animation->setEndValue(size);
    m_animation->start();
}

void PanelResize::show()
{
    const bool wasShown = m_panel.isVisible();
    if (m_animation)
        m_animation->stop();
    showSize(m_size);
    m_mapping = !wasShown;
    m_panel.orderFront();
    m_mapping = false;
}

void PanelResize::place()
{
    if (isAnimating())
        return;
    // A shown panel keeps what it hangs from; a hidden one is placed for
    // the desktop as it is now.
    if (!m_panel.isVisible())
        m_placement.hangAnew();
    showSize(m_size);
}

void PanelResize::panelHidden()
{
    if (!isAnimating())
        return;
    m_animation->stop();
    place();
}

void PanelResize::desktopChanged(bool iconMoved)
{
    if (isAnimating())
        return;
    if (m_panel.isVisible()) {
        switch (m_placement.followDesktop(m_panel.geometry(), iconMoved)) {
        case PanelPlacement::Shown::stays:
            return;
        case PanelPlacement::Shown::hides:
            qCDebug(lcUi) << "no monitor left to show the panel on: it hides";
            m_panel.orderOut();
            return;
        case PanelPlacement::Shown::moves:
            break;
        }
    }
    place();
}

void PanelResize::showSize(QSizeF size)
{
    m_shownSize = size;
    const QRect frame = m_placement.place(size);
    // The content is laid out for the size before the window is asked for
    // it; the panel shows it once the window system answers
    // (ControllerPanel). The window manager does not resize the panel,
    // whose content keeps the size it was given.
    if (auto *host = qobject_cast<ControllerGlassHost *>(m_panel.content()))
        host->setPreferredContentSize(size, frame.size());
    m_panel.setFrame(frame);
}
