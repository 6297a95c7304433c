#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

// An Apple Music item handed to playback. The key names the item: a
// catalogue item ("catalog-<kind>-<catalogue id>") or an item of the user's
// library ("library-<library item id>"). Resolving a library item to its
// catalogue item lives with the Apple Music layer (AppleSonosResolution).
struct AppleSonosIdentity {
    QString key;
    QString title;
    QString subtitle;
    // "song", "album", "playlist", "station" or "artist".
    QString kind;

    bool operator==(const AppleSonosIdentity &) const = default;

    static QString catalogKey(const QString &kind, const QString &catalogID);
    static QString libraryKey(const QString &libraryID);

    // The catalogue id a speaker can be given, or absent: the key must be a
    // catalogue key of this identity's kind; songs and albums have ASCII
    // digits, playlists "pl." and ASCII letters, digits, "." and "-".
    std::optional<QString> playableCatalogID() const;

    // True for a non-empty text of ASCII decimal digits only.
    static bool digits(const QString &text);
};

inline size_t qHash(const AppleSonosIdentity &identity, size_t seed = 0)
{
    return qHashMulti(seed, identity.key, identity.title, identity.subtitle, identity.kind);
}
