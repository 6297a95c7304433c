/*
 * Drives a paged list whose loads may overlap, be cancelled or outlive the model. A load builds a
 * source, either demo data or a fetch, and loadPage runs it; loadMore then follows the stored
 * `next`. Each first page takes a new request id, and after every wait the code checks that the
 * model still exists and the id is unchanged before it writes, so late replies are dropped. A
 * second id does the same for the cached request key. The setters compare before they notify,
 * except the one for `next`.
 */
#include "AppleMusic/AppleMusicLibraryModel.h"

#include "AppleMusic/AppleMusicLibrary.h"
#include "AppleMusic/AppleMusicWebFramework.h"
#include "Platform/AssignIfChanged.h"
#include "Platform/Clock.h"
#include "Platform/TextFolding.h"

#include <QPointer>
#include <QSet>

using namespace std::chrono_literals;

const QString AppleMusicLibraryModel::failureText =
    QStringLiteral("Your library couldn’t load. Check your connection and Apple Music access, then try again.");
const QString AppleMusicLibraryModel::moreFailureText = QStringLiteral("More music couldn’t load. Try again.");

namespace {

AppleMusicLibraryModel::Fetch defaultFetch()
{
    return [](AppleLibrarySection section, QString query, CancelToken cancel) -> QCoro::Task<AppleLibraryPage> {
        const auto framework = AppleMusicWebFramework::shared();
        co_return co_await AppleMusicLibrary::load(framework.get(), section, query, cancel);
    };
}

// The section a demo item is listed under. A preview item carries its section itself.
AppleLibrarySection ownSection(const AppleLibraryItem &item)
{
    switch (item.itemCase()) {
    case AppleLibraryItem::Case::song:
    case AppleLibraryItem::Case::track:
        return AppleLibrarySection::songs;
    case AppleLibraryItem::Case::album:
        return AppleLibrarySection::albums;
    case AppleLibraryItem::Case::playlist:
        return AppleLibrarySection::playlists;
    case AppleLibraryItem::Case::artist:
        return AppleLibrarySection::artists;
    case AppleLibraryItem::Case::preview:
        return item.previewKind();
    }
    return AppleLibrarySection::songs;
}

} // namespace

AppleMusicLibraryModel::AppleMusicLibraryModel(Fetch fetch, Clock *clock, QObject *parent)
    : QObject(parent), m_fetch(fetch ? std::move(fetch) : defaultFetch()), m_clock(clock ? *clock : Clock::system())
{
}

AppleLibraryPage AppleMusicLibraryModel::demoPage(AppleLibrarySection section, const QString &term)
{
    AppleLibraryPage page;
    const QString target = TextFolding::folded(term);
    // No demo item is filed under recent, so that section shows the albums. A search ignores the
    // section altogether: "Harbour Lights" finds both the album and the song of that name.
    const AppleLibrarySection wanted = section == AppleLibrarySection::recent ? AppleLibrarySection::albums : section;
    for (const AppleLibraryItem &item : AppleMusicLibrary::demoItems()) {
        const bool matches = term.isEmpty()
            ? ownSection(item) == wanted
            : TextFolding::folded(item.title() + QLatin1Char(' ') + item.subtitle()).contains(target);
        if (matches)
            page.items.append(item);
    }
    return page;
}

