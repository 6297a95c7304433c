/*
 * Tests how artwork is fetched, cached, decoded and shown, against a transport that answers only
 * when told to. A load goes from the loader into the gate's send(), waits there on a latch, and
 * goes on once the test calls releaseOne() or the request is cancelled. Between those two points a
 * test can read the gate's counters, so limits and cancellation are checked at known moments and
 * not by timing. Bodies are images encoded in memory, and options() hands out a fresh disk folder
 * per call so that cached files don't leak from one test into another.
 */
#include "LookKit/ArtworkView.h"
#include "Platform/ArtworkLoader.h"
#include "Platform/Tasks.h"
#include "support/AsyncTest.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Holds every request until the test releases it, and counts how many are
// open at once. With `honourCancel` false it behaves like a transport whose
// reply arrives although the caller gave up.
class GateTransport : public HttpTransport {
public:
    bool honourCancel = true;
    int open = 0;
    int peak = 0;
    int sent = 0;

    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        ++sent;
        ++open;
        // Taken before the wait, so an overlap that begins and ends between two checks in a test
        // still leaves its mark.
        peak = std::max(peak, open);
        auto latch = std::make_shared<Latch>();
        // Entries stay here after they are answered; a fired latch is what marks one as done.
        m_pending.push_back({request.url, latch});
        // Declared outside the if so that it lives across the co_await; scoped to the if, it would
        // be destroyed before the wait began.
        CancelToken::Registration registration;
        if (honourCancel)
            registration = request.cancel.onCancel([latch] { latch->fire(); });
        co_await *latch;
        // Comes before the throw, so a cancelled request is counted as closed too.
        --open;
        // The latch fires for an answer and for a cancellation alike; only the token tells them
        // apart here.
        if (honourCancel && request.cancel.isCancelled())
            throw CancellationError();
        HttpResponse response;
        response.status = 200;
        response.body = m_body;
        co_return response;
    }

    // The body is read after the latch fires, so requests already open get whatever was set last
    // before their release.
    void setBody(const QByteArray &body) { m_body = body; }
    int waiting() const
    {
        return int(std::count_if(m_pending.begin(), m_pending.end(), [](const auto &p) { return !p.second->isFired(); }));
    }
    // Answers the oldest open request.
    bool releaseOne()
    {
        // Leaves the loop right after firing: the resumed request can free a turn, and the next
        // send() then appends to m_pending, which may invalidate this loop's iterators.
        for (auto &[url, latch] : m_pending) {
            if (!latch->isFired()) {
                latch->fire();
                return true;
            }
        }
        return false;
    }

private:
    std::vector<std::pair<QUrl, std::shared_ptr<Latch>>> m_pending;
    QByteArray m_body;
};

