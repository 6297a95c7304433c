// The Sonos favourites and playlists panes against a session on the fake
// Control API.
#include "BrowserKit/LazyColumn.h"
#include "BrowserKit/MusicBrowseState.h"
#include "BrowserKit/MusicBrowserControls.h"
#include "Library/SonosBrowseModel.h"
#include "Library/Views/SonosFavoriteRow.h"
#include "Library/Views/SonosLibraryPane.h"
#include "Library/Views/SonosPlaylistsPane.h"
#include "LookKit/Accessibility.h"
#include "LookKit/ClampedLabel.h"
#include "LookKit/LookKit.h"
#include "LookKit/PickerButton.h"
#include "LookKit/PlainButton.h"
#include "Session/HouseSession.h"
#include "support/FavoriteFixtures.h"
#include "support/SessionRig.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using Mode = SonosBrowseModel::BrowseMode;
using Work = SonosBrowseModel::ClassicalWork;

namespace {

// A signed-in house with one room, "g1", and the given favourites and
// playlists on the fake Control API.
struct PaneRig {
    SessionRig rig;
    // Null until the constructor has booted the rig. environment() hands it on as it is, and
    // model() dereferences it without a check.
    HouseSession *session = nullptr;
    MusicBrowseState state;

    // The house is filled before boot(), so a pane built straight after this constructor already
    // finds its favourites and playlists. Favourites go in as JSON, so the panes show what the
    // session read back and not the fixture objects themselves.
    explicit PaneRig(const QList<SonosFavorite> &favorites, const QList<SonosPlaylist> &playlists = {})
    {
        rig.addHousehold();
        rig.api.addPlayer("H1", "A", "Living Room");
        rig.api.addGroup("H1", "g1", "Living Room", {"A"}, "PLAYBACK_STATE_PLAYING");
        for (const SonosFavorite &favorite : favorites)
            rig.api.houses["H1"].favorites.append(favorite.toJson());
        // A playlist without a track count is sent with 0, since the fake API takes a plain
        // number.
        for (const SonosPlaylist &playlist : playlists)
            rig.api.addPlaylist("H1", playlist.id, playlist.name, playlist.trackCount.value_or(0));
        session = &rig.boot();
    }
    // Sets only the session; the other members keep their defaults. Each call returns a fresh
    // value, so changing one pane's environment leaves the next one's alone.
    MusicEnvironment environment() const
    {
        MusicEnvironment environment;
        environment.session = session;
        return environment;
    }
    // The session's own browse model, the same one a pane reaches through its environment. A test
    // that writes to it therefore drives the pane under test, and reads back here what the pane
    // wrote.
    SonosBrowseModel &model() const { return *session->sonosBrowse(); }
};

// Lets coalesced refreshes run.
void settleViews()
{
    // One pass delivers the events already posted; the second delivers what their handlers posted
    // in turn.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Rows are made only in view: the pane shows in a window tall enough for
// a few rows.
void showPane(QWidget &pane)
{
    pane.resize(400, 800);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    settleViews();
}

// The ids of the made rows, in the order Tab reaches their row buttons.
QStringList rowsInTabOrder(const SonosLibraryPane &pane)
{
    // Maps each row button to its favourite's id, then walks the focus chain from the search field
    // and notes the ids as their buttons come up. With no rows made the map is empty, the loop
    // does not start and the result is an empty list.
    QHash<QWidget *, QString> buttons;
    for (QWidget *made : pane.rowList()->madeWidgets()) {
        // The cast is unchecked: it holds because the row list of this pane makes SonosFavoriteRow
        // widgets and nothing else.
        auto *row = static_cast<SonosFavoriteRow *>(made);
        buttons.insert(row->rowButton(), row->favorite().id);
    }
    QStringList order;
    QWidget *next = pane.searchField();
    // The focus chain is a ring without an end, so the walk stops once it has as many ids as there
    // are buttons. The step limit ends it even if it meets too few.
    for (int step = 0; step < 10000 && order.size() < buttons.size(); ++step, next = next->nextInFocusChain())
        if (buttons.contains(next))
            order.append(buttons.value(next));
    return order;
}

QStringList shownIds(const SonosLibraryPane &pane)
{
    return idsOf(pane.shownFavorites());
}

// An empty result means that the label is hidden.
QString message(const SonosLibraryPane &pane)
{
    // isVisibleTo() asks whether the label would show if the pane did. Several tests never show
    // their pane, and isVisible() would be false for them whatever the label's own state.
    const auto *label = pane.findChild<QLabel *>("favoritesEmptyMessage");
    return label->isVisibleTo(&pane) ? label->text() : QString();
}

SonosFavorite station(const QString &id, const QString &name)
{
    return makeFavorite(id, name, std::nullopt, QStringLiteral("TuneIn"));
}

} // namespace

// Each test builds its own PaneRig, so no query, mode or selection carries over from one to the
// next. Panes gather their refreshes, so most checks after a change call settleViews() or
// waitUntil() first; a check without either asserts that the effect is immediate.
class SonosPanesTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test, so every pane is built with the look already applied.
    void initTestCase() { LookKit::apply(); }

