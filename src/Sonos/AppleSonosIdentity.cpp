/*
 * Builds the two forms of item key and takes catalogue keys apart again: playableCatalogID
 * rebuilds the prefix catalogKey writes, strips it and returns the rest only if its shape fits the
 * kind.
 */
#include "Sonos/AppleSonosIdentity.h"

#include <algorithm>

namespace {

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

} // namespace

QString AppleSonosIdentity::catalogKey(const QString &kind, const QString &catalogID)
{
    return QStringLiteral("catalog-") + kind + QLatin1Char('-') + catalogID;
}

QString AppleSonosIdentity::libraryKey(const QString &libraryID)
{
    return QStringLiteral("library-") + libraryID;
}

bool AppleSonosIdentity::digits(const QString &text)
{
    // all_of holds for an empty range, so emptiness is ruled out first.
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), isAsciiDigit);
}

std::optional<QString> AppleSonosIdentity::playableCatalogID() const
{
    const QString prefix = QStringLiteral("catalog-") + kind + QLatin1Char('-');
    // With kind "song", "catalog-song-12" leaves "12"; "catalog-album-12" and any library key stop
    // here.
    if (!key.startsWith(prefix))
        return std::nullopt;
    const QString candidate = key.mid(prefix.size());
    if (kind == QLatin1String("song") || kind == QLatin1String("album")) {
        if (!digits(candidate))
            return std::nullopt;
        return candidate;
    }
    if (kind == QLatin1String("playlist")) {
        // "pl." alone has three characters, so four means at least one follows it.
        if (!candidate.startsWith(QLatin1String("pl.")) || candidate.size() < 4)
            return std::nullopt;
        const bool allowed = std::all_of(candidate.cbegin(), candidate.cend(), [](QChar c) {
            return isAsciiLetter(c) || isAsciiDigit(c) || c == QLatin1Char('.') || c == QLatin1Char('-');
        });
        if (!allowed)
            return std::nullopt;
        return candidate;
    }
    // Stations and artists end here even when their key matches.
    return std::nullopt;
}
