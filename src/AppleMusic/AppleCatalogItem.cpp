/*
 * Translates item kinds and search filters to and from fixed texts, and builds item ids, hand-off
 * records and error messages from them. Reverse lookups try each listed value against the forward
 * switch, so there is no second table to keep in step. A kind has two texts: its plural title
 * starts the item id, and its singular word goes into the hand-off record.
 */
#include "AppleMusic/AppleCatalogItem.h"

// These titles are also the prefix of id(), so changing one changes the id of every item of that
// kind. The empty string after the switch is reached only by a value outside the enum.
QString AppleCatalogItem::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::song:
        return QStringLiteral("Songs");
    case Kind::artist:
        return QStringLiteral("Artists");
    case Kind::album:
        return QStringLiteral("Albums");
    case Kind::playlist:
        return QStringLiteral("Playlists");
    case Kind::station:
        return QStringLiteral("Stations");
    }
    return {};
}

std::optional<AppleCatalogItem::Kind> AppleCatalogItem::kindFromRawValue(const QString &text)
{
    for (const Kind kind : allKinds()) {
        if (rawValue(kind) == text)
            return kind;
    }
    return std::nullopt;
}

// A new kind must be listed here as well as in the switches, or kindFromRawValue() will not find
// it.
QList<AppleCatalogItem::Kind> AppleCatalogItem::allKinds()
{
    return {Kind::song, Kind::artist, Kind::album, Kind::playlist, Kind::station};
}

QString AppleCatalogItem::kindWord(Kind kind)
{
    switch (kind) {
    case Kind::song:
        return QStringLiteral("song");
    case Kind::artist:
        return QStringLiteral("artist");
    case Kind::album:
        return QStringLiteral("album");
    case Kind::playlist:
        return QStringLiteral("playlist");
    case Kind::station:
        return QStringLiteral("station");
    }
    return {};
}

// The kind keeps items apart that share a catalogue id: "Songs-123" and "Albums-123" are
// different.
QString AppleCatalogItem::id() const { return rawValue(kind) + QLatin1Char('-') + catalogID; }

AppleSonosIdentity AppleCatalogItem::sonosIdentity() const
{
    const QString word = kindWord(kind);
    return AppleSonosIdentity{AppleSonosIdentity::catalogKey(word, catalogID), name, artist, word};
}

// Covers the same fields as operator==, so equal items get equal hashes; a field added to the
// struct should keep to that.
size_t qHash(const AppleCatalogItem &item, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, item.catalogID);
    seed = combine(seed, item.name);
    seed = combine(seed, item.artist);
    // The presence flag is mixed in before the value, so a missing artist id and an empty one feed
    // the hash differently. The artwork and the link follow the same pattern.
    seed = combine(seed, item.artistID ? 1 : 0);
    if (item.artistID)
        seed = combine(seed, *item.artistID);
    seed = combine(seed, item.artwork ? 1 : 0);
    if (item.artwork)
        seed = combine(seed, *item.artwork);
    seed = combine(seed, item.url ? 1 : 0);
    if (item.url)
        seed = combine(seed, *item.url);
    return combine(seed, AppleCatalogItem::rawValue(item.kind));
}

QString AppleCatalogFilters::rawValue(AppleCatalogFilter filter)
{
    switch (filter) {
    case AppleCatalogFilter::all:
        return QStringLiteral("All");
    case AppleCatalogFilter::songs:
        return QStringLiteral("Songs");
    case AppleCatalogFilter::artists:
        return QStringLiteral("Artists");
    case AppleCatalogFilter::albums:
        return QStringLiteral("Albums");
    case AppleCatalogFilter::playlists:
        return QStringLiteral("Playlists");
    case AppleCatalogFilter::stations:
        return QStringLiteral("Stations");
    }
    return {};
}

std::optional<AppleCatalogFilter> AppleCatalogFilters::fromRawValue(const QString &text)
{
    for (const AppleCatalogFilter filter : allCases()) {
        if (rawValue(filter) == text)
            return filter;
    }
    return std::nullopt;
}

// fromRawValue() searches this list, so a filter left out of it could not be read back from its
// text.
QList<AppleCatalogFilter> AppleCatalogFilters::allCases()
{
    return {AppleCatalogFilter::all, AppleCatalogFilter::songs, AppleCatalogFilter::artists, AppleCatalogFilter::albums,
        AppleCatalogFilter::playlists, AppleCatalogFilter::stations};
}

QString AppleCatalogError::errorDescription() const
{
    switch (m_case) {
    case Case::unavailable:
        return QStringLiteral("Apple Music couldn’t load. Check your connection and try again.");
    case Case::accessRequired:
        return QStringLiteral("Connect Apple Music to browse artist pages, playlists and stations.");
    }
    return {};
}

// Returns string literals because the pointer must stay valid after the call and nothing here may
// throw. The text meant for users comes from errorDescription().
const char *AppleCatalogError::what() const noexcept
{
    return m_case == Case::unavailable ? "Apple Music unavailable" : "Apple Music access required";
}
