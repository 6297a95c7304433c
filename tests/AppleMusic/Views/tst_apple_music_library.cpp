/*
 * Tests the Apple Music library from single rows up to the whole tab, against the preview house or
 * a fake music layer. Pages are either made by hand and put in a model with loadFirst, or come
 * through the pane from the fake's stored replies. The tests then press buttons found by object
 * name and read back the widgets, the model and the fake's call log. A Latch holds an answer back
 * where the loading state has to be seen first. Since work is queued, settle() or waitUntil()
 * stands between an action and checks on its later effects.
 */
#include "AppleMusic/AppleMusicLibrary.h"
#include "AppleMusic/AppleMusicLibraryModel.h"
#include "AppleMusic/Views/AppleLibraryRows.h"
#include "AppleMusic/Views/AppleMusicLibraryPane.h"
#include "AppleMusic/Views/AppleMusicResults.h"
#include "AppleMusic/Views/AppleSonosMoreMenu.h"
#include "AppleMusic/Views/AppleSonosPlayButton.h"
#include "AppleMusic/Views/MusicDetailHeader.h"
#include "AppleMusicPaneRig.h"
#include "BrowserKit/LazyColumn.h"
#include "BrowserKit/MusicBrowserControls.h"
#include "LookKit/Accessibility.h"
#include "LookKit/ArtworkView.h"
#include "LookKit/FocusKeeper.h"
#include "LookKit/FocusRing.h"
#include "LookKit/KitButton.h"
#include "LookKit/PickerButton.h"
#include "LookKit/PlainButton.h"
#include "LookKit/ScrollView.h"
#include "LookKit/Spinner.h"
#include "support/SeenOrderRoot.h"

#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace std::chrono_literals;
using Status = AppleMusicFramework::AuthorizationStatus;
using Type = AppleMusicItem::Type;

// Lets the test tables keep library items in a QVariant. The macro specialises a Qt template, so
// it has to stand outside the unnamed namespace below.
Q_DECLARE_METATYPE(AppleLibraryItem)

namespace {

// The factory passed as `make` decides the library kind, while `type` and `apiType` describe the
// item it wraps. The two can differ: a track is made by the track factory from an item of type
// song. Without an artist the optional stays empty, which the playlist row below relies on.
AppleLibraryItem libraryItem(AppleLibraryItem (*make)(AppleMusicItem), Type type, const QString &apiType,
    const QString &id, const QString &name, const std::optional<QString> &artist = {})
{
    return make(FakeAppleMusicFramework::item(type, apiType, id, name, artist));
}

// The number goes into both the id and the name, so song 1 has the id "i.1" and its row the key
// "song-i.1".
AppleLibraryItem song(int n)
{
    return libraryItem(&AppleLibraryItem::song, Type::song, "library-songs", QStringLiteral("i.%1").arg(n),
        QStringLiteral("Song %1").arg(n), QStringLiteral("Artist"));
}

// A library of `total` songs served 50 at a time; `calls` counts the pages
// asked for, which wait for `gate`.
AppleLibraryPage songPages(int start, int total, std::shared_ptr<int> calls, std::shared_ptr<Latch> gate)
{
    AppleLibraryPage page;
    // The end is cut to the total, so a last page may hold fewer than 50. Start 9950 of 10000
    // gives songs 9950 to 9999.
    for (int n = start; n < std::min(start + 50, total); ++n)
        page.items.append(song(n));
    // A page that reaches the total exactly has no next: 9950 + 50 is not below 10000. An empty
    // `next` is what marks the last page.
    if (start + 50 < total) {
        // The captures live in the closure and not in the coroutine, which reads them again after
        // the wait. The closure therefore has to stay alive until the task is done; the shared
        // pointers keep the counter and the gate alive as long as the closure.
        page.next = [start, total, calls, gate](CancelToken) -> QCoro::Task<AppleLibraryPage> {
            // Counted before the wait, so a request shows up even while its page is still held
            // back.
            ++*calls;
            // Later pages get the same gate. Once fired it stays open, so a test that has let one
            // page through gets the following ones without firing again.
            co_await *gate;
            co_return songPages(start + 50, total, calls, gate);
        };
    }
    return page;
}

// Loads `page` as the model's first page.
void loadFirst(AppleMusicLibraryModel *model, AppleLibraryPage page)
{
    // The loader gives out a copy and leaves the shared page whole, so calling it again would give
    // the same items and the same `next`.
    auto shared = std::make_shared<AppleLibraryPage>(std::move(page));
    awaitTask(model->loadPage([shared](CancelToken) -> QCoro::Task<AppleLibraryPage> {
        AppleLibraryPage copy = *shared;
        co_return copy;
    }));
}

// Something to show a list in: tall enough that every row is made.
struct Shown {
    // Declared before the layout, because members are made in that order and the layout needs the
    // window. The window owns what is added to it. Tests declare their Shown after the rig and the
    // model, so the widgets are destroyed before the objects they point to.
    QWidget window;
    QVBoxLayout *layout = new QVBoxLayout(&window);
    Shown() { window.resize(520, 3000); }
    void add(QWidget *widget)
    {
        layout->addWidget(widget);
        // Showing the window again does no harm when a second widget is added. Qt shows a widget
        // newly laid out in a visible window through a queued call, so the settling after this is
        // needed before a test asks whether it is visible.
        window.show();
        AppleMusicPaneRig::settle();
    }
};

// The `skip` button matters for songs and tracks, whose main button already reads "Play … on
// Sonos". Without it the search would find that button and report a second play button that is not
// there. Null means no other button has the label.
QAbstractButton *otherButtonLabelled(QWidget *root, const QString &label, QWidget *skip)
{
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>())
        if (button != skip && button->accessibleName() == label)
            return button;
    return nullptr;
}

} // namespace

