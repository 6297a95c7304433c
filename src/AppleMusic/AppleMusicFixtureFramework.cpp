/*
 * Answers the operations of the Apple Music layer from the data of AppleMusicPreview instead of
 * the web API. Each answer takes the same path: the helpers at the top pick preview items, turn
 * them into AppleMusicItem resources and pack those into collections cut to the limit. Catalogue
 * and library items have separate converters, and the web API type name is what later steps filter
 * on. Nothing is kept between calls, so a request builds its lists afresh. The operations that
 * take a cancel token check it first and then finish without suspending.
 */
#include "AppleMusic/AppleMusicFixtureFramework.h"

#include "AppleMusic/AppleCatalogItem.h"
#include "AppleMusic/AppleMusicPreview.h"
#include "Platform/TextFolding.h"

namespace {

using Kind = AppleCatalogItem::Kind;

// Both directions rest on this mapping: resourceOf() writes the name into a resource, and the
// lookups compare it with the type a caller asks for. A kind added here has to be spelled as
// callers request it, or it is never found.
QString apiType(Kind kind)
{
    switch (kind) {
    case Kind::song:
        return QStringLiteral("songs");
    case Kind::artist:
        return QStringLiteral("artists");
    case Kind::album:
        return QStringLiteral("albums");
    case Kind::playlist:
        return QStringLiteral("playlists");
    case Kind::station:
        return QStringLiteral("stations");
    }
    // Reached only by a value outside the enumerators, since the switch returns for each kind.
    return {};
}

// A catalogue item as the web API describes it.
AppleMusicItem resourceOf(const AppleCatalogItem &item, const QSet<QString> &personalMixes = {})
{
    AppleMusicItem resource;
    resource.apiType = apiType(item.kind);
    resource.type = AppleMusicItem::typeOf(resource.apiType);
    resource.id = item.catalogID;
    resource.name = item.name;
    // The item's single artist line goes to a different field for each kind. An artist has no such
    // line to pass on, so its name is all it gets.
    switch (item.kind) {
    case Kind::song:
    case Kind::album:
        resource.artistName = item.artist;
        break;
    case Kind::artist:
        break;
    case Kind::playlist:
        resource.curatorName = item.artist;
        // Only recommendationResource() passes the mix ids. Through the other callers the set is
        // empty and a playlist comes out as "editorial".
        resource.playlistType = personalMixes.contains(item.catalogID) ? QStringLiteral("personal-mix")
                                                                       : QStringLiteral("editorial");
        break;
    case Kind::station:
        resource.stationProviderName = item.artist;
        break;
    }
    return resource;
}

AppleMusicCollection collectionOf(const QList<AppleCatalogItem> &items, int limit = 100)
{
    AppleMusicCollection collection;
    // The clamp matters because QList::mid takes a negative length as "up to the end". With it,
    // five items and limit 2 give two, and limit -1 gives none.
    for (const AppleCatalogItem &item : items.mid(0, std::max(limit, 0)))
        collection.items.push_back(resourceOf(item));
    return collection;
}

// A library item of the preview as the web API describes it.
AppleMusicItem libraryResourceOf(const AppleLibraryItem &item)
{
    AppleMusicItem resource;
    resource.id = item.id();
    resource.name = item.title();
    // The recent and albums sections share one type, so a request for "library-albums" returns the
    // items of both.
    switch (item.previewKind()) {
    case AppleLibrarySection::recent:
    case AppleLibrarySection::albums:
        resource.apiType = QStringLiteral("library-albums");
        resource.artistName = item.subtitle();
        break;
    case AppleLibrarySection::playlists:
        resource.apiType = QStringLiteral("library-playlists");
        resource.curatorName = item.subtitle();
        break;
    case AppleLibrarySection::artists:
        resource.apiType = QStringLiteral("library-artists");
        break;
    case AppleLibrarySection::songs:
        resource.apiType = QStringLiteral("library-songs");
        resource.artistName = item.subtitle();
        break;
    }
    // Has to follow the switch, which is what sets apiType.
    resource.type = AppleMusicItem::typeOf(resource.apiType);
    return resource;
}

// Takes the full type name with its "library-" prefix and keeps the preview library's order. A
// name that matches nothing gives an empty list.
QList<AppleMusicItem> libraryResources(const QString &apiType)
{
    QList<AppleMusicItem> found;
    for (const AppleLibraryItem &item : AppleMusicPreview::library()) {
        AppleMusicItem resource = libraryResourceOf(item);
        if (resource.apiType == apiType)
            found.append(resource);
    }
    return found;
}

// The overload for resources that are already converted. It has no default limit, so a call with
// the list alone picks the catalogue overload above.
AppleMusicCollection collectionOf(const QList<AppleMusicItem> &items, int limit)
{
    AppleMusicCollection collection;
    for (const AppleMusicItem &item : items.mid(0, std::max(limit, 0)))
        collection.items.push_back(item);
    return collection;
}

// Every catalogue item a request can reach: what a search finds, the pages'
// playlist, similar artist and album songs, and the recommendation's mixes
// and stations.
QList<AppleCatalogItem> reachable()
{
    QList<AppleCatalogItem> items = AppleMusicPreview::catalogue();
    auto add = [&items](const QList<AppleCatalogItem> &more) {
        for (const AppleCatalogItem &item : more) {
            // The id alone doesn't decide: two items are the same only if kind and catalogID both
            // agree. The first one found stays, so the catalogue's own entry wins over a copy from
            // a page.
            const bool known = std::any_of(items.cbegin(), items.cend(), [&item](const AppleCatalogItem &kept) {
                return kept.kind == item.kind && kept.catalogID == item.catalogID;
            });
            if (!known)
                items.append(item);
        }
    };
    // Walks a second copy of the catalogue, not `items`, because add() appends to `items` and that
    // would invalidate the loop's iterators.
    for (const AppleCatalogItem &item : AppleMusicPreview::catalogue()) {
        if (item.kind == Kind::artist) {
            for (const auto &[view, rows] : AppleMusicPreview::artistViews(item))
                add(rows);
        } else if (item.kind == Kind::album) {
            add(AppleMusicPreview::tracks(item));
        }
    }
    add(AppleMusicPreview::recommendation().items);
    return items;
}

// Type and id must both match, as an id is only looked up within its kind. The first match in
// reachable() order is returned.
std::optional<AppleCatalogItem> findItem(const QString &type, const QString &id)
{
    for (const AppleCatalogItem &item : reachable()) {
        if (apiType(item.kind) == type && item.catalogID == id)
            return item;
    }
    return std::nullopt;
}

// The same words as the preview's search results: the name, a space and the
// artist line contain the term, in any case.
AppleMusicSearchResults searchIn(const QStringList &types, const QString &term, int limit)
{
    const QString trimmed = term.trimmed();
    AppleMusicSearchResults results;
    for (const QString &type : types) {
        QList<AppleCatalogItem> found;
        for (const AppleCatalogItem &item : AppleMusicPreview::catalogue()) {
            // Name and artist line are searched as one string, so a term may span both: "drive
            // ada" finds the song "Night Drive" by "Ada". A term of spaces only is trimmed to
            // nothing and matches each item of the type.
            if (apiType(item.kind) == type
                && (item.name + QLatin1Char(' ') + item.artist).contains(trimmed, Qt::CaseInsensitive))
                found.append(item);
        }
        // The limit counts per type: limit 5 with two types can give ten items in all. A type
        // without a match still gets its group, with an empty collection.
        AppleMusicCollection collection = collectionOf(found, limit);
        collection.resultsKey = type;
        results.groups.emplace(type, collection);
    }
    return results;
}

// The same words as the preview's library search.
AppleMusicSearchResults searchLibraryIn(const QStringList &types, const QString &term, int limit)
{
    // The term and the item text go through the same folding, which is what makes the plain
    // contains() below a fair comparison.
    const QString target = TextFolding::folded(term);
    AppleMusicSearchResults results;
    for (const QString &type : types) {
        QList<AppleMusicItem> found;
        for (const AppleLibraryItem &item : AppleMusicPreview::library()) {
            const AppleMusicItem resource = libraryResourceOf(item);
            // The types are full names such as "library-songs"; a bare "songs" matches nothing
            // here.
            if (resource.apiType == type
                && TextFolding::folded(item.title() + QLatin1Char(' ') + item.subtitle()).contains(target))
                found.append(resource);
        }
        AppleMusicCollection collection = collectionOf(found, limit);
        collection.resultsKey = type;
        results.groups.emplace(type, collection);
    }
    return results;
}

// The personal recommendation with its mixes and stations.
AppleMusicItem recommendationResource()
{
    const AppleMusicPreview::Recommendation made = AppleMusicPreview::recommendation();
    AppleMusicItem recommendation;
    recommendation.apiType = QStringLiteral("personal-recommendation");
    recommendation.type = AppleMusicItem::typeOf(recommendation.apiType);
    recommendation.id = made.id;
    recommendation.name = made.title;
    AppleMusicCollection contents;
    // Passing the mix ids marks those playlists as "personal-mix", the value
    // AppleMusicForYou::group() looks for when it collects a recommendation's mixes.
    for (const AppleCatalogItem &item : made.items)
        contents.items.push_back(resourceOf(item, made.personalMixIDs));
    recommendation.relationships.emplace(QStringLiteral("contents"), contents);
    return recommendation;
}

} // namespace

