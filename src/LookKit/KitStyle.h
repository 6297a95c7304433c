#pragma once

#include "ChromeStyle/ChromeStyle.h"

// The application's one style: the look's menus, tooltips and scroll bars
// (ChromeStyle), and the keyboard's focus shown by the focus ring alone
// (FocusRing.h, drawn just outside the control), with no focus rectangle of
// Qt's own inside it.
//
// LookKit::apply() sets it on the application; no screen sets a style of
// its own.
class KitStyle : public ChromeStyle {
    Q_OBJECT
public:
    KitStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
        const QWidget *widget = nullptr) const override;
};
