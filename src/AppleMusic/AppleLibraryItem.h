#pragma once

#include "AppleMusic/AppleMusicItems.h"
#include "Platform/Cancellation.h"
#include "Sonos/AppleSonosIdentity.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class KeyValueStore;

// The five categories of the library tab, in the order it offers them.
enum class AppleLibrarySection { recent, playlists, albums, artists, songs };

namespace AppleLibrarySections {
QString rawValue(AppleLibrarySection section);
// Exactly one of the five texts, compared case-sensitively.
std::optional<AppleLibrarySection> fromRawValue(const QString &text);
QList<AppleLibrarySection> allCases();
} // namespace AppleLibrarySections

// One item of the user's library (a song, album, playlist or artist), a
// track of an album or playlist, or a built-in item of preview mode. It
// wraps the layer's resource and computes what the views need from it.
class AppleLibraryItem {
public:
    // The order is the position hashing feeds first.
    enum class Case { song, album, playlist, artist, track, preview };

    static AppleLibraryItem song(AppleMusicItem item) { return AppleLibraryItem(Case::song, std::move(item)); }
    static AppleLibraryItem album(AppleMusicItem item) { return AppleLibraryItem(Case::album, std::move(item)); }
    static AppleLibraryItem playlist(AppleMusicItem item) { return AppleLibraryItem(Case::playlist, std::move(item)); }
    static AppleLibraryItem artist(AppleMusicItem item) { return AppleLibraryItem(Case::artist, std::move(item)); }
    // A song or a music video inside an album or playlist.
    static AppleLibraryItem track(AppleMusicItem item) { return AppleLibraryItem(Case::track, std::move(item)); }
    static AppleLibraryItem preview(QString id, QString title, QString subtitle, AppleLibrarySection kind);

    Case itemCase() const { return m_case; }
    // The wrapped resource; empty for a preview item.
    const AppleMusicItem &resource() const { return m_item; }
    AppleLibrarySection previewKind() const { return m_previewKind; }

    // "song-…", "album-…", "playlist-…", "artist-…", "track-…" for a music
    // video; a preview item's stored id unchanged.
    QString id() const;
    QString title() const;
    QString subtitle() const;
    // At 180 × 180; none for a preview item.
    std::optional<QUrl> artwork() const;
    // Whether the item opens a page of its own contents.
    bool isContainer() const;
    // The hand-off record: a catalogue key when the play parameters or the
    // web-site address give a playable catalogue id, else "library-" + id.
    AppleSonosIdentity sonosIdentity(const KeyValueStore *settings = nullptr) const;

    bool operator==(const AppleLibraryItem &other) const;

private:
    AppleLibraryItem(Case which, AppleMusicItem item) : m_case(which), m_item(std::move(item)) {}
    AppleLibraryItem() = default;

    Case m_case = Case::preview;
    AppleMusicItem m_item;
    QString m_previewID;
    QString m_previewTitle;
    QString m_previewSubtitle;
    AppleLibrarySection m_previewKind = AppleLibrarySection::songs;

    friend size_t qHash(const AppleLibraryItem &item, size_t seed);
};

size_t qHash(const AppleLibraryItem &item, size_t seed = 0);

// One page of library items with the operation that fetches the page after
// it; `next` is empty on the last page. Calling `next` asks the source again
// each time and leaves this page unchanged.
struct AppleLibraryPage {
    using Next = std::function<QCoro::Task<AppleLibraryPage>(CancelToken)>;

    QList<AppleLibraryItem> items;
    Next next;
};