// The prefix test comes first because library types have their own source. Any other name is
// compared with the catalogue kinds, and an unknown one gives an empty list.
QList<AppleMusicItem> AppleMusicFixtureFramework::resources(const QString &type)
{
    if (type.startsWith(QLatin1String("library-")))
        return libraryResources(type);
    if (type == QLatin1String("personal-recommendation"))
        return {recommendationResource()};
    QList<AppleMusicItem> found;
    for (const AppleCatalogItem &item : reachable()) {
        if (apiType(item.kind) == type)
            found.append(resourceOf(item));
    }
    return found;
}

// Finishes at once and emits no signal, since the status was `authorized` before the call as well.
QCoro::Task<AppleMusicFramework::AuthorizationStatus> AppleMusicFixtureFramework::requestAuthorization()
{
    co_return AuthorizationStatus::authorized;
}

// The tokens are ignored. An absent value is this operation's sign of success, not of failure.
QCoro::Task<std::optional<QString>> AppleMusicFixtureFramework::connectAccess(QByteArray, QByteArray)
{
    co_return std::nullopt;
}

QCoro::Task<AppleMusicSearchResults> AppleMusicFixtureFramework::searchCatalog(QString term, QStringList types,
    int limit, CancelToken cancel)
{
    // A cancelled token ends the call with an exception before any work. The caller meets it on
    // co_await, since this is a coroutine.
    cancel.throwIfCancelled();
    co_return searchIn(types, term, limit);
}

