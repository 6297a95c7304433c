/*
 * Searches the Apple Music catalogue by one of two routes and flattens the replies into a single
 * item type. With authorized access the search goes through the framework layer; without it, or
 * when the layer fails, it goes to the iTunes web service, whose JSON is decoded here. Stations
 * and playlists exist only on the layer route, so they end in an access error instead of a web
 * search. Artist-only searches first settle on one artist, by id or by folded name, and then load
 * what belongs to that artist. The steps are coroutines that hand the caller's cancel token down
 * to each request.
 */
#include "AppleMusic/AppleMusicCatalog.h"

#include "Platform/HttpTransport.h"
#include "Platform/Json.h"
#include "Platform/Services.h"
#include "Platform/TextFolding.h"

#include <QSet>
#include <QUrlQuery>

using namespace std::chrono_literals;

namespace {

const QString itunesService = QStringLiteral("itunes");
const QString itunesDefault = QStringLiteral("https://itunes.apple.com");
const QString webService = QStringLiteral("appleMusicWeb");
const QString webDefault = QStringLiteral("https://music.apple.com");
// Stands in for a playlist without a curator and a station without a provider.
const QString appleMusic = QStringLiteral("Apple Music");
// Caps the search that only looks for an artist's name; searchLimit caps those whose results are
// shown. The web route uses its own limit of 30.
constexpr int resolveLimit = 10;
constexpr int searchLimit = 20;

std::optional<QUrl> artworkOf(const AppleMusicItem &item)
{
    return item.artwork ? item.artwork->url(300, 300) : std::nullopt;
}

// The values are positional, so their order must match the fields of AppleCatalogItem.
AppleCatalogItem mapped(const AppleMusicItem &item, QString artist, std::optional<QString> artistID,
    AppleCatalogItem::Kind kind)
{
    return AppleCatalogItem{item.id, item.name, std::move(artist), std::move(artistID), artworkOf(item), item.url, kind};
}

// Keeps the collection's order and drops nothing. The mapper is a plain function pointer, which
// lets the static functions such as songItem be passed directly.
QList<AppleCatalogItem> mappedAll(const AppleMusicCollection &collection,
    AppleCatalogItem (*map)(const AppleMusicItem &))
{
    QList<AppleCatalogItem> items;
    for (const AppleMusicItem &item : collection.items)
        items.append(map(item));
    return items;
}

// The default serves the filter for everything. Playlists and stations would land there too, but
// search returns or throws for both before it reaches the web route.
QString searchEntity(AppleCatalogFilter filter)
{
    switch (filter) {
    case AppleCatalogFilter::songs:
        return QStringLiteral("song");
    case AppleCatalogFilter::artists:
        return QStringLiteral("musicArtist");
    case AppleCatalogFilter::albums:
        return QStringLiteral("album");
    default:
        return QStringLiteral("song,musicArtist,album");
    }
}

// Query items as the service reads them: "," stays, everything else that is
// not unreserved is percent-encoded.
QUrl serviceURL(const QString &path, const QList<std::pair<QString, QString>> &items, const KeyValueStore *settings)
{
    QUrl url = Services::url(itunesService, itunesDefault, path, settings);
    QStringList pairs;
    // Encoding each value before joining keeps a term from breaking the query apart: "a&b" travels
    // as "a%26b". Names are not encoded and must be plain text.
    for (const auto &[name, value] : items)
        pairs.append(name + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value, ",")));
    url.setQuery(pairs.join(QLatin1Char('&')), QUrl::TolerantMode);
    return url;
}

// Takes its arguments by value so that they live in the coroutine's frame while the request is
// under way.
QCoro::Task<QList<AppleCatalogItem>> fetch(QUrl url, std::shared_ptr<HttpTransport> transport, CancelToken cancel)
{
    HttpRequest request;
    request.url = url;
    request.timeout = 15s;
    request.useCookies = false;
    request.cancel = cancel;
    const HttpResponse response = co_await transport->send(request);
    // An unsuccessful status ends here, so decode sees the bodies of successful replies only.
    if (!response.isSuccess())
        throw AppleCatalogError::unavailable();
    co_return AppleMusicCatalog::decode(response.body);
}