class AppleMusicLibraryTest : public QObject {
    Q_OBJECT

private slots:
    void rowsByKind_data()
    {
        QTest::addColumn<AppleLibraryItem>("item");
        QTest::addColumn<QString>("placeholder");
        QTest::addColumn<double>("radius");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("trailing");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("extraPlay");
        QTest::addColumn<int>("menu"); // 0 none, 1 without Shuffle, 2 with Shuffle
        // The section takes the place of the item type, and its raw value keeps the ids of the
        // preview rows apart.
        const auto preview = [](AppleLibrarySection kind) {
            return AppleLibraryItem::preview("p-" + AppleLibrarySections::rawValue(kind), "Preview", "Someone", kind);
        };
        QTest::newRow("song") << libraryItem(&AppleLibraryItem::song, Type::song, "library-songs", "s", "Song", "Ann")
                              << "music.note" << 8.0 << "Ann" << "play.fill" << false << false << 1;
        // A track comes from the catalogue type "songs" instead of "library-songs", yet its row
        // looks and acts like a song's.
        QTest::newRow("track") << libraryItem(&AppleLibraryItem::track, Type::song, "songs", "t", "Track", "Ann")
                               << "music.note" << 8.0 << "Ann" << "play.fill" << false << false << 1;
        QTest::newRow("album") << libraryItem(&AppleLibraryItem::album, Type::album, "library-albums", "a", "Album", "Ann")
                               << "square.stack.fill" << 8.0 << "Ann" << "chevron.right" << true << true << 2;
        // No artist is given, so the second line falls back to the word "Playlist".
        QTest::newRow("playlist") << libraryItem(&AppleLibraryItem::playlist, Type::playlist, "library-playlists", "p",
                                         "List")
                                  << "music.note.list" << 8.0 << "Playlist" << "chevron.right" << true << true << 2;
        // An artist can only be opened: no second line, no extra play button and no menu.
        QTest::newRow("artist") << libraryItem(&AppleLibraryItem::artist, Type::artist, "library-artists", "r", "Ann")
                                << "person.fill" << 26.0 << "" << "chevron.right" << true << false << 0;
        QTest::newRow("preview songs") << preview(AppleLibrarySection::songs) << "music.note" << 8.0 << "Someone"
                                       << "play.fill" << false << false << 1;
        // The preview item does carry "Someone", but an artist's row leaves the second line empty
        // all the same.
        QTest::newRow("preview artists") << preview(AppleLibrarySection::artists) << "person.fill" << 26.0 << ""
                                         << "chevron.right" << true << false << 0;
        // Unlike the playlist above, this one has a name to show, so the word "Playlist" does not
        // appear.
        QTest::newRow("preview playlists") << preview(AppleLibrarySection::playlists) << "music.note.list" << 8.0
                                           << "Someone" << "chevron.right" << true << true << 2;
        // The recent section holds albums, so its rows match those of the albums section.
        QTest::newRow("preview recent") << preview(AppleLibrarySection::recent) << "square.stack.fill" << 8.0
                                        << "Someone" << "chevron.right" << true << true << 2;
        QTest::newRow("preview albums") << preview(AppleLibrarySection::albums) << "square.stack.fill" << 8.0
                                        << "Someone" << "chevron.right" << true << true << 2;
    }
    void rowsByKind()
    {
        QFETCH(AppleLibraryItem, item);
        QFETCH(QString, placeholder);
        QFETCH(double, radius);
        QFETCH(QString, second);
        QFETCH(QString, trailing);
        QFETCH(bool, opens);
        QFETCH(bool, extraPlay);
        QFETCH(int, menu);
        AppleMusicPaneRig rig(true);
        AppleMusicLibraryModel model;
        // One item and no `next`, so the list holds a single row.
        loadFirst(&model, AppleLibraryPage{{item}, {}});
        QList<AppleLibraryItem> selected;
        Shown shown;
        // The last callback is the owner's way to open an item. It writes to `selected` by
        // reference, so the list of chosen items has to outlive the rows.
        auto *rows = new AppleLibraryRows(rig.browser(), &model, "empty", {},
            [&](const AppleLibraryItem &chosen) { selected.append(chosen); });
        shown.add(rows);

        auto *button = child<QAbstractButton>(rows, "appleLibraryItem-" + item.id());
        QVERIFY(button);
        const QString title = item.title();
        // The label says what a press does. An album titled "Album" reads "Browse Album", a song
        // titled "Song" reads "Play Song on Sonos".
        QCOMPARE(button->accessibleName(), opens ? "Browse " + title : "Play " + title + " on Sonos");
        // A row that opens nothing is itself the play button, so exactly one of the two holds for
        // each kind.
        QCOMPARE(qobject_cast<AppleSonosPlayButton *>(button) != nullptr, !opens);
        auto *face = button->findChild<AppleLibraryRow *>();
        QCOMPARE(face->artwork()->placeholderSymbol(), placeholder);
        QCOMPARE(face->artwork()->cornerRadius(), radius);
        QCOMPARE(face->secondLine(), second);
        QCOMPARE(face->trailingSymbol(), trailing);
        // The extra play button and the menu sit beside the row's button and not inside it, so
        // they are looked for from its parent.
        QWidget *entry = button->parentWidget();
        QCOMPARE(otherButtonLabelled(entry, "Play " + title + " on Sonos", button) != nullptr, extraPlay);
        auto *more = entry->findChild<AppleSonosMoreMenu *>();
        // The menu has to be missing altogether for an artist, so the pointer is compared before
        // allowsShuffle() is read through it.
        QCOMPARE(more != nullptr, menu != 0);
        if (more)
            QCOMPARE(more->allowsShuffle(), menu == 2);

        // Inside the browser a container is pushed; outside it is handed to
        // the owner, who shows it in a sheet.
        if (opens) {
            button->click();
            // Inside the browser the press goes to openMusicDestination. The owner's callback must
            // stay unused, which the comparison with a single selected item at the end confirms.
            QCOMPARE(rig.pushed.size(), 1);
            auto *outside = new AppleLibraryRows(rig.sheet(), &model, "empty", {},
                [&](const AppleLibraryItem &chosen) { selected.append(chosen); });
            shown.add(outside);
            // Both lists now stand in the same window and have a button of this name, so the
            // search starts from the second list.
            child<QAbstractButton>(outside, "appleLibraryItem-" + item.id())->click();
            // The list holds the item once: from the press outside the browser, and not from the
            // earlier one inside it.
            QCOMPARE(selected, QList<AppleLibraryItem>{item});
        }
    }