    void emptyMessages_data()
    {
        QTest::addColumn<QList<SonosFavorite>>("favorites");
        QTest::addColumn<bool>("classical");
        QTest::addColumn<QString>("query");
        // An empty text stands for a hidden message.
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("reset");
        const QList<SonosFavorite> some = {makeFavorite("f1", "Blue Hour", "The Quiet Set", "Spotify")};
        QTest::newRow("no favourites") << QList<SonosFavorite>() << false << ""
                                       << "Save music to Sonos Favorites, then refresh." << false;
        QTest::newRow("no match") << some << false << "zzz" << "No matching favorites." << false;
        // The query is not trimmed: two spaces already count as a search, so even an empty house
        // gets the search message and not the advice to save music.
        QTest::newRow("spaces are a query") << QList<SonosFavorite>() << false << "  " << "No matching favorites." << false;
        // Neither "Blue Hour" nor "The Quiet Set" names a composer or a kind of work, so classical
        // mode filters the only favourite out. This is the one case that offers the reset button.
        QTest::newRow("classical, nothing") << some << true << "" << "No matching recordings." << true;
        QTest::newRow("a match") << some << false << "blue" << "" << false;
    }
    void emptyMessages()
    {
        QFETCH(QList<SonosFavorite>, favorites);
        QFETCH(bool, classical);
        QFETCH(QString, query);
        QFETCH(QString, message);
        QFETCH(bool, reset);
        PaneRig rig(favorites);
        // Mode and query are set before the pane exists, so the checks below see what its
        // constructor makes of them, with no refresh in between.
        rig.model().setMode(classical ? Mode::classical : Mode::all);
        rig.state.setQuery(query);
        SonosLibraryPane pane(rig.environment(), &rig.state);
        // The fetched variable hides the helper of the same name, hence the leading colons.
        QCOMPARE(::message(pane), message);
        QCOMPARE(pane.findChild<QAbstractButton *>("resetClassicalFilters")->isVisibleTo(&pane), reset);
    }

    void resetWritesQueryServiceComposerWorkInOrder()
    {
        PaneRig rig({makeFavorite("f1", "Piano Sonatas", "Beethoven", "Spotify"),
            makeFavorite("f2", "Cello Suites", "Bach", "TuneIn")});
        SonosBrowseModel &model = rig.model();
        model.setMode(Mode::classical);
        SonosLibraryPane pane(rig.environment(), &rig.state);
        // Query, service, composer and work all get a value, so the reset has something to change
        // in each of them. A filter already at its default might emit nothing and leave a gap in
        // the recorded order.
        rig.state.setQuery(QStringLiteral("nothing like this"));
        model.setService(QString("Spotify"));
        model.setComposer(QString("Beethoven"));
        model.setWork(Work::vocal);
        settleViews();
        QCOMPARE(message(pane), QString("No matching recordings."));

        // The recording starts after the filters are set, so the list holds only what the reset
        // writes.
        QStringList writes;
        connect(&rig.state, &MusicBrowseState::queryChanged, &pane, [&] { writes << "query"; });
        connect(&model, &SonosBrowseModel::serviceChanged, &pane, [&] { writes << "service"; });
        connect(&model, &SonosBrowseModel::composerChanged, &pane, [&] { writes << "composer"; });
        connect(&model, &SonosBrowseModel::workChanged, &pane, [&] { writes << "work"; });
        pane.findChild<QAbstractButton *>("resetClassicalFilters")->click();
        // Compared without settling: the writes happen inside click(). The exact list also proves
        // that each signal came just once.
        QCOMPARE(writes, (QStringList{"query", "service", "composer", "work"}));
        // The reset clears the filters but stays in classical mode.
        QCOMPARE(model.mode(), Mode::classical);
        // The search field follows the shared query at once, while the list below needs a refresh
        // first.
        QCOMPARE(pane.searchField()->query(), QString());
        settleViews();
        QCOMPARE(shownIds(pane), (QStringList{"f1", "f2"}));
        QCOMPARE(pane.findChild<QLabel *>("classicalRecordingCount")->text(), QString("2 recordings"));
    }

