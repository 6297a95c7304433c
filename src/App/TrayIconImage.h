#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

// The tray icon's pictures, which must read on the tray they sit in, light
// or dark, though nothing tells us which: trays that look icons up by name
// get a symbolic icon, which they tint with their own text colour; trays
// that take a picture get a light glyph in a dark rim, which reads on both.
namespace TrayIconImage {
// The symbolic icon's name for one of the tray's symbols ("hifispeaker",
// "hifispeaker.fill").
QString symbolicName(const QString &symbol);
// Writes the symbolic icons under `folder`, laid out as an icon theme
// folder (hicolor/scalable/status); false when they could not be written.
bool writeTheme(const QString &folder);
// The glyph `size` pixels square, light in a dark rim.
QImage image(const QString &symbol, int size);
QIcon icon(const QString &symbol);
} // namespace TrayIconImage