    void statesFollowTheModel()
    {
        AppleMusicPaneRig rig(true);
        AppleMusicLibraryModel model;
        int retries = 0;
        Shown shown;
        // The retry callback only counts, so a press on "Try again" loads nothing by itself and
        // the model stays as the test left it.
        auto *rows = new AppleLibraryRows(rig.browser(), &model, "Nothing here", [&] { ++retries; }, {});
        shown.add(rows);
        auto gate = std::make_shared<Latch>();
        // The task is kept instead of awaited at once, since the loader stops at the gate and the
        // test has to look at the widgets meanwhile.
        auto loading = model.loadPage([gate](CancelToken) -> QCoro::Task<AppleLibraryPage> {
            co_await *gate;
            // The exception does not come out of the awaited task; the model keeps it as its
            // error, and the rows show the text for it.
            throw AppleCatalogError::unavailable();
        });
        AppleMusicPaneRig::settle();
        // Loading: only the progress line, never the empty text.
        QVERIFY(child(rows, "appleLibraryLoading")->isVisible());
        QVERIFY(!child(rows, "appleLibraryEmpty")->isVisible());
        gate->fire();
        awaitTask(std::move(loading));
        AppleMusicPaneRig::settle();
        QVERIFY(!child(rows, "appleLibraryLoading")->isVisible());
        QCOMPARE(labelText(rows, "appleLibraryError"), AppleMusicLibraryModel::failureText);
        // With no rows, "Try again" is the owner's retry, from the keyboard too.
        QTest::keyClick(child<KitButton>(rows, "retryAppleLibrary"), Qt::Key_Return);
        // The owner's callback ran once. With rows in the list the same button takes another path,
        // which tryAgainWithRowsLoadsMore covers.
        QCOMPARE(retries, 1);

        // A page that loads but holds no items is not a failure, so the text handed to the
        // constructor appears.
        loadFirst(&model, AppleLibraryPage{});
        AppleMusicPaneRig::settle();
        QVERIFY(child(rows, "appleLibraryEmpty")->isVisible());
        QCOMPARE(labelText(rows, "appleLibraryEmpty"), QStringLiteral("Nothing here"));
    }