    void selectNeedsSomethingToSelect()
    {
        PaneRig rig({station("s1", "Classical Radio"), makeFavorite("f1", "Symphony No. 5", "Mahler", "Spotify")});
        rig.model().setMode(Mode::classical);
        // Both favourites pass the classical test; this query leaves only the station.
        rig.state.setQuery(QStringLiteral("radio"));
        SonosLibraryPane pane(rig.environment(), &rig.state);
        showPane(pane);
        auto *select = pane.findChild<PlainButton *>("selectClassicalMusic");
        QCOMPARE(select->labelText(), QString("Select"));
        // The station is the only match and cannot be selected, so there is nothing to start
        // selecting for, although the count below includes it.
        QVERIFY(!select->isEnabled());
        // Stations count among the recordings.
        QCOMPARE(pane.findChild<QLabel *>("classicalRecordingCount")->text(), QString("1 recordings"));

        rig.state.setQuery(QString());
        settleViews();
        QVERIFY(select->isEnabled());
        select->click();
        settleViews();
        QVERIFY(rig.state.selectingMusic());
        QCOMPARE(select->labelText(), QString("Done"));
        // While selecting, a station's row stays in the list but is disabled.
        QVERIFY(!pane.rowFor("s1")->isEnabled());
        auto *all = pane.findChild<PlainButton *>("selectAllClassicalMusic");
        QCOMPARE(all->labelText(), QString("Select all"));
        all->click();
        // "Select all" writes to the shared state at once and passes over the station, so f1 is
        // the only id.
        QCOMPARE(rig.state.selectedMusicIDs(), QSet<QString>{"f1"});
        settleViews();
        // The label turns over after a refresh, once all that can be selected is selected.
        QCOMPARE(all->labelText(), QString("Clear all"));

        // A search that hides the selected favourite drops it for good.
        rig.state.setQuery(QStringLiteral("radio"));
        settleViews();
        QVERIFY(rig.state.selectedMusicIDs().isEmpty());
        // The same query disabled this button at the start. While selecting is on it stays
        // enabled, since it is now the "Done" that ends it.
        QVERIFY(select->isEnabled());
        // With nothing left to select the label still reads "Clear all", although the selection is
        // empty.
        QCOMPARE(all->labelText(), QString("Clear all"));
        rig.state.setQuery(QString());
        settleViews();
        // Clearing the search brings f1's row back but not its place in the selection.
        QVERIFY(rig.state.selectedMusicIDs().isEmpty());

        // Tapping a row toggles its id; a mode change ends selecting.
        pane.rowFor("f1")->rowButton()->click();
        QCOMPARE(rig.state.selectedMusicIDs(), QSet<QString>{"f1"});
        // The two checks that follow run without settling, so the mode change must end selecting
        // and empty the selection straight away.
        rig.model().setMode(Mode::all);
        QVERIFY(!rig.state.selectingMusic());
        QVERIFY(rig.state.selectedMusicIDs().isEmpty());
    }

