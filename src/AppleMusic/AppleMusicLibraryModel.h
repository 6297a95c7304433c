#pragma once

#include "AppleMusic/AppleLibraryItem.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QUuid>

#include <functional>
#include <optional>

class Clock;

// A paged list of Apple Music items: the first page of a library section or
// search (`load`, skipped when its request key is unchanged after a clean
// load), the first page of any source (`loadPage`), and the following page
// appended without repeats (`loadMore`). The newest first page wins.
//
// Main thread only; each property notifies only when its value changes.
class AppleMusicLibraryModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<AppleLibraryItem> items READ items NOTIFY itemsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY loadingMoreChanged)
    Q_PROPERTY(std::optional<QString> error READ error NOTIFY errorChanged)

public:
    using Source = std::function<QCoro::Task<AppleLibraryPage>(CancelToken)>;
    using Fetch = std::function<QCoro::Task<AppleLibraryPage>(AppleLibrarySection, QString, CancelToken)>;

    // Without a fetch, the library requests over the application's Apple
    // Music layer; without a clock, the system's.
    explicit AppleMusicLibraryModel(Fetch fetch = {}, Clock *clock = nullptr, QObject *parent = nullptr);

    QList<AppleLibraryItem> items() const { return m_items; }
    bool loading() const { return m_loading; }
    bool loadingMore() const { return m_loadingMore; }
    std::optional<QString> error() const { return m_error; }
    // Whether a following page can be asked for.
    bool hasMore() const { return bool(m_next); }

    QCoro::Task<void> load(AppleLibrarySection section, QString query, bool demo, std::optional<QString> refreshKey,
        CancelToken cancel = {});
    QCoro::Task<void> loadPage(Source source, CancelToken cancel = {});
    QCoro::Task<void> loadMore(CancelToken cancel = {});

    static const QString failureText;
    static const QString moreFailureText;

signals:
    void itemsChanged();
    void loadingChanged();
    void loadingMoreChanged();
    void errorChanged();
    void nextChanged();

private:
    void setItems(const QList<AppleLibraryItem> &items);
    void setLoading(bool loading);
    void setLoadingMore(bool loadingMore);
    void setError(const std::optional<QString> &error);
    void setNext(AppleLibraryPage::Next next);
    static AppleLibraryPage demoPage(AppleLibrarySection section, const QString &term);

    QList<AppleLibraryItem> m_items;
    bool m_loading = false;
    bool m_loadingMore = false;
    std::optional<QString> m_error;
    AppleLibraryPage::Next m_next;
    QUuid m_requestID = QUuid::createUuid();
    std::optional<QString> m_cachedRequestKey;
    QUuid m_cacheRequestID = QUuid::createUuid();
    Fetch m_fetch;
    Clock &m_clock;
};
