/*
 * Runs a delayed catalogue search and publishes its items, loading state and failure. Each load
 * clears the earlier outcome, waits 350 ms, then takes its items from the preview catalogue or
 * from the search function given at construction. A result is published only if the load's request
 * id is still the newest and its token is not cancelled, so an older search cannot overwrite a
 * newer one. The setters signal only real changes.
 */
#include "AppleMusic/AppleCatalogSearchModel.h"

#include "AppleMusic/AppleMusicCatalog.h"
#include "AppleMusic/AppleMusicPreview.h"
#include "AppleMusic/AppleMusicWebFramework.h"
#include "Platform/AssignIfChanged.h"
#include "Platform/Clock.h"
#include "Platform/HttpTransport.h"

#include <QPointer>

using namespace std::chrono_literals;

// Stands in for the error's own text on every failure except missing access, which is shown
// through needsAccess.
const QString AppleCatalogSearchModel::failureText = QStringLiteral(
    "Apple Music couldn’t load. Check your connection and try again, or open the search in Apple Music.");

namespace {

// Used for the demo items only; a live search hands the filter on to the catalogue.
bool kindMatches(AppleCatalogFilter filter, AppleCatalogItem::Kind kind)
{
    switch (filter) {
    case AppleCatalogFilter::all:
        return true;
    case AppleCatalogFilter::songs:
        return kind == AppleCatalogItem::Kind::song;
    case AppleCatalogFilter::artists:
        return kind == AppleCatalogItem::Kind::artist;
    case AppleCatalogFilter::albums:
        return kind == AppleCatalogItem::Kind::album;
    case AppleCatalogFilter::playlists:
        return kind == AppleCatalogItem::Kind::playlist;
    case AppleCatalogFilter::stations:
        return kind == AppleCatalogItem::Kind::station;
    }
    return false;
}

AppleCatalogSearchModel::Search defaultSearch()
{
    return [](QString term, AppleCatalogFilter filter, std::optional<QString> artistID, bool artistOnly,
               CancelToken cancel) -> QCoro::Task<QList<AppleCatalogItem>> {
        // The context receives only what get() returns, so this local keeps the framework handle
        // in the coroutine frame until the search has ended.
        const auto framework = AppleMusicWebFramework::shared();
        AppleMusicCatalogContext context;
        context.framework = framework.get();
        context.transport = HttpTransport::shared();
        context.cancel = cancel;
        co_return co_await AppleMusicCatalog::search(term, filter, artistID, artistOnly, context);
    };
}

} // namespace

// As the clock is held by reference, one that is passed in must outlive the model.
AppleCatalogSearchModel::AppleCatalogSearchModel(Search search, Clock *clock, QObject *parent)
    : QObject(parent), m_search(search ? std::move(search) : defaultSearch()), m_clock(clock ? *clock : Clock::system())
{
}

const QList<AppleCatalogItem> &AppleCatalogSearchModel::demoItems() { return AppleMusicPreview::catalogue(); }

QList<AppleCatalogItem> AppleCatalogSearchModel::demoResults(const QString &term, AppleCatalogFilter filter,
    bool artistOnly)
{
    QList<AppleCatalogItem> kept;
    for (const AppleCatalogItem &item : demoItems()) {
        if (!kindMatches(filter, item.kind))
            continue;
        // An artist-only search wants the exact, case-sensitive artist name and leaves out the
        // artist's own entry. Otherwise name and artist are searched as one text, so "hour the"
        // finds "Blue Hour" by "The Lanterns".
        const bool matches = artistOnly
            ? item.artist == term && item.kind != AppleCatalogItem::Kind::artist
            : (item.name + QLatin1Char(' ') + item.artist).contains(term, Qt::CaseInsensitive);
        if (matches)
            kept.append(item);
    }
    return kept;
}

QCoro::Task<void> AppleCatalogSearchModel::load(QString term, AppleCatalogFilter filter,
    std::optional<QString> artistID, bool artistOnly, bool demo, CancelToken cancel)
{
    const QUuid request = QUuid::createUuid();
    m_requestID = request;
    setItems({});
    setError(std::nullopt);
    setNeedsAccess(false);
    const QString trimmed = term.trimmed();
    // A blank term has already taken a new request id, so an earlier load can no longer publish or
    // end the loading state; that is why it is cleared here.
    if (trimmed.isEmpty()) {
        setLoading(false);
        co_return;
    }
    setLoading(true);

    QPointer<AppleCatalogSearchModel> self(this);
    auto current = [self, request, cancel] { return self && self->m_requestID == request && !cancel.isCancelled(); };
    try {
        // The delay keeps fast typing from searching at every key. With loads at 0, 100 and 200
        // ms, each cancelled by the next, only the last goes on to search, at 550 ms. The demo
        // waits too.
        co_await m_clock.sleep(350ms, cancel);
        if (demo) {
            if (current())
                self->setItems(demoResults(trimmed, filter, artistOnly));
        } else {
            Search search = m_search;
            const QList<AppleCatalogItem> found = co_await search(trimmed, filter, artistID, artistOnly, cancel);
            if (current())
                self->setItems(found);
        }
    } catch (const CancellationError &) {
    } catch (const AppleCatalogError &error) {
        // Missing access sets the flag alone and leaves the error empty, unlike the artist page
        // model, which sets both.
        if (current()) {
            if (error.which() == AppleCatalogError::Case::accessRequired)
                self->setNeedsAccess(true);
            else
                self->setError(failureText);
        }
    } catch (const std::exception &) {
        if (current())
            self->setError(failureText);
    }
    // Cancellation is left out of this check on purpose of the state: a cancelled load that is
    // still the newest must end loading, as no other load will.
    if (self && self->m_requestID == request)
        self->setLoading(false);
}

// Clearing a list that is already empty emits nothing, so repeated searches without results do not
// make views rebuild.
void AppleCatalogSearchModel::setItems(const QList<AppleCatalogItem> &items)
{
    if (assignIfChanged(m_items, items))
        emit itemsChanged();
}

void AppleCatalogSearchModel::setLoading(bool loading)
{
    if (assignIfChanged(m_loading, loading))
        emit loadingChanged();
}

void AppleCatalogSearchModel::setError(const std::optional<QString> &error)
{
    if (assignIfChanged(m_error, error))
        emit errorChanged();
}

void AppleCatalogSearchModel::setNeedsAccess(bool needsAccess)
{
    if (assignIfChanged(m_needsAccess, needsAccess))
        emit needsAccessChanged();
}
