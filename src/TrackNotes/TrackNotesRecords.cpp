/*
 * Turns the reply bodies of the catalogue and lyrics services into plain records. Each decoder
 * parses the body, reads its keys through the Json helpers and returns the record once all of it
 * is read, so a throw leaves no half-filled result with the caller. Status codes are stored and
 * not judged here: callers must check them before they use the rest.
 */
#include "TrackNotes/TrackNotesRecords.h"

#include "Platform/Json.h"

namespace {
// All six fields are optional, so a song without artwork or length still takes its place in the
// list. Readers must test each field before use.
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

// The results array is read as required, while its songs may lack any field. An empty array gives
// an empty list.
ItunesSearch ItunesSearch::decode(const QByteArray &body)
{
    const QJsonObject object = Json::parseObject(body);
    ItunesSearch search;
    for (const QJsonValue &value : Json::requiredArray(object, QStringLiteral("results")))
        search.results.append(decodeSong(value));
    return search;
}

// The top level is an array here, not an object. Hits keep the reply's order, on which the ranking
// in lrclibWords builds, and none is filtered out: one without a title is still listed.
QList<LyricHit> LyricHit::decodeList(const QByteArray &body)
{
    QList<LyricHit> hits;
    for (const QJsonValue &value : Json::parseArray(body)) {
        const QJsonObject object = Json::object(value, "hit");
        LyricHit hit;
        // Stays in seconds, with fractions; lrclibWords multiplies by 1000 before it compares, so
        // 215.5 becomes 215500.
        hit.duration = Json::optionalNumber(object, QStringLiteral("duration"));
        hit.instrumental = Json::optionalBool(object, QStringLiteral("instrumental"));
        hit.trackName = Json::optionalString(object, QStringLiteral("trackName"));
        hit.artistName = Json::optionalString(object, QStringLiteral("artistName"));
        hit.plainLyrics = Json::optionalString(object, QStringLiteral("plainLyrics"));
        hit.syncedLyrics = Json::optionalString(object, QStringLiteral("syncedLyrics"));
        hits.append(hit);
    }
    return hits;
}

// Absence has levels that callers must tell apart: no result, a result without songs, and an empty
// list of songs.
NetEaseSearch NetEaseSearch::decode(const QByteArray &body)
{
    const QJsonObject object = Json::parseObject(body);
    NetEaseSearch search;
    search.code = Json::requiredInteger(object, QStringLiteral("code"));
    if (const auto result = Json::optionalObject(object, QStringLiteral("result"))) {
        Result decoded;
        // An empty result object still sets result but leaves songs absent, so both optionals need
        // a test before the list is walked.
        if (const auto songs = Json::optionalArray(*result, QStringLiteral("songs"))) {
            QList<Song> list;
            for (const QJsonValue &songValue : *songs) {
                const QJsonObject songObject = Json::object(songValue, "songs[]");
                Song song;
                // These fields are read as required, unlike those of the other services' entries.
                // Nothing here catches, so a throw for one song ends the decoding of the whole
                // reply.
                song.id = Json::requiredInteger(songObject, QStringLiteral("id"));
                song.name = Json::requiredString(songObject, QStringLiteral("name"));
                song.duration = Json::requiredNumber(songObject, QStringLiteral("duration"));
                // Artists keep their order; an empty array gives a song without artists.
                for (const QJsonValue &artistValue : Json::requiredArray(songObject, QStringLiteral("artists"))) {
                    const QJsonObject artist = Json::object(artistValue, "artists[]");
                    song.artists.append({Json::requiredString(artist, QStringLiteral("name"))});
                }
                list.append(song);
            }
            decoded.songs = list;
        }
        search.result = decoded;
    }
    return search;
}

NetEaseLyric NetEaseLyric::decode(const QByteArray &body)
{
    const QJsonObject object = Json::parseObject(body);
    NetEaseLyric lyric;
    lyric.code = Json::requiredInteger(object, QStringLiteral("code"));
    // An lrc object without text gives a set lrc that holds an absent lyric, so a test of lrc
    // alone does not prove there are words.
    if (const auto lrc = Json::optionalObject(object, QStringLiteral("lrc")))
        lyric.lrc = LRC{Json::optionalString(*lrc, QStringLiteral("lyric"))};
    return lyric;
}

// Only the status is read as required; a candidate may come without the id or accesskey, and the
// caller has to check both.
KugouSearch KugouSearch::decode(const QByteArray &body)
{
    const QJsonObject object = Json::parseObject(body);
    KugouSearch search;
    search.status = Json::requiredInteger(object, QStringLiteral("status"));
    if (const auto candidates = Json::optionalArray(object, QStringLiteral("candidates"))) {
        QList<Candidate> list;
        for (const QJsonValue &value : *candidates) {
            const QJsonObject entry = Json::object(value, "candidates[]");
            Candidate candidate;
            candidate.id = Json::optionalString(entry, QStringLiteral("id"));
            candidate.accesskey = Json::optionalString(entry, QStringLiteral("accesskey"));
            candidate.song = Json::optionalString(entry, QStringLiteral("song"));
            candidate.singer = Json::optionalString(entry, QStringLiteral("singer"));
            candidate.duration = Json::optionalNumber(entry, QStringLiteral("duration"));
            list.append(candidate);
        }
        // Set even when the list is empty, which keeps "no candidates key" apart from "no
        // matches".
        search.candidates = list;
    }
    return search;
}

// The content is handed on still in Base64, so the caller decodes it.
KugouLyric KugouLyric::decode(const QByteArray &body)
{
    const QJsonObject object = Json::parseObject(body);
    KugouLyric lyric;
    lyric.status = Json::requiredInteger(object, QStringLiteral("status"));
    lyric.fmt = Json::optionalString(object, QStringLiteral("fmt"));
    lyric.content = Json::optionalString(object, QStringLiteral("content"));
    return lyric;
}
