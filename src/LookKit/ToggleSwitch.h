#pragma once

#include "LookKit/KitButton.h"

// An on/off choice: its title at the leading edge and a switch at the
// trailing edge (a capsule track with a white knob, orange while on, ink at
// 0.15 while off). The whole row answers to clicks and to Space; it is a
// checkable button, so `toggled(bool)` follows every change and the
// accessible value reads "On" or "Off".
//
//   auto *enabled = new ToggleSwitch(tr("Schedule enabled"), this);
//   enabled->setObjectName("newsEnabled");
//   connect(enabled, &QAbstractButton::toggled, this, [](bool on) { store(on); });
class ToggleSwitch : public KitButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(const QString &title, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRectF track() const;
};
