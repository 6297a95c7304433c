/*
 * Loads the library as pages that carry their own continuation. Each page maps one batch of
 * resources to library items, and its `next` captures the framework and the batch's collection, so
 * asking for more needs no state kept elsewhere. Search runs four such chains side by side and
 * merges them into one page, and an artist's songs are gathered by walking the albums and their
 * tracks. A page without `next` ends the chain, and a following batch that turns out to be absent
 * becomes an empty page that ends it too.
 */
#include "AppleMusic/AppleMusicLibrary.h"

#include "AppleMusic/AppleMusicPreview.h"

#include "Platform/Tasks.h"

#include <QCollator>

#include <algorithm>

namespace {


using Wrap = AppleLibraryItem (*)(AppleMusicItem);

// Builds a map from one of the item factories. With `only` set, resources of another type are
// dropped; without it every resource is wrapped, whatever type it reports.
AppleMusicLibrary::Map wrapping(Wrap wrap, std::optional<AppleMusicItem::Type> only = std::nullopt)
{
    return [wrap, only](const AppleMusicItem &item) -> std::optional<AppleLibraryItem> {
        if (only && item.type != *only)
            return std::nullopt;
        return wrap(item);
    };
}

// Albums and playlists can hold music videos beside songs. Both become track items, and a resource
// of another type is dropped.
AppleMusicLibrary::Map tracks()
{
    return [](const AppleMusicItem &item) -> std::optional<AppleLibraryItem> {
        if (item.type != AppleMusicItem::Type::song && item.type != AppleMusicItem::Type::musicVideo)
            return std::nullopt;
        return AppleLibraryItem::track(item);
    };
}

// Dropped resources leave no gap, so a page can hold fewer items than its batch, or none, and
// still have a following page.
void appendMapped(QList<AppleLibraryItem> &items, const AppleMusicCollection &collection,
    const AppleMusicLibrary::Map &map)
{
    for (const AppleMusicItem &element : collection.items) {
        if (auto item = map(element))
            items.append(*item);
    }
}

// The latest batch of each search group. The four travel together so that one `next` can advance
// all of them.
struct SearchCollections {
    AppleMusicCollection songs;
    AppleMusicCollection albums;
    AppleMusicCollection playlists;
    AppleMusicCollection artists;
};

// Declared ahead because the two functions refer to each other: a search page's `next` calls
// nextSearchPage, which ends by building another search page.
AppleLibraryPage searchPage(AppleMusicFramework *framework, SearchCollections collections);

QCoro::Task<AppleLibraryPage> nextSearchPage(AppleMusicFramework *framework, SearchCollections current,
    CancelToken cancel)
{
    TaskScope scope(cancel);
    auto batch = [&scope, framework](AppleMusicCollection collection) {
        return scope.start([framework, collection](CancelToken token) -> QCoro::Task<std::optional<AppleMusicCollection>> {
            // A group that has run out yields nothing, which becomes an empty collection below. It
            // then has no next batch either, so it adds no items and makes no request on later
            // pages while the other groups go on.
            if (!collection.hasNextBatch())
                co_return std::nullopt;
            co_return co_await framework->nextBatch(collection, AppleMusicLibrary::pageSize, token);
        });
    };
    // All four batches are asked for at once, then taken in order.
    std::vector<TaskHandle<std::optional<AppleMusicCollection>>> children{
        batch(current.songs), batch(current.albums), batch(current.playlists), batch(current.artists)};
    std::vector<AppleMusicCollection> found(4);
    std::exception_ptr failure;
    // Results are taken by index so that each lands in its own group: 0 songs, 1 albums, 2
    // playlists, 3 artists. The loop stops at the first failure and does not wait for the
    // remaining results here.
    for (size_t index = 0; index < children.size() && !failure; ++index) {
        try {
            const std::optional<AppleMusicCollection> value = co_await children[index].result();
            found[index] = value.value_or(AppleMusicCollection{});
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // The exception is stored first because C++ does not allow co_await inside a catch handler.
    // The other requests are cancelled and joined before it is thrown again, so the page fails as
    // a whole and the groups that did load are not shown.
    if (failure) {
        scope.cancel();
        co_await scope.join();
        std::rethrow_exception(failure);
    }
    co_return searchPage(framework, SearchCollections{found[0], found[1], found[2], found[3]});
}

// Appends artists, then albums, playlists and songs, each in the service's order. The page has a
// `next` as long as one group has more: with only songs left, the following pages hold songs
// alone.
AppleLibraryPage searchPage(AppleMusicFramework *framework, SearchCollections collections)
{
    AppleLibraryPage page;
    appendMapped(page.items, collections.artists, wrapping(&AppleLibraryItem::artist));
    appendMapped(page.items, collections.albums, wrapping(&AppleLibraryItem::album));
    appendMapped(page.items, collections.playlists, wrapping(&AppleLibraryItem::playlist));
    appendMapped(page.items, collections.songs, wrapping(&AppleLibraryItem::song));
    if (collections.songs.hasNextBatch() || collections.albums.hasNextBatch() || collections.playlists.hasNextBatch()
        || collections.artists.hasNextBatch()) {
        page.next = [framework, collections](CancelToken cancel) {
            return nextSearchPage(framework, collections, cancel);
        };
    }
    return page;
}

// The songs of one batch of an artist's library albums, album by album in
// album-title order.
QCoro::Task<AppleLibraryPage> artistSongs(AppleMusicFramework *framework, AppleMusicCollection albums,
    CancelToken cancel)
{
    // Sorts a copy, since `albums` is still needed for its next batch. Numeric mode puts "Volume
    // 2" before "Volume 10", and the stable sort keeps albums with equal titles in the service's
    // order.
    std::vector<AppleMusicItem> ordered = albums.items;
    QCollator collator;
    collator.setNumericMode(true);
    std::stable_sort(ordered.begin(), ordered.end(),
        [&collator](const AppleMusicItem &a, const AppleMusicItem &b) { return collator.compare(a.name, b.name) < 0; });
    AppleLibraryPage page;
    for (const AppleMusicItem &album : ordered) {
        // Albums are loaded one after another, which keeps the songs in album order. A cancelled
        // load stops here before it starts on another album.
        cancel.throwIfCancelled();
        AppleMusicCollection songs = co_await framework->relationship(AppleMusicFramework::Source::library,
            QStringLiteral("albums"), album.id, QStringLiteral("tracks"), 100, cancel);
        // Reads all of an album's tracks, 100 at a time, before moving on. An album with 250
        // tracks takes three requests, and its music videos are left out.
        while (true) {
            for (const AppleMusicItem &track : songs.items) {
                if (track.type == AppleMusicItem::Type::song)
                    page.items.append(AppleLibraryItem::song(track));
            }
            if (!songs.hasNextBatch())
                break;
            const auto following = co_await framework->nextBatch(songs, 100, cancel);
            if (!following)
                break;
            songs = *following;
        }
    }
    // The title order holds within one batch of albums only. The next 50 albums are sorted among
    // themselves and their songs follow, so a title from the second batch can come after a later
    // title from the first.
    if (albums.hasNextBatch()) {
        page.next = [framework, albums](CancelToken token) -> QCoro::Task<AppleLibraryPage> {
            const auto following = co_await framework->nextBatch(albums, AppleMusicLibrary::pageSize, token);
            if (!following)
                co_return AppleLibraryPage{};
            co_return co_await artistSongs(framework, *following, token);
        };
    }
    co_return page;
}

} // namespace

// Maps the batch at once but asks for the following one only when `next` is called. The same map
// is handed on, so a filter given for the first page applies to the whole chain.
AppleLibraryPage AppleMusicLibrary::page(AppleMusicFramework *framework, AppleMusicCollection collection, Map map)
{
    AppleLibraryPage result;
    appendMapped(result.items, collection, map);
    if (collection.hasNextBatch()) {
        result.next = [framework, collection, map](CancelToken cancel) -> QCoro::Task<AppleLibraryPage> {
            const auto following = co_await framework->nextBatch(collection, pageSize, cancel);
            if (!following)
                co_return AppleLibraryPage{};
            co_return page(framework, *following, map);
        };
    }
    return result;
}

QCoro::Task<AppleLibraryPage> AppleMusicLibrary::load(AppleMusicFramework *framework, AppleLibrarySection section,
    QString query, CancelToken cancel)
{
    if (!query.isEmpty()) {
        // The groups are read back by position below, so this order has to match the members of
        // SearchCollections: songs, albums, playlists, artists.
        const QStringList types{QStringLiteral("library-songs"), QStringLiteral("library-albums"),
            QStringLiteral("library-playlists"), QStringLiteral("library-artists")};
        const AppleMusicSearchResults results = co_await framework->searchLibrary(query, types, pageSize, cancel);
        co_return searchPage(framework,
            SearchCollections{results.group(types[0]), results.group(types[1]), results.group(types[2]),
                results.group(types[3])});
    }
    switch (section) {
    case AppleLibrarySection::recent: {
        const AppleMusicCollection recent = co_await framework->recentlyAdded(pageSize, cancel);
        // The recently added list can hold other kinds of resource, so only albums are kept. A
        // batch of 50 with 12 albums gives a page of 12.
        co_return page(framework, recent, wrapping(&AppleLibraryItem::album, AppleMusicItem::Type::album));
    }
    case AppleLibrarySection::playlists: {
        const AppleMusicCollection playlists = co_await framework->libraryCollection(QStringLiteral("playlists"), pageSize, cancel);
        co_return page(framework, playlists, wrapping(&AppleLibraryItem::playlist));
    }
    case AppleLibrarySection::albums: {
        const AppleMusicCollection albums = co_await framework->libraryCollection(QStringLiteral("albums"), pageSize, cancel);
        co_return page(framework, albums, wrapping(&AppleLibraryItem::album));
    }
    case AppleLibrarySection::artists: {
        const AppleMusicCollection artists = co_await framework->libraryCollection(QStringLiteral("artists"), pageSize, cancel);
        co_return page(framework, artists, wrapping(&AppleLibraryItem::artist));
    }
    case AppleLibrarySection::songs:
        break;
    }
    const AppleMusicCollection songs = co_await framework->libraryCollection(QStringLiteral("songs"), pageSize, cancel);
    co_return page(framework, songs, wrapping(&AppleLibraryItem::song));
}

QCoro::Task<AppleLibraryPage> AppleMusicLibrary::contents(AppleMusicFramework *framework, AppleLibraryItem item,
    const KeyValueStore *settings, CancelToken cancel)
{
    switch (item.itemCase()) {
    case AppleLibraryItem::Case::song:
    case AppleLibraryItem::Case::track:
        co_return AppleLibraryPage{};
    case AppleLibraryItem::Case::preview: {
        AppleLibraryPage page;
        // The same list answers for every preview item, whichever one was opened: the demo items
        // that are not containers themselves.
        for (const AppleLibraryItem &candidate : demoItems()) {
            if (!candidate.isContainer())
                page.items.append(candidate);
        }
        co_return page;
    }
    case AppleLibraryItem::Case::artist: {
        const AppleMusicCollection albums = co_await framework->relationship(AppleMusicFramework::Source::library,
            QStringLiteral("artists"), item.resource().id, QStringLiteral("albums"), pageSize, cancel);
        co_return co_await artistSongs(framework, albums, cancel);
    }
    case AppleLibraryItem::Case::album:
    case AppleLibraryItem::Case::playlist:
        break;
    }
    const QString type = item.itemCase() == AppleLibraryItem::Case::album ? QStringLiteral("albums")
                                                                          : QStringLiteral("playlists");
    // The source and the id have to be chosen together, because a catalogue id goes with the
    // catalogue and the resource's own id with the library. Without a playable catalogue id both
    // fall back to the library.
    const std::optional<QString> catalogID = item.sonosIdentity(settings).playableCatalogID();
    const auto source = catalogID ? AppleMusicFramework::Source::catalog : AppleMusicFramework::Source::library;
    const QString id = catalogID.value_or(item.resource().id);
    const AppleMusicCollection tracksOf =
        co_await framework->relationship(source, type, id, QStringLiteral("tracks"), pageSize, cancel);
    co_return page(framework, tracksOf, tracks());
}

const QList<AppleLibraryItem> &AppleMusicLibrary::demoItems() { return AppleMusicPreview::library(); }