    // After a failed "Load more", "Try again" asks for the next page again
    // and keeps the rows.
    void tryAgainWithRowsLoadsMore()
    {
        AppleMusicPaneRig rig(true);
        AppleMusicLibraryModel model;
        int retries = 0;
        // The counter and the switch are shared with the loader, so the test can turn the failure
        // off after the page is already in the model.
        auto nextCalls = std::make_shared<int>(0);
        auto failNext = std::make_shared<bool>(true);
        // The first page has one song and a `next` that throws while the switch is on, then gives
        // song 2 as the last page.
        AppleLibraryPage first{{song(1)}, [nextCalls, failNext](CancelToken) -> QCoro::Task<AppleLibraryPage> {
                                   ++*nextCalls;
                                   if (*failNext)
                                       throw AppleCatalogError::unavailable();
                                   co_return AppleLibraryPage{{song(2)}, {}};
                               }};
        loadFirst(&model, first);
        Shown shown;
        auto *rows = new AppleLibraryRows(rig.browser(), &model, "empty", [&] { ++retries; }, {});
        shown.add(rows);
        child<KitButton>(rows, "appleLibraryLoadMore")->click();
        QVERIFY(waitUntil([&] { return model.error().has_value(); }));
        AppleMusicPaneRig::settle();
        // A failed next page has a text of its own, different from the one for a list that could
        // not load at all, and "Load more" stays in place under the rows.
        QCOMPARE(labelText(rows, "appleLibraryError"), AppleMusicLibraryModel::moreFailureText);
        QVERIFY(child(rows, "appleLibraryLoadMore")->isVisible());
        *failNext = false;
        child<KitButton>(rows, "retryAppleLibrary")->click();
        QVERIFY(waitUntil([&] { return model.items().size() == 2; }));
        AppleMusicPaneRig::settle();
        // With rows present the model asks for the next page itself. Calling the owner's retry
        // here would start the list over and lose the rows.
        QCOMPARE(retries, 0);
        // One call that failed and one repeat that went through.
        QCOMPARE(*nextCalls, 2);
        // The new row comes after the old one, and the failed attempt left no duplicate. The keys
        // join the kind and the id.
        QCOMPARE(rows->rows()->keys(), (QStringList{"song-i.1", "song-i.2"}));
        // The last page appended: no "Load more".
        QVERIFY(!child(rows, "appleLibraryLoadMore")->isVisible());
    }

    // A library of 10,000 songs arrives 50 at a time, by the button only,
    // and the list makes only the rows on screen.
    void largeLibraryPagesByTheButton()
    {
        AppleMusicPaneRig rig(true);
        AppleMusicLibraryModel model;
        auto calls = std::make_shared<int>(0);
        auto gate = std::make_shared<Latch>();
        // The first page has songs 0 to 49 and does not touch the counter, which counts only the
        // pages asked for through `next`.
        loadFirst(&model, songPages(0, 10000, calls, gate));
        QScrollArea area;
        area.setWidgetResizable(true);
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        auto *rows = new AppleLibraryRows(rig.browser(), &model, "empty", {}, {});
        layout->addWidget(rows);
        area.setWidget(content);
        // At 600 high the view shows only part of the 50 rows. This is what gives the list a
        // reason to leave rows unmade, unlike the tall window used by the other tests.
        area.resize(520, 600);
        area.show();
        AppleMusicPaneRig::settle();
        QCOMPARE(rows->rows()->count(), 50);
        // Showing the list asks for nothing more, however near its end the view may be.
        QCOMPARE(*calls, 0);
        auto *more = child<KitButton>(rows, "appleLibraryLoadMore");
        // Pressed twice before the page lands: one page.
        more->click();
        AppleMusicPaneRig::settle();
        // The button turns itself off while a page is under way. Qt's click() does nothing on a
        // disabled button, so the second press below cannot start another request.
        QVERIFY(!more->isEnabled());
        QVERIFY(more->findChild<Spinner *>()->isVisible());
        more->click();
        gate->fire();
        QVERIFY(waitUntil([&] { return !model.loadingMore(); }));
        AppleMusicPaneRig::settle();
        // Two presses, one request: the first page of 50 and one more make 100 rows.
        QCOMPARE(*calls, 1);
        QCOMPARE(rows->rows()->count(), 100);
        more->click();
        // The gate was fired for the page before and stays open, so this page needs no firing.
        QVERIFY(waitUntil([&] { return model.items().size() == 150; }));
        AppleMusicPaneRig::settle();
        QCOMPARE(rows->rows()->count(), 150);
        // The number of widgets follows the height of the view and not the number of songs: 150
        // rows are counted, and fewer than 40 exist.
        QVERIFY(rows->rows()->madeWidgets().size() < 40);
        // 150 of 10000 are loaded, so there is still a next page to ask for.
        QVERIFY(more->isVisible());
    }

