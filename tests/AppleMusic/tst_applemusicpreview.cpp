/*
 * Builds each preview pane twice, once by running the normal loaders on the preview layer and once
 * straight from the demo data or a model in preview mode, and requires the same result. Both sides
 * are turned into lines of text by the shown overloads, so a mismatch prints readable differences.
 * Model loaders are written to throw, so a pane that used one in preview mode would show an error.
 * Since two empty or equally wrong sides would also match, several tests add fixed expectations of
 * their own.
 */
#include "AppleMusic/AppleArtistModel.h"
#include "AppleMusic/AppleCatalogSearchModel.h"
#include "AppleMusic/AppleMusicCatalog.h"
#include "AppleMusic/AppleMusicFixtureFramework.h"
#include "AppleMusic/AppleMusicForYou.h"
#include "AppleMusic/AppleMusicLibrary.h"
#include "AppleMusic/AppleMusicLibraryModel.h"
#include "AppleMusic/AppleMusicPreview.h"
#include "Platform/KeyValueStore.h"
#include "Platform/Tasks.h"
#include "support/AsyncTest.h"
#include "support/VirtualClock.h"

#include <QTest>

// Preview mode's panes read the preview world directly; the preview layer
// answers requests from the same world. What a pane shows must not depend on
// which of the two it reads.
namespace {

// What a row shows of an item: its kind, id, name and artist line.
QStringList shown(const QList<AppleCatalogItem> &items)
{
    // One line per item in the order given, such as "Playlists-demo-mix-0|New Music Mix|Apple
    // Music", so a change of order fails too.
    QStringList lines;
    for (const AppleCatalogItem &item : items)
        lines.append(item.id() + QLatin1Char('|') + item.name + QLatin1Char('|') + item.artist);
    return lines;
}

// The artist comes first, then one line per section with its title and items, so a missing or
// extra section also changes the number of lines.
QStringList shown(const AppleArtistProfile &profile)
{
    QStringList lines{shown(QList<AppleCatalogItem>{profile.artist})};
    for (const AppleArtistSection &section : profile.sections)
        lines.append(section.title + QLatin1String(": ") + shown(section.items).join(QLatin1String(", ")));
    return lines;
}

// A missing subtitle reads the same as an empty one, as in "Stations for You|: ", so this
// comparison cannot tell them apart.
QStringList shown(const QList<AppleForYouSection> &sections)
{
    QStringList lines;
    for (const AppleForYouSection &section : sections)
        lines.append(section.id + QLatin1Char('|') + section.title + QLatin1Char('|')
            + section.subtitle.value_or(QString()) + QLatin1String(": ") + shown(section.items).join(QLatin1String(", ")));
    return lines;
}

// Library rows are compared by title and subtitle only. Their ids are left out, so the two sides
// may differ there without failing.
QStringList shown(const AppleLibraryPage &page)
{
    QStringList lines;
    for (const AppleLibraryItem &item : page.items)
        lines.append(item.title() + QLatin1Char('|') + item.subtitle());
    return lines;
}

} // namespace

// Every test makes a new fixture layer, so none depends on the order in which they run.
class AppleMusicPreviewTest : public QObject {
    Q_OBJECT

private slots:
    void forYouShelves()
    {
        AppleMusicFixtureFramework layer;
        const QList<AppleForYouSection> loaded = awaitTask(AppleMusicForYou::load(&layer));
        QCOMPARE(shown(loaded), shown(AppleMusicForYou::demo()));
        // The comparison above would still pass if both sides changed together, so the shelves are
        // also spelled out here.
        QCOMPARE(shown(loaded),
            (QStringList{"personal-mixes|Playlists Made for You|Your mixes from Apple Music: "
                         "Playlists-demo-mix-0|New Music Mix|Apple Music, Playlists-demo-mix-1|Heavy Rotation Mix|Apple Music, "
                         "Playlists-demo-mix-2|Favorites Mix|Apple Music",
                "personal-stations|Stations for You|: Stations-demo-station-0|Your Station|Apple Music, "
                "Stations-demo-station-1|Discovery Station|Apple Music"}));
    }

