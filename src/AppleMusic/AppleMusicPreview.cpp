/*
 * Supplies fixed demo data for the Apple Music screens without any request. There are two sets:
 * catalogue items, from which artist lookups, artist views and track lists are derived, and
 * library items, which stand for the user's own music. trackItems joins the two by title and
 * artist, so a song that exists in both has to be spelled the same in each. Both sets are built on
 * first use and then shared by reference, while the other functions return fresh copies.
 */
#include "AppleMusic/AppleMusicPreview.h"

#include <algorithm>

namespace {

using Kind = AppleCatalogItem::Kind;

const QString appleMusic = QStringLiteral("Apple Music");
const QString catalogueArtist = QStringLiteral("Marlowe Finch");
const QString houseArtist = QStringLiteral("Juniper Vale");

// Keeps the catalogue entries short by filling the two optional fields after the artist id with
// nothing, as no demo item has them.
AppleCatalogItem made(const QString &id, const QString &name, const QString &artist,
    std::optional<QString> artistID, Kind kind)
{
    return AppleCatalogItem{id, name, artist, std::move(artistID), std::nullopt, std::nullopt, kind};
}

// This artist is not in the catalogue, so both artist lookups test for it separately. No catalogue
// item carries its id either, which leaves its song and album views empty.
AppleCatalogItem similarArtist()
{
    return made(QStringLiteral("demo-similar"), QStringLiteral("Odile Brand"), QStringLiteral("Odile Brand"),
        std::nullopt, Kind::artist);
}

AppleCatalogItem artistPlaylist()
{
    return made(QStringLiteral("demo-playlist"), QStringLiteral("Late Trains"), appleMusic, std::nullopt,
        Kind::playlist);
}

// The album's title song: on the album and in the library, not among the
// search's results.
AppleCatalogItem titleSong()
{
    return made(QStringLiteral("demo-song-2"), QStringLiteral("Harbour Lights"), catalogueArtist,
        QStringLiteral("demo-artist"), Kind::song);
}

// An item has to match the artist by id and by name. For "demo-house-artist" and songs this gives
// "Night Window" and "Glass House", in catalogue order.
QList<AppleCatalogItem> ofArtist(const AppleCatalogItem &artist, Kind kind)
{
    QList<AppleCatalogItem> kept;
    for (const AppleCatalogItem &item : AppleMusicPreview::catalogue()) {
        if (item.kind == kind && item.artistID && *item.artistID == artist.catalogID && item.artist == artist.name)
            kept.append(item);
    }
    return kept;
}

} // namespace

// The order matters because `tracks` picks songs by position: 1 is "Lanterns on the Quay", 5 is
// "Night Window" and 6 is "Glass House". An entry inserted before one of them shifts those
// positions, so `tracks` has to change with it.
const QList<AppleCatalogItem> &AppleMusicPreview::catalogue()
{
    static const QList<AppleCatalogItem> items{
        made(QStringLiteral("demo-artist"), catalogueArtist, catalogueArtist, QStringLiteral("demo-artist"), Kind::artist),
        made(QStringLiteral("demo-song"), QStringLiteral("Lanterns on the Quay"), catalogueArtist,
            QStringLiteral("demo-artist"), Kind::song),
        made(QStringLiteral("demo-album"), QStringLiteral("Harbour Lights"), catalogueArtist,
            QStringLiteral("demo-artist"), Kind::album),
        made(QStringLiteral("demo-station"), catalogueArtist + QStringLiteral(" Radio"), catalogueArtist,
            QStringLiteral("demo-artist"), Kind::station),
        made(QStringLiteral("demo-house-artist"), houseArtist, houseArtist, QStringLiteral("demo-house-artist"),
            Kind::artist),
        made(QStringLiteral("demo-house-song"), QStringLiteral("Night Window"), houseArtist,
            QStringLiteral("demo-house-artist"), Kind::song),
        made(QStringLiteral("demo-house-song-2"), QStringLiteral("Glass House"), houseArtist,
            QStringLiteral("demo-house-artist"), Kind::song),
        made(QStringLiteral("demo-house-album"), QStringLiteral("Glass House"), houseArtist,
            QStringLiteral("demo-house-artist"), Kind::album),
    };
    return items;
}

// The name has to match exactly, including case. The catalogue is searched first and the similar
// artist last.
std::optional<AppleCatalogItem> AppleMusicPreview::artistNamed(const QString &name)
{
    for (const AppleCatalogItem &item : catalogue()) {
        if (item.kind == Kind::artist && item.name == name)
            return item;
    }
    if (similarArtist().name == name)
        return similarArtist();
    return std::nullopt;
}

std::optional<AppleCatalogItem> AppleMusicPreview::artistWithID(const QString &catalogID)
{
    for (const AppleCatalogItem &item : catalogue()) {
        if (item.kind == Kind::artist && item.catalogID == catalogID)
            return item;
    }
    if (similarArtist().catalogID == catalogID)
        return similarArtist();
    return std::nullopt;
}

