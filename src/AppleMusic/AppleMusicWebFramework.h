#pragma once

#include "AppleMusic/AppleMusicFramework.h"
#include "Platform/Tasks.h"

#include <QUrl>

#include <memory>

class KeyValueStore;
class SecretStore;

struct AppleMusicWebFrameworkDependencies {
    std::shared_ptr<HttpTransport> transport;
    SecretStore *secrets = nullptr;
    const KeyValueStore *settings = nullptr;
};

// The Apple Music layer over Apple's public Apple Music web API, base address
// the setting "services/appleMusicAPI". The developer token and the music
// user token live in the secret store and in memory only; both headers go
// only to the configured host, over https (http only to a loopback host),
// and redirects are not followed. The access status is read from the secret
// store once, when the layer is made.
class AppleMusicWebFramework : public AppleMusicFramework {
    Q_OBJECT
public:
    using Dependencies = AppleMusicWebFrameworkDependencies;

    static const QString secretService;
    static const QString developerTokenKey;
    static const QString userTokenKey;

    explicit AppleMusicWebFramework(Dependencies dependencies = {}, QObject *parent = nullptr);
    ~AppleMusicWebFramework() override;

    // The layer the application uses, over the desktop keyring.
    static std::shared_ptr<AppleMusicFramework> shared();

    // Finishes when the status has been read from the secret store.
    QCoro::Task<void> ready();

    AuthorizationStatus authorizationStatus() const override { return m_status; }
    QCoro::Task<AuthorizationStatus> requestAuthorization() override;
    QCoro::Task<std::optional<QString>> connectAccess(QByteArray developerToken, QByteArray userToken) override;
    void dismissAuthorizationRequest() override;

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

    // The documented largest batches.
    static constexpr int searchLimit = 25;
    static constexpr int recentlyAddedLimit = 25;
    static constexpr int collectionLimit = 100;
    static constexpr int recommendationsLimit = 30;

private:
    using Query = QList<std::pair<QString, QString>>;
    struct Credentials {
        QByteArray developerToken;
        QByteArray userToken;
    };

    QCoro::Task<void> loadAccess();
    void setStatus(AuthorizationStatus status);
    QUrl apiBase() const;
    bool isAllowedAddress(const QUrl &url) const;
    QUrl address(const QString &path, const Query &query) const;
    Credentials credentials() const;
    QCoro::Task<HttpResponse> send(HttpRequest request, Credentials credentials);
    QCoro::Task<QByteArray> get(QUrl url, CancelToken cancel);
    QCoro::Task<QString> storefront(CancelToken cancel);
    QCoro::Task<QString> catalogPath(QString rest, CancelToken cancel);
    QCoro::Task<AppleMusicCollection> collection(QString path, Query query, int maxLimit, CancelToken cancel);
    QCoro::Task<AppleMusicSearchResults> search(QString path, QString term, QStringList types, int limit,
        CancelToken cancel);

    std::shared_ptr<HttpTransport> m_transport;
    SecretStore *m_secrets;
    const KeyValueStore *m_settings;
    AuthorizationStatus m_status = AuthorizationStatus::notDetermined;
    QByteArray m_developerToken;
    QByteArray m_userToken;
    bool m_connected = false;
    std::optional<QString> m_storefront;
    TaskHandle<void> m_loading;
    std::shared_ptr<Latch> m_pendingAuthorization;
};

// Decoders of the web API's replies; each fails with DecodingError on a
// value of the wrong type or a missing required key.
namespace AppleMusicWebDecoding {
AppleMusicItem item(const QJsonValue &value, int depth = 0);
// {"data": [...], "next": "..."}; a "next" that is not a root-relative path
// fails the reply.
AppleMusicCollection collection(const QJsonObject &object, int maxLimit, const QString &resultsKey = {}, int depth = 0);
// {"results": {"<type>": {"data": [...], "next": "..."}}}
AppleMusicSearchResults searchResults(const QJsonObject &object, int maxLimit);
// A path of the same host ("/v1/…"), never "//host" or an absolute address.
bool isRootRelativePath(const QString &text);
} // namespace AppleMusicWebDecoding