    void artistPages_data()
    {
        // The id is optional: two rows look the artist up by name alone, and the third passes an
        // id as well.
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<QString>>("id");
        QTest::addColumn<QStringList>("sections");
        QTest::newRow("the catalogue's artist")
            << "Marlowe Finch" << std::optional<QString>()
            << QStringList{"Latest Release", "Top Songs", "Essential Albums", "Albums", "Artist Playlists", "Similar Artists"};
        QTest::newRow("the house's artist")
            << "Juniper Vale" << std::optional<QString>()
            << QStringList{"Latest Release", "Top Songs", "Essential Albums", "Albums", "Artist Playlists", "Similar Artists"};
        // This artist's page has only a playlists section, which also checks that sections without
        // content are left out.
        QTest::newRow("the similar artist, by id") << "Odile Brand" << std::optional<QString>("demo-similar")
                                                   << QStringList{"Artist Playlists"};
    }
    void artistPages()
    {
        QFETCH(QString, name);
        QFETCH(std::optional<QString>, id);
        QFETCH(QStringList, sections);
        AppleMusicFixtureFramework layer;
        // The demo page is made from the name alone, while the load below goes through the layer
        // and may also use the id.
        const AppleArtistProfile demo = AppleArtistProfile::demo(name);
        const AppleArtistProfile loaded = awaitTask(AppleArtistProfile::load(&layer, name, id));
        QCOMPARE(shown(loaded), shown(demo));
        QStringList titles;
        for (const AppleArtistSection &section : demo.sections) {
            titles.append(section.title);
            // A page lists its own artist's work only.
            for (const AppleCatalogItem &item : section.items) {
                // Playlists and similar artists are exempt, as they rightly carry other names,
                // such as "Apple Music".
                if (item.kind == AppleCatalogItem::Kind::song || item.kind == AppleCatalogItem::Kind::album)
                    QCOMPARE(item.artist, name);
            }
        }
        QCOMPARE(titles, sections);
        QCOMPARE(demo.artist.name, name);
    }

    // A name the preview world does not know still gets a page, with none of
    // another artist's work; the layer knows no such artist.
    void unknownArtist()
    {
        const AppleArtistProfile demo = AppleArtistProfile::demo(QStringLiteral("Odd Name"));
        // The unknown name is put on the stock artist id, and only the general playlist and
        // similar artist follow. Songs and albums are absent because they would belong to someone
        // else.
        QCOMPARE(shown(demo), (QStringList{"Artists-demo-artist|Odd Name|Odd Name",
                                  "Artist Playlists: Playlists-demo-playlist|Late Trains|Apple Music",
                                  "Similar Artists: Artists-demo-similar|Odile Brand|Odile Brand"}));
        AppleMusicFixtureFramework layer;
        // The layer reports the unknown name as an error, so here the two sides differ on purpose.
        QVERIFY_THROWS_EXCEPTION(AppleCatalogError, awaitTask(AppleArtistProfile::load(&layer, "Odd Name", std::nullopt)));
    }

    void searches_data()
    {
        // No column holds expected results: each row only requires that both searches agree, and
        // for "zzz" that may mean two empty lists.
        QTest::addColumn<QString>("term");
        QTest::addColumn<AppleCatalogFilter>("filter");
        QTest::addColumn<bool>("artistOnly");
        using F = AppleCatalogFilter;
        QTest::newRow("songs") << "a" << F::songs << false;
        QTest::newRow("artists") << "e" << F::artists << false;
        QTest::newRow("albums") << "house" << F::albums << false;
        QTest::newRow("stations") << "Marlowe" << F::stations << false;
        QTest::newRow("playlists") << "Marlowe" << F::playlists << false;
        QTest::newRow("nothing") << "zzz" << F::songs << false;
        QTest::newRow("an artist's songs") << "Juniper Vale" << F::songs << true;
        QTest::newRow("an artist's albums") << "Marlowe Finch" << F::albums << true;
    }
    void searches()
    {
        QFETCH(QString, term);
        QFETCH(AppleCatalogFilter, filter);
        QFETCH(bool, artistOnly);
        AppleMusicFixtureFramework layer;
        MemoryStore settings;
        // Points the iTunes service at the local machine, so the test does not depend on the
        // public one.
        settings.setValue("services/itunes", "http://127.0.0.1:9/");
        // Runs the normal catalogue search with the same term, filter and artist flag as the model
        // below. No storefront-like extra is given: the optional argument is empty on both sides.
        const QList<AppleCatalogItem> found = awaitTask(AppleMusicCatalog::search(term, filter, std::nullopt, artistOnly,
            AppleMusicCatalogContext{&layer, nullptr, &settings, QLocale::system(), {}}));
        // What the search results show in preview mode.
        VirtualClock clock;
        AppleCatalogSearchModel model(
            [](QString, AppleCatalogFilter, std::optional<QString>, bool, CancelToken) -> QCoro::Task<QList<AppleCatalogItem>> {
                throw AppleCatalogError::unavailable();
                // Never reached, but needed: co_return makes the lambda a coroutine, so the
                // exception is raised inside the task and not at the call itself.
                co_return QList<AppleCatalogItem>();
            },
            &clock);
        // Started as a task because the search may wait on the virtual clock, which stands still
        // until the test moves it.
        auto demo = TaskHandle<void>::start([&](CancelToken cancel) {
            return model.load(term, filter, std::nullopt, artistOnly, true, cancel);
        });
        // Must come before the await: 0.35 s covers the search's delay, and nothing else moves
        // this clock.
        clock.advanceSeconds(0.35);
        awaitTask(demo.result());
        // The loader throws, so an empty error shows that the preview search did not go through
        // it.
        QCOMPARE(model.error(), std::nullopt);
        QCOMPARE(shown(found), shown(model.items()));
    }