// Views come in a fixed order and are present even when empty. For "demo-artist" the top songs
// hold just "Lanterns on the Quay", because the title song is not in the catalogue, and every
// artist gets the same featured playlist.
QList<std::pair<QString, QList<AppleCatalogItem>>> AppleMusicPreview::artistViews(const AppleCatalogItem &artist)
{
    const QList<AppleCatalogItem> albums = ofArtist(artist, Kind::album);
    QList<AppleCatalogItem> similar;
    // An artist is not listed as similar to itself, so this view is empty for the similar artist.
    if (artist.catalogID != similarArtist().catalogID)
        similar.append(similarArtist());
    return {
        {QStringLiteral("latest-release"), albums.mid(0, 1)},
        {QStringLiteral("top-songs"), ofArtist(artist, Kind::song)},
        {QStringLiteral("featured-albums"), albums},
        {QStringLiteral("full-albums"), albums},
        {QStringLiteral("featured-playlists"), {artistPlaylist()}},
        {QStringLiteral("similar-artists"), similar},
    };
}

QList<AppleCatalogItem> AppleMusicPreview::tracks(const AppleCatalogItem &collection)
{
    // The house artist's album holds its two songs; the catalogue's album,
    // and every playlist, mix or station, the library's two songs.
    if (collection.kind == Kind::album && collection.catalogID == QLatin1String("demo-house-album"))
        return {catalogue().at(5), catalogue().at(6)};
    return {catalogue().at(1), titleSong()};
}

// Turns a collection's songs into library items, using the library's own entry where there is one.
// The title song then has the id "library-song-2" and not "demo-song-2", the same id it has in the
// library list. "Night Window" has no library entry, so a preview item is made with its catalogue
// id.
QList<AppleLibraryItem> AppleMusicPreview::trackItems(const AppleCatalogItem &collection)
{
    const QList<AppleCatalogItem> songs = tracks(collection);
    QList<AppleLibraryItem> items;
    QList<AppleLibraryItem> librarySongs;
    for (const AppleLibraryItem &item : library()) {
        // Only songs may be matched. The library's album "Harbour Lights" has the same title and
        // subtitle as the song and comes before it, so without this test the album would be found
        // instead.
        if (item.previewKind() == AppleLibrarySection::songs)
            librarySongs.append(item);
    }
    for (const AppleCatalogItem &song : songs) {
        const auto same = std::find_if(librarySongs.cbegin(), librarySongs.cend(), [&song](const AppleLibraryItem &item) {
            return item.title() == song.name && item.subtitle() == song.artist;
        });
        items.append(same != librarySongs.cend()
                ? *same
                : AppleLibraryItem::preview(song.catalogID, song.name, song.artist, AppleLibrarySection::songs));
    }
    return items;
}

// Builds one recommendation of five items: three mixes with the ids "demo-mix-0" to "demo-mix-2",
// then two stations, "demo-station-0" and "demo-station-1". Only the mixes' ids go into
// personalMixIDs, so that set is what tells them from ordinary playlists.
AppleMusicPreview::Recommendation AppleMusicPreview::recommendation()
{
    Recommendation result{QStringLiteral("demo-personal"), QStringLiteral("For You"), {}, {}};
    const QStringList mixes{QStringLiteral("New Music Mix"), QStringLiteral("Heavy Rotation Mix"),
        QStringLiteral("Favorites Mix")};
    for (int index = 0; index < mixes.size(); ++index) {
        const QString id = QStringLiteral("demo-mix-") + QString::number(index);
        result.items.append(made(id, mixes.at(index), appleMusic, std::nullopt, Kind::playlist));
        result.personalMixIDs.insert(id);
    }
    const QStringList stations{QStringLiteral("Your Station"), QStringLiteral("Discovery Station")};
    for (int index = 0; index < stations.size(); ++index) {
        result.items.append(made(QStringLiteral("demo-station-") + QString::number(index), stations.at(index),
            appleMusic, std::nullopt, Kind::station));
    }
    return result;
}

// The two songs repeat the title and artist of the catalogue's "demo-song" and of the title song,
// which is how trackItems finds them. Ids differ between entries, and the model relies on ids to
// drop repeats.
const QList<AppleLibraryItem> &AppleMusicPreview::library()
{
    static const QList<AppleLibraryItem> items{
        AppleLibraryItem::preview(QStringLiteral("library-playlist"), QStringLiteral("Sunday Kitchen"),
            QStringLiteral("Your playlist"), AppleLibrarySection::playlists),
        AppleLibraryItem::preview(QStringLiteral("library-album"), QStringLiteral("Harbour Lights"), catalogueArtist,
            AppleLibrarySection::albums),
        AppleLibraryItem::preview(QStringLiteral("library-artist"), catalogueArtist, QStringLiteral("Artist"),
            AppleLibrarySection::artists),
        AppleLibraryItem::preview(QStringLiteral("library-song"), QStringLiteral("Lanterns on the Quay"),
            catalogueArtist, AppleLibrarySection::songs),
        AppleLibraryItem::preview(QStringLiteral("library-song-2"), QStringLiteral("Harbour Lights"), catalogueArtist,
            AppleLibrarySection::songs),
    };
    return items;
}
