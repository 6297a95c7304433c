/*
 * Fills three slots of the page factory with functions that build the search pane, the library
 * pane, the library detail page and the catalogue results. The tab slot is chained: a tab that is
 * neither catalog nor library goes to the builder installed earlier, or gives null if there was
 * none. The other two slots are replaced outright.
 */
#include "AppleMusic/Views/AppleMusicSearchPages.h"

#include "AppleMusic/Views/AppleLibraryRows.h"
#include "AppleMusic/Views/AppleMusicLibraryPane.h"
#include "AppleMusic/Views/AppleMusicResults.h"
#include "AppleMusic/Views/AppleMusicSearchPane.h"
#include "BrowserKit/MusicBrowseState.h"
#include "BrowserKit/MusicDestination.h"

void installAppleMusicSearchAndLibrary(MusicPageFactory &factory)
{
    // Copied before the slot is overwritten; read later from the factory, it would be the new
    // builder calling itself.
    const MusicPageFactory::TabBuilder previous = factory.appleMusicTab;
    factory.appleMusicTab = [previous](const QString &tab, int revision, const MusicEnvironment &environment) -> QWidget * {
        if (tab == musicBrowseSourceRawValue(MusicBrowseSource::catalog))
            return new AppleMusicSearchPane(environment, environment.browseState);
        if (tab == musicBrowseSourceRawValue(MusicBrowseSource::library))
            return new AppleMusicLibraryPane(environment, environment.browseState, revision);
        return previous ? previous(tab, revision, environment) : nullptr;
    };
    factory.libraryDetail = [](const AppleLibraryItem &item, const MusicEnvironment &environment) -> QWidget * {
        return new AppleLibraryDetail(item, environment);
    };
    factory.catalogResults = [](const QString &term, const MusicEnvironment &environment) -> QWidget * {
        return new AppleMusicResults(environment, term, AppleCatalogFilter::all);
    };
}
