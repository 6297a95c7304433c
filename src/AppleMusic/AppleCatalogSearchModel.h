#pragma once

#include "AppleMusic/AppleCatalogItem.h"
#include "Platform/Cancellation.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QUuid>

#include <functional>
#include <optional>

class Clock;

// One list of catalogue search results: the items, whether a search waits
// or runs, its failure line and whether Apple Music access is missing. A
// load clears the list at once, waits 0.35 s, searches, and publishes only
// while it is still the newest load and its task was not cancelled.
//
// Main thread only; each property notifies only when its value changes.
class AppleCatalogSearchModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<AppleCatalogItem> items READ items NOTIFY itemsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(std::optional<QString> error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool needsAccess READ needsAccess NOTIFY needsAccessChanged)

public:
    // (term, filter, artist id, artist only, cancellation) -> items.
    using Search = std::function<QCoro::Task<QList<AppleCatalogItem>>(QString, AppleCatalogFilter,
        std::optional<QString>, bool, CancelToken)>;

    // Without a search, the catalogue search over the application's Apple
    // Music layer and the iTunes service; without a clock, the system's.
    explicit AppleCatalogSearchModel(Search search = {}, Clock *clock = nullptr, QObject *parent = nullptr);

    QList<AppleCatalogItem> items() const { return m_items; }
    bool loading() const { return m_loading; }
    std::optional<QString> error() const { return m_error; }
    bool needsAccess() const { return m_needsAccess; }

    QCoro::Task<void> load(QString term, AppleCatalogFilter filter, std::optional<QString> artistID, bool artistOnly,
        bool demo, CancelToken cancel = {});

    // The preview fixture: the preview world's catalogue (AppleMusicPreview).
    static const QList<AppleCatalogItem> &demoItems();

    static const QString failureText;

signals:
    void itemsChanged();
    void loadingChanged();
    void errorChanged();
    void needsAccessChanged();

private:
    void setItems(const QList<AppleCatalogItem> &items);
    void setLoading(bool loading);
    void setError(const std::optional<QString> &error);
    void setNeedsAccess(bool needsAccess);
    static QList<AppleCatalogItem> demoResults(const QString &term, AppleCatalogFilter filter, bool artistOnly);

    QList<AppleCatalogItem> m_items;
    bool m_loading = false;
    std::optional<QString> m_error;
    bool m_needsAccess = false;
    QUuid m_requestID = QUuid::createUuid();
    Search m_search;
    Clock &m_clock;
};