// A plain search takes one request. An artist-only search takes a lookup by artist id, preceded by
// a search when the id is not yet known.
QCoro::Task<QList<AppleCatalogItem>> webSearch(QString term, AppleCatalogFilter filter,
    std::optional<QString> artistID, bool artistOnly, AppleMusicCatalogContext context)
{
    const QString country = AppleMusicCatalog::country(context.locale);
    auto transport = context.transport ? context.transport : HttpTransport::shared();
    const QString limit = QStringLiteral("30");
    if (!artistOnly) {
        const QUrl url = serviceURL(QStringLiteral("search"),
            {{"term", term}, {"media", "music"}, {"entity", searchEntity(filter)}, {"country", country}, {"limit", limit}},
            context.settings);
        co_return co_await fetch(url, transport, context.cancel);
    }
    QString id;
    if (artistID) {
        id = *artistID;
    } else {
        // Asks for every entity, whatever the filter, because exactArtist can also identify the
        // artist from the songs in the reply.
        const QUrl url = serviceURL(QStringLiteral("search"),
            {{"term", term}, {"media", "music"}, {"entity", searchEntity(AppleCatalogFilter::all)}, {"country", country},
                {"limit", limit}},
            context.settings);
        const QList<AppleCatalogItem> found = co_await fetch(url, transport, context.cancel);
        const std::optional<AppleCatalogItem> artist = AppleMusicCatalog::exactArtist(found, term, context.settings);
        // No clear artist is an empty result, not an error.
        if (!artist)
            co_return QList<AppleCatalogItem>();
        id = artist->catalogID;
    }
    // Only two kinds are looked up: the albums filter gives albums, and any other filter gives
    // songs.
    const bool albums = filter == AppleCatalogFilter::albums;
    const QUrl url = serviceURL(QStringLiteral("lookup"),
        {{"id", id}, {"entity", albums ? QStringLiteral("album") : QStringLiteral("song")}, {"country", country},
            {"limit", limit}},
        context.settings);
    const QList<AppleCatalogItem> looked = co_await fetch(url, transport, context.cancel);
    const AppleCatalogItem::Kind kind = albums ? AppleCatalogItem::Kind::album : AppleCatalogItem::Kind::song;
    QList<AppleCatalogItem> kept;
    // A lookup by artist also returns the artist's own record, which the kind test drops. The id
    // test drops entries credited to another artist or carrying no artist id. It compares text
    // with the decoded number, so "0012" would not match an entry of artist 12.
    for (const AppleCatalogItem &item : looked) {
        if (item.kind == kind && item.artistID == id)
            kept.append(item);
    }
    co_return kept;
}

// Artist-only searches read the lists attached to one artist; the others run a single catalogue
// search over the types that the filter selects.
QCoro::Task<QList<AppleCatalogItem>> layerSearch(AppleMusicFramework *framework, QString term,
    AppleCatalogFilter filter, std::optional<QString> artistID, bool artistOnly, CancelToken cancel)
{
    if (artistOnly) {
        const auto artist = co_await AppleMusicCatalog::resolveArtist(framework, term, artistID, cancel);
        if (!artist)
            co_return QList<AppleCatalogItem>();
        // Both lists are requested together and the filter picks one afterwards, so the request is
        // the same for albums and songs.
        const QStringList relationships{QStringLiteral("albums")};
        const QStringList views{QStringLiteral("top-songs")};
        const auto loaded =
            co_await framework->catalogResource(QStringLiteral("artists"), artist->id, relationships, views, cancel);
        if (!loaded)
            co_return QList<AppleCatalogItem>();
        if (filter == AppleCatalogFilter::albums) {
            // An artist loaded without this relationship gives an empty list; the songs view below
            // is treated the same way.
            const AppleMusicCollection *albums = loaded->relationship(QStringLiteral("albums"));
            co_return albums ? mappedAll(*albums, AppleMusicCatalog::albumItem) : QList<AppleCatalogItem>();
        }
        const AppleMusicCollection *songs = loaded->view(QStringLiteral("top-songs"));
        co_return songs ? mappedAll(*songs, AppleMusicCatalog::songItem) : QList<AppleCatalogItem>();
    }
    QStringList types;
    switch (filter) {
    case AppleCatalogFilter::songs:
        types = {QStringLiteral("songs")};
        break;
    case AppleCatalogFilter::artists:
        types = {QStringLiteral("artists")};
        break;
    case AppleCatalogFilter::albums:
        types = {QStringLiteral("albums")};
        break;
    case AppleCatalogFilter::playlists:
        types = {QStringLiteral("playlists")};
        break;
    default:
        types = {QStringLiteral("artists"), QStringLiteral("songs"), QStringLiteral("albums"), QStringLiteral("playlists")};
        break;
    }
    const AppleMusicSearchResults results = co_await framework->searchCatalog(term, types, searchLimit, cancel);
    // This sequence, not the order of the requested types, sets the order of a mixed result:
    // artists, songs, albums, playlists.
    QList<AppleCatalogItem> items = mappedAll(results.group(QStringLiteral("artists")), AppleMusicCatalog::artistItem);
    items += mappedAll(results.group(QStringLiteral("songs")), AppleMusicCatalog::songItem);
    items += mappedAll(results.group(QStringLiteral("albums")), AppleMusicCatalog::albumItem);
    items += mappedAll(results.group(QStringLiteral("playlists")), AppleMusicCatalog::playlistItem);
    co_return items;
}

