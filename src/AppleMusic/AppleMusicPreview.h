#pragma once

#include "AppleMusic/AppleCatalogItem.h"
#include "AppleMusic/AppleLibraryItem.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>

// The one Apple Music world of preview mode. The preview panes show it
// directly (search results, artist pages, For You, the library, collection
// pages) and the preview layer, AppleMusicFixtureFramework, answers every
// request from it, so a pane shows the same whether it reads the fixture
// or asks the layer. Nothing here sends a request.
namespace AppleMusicPreview {

// What a catalogue search can find, in the order the search lists it: two
// made-up artists (the catalogue's own and the one the preview house plays),
// each with its songs, albums and, for the first, a station.
const QList<AppleCatalogItem> &catalogue();

// The artist of that name (exactly, as a search result carries it), else the
// artist of that catalogue id, among the catalogue's artists and the similar
// artist of every page.
std::optional<AppleCatalogItem> artistNamed(const QString &name);
std::optional<AppleCatalogItem> artistWithID(const QString &catalogID);

// An artist page's rows by the web API's view names, in page order:
// "latest-release", "top-songs", "featured-albums", "full-albums",
// "featured-playlists", "similar-artists". Only the artist's own songs and
// albums appear; an artist without any has only the playlist and similar rows.
QList<std::pair<QString, QList<AppleCatalogItem>>> artistViews(const AppleCatalogItem &artist);

// The tracks of a catalogue album, playlist or station, in play order: an
// album's own songs, else the library's songs.
QList<AppleCatalogItem> tracks(const AppleCatalogItem &collection);
// The same as the preview items the collection page lists.
QList<AppleLibraryItem> trackItems(const AppleCatalogItem &collection);

// The personal recommendation: three personal mixes and two stations.
struct Recommendation {
    QString id;
    QString title;
    QList<AppleCatalogItem> items;
    QSet<QString> personalMixIDs;
};
Recommendation recommendation();

// The user's library.
const QList<AppleLibraryItem> &library();

} // namespace AppleMusicPreview
