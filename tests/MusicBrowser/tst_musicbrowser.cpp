// The music browser window and the suggestions pane, on a real session.
#include "AppleMusic/AppleMusicFixtureFramework.h"
#include "AppleMusic/Views/AppleMusicSearchPages.h"
#include "BrowserKit/MusicBrowseState.h"
#include "BrowserKit/MusicBrowserControls.h"
#include "BrowserKit/MusicNavigationStack.h"
#include "Library/SonosBrowseModel.h"
#include "Library/Views/SonosFavoriteRow.h"
#include "Library/Views/SonosLibraryPane.h"
#include "Library/Views/SonosPlaylistsPane.h"
#include "Library/Views/SonosRecommendationsPane.h"
#include "LookKit/Accessibility.h"
#include "LookKit/CapsuleButton.h"
#include "LookKit/ClampedLabel.h"
#include "LookKit/LookKit.h"
#include "LookKit/PlainButton.h"
#include "MusicBrowser/MusicBrowserView.h"
#include "MusicBrowser/MusicPlaybackBar.h"
#include "Session/HouseSession.h"
#include "Session/QuickPicksStore.h"
#include "support/FavoriteFixtures.h"
#include "support/SeenOrderRoot.h"
#include "support/SessionRig.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using Source = MusicBrowserView::BrowseSource;
using Section = MusicBrowserView::Section;

namespace {

// Runs the event queue three times, because handling one queued call or layout request can post
// another. It waits for no timer and no reply; a test that depends on the rig's clock or the fake
// API calls the rig's settle() instead.
void settleViews()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Only the session is filled in, so the environment has no Apple Music and no callbacks until the
// caller adds them. It keeps a bare pointer: the session must outlive whatever is built on the
// environment, which is why each test declares its rig before its browser or window.
MusicEnvironment environmentFor(HouseSession &session)
{
    MusicEnvironment environment;
    environment.session = &session;
    return environment;
}

// The browser with its Apple Music tabs, on the preview's Apple Music.
MusicEnvironment withAppleMusic(HouseSession &session)
{
    MusicEnvironment environment = environmentFor(session);
    environment.appleMusic = std::make_shared<AppleMusicFixtureFramework>();
    // A function-local static is initialised on the first call only, so the pages are installed
    // into the standard factory once per process, though aLongUnbrokenSearch comes here for each
    // of its three rows. The fixture framework above, by contrast, is new for each call.
    static const bool installed = [] {
        installAppleMusicSearchAndLibrary(MusicPageFactory::standard());
        return true;
    }();
    Q_UNUSED(installed);
    return environment;
}

// The rectangle of `widget` in `window`'s coordinates.
QRect inWindow(const QWidget *widget, const QWidget *window)
{
    // mapTo() needs `window` to be an ancestor of `widget`. The result can then be compared
    // directly with window->rect(), which starts at 0, 0.
    return QRect(widget->mapTo(window, QPoint()), widget->size());
}

// Requests for the household's favourites that reached the fake Control API.
int favoriteReads(const SessionRig &rig)
{
    int count = 0;
    // The comparison adds 1 or 0. Only the end of the path counts, so a path ending in
    // "/favorites" is counted and one that goes on after it, such as "/favorites/f1", is not.
    for (const QString &path : rig.api.reads)
        count += path.endsWith(QStringLiteral("/favorites"));
    return count;
}

} // namespace

