#pragma once

#include "AppleMusic/AppleMusicItems.h"
#include "Platform/Cancellation.h"
#include "Platform/DescribedError.h"
#include "Platform/HttpTransport.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// A request of the Apple Music layer that failed: the service answered with
// a status outside 2xx (its body is never read), or the request was refused
// before anything was sent (an address that is not the configured service,
// an unusable id). Its description never names a token or an address.
class AppleMusicRequestError : public DescribedError {
public:
    enum class Kind { status, refusedAddress, invalidIdentifier };

    static AppleMusicRequestError withStatus(int status) { return AppleMusicRequestError(Kind::status, status); }
    static AppleMusicRequestError refusedAddress() { return AppleMusicRequestError(Kind::refusedAddress, 0); }
    static AppleMusicRequestError invalidIdentifier() { return AppleMusicRequestError(Kind::invalidIdentifier, 0); }

    Kind kind() const { return m_kind; }
    // The HTTP status; 0 when nothing was sent.
    int status() const { return m_status; }
    QString description() const override;
    const char *what() const noexcept override;

private:
    AppleMusicRequestError(Kind kind, int status) : m_kind(kind), m_status(status) {}
    Kind m_kind;
    int m_status;
};

// The operations of Apple Music the rest of the program uses: access, the
// catalogue, the library, recommendations and signed requests to the web
// API. Type names are the web API's ("songs", "library-albums", …). Limits
// above an endpoint's documented maximum are clamped to it. Every failure
// reaches the caller unchanged; nothing is retried.
//
// Lives on the main thread; the status change signal fires only when the
// status changes.
class AppleMusicFramework : public QObject {
    Q_OBJECT
public:
    enum class AuthorizationStatus { notDetermined, denied, restricted, authorized };
    enum class Source { catalog, library };

    using QObject::QObject;

    // Read synchronously; only `authorized` counts as access.
    virtual AuthorizationStatus authorizationStatus() const = 0;
    // Asks the user to connect Apple Music and yields the status after.
    virtual QCoro::Task<AuthorizationStatus> requestAuthorization() = 0;
    // Checks a developer token and a music user token with the service and
    // keeps them; absent on success, else the sentence that says why not.
    virtual QCoro::Task<std::optional<QString>> connectAccess(QByteArray developerToken, QByteArray userToken) = 0;
    // Ends a pending authorisation request without new tokens.
    virtual void dismissAuthorizationRequest() {}

    // Catalogue search: one group per type asked for.
    virtual QCoro::Task<AppleMusicSearchResults> searchCatalog(QString term, QStringList types, int limit,
        CancelToken cancel = {}) = 0;
    // One catalogue resource with the named relationships and views; absent
    // when the service has no such item.
    virtual QCoro::Task<std::optional<AppleMusicItem>> catalogResource(QString type, QString id,
        QStringList relationships = {}, QStringList views = {}, CancelToken cancel = {}) = 0;
    // A relationship of a catalogue or library resource as a collection
    // ("albums"/id/"tracks", "library-artists"/id/"albums", …).
    virtual QCoro::Task<AppleMusicCollection> relationship(Source source, QString type, QString id,
        QString relationship, int limit, CancelToken cancel = {}) = 0;

    // A library collection ("albums", "playlists", "artists", "songs") in
    // the service's order.
    virtual QCoro::Task<AppleMusicCollection> libraryCollection(QString type, int limit, CancelToken cancel = {}) = 0;
    // The library's recently added resources, newest first.
    virtual QCoro::Task<AppleMusicCollection> recentlyAdded(int limit, CancelToken cancel = {}) = 0;
    // Library search: one group per type asked for ("library-songs", …).
    virtual QCoro::Task<AppleMusicSearchResults> searchLibrary(QString term, QStringList types, int limit,
        CancelToken cancel = {}) = 0;

    // The user's personal recommendations.
    virtual QCoro::Task<AppleMusicCollection> recommendations(int limit, CancelToken cancel = {}) = 0;

    // The batch after `collection`; absent when it has none.
    virtual QCoro::Task<std::optional<AppleMusicCollection>> nextBatch(AppleMusicCollection collection, int limit,
        CancelToken cancel = {}) = 0;

    // Sends a request to the web API with the user's credentials added and
    // returns the reply body; a status outside 2xx fails with
    // AppleMusicRequestError.
    virtual QCoro::Task<QByteArray> dataRequest(HttpRequest request) = 0;

signals:
    void authorizationStatusChanged();
    // An authorisation request waits for the user to connect Apple Music.
    void authorizationRequested();
};