QCoro::Task<void> AppleMusicLibraryModel::load(AppleLibrarySection section, QString query, bool demo,
    std::optional<QString> refreshKey, CancelToken cancel)
{
    std::optional<QString> key;
    // Without a refresh key there is no request key, so every call loads. The key holds the query
    // as given, before trimming, so "jazz" and "jazz " count as different requests.
    if (refreshKey) {
        key = AppleLibrarySections::rawValue(section) + QLatin1Char('|') + query + QLatin1Char('|')
            + (demo ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char('|') + *refreshKey;
    }
    if (key && key == m_cachedRequestKey && !m_error)
        co_return;
    const QUuid load = QUuid::createUuid();
    m_cacheRequestID = load;
    // Cleared before the wait, so a load that fails, is cancelled or is overtaken leaves no key
    // behind and the same request runs again.
    m_cachedRequestKey.reset();

    QString term = query.trimmed();
    if (const auto artist = TextFolding::explicitArtistRequest(term))
        term = *artist;
    // The source works on copies and does not reach through `this`, since the model may be
    // destroyed while the source is waiting.
    Fetch fetch = m_fetch;
    Clock *clock = &m_clock;
    Source source = [demo, section, term, fetch, clock](CancelToken token) -> QCoro::Task<AppleLibraryPage> {
        if (demo)
            co_return demoPage(section, term);
        // A search waits 300 ms before its request. Browsing a section, where the term is empty,
        // goes straight to the fetch.
        if (!term.isEmpty())
            co_await clock->sleep(300ms, token);
        co_return co_await fetch(section, term, token);
    };
    QPointer<AppleMusicLibraryModel> self(this);
    co_await loadPage(source, cancel);
    // The key is stored only for a load that is still the newest, was not cancelled and left no
    // error. Otherwise a later call with the same key would be skipped without a good list to
    // show.
    if (self && self->m_cacheRequestID == load && !cancel.isCancelled() && !self->m_error)
        self->m_cachedRequestKey = key;
}

QCoro::Task<void> AppleMusicLibraryModel::loadPage(Source source, CancelToken cancel)
{
    const QUuid page = QUuid::createUuid();
    m_requestID = page;
    setItems({});
    setNext({});
    setError(std::nullopt);
    setLoading(true);
    // An older loadMore no longer passes its id check after the new id above, so it will not clear
    // this flag itself.
    setLoadingMore(false);
    QPointer<AppleMusicLibraryModel> self(this);
    auto current = [self, page] { return self && self->m_requestID == page; };
    try {
        const AppleLibraryPage first = co_await source(cancel);
        if (!cancel.isCancelled() && current()) {
            self->setItems(first.items);
            self->setNext(first.next);
        }
    } catch (const CancellationError &) {
    } catch (const std::exception &) {
        if (!cancel.isCancelled() && current())
            self->setError(failureText);
    }
    if (current())
        self->setLoading(false);
}

QCoro::Task<void> AppleMusicLibraryModel::loadMore(CancelToken cancel)
{
    if (!m_next || m_loading || m_loadingMore)
        co_return;
    // Keeps the first page's id instead of taking a new one, so a new first page started during
    // the wait makes this reply stale.
    const QUuid page = m_requestID;
    setLoadingMore(true);
    setError(std::nullopt);
    // The copy keeps the callable and its captures alive if a new load replaces m_next during the
    // wait.
    AppleLibraryPage::Next next = m_next;
    QPointer<AppleMusicLibraryModel> self(this);
    auto current = [self, page] { return self && self->m_requestID == page; };
    try {
        const AppleLibraryPage following = co_await next(cancel);
        if (!cancel.isCancelled() && current()) {
            QList<AppleLibraryItem> items = self->m_items;
            QSet<QString> shown;
            for (const AppleLibraryItem &item : items)
                shown.insert(item.id());
            // Repeats are dropped by id, both against the list and within the new page: a, b
            // followed by b, c, c gives a, b, c.
            for (const AppleLibraryItem &item : following.items) {
                if (!shown.contains(item.id())) {
                    shown.insert(item.id());
                    items.append(item);
                }
            }
            self->setItems(items);
            self->setNext(following.next);
        }
    } catch (const CancellationError &) {
    } catch (const std::exception &) {
        // m_next is left as it was, so calling loadMore again retries the same page.
        if (!cancel.isCancelled() && current())
            self->setError(moreFailureText);
    }
    if (current())
        self->setLoadingMore(false);
}

void AppleMusicLibraryModel::setItems(const QList<AppleLibraryItem> &items)
{
    if (assignIfChanged(m_items, items))
        emit itemsChanged();
}

void AppleMusicLibraryModel::setLoading(bool loading)
{
    if (assignIfChanged(m_loading, loading))
        emit loadingChanged();
}

void AppleMusicLibraryModel::setLoadingMore(bool loadingMore)
{
    if (assignIfChanged(m_loadingMore, loadingMore))
        emit loadingMoreChanged();
}

void AppleMusicLibraryModel::setError(const std::optional<QString> &error)
{
    if (assignIfChanged(m_error, error))
        emit errorChanged();
}

void AppleMusicLibraryModel::setNext(AppleLibraryPage::Next next)
{
    // Every store notifies.
    m_next = std::move(next);
    emit nextChanged();
}