// An unknown item gives an absent value here, while relationship() throws for it. Relationships
// and views are added only if the caller named them, and one that doesn't apply to the item's kind
// is left out silently.
QCoro::Task<std::optional<AppleMusicItem>> AppleMusicFixtureFramework::catalogResource(QString type, QString id,
    QStringList relationships, QStringList views, CancelToken cancel)
{
    cancel.throwIfCancelled();
    const std::optional<AppleCatalogItem> found = findItem(type, id);
    if (!found)
        co_return std::nullopt;
    AppleMusicItem item = resourceOf(*found);
    if (found->kind == Kind::artist) {
        // The artist page's rows, by their view names; its albums also as
        // the relationship of that name. The preview's artists have no
        // station of their own.
        for (const auto &[view, rows] : AppleMusicPreview::artistViews(*found)) {
            if (views.contains(view))
                item.views.emplace(view, collectionOf(rows));
            // Separate from the view test above, so a caller that asks for both the view and the
            // relationship gets the same rows in both places.
            if (view == QLatin1String("full-albums") && relationships.contains(QStringLiteral("albums")))
                item.relationships.emplace(QStringLiteral("albums"), collectionOf(rows));
        }
    } else if (found->kind == Kind::song) {
        // A song without an artist id, or with one the preview doesn't know, is returned without
        // the relationship.
        const auto artist = AppleMusicPreview::artistWithID(found->artistID.value_or(QString()));
        if (artist && relationships.contains(QStringLiteral("artists")))
            item.relationships.emplace(QStringLiteral("artists"), collectionOf({*artist}));
    } else if (relationships.contains(QStringLiteral("tracks"))) {
        // Reached by albums, playlists and stations, the kinds left after the two branches above.
        item.relationships.emplace(QStringLiteral("tracks"), collectionOf(AppleMusicPreview::tracks(*found)));
    }
    co_return item;
}

