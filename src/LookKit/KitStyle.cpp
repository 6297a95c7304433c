#include "LookKit/KitStyle.h"

KitStyle::KitStyle() { setObjectName(QStringLiteral("kit")); }

void KitStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
    const QWidget *widget) const
{
    // The focus ring shows the focus; nothing inside it.
    if (element == PE_FrameFocusRect)
        return;
    ChromeStyle::drawPrimitive(element, option, painter, widget);
}
