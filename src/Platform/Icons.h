#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// Bundled monochrome SVG icons, looked up by symbol name ("hifispeaker").
namespace Icons {
bool exists(const QString &symbol);
// The icon drawn in `tint`; an unknown name gives a null icon.
QIcon symbol(const QString &symbol, const QColor &tint = Qt::black, int size = 32);
} // namespace Icons