    void twelveArtistChipsOfThirteen()
    {
        QList<SonosFavorite> favorites;
        // The artist numbers are padded to two digits ("Artist 02", "Artist 10"), so sorting by
        // name and keeping the list's order give the same sequence, and the thirteenth artist is
        // the one left out in both.
        for (int i = 1; i <= 13; ++i)
            favorites.append(makeFavorite(QString("f%1").arg(i), QString("Album %1").arg(i),
                QString("Artist %1").arg(i, 2, 10, QChar('0')), "Spotify"));
        PaneRig rig(favorites);
        SonosLibraryPane pane(rig.environment(), &rig.state);
        QCOMPARE(pane.chipNames().size(), 12);
        QCOMPARE(pane.chipNames().first(), QString("Artist 01"));
        QCOMPARE(pane.chipNames().last(), QString("Artist 12"));
        QWidget *chips = pane.findChild<QWidget *>("browseArtists");
        // Each chip carries its artist in its object name, which shows that the widgets made agree
        // with chipNames().
        QVERIFY(chips->findChild<QWidget *>("artistBrowse-Artist 12"));
        QVERIFY(!chips->findChild<QWidget *>("artistBrowse-Artist 13"));
        // The chips belong to all-music mode; classical mode hides their row after the next
        // refresh.
        rig.model().setMode(Mode::classical);
        settleViews();
        QVERIFY(!pane.findChild<QWidget *>("browseArtists")->isVisibleTo(&pane));
    }

    void artistChipsKeepWholeNamesOnOneLine()
    {
        // Names of every length, one wider than the whole row.
        const QStringList names{"Johann Sebastian Bach", "Juniper Vale", "Ludwig van Beethoven",
            "Northbridge Symphony Orchestra", "Wolfgang Amadeus Mozart",
            "The Exceptionally Long Named Chamber Ensemble Of The Northern Provinces And Islands"};
        QList<SonosFavorite> favorites;
        for (const QString &name : names)
            favorites.append(makeFavorite("f-" + name, "Album", name, "Spotify"));
        PaneRig rig(favorites);
        SonosLibraryPane pane(rig.environment(), &rig.state);
        // Narrow enough that six chips cannot share one line and that the longest name is wider
        // than the whole row.
        pane.resize(300, 900);
        pane.show();
        settleViews();
        QWidget *row = pane.findChild<QWidget *>("browseArtists");
        // The area covered by the chips checked so far, in the row's coordinates.
        QRegion taken;
        int wrapped = 0;
        for (const QString &name : names) {
            auto *chip = row->findChild<ArtistBrowseButton *>("artistBrowse-" + name);
            QVERIFY2(chip, qPrintable(name));
            const QRect place = chip->geometry();
            auto *label = chip->findChild<ClampedLabel *>();
            // Lays the text out at the width the label really has, so this is what the chip shows
            // and not what it would like to show.
            const QStringList lines = label->layoutLines(label->width());
            // One line, whole unless the chip takes the whole row.
            QCOMPARE(lines.size(), 1);
            // A chip narrower than the row had room to grow, so it must show its name uncut. Only
            // a chip as wide as the row may shorten it, and then it must end in an ellipsis.
            if (place.width() < row->width())
                QCOMPARE(lines.first(), name);
            else
                QVERIFY(lines.first().endsWith(QStringLiteral("…")));
            QVERIFY2(row->rect().contains(place), qPrintable(name));
            // Tested before the chip's own rectangle is added, as it would otherwise overlap
            // itself.
            QVERIFY2(!taken.intersects(place), qPrintable(name));
            taken += place;
            // Adds 1 for each chip that starts below the first line.
            wrapped += place.top() > 0;
        }
        // Makes sure the chips really took more than one line; on a single line the test would say
        // nothing about wrapping.
        QVERIFY(wrapped > 0);
        // The row must grow with its lines, or the lowest chips would be cut off.
        QVERIFY(row->height() >= taken.boundingRect().bottom());
    }

