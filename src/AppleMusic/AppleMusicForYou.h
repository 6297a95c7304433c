#pragma once

#include "AppleMusic/AppleCatalogItem.h"
#include "AppleMusic/AppleMusicFramework.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <functional>
#include <optional>

// One personal recommendation: its albums, playlists and stations, and which
// of its playlists are personal mixes or replay playlists.
struct AppleRecommendationGroup {
    QString id;
    QString title;
    std::optional<QString> reason;
    QList<AppleCatalogItem> items;
    QSet<QString> personalMixIDs;
};

// One shelf of the For You tab.
struct AppleForYouSection {
    QString id;
    QString title;
    std::optional<QString> subtitle;
    QList<AppleCatalogItem> items;

    bool operator==(const AppleForYouSection &) const = default;
};

// The user's recommendations as shelves: personal mixes, then stations, then
// one shelf per recommendation; each item on the first shelf that holds it.
namespace AppleMusicForYou {

constexpr int pageSize = 25;

// Every page of recommendations, then the shelves. Without access it fails
// with AppleCatalogError::accessRequired; a cancellation between pages
// stops it; a `next` already seen ends the paging.
QCoro::Task<QList<AppleForYouSection>> load(AppleMusicFramework *framework, CancelToken cancel = {});
AppleRecommendationGroup group(const AppleMusicItem &recommendation);
QList<AppleForYouSection> sections(const QList<AppleRecommendationGroup> &groups);
// The preview shelves.
QList<AppleForYouSection> demo();

} // namespace AppleMusicForYou

// The For You tab's shelves, loading flag and failure line. A load with the
// request key of the last published result (and no failure shown) does
// nothing; the newest load wins; shelves are replaced only by a newer
// successful load.
//
// Main thread only; `sections` notifies on every store, the others only when
// they change.
class AppleForYouModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<AppleForYouSection> sections READ sections NOTIFY sectionsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(std::optional<QString> error READ error NOTIFY errorChanged)

public:
    using Fetch = std::function<QCoro::Task<QList<AppleForYouSection>>(CancelToken)>;

    // Without a fetch, the recommendations of the application's Apple Music layer.
    explicit AppleForYouModel(Fetch fetch = {}, QObject *parent = nullptr);

    QList<AppleForYouSection> sections() const { return m_sections; }
    bool loading() const { return m_loading; }
    std::optional<QString> error() const { return m_error; }

    QCoro::Task<void> load(bool demo, std::optional<QString> refreshKey, CancelToken cancel = {});

    static const QString failureText;

signals:
    void sectionsChanged();
    void loadingChanged();
    void errorChanged();

private:
    void setLoading(bool loading);
    void setError(const std::optional<QString> &error);

    QList<AppleForYouSection> m_sections;
    bool m_loading = false;
    std::optional<QString> m_error;
    QUuid m_requestID = QUuid::createUuid();
    std::optional<QString> m_cachedRequestKey;
    Fetch m_fetch;
};
