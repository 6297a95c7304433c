#pragma once

#include "Platform/Cancellation.h"
#include "Platform/Clock.h"
#include "Platform/HttpTransport.h"
#include "Theme/TrackNotesRecords.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <exception>
#include <memory>
#include <optional>

class KeyValueStore;

// One lyric line.
struct TrackLine {
    qint64 id = 0;     // unique within one list of lines
    qint64 time = -1;  // milliseconds from the start of the track; -1 when untimed
    QString text;

    bool operator==(const TrackLine &other) const;
};

enum class TrackLyricsState { idle, loading, available, unavailable, instrumental, failed, serviceBusy };

// The service that lyric lines came from.
class TrackLyricsSource {
public:
    enum class Kind { netease, lrclib, kugou };

    static TrackLyricsSource netease(qint64 songID) { return TrackLyricsSource(Kind::netease, songID); }
    static TrackLyricsSource lrclib() { return TrackLyricsSource(Kind::lrclib, 0); }
    static TrackLyricsSource kugou() { return TrackLyricsSource(Kind::kugou, 0); }

    Kind kind() const { return m_kind; }
    qint64 neteaseID() const { return m_neteaseID; } // netease only

    bool operator==(const TrackLyricsSource &other) const
    {
        return m_kind == other.m_kind && m_neteaseID == other.m_neteaseID;
    }

private:
    TrackLyricsSource(Kind kind, qint64 neteaseID) : m_kind(kind), m_neteaseID(neteaseID) {}
    Kind m_kind;
    qint64 m_neteaseID;
};

// A reply that is not a usable success: a status other than 200, or a reply
// whose own status field says it failed.
class BadServerResponse : public std::exception {
public:
    QString description() const;
    const char *what() const noexcept override { return "bad server response"; }
};

// The notes of the playing track: artwork, catalogue match and lyric lines
// with the state of the lyrics search. Lives on the main thread; every
// request goes through the transport given to it.
class TrackNotes final : public QObject {
    Q_OBJECT

public:
    // The outcome of one lyrics service or of the cache.
    struct LyricsResult {
        QList<TrackLine> lines;
        bool instrumental = false;
        std::optional<TrackLyricsSource> source;

        bool isEmpty() const { return lines.isEmpty() && !instrumental; }
        bool operator==(const LyricsResult &other) const = default;
    };

    // A lyrics service asked us to back off.
    class LyricsError : public std::exception {
    public:
        enum class Kind { busy };
        static LyricsError busy() { return LyricsError(); }
        Kind kind() const { return Kind::busy; }
        QString description() const;
        const char *what() const noexcept override { return "lyrics service busy"; }
    };

    // The catalogue song that matches a track.
    struct Catalog {
        std::optional<QString> id;          // decimal text
        std::optional<QUrl> cover;          // 600 × 600 artwork
        QString album;                      // empty when unknown
        std::optional<qint64> durationMillis;
    };

    // `settings` holds the services' base addresses (the application's
    // settings when null); `locale` chooses the first catalogue storefront.
    explicit TrackNotes(std::shared_ptr<HttpTransport> network = HttpTransport::shared(),
        Clock &clock = Clock::system(), const KeyValueStore *settings = nullptr,
        QLocale locale = QLocale::system(), QObject *parent = nullptr);
    ~TrackNotes() override;

    // What the views read.
    std::optional<QUrl> cover() const { return m_cover; }
    std::optional<QByteArray> picture() const { return m_picture; }
    QString album() const { return m_album; }
    QList<TrackLine> lines() const { return m_lines; }
    TrackLyricsState lyricsState() const { return m_lyricsState; }
    std::optional<TrackLyricsSource> lyricsSource() const { return m_lyricsSource; }
    std::optional<QString> catalogSongID() const { return m_catalogSongID; }

    // The catalogue song matching the track, searched in each storefront of
    // `searchStorefronts` in turn. Never fails; nothing when no storefront has
    // a match or when cancelled.
    QCoro::Task<std::optional<Catalog>> catalog(QString title, QString artist, qint64 durationMillis,
        CancelToken cancel = {});
    // The matched song looked up in the Taiwanese, then the Chinese storefront
    // for its Chinese title and artist. Never fails.
    QCoro::Task<std::optional<ItunesSong>> localizedSong(std::optional<QString> songID, qint64 durationMillis,
        CancelToken cancel = {});
    // An artwork image; only http and https addresses are fetched. Never fails.
    QCoro::Task<std::optional<QByteArray>> image(QUrl url, CancelToken cancel = {});
    // The storefronts the catalogue search asks, in order.
    QStringList searchStorefronts(const QString &title, const QString &artist) const;

    // GET of `url` decoded with `decode`. Throws the transport's error,
    // CancellationError, BadServerResponse for any status but 200, or the
    // decoder's DecodingError.
    template <typename Record>
    QCoro::Task<Record> get(Record (*decode)(const QByteArray &), QUrl url, CancelToken cancel = {})
    {
        const QByteArray body = co_await fetch(url, cancel);
        Record record = decode(body);
        co_return record;
    }

    // Whether a candidate's artist names the wanted artist (same non-empty key).
    static bool same(const std::optional<QString> &candidate, const QString &wanted);
    // LRC text to timed lines sorted by time, numbered from 0.
    static QList<TrackLine> timed(const QString &text);

signals:
    void coverChanged();
    void pictureChanged();
    void albumChanged();
    void linesChanged();
    void lyricsStateChanged();
    void lyricsSourceChanged();
    void catalogSongIDChanged();

private:
    friend class TrackNotesModelTest;

    QCoro::Task<QByteArray> fetch(QUrl url, CancelToken cancel);
    QUrl serviceURL(const QString &service, const QString &path) const;

    void setCover(const std::optional<QUrl> &cover);
    void setPicture(const std::optional<QByteArray> &picture);
    void setAlbum(const QString &album);
    void setLines(const QList<TrackLine> &lines);
    void setLyricsState(TrackLyricsState state);
    void setLyricsSource(const std::optional<TrackLyricsSource> &source);
    void setCatalogSongID(const std::optional<QString> &songID);

    std::optional<QUrl> m_cover;
    std::optional<QByteArray> m_picture;
    QString m_album;
    QList<TrackLine> m_lines;
    TrackLyricsState m_lyricsState = TrackLyricsState::idle;
    std::optional<TrackLyricsSource> m_lyricsSource;
    std::optional<QString> m_catalogSongID;

    const std::shared_ptr<HttpTransport> m_network;
    Clock *const m_clock;
    const KeyValueStore *const m_settings;
    const QLocale m_locale;
};
