#pragma once

#include "Platform/Clock.h"
#include "Platform/Tasks.h"

#include <QAbstractButton>
#include <QPoint>
#include <QPointer>

#include <optional>

class HouseSession;

// The footer's conversation control: a click lowers the chosen room to
// conversation volume and back, a press held 0.6 s mutes or unmutes it (and
// its release is not also a click), moving the pointer 10 points cancels
// both. Keyboard activation and the accessibility press are the click; the
// named accessibility action mutes or unmutes. Disabled while no room is
// chosen or a conversation change, room choice or regrouping runs.
class ConversationGrille : public QAbstractButton {
    Q_OBJECT
public:
    explicit ConversationGrille(HouseSession *session, Clock &clock = Clock::system(), QWidget *parent = nullptr);
    ~ConversationGrille() override;

    // "Muted", else "Restore volume" while conversation mode is on, else "Conversation".
    QString title() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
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

    QPointer<HouseSession> m_session;
    Clock *m_clock;
    std::optional<QPoint> m_pressAt;
    bool m_held = false;
    bool m_hovering = false;
    TaskHandle<void> m_holdTask;
};
