#pragma once

#include "Platform/Cancellation.h"
#include "Platform/HttpTransport.h"

#include <QCache>
#include <QCoroTask>
#include <QImage>
#include <QSize>
#include <QString>
#include <QUrl>

#include <deque>
#include <memory>
#include <optional>

class Latch;

struct ArtworkLoaderOptions {
    int maxConcurrent = 4;
    qint64 maxDownloadBytes = 10 * 1024 * 1024;
    int allocationLimitMB = 64;
    qint64 memoryCacheBytes = 48 * 1024 * 1024;
    qint64 diskCacheBytes = 128 * 1024 * 1024;
    QString diskFolder; // empty: <cache>/artwork
};


// Images from the network (artwork of tracks, albums, favourites), for every
// view. Only http and https addresses are fetched; a few at once (the rest
// wait their turn); the bytes are decoded off the main thread with
// QImageReader, scaled to the size asked for and refused above an allocation
// limit; results are kept in memory (by cost) and the bytes on disk (in the
// XDG cache folder), so a second request needs no network.
//
//   if (auto image = ArtworkLoader::shared().cached(url, pixels)) show(*image);
//   QImage image = co_await ArtworkLoader::shared().load(url, pixels, cancel);
//
// `pixels` is the frame in device pixels (logical size × devicePixelRatio).
// load() gives a null image for a refused address, a failed download or
// undecodable bytes, and throws CancellationError once `cancel` fires; views
// run it in a KeyedTask keyed by the URL (see ArtworkView) so it is cancelled
// with them. Main thread only.
class ArtworkLoader {
public:
    using Options = ArtworkLoaderOptions;

    explicit ArtworkLoader(std::shared_ptr<HttpTransport> transport = HttpTransport::shared(), Options options = {});
    ~ArtworkLoader();
    ArtworkLoader(const ArtworkLoader &) = delete;
    ArtworkLoader &operator=(const ArtworkLoader &) = delete;

    static ArtworkLoader &shared();
    static bool isFetchable(const QUrl &url);

    QCoro::Task<QImage> load(QUrl url, QSize pixels, CancelToken cancel = {});
    std::optional<QImage> cached(const QUrl &url, QSize pixels) const;

    int inFlight() const { return m_active; }
    QString diskFolder() const { return m_options.diskFolder; }

    // Decodes `bytes` scaled to fit `pixels` (keeping the aspect ratio, never
    // enlarged); null when they are no image or too large to decode. Pure;
    // runs on any thread.
    static QImage decode(const QByteArray &bytes, QSize pixels, int allocationLimitMB);

private:
    QCoro::Task<void> acquire(const CancelToken &cancel);
    void release();
    void wakeNext();
    QString diskPath(const QUrl &url) const;
    std::optional<QByteArray> readDisk(const QUrl &url) const;
    void writeDisk(const QUrl &url, const QByteArray &bytes);

    std::shared_ptr<HttpTransport> m_transport;
    Options m_options;
    mutable QCache<QString, QImage> m_memory;
    int m_active = 0;
    std::deque<std::shared_ptr<Latch>> m_waiting;
    std::shared_ptr<bool> m_alive;
};
