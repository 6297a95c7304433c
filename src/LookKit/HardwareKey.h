#pragma once

#include "LookKit/KitButton.h"

#include <functional>

// The press style of the quiet controls: content unchanged at rest and at
// opacity 0.55 while pressed; no animation, no scale, no background.
struct QuietControlStyle {
    static constexpr double pressedOpacity = 0.55;
    static double opacity(bool pressed) { return pressed ? pressedOpacity : 1.0; }
};

// The round key of the controller deck: a symbol at 16 points in ink (0.85
// enabled, 0.25 disabled), centred in a 40 × 40 square that sits in a frame
// of the full offered width and a fixed height of 56; that whole rectangle
// answers to clicks. Label = accessible name = tooltip; no value.
//
//   auto *next = new HardwareKey("forward.fill", session->canSkip(), "Next",
//                                [session] { session->skip(HouseSession::SkipDirection::next); }, this);
//   next->setObjectName("nextButton");
//   next->setFixedWidth(44);
//   next->setEnabled(...); next->setLabel(...);   // the host rebuilds on change
class HardwareKey : public KitButton {
    Q_OBJECT
public:
    HardwareKey(const QString &system, bool enabled, const QString &label, std::function<void()> action,
                QWidget *parent = nullptr);

    QString system() const { return m_system; }
    void setSystem(const QString &system);
    QString label() const { return accessibleName(); }
    void setLabel(const QString &label);
    void setAction(std::function<void()> action) { m_action = std::move(action); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int keyHeight = 56;
    static constexpr int glyphSquare = 40;
    static constexpr int glyphPoints = 16;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_system;
    std::function<void()> m_action;
};
