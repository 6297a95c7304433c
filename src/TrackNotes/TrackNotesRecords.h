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

// One hit of the LRCLIB search, whose reply is a JSON array of them.
struct LyricHit {
    std::optional<double> duration; // seconds
    std::optional<bool> instrumental;
    std::optional<QString> trackName;
    std::optional<QString> artistName;
    std::optional<QString> plainLyrics;
    std::optional<QString> syncedLyrics;

    // One malformed hit fails the whole reply.
    static QList<LyricHit> decodeList(const QByteArray &body);
};

// The NetEase Cloud Music song search.
struct NetEaseSearch {
    struct Artist {
        QString name;
    };
    struct Song {
        qint64 id = 0;
        QString name;
        double duration = 0; // milliseconds
        QList<Artist> artists;
    };
    struct Result {
        std::optional<QList<Song>> songs;
    };

    qint64 code = 0; // 200 is success
    std::optional<Result> result;

    static NetEaseSearch decode(const QByteArray &body);
};

// The NetEase Cloud Music lyric of one song.
struct NetEaseLyric {
    struct LRC {
        std::optional<QString> lyric;
    };

    qint64 code = 0; // 200 is success
    std::optional<LRC> lrc;

    static NetEaseLyric decode(const QByteArray &body);
};

// The KuGou lyrics search.
struct KugouSearch {
    struct Candidate {
        std::optional<QString> id;
        std::optional<QString> accesskey;
        std::optional<QString> song;
        std::optional<QString> singer;
        std::optional<double> duration; // milliseconds
    };

    qint64 status = 0; // 200 is success
    std::optional<QList<Candidate>> candidates;

    static KugouSearch decode(const QByteArray &body);
};

// One KuGou lyrics download.
struct KugouLyric {
    qint64 status = 0; // 200 is success
    std::optional<QString> fmt;
    std::optional<QString> content; // Base64 of UTF-8 text

    static KugouLyric decode(const QByteArray &body);
};
