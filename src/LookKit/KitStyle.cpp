#include "LookKit/KitStyle.h"

#include "LookKit/FocusRing.h"

#include <QFocusFrame>
#include <QStyleOption>

KitStyle::KitStyle() { setObjectName(QStringLiteral("kit")); }

int KitStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    case PM_FocusFrameHMargin:
    case PM_FocusFrameVMargin:
        // The focus ring stands this far outside its control (the ring
        // asks with its option alone).
        if (qobject_cast<const QFocusFrame *>(widget ? widget : option ? option->styleObject : nullptr))
            return FocusRing::margin;
        break;
    default:
        break;
    }
    return LookStyle::pixelMetric(metric, option, widget);
}

int KitStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
    QStyleHintReturn *returnData) const
{
    switch (hint) {
    case SH_FocusFrame_AboveWidget:
        // The ring lives in the nearest scroll view's viewport or in the
        // window, not in the control's own parent, which may be as big.
        return 1;
    case SH_FocusFrame_Mask:
        return 0;
    default:
        break;
    }
    return LookStyle::styleHint(hint, option, widget, returnData);
}

void KitStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
    const QWidget *widget) const
{
    // The focus ring shows the focus; nothing inside it.
    if (element == PE_FrameFocusRect)
        return;
    LookStyle::drawPrimitive(element, option, painter, widget);
}
