#pragma once

#include <QCollator>
#include <QLocale>

// Collators for the music lists of the Sonos library and Apple Music, in the
// user's locale. Qt's collator compares the "C" locale byte by byte (and has
// no numeric mode there), so a system without a locale sorts by the English
// rules instead.
namespace Collation {

inline QLocale sortLocale()
{
    const QLocale locale;
    if (locale.language() == QLocale::C)
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

// The platform's localized comparison.
inline QCollator localized()
{
    return QCollator(sortLocale());
}

// The "standard" comparison: case-insensitive, runs of digits compared by
// their value ("Track 2" before "Track 10").
inline QCollator standard()
{
    QCollator collator(sortLocale());
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

} // namespace Collation