    void filterMenuAndLabel_data()
    {
        QTest::addColumn<QStringList>("services");
        QTest::addColumn<bool>("classical");
        QTest::addColumn<std::optional<QString>>("service");
        // The accessibility value, which names the mode and then the service.
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("active");
        // The object names of the submenus, in menu order.
        QTest::addColumn<QStringList>("pickers");
        // QTest wants streamed data to have the column's exact type, so "no service" is a typed
        // empty optional and not std::nullopt.
        const std::optional<QString> none;
        // With a single service there is nothing to choose between, so the service picker is left
        // out. The classical case below has one service too and lacks it for the same reason.
        QTest::newRow("one service") << QStringList{"Spotify"} << false << none << "All music, All services" << false
                                     << QStringList{"musicBrowseMode"};
        QTest::newRow("two services") << QStringList{"Spotify", "TuneIn"} << false << none << "All music, All services"
                                      << false << QStringList{"musicBrowseMode", "sonosServiceFilter"};
        QTest::newRow("a service set") << QStringList{"Spotify", "TuneIn"} << false << std::optional<QString>("TuneIn")
                                       << "All music, TuneIn" << true
                                       << QStringList{"musicBrowseMode", "sonosServiceFilter"};
        QTest::newRow("classical") << QStringList{"Spotify"} << true << none << "Classical, All services" << true
                                   << QStringList{"musicBrowseMode", "classicalComposerFilter", "classicalWorkFilter"};
    }
    void filterMenuAndLabel()
    {
        QFETCH(QStringList, services);
        QFETCH(bool, classical);
        QFETCH(std::optional<QString>, service);
        QFETCH(QString, value);
        QFETCH(bool, active);
        QFETCH(QStringList, pickers);
        QList<SonosFavorite> favorites;
        // "Bach" in every name gives classical mode something to list and its composer picker a
        // choice.
        for (const QString &name : services)
            favorites.append(makeFavorite("f-" + name, "Bach on " + name, std::nullopt, name));
        PaneRig rig(favorites);
        rig.model().setMode(classical ? Mode::classical : Mode::all);
        rig.model().setService(service);
        SonosLibraryPane pane(rig.environment(), &rig.state);
        PickerButton *label = pane.filterLabel();
        QCOMPARE(label->objectName(), QString("favoritesFilter"));
        QCOMPARE(label->accessibleName(), QString("Filter favorites"));
        QCOMPARE(Accessibility::value(label), value);
        QCOMPARE(label->isActive(), active);
        // The title follows the mode only. With TuneIn set in all-music mode the label is active
        // and still reads "Filter".
        QCOMPARE(label->title(), classical ? QString("Classical") : QString("Filter"));
        // The caller owns the menu. It is declared after the pane, so it is deleted first.
        std::unique_ptr<QMenu> menu(pane.buildFilterMenu());
        QStringList found;
        // Only entries that open a submenu count as pickers; plain actions are passed over.
        for (QAction *action : menu->actions())
            if (action->menu())
                found.append(action->menu()->objectName());
        QCOMPARE(found, pickers);
        // Runs only for the two cases with two services; findChild() returns null for the others.
        if (auto *picker = menu->findChild<QMenu *>("sonosServiceFilter")) {
            QCOMPARE(picker->actions().first()->text(), QString("All services"));
            // The last entry is TuneIn, as in the services column. Triggering it must write to the
            // shared model: from no service in one case, while in the other TuneIn is set already
            // and must stay.
            picker->actions().last()->trigger();
            QCOMPARE(rig.model().service(), std::optional<QString>(services.last()));
        }
    }

    void composerFallsBackWhenTheServiceHidesIt()
    {
        PaneRig rig({makeFavorite("f1", "Cello Suites", "Bach", "Spotify"),
            makeFavorite("f2", "Symphony No. 9", "Dvořák", "TuneIn")});
        rig.model().setMode(Mode::classical);
        SonosLibraryPane pane(rig.environment(), &rig.state);
        rig.model().setComposer(QString("Bach"));
        settleViews();
        // Shows that a refresh alone keeps the composer, so the change below is due to the
        // service.
        QCOMPARE(rig.model().composer(), std::optional<QString>("Bach"));
        // TuneIn holds only the Dvořák recording. Bach is no longer among the composers to choose
        // from, and keeping him would leave the list empty with a filter that the picker does not
        // offer.
        rig.model().setService(QString("TuneIn"));
        settleViews();
        QCOMPARE(rig.model().composer(), std::nullopt);
    }

