/*
 * Drives the Apple Music search pane and its results view through Qt Test and checks the widgets,
 * which are mostly found by object name. A typical test prepares an AppleMusicPaneRig, files
 * canned replies or an authorization status on its layer, then sets a query or builds a results
 * view. A search does not answer at once, so tests advance the rig by 350 ms before they look for
 * rows, an empty line, an error or a connect button. Links that the views open go to a recorder
 * instead of the desktop. The last test covers the lazy column on its own, without a rig.
 */
#include "AppleMusic/AppleCatalogSearchModel.h"
#include "AppleMusic/Views/AppleMusicPaneParts.h"
#include "AppleMusic/Views/AppleMusicResults.h"
#include "AppleMusic/Views/AppleMusicSearchPane.h"
#include "AppleMusic/Views/AppleSonosMoreMenu.h"
#include "AppleMusicPaneRig.h"
#include "BrowserKit/LazyColumn.h"
#include "BrowserKit/MusicBrowserControls.h"
#include "LookKit/Accessibility.h"
#include "LookKit/KitButton.h"
#include "LookKit/PickerButton.h"
#include "LookKit/Spinner.h"

#include "LookKit/ClampedLabel.h"

#include <QDesktopServices>
#include <QUrlQuery>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace std::chrono_literals;
using Status = AppleMusicFramework::AuthorizationStatus;

// Records the addresses handed to the desktop.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Has to stay a slot with this name and argument: QDesktopServices finds it through the
    // meta-object from the string "open" given in init().
    void open(const QUrl &url) { opened.append(url); }
};

namespace {

// One item per kind, filed artists first, whereas groupsInKindOrder() expects songs first, so the
// view cannot pass by echoing this order. The ids s1, a1, al1 and p1 come back in row keys and
// object names such as "Songs-s1" and "catalogItem-s1".
AppleMusicSearchResults catalogReply()
{
    using Type = AppleMusicItem::Type;
    AppleMusicSearchResults results;
    results.groups.emplace("artists",
        FakeAppleMusicFramework::collection({FakeAppleMusicFramework::item(Type::artist, "artists", "a1", "Rain Band")}));
    results.groups.emplace("songs",
        FakeAppleMusicFramework::collection(
            {FakeAppleMusicFramework::item(Type::song, "songs", "s1", "Rain Song", QStringLiteral("Rain Band"))}));
    results.groups.emplace("albums",
        FakeAppleMusicFramework::collection(
            {FakeAppleMusicFramework::item(Type::album, "albums", "al1", "Rain Album", QStringLiteral("Rain Band"))}));
    AppleMusicItem playlist = FakeAppleMusicFramework::item(Type::playlist, "playlists", "p1", "Rain Mix");
    // The playlist is built without an artist name; this curator is what its row shows as the
    // detail line in rowsByKind().
    playlist.curatorName = QStringLiteral("Apple Music Chill");
    results.groups.emplace("playlists", FakeAppleMusicFramework::collection({playlist}));
    return results;
}

// Key for a canned reply, matched as text: the term, then the requested kinds in this order. A
// search with another filter asks under another key, as "searchCatalog rain|playlists|20" shows
// further down, and does not get the reply filed here.
const QString allLine = QStringLiteral("searchCatalog rain|artists,songs,albums,playlists|20");

// Results for `term` in all kinds, shown and searched.
std::unique_ptr<AppleMusicResults> shownResults(AppleMusicPaneRig &rig, const MusicEnvironment &environment,
    const QString &term)
{
    // The view is built with the rig's environment, so callers declare the rig first; locals are
    // destroyed in reverse order, and the results then go before the rig.
    auto results = std::make_unique<AppleMusicResults>(environment, term, AppleCatalogFilter::all);
    results->resize(500, 1200);
    results->show();
    rig.advance(350ms);
    AppleMusicPaneRig::settle();
    return results;
}

// The queue entries of a more menu, in order (the link entries left out).
QStringList menuTexts(AppleSonosMoreMenu *more)
{
    // The caller owns the menu that buildMenu() returns. The texts are copied out before it is
    // deleted at the end of this function.
    std::unique_ptr<QMenu> menu(more->buildMenu());
    QStringList texts;
    for (QAction *action : menu->actions())
        if (!action->isSeparator() && !action->text().contains("Sonos"))
            texts.append(action->text());
    return texts;
}

// Returns the first button below root with this accessible name, or null. skipName leaves out a
// button by object name: a song's row is itself labelled "Play Rain Song on Sonos", so without
// skipping "catalogItem-s1" the search for a separate play button would find the row.
QAbstractButton *buttonLabelled(QWidget *root, const QString &label, const QString &skipName = {})
{
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>())
        if (button->accessibleName() == label && button->objectName() != skipName)
            return button;
    return nullptr;
}

} // namespace

