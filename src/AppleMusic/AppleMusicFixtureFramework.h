#pragma once

#include "AppleMusic/AppleMusicFramework.h"

// The Apple Music layer of preview mode: always authorised, it answers every
// operation from the preview world (AppleMusicPreview) that the preview panes
// show, and sends nothing.
class AppleMusicFixtureFramework : public AppleMusicFramework {
    Q_OBJECT
public:
    using AppleMusicFramework::AppleMusicFramework;

    AuthorizationStatus authorizationStatus() const override { return AuthorizationStatus::authorized; }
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

    // Every resource of a web API type ("songs", "library-albums",
    // "personal-recommendation", …) that a request can reach, without
    // relationships or views.
    static QList<AppleMusicItem> resources(const QString &type);
};
