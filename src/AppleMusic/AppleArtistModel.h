#pragma once

#include "AppleMusic/AppleCatalogItem.h"
#include "AppleMusic/AppleMusicFramework.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QUuid>

#include <functional>
#include <optional>

// One titled row of an artist page; its title is its identity.
struct AppleArtistSection {
    QString title;
    QList<AppleCatalogItem> items;

    QString id() const { return title; }
    bool operator==(const AppleArtistSection &) const = default;
};

// The content of one artist page: the artist as the catalogue describes it
// and its non-empty sections in page order.
struct AppleArtistProfile {
    AppleCatalogItem artist;
    QList<AppleArtistSection> sections;

    bool operator==(const AppleArtistProfile &) const = default;

    // Needs access; finds the artist and loads its nine relationships and
    // views in one request. No artist is AppleCatalogError::unavailable.
    static QCoro::Task<AppleArtistProfile> load(AppleMusicFramework *framework, QString name, std::optional<QString> id,
        CancelToken cancel = {});
    // The preview page for `name`, no request: the preview world's artist of
    // that name with its non-empty rows (six for an artist with songs and
    // albums), else an artist of that name with only the playlist and
    // similar-artist rows.
    static AppleArtistProfile demo(const QString &name);
};

// The model of one artist page: the newest load publishes its profile or
// its failure's description; missing access also sets `needsAccess`.
//
// Main thread only; `profile` notifies on every store, the others only when
// they change.
class AppleArtistModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(std::optional<QString> error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool needsAccess READ needsAccess NOTIFY needsAccessChanged)

public:
    using Fetch = std::function<QCoro::Task<AppleArtistProfile>(QString, std::optional<QString>, CancelToken)>;

    // Without a fetch, the page load over the application's Apple Music layer.
    explicit AppleArtistModel(Fetch fetch = {}, QObject *parent = nullptr);

    std::optional<AppleArtistProfile> profile() const { return m_profile; }
    bool loading() const { return m_loading; }
    std::optional<QString> error() const { return m_error; }
    bool needsAccess() const { return m_needsAccess; }

    QCoro::Task<void> load(QString name, std::optional<QString> id, bool demo, CancelToken cancel = {});

signals:
    void profileChanged();
    void loadingChanged();
    void errorChanged();
    void needsAccessChanged();

private:
    void setProfile(const std::optional<AppleArtistProfile> &profile);
    void setLoading(bool loading);
    void setError(const std::optional<QString> &error);
    void setNeedsAccess(bool needsAccess);

    std::optional<AppleArtistProfile> m_profile;
    bool m_loading = false;
    std::optional<QString> m_error;
    bool m_needsAccess = false;
    QUuid m_requestID = QUuid::createUuid();
    Fetch m_fetch;
};
