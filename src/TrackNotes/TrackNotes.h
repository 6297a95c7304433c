#pragma once

#include "Platform/Cancellation.h"
#include "Platform/Clock.h"
#include "Platform/DescribedError.h"
#include "Platform/HttpTransport.h"
#include "TrackNotes/TrackNotesRecords.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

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

    // The attribution link shown beside the lyrics: the song's NetEase page,
    // LRCLIB's home, or KuGou's web site. Addresses come from `settings`
    // (the application's settings when null).
    QUrl url(const KeyValueStore *settings = nullptr) const;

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
class BadServerResponse : public DescribedError {
public:
    QString description() const override;
    const char *what() const noexcept override { return "bad server response"; }
};

// The notes of the playing track: artwork, catalogue match and lyric lines
// with the state of the lyrics search. Lives on the main thread; every
// request goes through the transport given to it.
class TrackNotes final : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<QUrl> cover READ cover NOTIFY coverChanged)
    Q_PROPERTY(std::optional<QByteArray> picture READ picture NOTIFY pictureChanged)
    Q_PROPERTY(QString album READ album NOTIFY albumChanged)
    Q_PROPERTY(QList<TrackLine> lines READ lines NOTIFY linesChanged)
    Q_PROPERTY(TrackLyricsState lyricsState READ lyricsState NOTIFY lyricsStateChanged)
    Q_PROPERTY(std::optional<TrackLyricsSource> lyricsSource READ lyricsSource NOTIFY lyricsSourceChanged)
    Q_PROPERTY(std::optional<QString> catalogSongID READ catalogSongID NOTIFY catalogSongIDChanged)
    Q_PROPERTY(std::optional<QDateTime> lyricsRetryAfter READ lyricsRetryAfter NOTIFY lyricsRetryAfterChanged)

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
    class LyricsError : public DescribedError {
    public:
        enum class Kind { busy };
        static LyricsError busy() { return LyricsError(); }
        Kind kind() const { return Kind::busy; }
        QString description() const override;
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

    // Fills the fields for a track: artwork and catalogue match beside a
    // lyrics search over the cache and the three lyrics services, then a
    // second search with the localised title when the first found nothing.
    // Never fails. A newer load (or an empty title, which resets the fields)
    // makes a running one stale: it writes nothing more. A load whose key
    // equals the last finished one does nothing.
    QCoro::Task<void> load(QString title, QString artist, std::optional<QUrl> artwork, qint64 durationMillis,
        CancelToken cancel = {});

    // What the views read.
    std::optional<QUrl> cover() const { return m_cover; }
    std::optional<QByteArray> picture() const { return m_picture; }
    QString album() const { return m_album; }
    QList<TrackLine> lines() const { return m_lines; }
    TrackLyricsState lyricsState() const { return m_lyricsState; }
    std::optional<TrackLyricsSource> lyricsSource() const { return m_lyricsSource; }
    std::optional<QString> catalogSongID() const { return m_catalogSongID; }

    // The steps a load is made of. Views call none of them; they stay open
    // so that each source can be exercised on its own.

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

    // Returns when LRCLIB may be asked again: at once without a back-off,
    // after sleeping when it ends within 2 seconds; throws LyricsError when
    // it ends later.
    QCoro::Task<void> waitForLyricsService(CancelToken cancel = {});
    // One LRCLIB search, asked once more after a short back-off.
    QCoro::Task<QList<LyricHit>> lyricHits(QUrl url, CancelToken cancel = {});
    // Lyrics from LRCLIB for the title with each artist in turn. Throws
    // LyricsError while a back-off holds (at once unless `waitsForService`).
    QCoro::Task<LyricsResult> lrclibWords(QString title, QStringList artists, qint64 durationMillis,
        bool waitsForService, CancelToken cancel = {});
    // Timed lyrics from NetEase Cloud Music and from KuGou; empty for an
    // unknown length. Throw on a failed request or a reply that says it failed.
    QCoro::Task<LyricsResult> neteaseWords(QString title, QStringList artists, qint64 durationMillis,
        CancelToken cancel = {});
    QCoro::Task<LyricsResult> kugouWords(QString title, QStringList artists, qint64 durationMillis,
        CancelToken cancel = {});

    // The LRCLIB back-off deadline; absent until LRCLIB first asks for one.
    std::optional<QDateTime> lyricsRetryAfter() const { return m_lyricsRetryAfter; }
    // The lyrics cache (at most 20 entries) and its key.
    QHash<QString, LyricsResult> cachedLyrics() const { return m_cachedLyrics; }
    static QString lyricsKey(const QString &title, const QStringList &artists, qint64 durationMillis);
    // Stores `result`, first emptying a full cache when `key` is new.
    void cacheLyrics(const LyricsResult &result, const QString &key);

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
    void lyricsRetryAfterChanged();
    void cachedLyricsChanged(); // on every insert and every clear

private:
    friend class TrackNotesModelTest;

    enum class LyricsPass { first, second };

    QCoro::Task<QByteArray> fetch(QUrl url, CancelToken cancel);
    void recordBackOff(const std::optional<QByteArray> &retryAfter);

    QCoro::Task<std::optional<Catalog>> loadMedia(QString title, QString artist, std::optional<QUrl> artwork,
        qint64 durationMillis, QUuid request, CancelToken cancel);
    QCoro::Task<void> lookUpLyrics(QString title, QStringList artists, qint64 durationMillis, LyricsPass pass,
        QUuid request, CancelToken cancel);
    bool isCurrent(const QUuid &request, const CancelToken &cancel) const;
    void publish(const LyricsResult &result, LyricsPass pass, const QUuid &request, const CancelToken &cancel);
    void showFailure(bool busy, const QUuid &request, const CancelToken &cancel);
    void startFields(TrackLyricsState state);

    void setCover(const std::optional<QUrl> &cover);
    void setPicture(const std::optional<QByteArray> &picture);
    void setAlbum(const QString &album);
    void setLines(const QList<TrackLine> &lines);
    void setLyricsState(TrackLyricsState state);
    void setLyricsSource(const std::optional<TrackLyricsSource> &source);
    void setCatalogSongID(const std::optional<QString> &songID);
    void setLyricsRetryAfter(const QDateTime &deadline);

    std::optional<QUrl> m_cover;
    std::optional<QByteArray> m_picture;
    QString m_album;
    QList<TrackLine> m_lines;
    TrackLyricsState m_lyricsState = TrackLyricsState::idle;
    std::optional<TrackLyricsSource> m_lyricsSource;
    std::optional<QString> m_catalogSongID;
    QString m_loaded;   // key of the last load that ran to its end
    QUuid m_requestID;  // generation of the current load
    std::optional<QDateTime> m_lyricsRetryAfter;
    QHash<QString, LyricsResult> m_cachedLyrics;
    // Cancelled when the model goes, which stops its running loads.
    const CancelToken m_lifetime = CancelToken::create();

    const std::shared_ptr<HttpTransport> m_network;
    Clock *const m_clock;
    const KeyValueStore *const m_settings;
    const QLocale m_locale;
};