// Each private slot is a test, apart from init(), cleanup() and the _data slots. A test with a
// _data partner runs once per row of that table, with init() and cleanup() around every row.
class AppleMusicSearchTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Both schemes are caught, so a plain http address that got through would be recorded and
        // fail onlyHttpsReachesTheDesktop() instead of starting a browser.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_urls, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_urls, "open");
        // The recorder lives as long as the test object, so addresses from an earlier test would
        // otherwise add to the counts checked in this one.
        m_urls.opened.clear();
    }
    void cleanup()
    {
        // URL handlers are global to the process, so what init() registers is taken back after
        // every test.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }

    // The text reaches the results as typed; only the model trims it.
    void termKeepsItsSpaces()
    {
        AppleMusicPaneRig rig(true);
        AppleMusicSearchPane pane(rig.browser(), &rig.state);
        pane.show();
        rig.state.setCatalogQuery(QStringLiteral("  zzz  "));
        AppleMusicResults *results = pane.results();
        QVERIFY(results);
        // The key starts with the term and the filter and ends with the revision, which is 0 until
        // a retry or newly granted access raises it.
        QCOMPARE(results->requestKey(), QStringLiteral("  zzz  |All||false|0"));
        QVERIFY(child(results, "catalogLoading"));
        rig.advance(350ms);
        QVERIFY(child(results, "catalogEmpty"));
        // Three spaces follow "for": one belongs to the sentence and two are the start of the
        // typed text.
        QCOMPARE(labelText(results, "catalogEmptyText"), QStringLiteral("No results for   zzz  "));

        // The link searches the web site for the text as typed.
        child<QAbstractButton>(results, "openAppleMusicSearch")->click();
        QCOMPARE(m_urls.opened.size(), 1);
        QCOMPARE(m_urls.opened[0].scheme(), QStringLiteral("https"));
        // Full decoding turns the percent-encoded spaces back into plain ones, so the comparison
        // is with the text and not with its encoding.
        QCOMPARE(QUrlQuery(m_urls.opened[0]).queryItemValue("term", QUrl::FullyDecoded), QStringLiteral("  zzz  "));
    }

    void resultsFollowTheText_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("term"); // empty: no results view
        QTest::newRow("spaces only") << "   " << QString();
        QTest::newRow("line break only") << "\n" << QString();
        QTest::newRow("plain") << "Rain" << "Rain";
        // A spoken-style request is cut down to the artist, in lower case and without accents,
        // whereas the plain "Rain" above keeps its capital.
        QTest::newRow("explicit artist request") << "Play music by Beyoncé Knowles" << "beyonce knowles";
    }
    void resultsFollowTheText()
    {
        QFETCH(QString, query);
        QFETCH(QString, term);
        AppleMusicPaneRig rig(true);
        AppleMusicSearchPane pane(rig.browser(), &rig.state);
        rig.state.setCatalogQuery(query);
        // Blank text must give no results view at all, not an empty one. For "   " the term column
        // is empty, so both sides are false.
        QCOMPARE(pane.results() != nullptr, !term.isEmpty());
        if (pane.results())
            QCOMPARE(pane.results()->term(), term);
        // Typing into the field edits the browser's text.
        pane.searchField()->textField()->setText(QStringLiteral("x"));
        QCOMPARE(rig.state.catalogQuery(), QStringLiteral("x"));
        // Clearing the text drops the view that "x" brought up, whichever row the test started
        // from.
        rig.state.setCatalogQuery(QString());
        QVERIFY(!pane.results());
    }

    void stationsWordTheEmptyLine()
    {
        AppleMusicPaneRig rig(true);
        // The filter is set before the pane exists, so the pane has to take it from the state at
        // construction and not just follow later changes.
        rig.state.setCatalogFilter(AppleCatalogFilter::stations);
        AppleMusicSearchPane pane(rig.browser(), &rig.state);
        rig.state.setCatalogQuery(QStringLiteral("zzz"));
        rig.advance(350ms);
        QCOMPARE(labelText(pane.results(), "catalogEmptyText"), QStringLiteral("No station found for zzz"));
    }

    void categoryMenu()
    {
        AppleMusicPaneRig rig(true);
        AppleMusicSearchPane pane(rig.browser(), &rig.state);
        rig.state.setCatalogQuery(QStringLiteral("rain"));
        // This pointer is read again after the trigger below, so the marks must change in this
        // same menu.
        QMenu *menu = pane.categoryMenu();
        QStringList names;
        for (QAction *action : menu->actions())
            names.append(action->objectName());
        QCOMPARE(names, (QStringList{"catalogFilter-All", "catalogFilter-Songs", "catalogFilter-Artists",
                            "catalogFilter-Albums", "catalogFilter-Playlists", "catalogFilter-Stations"}));
        // The label counts as active only when the filter narrows the search; with All it is not.
        QVERIFY(!pane.categoryLabel()->isActive());

        menu->findChild<QAction *>("catalogFilter-Playlists")->trigger();
        QCOMPARE(rig.state.catalogFilter(), AppleCatalogFilter::playlists);
        // A new filter changes the second field of the key and leaves the revision at 0, and that
        // alone makes it a different request.
        QCOMPARE(pane.results()->requestKey(), QStringLiteral("rain|Playlists||false|0"));
        QCOMPARE(pane.categoryLabel()->title(), QStringLiteral("Playlists"));
        QVERIFY(pane.categoryLabel()->isActive());
        QCOMPARE(Accessibility::value(pane.categoryLabel()), QStringLiteral("Playlists"));
        QCOMPARE(pane.categoryLabel()->accessibleName(), QStringLiteral("Catalog category"));
        // The icon marks the current choice. Both sides are true for Playlists and false for the
        // other five entries, so a second mark or a missing one fails.
        for (QAction *action : menu->actions())
            QCOMPARE(!action->icon().isNull(), action->objectName() == "catalogFilter-Playlists");
    }

    // Groups come in kind order whatever the model's order across kinds.
    void groupsInKindOrder()
    {
        AppleMusicPaneRig rig(false);
        rig.layer->searchReplies.insert(allLine, catalogReply());
        const auto results = shownResults(rig, rig.browser(), QStringLiteral("rain"));
        QVERIFY(results->rows());
        // Each kind gives a "header-" key followed by its items as kind and id. Comparing the
        // whole list checks order, grouping and the absence of a Stations header in one go.
        QCOMPARE(results->rows()->keys(),
            (QStringList{"header-Songs", "Songs-s1", "header-Artists", "Artists-a1", "header-Albums", "Albums-al1",
                "header-Playlists", "Playlists-p1"}));
        // A kind without items has no header: the preview fixture has no playlist.
        AppleMusicPaneRig preview(true);
        const auto demo = shownResults(preview, preview.browser(), QStringLiteral("Marlowe"));
        QStringList headers;
        for (const QString &key : demo->rows()->keys())
            if (key.startsWith("header-"))
                headers.append(key);
        QCOMPARE(headers, (QStringList{"header-Songs", "header-Artists", "header-Albums", "header-Stations"}));
    }

    void rowsByKind_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("label");
        QTest::addColumn<double>("radius");
        QTest::addColumn<QString>("trailing");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<bool>("separatePlay");
        QTest::addColumn<QStringList>("menu"); // empty list: no menu at all
        // Values must follow the column order and match the column types exactly, hence 9.0 and
        // not 9 for the double. A song plays when its row is pressed, so it has no separate play
        // button and its menu has no Shuffle.
        QTest::newRow("song") << "Rain Song" << "catalogItem-s1" << "Play Rain Song on Sonos" << 9.0 << "play.fill"
                              << "Rain Band" << false << QStringList{"Play Next", "Add to Queue"};
        QTest::newRow("artist") << "Rain Band" << "catalogArtist-a1" << "Explore Rain Band" << 26.0 << "chevron.right"
                                << "" << false << QStringList{};
        QTest::newRow("album") << "Rain Album" << "catalogItem-al1" << "Browse Rain Album" << 9.0 << "chevron.right"
                               << "Rain Band" << true << QStringList{"Shuffle", "Play Next", "Add to Queue"};
        QTest::newRow("playlist") << "Rain Mix" << "catalogItem-p1" << "Browse Rain Mix" << 9.0 << "chevron.right"
                                  << "Apple Music Chill" << true << QStringList{"Shuffle", "Play Next", "Add to Queue"};
    }
    void rowsByKind()
    {
        QFETCH(QString, name);
        QFETCH(QString, identifier);
        QFETCH(QString, label);
        QFETCH(double, radius);
        QFETCH(QString, trailing);
        QFETCH(QString, detail);
        QFETCH(bool, separatePlay);
        QFETCH(QStringList, menu);
        AppleMusicPaneRig rig(false);
        rig.layer->searchReplies.insert(allLine, catalogReply());
        const auto results = shownResults(rig, rig.browser(), QStringLiteral("rain"));
        auto *row = child<QAbstractButton>(results.get(), identifier);
        QVERIFY(row);
        QCOMPARE(row->accessibleName(), label);
        // The row button is only one part of the entry. Artwork, trailing glyph, detail line, play
        // button and more menu are looked up from its parent.
        QWidget *entry = row->parentWidget();
        QCOMPARE(entry->findChild<ArtworkView *>()->cornerRadius(), radius);
        QCOMPARE(entry->findChild<PaneGlyph *>()->symbol(), trailing);
        auto *second = entry->findChild<ClampedLabel *>("catalogRowDetail");
        // The detail label is expected on every kind of row; for the artist it exists with empty
        // text.
        QCOMPARE(second->text(), detail);
        const QString playLabel = "Play " + name + " on Sonos";
        QCOMPARE(buttonLabelled(entry, playLabel, identifier) != nullptr, separatePlay);
        auto *more = entry->findChild<AppleSonosMoreMenu *>();
        QCOMPARE(more != nullptr, !menu.isEmpty());
        if (more)
            QCOMPARE(menuTexts(more), menu);

        // Artists, albums and playlists open their page on the browser's stack.
        row->click();
        // The condition groups as (separatePlay or artist) ? 1 : 0. Album and playlist give 1
        // through separatePlay, the artist gives 1 through its name, and the song gives 0 because
        // a click plays it and opens no page.
        QCOMPARE(rig.pushed.size(), separatePlay || name == "Rain Band" ? 1 : 0);
    }

    void openingOutsideTheBrowserShowsASheet()
    {
        AppleMusicPaneRig rig(true);
        // The environment decides where a page opens. With sheet() in place of browser(), the same
        // kind of click presents on the host and leaves the browser's stack alone.
        const auto results = shownResults(rig, rig.sheet(), QStringLiteral("Marlowe"));
        child<QAbstractButton>(results.get(), "catalogItem-demo-album")->click();
        QVERIFY(rig.host->isPresenting());
        QVERIFY(rig.pushed.isEmpty());
    }

    void failureOffersTryAgain()
    {
        AppleMusicPaneRig rig(false);
        // No reply is filed for this search, and that is what makes it fail.
        AppleMusicResults results(rig.browser(), QStringLiteral("rain"), AppleCatalogFilter::stations);
        rig.advance(350ms);
        QVERIFY(child(&results, "catalogError"));
        QCOMPARE(labelText(&results, "catalogErrorText"), AppleCatalogSearchModel::failureText);
        // Counted before the retry, so the check at the end proves that a new request reached the
        // layer and not merely that the view was redrawn.
        const qsizetype calls = rig.layer->calls.size();
        QTest::keyClick(child<KitButton>(&results, "retryAppleCatalog"), Qt::Key_Return);
        // Term and filter are unchanged, so the raised revision is what sets the retry apart from
        // the failed request.
        QCOMPARE(results.requestKey(), QStringLiteral("rain|Stations||false|1"));
        rig.advance(350ms);
        QVERIFY(rig.layer->calls.size() > calls);
    }

    void accessNotes_data()
    {
        QTest::addColumn<Status>("answer");
        QTest::addColumn<QString>("note");
        QTest::newRow("denied") << Status::denied
                                << "Apple Music access is off. Unlock your keyring and start Roomwright again, or "
                                   "use the link below.";
        QTest::newRow("restricted") << Status::restricted
                                    << "Apple Music access is unavailable on this device. Use the link below.";
        // An answer that leaves the status undetermined still gets a note, the same one as for
        // restricted.
        QTest::newRow("not determined") << Status::notDetermined
                                        << "Apple Music access is unavailable on this device. Use the link below.";
    }
    void accessNotes()
    {
        QFETCH(Status, answer);
        QFETCH(QString, note);
        AppleMusicPaneRig rig(false);
        rig.layer->status = Status::notDetermined;
        rig.layer->statusAfterRequest = answer;
        // The latch holds the authorization request open so that the pending state can be
        // examined. It has to be in place before the click that starts the request.
        rig.layer->authorizationGate = std::make_shared<Latch>();
        AppleMusicResults results(rig.browser(), QStringLiteral("rain"), AppleCatalogFilter::stations);
        rig.advance(350ms);
        auto *connect = child<QAbstractButton>(&results, "connectAppleCatalog");
        QVERIFY(connect);
        QVERIFY(connect->isEnabled());
        QVERIFY(child(&results, "openAppleMusicSearch"));
        connect->click();
        AppleMusicPaneRig::settle();
        // Pending: a spinner in the button, which cannot be pressed again.
        connect = child<QAbstractButton>(&results, "connectAppleCatalog");
        QVERIFY(!connect->isEnabled());
        QVERIFY(connect->findChild<Spinner *>());
        // Releases the held request, which then ends with the status set in statusAfterRequest.
        // The button is looked up anew after each change, so the test does not rely on one button
        // outliving it.
        rig.layer->authorizationGate->fire();
        AppleMusicPaneRig::settle();
        QVERIFY(!results.authorizing());
        QCOMPARE(results.accessNote(), std::optional<QString>(note));
        QCOMPARE(labelText(&results, "catalogAccessNote"), note);
        // A refusal is not final: the button can be pressed again.
        QVERIFY(child<QAbstractButton>(&results, "connectAppleCatalog")->isEnabled());
    }

    void authorizedSearchesWithoutATap()
    {
        AppleMusicPaneRig rig(false);
        rig.layer->status = Status::notDetermined;
        rig.layer->searchReplies.insert(allLine, catalogReply());
        AppleMusicResults results(rig.browser(), QStringLiteral("rain"), AppleCatalogFilter::playlists);
        rig.advance(350ms);
        QVERIFY(results.model()->needsAccess());
        // The filter is playlists, so the search made once access is granted asks under a key
        // naming that kind alone.
        rig.layer->searchReplies.insert(QStringLiteral("searchCatalog rain|playlists|20"), catalogReply());
        child<QAbstractButton>(&results, "connectAppleCatalog")->click();
        AppleMusicPaneRig::settle();
        // Granting access raises the revision, which starts a fresh request. It shows the loading
        // state and needs its own 350 ms, just like a first search.
        QCOMPARE(results.revision(), 1);
        QVERIFY(child(&results, "catalogLoading"));
        rig.advance(350ms);
        QVERIFY(results.rows());
        QVERIFY(!results.model()->items().isEmpty());
    }

    // The Library tab's preview shows only found items.
    void artistsPreviewShowsOnlyItems()
    {
        AppleMusicPaneRig rig(false);
        AppleMusicResultsOptions options;
        options.artistsPreview = true;
        AppleMusicResults results(rig.browser(), QStringLiteral("rain"), AppleCatalogFilter::stations, options);
        // Checked before the rig advances, while an ordinary results view would be showing its
        // loading line.
        QVERIFY(!child(&results, "catalogLoading"));
        rig.advance(350ms);
        // The model does hold the error; the preview merely shows nothing for it. Checking both
        // keeps the test from passing because no search ran.
        QVERIFY(results.model()->error());
        QVERIFY(!child(&results, "catalogError"));
        rig.layer->status = Status::notDetermined;
        // A new term starts another search, which meets the status changed above. Missing access
        // must stay as quiet here as the error did.
        results.setTerm(QStringLiteral("other"));
        rig.advance(350ms);
        QVERIFY(results.model()->needsAccess());
        QVERIFY(!child(&results, "catalogConnect"));
        QVERIFY(results.findChildren<QWidget *>().isEmpty() || !results.rows());
    }

    void onlyHttpsReachesTheDesktop()
    {
        QVERIFY(!AppleMusicPaneParts::openExternal(QUrl(QStringLiteral("http://music.apple.com/search?term=a"))));
        QVERIFY(!AppleMusicPaneParts::openExternal(QUrl(QStringLiteral("file:///etc/passwd"))));
        QVERIFY(m_urls.opened.isEmpty());
        QVERIFY(AppleMusicPaneParts::openExternal(QUrl(QStringLiteral("https://music.apple.com/search?term=a"))));
        QCOMPARE(m_urls.opened.size(), 1);
    }

    // A long column holds only what is on screen and near it.
    void lazyColumnMakesWhatShows()
    {
        QScrollArea area;
        area.setWidgetResizable(true);
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        // Without margins the column starts at the top of the content, so scroll positions below
        // can be worked out from row heights alone.
        layout->setContentsMargins(0, 0, 0, 0);
        auto *column = new LazyColumn(8);
        layout->addWidget(column);
        area.setWidget(content);
        area.resize(400, 300);
        QList<LazyColumn::Entry> entries;
        int made = 0;
        // Every entry has a key, a height for a given width and a factory. The factory counts its
        // calls in made, which shows how many widgets were ever built and not just how many exist
        // now.
        for (int i = 0; i < 1000; ++i)
            entries.append({QString::number(i), [](int) { return 60; }, [&made] {
                                ++made;
                                return new QWidget;
                            }});
        column->setEntries(entries);
        area.show();
        AppleMusicPaneRig::settle();
        // A row is 60 high with a gap of 8, and the last has no gap after it: 1000 * 68 - 8 =
        // 67992. The full height is known although few widgets exist.
        QCOMPARE(column->height(), 1000 * 68 - 8);
        const int first = column->madeWidgets().size();
        QVERIFY(first > 0);
        // About five rows of 68 fit in a height of 300, so the limit of 20 leaves room for some on
        // either side.
        QVERIFY(first < 20);
        // 68 * 500 = 34000 is the top of row 500. The jump must build the rows there and let go of
        // row 0.
        area.verticalScrollBar()->setValue(68 * 500);
        AppleMusicPaneRig::settle();
        QVERIFY(column->widget("500"));
        QVERIFY(!column->widget("0"));
        QVERIFY(column->madeWidgets().size() < 20);
        // Entries kept across a new list keep their widget.
        QWidget *kept = column->widget("500");
        entries.append({QStringLiteral("extra"), [](int) { return 60; }, [] { return new QWidget; }});
        // Entries are matched by key, so "500" keeps its widget although the list is handed over
        // again. The added entry lies far below the visible part.
        column->setEntries(entries);
        AppleMusicPaneRig::settle();
        QCOMPARE(column->widget("500"), kept);
        // Covers all the steps together: building the rows passed over by the jump, or rebuilding
        // on each setEntries(), would push the count up.
        QVERIFY(made < 60);
    }

private:
    // The handlers set in init() point at this object, so it must outlive them; as a member it
    // does, since cleanup() removes them after each test.
    UrlRecorder m_urls;
};

// Provides main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT classes are defined in this source file and not in a header.
QTEST_MAIN(AppleMusicSearchTest)
#include "tst_apple_music_search.moc"