    void detailPage()
    {
        AppleMusicPaneRig rig(false);
        const AppleLibraryItem album =
            libraryItem(&AppleLibraryItem::album, Type::album, "library-albums", "l.1", "Blue", "Ann");
        // The fake stores its replies and logs its calls under this text, which names the request
        // and its limit of 50. It has to match the pane's request letter for letter.
        const QString tracks = QStringLiteral("relationship library albums/l.1/tracks|50");
        Shown shown;
        auto *detail = new AppleLibraryDetail(album, rig.sheet());
        shown.add(detail);
        // Nothing is stored for the album's tracks yet, so the first load ends in an error, and
        // "Try again" has something to repeat.
        QVERIFY(waitUntil([&] { return detail->model()->error().has_value(); }));
        AppleMusicPaneRig::settle();
        // The sheet environment has no openMusicDestination, so the header offers to close instead
        // of going back.
        QCOMPARE(detail->header()->closeButton()->accessibleName(), QStringLiteral("Close collection"));
        QCOMPARE(labelText(detail, "appleCollectionSubtitle"), QStringLiteral("Ann"));
        QVERIFY(child(detail, "playAppleCollection"));
        // "Try again" starts over from the first page.
        auto gate = rig.layer->hold(tracks);
        // The reply is put in only after the first failure. The gate taken above keeps it waiting,
        // so the loading state can be checked before the song arrives.
        rig.layer->collectionReplies.insert(tracks,
            FakeAppleMusicFramework::collection(
                {FakeAppleMusicFramework::item(Type::song, "library-songs", "t.1", "One", QStringLiteral("Ann"))}));
        child<KitButton>(detail, "retryAppleLibrary")->click();
        AppleMusicPaneRig::settle();
        // Each retry raises the revision by one, starting from 0.
        QCOMPARE(detail->revision(), 1);
        QVERIFY(child(detail, "appleLibraryLoading")->isVisible());
        // The old failure has to go as soon as the new load starts, not when it ends, or it would
        // stand beside the progress line.
        QVERIFY(!child(detail, "appleLibraryFailure")->isVisible());
        gate->fire();
        QVERIFY(waitUntil([&] { return detail->model()->items().size() == 1; }));
        // The load that failed and the one repeated. Nothing else asked for the tracks.
        QCOMPARE(rig.layer->calls.count(tracks), 2);
    }

    void detailOfSomethingEmpty()
    {
        AppleMusicPaneRig rig(true);
        // A song is no collection and has no tracks of its own, so the page comes out empty
        // without an error.
        const AppleLibraryItem one = libraryItem(&AppleLibraryItem::song, Type::song, "library-songs", "s", "Solo");
        Shown shown;
        auto *detail = new AppleLibraryDetail(one, rig.browser());
        shown.add(detail);
        QVERIFY(waitUntil([&] { return !detail->model()->loading(); }));
        AppleMusicPaneRig::settle();
        // Made with the browser's environment, the same header reads "Back" where detailPage has
        // "Close collection".
        QCOMPARE(detail->header()->closeButton()->accessibleName(), QStringLiteral("Back"));
        QVERIFY(child(detail, "appleLibraryEmpty")->isVisible());
        QCOMPARE(labelText(detail, "appleLibraryEmpty"), QStringLiteral("No songs in this collection."));
    }

    void emptyTexts_data()
    {
        QTest::addColumn<AppleLibrarySection>("section");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("text");
        // The recent section speaks of albums, since that is what it lists.
        QTest::newRow("recent") << AppleLibrarySection::recent << "" << "No albums in your library yet.";
        QTest::newRow("playlists") << AppleLibrarySection::playlists << "" << "No playlists in your library yet.";
        QTest::newRow("songs") << AppleLibrarySection::songs << "" << "No songs in your library yet.";
        QTest::newRow("search") << AppleLibrarySection::albums << "blue" << "No library results for “blue”.";
        // Two spaces already count as a query here, and they appear unchanged between the
        // quotation marks. The text looks at the query as typed, without trimming it.
        QTest::newRow("spaces") << AppleLibrarySection::albums << "  " << "No library results for “  ”.";
    }
    void emptyTexts()
    {
        QFETCH(AppleLibrarySection, section);
        QFETCH(QString, query);
        QFETCH(QString, text);
        AppleMusicPaneRig rig(true);
        rig.state.setLibrarySection(section);
        rig.state.setLibraryQuery(query);
        AppleMusicLibraryPane pane(rig.browser(), &rig.state, 0);
        // The text is right as soon as the pane is made, before its first load has run.
        QCOMPARE(pane.list()->emptyText(), text);
    }

