#pragma once

#include <QAbstractButton>
#include <QColor>

#include <functional>

class Spinner;

// The look kit's push button: a one-line text on a capsule.
//
//   auto *connect = new CapsuleButton(tr("Connect to Sonos"), CapsuleButton::Fill::Solid, this);
//   connect->setBusy(true);                            // a small spinner before the text
//   auto *local = new CapsuleButton(tr("Find Sonos on Wi-Fi"), CapsuleButton::Fill::Quiet, this);
//   local->setAction([this] { findRooms(); });
//   auto *remove = new CapsuleButton(tr("Delete schedule"), CapsuleButton::Fill::Quiet, this);
//   remove->setColor(red);                             // red text
//
// Solid: white text on `color` (ink unless set), for the one main action of
// a screen. Quiet: text in `color` (ink unless set) on ink at opacity 0.06,
// for every other action. Pressed, the content dims to 0.55; disabled, ink
// at 0.4 on ink at 0.06 whatever the fill, unless busy (a busy capsule keeps
// its colours and shows its spinner). 40 high unless a height is set;
// its natural width is its text with 18 points either side. Text is plain.
class CapsuleButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Fill { Solid, Quiet };

    static constexpr int standardHeight = 40;

    CapsuleButton(const QString &text, Fill fill, QWidget *parent = nullptr);

    Fill fill() const { return m_fill; }
    void setFill(Fill fill);
    // The fill of a solid capsule, the text of a quiet one.
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    // A small spinner before the text (a running sign-in, a search).
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    void setAction(std::function<void()> action) { m_action = std::move(action); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    // The text and the spinner, centred together.
    qreal contentWidth() const;
    void placeSpinner();

    Fill m_fill;
    QColor m_color;
    bool m_busy = false;
    Spinner *m_spinner = nullptr;
    std::function<void()> m_action;
};
