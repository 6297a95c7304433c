/*
 * Loads one artist page and publishes it to observers. A live load resolves the artist, asks for
 * its views and station in one request and turns the answer into titled sections through a table
 * that the demo page shares. The model gives each load a fresh request id and checks it after the
 * wait, so a load overtaken by a newer one changes nothing when it resumes. Failures end as an
 * error text, while cancellation ends without one.
 */
#include "AppleMusic/AppleArtistModel.h"

#include "AppleMusic/AppleMusicCatalog.h"
#include "AppleMusic/AppleMusicPreview.h"
#include "AppleMusic/AppleMusicWebFramework.h"
#include "Platform/AssignIfChanged.h"

#include <QPointer>

namespace {

// Each row sets exactly one of view and relationship. The live loader tests view first and falls
// back to the relationship when it is null; the demo page skips rows without a view.
struct SectionSource {
    const char *title;
    const char *view; // a view of the artist, else the relationship below
    const char *relationship;
    AppleCatalogItem (*map)(const AppleMusicItem &);
    bool single;
};

// Page order; the request names the same views and the station relationship.
const SectionSource sectionSources[] = {
    {"Latest Release", "latest-release", nullptr, AppleMusicCatalog::albumItem, true},
    {"Top Songs", "top-songs", nullptr, AppleMusicCatalog::songItem, false},
    {"Essential Albums", "featured-albums", nullptr, AppleMusicCatalog::albumItem, false},
    {"Albums", "full-albums", nullptr, AppleMusicCatalog::albumItem, false},
    {"Artist Playlists", "featured-playlists", nullptr, AppleMusicCatalog::playlistItem, false},
    {"Singles & EPs", "singles", nullptr, AppleMusicCatalog::albumItem, false},
    {"Appears On", "appears-on-albums", nullptr, AppleMusicCatalog::albumItem, false},
    {"Stations", nullptr, "station", AppleMusicCatalog::stationItem, true},
    {"Similar Artists", "similar-artists", nullptr, AppleMusicCatalog::artistItem, false},
};

} // namespace

QCoro::Task<AppleArtistProfile> AppleArtistProfile::load(AppleMusicFramework *framework, QString name,
    std::optional<QString> id, CancelToken cancel)
{
    if (framework->authorizationStatus() != AppleMusicFramework::AuthorizationStatus::authorized)
        throw AppleCatalogError::accessRequired();
    const auto artist = co_await AppleMusicCatalog::resolveArtist(framework, name, id, cancel);
    if (!artist)
        throw AppleCatalogError::unavailable();
    const QStringList relationships{QStringLiteral("station")};
    // A view that stands in the table but not here is never asked for, and a collection absent
    // from the answer drops its section without an error. A new table row therefore needs its view
    // added here too.
    const QStringList views{QStringLiteral("latest-release"), QStringLiteral("top-songs"),
        QStringLiteral("featured-albums"), QStringLiteral("full-albums"), QStringLiteral("featured-playlists"),
        QStringLiteral("singles"), QStringLiteral("appears-on-albums"), QStringLiteral("similar-artists")};
    const auto loaded =
        co_await framework->catalogResource(QStringLiteral("artists"), artist->id, relationships, views, cancel);
    // When the detail request yields no resource, the resolved artist stands in, so the page still
    // gets its header and whatever collections that item already carries.
    const AppleMusicItem described = loaded.value_or(*artist);
    AppleArtistProfile profile{AppleMusicCatalog::artistItem(described), {}};
    for (const SectionSource &source : sectionSources) {
        const AppleMusicCollection *collection = source.view ? described.view(QString::fromLatin1(source.view))
                                                             : described.relationship(QString::fromLatin1(source.relationship));
        // An absent collection and an empty one are treated alike, so no section without items
        // reaches the profile.
        if (!collection || collection->items.empty())
            continue;
        AppleArtistSection section{QString::fromLatin1(source.title), {}};
        for (const AppleMusicItem &item : collection->items) {
            section.items.append(source.map(item));
            // The first item is enough for a single row: a latest-release view with three albums
            // gives a section of one.
            if (source.single)
                break;
        }
        profile.sections.append(section);
    }
    co_return profile;
}

