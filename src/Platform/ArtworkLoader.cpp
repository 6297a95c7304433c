/*
 * Turns an image address and a frame size into a decoded picture, trying the memory cache, then
 * the disk, then the network. load() drives that path: a disk hit needs no download turn, while a
 * download first passes acquire() and gives its turn back through release(). The bytes are then
 * decoded on a pool thread, and the results are cached on the way out. A coroutine may outlast the
 * loader, so it keeps its own reference to the m_alive flag and tests it after a wait before using
 * members again.
 */
#include "Platform/ArtworkLoader.h"

#include "Platform/Tasks.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent>

#include <algorithm>

// The size is part of the key: one address asked for at 64x64 and at 128x128 takes two memory
// entries but shares a single disk file.
static QString cacheKey(const QUrl &url, QSize pixels)
{
    return url.toString(QUrl::FullyEncoded) + QLatin1Char('@') + QString::number(pixels.width()) + QLatin1Char('x')
        + QString::number(pixels.height());
}

ArtworkLoader::ArtworkLoader(std::shared_ptr<HttpTransport> transport, Options options)
    : m_transport(std::move(transport)), m_options(std::move(options)), m_alive(std::make_shared<bool>(true))
{
    if (m_options.diskFolder.isEmpty())
        m_options.diskFolder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/artwork");
    // With a limit of zero, acquire() would wait for a release that could not come.
    m_options.maxConcurrent = std::max(1, m_options.maxConcurrent);
    // Costs are counted in KiB, so the default 48 MiB becomes a limit of 49152; load() charges its
    // images in the same unit.
    m_memory.setMaxCost(int(std::clamp<qint64>(m_options.memoryCacheBytes / 1024, 1, INT_MAX)));
}

ArtworkLoader::~ArtworkLoader()
{
    *m_alive = false;
    // The flag is already down, so a woken waiter leaves acquire() with a CancellationError. It
    // tests the flag before touching m_waiting, which keeps this loop valid even if a waiter
    // resumes inside fire().
    for (auto &latch : m_waiting)
        latch->fire();
}

ArtworkLoader &ArtworkLoader::shared()
{
    static ArtworkLoader loader;
    return loader;
}

