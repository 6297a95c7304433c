#pragma once

#include "AppleMusic/AppleMusicFramework.h"
#include "Platform/Tasks.h"

#include <QHash>

#include <exception>
#include <memory>

// An in-memory Apple Music layer for model tests. Each call is recorded as
// one line ("searchCatalog beatles|artists,songs|10", "libraryCollection
// albums|50", "nextBatch /v1/…|50", …) and answered from the replies scripted
// for that line; an unscripted call fails with AppleCatalogError unavailable.
// A call whose line is held waits until its latch fires, so a test decides
// the order in which calls finish.
class FakeAppleMusicFramework : public AppleMusicFramework {
    Q_OBJECT
public:
    using AppleMusicFramework::AppleMusicFramework;

    AuthorizationStatus status = AuthorizationStatus::authorized;
    AuthorizationStatus statusAfterRequest = AuthorizationStatus::authorized;
    // When set, an authorisation request waits for it before it answers.
    std::shared_ptr<Latch> authorizationGate;

    QStringList calls;
    QHash<QString, AppleMusicSearchResults> searchReplies;
    QHash<QString, std::optional<AppleMusicItem>> resourceReplies;
    QHash<QString, AppleMusicCollection> collectionReplies;
    QHash<QString, std::optional<AppleMusicCollection>> nextReplies;
    QHash<QString, QByteArray> dataReplies;
    QHash<QString, std::exception_ptr> failures;

    // Makes the call with this line wait for the returned latch.
    std::shared_ptr<Latch> hold(const QString &line);
    int running() const { return m_running; }
    int mostRunning() const { return m_mostRunning; }

    AuthorizationStatus authorizationStatus() const override { return status; }
    QCoro::Task<AuthorizationStatus> requestAuthorization() override;
    QCoro::Task<std::optional<QString>> connectAccess(QByteArray developerToken, QByteArray userToken) override;

    QCoro::Task<AppleMusicSearchResults> searchCatalog(QString term, QStringList types, int limit,
        CancelToken cancel = {}) override;
    QCoro::Task<std::optional<AppleMusicItem>> catalogResource(QString type, QString id, QStringList relationships = {},
        QStringList views = {}, CancelToken cancel = {}) override;
    QCoro::Task<AppleMusicCollection> relationship(Source source, QString type, QString id, QString relationship,
        int limit, CancelToken cancel = {}) override;
    QCoro::Task<AppleMusicCollection> libraryCollection(QString type, int limit, CancelToken cancel = {}) override;
    QCoro::Task<AppleMusicCollection> recentlyAdded(int limit, CancelToken cancel = {}) override;
    QCoro::Task<AppleMusicSearchResults> searchLibrary(QString term, QStringList types, int limit,
        CancelToken cancel = {}) override;
    QCoro::Task<AppleMusicCollection> recommendations(int limit, CancelToken cancel = {}) override;
    QCoro::Task<std::optional<AppleMusicCollection>> nextBatch(AppleMusicCollection collection, int limit,
        CancelToken cancel = {}) override;
    QCoro::Task<QByteArray> dataRequest(HttpRequest request) override;

    static AppleMusicItem item(AppleMusicItem::Type type, const QString &apiType, const QString &id,
        const QString &name, const std::optional<QString> &artistName = std::nullopt);
    static AppleMusicCollection collection(std::vector<AppleMusicItem> items, const std::optional<QString> &next = {});

private:
    // Records the line, waits while it is held, and throws its failure.
    QCoro::Task<void> enter(QString line, CancelToken cancel);
    template <typename Map> static auto replyFor(const Map &map, const QString &line);

    QHash<QString, std::shared_ptr<Latch>> m_held;
    int m_running = 0;
    int m_mostRunning = 0;
};
