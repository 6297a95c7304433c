/*
 * Holds the shared colours and text fonts, each built on the first call and returned by reference
 * from then on. The fonts come from LookKit::font, which searches the installed families, so they
 * must not be asked for before the application object exists.
 */
#include "Controller/Hardware.h"

#include "Controller/LookKit.h"

namespace Hardware {

const QColor &chassis()
{
    static const QColor value = QColor::fromRgbF(0.97f, 0.97f, 0.96f, 1.0f);
    return value;
}

const QColor &plate()
{
    static const QColor value = QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.72f);
    return value;
}

const QColor &orange()
{
    static const QColor value = QColor::fromRgbF(0.95f, 0.44f, 0.16f, 1.0f);
    return value;
}

const QColor &ink()
{
    static const QColor value = QColor::fromRgbF(0.12f, 0.12f, 0.12f, 1.0f);
    return value;
}

QColor withOpacity(const QColor &color, double opacity)
{
    // Scales the alpha the colour already has instead of replacing it: plate() at 0.5 ends at
    // 0.36.
    QColor result = color;
    result.setAlphaF(float(color.alphaF() * opacity));
    return result;
}

} // namespace Hardware

namespace ControllerType {

const QFont &title()
{
    static const QFont value = LookKit::font(22, QFont::DemiBold);
    return value;
}

const QFont &heading()
{
    static const QFont value = LookKit::font(26, QFont::DemiBold);
    return value;
}

const QFont &label()
{
    static const QFont value = LookKit::font(13, QFont::Medium);
    return value;
}

const QFont &body()
{
    static const QFont value = LookKit::font(13);
    return value;
}

const QFont &caption()
{
    static const QFont value = LookKit::font(12);
    return value;
}

} // namespace ControllerType