    void keystrokesKeepTheRows()
    {
        QList<SonosFavorite> favorites;
        // Odd numbers are blue, even ones red: 15 of each.
        for (int i = 0; i < 30; ++i)
            favorites.append(makeFavorite(QString("f%1").arg(i), QString("Song %1 %2").arg(i).arg(i % 2 ? "blue" : "red"),
                std::nullopt, "Spotify"));
        PaneRig rig(favorites);
        SonosLibraryPane pane(rig.environment(), &rig.state);
        showPane(pane);
        SonosFavoriteRow *first = pane.rowFor("f1");
        QVERIFY(first);
        pane.searchField()->setQuery(QStringLiteral("blue"));
        settleViews();
        QCOMPARE(pane.shownFavorites().size(), 15);
        // Compares pointers: the row must be the same widget as before the search, not a new one
        // for the same favourite.
        QCOMPARE(pane.rowFor("f1"), first);
        QVERIFY(!pane.rowFor("f0"));
        // Still matches f1, whose name is "Song 1 blue". Other names such as "Song 11 blue"
        // contain the same characters, so the check below also covers the ranking.
        pane.searchField()->setQuery(QStringLiteral("song 1 blue"));
        settleViews();
        QCOMPARE(shownIds(pane).first(), QString("f1"));
        QCOMPARE(pane.rowFor("f1"), first);
    }

    // Rows that grow (classical mode shows every line) are placed again and
    // never overlap.
    void rowsArePlacedAgainWhenTheyGrow()
    {
        QList<SonosFavorite> favorites;
        const QString longName = QStringLiteral("Symphony No. 9 in D minor, the long recording with every movement "
                                                "and a title that needs several lines at this width");
        for (int i = 0; i < 4; ++i)
            favorites.append(makeFavorite(QString("f%1").arg(i), longName + QString::number(i), "Mahler", "Spotify"));
        PaneRig rig(favorites);
        SonosLibraryPane pane(rig.environment(), &rig.state);
        // The width matters: at 320 the long titles need several lines, so showing every line
        // makes the rows taller.
        pane.resize(320, 900);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        // True once all four rows exist, lie one below the other and have a plausible height. It
        // returns false for a missing row, so waitUntil() can call it while rows are still being
        // made.
        const auto overlapFree = [&] {
            for (int i = 0; i < 4; ++i)
                if (!pane.rowFor(QString("f%1").arg(i)))
                    return false;
            for (int i = 0; i + 1 < 4; ++i) {
                const QRect upper = pane.rowFor(QString("f%1").arg(i))->geometry();
                const QRect lower = pane.rowFor(QString("f%1").arg(i + 1))->geometry();
                // QRect::bottom() is the last pixel inside: a row from 0 to 49 may be followed by
                // one at 50, since 49 < 50, but not by one at 49. The height check rejects rows
                // squeezed to under half of what f0 asks for, which could otherwise pass as free
                // of overlap.
                if (upper.bottom() >= lower.top() || upper.height() < pane.rowFor("f0")->sizeHint().height() / 2)
                    return false;
            }
            return true;
        };
        QVERIFY(waitUntil(overlapFree));
        // Taken after the first layout has come to rest, so that only the change of mode can
        // account for a greater height.
        const int before = pane.rowFor("f0")->height();
        rig.model().setMode(Mode::classical);
        // The row is looked up anew on each try and may be missing for a moment during the
        // refresh.
        QVERIFY(waitUntil([&] { return pane.rowFor("f0") && pane.rowFor("f0")->height() > before; }));
        QVERIFY(waitUntil(overlapFree));
    }