// Puts the artist's own station first and then, unless only the artist is wanted, the stations
// that match the term.
QCoro::Task<QList<AppleCatalogItem>> stations(AppleMusicFramework *framework, QString term,
    std::optional<QString> artistID, bool artistOnly, CancelToken cancel)
{
    QList<AppleCatalogItem> items;
    // Runs for open searches too. Finding no artist is no failure; the search by term still
    // follows.
    const auto artist = co_await AppleMusicCatalog::resolveArtist(framework, term, artistID, cancel);
    if (artist) {
        const QStringList relationships{QStringLiteral("station")};
        const auto loaded = co_await framework->catalogResource(QStringLiteral("artists"), artist->id, relationships,
            QStringList(), cancel);
        const AppleMusicCollection *station = loaded ? loaded->relationship(QStringLiteral("station")) : nullptr;
        // Takes the first station of the relationship and ignores further ones.
        if (station && !station->items.empty())
            items.append(AppleMusicCatalog::stationItem(station->items.front()));
    }
    if (!artistOnly) {
        const QStringList types{QStringLiteral("stations")};
        const AppleMusicSearchResults results = co_await framework->searchCatalog(term, types, searchLimit, cancel);
        items += mappedAll(results.group(QStringLiteral("stations")), AppleMusicCatalog::stationItem);
    }
    // The artist's station may turn up again in the search. The first copy is kept, so it stays at
    // the head: A, B, A becomes A, B.
    QSet<QString> seen;
    QList<AppleCatalogItem> unique;
    for (const AppleCatalogItem &item : items) {
        if (!seen.contains(item.id())) {
            seen.insert(item.id());
            unique.append(item);
        }
    }
    co_return unique;
}

} // namespace

// Carries no artist id, unlike a song from the web route, where decode fills it in when the reply
// has one. A missing artist name becomes empty text.
AppleCatalogItem AppleMusicCatalog::songItem(const AppleMusicItem &song)
{
    return mapped(song, song.artistName.value_or(QString()), std::nullopt, AppleCatalogItem::Kind::song);
}

// An artist is its own artist, so its name and id fill the artist fields as well.
AppleCatalogItem AppleMusicCatalog::artistItem(const AppleMusicItem &artist)
{
    return mapped(artist, artist.name, artist.id, AppleCatalogItem::Kind::artist);
}

AppleCatalogItem AppleMusicCatalog::albumItem(const AppleMusicItem &album)
{
    return mapped(album, album.artistName.value_or(QString()), std::nullopt, AppleCatalogItem::Kind::album);
}

AppleCatalogItem AppleMusicCatalog::playlistItem(const AppleMusicItem &playlist)
{
    return mapped(playlist, playlist.curatorName.value_or(appleMusic), std::nullopt, AppleCatalogItem::Kind::playlist);
}

AppleCatalogItem AppleMusicCatalog::stationItem(const AppleMusicItem &station)
{
    return mapped(station, station.stationProviderName.value_or(appleMusic), std::nullopt,
        AppleCatalogItem::Kind::station);
}

// A given id is loaded directly and the term is ignored. Otherwise one search brings artists and
// songs, and an artist whose folded name equals the folded term wins over any song.
QCoro::Task<std::optional<AppleMusicItem>> AppleMusicCatalog::resolveArtist(AppleMusicFramework *framework,
    QString term, std::optional<QString> id, CancelToken cancel)
{
    if (id) {
        // No resource has an empty id; nothing is asked for.
        if (id->isEmpty())
            co_return std::nullopt;
        co_return co_await framework->catalogResource(QStringLiteral("artists"), *id, QStringList(), QStringList(), cancel);
    }
    const QStringList types{QStringLiteral("artists"), QStringLiteral("songs")};
    const AppleMusicSearchResults results = co_await framework->searchCatalog(term, types, resolveLimit, cancel);
    const QString target = TextFolding::folded(term);
    for (const AppleMusicItem &artist : results.group(QStringLiteral("artists")).items) {
        if (TextFolding::folded(artist.name) == target)
            co_return artist;
    }
    // Fallback for a term that matches no artist in the reply but does match a song's artist. Each
    // matching song costs one more request, made in turn until one settles the question.
    for (const AppleMusicItem &song : results.group(QStringLiteral("songs")).items) {
        if (TextFolding::folded(song.artistName.value_or(QString())) != target)
            continue;
        const QStringList relationships{QStringLiteral("artists")};
        const auto loaded = co_await framework->catalogResource(QStringLiteral("songs"), song.id, relationships,
            QStringList(), cancel);
        const AppleMusicCollection *artists = loaded ? loaded->relationship(QStringLiteral("artists")) : nullptr;
        // A song with two artists does not show which of them the term means, so the loop moves on
        // to the next song.
        if (artists && artists->items.size() == 1)
            co_return artists->items.front();
    }
    co_return std::nullopt;
}