    void library_data()
    {
        QTest::addColumn<AppleLibrarySection>("section");
        // Takes the rows from the list of sections, so a section added there is tested without a
        // change here.
        for (const AppleLibrarySection section : AppleLibrarySections::allCases())
            QTest::newRow(qPrintable(AppleLibrarySections::rawValue(section))) << section;
    }
    void library()
    {
        QFETCH(AppleLibrarySection, section);
        AppleMusicFixtureFramework layer;
        // The empty query makes this a section load and not a search.
        const AppleLibraryPage loaded = awaitTask(AppleMusicLibrary::load(&layer, section, QString()));
        // What the library tab shows in preview mode.
        AppleMusicLibraryModel model([](AppleLibrarySection, QString, CancelToken) -> QCoro::Task<AppleLibraryPage> {
            throw AppleCatalogError::unavailable();
            co_return AppleLibraryPage{};
        });
        // The preview flag is set and no key is given, so the load cannot be skipped as a repeat.
        awaitTask(model.load(section, QString(), true, std::nullopt));
        QCOMPARE(model.error(), std::nullopt);
        // Wraps the model's items in a page so that both sides go through the same shown overload.
        AppleLibraryPage demo;
        demo.items = model.items();
        QCOMPARE(shown(loaded), shown(demo));
        // Two empty lists would match as well, so each section must have something to show.
        QVERIFY(!loaded.items.isEmpty());
    }

    // An album page lists the album's own songs, whether from the preview
    // world or from the layer.
    void albumTracks()
    {
        AppleMusicFixtureFramework layer;
        // Walks the whole preview catalogue, so each album in it is checked, and skips the other
        // kinds.
        for (const AppleCatalogItem &album : AppleMusicPreview::catalogue()) {
            if (album.kind != AppleCatalogItem::Kind::album)
                continue;
            // Tracks must be asked for by name as a relationship; the check below stops the test
            // before either optional is read without a value.
            const auto loaded = awaitTask(layer.catalogResource("albums", album.catalogID, {"tracks"}));
            QVERIFY(loaded && loaded->relationship("tracks"));
            QStringList fromLayer;
            for (const AppleMusicItem &track : loaded->relationship("tracks")->items)
                fromLayer.append(track.name + QLatin1Char('|') + track.artistName.value_or(QString()));
            QStringList fromPage;
            // The page's side, taken straight from the preview world. Each track must carry the
            // album's own artist, which catches songs of another artist being mixed in even if the
            // layer did the same.
            for (const AppleLibraryItem &item : AppleMusicPreview::trackItems(album)) {
                fromPage.append(item.title() + QLatin1Char('|') + item.subtitle());
                QCOMPARE(item.subtitle(), album.artist);
            }
            // Compares the tracks in order, so the same songs in another sequence fail as well.
            QCOMPARE(fromLayer, fromPage);
        }
    }
};

// No GUI is needed, as the models are driven directly. The .moc include has to stay below the
// class, whose Q_OBJECT code it supplies.
QTEST_GUILESS_MAIN(AppleMusicPreviewTest)
#include "tst_applemusicpreview.moc"