    // Thousands of favourites make only the rows in view and near it; the
    // rows follow the scrolling and the search, and the focused row stays.
    void manyFavoritesMakeTheRowsInView()
    {
        const int count = 2000;
        QList<SonosFavorite> favorites;
        // Every fourth song is blue, which makes 500 of the 2000.
        for (int i = 0; i < count; ++i)
            favorites.append(makeFavorite(QString("f%1").arg(i),
                QString("Song %1 %2").arg(i).arg(i % 4 ? "red" : "blue"), QString("Artist %1").arg(i % 7), "Spotify"));
        PaneRig rig(favorites);
        QScrollArea area;
        area.setWidgetResizable(true);
        auto *pane = new SonosLibraryPane(rig.environment(), &rig.state);
        // The scroll area takes ownership of the pane. The area is declared after the rig, so both
        // are gone before the session and the state they use.
        area.setWidget(pane);
        showPane(area);
        const auto madeRows = [&] {
            // Rows given up with deleteLater() remain children of the pane until this event
            // reaches them, and processEvents() does not deliver it. Without this line they would
            // still be counted.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return pane->findChildren<SonosFavoriteRow *>().size();
        };
        QVERIFY(pane->rowFor("f0"));
        // A loose upper bound: far above what fits in the window, far below the 2000 favourites.
        QVERIFY(madeRows() < 60);
        QCOMPARE(pane->shownFavorites().size(), count);
        // The column is as tall as every row would be.
        QVERIFY(pane->rowList()->height() > count * 44);

        // Keyboard focus in the first row keeps it while it scrolls away.
        area.activateWindow();
        // A widget has keyboard focus only in an active window, so hasFocus() below depends on
        // this wait.
        QVERIFY(QTest::qWaitForWindowActive(&area));
        pane->rowFor("f0")->rowButton()->setFocus();
        QVERIFY(pane->rowFor("f0")->rowButton()->hasFocus());
        QScrollBar *bar = area.verticalScrollBar();
        const QString last = QString("f%1").arg(count - 1);
        // Making rows can change the height of the column and with it the bar's maximum, so one
        // jump may stop short of the end. The loop sets the bar again until it rests there, at
        // most five times.
        for (int step = 0; step < 5 && bar->value() != bar->maximum(); ++step) {
            bar->setValue(bar->maximum());
            settleViews();
        }
        QVERIFY(waitUntil([&] { return pane->rowFor(last) != nullptr; }));
        // Maps the row into the viewport's coordinates, to prove that it is on screen and not
        // merely made.
        const QRect lastRow(pane->rowFor(last)->mapTo(area.viewport(), QPoint(0, 0)), pane->rowFor(last)->size());
        QVERIFY(area.viewport()->rect().intersects(lastRow));
        // The focused f0 is kept far outside the view, while f1000 in between is not made: keeping
        // one row does not keep the stretch between it and the view.
        QVERIFY(pane->rowFor("f0"));
        QVERIFY(!pane->rowFor("f1000"));
        QVERIFY(madeRows() < 60);

        // Rows made above the ones in view still take Tab in list order.
        bar->setValue(bar->maximum() - 3 * area.viewport()->height());
        settleViews();
        QStringList madeIds;
        for (QWidget *made : pane->rowList()->madeWidgets())
            madeIds.append(static_cast<SonosFavoriteRow *>(made)->favorite().id);
        // With fewer rows the comparison of the two orders would prove little.
        QVERIFY(madeIds.size() > 2);
        QCOMPARE(rowsInTabOrder(*pane), madeIds);

        // A search narrows the list; the rows made stay few and all match.
        pane->searchField()->setQuery(QStringLiteral("blue"));
        settleViews();
        QCOMPARE(pane->shownFavorites().size(), count / 4);
        // The view was near the end of the long list, so the rows of the short one may take some
        // passes to appear.
        QVERIFY(waitUntil([&] { return !pane->rowList()->madeWidgets().isEmpty(); }));
        for (QWidget *made : pane->rowList()->madeWidgets())
            QVERIFY(static_cast<SonosFavoriteRow *>(made)->favorite().name.endsWith("blue"));
        QVERIFY(madeRows() < 60);
    }

    void playlistGroups()
    {
        // The first three count as playlists, each under a different service; c names none and is
        // listed under "Sonos". d is other saved music, and the station e belongs to neither.
        PaneRig rig({makeFavorite("a", "Road Mix", std::nullopt, "Spotify"),
            makeFavorite("b", "Dinner Playlist", std::nullopt, "amazon music"),
            makeFavorite("c", "Essentials of Soul"), makeFavorite("d", "Kind of Blue", "Miles Davis", "Spotify"),
            station("e", "Jazz Radio")});
        SonosPlaylistsPane pane(rig.environment());
        // Sorted without regard to case: a plain comparison would put "amazon music" last, after
        // the capitals.
        QCOMPARE(pane.groupTitles(), (QStringList{"amazon music", "Sonos", "Spotify"}));
        // This pane does not create the message at all when there are playlists, whereas the
        // library pane creates its message and hides it.
        QVERIFY(!pane.findChild<QLabel *>("playlistsEmptyMessage"));
        auto *content = pane.findChild<QWidget *>("otherSavedPlaylistMusicContent");
        // isHidden() reports the widget's own state, so it can be checked before the pane is
        // shown.
        QVERIFY(content && content->isHidden());
        // The other saved music's rows are made once it opens.
        showPane(pane);
        QVERIFY(!content->findChild<SonosFavoriteRow *>());
        auto *toggle = pane.findChild<QAbstractButton *>("otherSavedPlaylistMusic");
        // Kept to compare with the open state, so the check needs no knowledge of how the chevron
        // is drawn.
        const QImage closed = toggle->grab().toImage();
        toggle->click();
        QVERIFY(waitUntil([&] { return content->findChildren<SonosFavoriteRow *>().size() == 1; }));
        // Open, it shows its chevron turned and nothing around its title.
        const QImage open = toggle->grab().toImage();
        QVERIFY(open != closed);
        // Along the whole width, the top two and bottom two pixel rows must have the plain window
        // colour, so no frame or background touches them.
        for (int x = 0; x < open.width(); ++x)
            for (int y : {0, 1, open.height() - 2, open.height() - 1})
                QVERIFY2(open.pixel(x, y) == toggle->palette().color(QPalette::Window).rgb(), qPrintable(QStringLiteral("drawn at %1, %2").arg(x).arg(y)));
        QCOMPARE(content->findChild<SonosFavoriteRow *>()->favorite().id, QString("d"));
    }

