#pragma once

#include "AppleMusic/AppleLibraryItem.h"
#include "AppleMusic/AppleMusicFramework.h"

#include <QCoroTask>
#include <QList>

#include <functional>
#include <optional>

class KeyValueStore;

// The user's Apple Music library as chains of pages of 50 items: sections,
// library search and the contents of albums, playlists and artists. The
// library has no server-side sort or filter: "recently added" is the
// recently-added list (its albums), the other sections keep the service's
// order, and an artist's songs come through its albums. The layer must
// outlive the pages it made.
namespace AppleMusicLibrary {

constexpr int pageSize = 50;

// Turns one resource into a library item, or drops it.
using Map = std::function<std::optional<AppleLibraryItem>(const AppleMusicItem &)>;

// A page of `collection`; its `next` asks the layer for the following batch.
AppleLibraryPage page(AppleMusicFramework *framework, AppleMusicCollection collection, Map map);

// The first page of a section, or of a library search when `query` is not
// empty (not trimmed here).
QCoro::Task<AppleLibraryPage> load(AppleMusicFramework *framework, AppleLibrarySection section, QString query,
    CancelToken cancel = {});

// What an item holds: an album's or playlist's tracks (from the catalogue when
// the item has a playable catalogue id, else from the library), an artist's
// songs, the fixture songs for a preview item, nothing for a song or track.
QCoro::Task<AppleLibraryPage> contents(AppleMusicFramework *framework, AppleLibraryItem item,
    const KeyValueStore *settings = nullptr, CancelToken cancel = {});

// The library of preview mode.
const QList<AppleLibraryItem> &demoItems();

} // namespace AppleMusicLibrary