// Each test builds its own rig, takes a session from it and then makes the browser or a single
// pane on that session, so no session state passes from one test to the next. Parts are found by
// object name, which makes those names part of what is tested: renaming one in the views makes the
// lookup here return null. Changes are made through clicks, keys or the state object, and the
// views are settled before what they show is read.
class MusicBrowserTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the first test, so every widget made here comes after the kit
    // has been applied.
    void initTestCase() { LookKit::apply(); }

    // The section given to the constructor also decides the source tab the browser opens on:
    // playlists opens on the saved source, browse on the library. Neither row opens on the Sonos
    // favourites, so the favourites pane and its recommendations disclosure have to be absent in
    // both.
    void startSections_data()
    {
        QTest::addColumn<Section>("section");
        QTest::addColumn<Source>("source");
        QTest::addColumn<bool>("playlists");
        QTest::newRow("playlists") << Section::playlists << Source::saved << true;
        QTest::newRow("browse") << Section::browse << Source::library << false;
    }
    void startSections()
    {
        QFETCH(Section, section);
        QFETCH(Source, source);
        QFETCH(bool, playlists);
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        MusicBrowserView browser(environmentFor(session), {}, true, section);
        QCOMPARE(browser.source(), source);
        QCOMPARE(browser.section(), section);
        // The pointer is turned into a bool, so one line checks that the pane exists in the
        // playlists row and that it does not in the browse row.
        QCOMPARE(bool(browser.findChild<SonosPlaylistsPane *>()), playlists);
        QVERIFY(!browser.findChild<SonosLibraryPane *>());
        QVERIFY(!browser.findChild<QWidget *>("browseRecommendationsDisclosure"));
        QVERIFY(browser.findChild<QWidget *>("musicSelectionBar")->isHidden());
        // The browser is never shown in this test, so isVisible() would be false for every child.
        // isVisibleTo() tells whether the switch would be seen if the browser were shown.
        QCOMPARE(browser.findChild<QWidget *>("sonosCollection")->isVisibleTo(&browser), playlists);
        // Only the shown tab is built.
        QCOMPARE(bool(browser.findChild<QWidget *>("musicPlaceholderPage")), !playlists);
    }

    void sonosPanesFillTheColumn_data()
    {
        QTest::addColumn<Section>("section");
        QTest::newRow("favorites") << Section::browse;
        QTest::newRow("playlists") << Section::playlists;
    }
    void sonosPanesFillTheColumn()
    {
        QFETCH(Section, section);
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        MusicBrowserView browser(environmentFor(session), {}, true, section);
        browser.resize(540, 720);
        browser.show();
        // In the favourites row the browser opens on the library, and this click is what brings up
        // the Sonos pane. In the playlists row that tab is already the chosen one and the click
        // leaves it so.
        browser.findChild<QAbstractButton *>("musicTab-Sonos Favorites")->click();
        settleViews();
        // The two panes have different types, and the cast gives both branches of the choice the
        // common type QWidget *.
        QWidget *pane = section == Section::playlists ? static_cast<QWidget *>(browser.findChild<SonosPlaylistsPane *>())
                                                      : browser.findChild<SonosLibraryPane *>();
        QVERIFY(pane);
        // The column of the Favorites and Playlists switch above: 24 points
        // in from either side, whether or not the list scrolls.
        QWidget *segments = browser.findChild<QWidget *>("sonosCollection");
        const QRect column(segments->mapTo(&browser, QPoint()), segments->size());
        QCOMPARE(column.left(), 24);
        // QRect::right() is the last pixel inside, left + width - 1. In a browser 540 wide it is
        // 515 here, which leaves pixels 516 to 539, 24 of them, free on the right to match the 24
        // on the left.
        QCOMPARE(column.right(), browser.width() - 25);
        const QRect shown(pane->mapTo(&browser, QPoint()), pane->size());
        QCOMPARE(shown.left(), column.left());
        QCOMPARE(shown.right(), column.right());
    }

    // The identifier finds the button and the text is its visible label, which may be shorter: the
    // tab found as "musicTab-Your Library" reads "Library".
    void tabs_data()
    {
        QTest::addColumn<Source>("source");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("text");
        QTest::newRow("for you") << Source::forYou << "musicTab-For You" << "For You";
        QTest::newRow("library") << Source::library << "musicTab-Your Library" << "Library";
        QTest::newRow("catalogue") << Source::catalog << "musicTab-Apple Music Catalog" << "Search";
        QTest::newRow("sonos") << Source::saved << "musicTab-Sonos Favorites" << "Sonos";
    }
    void tabs()
    {
        QFETCH(Source, source);
        QFETCH(QString, identifier);
        QFETCH(QString, text);
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        MusicBrowserView browser(environmentFor(session));
        auto *tab = browser.findChild<QAbstractButton *>(identifier);
        QVERIFY(tab);
        QCOMPARE(tab->text(), text);
        QCOMPARE(tab->accessibleName(), MusicBrowserView::rawValue(source));
        // Going from source to raw value and back must give the same source, so no two of the four
        // sources may share a raw value. The same string is the tab's accessible name, so a change
        // to it also changes what a screen reader says.
        QCOMPARE(MusicBrowserView::browseSource(MusicBrowserView::rawValue(source)), source);
        tab->click();
        settleViews();
        QCOMPARE(browser.source(), source);
        QCOMPARE(Accessibility::value(tab), QString("Selected"));
    }

    // The browser fades in and out over the panel's surface: no part of it
    // fills its own background, which Qt would leave the surface out under
    // and, while the browser fades, draw over nothing (a dark block).
    void nothingInTheBrowserHidesTheSurface_data()
    {
        QTest::addColumn<Source>("source");
        QTest::newRow("for you") << Source::forYou;
        QTest::newRow("library") << Source::library;
        QTest::newRow("catalogue") << Source::catalog;
        QTest::newRow("sonos") << Source::saved;
    }
    void nothingInTheBrowserHidesTheSurface()
    {
        QFETCH(Source, source);
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        MusicBrowserView browser(environmentFor(session));
        browser.setSource(source);
        browser.resize(540, 680);
        browser.show();
        QVERIFY(QTest::qWaitForWindowExposed(&browser));
        settleViews();
        for (const QWidget *part : browser.findChildren<QWidget *>()) {
            // Parts that are not visible draw nothing and are passed over, and so are those that
            // leave their background alone. This relies on the browser being shown and exposed
            // first; before that isVisible() is false for each part and the loop would check
            // nothing.
            if (!part->isVisible() || !part->autoFillBackground())
                continue;
            // Filling is still allowed with a see-through brush, since the surface shows through
            // it. The message gives the class as well as the object name, because many widgets
            // have no name.
            QVERIFY2(!part->palette().window().isOpaque(),
                qPrintable(QStringLiteral("%1 (%2) fills its background")
                               .arg(part->objectName(), QString::fromLatin1(part->metaObject()->className()))));
        }
    }

    // The tabs and the Favorites and Playlists switch each keep one choice:
    // clicking the chosen one again leaves it chosen.
    void theChosenTabStaysChosen_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::newRow("source tab") << "musicTab-Sonos Favorites";
        QTest::newRow("collection") << "sonosCollection-Browse";
    }
    void theChosenTabStaysChosen()
    {
        QFETCH(QString, identifier);
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        MusicBrowserView browser(environmentFor(session));
        // Choosing the saved source makes both rows' buttons the chosen ones: the Sonos tab
        // itself, and Browse in the switch, since a browser made without a section starts in
        // browse.
        browser.setSource(Source::saved);
        settleViews();
        auto *tab = browser.findChild<QAbstractButton *>(identifier);
        QVERIFY(tab && tab->isChecked());
        // A checkable button on its own would be switched off by this second click, leaving its
        // group with nothing chosen.
        tab->click();
        settleViews();
        QVERIFY(tab->isChecked());
        QCOMPARE(browser.source(), Source::saved);
        QCOMPARE(browser.section(), Section::browse);
    }

    // Tab into the source tabs stops at the chosen one however it was
    // chosen (the browser opens on Library; a click gives no focus), and on
    // into the Favorites and Playlists switch at its chosen one: one stop
    // for each group.
    void tabStopsAtTheChosenTab_data()
    {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QStringList>("stops");
        QTest::newRow("as it opens") << QStringList() << QStringList{"musicTab-Your Library"};
        QTest::newRow("search clicked") << QStringList{"musicTab-Apple Music Catalog"}
                                        << QStringList{"musicTab-Apple Music Catalog"};
        QTest::newRow("playlists clicked") << QStringList{"musicTab-Sonos Favorites", "sonosCollection-Playlists"}
                                           << QStringList{"musicTab-Sonos Favorites", "sonosCollection-Playlists"};
    }
    void tabStopsAtTheChosenTab()
    {
        QFETCH(QStringList, clicks);
        QFETCH(QStringList, stops);
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        SeenOrderRoot window;
        auto *column = new QVBoxLayout(&window);
        // Made without a parent; adding it to the layout hands it to the window, which deletes it.
        // The window is declared after the rig and so goes first, while the session is still
        // there.
        auto *browser = new MusicBrowserView(environmentFor(session));
        column->addWidget(browser);
        window.resize(640, 800);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        settleViews();
        for (const QString &name : std::as_const(clicks)) {
            auto *tab = browser->findChild<QAbstractButton *>(name);
            QVERIFY2(tab, qPrintable(name));
            // A real press and release, unlike click(), goes through the button's focus policy, so
            // the test would notice if clicking a tab moved the focus.
            QTest::mouseClick(tab, Qt::LeftButton);
            settleViews();
            QVERIFY(tab->isChecked());
        }
        // The walk starts at the close button, so that the first Tab is the one that enters the
        // source tabs.
        browser->findChild<QWidget *>("closeMusic")->setFocus(Qt::MouseFocusReason);
        QStringList seen;
        // One Tab is sent for each expected stop. If a group had a second stop, it would take the
        // place of the next group's name in the list, or be caught by the extra Tab below.
        for (qsizetype i = 0; i < stops.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            seen.append(QApplication::focusWidget()->objectName());
        }
        QCOMPARE(seen, stops);
        // The next Tab leaves the groups.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        const QString after = QApplication::focusWidget()->objectName();
        QVERIFY2(!after.startsWith(QLatin1String("musicTab-")) && !after.startsWith(QLatin1String("sonosCollection-")),
            qPrintable(after));
    }

    // Tab goes through the playback bar in the order it is seen: the
    // artwork, the artist under the title, then the buttons.
    void thePlaybackBarsTabOrder()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        // The walk expects stops on the artist and on Next, so the preview has to supply a title,
        // an artist and something to skip to. Checking that first tells a changed fixture apart
        // from a wrong Tab order.
        QVERIFY(!session.title().isEmpty() && !session.artist().isEmpty() && session.canSkip());
        MusicEnvironment environment = environmentFor(session);
        // An empty function is enough, since the test only moves the focus and presses no button.
        environment.openMusicController = [] {};
        SeenOrderRoot window;
        auto *column = new QVBoxLayout(&window);
        auto *bar = new MusicPlaybackBar(environment, &window);
        column->addWidget(bar);
        window.resize(540, 200);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        settleViews();
        QList<QWidget *> expected{bar->findChild<QWidget *>("musicArtworkShowPlayer"),
            bar->findChild<ArtistBrowseButton *>(), bar->findChild<QWidget *>("musicPlayPause"),
            bar->findChild<QWidget *>("musicNext")};
        expected.first()->setFocus(Qt::MouseFocusReason);
        // The list starts with the widget that really has the focus, not with the expected one, so
        // artwork that refuses the focus fails the comparison. Four stops then need three Tabs.
        QList<QWidget *> seen{QApplication::focusWidget()};
        for (int i = 1; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            seen.append(QApplication::focusWidget());
        }
        QCOMPARE(seen, expected);
    }

    void returningToSonosKeepsTheQueryAndDropsTheSelection()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        MusicBrowserView browser(environmentFor(session));
        browser.findChild<QAbstractButton *>("musicTab-Sonos Favorites")->click();
        session.sonosBrowse()->setMode(SonosBrowseModel::BrowseMode::classical);
        browser.state()->setQuery(QStringLiteral("night"));
        browser.state()->setSelectingMusic(true);
        // The id need not belong to a favourite. It only makes the selection non-empty, so that
        // its being dropped can be seen.
        browser.state()->setSelectedMusicIDs({QStringLiteral("x")});
        browser.findChild<QAbstractButton *>("musicTab-Your Library")->click();
        browser.findChild<QAbstractButton *>("musicTab-Sonos Favorites")->click();
        settleViews();
        QVERIFY(!browser.state()->selectingMusic());
        QVERIFY(browser.state()->selectedMusicIDs().isEmpty());
        // The query lives in the browser's state, and the search field found after coming back
        // must show it again. The selection went in the same round trip, so the two are treated
        // differently on purpose.
        QCOMPARE(browser.findChild<SonosLibraryPane *>()->searchField()->query(), QString("night"));
        session.sonosBrowse()->setMode(SonosBrowseModel::BrowseMode::all);
    }

    void selectionBarWithNothingPicked()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        MusicBrowserView browser(environmentFor(session));
        browser.setSource(Source::saved);
        browser.state()->setSelectingMusic(true);
        settleViews();
        QVERIFY(browser.findChild<QWidget *>("musicSelectionBar")->isVisibleTo(&browser));
        QCOMPARE(browser.findChild<QLabel *>("selectedMusicCount")->text(), QString("0 selected"));
        auto *play = browser.findChild<CapsuleButton *>("playSelectedClassicalMusic");
        QVERIFY(!play->isEnabled());
        // A picked favourite that the pane shows enables Play; one it does
        // not show is not counted.
        const SonosFavorite first = session.favorites().first();
        // Two ids are picked but only the first belongs to a favourite on show, so the count below
        // is 1, not 2.
        browser.state()->setSelectedMusicIDs({first.id, QStringLiteral("not-shown")});
        settleViews();
        QCOMPARE(browser.findChild<QLabel *>("selectedMusicCount")->text(), QString("1 selected"));
        QVERIFY(play->isEnabled());
        browser.findChild<PlainButton *>("finishClassicalSelection")->click();
        QVERIFY(!browser.state()->selectingMusic());
        QVERIFY(browser.state()->selectedMusicIDs().isEmpty());
    }

    void pinnedDisclosureFollowsThePinnedIds()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        MusicBrowserView browser(environmentFor(session));
        browser.setSource(Source::saved);
        settleViews();
        QWidget *pinned = browser.findChild<QWidget *>("pinnedFavoritesDisclosure");
        QVERIFY(pinned && !pinned->isVisibleTo(&browser));
        // The id matches no favourite, which shows that the disclosure goes by the pinned ids
        // alone: it appears even when there is no row to put in it.
        session.quickPicks()->toggle(QStringLiteral("no-longer-a-favorite"));
        settleViews();
        QVERIFY(pinned->isVisibleTo(&browser));
    }

    // The browser's disclosures stay flat once open: nothing is drawn
    // around their title.
    void disclosuresStayFlatOpen()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        MusicBrowserView browser(environmentFor(session));
        browser.setSource(Source::saved);
        settleViews();
        auto *toggle = browser.findChild<QAbstractButton *>("browseRecommendationsDisclosureToggle");
        QVERIFY(toggle);
        toggle->click();
        settleViews();
        QVERIFY(toggle->isChecked());
        const QImage open = toggle->grab().toImage();
        // Looks along the top and bottom rows of pixels, which a frame around the title would
        // cross. Width and height come from the grabbed image, not the widget, so whole rows are
        // covered on a scaled screen too.
        for (int x = 0; x < open.width(); ++x)
            for (int y : {0, open.height() - 1})
                QVERIFY2(open.pixel(x, y) == toggle->palette().color(QPalette::Window).rgb(), qPrintable(QStringLiteral("drawn at %1, %2").arg(x).arg(y)));
    }

    void refreshInGuestModeRaisesTheRevisionOnly()
    {
        SessionRig rig;
        rig.addSpeaker(QStringLiteral("RINCON_A01400"), QStringLiteral("Kitchen"));
        HouseSession &session = rig.boot({.guest = true});
        MusicBrowserView browser(environmentFor(session));
        // Taken after the session has booted and the browser is made, so that only reads caused by
        // the refresh could raise it. The guest session must make none, while the revision still
        // goes from 0 to 1.
        const int reads = int(rig.api.reads.size());
        browser.findChild<PlainButton *>("refreshSonosBrowse")->click();
        rig.settle();
        QCOMPARE(browser.libraryRevision(), 1);
        QCOMPARE(int(rig.api.reads.size()), reads);
    }

    void becomingActiveReloadsOnce()
    {
        SessionRig rig;
        rig.addHousehold();
        rig.api.addPlayer("H1", "A", "Living Room");
        rig.api.addGroup("H1", "g1", "Living Room", {"A"});
        rig.api.addFavorite("H1", "f1", "Morning Mix", "Spotify");
        HouseSession &session = rig.boot();
        MusicBrowserView browser(environmentFor(session));
        browser.show();
        rig.settle();
        // The settle() above lets the reads made at boot and on first showing finish. Counted any
        // earlier, they could be mistaken for the reload.
        const int before = favoriteReads(rig);
        browser.applicationBecameActive();
        rig.settle();
        // Exactly one more read: none would leave old favourites on show, two would mean the
        // reload was asked for twice. The revision stays at 0, unlike after the refresh button.
        QCOMPARE(favoriteReads(rig), before + 1);
        QCOMPARE(browser.libraryRevision(), 0);
    }

    void closeUsesOnCloseElseDismiss()
    {
        SessionRig h;
        // Both counters are captured by reference in the callbacks, so they are declared before
        // the environment and the browsers that hold those callbacks.
        HouseSession &session = h.make({.preview = true});
        int closes = 0;
        int dismisses = 0;
        MusicEnvironment environment = environmentFor(session);
        environment.dismiss = [&] { ++dismisses; };
        MusicBrowserView withClose(environment, [&] { ++closes; });
        // The environment passed in has no openMusicController. The one called here comes from the
        // environment the browser gives its navigation, and it leads to onClose when there is one
        // and to dismiss otherwise.
        withClose.navigation()->environment().openMusicController();
        QCOMPARE(closes, 1);
        QCOMPARE(dismisses, 0);
        MusicBrowserView withoutClose(environment);
        withoutClose.navigation()->environment().openMusicController();
        QCOMPARE(dismisses, 1);
    }

    void suggestionsRequestField()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        SonosRecommendationsPane pane(environmentFor(session));
        QLineEdit *field = pane.findChild<QLineEdit *>("recommendationMood");
        PlainButton *arrow = pane.submitButton();
        // Spaces alone count as an empty request: the arrow stays disabled, and Return, which does
        // not go through the arrow, must submit nothing either.
        field->setText(QStringLiteral("   "));
        settleViews();
        QVERIFY(!arrow->isEnabled());
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(pane.catalogRequest(), QString());

        field->setText(QStringLiteral("  jazz  "));
        settleViews();
        QVERIFY(arrow->isEnabled());
        QCOMPARE(arrow->accessibleName(), QString("Search or suggest music"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(pane.catalogRequest(), QString("jazz"));
        // Only the submitted request is trimmed. The field keeps "  jazz  " as typed, so the text
        // does not shift under the caret.
        QCOMPARE(field->text(), QString("  jazz  "));
        QVERIFY(!session.sonosBrowse()->hasRecommended());

        // A mood button writes its title, leaves search mode and asks the model.
        PlainButton *energy = pane.findChild<PlainButton *>("mood-Energy");
        energy->click();
        QCOMPARE(field->text(), QString("Energy"));
        QCOMPARE(pane.catalogRequest(), QString());
        // The model's answer arrives later, so the test waits for it before reading which mood is
        // selected.
        QVERIFY(waitUntil([&] { return session.sonosBrowse()->hasRecommended(); }));
        settleViews();
        QCOMPARE(Accessibility::value(energy), QString("Selected"));
        QCOMPARE(Accessibility::value(pane.findChild<PlainButton *>("mood-Focus")), QString());
        // Which of the two appears depends on what the model found, so either one passes; the pane
        // must not be left with neither.
        QVERIFY(pane.findChild<QWidget *>("forYouSuggestions")
                || pane.findChild<QWidget *>("artistRecommendationEmpty"));
    }

    void suggestionsSectionsBeforeARequest()
    {
        // Ten music favourites: two mixes, a third the only recent one.
        QList<SonosFavorite> favorites;
        favorites << makeFavorite("m1", "Road Mix", std::nullopt, "Spotify")
                  << makeFavorite("m2", "Dance Mixes", std::nullopt, "Spotify");
        for (int i = 1; i <= 8; ++i)
            favorites << makeFavorite(QString("a%1").arg(i), QString("Album %1").arg(i), std::nullopt, "Spotify");
        SessionRig rig;
        rig.addHousehold();
        rig.api.addPlayer("H1", "A", "Living Room");
        rig.api.addGroup("H1", "g1", "Living Room", {"A"});
        // Written straight into the fake household before boot(), which is when the session reads
        // them, so the favourites keep the ids and titles made above.
        for (const SonosFavorite &favorite : favorites)
            rig.api.houses["H1"].favorites.append(favorite.toJson());
        HouseSession &session = rig.boot();
        session.sonosBrowse()->recordPlayed(session.favorites().at(2));
        SonosRecommendationsPane pane(environmentFor(session));
        settleViews();
        const auto rowsIn = [&](const char *identifier) {
            // A missing section gives -1, so a failure tells it apart from a section that is there
            // but has no rows.
            QWidget *section = pane.findChild<QWidget *>(identifier);
            return section ? section->findChildren<SonosFavoriteRow *>().size() : -1;
        };
        QCOMPARE(rowsIn("forYouMixes"), 2);
        QCOMPARE(rowsIn("forYouRecentlyPlayed"), 1);
        // Of the ten favourites, two are mixes and one was just played, which leaves seven; six of
        // them are shown.
        QCOMPARE(rowsIn("forYouSuggestions"), 6);
        QCOMPARE(pane.findChild<QLabel *>("forYouSuggestionsHeading")->text(), QString("Saved music"));
        // The sections stand in this order.
        const QWidget *mixes = pane.findChild<QWidget *>("forYouMixes");
        const QWidget *recent = pane.findChild<QWidget *>("forYouRecentlyPlayed");
        const QWidget *suggestions = pane.findChild<QWidget *>("forYouSuggestions");
        // The order is read from the layout the sections share, so the pane needs neither showing
        // nor a size.
        QLayout *lists = mixes->parentWidget()->layout();
        QVERIFY(lists->indexOf(mixes) < lists->indexOf(recent));
        QVERIFY(lists->indexOf(recent) < lists->indexOf(suggestions));
    }

    // A search of 240 characters with no break point: the field, its clear
    // button and its filter keep to the window, and the note under it wraps
    // at any character to show every one of them. The clear button leaves
    // the keyboard focus in the field, ready to type again.
    void aLongUnbrokenSearch_data()
    {
        QTest::addColumn<Source>("source");
        QTest::addColumn<QString>("fieldName");
        QTest::addColumn<QString>("noteName");
        QTest::addColumn<QString>("filterName"); // empty: no filter during a search
        QTest::newRow("search") << Source::catalog << "appleCatalogSearch" << "catalogEmptyText" << "appleCatalogCategory";
        QTest::newRow("library") << Source::library << "appleLibrarySearch" << "appleLibraryEmpty" << QString();
        QTest::newRow("favorites") << Source::saved << "musicSearch" << "favoritesEmptyMessage" << "favoritesFilter";
    }
    void aLongUnbrokenSearch()
    {
        QFETCH(Source, source);
        QFETCH(QString, fieldName);
        QFETCH(QString, noteName);
        QFETCH(QString, filterName);
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        MusicBrowserView browser(withAppleMusic(session));
        browser.resize(540, 720);
        browser.show();
        browser.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&browser));
        browser.setSource(source);
        settleViews();
        auto *text = browser.findChild<QLineEdit *>(fieldName);
        QVERIFY(text);
        // The name belongs to the line edit inside; the field with the clear button is its parent.
        auto *field = qobject_cast<MusicBrowseSearchField *>(text->parentWidget());
        QVERIFY(field);
        // The word has 11 characters, so 22 of them make 242, and the last two are cut to leave
        // 240.
        const QString query = QStringLiteral("nightwindow").repeated(22).left(240);
        text->setFocus(Qt::MouseFocusReason);
        text->setText(query);
        // Moves the rig's clock on by 400 ms without really waiting, so that work timed by it
        // falls due before settle() runs.
        h.clock.advance(std::chrono::milliseconds(400));
        QVERIFY(h.settle());
        settleViews();

        // A long line with no break can raise a widget's minimum width and push the window wider.
        // Without this check the rectangles below could fit only because the window had grown.
        QCOMPARE(browser.width(), 540);
        const QRect window = browser.rect();
        QList<QWidget *> kept{field, text, field->clearButton()};
        if (!filterName.isEmpty())
            kept << browser.findChild<QWidget *>(filterName);
        auto *note = browser.findChild<QWidget *>(noteName);
        kept << note;
        for (QWidget *widget : kept) {
            // The lookups above may have returned null, so the pointer is tested before it is
            // used, both in the condition and in the message.
            QVERIFY2(widget && widget->isVisible(), qPrintable(widget ? widget->objectName() : QStringLiteral("missing")));
            QVERIFY2(window.contains(inWindow(widget, &browser)), qPrintable(widget->objectName()));
        }
        // The note comes in two kinds. A ClampedLabel repeats the query and has to show all of it;
        // a plain QLabel must not contain the query, as it would not break such a word.
        if (auto *clamped = qobject_cast<ClampedLabel *>(note)) {
            QVERIFY(clamped->text().contains(query));
            QVERIFY(clamped->height() >= clamped->heightForWidth(clamped->width()));
            // Joining the laid-out lines must give back the whole text, which fails if a line is
            // cut short or elided. Spaces are taken out of both sides because a wrap may drop the
            // one it breaks at, and remove() changes its string, hence the copy.
            QCOMPARE(clamped->layoutLines(clamped->contentsRect().width()).join(QString()).remove(QLatin1Char(' ')),
                QString(clamped->text()).remove(QLatin1Char(' ')));
        } else {
            QVERIFY(!qobject_cast<QLabel *>(note)->text().contains(query));
        }

        // Cleared with a click: the caret stays in the field.
        QTest::mouseClick(field->clearButton(), Qt::LeftButton);
        settleViews();
        QVERIFY(text->text().isEmpty());
        QCOMPARE(QApplication::focusWidget(), text);
        // The keys go to whichever widget has the focus, not to the field by name, so the text
        // arriving there proves that typing can go on.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("rain"));
        QCOMPARE(text->text(), QStringLiteral("rain"));
    }

    void artistShortcuts()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        SonosRecommendationsPane pane(environmentFor(session));
        const QStringList names = pane.artistNames();
        QVERIFY(!names.isEmpty());
        QVERIFY(names.size() <= 12);
        // The now-playing artist leads.
        QCOMPARE(names.first(), session.artist().trimmed());
        QVERIFY(pane.findChild<QWidget *>("recommendArtist-" + names.first()));

        // Each name whole on one line at the browser's width; chips wrap
        // onto further rows instead of squeezing.
        pane.resize(492, 1200);
        pane.show();
        settleViews();
        QWidget *strip = pane.findChild<QWidget *>("forYouArtists");
        QRegion taken;
        for (const QString &name : names) {
            auto *chip = strip->findChild<ArtistBrowseButton *>("recommendArtist-" + name);
            QVERIFY2(chip, qPrintable(name));
            auto *label = chip->findChild<ClampedLabel *>();
            // A name that was wrapped would give two lines and a shortened one a different string,
            // so equality with the single name rules out both.
            QCOMPARE(label->layoutLines(label->width()), QStringList{name});
            // `taken` holds the chips seen so far, and each chip is added only after its own
            // check, or it would overlap itself. geometry() is in the parent's coordinates, so the
            // chips must sit directly in the strip.
            QVERIFY2(strip->rect().contains(chip->geometry()) && !taken.intersects(chip->geometry()), qPrintable(name));
            taken += chip->geometry();
        }
    }
};

QTEST_MAIN(MusicBrowserTest)
#include "tst_musicbrowser.moc"