QCoro::Task<AppleMusicCollection> AppleMusicFixtureFramework::relationship(Source source, QString type, QString id,
    QString relationship, int limit, CancelToken cancel)
{
    cancel.throwIfCancelled();
    // For the library source `type` and `id` play no part: every library artist has the same
    // albums, and every album or playlist the same songs.
    if (source == Source::library) {
        // The library's albums and playlists hold its songs; its artist, its albums.
        if (relationship == QLatin1String("albums"))
            co_return collectionOf(libraryResources(QStringLiteral("library-albums")), limit);
        // Also the answer for any relationship name other than "albums".
        co_return collectionOf(libraryResources(QStringLiteral("library-songs")), limit);
    }
    const std::optional<AppleCatalogItem> found = findItem(type, id);
    if (!found)
        throw AppleCatalogError::unavailable();
    // Artist albums come from the "full-albums" view, the same rows catalogResource() uses for
    // that relationship. An artist without this view falls through to the empty collection at the
    // end.
    if (found->kind == Kind::artist && relationship == QLatin1String("albums")) {
        for (const auto &[view, rows] : AppleMusicPreview::artistViews(*found)) {
            if (view == QLatin1String("full-albums"))
                co_return collectionOf(rows, limit);
        }
    }
    if (relationship == QLatin1String("tracks") && found->kind != Kind::artist && found->kind != Kind::song)
        co_return collectionOf(AppleMusicPreview::tracks(*found), limit);
    // The item exists but has nothing under that name, which is an empty result and not an error.
    co_return AppleMusicCollection{};
}

QCoro::Task<AppleMusicCollection> AppleMusicFixtureFramework::libraryCollection(QString type, int limit,
    CancelToken cancel)
{
    cancel.throwIfCancelled();
    // Callers pass the bare name: "albums" becomes "library-albums". A name that already has the
    // prefix would get it twice and match nothing.
    co_return collectionOf(libraryResources(QStringLiteral("library-") + type), limit);
}

QCoro::Task<AppleMusicCollection> AppleMusicFixtureFramework::recentlyAdded(int limit, CancelToken cancel)
{
    cancel.throwIfCancelled();
    // The same list as libraryCollection("albums") gives.
    co_return collectionOf(libraryResources(QStringLiteral("library-albums")), limit);
}

QCoro::Task<AppleMusicSearchResults> AppleMusicFixtureFramework::searchLibrary(QString term, QStringList types,
    int limit, CancelToken cancel)
{
    cancel.throwIfCancelled();
    co_return searchLibraryIn(types, term, limit);
}

QCoro::Task<AppleMusicCollection> AppleMusicFixtureFramework::recommendations(int limit, CancelToken cancel)
{
    cancel.throwIfCancelled();
    // At most one recommendation; a limit of 0 or less gives an empty collection. Spelling out the
    // list type selects the overload for finished resources.
    co_return collectionOf(QList<AppleMusicItem>{recommendationResource()}, limit);
}

// There is never a second batch: the collections built here hold all they will give, and no code
// here sets their `next`.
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
    // Never reached, but the co_return makes this function a coroutine. Without it the exception
    // would leave the call itself instead of being delivered through the task.
    co_return QByteArray();
}
