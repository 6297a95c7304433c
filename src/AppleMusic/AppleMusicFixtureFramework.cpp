#include "AppleMusic/AppleMusicFixtureFramework.h"

#include "AppleMusic/AppleCatalogItem.h"
#include "Library/SonosBrowseModel.h"

namespace {

const QString fixtureArtist = QStringLiteral("Marlowe Finch");

AppleMusicItem resource(const QString &apiType, const QString &id, const QString &name,
    std::optional<QString> artistName = std::nullopt)
{
    AppleMusicItem item;
    item.apiType = apiType;
    item.id = id;
    item.name = name;
    item.artistName = std::move(artistName);
    item.type = AppleMusicItem::typeOf(apiType);
    return item;
}

AppleMusicCollection collectionOf(QList<AppleMusicItem> items, int limit)
{
    AppleMusicCollection collection;
    for (const AppleMusicItem &item : items.mid(0, std::max(limit, 0)))
        collection.items.push_back(item);
    return collection;
}

bool matches(const AppleMusicItem &item, const QString &term)
{
    const QString target = SonosBrowseModel::normalized(term);
    return target.isEmpty() || SonosBrowseModel::normalized(item.name).contains(target)
        || SonosBrowseModel::normalized(item.artistName.value_or(QString())).contains(target);
}

AppleMusicSearchResults searchIn(const QStringList &types, const QString &term, int limit)
{
    AppleMusicSearchResults results;
    for (const QString &type : types) {
        QList<AppleMusicItem> found;
        for (const AppleMusicItem &item : AppleMusicFixtureFramework::resources(type)) {
            if (matches(item, term))
                found.append(item);
        }
        AppleMusicCollection collection = collectionOf(found, limit);
        collection.resultsKey = type;
        results.groups.emplace(type, collection);
    }
    return results;
}

} // namespace

QList<AppleMusicItem> AppleMusicFixtureFramework::resources(const QString &type)
{
    if (type == QLatin1String("artists")) {
        AppleMusicItem artist = resource(type, QStringLiteral("demo-artist"), fixtureArtist);
        return {artist};
    }
    if (type == QLatin1String("songs")) {
        return {resource(type, QStringLiteral("demo-song"), QStringLiteral("Lanterns on the Quay"), fixtureArtist),
            resource(type, QStringLiteral("demo-song-2"), QStringLiteral("Paper Tide"), fixtureArtist)};
    }
    if (type == QLatin1String("albums"))
        return {resource(type, QStringLiteral("demo-album"), QStringLiteral("Harbour Lights"), fixtureArtist)};
    if (type == QLatin1String("playlists")) {
        AppleMusicItem playlist = resource(type, QStringLiteral("demo-playlist"), QStringLiteral("Quiet Evenings"));
        playlist.curatorName = QStringLiteral("Apple Music");
        playlist.playlistType = QStringLiteral("editorial");
        return {playlist};
    }
    if (type == QLatin1String("stations")) {
        AppleMusicItem station = resource(type, QStringLiteral("demo-station"), fixtureArtist + QStringLiteral(" Radio"));
        station.stationProviderName = QStringLiteral("Apple Music");
        return {station};
    }
    if (type == QLatin1String("library-songs")) {
        return {resource(type, QStringLiteral("i.demo1"), QStringLiteral("Lanterns on the Quay"), fixtureArtist),
            resource(type, QStringLiteral("i.demo2"), QStringLiteral("Paper Tide"), fixtureArtist)};
    }
    if (type == QLatin1String("library-albums"))
        return {resource(type, QStringLiteral("l.demo1"), QStringLiteral("Harbour Lights"), fixtureArtist)};
    if (type == QLatin1String("library-playlists")) {
        AppleMusicItem playlist = resource(type, QStringLiteral("p.demo1"), QStringLiteral("Sunday Kitchen"));
        playlist.curatorName = QStringLiteral("Your playlist");
        return {playlist};
    }
    if (type == QLatin1String("library-artists"))
        return {resource(type, QStringLiteral("r.demo1"), fixtureArtist)};
    if (type == QLatin1String("personal-recommendation")) {
        AppleMusicItem made = resource(type, QStringLiteral("demo-made-for-you"), QStringLiteral("Made for You"));
        made.relationships.emplace(QStringLiteral("contents"), collectionOf(resources(QStringLiteral("playlists")), 10));
        AppleMusicItem recent = resource(type, QStringLiteral("demo-recently-played"), QStringLiteral("Recently Played"));
        AppleMusicCollection contents = collectionOf(resources(QStringLiteral("albums")), 10);
        for (const AppleMusicItem &station : resources(QStringLiteral("stations")))
            contents.items.push_back(station);
        recent.relationships.emplace(QStringLiteral("contents"), contents);
        return {made, recent};
    }
    return {};
}

