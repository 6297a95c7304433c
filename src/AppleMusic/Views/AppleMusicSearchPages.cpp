#include "AppleMusic/Views/AppleMusicSearchPages.h"

#include "AppleMusic/Views/AppleMusicResults.h"
#include "AppleMusic/Views/AppleMusicSearchPane.h"
#include "Library/Views/MusicBrowseState.h"
#include "Library/Views/MusicBrowserView.h"
#include "Library/Views/MusicDestination.h"

void installAppleMusicSearchAndLibrary(MusicPageFactory &factory)
{
    const MusicPageFactory::TabBuilder previous = factory.appleMusicTab;
    factory.appleMusicTab = [previous](const QString &tab, int revision, const MusicEnvironment &environment) -> QWidget * {
        if (tab == MusicBrowserView::rawValue(MusicBrowserView::BrowseSource::catalog))
            return new AppleMusicSearchPane(environment, environment.browseState);
        return previous(tab, revision, environment);
    };
    factory.catalogResults = [](const QString &term, const MusicEnvironment &environment) -> QWidget * {
        return new AppleMusicResults(environment, term, AppleCatalogFilter::all);
    };
}
