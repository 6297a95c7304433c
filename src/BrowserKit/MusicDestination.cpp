#include "BrowserKit/MusicDestination.h"

#include "AppleMusic/AppleMusicWebFramework.h"
#include "LookKit/Accessibility.h"
#include "LookKit/ClampedLabel.h"
#include "LookKit/ControllerSurface.h"
#include "LookKit/Hardware.h"
#include "LookKit/LookKit.h"
#include "LookKit/PlainButton.h"
#include "LookKit/SheetHost.h"

#include <QVBoxLayout>

size_t qHash(const MusicDestination &destination, size_t seed)
{
    // The case index goes into the seed first, so payloads that hash alike in different cases
    // still tend to get different hashes.
    seed = qHash(destination.value.index(), seed);
    return std::visit(
        [seed](const auto &payload) -> size_t {
            using T = std::decay_t<decltype(payload)>;
            // Whether there is an id is hashed apart from its text, because equality tells a
            // missing id from an empty one while value_or turns both into the same string.
            if constexpr (std::is_same_v<T, MusicDestination::Artist>)
                return qHashMulti(seed, payload.name, payload.catalogID.has_value(), payload.catalogID.value_or(QString()));
            else
                return qHash(payload, seed);
        },
        destination.value);
}

QString musicBrowseSourceRawValue(MusicBrowseSource source)
{
    switch (source) {
    case MusicBrowseSource::forYou:
        return QStringLiteral("For You");
    case MusicBrowseSource::library:
        return QStringLiteral("Your Library");
    case MusicBrowseSource::catalog:
        return QStringLiteral("Apple Music Catalog");
    case MusicBrowseSource::saved:
        return QStringLiteral("Sonos Favorites");
    }
    // Reached only by a value outside the enumeration, since the switch handles all four sources.
    // Without a default label, compilers can warn when a new source is left out.
    return {};
}

const MusicPageFactory &MusicEnvironment::pageFactory() const
{
    // The environment does not own the factory it points to, so that factory must outlive the
    // reference returned here.
    return pages ? *pages : MusicPageFactory::standard();
}

std::shared_ptr<AppleMusicFramework> MusicEnvironment::appleMusicLayer() const
{
    return appleMusic ? appleMusic : AppleMusicWebFramework::shared();
}

MusicPageFactory::MusicPageFactory()
{
    catalogDestination = [](const AppleCatalogItem &item, const MusicEnvironment &environment) {
        return makeMusicPlaceholderPage(item.name, environment);
    };
    libraryDetail = [](const AppleLibraryItem &item, const MusicEnvironment &environment) {
        return makeMusicPlaceholderPage(item.title(), environment);
    };
    artistPane = [](const QString &name, const std::optional<QString> &, const MusicEnvironment &environment) {
        return makeMusicPlaceholderPage(name, environment);
    };
    appleMusicTab = [](const QString &tab, int, const MusicEnvironment &environment) {
        // The builder gets a const environment, so it changes a copy; with dismiss empty, the
        // placeholder page leaves out its button.
        MusicEnvironment root = environment;
        root.dismiss = nullptr; // a tab is the root of the stack: nothing to go back to
        return makeMusicPlaceholderPage(tab, root);
    };
    catalogResults = [](const QString &term, const MusicEnvironment &) {
        auto *results = new ClampedLabel(ControllerType::caption(), Hardware::ink(0.55), 2);
        results->setObjectName(QStringLiteral("appleMusicResults"));
        results->setText(term);
        return results;
    };
}

MusicPageFactory &MusicPageFactory::standard()
{
    // Made on the first call and shared from then on. The reference is not const, so builders
    // assigned to it reach every environment whose pages is null.
    static MusicPageFactory factory;
    return factory;
}

QWidget *MusicPageFactory::musicView(const MusicDestination &destination, const MusicEnvironment &environment) const
{
    if (const auto *item = std::get_if<AppleCatalogItem>(&destination.value))
        return catalogDestination(*item, environment);
    if (const auto *artist = std::get_if<MusicDestination::Artist>(&destination.value))
        return artistPane(artist->name, artist->catalogID, environment);
    // The two other cases have returned above, so the variant holds a library item here and
    // std::get does not throw.
    const auto &item = std::get<AppleLibraryItem>(destination.value);
    // A library artist, and a preview item of the artists section, open the
    // catalogue artist page by name.
    using Case = AppleLibraryItem::Case;
    // A preview item counts as an artist only when its kind is artists; previews of other sections
    // go on to libraryDetail. No catalogue id is passed, so the artist pane has just the title to
    // go by.
    if (item.itemCase() == Case::artist
        || (item.itemCase() == Case::preview && item.previewKind() == AppleLibrarySection::artists))
        return artistPane(item.title(), std::nullopt, environment);
    return libraryDetail(item, environment);
}

bool presentMusicSheet(const MusicEnvironment &environment, QWidget *from,
    const std::function<QWidget *(const MusicEnvironment &sheet)> &build)
{
    QPointer<SheetHost> host = environment.sheetHost;
    // The search begins at the given widget itself and is skipped when the environment already has
    // a live host. If both are null, the function returns false before build is called.
    for (QWidget *ancestor = from; !host && ancestor; ancestor = ancestor->parentWidget())
        host = qobject_cast<SheetHost *>(ancestor);
    if (!host)
        return false;
    MusicEnvironment sheet = environment;
    // Besides blocking navigation, the empty action makes a placeholder page show Close instead of
    // Back.
    sheet.openMusicDestination = nullptr;
    sheet.openMusicController = nullptr;
    sheet.sheetHost = host;
    // The action holds its own guarded pointer, which turns null when the host is destroyed, so a
    // dismiss that comes later does nothing.
    sheet.dismiss = [host] {
        if (host)
            host->dismiss();
    };
    // The page is built only now, once the host and the finished environment are known, because it
    // may copy its dismiss action while being built.
    host->present(build(sheet));
    return true;
}

QWidget *makeMusicPlaceholderPage(const QString &title, const MusicEnvironment &environment)
{
    // Made without a parent: whoever asked for the page has to place or own it.
    auto *page = new ControllerSurface();
    page->setObjectName(QStringLiteral("musicPlaceholderPage"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 12, 24, 24);
    layout->setSpacing(12);
    if (environment.dismiss) {
        auto *back = new PlainButton(page);
        // Pushed inside the browser: Back; in a sheet of its own: Close.
        const bool pushed = bool(environment.openMusicDestination);
        back->setSymbol(pushed ? QStringLiteral("chevron.left") : QStringLiteral("xmark"), LookKit::symbolSize(15));
        back->setFixedSize(44, 44);
        back->setAction(environment.dismiss);
        Accessibility::describe(back, QStringLiteral("musicPageBack"), pushed ? QStringLiteral("Back") : QStringLiteral("Close"));
        layout->addWidget(back, 0, Qt::AlignLeft);
    }
    auto *heading = new ClampedLabel(ControllerType::title(), Hardware::ink(), 2, page);
    heading->setText(title);
    heading->setObjectName(QStringLiteral("musicPlaceholderTitle"));
    layout->addWidget(heading);
    // The stretch takes the remaining height and keeps the button and title at the top.
    layout->addStretch(1);
    return page;
}