// The web route's counterpart of resolveArtist, working only on items already fetched. It prefers
// an artist of that name, then an artist id on which the matching songs agree.
std::optional<AppleCatalogItem> AppleMusicCatalog::exactArtist(const QList<AppleCatalogItem> &items,
    const QString &name, const KeyValueStore *settings)
{
    const QString target = TextFolding::folded(name);
    for (const AppleCatalogItem &item : items) {
        if (item.kind == AppleCatalogItem::Kind::artist && TextFolding::folded(item.name) == target)
            return item;
    }
    // Collects the distinct artist ids of songs whose artist name matches. Songs with ids 5, 5
    // leave one id and go on; 5, 7 leave two, so the name is ambiguous and nothing is returned.
    QStringList ids;
    for (const AppleCatalogItem &item : items) {
        if (item.kind == AppleCatalogItem::Kind::song && item.artistID
            && TextFolding::folded(item.artist) == target && !ids.contains(*item.artistID))
            ids.append(*item.artistID);
    }
    if (ids.size() != 1)
        return std::nullopt;
    const QString id = ids.first();
    // The reply may hold this artist under a differently spelled name, so the id decides here.
    for (const AppleCatalogItem &item : items) {
        if (item.kind == AppleCatalogItem::Kind::artist && item.catalogID == id)
            return item;
    }
    // The reply has no artist entry for the id, so one is built from the name asked for. setPath
    // replaces any path the base address has, and an invalid address leaves the item without a
    // page.
    QUrl page = Services::base(webService, webDefault, settings);
    page.setPath(QStringLiteral("/artist/") + id);
    return AppleCatalogItem{id, name, name, id, std::nullopt,
        page.isValid() ? std::optional<QUrl>(page) : std::nullopt, AppleCatalogItem::Kind::artist};
}

// Turns a reply of the web service into items, in reply order. Entries of other types or without
// an id or name are skipped one by one, while a wrongly typed key fails the reply as a whole.
QList<AppleCatalogItem> AppleMusicCatalog::decode(const QByteArray &reply)
{
    const QJsonArray results = Json::requiredArray(Json::parseObject(reply), QStringLiteral("results"));
    QList<AppleCatalogItem> items;
    QSet<QString> seen;
    for (const QJsonValue &value : results) {
        const QJsonObject object = Json::object(value, "result");
        // Every key is read, so a wrongly typed one fails the reply.
        const auto wrapperType = Json::optionalString(object, QStringLiteral("wrapperType"));
        const auto kind = Json::optionalString(object, QStringLiteral("kind"));
        const auto collectionType = Json::optionalString(object, QStringLiteral("collectionType"));
        const auto trackId = Json::optionalInteger(object, QStringLiteral("trackId"));
        const auto collectionId = Json::optionalInteger(object, QStringLiteral("collectionId"));
        const auto artistId = Json::optionalInteger(object, QStringLiteral("artistId"));
        const auto trackName = Json::optionalString(object, QStringLiteral("trackName"));
        const auto collectionName = Json::optionalString(object, QStringLiteral("collectionName"));
        const auto artistName = Json::optionalString(object, QStringLiteral("artistName"));
        const auto artwork = Json::optionalString(object, QStringLiteral("artworkUrl100"));
        const auto artistLink = Json::optionalString(object, QStringLiteral("artistLinkUrl"));
        const auto collectionView = Json::optionalString(object, QStringLiteral("collectionViewUrl"));
        const auto trackView = Json::optionalString(object, QStringLiteral("trackViewUrl"));

        // Left unset on purpose of the branches below: each one either assigns it or skips the
        // entry.
        AppleCatalogItem::Kind itemKind;
        std::optional<qint64> id;
        std::optional<QString> name;
        std::optional<QString> page;
        if (wrapperType == QLatin1String("artist")) {
            itemKind = AppleCatalogItem::Kind::artist;
            id = artistId;
            name = artistName;
            page = artistLink;
        } else if (wrapperType == QLatin1String("collection") && collectionType == QLatin1String("Album")) {
            itemKind = AppleCatalogItem::Kind::album;
            id = collectionId;
            name = collectionName;
            page = collectionView;
        } else if (wrapperType == QLatin1String("track") && kind == QLatin1String("song")) {
            itemKind = AppleCatalogItem::Kind::song;
            id = trackId;
            name = trackName;
            page = trackView;
        } else {
            // Covers collections that are not albums, tracks that are not songs, and entries with
            // no wrapper type.
            continue;
        }
        // A missing artist name is tolerated further down, but an item needs an id and a name that
        // is not empty.
        if (!id || !name || name->isEmpty())
            continue;
        // A malformed address costs the item only that address, not its place in the list.
        auto address = [](const std::optional<QString> &text) -> std::optional<QUrl> {
            if (!text)
                return std::nullopt;
            const QUrl url(*text, QUrl::StrictMode);
            return url.isValid() ? std::optional<QUrl>(url) : std::nullopt;
        };
        // Numeric ids become text here, 42 to "42"; webSearch relies on this form when it compares
        // artist ids.
        AppleCatalogItem item{QString::number(*id), *name, artistName.value_or(QString()),
            artistId ? std::optional<QString>(QString::number(*artistId)) : std::nullopt, address(artwork), address(page),
            itemKind};
        // Later duplicates are dropped, so the first entry's details are the ones kept.
        if (seen.contains(item.id()))
            continue;
        seen.insert(item.id());
        items.append(item);
    }
    return items;
}