// Walks the section table rather than the preview's views, so the rows come out in the same order
// as on a live page, whatever order the preview lists them in.
AppleArtistProfile AppleArtistProfile::demo(const QString &name)
{
    // The preview world's artist of that name with its rows; a name it does
    // not know gets a page of its own that lists nobody else's work.
    const AppleCatalogItem artist = AppleMusicPreview::artistNamed(name).value_or(AppleCatalogItem{
        QStringLiteral("demo-artist"), name, name, QStringLiteral("demo-artist"), std::nullopt, std::nullopt,
        AppleCatalogItem::Kind::artist});
    const auto views = AppleMusicPreview::artistViews(artist);
    AppleArtistProfile profile{artist, {}};
    for (const SectionSource &source : sectionSources) {
        if (!source.view)
            continue;
        for (const auto &[view, items] : views) {
            if (view != QLatin1String(source.view) || items.isEmpty())
                continue;
            profile.sections.append(
                AppleArtistSection{QString::fromLatin1(source.title), source.single ? items.mid(0, 1) : items});
        }
    }
    return profile;
}

AppleArtistModel::AppleArtistModel(Fetch fetch, QObject *parent) : QObject(parent), m_fetch(std::move(fetch))
{
    if (!m_fetch) {
        // The lambda captures nothing, so its coroutine does not depend on the function object
        // staying alive. The local keeps the framework handle in the coroutine frame during the
        // await, because load takes a raw pointer.
        m_fetch = [](QString name, std::optional<QString> id, CancelToken cancel) -> QCoro::Task<AppleArtistProfile> {
            const auto framework = AppleMusicWebFramework::shared();
            co_return co_await AppleArtistProfile::load(framework.get(), name, id, cancel);
        };
    }
}

QCoro::Task<void> AppleArtistModel::load(QString name, std::optional<QString> id, bool demo, CancelToken cancel)
{
    const QUuid request = QUuid::createUuid();
    // Storing the new id disowns any load still waiting. If A starts, then B, and A finishes late,
    // A's profile, error and end of loading are all ignored, and loading stays true until B ends.
    m_requestID = request;
    setProfile(std::nullopt);
    setError(std::nullopt);
    setNeedsAccess(false);
    setLoading(true);
    // The model can be destroyed while the fetch is suspended. After the await, members are
    // reached only through this pointer, and only once current() has found it non-null.
    QPointer<AppleArtistModel> self(this);
    auto current = [self, request] { return self && self->m_requestID == request; };
    try {
        AppleArtistProfile content;
        if (demo) {
            content = AppleArtistProfile::demo(name);
        } else {
            // The copy lives in the coroutine frame, so the function object being run survives
            // even if the model is destroyed during the await.
            Fetch fetch = m_fetch;
            content = co_await fetch(name, id, cancel);
        }
        // A fetch may return normally although its token was cancelled meanwhile; its result is
        // then dropped.
        if (!cancel.isCancelled() && current())
            self->setProfile(content);
    } catch (const CancellationError &) {
    } catch (const AppleCatalogError &error) {
        // This handler must stand before the one for DescribedError, its base class, which would
        // otherwise take the error and lose the access case.
        if (current()) {
            // The flag is set before the text, so a listener on errorChanged already sees
            // needsAccess as true.
            if (error.which() == AppleCatalogError::Case::accessRequired)
                self->setNeedsAccess(true);
            self->setError(error.description());
        }
    } catch (const DescribedError &error) {
        if (current())
            self->setError(error.description());
    } catch (const std::exception &) {
        // Exceptions without a user-facing description get the general unavailable text instead of
        // their what().
        if (current())
            self->setError(AppleCatalogError::unavailable().description());
    }
    // Reached after success, failure and cancellation alike, so the newest load always ends the
    // loading state it began.
    if (current())
        self->setLoading(false);
}

void AppleArtistModel::setProfile(const std::optional<AppleArtistProfile> &profile)
{
    // Stored without comparing, so a successful load emits twice: once for the cleared profile and
    // once for the new one.
    m_profile = profile;
    emit profileChanged();
}

void AppleArtistModel::setLoading(bool loading)
{
    if (assignIfChanged(m_loading, loading))
        emit loadingChanged();
}

void AppleArtistModel::setError(const std::optional<QString> &error)
{
    if (assignIfChanged(m_error, error))
        emit errorChanged();
}

void AppleArtistModel::setNeedsAccess(bool needsAccess)
{
    if (assignIfChanged(m_needsAccess, needsAccess))
        emit needsAccessChanged();
}