    void tabKeyMenuAndSearch()
    {
        AppleMusicPaneRig rig(true);
        rig.layer->status = Status::notDetermined; // preview mode opens the tab anyway
        rig.state.setLibrarySection(AppleLibrarySection::albums);
        AppleMusicLibraryPane pane(rig.browser(), &rig.state, 0);
        QVERIFY(pane.isOpen());
        // The key starts with the section's raw value and the query, and ends with the number
        // given to the constructor: 0 here, 3 in reloadsOnActivationAndRetry.
        QCOMPARE(pane.requestKey(), QStringLiteral("Albums||true|0|0"));
        QVERIFY(waitUntil([&] { return !pane.model()->items().isEmpty(); }));

        QCOMPARE(pane.categoryLabel()->title(), QStringLiteral("Albums"));
        QVERIFY(!pane.categoryLabel()->isActive());
        // The action is found by the section's raw value, which is part of its object name, and
        // triggered without opening the menu.
        pane.categoryMenu()->findChild<QAction *>("librarySection-Recently added")->trigger();
        QCOMPARE(rig.state.librarySection(), AppleLibrarySection::recent);
        QCOMPARE(pane.categoryLabel()->title(), QStringLiteral("Recent"));
        // The button has room only for the short "Recent", so the full name goes into the
        // accessible value for screen readers.
        QCOMPARE(Accessibility::value(pane.categoryLabel()), QStringLiteral("Recently added"));
        QCOMPARE(pane.requestKey(), QStringLiteral("Recently added||true|0|0"));
        // The icon marks the chosen section. All actions are checked, so the mark must also have
        // left "Albums".
        for (QAction *action : pane.categoryMenu()->actions())
            QCOMPARE(!action->icon().isNull(), action->objectName() == "librarySection-Recently added");

        // Spaces only: still browsing, but worded as a search.
        rig.state.setLibraryQuery(QStringLiteral("   "));
        // Three spaces leave nothing to look up, so no catalogue artists are asked for and the
        // category button stays, although the empty text already speaks of a search.
        QVERIFY(!pane.artists());
        // The pane is not shown in this test, so isVisible() would be false for all its children.
        // isHidden() tells whether the widget itself was hidden.
        QVERIFY(!pane.categoryLabel()->isHidden());
        // Searching: the catalogue artists of the request, the heading, no menu.
        rig.state.setLibraryQuery(QStringLiteral("songs by Marlowe Finch"));
        QVERIFY(pane.artists());
        // The search term is the name alone, without "songs by" and in lower case. The key below
        // still has the query as it was typed.
        QCOMPARE(pane.artists()->term(), QStringLiteral("marlowe finch"));
        QCOMPARE(pane.artists()->filter(), AppleCatalogFilter::artists);
        QVERIFY(pane.categoryLabel()->isHidden());
        QVERIFY(!child(&pane, "inYourLibrary")->isHidden());
        QCOMPARE(pane.requestKey(), QStringLiteral("Recently added|songs by Marlowe Finch|true|0|0"));
    }

    void accessStates_data()
    {
        QTest::addColumn<Status>("status");
        QTest::addColumn<bool>("button");
        QTest::newRow("denied") << Status::denied << false;
        QTest::newRow("restricted") << Status::restricted << false;
        // Only an undecided status can still be asked about, so it alone gets the button. Denied
        // and restricted get the text that access is off.
        QTest::newRow("not determined") << Status::notDetermined << true;
    }
    void accessStates()
    {
        QFETCH(Status, status);
        QFETCH(bool, button);
        // The signed-out house is needed here, since the preview house opens the tab whatever the
        // status is.
        AppleMusicPaneRig rig(false);
        rig.layer->status = status;
        AppleMusicLibraryPane pane(rig.browser(), &rig.state, 0);
        QVERIFY(!pane.isOpen());
        QVERIFY(child(&pane, "appleLibraryConnect"));
        // The search field is not made at all while the tab is closed, so looking for it gives
        // null and not a hidden widget.
        QVERIFY(!child(&pane, "appleLibrarySearch"));
        QCOMPARE(child(&pane, "connectAppleLibrary") != nullptr, button);
        QCOMPARE(child(&pane, "appleLibraryAccessOff") != nullptr, !button);
        AppleMusicPaneRig::settle();
        // Checked after settling, so a load that was only queued by the constructor would show up
        // too.
        QVERIFY(rig.layer->calls.isEmpty());
    }

