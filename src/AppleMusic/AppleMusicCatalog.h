#pragma once

#include "AppleMusic/AppleCatalogItem.h"
#include "AppleMusic/AppleMusicFramework.h"

#include <QCoroTask>
#include <QList>
#include <QLocale>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class HttpTransport;
class KeyValueStore;

// What a catalogue search runs on: the Apple Music layer, the transport of
// the public iTunes search service, the settings that hold the services'
// base addresses and the locale whose region is the iTunes country.
struct AppleMusicCatalogContext {
    AppleMusicFramework *framework = nullptr;
    std::shared_ptr<HttpTransport> transport;
    const KeyValueStore *settings = nullptr;
    QLocale locale = QLocale::system();
    CancelToken cancel;
};

// The catalogue operations: the one search entry (the Apple Music layer with
// access, else the public iTunes search service), artist resolution, the item
// mappers and the link to the web site's search. No state of its own.
namespace AppleMusicCatalog {

// The catalogue search. An empty trimmed term gives an empty list and sends
// nothing. Stations need access; playlists need access and a working layer
// search; every other filter falls back to the iTunes service.
QCoro::Task<QList<AppleCatalogItem>> search(QString term, AppleCatalogFilter filter, std::optional<QString> artistID,
    bool artistOnly, AppleMusicCatalogContext context);

// One artist of the catalogue: by id (one resource request; an empty id finds
// nothing without a request), else by name among an artist and song search.
QCoro::Task<std::optional<AppleMusicItem>> resolveArtist(AppleMusicFramework *framework, QString term,
    std::optional<QString> id, CancelToken cancel = {});

AppleCatalogItem songItem(const AppleMusicItem &song);
AppleCatalogItem artistItem(const AppleMusicItem &artist);
AppleCatalogItem albumItem(const AppleMusicItem &album);
AppleCatalogItem playlistItem(const AppleMusicItem &playlist);
AppleCatalogItem stationItem(const AppleMusicItem &station);

// The one artist a list of items stands for: an artist item of that name,
// else the one artist id shared by the songs of that artist name.
std::optional<AppleCatalogItem> exactArtist(const QList<AppleCatalogItem> &items, const QString &name,
    const KeyValueStore *settings = nullptr);

// The iTunes service's reply as catalogue items, first occurrence of each id.
QList<AppleCatalogItem> decode(const QByteArray &reply);

// The web site's search for `term`, exactly as given.
QUrl openSearchURL(const QString &term, const KeyValueStore *settings = nullptr);

// The iTunes country: the locale's region in lower case, else "us".
QString country(const QLocale &locale);

} // namespace AppleMusicCatalog