// Encodes the term as given, without trimming it: "a b" becomes "term=a%20b".
QUrl AppleMusicCatalog::openSearchURL(const QString &term, const KeyValueStore *settings)
{
    QUrl url = Services::url(webService, webDefault, QStringLiteral("search"), settings);
    // "+" would read as a space on the site; it travels as "%2B".
    url.setQuery(QStringLiteral("term=") + QString::fromLatin1(QUrl::toPercentEncoding(term)), QUrl::TolerantMode);
    return url;
}

// Gives the territory's code in lower case, such as "de" for Germany. A locale with no territory,
// or one without a code, counts as "us", so the query always names a country.
QString AppleMusicCatalog::country(const QLocale &locale)
{
    if (locale.territory() == QLocale::AnyTerritory)
        return QStringLiteral("us");
    const QString code = QLocale::territoryToCode(locale.territory()).toLower();
    return code.isEmpty() ? QStringLiteral("us") : code;
}

// Picks the route. The order of the checks matters: a blank term first, then stations, then
// access, and the web service last.
QCoro::Task<QList<AppleCatalogItem>> AppleMusicCatalog::search(QString term, AppleCatalogFilter filter,
    std::optional<QString> artistID, bool artistOnly, AppleMusicCatalogContext context)
{
    // A blank term gives an empty list before access is looked at, so even a stations search does
    // not throw for it.
    const QString trimmed = term.trimmed();
    if (trimmed.isEmpty())
        co_return QList<AppleCatalogItem>();
    AppleMusicFramework *framework = context.framework;
    const bool access = framework
        && framework->authorizationStatus() == AppleMusicFramework::AuthorizationStatus::authorized;
    if (filter == AppleCatalogFilter::stations) {
        if (!access)
            throw AppleCatalogError::accessRequired();
        // Failures pass straight to the caller, since stations have no second route.
        co_return co_await stations(framework, trimmed, artistID, artistOnly, context.cancel);
    }
    if (access) {
        // A handler may not contain co_await, so the failure is only noted there and the web
        // search starts after the try block.
        bool failed = false;
        QList<AppleCatalogItem> items;
        try {
            items = co_await layerSearch(framework, trimmed, filter, artistID, artistOnly, context.cancel);
        } catch (const CancellationError &) {
            // Passed on before the general handler can note it as a failure; otherwise a cancelled
            // search would go on to the web route.
            throw;
        } catch (const std::exception &) {
            failed = true;
        }
        // An empty list counts as a success and does not lead to a web search.
        if (!failed)
            co_return items;
        // The web route cannot stand in for playlists, because decode yields only artists, albums
        // and songs.
        if (filter == AppleCatalogFilter::playlists)
            throw AppleCatalogError::accessRequired();
    } else if (filter == AppleCatalogFilter::playlists) {
        throw AppleCatalogError::accessRequired();
    }
    // Reached without access or after a layer failure, and by now only for filters that the web
    // service can answer.
    co_return co_await webSearch(trimmed, filter, artistID, artistOnly, context);
}
