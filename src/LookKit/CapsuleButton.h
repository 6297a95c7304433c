#pragma once

#include "LookKit/KitButton.h"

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
//   play->setSymbol("play.fill");                      // a symbol before the text
//
// Solid: white text on `color` (ink unless set), for the one main action of
// a screen. Quiet: text in `color` (ink unless set) on ink at opacity 0.06,
// for every other action. A checkable capsule (a tab) is solid while checked
// and quiet otherwise. Pressed, the content dims to 0.55; disabled, ink at
// 0.4 on ink at 0.06 whatever the fill, unless busy (a busy capsule keeps its
// colours and shows its spinner in place of its symbol). 40 high unless a
// height is set; its natural width is its content with 18 points (or the
// padding set) either side. Text is plain; the accessible name is the text
// unless a label is given. A solid orange capsule's focus ring is drawn in
// ink, which shows beside it.
class CapsuleButton : public KitButton {
    Q_OBJECT
public:
    enum class Fill { Solid, Quiet };
    // What a press dims: the content to 0.55 (the kit's press), or the fill
    // to 0.8 (the browser's action buttons).
    enum class Press { DimContent, DimFill };

    static constexpr int standardHeight = 40;

    CapsuleButton(const QString &text, Fill fill, QWidget *parent = nullptr);

    Fill fill() const { return m_fill; }
    void setFill(Fill fill);
    // The fill of a solid capsule, the text of a quiet one.
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    // A symbol before the text, in the text's colour.
    void setSymbol(const QString &symbol);
    QString symbol() const { return m_symbol; }
    void setPress(Press press) { m_press = press; }
    // Space either side of the content.
    void setPadding(int padding);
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
    // A solid orange capsule takes the ring in ink (FocusRing::setOnAccent).
    void followAccent();
    // The text and the spinner, centred together.
    qreal contentWidth() const;
    qreal leadWidth() const;
    qreal contentLeft() const;
    Fill shownFill() const;
    void placeSpinner();

    Fill m_fill;
    QColor m_color;
    QString m_symbol;
    int m_padding = 18;
    Press m_press = Press::DimContent;
    bool m_busy = false;
    Spinner *m_spinner = nullptr;
    std::function<void()> m_action;
};
