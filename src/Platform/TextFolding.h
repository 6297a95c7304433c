#pragma once

#include <QString>

#include <optional>

// Text folded for search and matching, shared by the Sonos library and
// Apple Music.
namespace TextFolding {
// Case, accents and character width folded; split at everything that is not
// a letter, mark or digit; the words joined by single spaces.
QString folded(const QString &text);
// The artist of a request such as "music by X" (folded), or absent.
std::optional<QString> explicitArtistRequest(const QString &text);
} // namespace TextFolding