    void connectingLoadsTheLibrary()
    {
        AppleMusicPaneRig rig(false);
        rig.layer->status = Status::notDetermined;
        // Holds back the answer to the permission request, so the state in between can be looked
        // at.
        rig.layer->authorizationGate = std::make_shared<Latch>();
        rig.layer->collectionReplies.insert("recentlyAdded 50", FakeAppleMusicFramework::collection({}));
        AppleMusicLibraryPane pane(rig.browser(), &rig.state, 0);
        child<QAbstractButton>(&pane, "connectAppleLibrary")->click();
        AppleMusicPaneRig::settle();
        QVERIFY(pane.connecting());
        // Found again by name, so the check does not rest on the button from before the click
        // still being there.
        auto *pending = child<QAbstractButton>(&pane, "connectAppleLibrary");
        QVERIFY(!pending->isEnabled());
        QVERIFY(pending->findChild<Spinner *>());
        rig.layer->authorizationGate->fire();
        AppleMusicPaneRig::settle();
        QVERIFY(pane.isOpen());
        QVERIFY(child(&pane, "appleLibrarySearch"));
        // The section was not chosen in this test, so "Recently added" is the one a new state
        // starts with.
        QCOMPARE(pane.requestKey(), QStringLiteral("Recently added||true|0|0"));
        // Access alone starts the load; the test presses nothing after connecting.
        QVERIFY(waitUntil([&] { return rig.layer->calls.contains("recentlyAdded 50"); }));
    }

    // Each time the application becomes active the list loads again, also
    // when nothing changed; "Try again" does the same.
    void reloadsOnActivationAndRetry()
    {
        AppleMusicPaneRig rig(false);
        rig.layer->collectionReplies.insert("recentlyAdded 50", FakeAppleMusicFramework::collection({}));
        AppleMusicLibraryPane pane(rig.browser(), &rig.state, 3);
        // The 3 handed to the constructor is the last part of the key.
        QCOMPARE(pane.requestKey(), QStringLiteral("Recently added||true|0|3"));
        QVERIFY(waitUntil([&] { return !pane.model()->loading(); }));
        // Making the pane loads the list once. The counts below build on this one.
        QCOMPARE(rig.layer->calls.count("recentlyAdded 50"), 1);
        emit rig.state.becameActive();
        QCOMPARE(pane.revision(), 1);
        QVERIFY(waitUntil([&] { return rig.layer->calls.count("recentlyAdded 50") == 2; }));
        // Access withdrawn meanwhile: the card, and no load.
        rig.layer->status = Status::denied;
        emit rig.state.becameActive();
        // The status is read again on each activation, so withdrawn access closes the tab without
        // a load having to fail first.
        QVERIFY(!pane.isOpen());
        QVERIFY(child(&pane, "appleLibraryAccessOff"));
        rig.layer->status = Status::authorized;
        emit rig.state.becameActive();
        // The third load, not the fourth: the activation while access was denied asked for
        // nothing.
        QVERIFY(waitUntil([&] { return rig.layer->calls.count("recentlyAdded 50") == 3; }));
        // The count goes up when a request starts, so the load may still be running here. Waiting
        // for its end makes the failure put in next hit the following load.
        QVERIFY(waitUntil([&] { return !pane.model()->loading(); }));
        rig.layer->failures.insert("recentlyAdded 50", std::make_exception_ptr(AppleCatalogError::unavailable()));
        emit rig.state.becameActive();
        QVERIFY(waitUntil([&] { return pane.model()->error().has_value(); }));
        AppleMusicPaneRig::settle();
        child<KitButton>(&pane, "retryAppleLibrary")->click();
        // Four activations and one retry make 5; the activation without access counts as well.
        QCOMPARE(pane.revision(), 5);
        // Also 5, but by another sum: the first load, three activations with access and the retry.
        QVERIFY(waitUntil([&] { return rig.layer->calls.count("recentlyAdded 50") == 5; }));
    }

