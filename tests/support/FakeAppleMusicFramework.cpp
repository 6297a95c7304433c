/*
 * Answers Apple Music calls from replies a test has scripted, without a network. The catalogue,
 * library and data calls build one text line from their arguments, pass it to enter and then look
 * up the same line through replyFor. That line is the shared key of calls, m_held, failures and
 * the reply tables, so a change to its spelling breaks the scripts written for it. Delays,
 * cancellation and scripted failures come first, in enter, and the reply is looked up last.
 * Authorisation and connectAccess record themselves but skip enter, so holds and failures don't
 * reach them.
 */
#include "support/FakeAppleMusicFramework.h"

#include "AppleMusic/AppleCatalogItem.h"

#include <QPointer>

// Holding a line again replaces the latch for later calls, while calls already waiting keep the
// one they took.
std::shared_ptr<Latch> FakeAppleMusicFramework::hold(const QString &line)
{
    auto latch = std::make_shared<Latch>();
    m_held.insert(line, latch);
    return latch;
}

// A missing line throws, so a stored empty optional stays distinct from it: the first means
// unscripted, the second is a valid "nothing there" answer.
template <typename Map> auto FakeAppleMusicFramework::replyFor(const Map &map, const QString &line)
{
    const auto it = map.constFind(line);
    if (it == map.constEnd())
        throw AppleCatalogError::unavailable();
    return *it;
}

// The arguments are taken by value because the coroutine still uses them after it has been
// suspended.
QCoro::Task<void> FakeAppleMusicFramework::enter(QString line, CancelToken cancel)
{
    // A call cancelled beforehand throws here and so leaves no entry in calls.
    cancel.throwIfCancelled();
    calls.append(line);
    QPointer<FakeAppleMusicFramework> self(this);
    if (auto latch = m_held.value(line)) {
        // Only held calls are counted, so mostRunning is the peak number that waited at the same
        // time.
        ++m_running;
        m_mostRunning = std::max(m_mostRunning, m_running);
        // Cancelling fires the latch to end the wait; the second throwIfCancelled then tells
        // cancellation from a normal release.
        auto registration = cancel.onCancel([latch] { latch->fire(); });
        co_await *latch;
        // The count drops before the cancellation check can throw, and only if the fake outlived
        // the wait.
        if (self)
            --self->m_running;
        cancel.throwIfCancelled();
    }
    if (self) {
        if (const auto failure = self->failures.value(line))
            std::rethrow_exception(failure);
    }
}

QCoro::Task<AppleMusicFramework::AuthorizationStatus> FakeAppleMusicFramework::requestAuthorization()
{
    calls.append(QStringLiteral("requestAuthorization"));
    QPointer<FakeAppleMusicFramework> self(this);
    if (auto gate = authorizationGate) {
        co_await *gate;
        if (!self)
            co_return AuthorizationStatus::notDetermined;
    }
    // The signal is sent only on a real change, after status is updated, so slots read the new
    // value. A second request with the same statusAfterRequest emits nothing.
    if (status != statusAfterRequest) {
        status = statusAfterRequest;
        emit authorizationStatusChanged();
    }
    co_return copyOf(status);
}

QCoro::Task<std::optional<QString>> FakeAppleMusicFramework::connectAccess(QByteArray, QByteArray)
{
    calls.append(QStringLiteral("connectAccess"));
    co_return std::nullopt;
}

QCoro::Task<AppleMusicSearchResults> FakeAppleMusicFramework::searchCatalog(QString term, QStringList types,
    int limit, CancelToken cancel)
{
    const QString line = QStringLiteral("searchCatalog %1|%2|%3").arg(term, types.join(QLatin1Char(','))).arg(limit);
    co_await enter(line, cancel);
    co_return replyFor(searchReplies, line);
}

QCoro::Task<std::optional<AppleMusicItem>> FakeAppleMusicFramework::catalogResource(QString type, QString id,
    QStringList relationships, QStringList views, CancelToken cancel)
{
    // Empty lists still leave their bars: type albums, id 1 and no lists give "catalogResource
    // albums/1||".
    const QString line = QStringLiteral("catalogResource %1/%2|%3|%4")
                             .arg(type, id, relationships.join(QLatin1Char(',')), views.join(QLatin1Char(',')));
    co_await enter(line, cancel);
    co_return replyFor(resourceReplies, line);
}

QCoro::Task<AppleMusicCollection> FakeAppleMusicFramework::relationship(Source source, QString type, QString id,
    QString relationship, int limit, CancelToken cancel)
{
    const QString line = QStringLiteral("relationship %1 %2/%3/%4|%5")
                             .arg(source == Source::catalog ? QStringLiteral("catalog") : QStringLiteral("library"),
                                 type, id, relationship)
                             .arg(limit);
    co_await enter(line, cancel);
    co_return replyFor(collectionReplies, line);
}

QCoro::Task<AppleMusicCollection> FakeAppleMusicFramework::libraryCollection(QString type, int limit,
    CancelToken cancel)
{
    const QString line = QStringLiteral("libraryCollection %1|%2").arg(type).arg(limit);
    co_await enter(line, cancel);
    co_return replyFor(collectionReplies, line);
}

QCoro::Task<AppleMusicCollection> FakeAppleMusicFramework::recentlyAdded(int limit, CancelToken cancel)
{
    const QString line = QStringLiteral("recentlyAdded %1").arg(limit);
    co_await enter(line, cancel);
    co_return replyFor(collectionReplies, line);
}

QCoro::Task<AppleMusicSearchResults> FakeAppleMusicFramework::searchLibrary(QString term, QStringList types,
    int limit, CancelToken cancel)
{
    const QString line = QStringLiteral("searchLibrary %1|%2|%3").arg(term, types.join(QLatin1Char(','))).arg(limit);
    co_await enter(line, cancel);
    co_return replyFor(searchReplies, line);
}

QCoro::Task<AppleMusicCollection> FakeAppleMusicFramework::recommendations(int limit, CancelToken cancel)
{
    const QString line = QStringLiteral("recommendations %1").arg(limit);
    co_await enter(line, cancel);
    co_return replyFor(collectionReplies, line);
}

QCoro::Task<std::optional<AppleMusicCollection>> FakeAppleMusicFramework::nextBatch(AppleMusicCollection collection,
    int limit, CancelToken cancel)
{
    // The last page ends here before enter, so it is neither recorded nor held.
    if (!collection.next)
        co_return std::nullopt;
    const QString line = QStringLiteral("nextBatch %1|%2").arg(*collection.next).arg(limit);
    co_await enter(line, cancel);
    co_return replyFor(nextReplies, line);
}

QCoro::Task<QByteArray> FakeAppleMusicFramework::dataRequest(HttpRequest request)
{
    // The query is left out and the path stays encoded: "/v1/a%20b?limit=5" gives "dataRequest
    // /v1/a%20b".
    const QString line = QStringLiteral("dataRequest ") + request.url.path(QUrl::FullyEncoded);
    co_await enter(line, request.cancel);
    co_return replyFor(dataReplies, line);
}

AppleMusicItem FakeAppleMusicFramework::item(AppleMusicItem::Type type, const QString &apiType, const QString &id,
    const QString &name, const std::optional<QString> &artistName)
{
    AppleMusicItem item;
    item.type = type;
    item.apiType = apiType;
    item.id = id;
    item.name = name;
    item.artistName = artistName;
    return item;
}

AppleMusicCollection FakeAppleMusicFramework::collection(std::vector<AppleMusicItem> items,
    const std::optional<QString> &next)
{
    AppleMusicCollection collection;
    collection.items = std::move(items);
    collection.next = next;
    return collection;
}
