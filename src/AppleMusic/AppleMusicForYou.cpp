/*
 * Turns personal recommendations into the shelves of the For You tab and publishes them through a
 * model. The namespace functions page through the recommendations, convert each into a group and
 * arrange all groups into shelves without repeating an item. The model runs that work, or the
 * preview's version of it, through a replaceable fetch function. Each load that starts takes a new
 * request id, and after the fetch only the load whose id is still current may change the model.
 */
#include "AppleMusic/AppleMusicForYou.h"

#include "AppleMusic/AppleMusicCatalog.h"
#include "AppleMusic/AppleMusicPreview.h"
#include "AppleMusic/AppleMusicWebFramework.h"
#include "Platform/AssignIfChanged.h"

#include <QPointer>

// One fixed line for every failure; the text of the exception itself isn't shown.
const QString AppleForYouModel::failureText =
    QStringLiteral("Your recommendations couldn’t load. Check Apple Music access and try again.");

namespace {

const QString appleMusic = QStringLiteral("Apple Music");

AppleRecommendationGroup demoGroup()
{
    const AppleMusicPreview::Recommendation made = AppleMusicPreview::recommendation();
    return AppleRecommendationGroup{made.id, made.title, std::nullopt, made.items, made.personalMixIDs};
}

} // namespace

// Elements other than albums, playlists and stations are dropped. Without a "contents"
// relationship the group has no items, and sections() then gives it no shelf.
AppleRecommendationGroup AppleMusicForYou::group(const AppleMusicItem &recommendation)
{
    AppleRecommendationGroup group;
    group.id = recommendation.id;
    group.title = recommendation.name.isEmpty() ? QStringLiteral("Recommended for You") : recommendation.name;
    group.reason = recommendation.reason;
    if (const AppleMusicCollection *contents = recommendation.relationship(QStringLiteral("contents"))) {
        for (const AppleMusicItem &element : contents->items) {
            switch (element.type) {
            case AppleMusicItem::Type::album:
                group.items.append(AppleMusicCatalog::albumItem(element));
                break;
            case AppleMusicItem::Type::playlist:
                group.items.append(AppleMusicCatalog::playlistItem(element));
                // Replay playlists count as mixes too. sections() compares the ids gathered here
                // with each item's catalogID.
                if (element.playlistType == QLatin1String("personal-mix")
                    || element.playlistType == QLatin1String("replay"))
                    group.personalMixIDs.insert(element.id);
                break;
            case AppleMusicItem::Type::station:
                group.items.append(AppleMusicCatalog::stationItem(element));
                break;
            default:
                break;
            }
        }
    }
    return group;
}

QList<AppleForYouSection> AppleMusicForYou::sections(const QList<AppleRecommendationGroup> &groups)
{
    // Shared by all calls of keep(), so the order of those calls decides which shelf gets an item.
    // Take group A with album X and mix M, and group B with M and station S: the shelves are M,
    // then S, then A with X. B has nothing left and gets no shelf.
    QSet<QString> shown;
    auto keep = [&shown](const QList<AppleCatalogItem> &candidates) {
        QList<AppleCatalogItem> kept;
        for (const AppleCatalogItem &item : candidates) {
            if (!shown.contains(item.id())) {
                shown.insert(item.id());
                kept.append(item);
            }
        }
        return kept;
    };
    QList<AppleCatalogItem> mixes;
    QList<AppleCatalogItem> stations;
    // Mixes are gathered from all groups before any group gets its own shelf; otherwise an early
    // group would claim a mix first.
    for (const AppleRecommendationGroup &group : groups) {
        for (const AppleCatalogItem &item : group.items) {
            if (item.kind == AppleCatalogItem::Kind::playlist && group.personalMixIDs.contains(item.catalogID))
                mixes.append(item);
        }
    }
    mixes = keep(mixes);
    for (const AppleRecommendationGroup &group : groups) {
        for (const AppleCatalogItem &item : group.items) {
            if (item.kind == AppleCatalogItem::Kind::station)
                stations.append(item);
        }
    }
    stations = keep(stations);
    QList<AppleForYouSection> result;
    if (!mixes.isEmpty())
        result.append({QStringLiteral("personal-mixes"), QStringLiteral("Playlists Made for You"),
            QStringLiteral("Your mixes from Apple Music"), mixes});
    if (!stations.isEmpty())
        result.append({QStringLiteral("personal-stations"), QStringLiteral("Stations for You"), std::nullopt, stations});
    for (const AppleRecommendationGroup &group : groups) {
        // No filter by kind is needed: mixes and stations are already in `shown` and drop out
        // here.
        const QList<AppleCatalogItem> items = keep(group.items);
        if (!items.isEmpty())
            result.append({group.id, group.title, group.reason, items});
    }
    return result;
}