    void openingArtistsInTheTabsSheet_data()
    {
        QTest::addColumn<AppleLibraryItem>("item");
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<QString>>("catalogID");
        // Neither artist has a catalogue id to give, so the page has to be opened by name with an
        // empty id.
        QTest::newRow("library only") << libraryItem(&AppleLibraryItem::artist, Type::artist, "library-artists", "r.2",
                                             "Bea")
                                      << "Bea" << std::optional<QString>();
        QTest::newRow("preview") << AppleLibraryItem::preview("library-artist", "Cy", "Artist",
                                        AppleLibrarySection::artists)
                                 << "Cy" << std::optional<QString>();
    }
    void openingArtistsInTheTabsSheet()
    {
        QFETCH(AppleLibraryItem, item);
        QFETCH(QString, name);
        QFETCH(std::optional<QString>, catalogID);
        AppleMusicPaneRig rig(false);
        rig.layer->collectionReplies.insert("recentlyAdded 50", FakeAppleMusicFramework::collection({}));
        MusicPageFactory pages;
        QList<std::pair<QString, std::optional<QString>>> opened;
        // Stands in for the real artist page: it notes what it was asked to open and returns a
        // plain widget for the sheet to show.
        pages.artistPane = [&](const QString &artist, const std::optional<QString> &id, const MusicEnvironment &) {
            opened.append({artist, id});
            return new QWidget;
        };
        MusicEnvironment environment = rig.sheet();
        environment.pages = &pages;
        AppleMusicLibraryModel model;
        // The pane uses the model it is given, so the test can change the list from outside.
        environment.libraryModel = &model;
        Shown shown;
        auto *pane = new AppleMusicLibraryPane(environment, &rig.state, 0);
        shown.add(pane);
        // The pane starts a load of its own when made. It has to end first, or its empty reply
        // could land after the artist put in below.
        QVERIFY(waitUntil([&] { return !model.loading(); }));
        loadFirst(&model, AppleLibraryPage{{item}, {}});
        AppleMusicPaneRig::settle();
        child<QAbstractButton>(pane, "appleLibraryItem-" + item.id())->click();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0].first, name);
        QCOMPARE(opened[0].second, catalogID);
        // The page was not only made but handed to the sheet host.
        QVERIFY(rig.host->isPresenting());
    }

    // A focused "Load more" turned off while the next page loads leaves
    // the list where it is, the focus waiting on it, and has the focus
    // back, ringed, once the page is in.
    void loadMoreKeepsTheFocusAndTheListInPlace()
    {
        FocusRing::install();
        FocusKeeper::install();
        AppleMusicPaneRig rig(true);
        AppleMusicLibraryModel model;
        auto calls = std::make_shared<int>(0);
        auto gate = std::make_shared<Latch>();
        loadFirst(&model, songPages(0, 10000, calls, gate));
        SeenOrderRoot window;
        auto *column = new QVBoxLayout(&window);
        auto *area = new ScrollView(&window);
        area->setWidgetResizable(true);
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        auto *rows = new AppleLibraryRows(rig.browser(), &model, "empty", {}, {});
        layout->addWidget(rows);
        area->setWidget(content);
        column->addWidget(area);
        window.resize(520, 600);
        window.show();
        window.activateWindow();
        // Qt gives a widget the keyboard only in an active window, so the focus checks below mean
        // nothing before this.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        AppleMusicPaneRig::settle();
        auto *more = child<KitButton>(rows, "appleLibraryLoadMore");
        QScrollBar *bar = area->verticalScrollBar();
        bar->setValue(bar->maximum());
        AppleMusicPaneRig::settle();
        // Reached from the keyboard.
        window.setAttribute(Qt::WA_KeyboardFocusChange);
        more->setFocus(Qt::TabFocusReason);
        // Checked before the press, so the same check at the end shows that the ring came back and
        // was not there for the first time.
        QCOMPARE(FocusRing::current(), more);
        const int at = bar->value();
        // Makes sure the list is scrolled far down. Near the top, a jump back to the start would
        // be too small to notice.
        QVERIFY(at > 1000);

        QTest::keyClick(more, Qt::Key_Space);
        AppleMusicPaneRig::settle();
        QVERIFY(!more->isEnabled());
        // A disabled widget cannot keep the focus, and Qt would pass it on to another control,
        // which the scroll view might then scroll to. It has to rest on a widget around the button
        // instead.
        QVERIFY(QApplication::focusWidget() && QApplication::focusWidget()->isAncestorOf(more));
        // Three pixels allow for small changes in layout while the button shows its spinner. The
        // message gives the distance the list moved.
        QVERIFY2(std::abs(bar->value() - at) <= 3, qPrintable(QString::number(bar->value() - at)));

        gate->fire();
        QVERIFY(waitUntil([&] { return !model.loadingMore(); }));
        AppleMusicPaneRig::settle();
        QCOMPARE(rows->rows()->count(), 100);
        // The focus comes back to the same button once it is enabled again, so the next press of
        // Space asks for the next page.
        QCOMPARE(QApplication::focusWidget(), more);
        QCOMPARE(FocusRing::current(), more);
    }
};

QTEST_MAIN(AppleMusicLibraryTest)
#include "tst_apple_music_library.moc"
