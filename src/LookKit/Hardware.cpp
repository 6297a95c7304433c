/*
 * Hands out the shared colours and fonts by reference. Most colours pass straight through to
 * LookBasics, while the plate colour and the fonts are function-local statics, built once on the
 * first call.
 */
#include "LookKit/Hardware.h"

#include "LookKit/LookKit.h"
#include "Platform/LookBasics.h"

namespace Hardware {

const QColor &chassis() { return LookBasics::chassis(); }

const QColor &plate()
{
    // Translucent, so what shows depends on what was painted beneath: over black it gives a grey
    // of about 0.72.
    static const QColor value = QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.72f);
    return value;
}

const QColor &orange() { return LookBasics::orange(); }

const QColor &ink() { return LookBasics::ink(); }

QColor withOpacity(const QColor &color, double opacity) { return LookBasics::withOpacity(color, opacity); }

} // namespace Hardware

namespace ControllerType {

const QFont &title()
{
    // Whatever LookKit::font returns on this first call is kept until the program ends.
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
