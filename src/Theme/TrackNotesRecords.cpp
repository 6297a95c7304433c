/*
 * Turns the body of an iTunes search or lookup reply into ItunesSong values: decode parses the
 * body and passes each element of its results array to decodeSong, which reads the optional keys.
 */
#include "Theme/TrackNotesRecords.h"

#include "Platform/Json.h"

namespace {
ItunesSong decodeSong(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "results[]");
    ItunesSong song;
    song.trackId = Json::optionalInteger(object, QStringLiteral("trackId"));
    song.trackTimeMillis = Json::optionalInteger(object, QStringLiteral("trackTimeMillis"));
    song.trackName = Json::optionalString(object, QStringLiteral("trackName"));
    song.artistName = Json::optionalString(object, QStringLiteral("artistName"));
    song.collectionName = Json::optionalString(object, QStringLiteral("collectionName"));
    song.artworkUrl100 = Json::optionalString(object, QStringLiteral("artworkUrl100"));
    return song;
}
} // namespace

ItunesSearch ItunesSearch::decode(const QByteArray &body)
{
    const QJsonObject object = Json::parseObject(body);
    ItunesSearch search;
    // Songs keep the order of the reply. An exception from one element leaves decode without
    // returning the songs read before it.
    for (const QJsonValue &value : Json::requiredArray(object, QStringLiteral("results")))
        search.results.append(decodeSong(value));
    return search;
}
