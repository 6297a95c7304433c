/*
 * Sets three page builders on a factory. The catalogue and artist builders replace what was there,
 * while the tab builder wraps the earlier one, so other tabs' builders have to be set before this
 * runs to stay reachable.
 */
#include "AppleMusic/Views/AppleMusicPages.h"

#include "AppleMusic/Views/AppleCatalogDestination.h"
#include "AppleMusic/Views/AppleMusicArtistPane.h"
#include "AppleMusic/Views/AppleMusicForYouPane.h"
#include "BrowserKit/MusicDestination.h"

void AppleMusicPages::install(MusicPageFactory &factory)
{
    factory.catalogDestination = [](const AppleCatalogItem &item, const MusicEnvironment &environment) -> QWidget * {
        return new AppleCatalogDestination(item, environment);
    };
    factory.artistPane = [](const QString &name, const std::optional<QString> &catalogID,
                             const MusicEnvironment &environment) -> QWidget * {
        return new AppleMusicArtistPane(name, catalogID, environment);
    };
    // The earlier builder is copied before the assignment overwrites it. If there was none, other
    // tabs give null.
    factory.appleMusicTab = [other = factory.appleMusicTab](const QString &tab, int revision,
                                const MusicEnvironment &environment) -> QWidget * {
        if (tab == musicBrowseSourceRawValue(MusicBrowseSource::forYou))
            return new AppleMusicForYouPane(revision, environment);
        return other ? other(tab, revision, environment) : nullptr;
    };
}