QCoro::Task<AppleMusicFramework::AuthorizationStatus> AppleMusicFixtureFramework::requestAuthorization()
{
    co_return AuthorizationStatus::authorized;
}

QCoro::Task<std::optional<QString>> AppleMusicFixtureFramework::connectAccess(QByteArray, QByteArray)
{
    co_return std::nullopt;
}

QCoro::Task<AppleMusicSearchResults> AppleMusicFixtureFramework::searchCatalog(QString term, QStringList types,
    int limit, CancelToken cancel)
{
    cancel.throwIfCancelled();
    co_return searchIn(types, term, limit);
}

QCoro::Task<std::optional<AppleMusicItem>> AppleMusicFixtureFramework::catalogResource(QString type, QString id,
    QStringList relationships, QStringList views, CancelToken cancel)
{
    cancel.throwIfCancelled();
    for (AppleMusicItem item : resources(type)) {
        if (item.id != id)
            continue;
        // Every relationship or view asked for holds the fixture's songs,
        // albums or station by its name.
        for (const QString &name : relationships + views) {
            QString source = QStringLiteral("songs");
            if (name.contains(QLatin1String("album")))
                source = QStringLiteral("albums");
            else if (name == QLatin1String("station"))
                source = QStringLiteral("stations");
            else if (name == QLatin1String("artists") || name == QLatin1String("similar-artists"))
                source = QStringLiteral("artists");
            else if (name.contains(QLatin1String("playlist")))
                source = QStringLiteral("playlists");
            auto &target = relationships.contains(name) ? item.relationships : item.views;
            target.emplace(name, collectionOf(resources(source), 100));
        }
        co_return item;
    }
    co_return std::nullopt;
}

QCoro::Task<AppleMusicCollection> AppleMusicFixtureFramework::relationship(Source source, QString, QString,
    QString relationship, int limit, CancelToken cancel)
{
    cancel.throwIfCancelled();
    const QString prefix = source == Source::library ? QStringLiteral("library-") : QString();
    if (relationship == QLatin1String("albums"))
        co_return collectionOf(resources(prefix + QStringLiteral("albums")), limit);
    co_return collectionOf(resources(prefix + QStringLiteral("songs")), limit);
}

QCoro::Task<AppleMusicCollection> AppleMusicFixtureFramework::libraryCollection(QString type, int limit,
    CancelToken cancel)
{
    cancel.throwIfCancelled();
    co_return collectionOf(resources(QStringLiteral("library-") + type), limit);
}

QCoro::Task<AppleMusicCollection> AppleMusicFixtureFramework::recentlyAdded(int limit, CancelToken cancel)
{
    cancel.throwIfCancelled();
    co_return collectionOf(resources(QStringLiteral("library-albums")), limit);
}

QCoro::Task<AppleMusicSearchResults> AppleMusicFixtureFramework::searchLibrary(QString term, QStringList types,
    int limit, CancelToken cancel)
{
    cancel.throwIfCancelled();
    co_return searchIn(types, term, limit);
}

QCoro::Task<AppleMusicCollection> AppleMusicFixtureFramework::recommendations(int limit, CancelToken cancel)
{
    cancel.throwIfCancelled();
    co_return collectionOf(resources(QStringLiteral("personal-recommendation")), limit);
}

QCoro::Task<std::optional<AppleMusicCollection>> AppleMusicFixtureFramework::nextBatch(AppleMusicCollection, int,
    CancelToken cancel)
{
    cancel.throwIfCancelled();
    co_return std::nullopt;
}

QCoro::Task<QByteArray> AppleMusicFixtureFramework::dataRequest(HttpRequest)
{
    // Preview mode sends nothing; no request of the web API has an answer.
    throw AppleCatalogError::unavailable();
    co_return QByteArray();
}
