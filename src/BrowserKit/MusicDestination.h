#pragma once

#include "AppleMusic/AppleCatalogItem.h"
#include "AppleMusic/AppleLibraryItem.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class AppleForYouModel;
class AppleMusicFramework;
class AppleMusicLibraryModel;
class HouseSession;
class MusicBrowseState;
class QWidget;
class SheetHost;
struct MusicDestination;
class MusicPageFactory;

// A page of the music browser's navigation stack: an Apple Music catalogue
// item, an item of the user's library, or an artist by name (with the
// catalogue id when it is known). Compared by case and payload.
struct MusicDestination {
    struct Artist {
        QString name;
        std::optional<QString> catalogID;
        bool operator==(const Artist &) const = default;
    };
    std::variant<AppleCatalogItem, AppleLibraryItem, Artist> value;

    static MusicDestination catalog(const AppleCatalogItem &item) { return {item}; }
    static MusicDestination library(const AppleLibraryItem &item) { return {item}; }
    static MusicDestination artist(const QString &name, const std::optional<QString> &catalogID = std::nullopt)
    {
        return {Artist{name, catalogID}};
    }

    bool operator==(const MusicDestination &) const = default;
};

size_t qHash(const MusicDestination &destination, size_t seed = 0);

// The browser's source tabs. A tab builder is handed the raw value of the
// tab it builds.
enum class MusicBrowseSource { forYou, library, catalog, saved };
QString musicBrowseSourceRawValue(MusicBrowseSource source);

// What every view of the music browser is handed: the session, the two
// navigation actions (set inside the browser, empty outside it), the dismiss
// action of the page it stands on, the host for sheets of its own, the Apple
// Music layer and the Apple Music models the browser keeps.
struct MusicEnvironment {
    QPointer<HouseSession> session;
    // Pushes a destination onto the browser's path.
    std::function<void(const MusicDestination &)> openMusicDestination;
    // Leaves the browser and returns to the controller.
    std::function<void()> openMusicController;
    std::function<void()> dismiss;
    QPointer<SheetHost> sheetHost;
    // The browser's texts, filters and kept Apple Music list; empty outside
    // the browser.
    QPointer<MusicBrowseState> browseState;
    // Builds the Apple Music pages; the standard factory when null.
    const MusicPageFactory *pages = nullptr;
    // The Apple Music layer the pages load through; the application's when null.
    std::shared_ptr<AppleMusicFramework> appleMusic;
    // The For You and library models, made once by the browser and kept for
    // its life (absent outside it).
    QPointer<AppleForYouModel> forYouModel;
    QPointer<AppleMusicLibraryModel> libraryModel;
    // Builds the browser's playback bar, which the Apple Music detail pages
    // show at their foot; they show none when it is empty.
    std::function<QWidget *(const MusicEnvironment &)> playbackBar;

    const MusicPageFactory &pageFactory() const;
    std::shared_ptr<AppleMusicFramework> appleMusicLayer() const;
};

// Builds the pages the Sonos side does not own: the Apple Music catalogue
// destination, the library detail and the artist page, and the Apple Music
// tabs. Until their panes exist each builder makes a placeholder page; the
// Apple Music side sets its builders on the standard factory at start.
class MusicPageFactory {
public:
    using CatalogBuilder = std::function<QWidget *(const AppleCatalogItem &, const MusicEnvironment &)>;
    using LibraryBuilder = std::function<QWidget *(const AppleLibraryItem &, const MusicEnvironment &)>;
    using ArtistBuilder =
        std::function<QWidget *(const QString &name, const std::optional<QString> &catalogID, const MusicEnvironment &)>;
    // A tab of the browser ("For You", "Library", "Search"); `revision`
    // rises with each refresh.
    using TabBuilder = std::function<QWidget *(const QString &tab, int revision, const MusicEnvironment &)>;
    // The catalogue results for a search term, with their own loading and
    // failure states.
    using ResultsBuilder = std::function<QWidget *(const QString &term, const MusicEnvironment &)>;

    MusicPageFactory();

    CatalogBuilder catalogDestination;
    LibraryBuilder libraryDetail;
    ArtistBuilder artistPane;
    TabBuilder appleMusicTab;
    ResultsBuilder catalogResults;

    // The page of a destination.
    QWidget *musicView(const MusicDestination &destination, const MusicEnvironment &environment) const;

    static MusicPageFactory &standard();
};

// Shows the page that `build` makes for a sheet of its own: on the
// environment's sheet host, else the nearest one above `from`. The page's
// environment cannot push destinations or leave the browser, and its
// dismiss closes the sheet. False when there is no host.
bool presentMusicSheet(const MusicEnvironment &environment, QWidget *from,
    const std::function<QWidget *(const MusicEnvironment &sheet)> &build);

// The page that stands in for an Apple Music page not built yet: its title
// under a Back button (or a Close cross in a sheet).
QWidget *makeMusicPlaceholderPage(const QString &title, const MusicEnvironment &environment);