static QByteArray png(QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor(200, 80, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class ArtworkTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_cache;
    // Each call names a new folder, artwork-1, then artwork-2 and so on. A test that needs two
    // loaders on the same disk cache must keep one result and pass it twice.
    ArtworkLoader::Options options(int concurrent = 4) const
    {
        ArtworkLoader::Options result;
        result.maxConcurrent = concurrent;
        result.diskFolder = m_cache.filePath(QStringLiteral("artwork-%1").arg(++m_folders));
        return result;
    }
    mutable int m_folders = 0;

private slots:
    void refusesAddressesOutsideTheWeb_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::newRow("file") << QUrl(QStringLiteral("file:///etc/passwd"));
        QTest::newRow("ftp") << QUrl(QStringLiteral("ftp://example.com/cover.png"));
        QTest::newRow("data") << QUrl(QStringLiteral("data:image/png;base64,AAAA"));
        QTest::newRow("no host") << QUrl(QStringLiteral("http:///cover.png"));
        QTest::newRow("relative") << QUrl(QStringLiteral("/cover.png"));
    }

    void refusesAddressesOutsideTheWeb()
    {
        QFETCH(QUrl, url);
        auto transport = std::make_shared<GateTransport>();
        ArtworkLoader loader(transport, options());
        // Nothing releases the gate in this test, so the load can finish only if the address is
        // refused before it gets to the transport.
        const QImage image = awaitTask(loader.load(url, QSize(64, 64)));
        QVERIFY(image.isNull());
        QCOMPARE(transport->sent, 0);
    }

    void neverExceedsItsConcurrency()
    {
        auto transport = std::make_shared<GateTransport>();
        transport->setBody(png(QSize(8, 8)));
        ArtworkLoader loader(transport, options(2));
        std::vector<TaskHandle<QImage>> loads;
        for (int i = 0; i < 5; ++i) {
            const QUrl url(QStringLiteral("https://art.example/%1.png").arg(i));
            // The address is captured by value because the loop's variable is gone while the load
            // still waits.
            loads.push_back(TaskHandle<QImage>::start([&loader, url](CancelToken cancel) { return loader.load(url, QSize(8, 8), cancel); }));
        }
        // With a limit of 2, five loads leave two open and three waiting for a turn.
        QCOMPARE(transport->open, 2);
        // Each release lets a waiting load send its request in turn, so the loop runs until all
        // five are answered and no unfired latch is left.
        while (transport->releaseOne())
            QVERIFY(transport->open <= 2);
        QVERIFY(waitUntil([&] { return std::all_of(loads.begin(), loads.end(), [](auto &t) { return t.isFinished(); }); }));
        QCOMPARE(transport->peak, 2);
        QCOMPARE(transport->sent, 5);
        for (auto &load : loads)
            QCOMPARE(awaitTask(load.result()).size(), QSize(8, 8));
        QCOMPARE(loader.inFlight(), 0);
    }

    void aCancelledWaiterGivesUpItsTurn()
    {
        auto transport = std::make_shared<GateTransport>();
        transport->setBody(png(QSize(4, 4)));
        ArtworkLoader loader(transport, options(1));
        auto start = [&](int i) {
            const QUrl url(QStringLiteral("https://art.example/%1.png").arg(i));
            return TaskHandle<QImage>::start([&loader, url](CancelToken cancel) { return loader.load(url, QSize(4, 4), cancel); });
        };
        auto first = start(1);
        auto second = start(2);
        auto third = start(3);
        QCOMPARE(transport->sent, 1);
        // The second load has not reached the transport yet, so this cancels a wait for a turn and
        // not an open request.
        second.cancel();
        QVERIFY(second.isFinished());
        transport->releaseOne();
        // The third takes the turn the cancelled second would have had.
        QCOMPARE(transport->sent, 2);
        transport->releaseOne();
        QVERIFY(waitUntil([&] { return third.isFinished() && first.isFinished(); }));
        QVERIFY(!awaitTask(third.result()).isNull());
        // Still 2: the first and third were sent, the cancelled second never was.
        QCOMPARE(transport->sent, 2);
    }

    void aSecondRequestComesFromTheCache_data()
    {
        QTest::addColumn<bool>("newLoader");
        QTest::newRow("memory") << false;
        QTest::newRow("disk") << true;
    }

    void aSecondRequestComesFromTheCache()
    {
        QFETCH(bool, newLoader);
        auto transport = std::make_shared<GateTransport>();
        transport->setBody(png(QSize(300, 150)));
        // Kept in a variable so that the second loader opens the same disk folder as the first.
        const ArtworkLoader::Options opts = options();
        auto loader = std::make_unique<ArtworkLoader>(transport, opts);
        const QUrl url(QStringLiteral("https://art.example/cover.jpg"));
        auto first = TaskHandle<QImage>::start([&](CancelToken cancel) { return loader->load(url, QSize(100, 100), cancel); });
        transport->releaseOne();
        QVERIFY(waitUntil([&] { return first.isFinished(); }));
        // 300 × 150 fitted into 100 × 100 is scaled by a third, the smaller of 100/300 and
        // 100/150, which gives 100 × 50.
        QCOMPARE(awaitTask(first.result()).size(), QSize(100, 50));
        QCOMPARE(transport->sent, 1);

        if (newLoader)
            loader = std::make_unique<ArtworkLoader>(transport, opts);
        else
            QVERIFY(loader->cached(url, QSize(100, 100)).has_value());
        // The gate is not released again, so this load has to be served without the transport.
        const QImage second = awaitTask(loader->load(url, QSize(100, 100)));
        QCOMPARE(second.size(), QSize(100, 50));
        QCOMPARE(transport->sent, 1);
    }

    void decodesWithinLimits_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("scaled down to fit") << png(QSize(400, 200)) << QSize(100, 100) << QSize(100, 50);
        QTest::newRow("never enlarged") << png(QSize(10, 10)) << QSize(100, 100) << QSize(10, 10);
        QTest::newRow("not an image") << QByteArray("<html>nope</html>") << QSize(100, 100) << QSize();
        QTest::newRow("empty") << QByteArray() << QSize(100, 100) << QSize();
        QTest::newRow("over the allocation limit") << png(QSize(1200, 1200)) << QSize(100, 100) << QSize();
    }

    void decodesWithinLimits()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, frame);
        QFETCH(QSize, expected);
        // A 4 MB limit: 1200 × 1200 × 4 bytes is over it, whatever the frame.
        const QImage image = ArtworkLoader::decode(bytes, frame, 4);
        // A null QImage reports a size of 0 × 0 while QSize() is -1 × -1, so a failed decode is
        // mapped to the invalid size the rows expect.
        QCOMPARE(image.isNull() ? QSize() : image.size(), expected);
    }

    void aViewThatIsGoneDropsItsResult()
    {
        auto transport = std::make_shared<GateTransport>();
        transport->honourCancel = false; // the reply arrives anyway
        transport->setBody(png(QSize(64, 64)));
        ArtworkLoader loader(transport, options());
        QWidget window;
        auto *gone = new ArtworkView(QSize(48, 48), 6, &window, &loader);
        auto *kept = new ArtworkView(QSize(48, 48), 6, &window, &loader);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        gone->setUrl(QUrl(QStringLiteral("https://art.example/a.png")));
        kept->setUrl(QUrl(QStringLiteral("https://art.example/b.png")));
        QCOMPARE(transport->waiting(), 2);
        QSignalSpy arrived(kept, &ArtworkView::imageChanged);
        // Deleted while its request is still open. The gate ignores the cancellation here, so the
        // reply for a.png is still to come.
        delete gone;
        // Oldest first: this answers the deleted view's request, the next one the kept view's.
        transport->releaseOne();
        transport->releaseOne();
        QVERIFY(waitUntil([&] { return kept->hasImage(); }));
        // The load whose view is gone must end as well, and not stay counted as in flight.
        QVERIFY(waitUntil([&] { return loader.inFlight() == 0; }));
        QCOMPARE(arrived.count(), 1);
        QCOMPARE(kept->image().size(), QSize(48, 48));
    }

    void aHiddenViewLoadsNothingUntilShown()
    {
        auto transport = std::make_shared<GateTransport>();
        transport->setBody(png(QSize(16, 16)));
        ArtworkLoader loader(transport, options());
        ArtworkView view(QSize(16, 16), 4, nullptr, &loader);
        view.setUrl(QUrl(QStringLiteral("https://art.example/c.png")));
        QCOMPARE(transport->sent, 0);
        view.show();
        QCOMPARE(transport->sent, 1);
        // Hiding cancels the request; showing again asks once more.
        view.hide();
        // The cancellation fires the latch, so send() has already counted itself out.
        QCOMPARE(transport->open, 0);
        view.show();
        QCOMPARE(transport->sent, 2);
        // Skips the first request, whose latch the hiding fired, and answers the second.
        transport->releaseOne();
        QVERIFY(waitUntil([&] { return view.hasImage(); }));
    }
};

QTEST_MAIN(ArtworkTest)
#include "tst_artwork.moc"
