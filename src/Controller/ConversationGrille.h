#pragma once

#include "LookKit/KitButton.h"
#include "Platform/Clock.h"
#include "Platform/Tasks.h"

#include <QPoint>
#include <QPointer>

#include <optional>

class HouseSession;
class QVariantAnimation;

// The footer's conversation control: a click lowers the chosen room to
// conversation volume and back, a press held 0.6 s mutes or unmutes it (and
// its release is not also a click), moving the pointer 10 points cancels
// both. Keyboard activation and the accessibility press are the click; the
// named accessibility action mutes or unmutes. Disabled while no room is
// chosen or a conversation change, room choice or regrouping runs.
class ConversationGrille : public KitButton {
    Q_OBJECT
public:
    explicit ConversationGrille(HouseSession *session, Clock &clock = Clock::system(), QWidget *parent = nullptr);
    ~ConversationGrille() override;

    // "Muted", else "Restore volume" while conversation mode is on, else "Conversation".
    QString title() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // How far the face has moved into its pressed and its hovered look
    // (0 at rest, 1 fully; the release spring passes 0 briefly), and the
    // animations that move them: an ease-out of 0.08 s into the press (and
    // out of it under Reduce Motion), a spring of response 0.3 s and damping
    // 0.72 out of it, an ease-out of 0.14 s for the hover.
    double pressAmount() const { return m_press.value; }
    double hoverAmount() const { return m_hover.value; }
    QVariantAnimation *pressAnimation() const { return m_press.animation; }
    QVariantAnimation *hoverAnimation() const { return m_hover.animation; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    void refresh();
    void activateConversation();
    void toggleMute();
    void endTouch();
    // Moves the press and hover amounts towards the current state.
    void followLooks();

    // One animated amount: from `from` to `target` along `curve`.
    struct Eased {
        QVariantAnimation *animation = nullptr;
        double value = 0;
        double from = 0;
        double target = 0;
        double (*curve)(double) = nullptr;
    };
    void ease(Eased &amount, double target, int durationMs, double (*curve)(double));

    QPointer<HouseSession> m_session;
    // A change of conversation mode under way, and the mode it started from.
    bool m_changing = false;
    bool m_activeBefore = false;
    Clock *m_clock;
    std::optional<QPoint> m_pressAt;
    bool m_held = false;
    bool m_hovering = false;
    TaskHandle<void> m_holdTask;
    Eased m_press;
    Eased m_hover;
};