bool ArtworkLoader::isFetchable(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

std::optional<QImage> ArtworkLoader::cached(const QUrl &url, QSize pixels) const
{
    if (const QImage *image = m_memory.object(cacheKey(url, pixels)))
        return *image;
    return std::nullopt;
}

QImage ArtworkLoader::decode(const QByteArray &bytes, QSize pixels, int allocationLimitMB)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(allocationLimitMB);
    reader.setAutoTransform(true);
    // Read from the header before any pixel is decoded. At four bytes a pixel, a limit of 64
    // admits 4096x4096 exactly; an image whose size can't be told in advance is refused, as the
    // limit could not be checked.
    const QSize natural = reader.size();
    if (!natural.isValid() || natural.isEmpty())
        return {};
    // Never more pixels than the limit allows, whatever the header says.
    if (qint64(natural.width()) * natural.height() * 4 > qint64(allocationLimitMB) * 1024 * 1024)
        return {};
    // A 3000x2000 picture for a 300x300 frame is read at 300x200. The lower bound of 1x1 keeps a
    // very thin picture from being rounded down to no height or width.
    if (pixels.isValid() && !pixels.isEmpty() && (natural.width() > pixels.width() || natural.height() > pixels.height()))
        reader.setScaledSize(natural.scaled(pixels, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    return image;
}

// Being woken is only a hint that a turn is free: the loop tests the count again, and a waiter
// that finds the place taken joins the back of the queue with a new latch.
QCoro::Task<void> ArtworkLoader::acquire(const CancelToken &cancel)
{
    auto alive = m_alive;
    while (m_active >= m_options.maxConcurrent) {
        auto latch = std::make_shared<Latch>();
        m_waiting.push_back(latch);
        // Cancelling fires the same latch as a free turn does, so after waking the token has to be
        // asked which it was.
        auto registration = cancel.onCancel([latch] { latch->fire(); });
        co_await *latch;
        if (!*alive)
            throw CancellationError();
        if (cancel.isCancelled()) {
            // A waiter woken by its token is still queued; one woken by wakeNext() has already
            // been taken out, and then this erases nothing.
            std::erase(m_waiting, latch);
            // Woken for a free turn while cancelled: the next one takes it.
            wakeNext();
            throw CancellationError();
        }
    }
    ++m_active;
}

void ArtworkLoader::release()
{
    --m_active;
    wakeNext();
}

// Wakes at most one waiter. Latches already fired by a cancellation are passed over, since they
// would use up the turn without starting a download.
void ArtworkLoader::wakeNext()
{
    if (m_active >= m_options.maxConcurrent)
        return;
    while (!m_waiting.empty()) {
        auto next = m_waiting.front();
        m_waiting.pop_front();
        if (!next->isFired()) {
            next->fire();
            return;
        }
    }
}

QString ArtworkLoader::diskPath(const QUrl &url) const
{
    // The hash gives a name of fixed length made of hex digits, whatever characters or length the
    // address has.
    const QByteArray hash = QCryptographicHash::hash(url.toString(QUrl::FullyEncoded).toUtf8(), QCryptographicHash::Sha256).toHex();
    return m_options.diskFolder + QLatin1Char('/') + QString::fromLatin1(hash);
}

std::optional<QByteArray> ArtworkLoader::readDisk(const QUrl &url) const
{
    QFile file(diskPath(url));
    if (!file.open(QIODevice::ReadOnly) || file.size() > m_options.maxDownloadBytes)
        return std::nullopt;
    return file.readAll();
}

void ArtworkLoader::writeDisk(const QUrl &url, const QByteArray &bytes)
{
    if (!QDir().mkpath(m_options.diskFolder))
        return;
    QFile::setPermissions(m_options.diskFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves no
    // half picture under the final name.
    QSaveFile file(diskPath(url));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return;
    // Keep the folder under its limit: the oldest files go first.
    QFileInfoList files = QDir(m_options.diskFolder).entryInfoList(QDir::Files, QDir::Time | QDir::Reversed);
    // The order follows the modification time, which reading does not change: the files written
    // first go first, even if they were used recently.
    qint64 total = 0;
    for (const QFileInfo &info : files)
        total += info.size();
    for (const QFileInfo &info : files) {
        if (total <= m_options.diskCacheBytes)
            break;
        total -= info.size();
        QFile::remove(info.absoluteFilePath());
    }
}

QCoro::Task<QImage> ArtworkLoader::load(QUrl url, QSize pixels, CancelToken cancel)
{
    cancel.throwIfCancelled();
    if (!isFetchable(url))
        co_return QImage();
    const QString key = cacheKey(url, pixels);
    if (const QImage *image = m_memory.object(key))
        co_return copyOf(*image);

    auto alive = m_alive;
    QByteArray bytes;
    bool fromDisk = false;
    if (auto stored = readDisk(url)) {
        bytes = *stored;
        fromDisk = true;
    } else {
        co_await acquire(cancel);
        // Gives the turn back however this block is left, by co_return or exception too. The block
        // ends before decoding, so a slow decode doesn't hold up other downloads.
        struct Turn {
            ArtworkLoader *loader;
            std::shared_ptr<bool> alive;
            ~Turn()
            {
                if (*alive)
                    loader->release();
            }
        } turn{this, alive};
        HttpRequest request;
        request.url = url;
        request.timeout = std::chrono::seconds(20);
        request.maxBodyBytes = m_options.maxDownloadBytes;
        request.useCookies = false;
        request.cancel = cancel;
        try {
            HttpResponse response = co_await m_transport->send(request);
            if (!response.isSuccess())
                co_return QImage();
            bytes = response.body;
        } catch (const CancellationError &) {
            throw;
        } catch (const std::exception &) {
            co_return QImage();
        }
    }
    cancel.throwIfCancelled();
    if (!*alive)
        throw CancellationError();

    // Named, not a temporary in the co_await: GCC 12 destroys such
    // temporaries (and their captures) twice.
    QFuture<QImage> decoding = QtConcurrent::run(&ArtworkLoader::decode, bytes, pixels, m_options.allocationLimitMB);
    // The worker has its own copy of the arguments and decode() is static, so it needs nothing
    // from the loader while this waits.
    QImage image = co_await decoding;
    cancel.throwIfCancelled();
    if (!*alive)
        throw CancellationError();
    if (image.isNull())
        co_return QImage();
    // Stored only after a successful decode, so a download that is no picture does not enter the
    // disk cache.
    if (!fromDisk)
        writeDisk(url, bytes);
    // The cache takes ownership of the new image. A 100x100 picture at four bytes a pixel is 40000
    // bytes and costs 39; the minimum of 1 makes tiny ones count as well.
    m_memory.insert(key, new QImage(image), int(std::max<qint64>(1, image.sizeInBytes() / 1024)));
    co_return image;
}