QList<AppleForYouSection> AppleMusicForYou::demo() { return sections({demoGroup()}); }

// The raw pointer is used again after each suspension, so the framework must outlive the task.
QCoro::Task<QList<AppleForYouSection>> AppleMusicForYou::load(AppleMusicFramework *framework, CancelToken cancel)
{
    if (framework->authorizationStatus() != AppleMusicFramework::AuthorizationStatus::authorized)
        throw AppleCatalogError::accessRequired();
    AppleMusicCollection page = co_await framework->recommendations(pageSize, cancel);
    QList<AppleRecommendationGroup> groups;
    QSet<QString> seen;
    while (true) {
        for (const AppleMusicItem &recommendation : page.items) {
            if (recommendation.type == AppleMusicItem::Type::recommendation)
                groups.append(group(recommendation));
        }
        // A service that hands out the same page again would never end.
        if (!page.next || seen.contains(*page.next))
            break;
        // Remembers each link before following it. If the pages' links run a, b, a, the third page
        // is still collected and then the loop ends.
        seen.insert(*page.next);
        cancel.throwIfCancelled();
        const auto following = co_await framework->nextBatch(page, pageSize, cancel);
        if (!following)
            break;
        page = *following;
    }
    // Runs once over the groups of all pages, as an item may repeat across pages.
    co_return sections(groups);
}

AppleForYouModel::AppleForYouModel(Fetch fetch, QObject *parent) : QObject(parent), m_fetch(std::move(fetch))
{
    if (!m_fetch) {
        m_fetch = [](CancelToken cancel) -> QCoro::Task<QList<AppleForYouSection>> {
            const auto framework = AppleMusicWebFramework::shared();
            co_return co_await AppleMusicForYou::load(framework.get(), cancel);
        };
    }
}

QCoro::Task<void> AppleForYouModel::load(bool demo, std::optional<QString> refreshKey, CancelToken cancel)
{
    std::optional<QString> key;
    // The mode is part of the key, so "true|k" and "false|k" differ and preview shelves never
    // stand in for real ones.
    if (refreshKey)
        key = (demo ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char('|') + *refreshKey;
    // Without a refresh key the load always runs. After a failure it runs as well, even with the
    // key of the shelves still on display.
    if (key && key == m_cachedRequestKey && !m_error)
        co_return;
    const QUuid request = QUuid::createUuid();
    m_requestID = request;
    setLoading(true);
    setError(std::nullopt);
    // The model may be destroyed while the fetch is suspended. From there on its members are
    // reached only through `self`, after current() has confirmed that it lives and that no newer
    // load has begun.
    QPointer<AppleForYouModel> self(this);
    auto current = [self, request] { return self && self->m_requestID == request; };
    try {
        QList<AppleForYouSection> shelves;
        if (demo) {
            shelves = AppleMusicForYou::demo();
        } else {
            // The copy lives in this coroutine's frame, so the function object stays alive during
            // the fetch even if the model goes.
            Fetch fetch = m_fetch;
            shelves = co_await fetch(cancel);
        }
        if (!cancel.isCancelled() && current()) {
            // Shelves and key are stored before the signal, so a slot that asks for the same key
            // again returns early.
            self->m_sections = shelves;
            self->m_cachedRequestKey = key;
            emit self->sectionsChanged();
        }
    } catch (const CancellationError &) {
    } catch (const std::exception &) {
        // Cancellation has its own handler above and stays silent; only a real failure of the
        // current load shows the line. The old shelves remain.
        if (!cancel.isCancelled() && current())
            self->setError(failureText);
    }
    // Also reached after a cancelled or failed load. A superseded one leaves the flag to the newer
    // load, which is still running or has cleared it itself.
    if (current())
        self->setLoading(false);
}

void AppleForYouModel::setLoading(bool loading)
{
    if (assignIfChanged(m_loading, loading))
        emit loadingChanged();
}

// Each load that starts clears the error, which emits nothing if none was shown.
void AppleForYouModel::setError(const std::optional<QString> &error)
{
    if (assignIfChanged(m_error, error))
        emit errorChanged();
}
