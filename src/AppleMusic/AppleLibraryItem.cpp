/*
 * Answers the questions that views and the Sonos hand-off ask of a library entry: its id, texts,
 * artwork, whether it opens a page, and its identity record. The stored case decides where an
 * answer comes from: a preview entry reads its own stored texts and section, the others read the
 * wrapped resource. The hand-off record is built from the same id, title and subtitle, so a change
 * to one of those reaches it too. Equality and hashing follow the same split between preview and
 * resource.
 */
#include "AppleMusic/AppleLibraryItem.h"

#include "AppleMusic/AppleSonosResolution.h"

// These texts are both the form that fromRawValue parses and part of a preview item's hash.
QString AppleLibrarySections::rawValue(AppleLibrarySection section)
{
    switch (section) {
    case AppleLibrarySection::recent:
        return QStringLiteral("Recently added");
    case AppleLibrarySection::playlists:
        return QStringLiteral("Playlists");
    case AppleLibrarySection::albums:
        return QStringLiteral("Albums");
    case AppleLibrarySection::artists:
        return QStringLiteral("Artists");
    case AppleLibrarySection::songs:
        return QStringLiteral("Songs");
    }
    return {};
}

// Searches allCases, so a section left out of that list could not be parsed back. "Albums" gives
// albums, while "albums" gives nullopt.
std::optional<AppleLibrarySection> AppleLibrarySections::fromRawValue(const QString &text)
{
    for (const AppleLibrarySection section : allCases()) {
        if (rawValue(section) == text)
            return section;
    }
    return std::nullopt;
}

// Written out by hand; a new section must be added here as well as to the enum.
QList<AppleLibrarySection> AppleLibrarySections::allCases()
{
    return {AppleLibrarySection::recent, AppleLibrarySection::playlists, AppleLibrarySection::albums,
        AppleLibrarySection::artists, AppleLibrarySection::songs};
}

// The wrapped resource stays default-constructed, so code that reads m_item has to rule out the
// preview case first.
AppleLibraryItem AppleLibraryItem::preview(QString id, QString title, QString subtitle, AppleLibrarySection kind)
{
    AppleLibraryItem item;
    item.m_case = Case::preview;
    item.m_previewID = std::move(id);
    item.m_previewTitle = std::move(title);
    item.m_previewSubtitle = std::move(subtitle);
    item.m_previewKind = kind;
    return item;
}

QString AppleLibraryItem::id() const
{
    switch (m_case) {
    case Case::song:
        return QStringLiteral("song-") + m_item.id;
    case Case::album:
        return QStringLiteral("album-") + m_item.id;
    case Case::playlist:
        return QStringLiteral("playlist-") + m_item.id;
    case Case::artist:
        return QStringLiteral("artist-") + m_item.id;
    case Case::track:
        // A song inside an album shares the prefix of a library song: resource "12" is "song-12"
        // by both routes, though operator== still tells the two apart by their case.
        return (m_item.type == AppleMusicItem::Type::song ? QStringLiteral("song-") : QStringLiteral("track-"))
            + m_item.id;
    case Case::preview:
        return m_previewID;
    }
    return {};
}

QString AppleLibraryItem::title() const { return m_case == Case::preview ? m_previewTitle : m_item.name; }

QString AppleLibraryItem::subtitle() const
{
    switch (m_case) {
    case Case::song:
    case Case::album:
    case Case::track:
        return m_item.artistName.value_or(QString());
    case Case::playlist:
        // Only a missing curator gives "Playlist"; one that is present but empty stays empty.
        return m_item.curatorName ? *m_item.curatorName : QStringLiteral("Playlist");
    case Case::artist:
        return QStringLiteral("Artist");
    case Case::preview:
        return m_previewSubtitle;
    }
    return {};
}

std::optional<QUrl> AppleLibraryItem::artwork() const
{
    if (m_case == Case::preview || !m_item.artwork)
        return std::nullopt;
    return m_item.artwork->url(180, 180);
}

bool AppleLibraryItem::isContainer() const
{
    switch (m_case) {
    case Case::album:
    case Case::playlist:
    case Case::artist:
        return true;
    case Case::song:
    case Case::track:
        return false;
    case Case::preview:
        // A preview of recent items counts as a container too; only the songs section does not.
        return m_previewKind != AppleLibrarySection::songs;
    }
    return false;
}

// Settles the kind first, because both the catalogue lookup and the key depend on it. Then it
// tries the play parameters, next the web address, and finally falls back to the library id.
AppleSonosIdentity AppleLibraryItem::sonosIdentity(const KeyValueStore *settings) const
{
    QString kind;
    switch (m_case) {
    case Case::song:
    case Case::track:
        kind = QStringLiteral("song");
        break;
    case Case::album:
        kind = QStringLiteral("album");
        break;
    case Case::playlist:
        kind = QStringLiteral("playlist");
        break;
    case Case::artist:
        kind = QStringLiteral("artist");
        break;
    case Case::preview:
        switch (m_previewKind) {
        case AppleLibrarySection::songs:
            kind = QStringLiteral("song");
            break;
        case AppleLibrarySection::albums:
            kind = QStringLiteral("album");
            break;
        case AppleLibrarySection::playlists:
            kind = QStringLiteral("playlist");
            break;
        // The recent section has no kind of its own and shares "artist".
        case AppleLibrarySection::recent:
        case AppleLibrarySection::artists:
            kind = QStringLiteral("artist");
            break;
        }
        break;
    }

    std::optional<QString> catalogID;
    // Artists skip the play parameters and go straight to the address below; a preview has no
    // resource to read them from.
    if (m_case != Case::preview && m_case != Case::artist) {
        if (const auto parameters = m_item.encodedPlayParameters())
            catalogID = AppleSonosResolution::catalogID(*parameters, kind);
    }
    if (!catalogID) {
        const bool song = m_case == Case::song || m_case == Case::track
            || (m_case == Case::preview && m_previewKind == AppleLibrarySection::songs);
        const std::optional<QUrl> url = m_case == Case::preview ? std::nullopt : m_item.url;
        catalogID = AppleSonosResolution::catalogID(url, song, settings);
    }
    const QString key = catalogID ? AppleSonosIdentity::catalogKey(kind, *catalogID) : AppleSonosIdentity::libraryKey(id());
    return AppleSonosIdentity{key, title(), subtitle(), kind};
}

// Compares just the fields that the case uses.
bool AppleLibraryItem::operator==(const AppleLibraryItem &other) const
{
    if (m_case != other.m_case)
        return false;
    if (m_case == Case::preview) {
        return m_previewID == other.m_previewID && m_previewTitle == other.m_previewTitle
            && m_previewSubtitle == other.m_previewSubtitle && m_previewKind == other.m_previewKind;
    }
    return m_item == other.m_item;
}

// Feeds the case and then the same fields that operator== compares, so equal items hash alike.
size_t qHash(const AppleLibraryItem &item, size_t seed)
{
    seed = qHash(uint(item.m_case), seed);
    if (item.m_case != AppleLibraryItem::Case::preview)
        return qHash(item.m_item, seed);
    return qHashMulti(seed, item.m_previewID, item.m_previewTitle, item.m_previewSubtitle,
        AppleLibrarySections::rawValue(item.m_previewKind));
}
