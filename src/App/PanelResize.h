#pragma once

#include <QObject>
#include <QSizeF>

#include <functional>

class ControllerPanel;
class PanelPlacement;
class QVariantAnimation;

// The panel's frame as its content's size changes: placed at once while the
// panel is hidden, as it maps or with Reduce Motion on; else walked to the
// new size over resizeAnimationMs, the content laid out for each step's
// size. A walk stops when the panel hides, and the frame is placed anew at
// its end, catching up with a work area or an icon that moved meanwhile.
class PanelResize : public QObject {
    Q_OBJECT
public:
    static constexpr int resizeAnimationMs = 300;

    PanelResize(ControllerPanel &panel, PanelPlacement &placement, std::function<bool()> reduceMotion,
        QObject *parent = nullptr);
    ~PanelResize() override;

    // The content size the panel is placed for.
    QSizeF size() const { return m_size; }
    // A new content size from the root view or an overlay; a change of half
    // a point or less, or a size that is not finite and positive, is none.
    void resize(QSizeF size);
    // Shows the panel where the placement hangs it now, at the size it was
    // last given; the content's size measured as the panel maps is taken at
    // once.
    void show();
    // The panel is placed again at its size: a hidden one hangs anew first.
    // Nothing while a walk runs, whose end places it.
    void place();
    // The panel hid: a walk under way ends at its end frame.
    void panelHidden();
    // The desktop's monitors or panels changed, or the tray icon moved
    // (`iconMoved`): a hidden panel is placed anew; a shown one moves or
    // hides as the placement says (PanelPlacement::followDesktop()).
    void desktopChanged(bool iconMoved = false);
    bool isAnimating() const;

private:
    // Gives the content and the panel `size` together.
    void showSize(QSizeF size);

    ControllerPanel &m_panel;
    PanelPlacement &m_placement;
    std::function<bool()> m_reduceMotion;
    QSizeF m_size;
    // The size the content and the panel have now (one between while a
    // walk runs).
    QSizeF m_shownSize;
    // The hidden panel is being shown: a new size is taken without a walk.
    bool m_mapping = false;
    QVariantAnimation *m_animation = nullptr;
};