    void playlistsEmptyMessage()
    {
        // An album only: it is no playlist, so the message appears, but the section for other
        // saved music is still there.
        PaneRig rig({makeFavorite("d", "Kind of Blue", "Miles Davis", "Spotify")});
        SonosPlaylistsPane pane(rig.environment());
        QCOMPARE(pane.findChild<QLabel *>("playlistsEmptyMessage")->text(),
            QString("Save playlists to Sonos Favorites, then refresh."));
        QVERIFY(pane.findChild<QWidget *>("otherSavedPlaylistMusicContent"));
    }

    void playlistCommands()
    {
        PaneRig rig({}, {SonosPlaylist{"p1", "Evening", 12}});
        SonosPlaylistsPane pane(rig.environment());
        QCOMPARE(pane.findChild<QLabel *>("playlistTrackCount")->text(), QString("12 tracks"));
        auto *play = pane.findChild<PlainButton *>("playSonosPlaylist");
        QCOMPARE(play->accessibleName(), QString("Play Evening"));
        QCOMPARE(pane.findChild<PlainButton *>("sonosPlaylistOptions")->accessibleName(), QString("Options for Evening"));

        // Returns the actions of all playlist commands sent so far, not just the latest, so the
        // expected lists below grow by one each time. Settling first lets a command just triggered
        // reach the fake API.
        const auto sent = [&] {
            rig.rig.settle();
            QStringList actions;
            for (const auto &command : rig.rig.commandsEndingWith("/playlists"))
                actions.append(command.body.value("action").toString());
            return actions;
        };
        play->click();
        QCOMPARE(sent(), QStringList{"REPLACE"});
        // The caller owns the menu. Its first entry plays the playlist next, its second adds it to
        // the end of the queue.
        std::unique_ptr<QMenu> menu(pane.buildPlaylistMenu(rig.session->sonosPlaylists().first()));
        menu->actions().at(0)->trigger();
        QCOMPARE(sent(), (QStringList{"REPLACE", "INSERT_NEXT"}));
        menu->actions().at(1)->trigger();
        QCOMPARE(sent(), (QStringList{"REPLACE", "INSERT_NEXT", "APPEND"}));

        // Busy: the play button is disabled, the menu still offers its items.
        rig.session->setSendingPlaybackCommand(true);
        // The button takes up the busy state only with the next refresh.
        settleViews();
        QVERIFY(!play->isEnabled());
        QVERIFY(pane.findChild<PlainButton *>("sonosPlaylistOptions")->isEnabled());
        // Built anew while busy, because the first menu dates from before and would not show what
        // a user opening it now gets.
        std::unique_ptr<QMenu> busyMenu(pane.buildPlaylistMenu(rig.session->sonosPlaylists().first()));
        QVERIFY(busyMenu->actions().at(0)->isEnabled());
        rig.session->setSendingPlaybackCommand(false);
    }
};

// Provides the QApplication that widgets need. The include below is required because the class
// with Q_OBJECT is defined in this source file.
QTEST_MAIN(SonosPanesTest)
#include "tst_sonospanes.moc"
