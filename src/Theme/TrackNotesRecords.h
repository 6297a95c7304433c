#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Replies of the catalogue and lyrics services. Each `decode` reads a whole
// reply body and throws DecodingError when it is not JSON of the expected
// shape: a listed key of the wrong JSON type fails the whole reply, a missing
// or null key gives an absent value, other keys are ignored.

// One result of the iTunes search or lookup.
struct ItunesSong {
    std::optional<qint64> trackId;
    std::optional<qint64> trackTimeMillis;
    std::optional<QString> trackName;
    std::optional<QString> artistName;
    std::optional<QString> collectionName;
    std::optional<QString> artworkUrl100;
};

// The reply of the iTunes search and of the lookup.
struct ItunesSearch {
    QList<ItunesSong> results;

    static ItunesSearch decode(const QByteArray &body);
};
