// The Apple Music pages: shelf cards and shelves, the album and playlist
// page, the artist page and the For You tab, against the in-memory Apple
// Music layer and the preview fixtures.
#include "AppleMusic/AppleArtistModel.h"
#include "AppleMusic/AppleMusicLibraryModel.h"
#include "AppleMusic/Views/AppleCatalogArtwork.h"
#include "AppleMusic/Views/AppleCatalogCollectionPane.h"
#include "AppleMusic/Views/AppleCatalogDestination.h"
#include "AppleMusic/Views/AppleMusicArtistPane.h"
#include "AppleMusic/Views/AppleMusicForYouPane.h"
#include "AppleMusic/Views/AppleMusicPages.h"
#include "AppleMusic/Views/AppleMusicShelfCard.h"
#include "AppleMusic/Views/AppleSonosMoreMenu.h"
#include "AppleMusic/Views/AppleSonosPlayButton.h"
#include "AppleMusic/Views/MusicDetailHeader.h"
#include "BrowserKit/LazyColumn.h"
#include "Library/Views/SonosFavoriteRow.h"
#include "LookKit/ClampedLabel.h"
#include "LookKit/FocusRing.h"
#include "LookKit/KitButton.h"
#include "LookKit/LookKit.h"
#include "LookKit/PlainButton.h"
#include "LookKit/SheetHost.h"
#include "Platform/KeyValueStore.h"
#include "Session/HouseSession.h"
#include "support/AsyncTest.h"
#include "support/FakeAppleMusicFramework.h"
#include "support/PreviewSession.h"
#include "support/SeenOrderRoot.h"
#include "support/VirtualClock.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using Kind = AppleCatalogItem::Kind;
using Status = AppleMusicFramework::AuthorizationStatus;
using Type = AppleMusicItem::Type;

namespace {

// The defaults give a complete item where a test cares about kind and id alone. Tests that compare
// accessible names rely on the default name, so "Spaces" turns up again in labels such as "Play
// Spaces on Sonos".
AppleCatalogItem catalogItem(Kind kind, const QString &id, const QString &name = QStringLiteral("Spaces"),
    const QString &artist = QStringLiteral("Nils Frahm"))
{
    AppleCatalogItem item;
    item.catalogID = id;
    item.name = name;
    item.artist = artist;
    item.kind = kind;
    return item;
}

// A session (preview or not), the in-memory Apple Music layer and a page
// factory with the Apple Music pages, on one environment.
struct Pages {
    // The session is given the addresses of the clock and the store. Members are destroyed in
    // reverse order, so these two must stay declared above the session to outlive it.
    VirtualClock clock;
    MemoryStore defaults;
    std::unique_ptr<HouseSession> session;
    // Tests script replies, failures and status on this object and read its call log, while the
    // pages reach the same object through environment.appleMusic. Replacing one without the other
    // leaves a test watching a layer its page does not use.
    std::shared_ptr<FakeAppleMusicFramework> layer = std::make_shared<FakeAppleMusicFramework>();
    MusicPageFactory factory;
    MusicEnvironment environment;

    // The environment points at this object's own session and factory, so a Pages has to stay
    // where it was built and outlive the widgets made from it. Tests therefore declare it before
    // their pages.
    explicit Pages(bool preview)
    {
        HouseSession::Dependencies dependencies;
        dependencies.clock = &clock;
        dependencies.defaults = &defaults;
        dependencies.arguments = QStringList{QStringLiteral("roomwright")};
        session = std::make_unique<HouseSession>(preview, dependencies);
        AppleMusicPages::install(factory);
        environment.session = session.get();
        environment.appleMusic = layer;
        environment.pages = &factory;
    }

    // Counts log entries by prefix, so "nextBatch" matches whatever path was asked for, while a
    // full key such as albumLine counts one particular request. The cast to int lets QCOMPARE take
    // the result next to a plain int literal, as it wants both sides to have the same type.
    int callsStarting(const QString &prefix) const
    {
        return int(std::count_if(layer->calls.begin(), layer->calls.end(),
            [&](const QString &call) { return call.startsWith(prefix); }));
    }
};

// Shows `widget` in a window of `size` and lets it settle (the first loads
// start when it shows; the shelves make their cards when drawn).
void show(QWidget &widget, QSize size = QSize(500, 620))
{
    widget.resize(size);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    // Grabbing renders the widget at once, without waiting for the window system to ask for a
    // paint, and that drawing is what makes the shelves create their cards. The event rounds after
    // it let the work this started run.
    widget.grab();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Lets the widgets catch up with a model that has already changed. Drawing can create children
// that need a layout and a paint of their own, hence several rounds. It does not wait for a load:
// tests first wait on the model with waitUntil and settle afterwards.
void settle(QWidget &widget)
{
    for (int round = 0; round < 3; ++round) {
        widget.grab();
        QCoreApplication::processEvents();
    }
}

// Searches the whole tree below the root and gives null when no child has both this name and type
// T. So !named(...) checks that a control was not made at all, while !shown(...) also accepts one
// that exists but is hidden. Callers that dereference the result count on the control being there.
template <typename T = QWidget> T *named(QWidget &root, const QString &name)
{
    return root.findChild<T *>(name);
}

// A null widget counts as not shown, so a lookup can be passed straight in. isVisibleTo asks
// whether the widget or a parent below the root was hidden, not whether it is on screen: a row
// scrolled out of the viewport still counts as shown.
bool shown(QWidget *widget, QWidget &root)
{
    return widget && widget->isVisibleTo(&root);
}

// Makes songs numbered from `from` to from + count - 1, with the number as the id, so tracks(3, 3)
// gives songs 3, 4 and 5. Two batches can be made to overlap by id this way. Leaving `next` out
// marks the batch as the last.
AppleMusicCollection tracks(int from, int count, const std::optional<QString> &next = {})
{
    std::vector<AppleMusicItem> items;
    for (int number = from; number < from + count; ++number)
        items.push_back(FakeAppleMusicFramework::item(Type::song, QStringLiteral("songs"), QString::number(number),
            QStringLiteral("Track %1").arg(number), QStringLiteral("Nils Frahm")));
    return FakeAppleMusicFramework::collection(items, next);
}

// Counts row widgets that exist and are not hidden, which is not the number of tracks: the list
// makes rows near the view, so a long playlist has far fewer rows than items. Compare with
// model()->items() to check the tracks themselves.
int trackRows(QWidget &page)
{
    int rows = 0;
    for (QWidget *row : page.findChildren<QWidget *>())
        if (row->objectName().startsWith(QStringLiteral("collectionTrack-")) && row->isVisibleTo(&page))
            ++rows;
    return rows;
}

// The fake's keys are a call name, the type and id, then the relationships and the views asked
// for, split by bars. The same text serves to script a reply, a failure or a hold and to find the
// request in the call log, so it has to match character for character.
const QString albumLine = QStringLiteral("catalogResource albums/7|tracks|");

// The artist "Band" (id 42) with `topSongs` top songs and one station.
void scriptArtist(FakeAppleMusicFramework &layer, int topSongs, bool station = false)
{
    // The artist page is answered in two steps: the bare artist under "artists/42||", and the same
    // artist with its station and views under the long key below. Tests that hold or refuse the
    // first key stop the load before the second answer matters.
    AppleMusicItem artist = FakeAppleMusicFramework::item(Type::artist, QStringLiteral("artists"), QStringLiteral("42"),
        QStringLiteral("Band"));
    layer.resourceReplies.insert(QStringLiteral("catalogResource artists/42||"), artist);
    // Works on a copy, so the bare reply stored above stays without views. Of the views named in
    // the long key just top songs and full albums are filled; the others are absent from the
    // answer.
    AppleMusicItem described = artist;
    described.views[QStringLiteral("top-songs")] = tracks(100, topSongs);
    described.views[QStringLiteral("full-albums")] = FakeAppleMusicFramework::collection(
        {FakeAppleMusicFramework::item(Type::album, QStringLiteral("albums"), QStringLiteral("7"), QStringLiteral("Felt"))});
    if (station)
        described.relationships[QStringLiteral("station")] = FakeAppleMusicFramework::collection(
            {FakeAppleMusicFramework::item(Type::station, QStringLiteral("stations"), QStringLiteral("ra.1"),
                QStringLiteral("Band Radio"))});
    // The view names and their order are part of the key. When the set of views the artist page
    // asks for changes, this text has to change with it, or the scripted reply is no longer found.
    layer.resourceReplies.insert(QStringLiteral("catalogResource artists/42|station|latest-release,top-songs,"
                                                "featured-albums,full-albums,featured-playlists,singles,"
                                                "appears-on-albums,similar-artists"),
        described);
}

} // namespace

// Slots that need a session build their own Pages, so replies, status and the call log do not
// carry over between tests. The usual order is to script the layer, build and show the page, wait
// on its model, settle, and then look at the widgets. A slot ending in _data supplies the rows for
// the slot of the same name.
class AppleMusicPagesTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the other slots, so the look is in place before the first
    // widget is built and measured.
    void initTestCase() { LookKit::apply(); }

    // --- Shelf cards ---------------------------------------------------------

    void shelfCardParts_data()
    {
        // The first three columns are input, the rest what the card should have. An artist line
        // needs a card that is asked for it, a name that is neither empty nor "Apple Music", and
        // an item that is not a station. Column names and types must match the QFETCH lines
        // exactly.
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<bool>("showsArtist");
        QTest::addColumn<bool>("play");
        QTest::addColumn<bool>("menu");
        QTest::addColumn<bool>("menuShuffles");
        QTest::addColumn<bool>("artistLine");
        QTest::newRow("album") << Kind::album << "Nils Frahm" << true << true << true << true << true;
        QTest::newRow("album, artist not asked") << Kind::album << "Nils Frahm" << false << true << true << true << false;
        QTest::newRow("artist: no play, no menu") << Kind::artist << "Nils Frahm" << true << false << false << false << true;
        QTest::newRow("station: no Shuffle, no artist line")
            << Kind::station << "Apple Music Radio" << true << true << true << false << false;
        QTest::newRow("playlist by Apple Music") << Kind::playlist << "Apple Music" << true << true << true << true << false;
        QTest::newRow("song without artist") << Kind::song << "" << true << true << true << true << false;
    }
    void shelfCardParts()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, artist);
        QFETCH(bool, showsArtist);
        QFETCH(bool, play);
        QFETCH(bool, menu);
        QFETCH(bool, menuShuffles);
        QFETCH(bool, artistLine);
        Pages pages(true);
        int browsed = 0;
        AppleMusicShelfCard card(pages.environment, catalogItem(kind, QStringLiteral("9"), QStringLiteral("Spaces"), artist),
            156, showsArtist, [&browsed] { ++browsed; });
        QCOMPARE(card.width(), 156);
        // The accessors give null for a part the card did not make, so these checks are about
        // existence, not visibility. The same null guards the blocks below: for the artist row,
        // menuShuffles is not compared because there is no menu.
        QCOMPARE(bool(card.playButton()), play);
        QCOMPARE(bool(card.moreMenu()), menu);
        QCOMPARE(bool(card.artistLabel()), artistLine);
        if (card.moreMenu())
            QCOMPARE(card.moreMenu()->allowsShuffle(), menuShuffles);
        if (card.playButton()) {
            QCOMPARE(card.playButton()->accessibleName(), QStringLiteral("Play Spaces on Sonos"));
            QCOMPARE(card.playButton()->action(), AppleMusicAction::play);
            QCOMPARE(card.playButton()->identity(), card.item().sonosIdentity());
        }
        QCOMPARE(card.browseButton()->accessibleName(), QStringLiteral("Browse Spaces"));
        QCOMPARE(card.openButton()->accessibleName(), QStringLiteral("Open Spaces"));
        // Both buttons run the one callback given to the card, so a click on each brings the count
        // to 2.
        card.browseButton()->click();
        card.openButton()->click();
        QCOMPARE(browsed, 2);
    }

    void busySessionDisablesOnlyThePlayControls()
    {
        Pages pages(true);
        AppleMusicShelfCard card(pages.environment, catalogItem(Kind::album, QStringLiteral("9")), 156, true, [] {});
        // The flag is set after the card was built, so the card has to follow the session's
        // changes and not just read the state in its constructor. Browsing sends nothing to the
        // speakers and stays possible.
        pages.session->setSendingPlaybackCommand(true);
        QCoreApplication::processEvents();
        QVERIFY(!card.playButton()->isEnabled());
        QVERIFY(!card.moreMenu()->isEnabled());
        QVERIFY(card.browseButton()->isEnabled());
        QVERIFY(card.openButton()->isEnabled());
    }

    void shelfMakesOnlyTheCardsInView()
    {
        Pages pages(true);
        QList<AppleCatalogItem> items;
        for (int number = 0; number < 40; ++number)
            items.append(catalogItem(Kind::album, QString::number(number), QStringLiteral("Album %1").arg(number)));
        QStringList opened;
        // The shelf hands its callback the item of the card that was opened. Recording the
        // catalogID shows below that the click reached the right item and not merely some card.
        AppleMusicShelf shelf(pages.environment, items, 156, true,
            [&opened](const AppleCatalogItem &item) { opened.append(item.catalogID); });
        show(shelf, QSize(500, AppleMusicShelfCard::fullHeight(156)));
        settle(shelf);
        // 500 points show three or four cards of 156 + 16; one more on either side at most.
        const QList<AppleMusicShelfCard *> first = shelf.cards();
        QVERIFY2(first.size() >= 3 && first.size() <= 5, qPrintable(QString::number(first.size())));
        QCOMPARE(first.first()->item().catalogID, QStringLiteral("0"));
        first.first()->openButton()->click();
        QCOMPARE(opened, QStringList{QStringLiteral("0")});

        // Scrolled to the end: the cards there are made, the first ones are gone.
        shelf.horizontalScrollBar()->setValue(shelf.horizontalScrollBar()->maximum());
        settle(shelf);
        // cards() runs from left to right, as the checks on the first and last ids show. With 172
        // points per card, 40 cards are about 6,900 points wide against a view of 500, so the two
        // ends cannot be in view together.
        const QList<AppleMusicShelfCard *> last = shelf.cards();
        QVERIFY(last.size() <= 5);
        QCOMPARE(last.last()->item().catalogID, QStringLiteral("39"));
        // Looks for the widget by object name instead of through cards(), so a card that was
        // dropped from the list but left alive as a child would be noticed.
        QVERIFY(!shelf.findChild<AppleMusicShelfCard *>(QStringLiteral("shelfCard-Albums-0")));

        // Hidden (a page pushed over it), it keeps the cards it has.
        const QPointer<AppleMusicShelfCard> kept = last.last();
        // The QPointer turns null when the card is deleted, which makes it the witness here.
        // Placing cards while hidden must neither remove the card nor replace it with a new one,
        // or the shelf would come back different after the page above it is closed.
        shelf.hide();
        shelf.placeCards();
        // Runs pending deleteLater() calls at once. A card merely scheduled for deletion would
        // otherwise still be alive at the next line, and the check would pass for the wrong
        // reason.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(kept);
        shelf.show();
        settle(shelf);
        QVERIFY(kept);

        // A hidden shelf makes none.
        AppleMusicShelf hidden(pages.environment, items, 156, true, {});
        // This shelf was not shown before placeCards() is called, unlike the one above, which had
        // cards and then was hidden. It gets an empty callback because there is no card to click.
        hidden.placeCards();
        QVERIFY(hidden.cards().isEmpty());
    }

    // Tab goes round an artist page from its first control back to it:
    // every shelf has its cards reached, the ones below the fold too (their
    // cards are made as they come near), and no shelf, nor any other scroll
    // view, is a stop of its own.
    void tabReachesTheCardsOfEveryShelf()
    {
        // Preview fixtures fill the page with several shelves, so no replies need scripting here.
        Pages pages(true);
        SeenOrderRoot window;
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        auto *page = new AppleMusicArtistPane(QStringLiteral("Marlowe Finch"), std::nullopt, pages.environment, &window);
        column->addWidget(page);
        show(window);
        // The shelves exist once the profile has arrived and the page has been laid out. The list
        // taken below is kept through the whole walk, so it must not be read before this wait.
        QVERIFY(waitUntil([&] { return page->model()->profile().has_value(); }));
        settle(window);
        const QList<AppleMusicShelf *> shelves = page->findChildren<AppleMusicShelf *>();
        // These two checks keep the test meaningful: with a single shelf, or with each of them in
        // view from the start, the walk would not show that cards are made as focus comes near.
        QVERIFY(shelves.size() >= 2);
        // Some shelf starts below the fold.
        QVERIFY(std::any_of(shelves.cbegin(), shelves.cend(), [&](AppleMusicShelf *shelf) {
            return shelf->mapTo(page->scrollArea()->viewport(), QPoint(0, 0)).y() > page->scrollArea()->viewport()->height();
        }));
        // Key events move focus as they would for a user just when the window is active. The
        // attribute set below is the mark Qt puts on a window whose focus is being moved by
        // keyboard.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.setAttribute(Qt::WA_KeyboardFocusChange);
        QWidget *first = named(*page, QStringLiteral("closeArtist"));
        QVERIFY(first);
        first->setFocus(Qt::TabFocusReason);

        QSet<AppleMusicShelf *> reached;
        QStringList containers;
        bool round = false;
        // The bound ends the walk when focus is stuck or circles without coming back to the first
        // control. `round` is then still false and the check after the loop fails, where an open
        // loop would hang.
        for (int i = 0; i < 300 && !round; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            // Settling after each Tab matters: moving focus can scroll the page and bring new
            // cards into being, and the next Tab must find them in the focus chain.
            settle(window);
            QWidget *stop = QApplication::focusWidget();
            round = stop == first;
            // The cast matches scroll views of whatever class, the shelves included. Class names
            // are gathered rather than failing at once, so one run reports the whole list of wrong
            // stops.
            if (qobject_cast<QAbstractScrollArea *>(stop))
                containers << QString::fromLatin1(stop->metaObject()->className());
            for (AppleMusicShelf *shelf : shelves) {
                // isAncestorOf is false for the shelf itself, so a shelf counts as reached when
                // focus lands on something inside it. The set keeps a shelf once however many of
                // its cards were visited.
                if (shelf->isAncestorOf(stop))
                    reached.insert(shelf);
            }
        }
        // Checked first because the other two results mean something just for a complete circle: a
        // walk cut short could miss both a shelf and a wrong stop.
        QVERIFY(round);
        QVERIFY2(containers.isEmpty(), qPrintable(containers.join(QStringLiteral(", "))));
        QCOMPARE(reached.size(), shelves.size());
    }

    // --- Album and playlist page ------------------------------------------------

    void albumInPreviewShowsTheFixtureSongsWithoutRequest()
    {
        Pages pages(true);
        AppleCatalogCollectionPane page(catalogItem(Kind::album, QStringLiteral("7")), pages.environment);
        show(page);
        QVERIFY(waitUntil([&] { return !page.model()->loading(); }));
        settle(page);
        QCOMPARE(page.model()->items().size(), 2);
        QCOMPARE(trackRows(page), 2);
        // The preview has to answer from fixtures alone. An empty call log proves it, since the
        // fake would have recorded a request even without a scripted reply for it.
        QVERIFY(pages.layer->calls.isEmpty());
        QVERIFY(!shown(named(page, "collectionLoadMore"), page));
        QVERIFY(shown(named(page, "shuffleCollection"), page));
        QCOMPARE(named(page, "playCollection")->accessibleName(), QStringLiteral("Play on Sonos"));
    }

    void stationPageHasNoShuffleAndNoTracks()
    {
        // Not a preview, so the empty call log at the end says that a station itself needs no
        // request, rather than that fixtures answered in its place.
        Pages pages(false);
        AppleCatalogDestination destination(catalogItem(Kind::station, QStringLiteral("ra.1")), pages.environment);
        QVERIFY(qobject_cast<AppleCatalogCollectionPane *>(destination.page()));
        show(destination);
        // The static_cast rests on the qobject_cast check above, which has already shown that a
        // station opens in the collection page.
        QVERIFY(waitUntil([&] { return !static_cast<AppleCatalogCollectionPane *>(destination.page())->model()->loading(); }));
        // Looks for the absence of the button, not for a hidden one: a station page does not
        // create Shuffle.
        QVERIFY(!named(destination, "shuffleCollection"));
        QCOMPARE(trackRows(destination), 0);
        QVERIFY(pages.layer->calls.isEmpty());
    }

    void tryAgainEmptiesTheListAndLoadsAgain()
    {
        Pages pages(false);
        // The failure is filed under the same key as the later reply. It must be cleared before
        // the retry so that the second request can be answered.
        pages.layer->failures.insert(albumLine, std::make_exception_ptr(AppleCatalogError::unavailable()));
        AppleCatalogCollectionPane page(catalogItem(Kind::album, QStringLiteral("7")), pages.environment);
        show(page);
        QVERIFY(waitUntil([&] { return page.model()->error().has_value(); }));
        settle(page);
        QCOMPARE(named<ClampedLabel>(page, "collectionError")->text(), AppleMusicLibraryModel::failureText);
        QVERIFY(shown(named(page, "collectionTryAgain"), page));

        // The next answer is held: the page shows "Loading songs…" and no rows.
        pages.layer->failures.clear();
        AppleMusicItem album = FakeAppleMusicFramework::item(Type::album, QStringLiteral("albums"), QStringLiteral("7"),
            QStringLiteral("Spaces"));
        album.relationships[QStringLiteral("tracks")] = tracks(1, 3);
        pages.layer->resourceReplies.insert(albumLine, album);
        // Holding the request before the key press freezes the page in its loading state, so the
        // test can look at it without racing the answer. Firing the latch lets the load go on.
        auto latch = pages.layer->hold(albumLine);
        QTest::keyClick(named<KitButton>(page, "collectionTryAgain"), Qt::Key_Return);
        settle(page);
        // The revision starts at 0 and goes up by one per retry. It is part of what identifies a
        // load, so asking for the same album again still counts as a new load.
        QCOMPARE(page.revision(), 1);
        QVERIFY(shown(named(page, "collectionLoading"), page));
        QVERIFY(!shown(named(page, "collectionError"), page));
        QVERIFY(!shown(named(page, "collectionTryAgain"), page));
        QCOMPARE(trackRows(page), 0);
        latch->fire();
        QVERIFY(waitUntil([&] { return !page.model()->loading(); }));
        settle(page);
        QCOMPARE(trackRows(page), 3);
        QVERIFY(!shown(named(page, "collectionLoading"), page));
        QCOMPARE(pages.callsStarting(albumLine), 2);
    }

    void loadMorePressedTwiceAppendsOnce()
    {
        Pages pages(false);
        AppleMusicItem playlist = FakeAppleMusicFramework::item(Type::playlist, QStringLiteral("playlists"),
            QStringLiteral("pl.1"), QStringLiteral("Mix"));
        // The `next` path is what makes the page offer "Load more". The request for the following
        // batch carries that path, as the nextBatch key below shows.
        playlist.relationships[QStringLiteral("tracks")] = tracks(1, 3, QStringLiteral("/v1/more"));
        pages.layer->resourceReplies.insert(QStringLiteral("catalogResource playlists/pl.1|tracks|"), playlist);
        // The second batch repeats track 3 and ends the list.
        pages.layer->nextReplies.insert(QStringLiteral("nextBatch /v1/more|50"), tracks(3, 3));
        AppleCatalogCollectionPane page(catalogItem(Kind::playlist, QStringLiteral("pl.1")), pages.environment);
        show(page);
        QVERIFY(waitUntil([&] { return page.model()->items().size() == 3; }));
        settle(page);
        auto *loadMore = named<KitButton>(page, "collectionLoadMore");
        QVERIFY(shown(loadMore, page));

        // The first batch request is kept waiting so that the later presses fall while it runs.
        // Without the hold it could finish before the second press and leave nothing to test.
        auto latch = pages.layer->hold(QStringLiteral("nextBatch /v1/more|50"));
        loadMore->click();
        settle(page);
        QVERIFY(!loadMore->isEnabled());
        loadMore->click(); // disabled: nothing
        // Emitting the signal goes round the enabled check that makes click() a no-op on a
        // disabled button. The call count below stays at 1 because a second request is also
        // refused behind the button while one is running.
        QMetaObject::invokeMethod(loadMore, "clicked"); // and a click that slips through does nothing either
        QCOMPARE(pages.callsStarting(QStringLiteral("nextBatch")), 1);
        latch->fire();
        QVERIFY(waitUntil([&] { return !page.model()->loadingMore(); }));
        settle(page);
        // Tracks 1, 2, 3 joined with 3, 4, 5 give five, not six: a song already in the list is not
        // added again.
        QCOMPARE(page.model()->items().size(), 5);
        QCOMPARE(trackRows(page), 5);
        // The second batch came without a `next` path, so there is nothing more to load and the
        // button goes away.
        QVERIFY(!shown(loadMore, page));
    }

    // A long playlist makes the track rows in view, not one per track.
    void longPlaylistMakesTheRowsInView()
    {
        Pages pages(false);
        AppleMusicItem playlist = FakeAppleMusicFramework::item(Type::playlist, QStringLiteral("playlists"),
            QStringLiteral("pl.2"), QStringLiteral("Long Mix"));
        playlist.relationships[QStringLiteral("tracks")] = tracks(1, 300);
        pages.layer->resourceReplies.insert(QStringLiteral("catalogResource playlists/pl.2|tracks|"), playlist);
        AppleCatalogCollectionPane page(catalogItem(Kind::playlist, QStringLiteral("pl.2")), pages.environment);
        show(page);
        QVERIFY(waitUntil([&] { return page.model()->items().size() == 300; }));
        settle(page);
        // The column knows about the full 300 tracks while far fewer row widgets exist. The lower
        // bound that follows keeps a page without rows from passing, and the upper one leaves room
        // for rows just outside the view.
        QCOMPARE(named<LazyColumn>(page, "collectionTracks")->count(), 300);
        QVERIFY(trackRows(page) > 0);
        QVERIFY(trackRows(page) < 40);
    }

    // Shift+Tab from the top of a long playlist, pressed as it shows, goes
    // round to "Load more" at its foot: it is scrolled into view with its
    // ring and stays there as the rows near it are made and measured taller
    // than their estimates (titles over two lines).
    void backtabToLoadMoreKeepsItInView()
    {
        Pages pages(false);
        AppleMusicItem playlist = FakeAppleMusicFramework::item(Type::playlist, QStringLiteral("playlists"),
            QStringLiteral("pl.3"), QStringLiteral("Long Mix"));
        std::vector<AppleMusicItem> songs;
        for (int number = 1; number <= 60; ++number)
            songs.push_back(FakeAppleMusicFramework::item(Type::song, QStringLiteral("songs"), QString::number(number),
                QStringLiteral("A very long title of a movement that does not fit on one line, part %1").arg(number),
                QStringLiteral("Nils Frahm")));
        // The `next` path gives the page its "Load more" button, the last control of the page and
        // so the target of Shift+Tab from the top.
        playlist.relationships[QStringLiteral("tracks")] =
            FakeAppleMusicFramework::collection(songs, QStringLiteral("/v1/more"));
        pages.layer->resourceReplies.insert(QStringLiteral("catalogResource playlists/pl.3|tracks|"), playlist);
        AppleCatalogCollectionPane page(catalogItem(Kind::playlist, QStringLiteral("pl.3")), pages.environment);
        show(page);
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        // There is deliberately no settle between this wait and the key press: the songs are in
        // the model, but the list may still rest on estimated row heights. That is the moment when
        // a scroll position can be upset by rows measured later.
        QVERIFY(waitUntil([&] { return page.model()->items().size() == 60; }));

        QTest::keyClick(&page, Qt::Key_Backtab);
        settle(page);
        auto *loadMore = named<KitButton>(page, "collectionLoadMore");
        QCOMPARE(QApplication::focusWidget(), loadMore);
        QWidget *viewport = page.findChild<QScrollArea *>()->viewport();
        // Takes the button into viewport coordinates and grows it by the ring's margin on four
        // sides. The check then fails when even part of the ring is cut off, not just when the
        // button itself is out of view.
        const QRect ringed = QRect(loadMore->mapTo(viewport, QPoint(0, 0)), loadMore->size())
                                 .adjusted(-FocusRing::margin, -FocusRing::margin, FocusRing::margin, FocusRing::margin);
        QVERIFY2(viewport->rect().contains(ringed),
            qPrintable(QStringLiteral("Load more and its ring at %1 to %2 in a view %3 high")
                           .arg(ringed.top())
                           .arg(ringed.bottom())
                           .arg(viewport->height())));
    }

    // --- Artist page -------------------------------------------------------------

    void artistLoadKey_data()
    {
        QTest::addColumn<std::optional<QString>>("catalogID");
        QTest::addColumn<int>("revision");
        QTest::addColumn<QString>("key");
        // The key is name, id and revision joined by bars. A missing id leaves its place empty, as
        // in "Band||0", so the positions stay the same. The revision makes a retry for the same
        // artist a different key, "Band|42|2" after two.
        QTest::newRow("with id") << std::optional<QString>(QStringLiteral("42")) << 0 << "Band|42|0";
        QTest::newRow("without id") << std::optional<QString>() << 0 << "Band||0";
        QTest::newRow("retried") << std::optional<QString>(QStringLiteral("42")) << 2 << "Band|42|2";
    }
    void artistLoadKey()
    {
        QFETCH(std::optional<QString>, catalogID);
        QFETCH(int, revision);
        QFETCH(QString, key);
        QCOMPARE(AppleMusicArtistPane::loadKey(QStringLiteral("Band"), catalogID, revision), key);
    }

    void catalogDestinationByKind()
    {
        Pages pages(true);
        // The destination chooses its page by the item's kind and passes the name and id on. The
        // key "Band|42|0" shows that both arrived and that the page has not been retried.
        AppleCatalogDestination artist(catalogItem(Kind::artist, QStringLiteral("42"), QStringLiteral("Band")), pages.environment);
        auto *artistPage = qobject_cast<AppleMusicArtistPane *>(artist.page());
        QVERIFY(artistPage);
        QCOMPARE(artistPage->loadKey(), QStringLiteral("Band|42|0"));
        AppleCatalogDestination album(catalogItem(Kind::album, QStringLiteral("7")), pages.environment);
        QVERIFY(qobject_cast<AppleCatalogCollectionPane *>(album.page()));
    }

    void topSongsShowAllFromSeven_data()
    {
        // Six and seven sit on either side of the limit: six songs fit without a button, and the
        // seventh is the first that is folded away.
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("toggle");
        QTest::newRow("six") << 6 << false;
        QTest::newRow("seven") << 7 << true;
    }
    void topSongsShowAllFromSeven()
    {
        QFETCH(int, count);
        QFETCH(bool, toggle);
        Pages pages(false);
        scriptArtist(*pages.layer, count);
        AppleMusicArtistPane page(QStringLiteral("Band"), QStringLiteral("42"), pages.environment);
        show(page);
        QVERIFY(waitUntil([&] { return page.model()->profile().has_value(); }));
        settle(page);
        // Counts rows by name prefix when called, so it can be used before and after the toggle
        // without holding on to row widgets the page may replace.
        auto songRows = [&] {
            int rows = 0;
            for (QWidget *row : page.findChildren<QWidget *>())
                if (row->objectName().startsWith(QStringLiteral("artistTopSong-")) && row->isVisibleTo(&page))
                    ++rows;
            return rows;
        };
        // With 7 songs the folded list shows min(7, 6) = 6 rows, and the click below brings the
        // seventh.
        QCOMPARE(songRows(), std::min(count, 6));
        auto *button = named<PlainButton>(page, "artistTopSongsToggle");
        QCOMPARE(bool(button), toggle);
        // The six-song row ends here, since the remaining steps need the button that it does not
        // have.
        if (!toggle)
            return;
        QCOMPARE(button->labelText(), QStringLiteral("Show all top songs"));
        button->click();
        settle(page);
        QCOMPARE(songRows(), 7);
        // The button is looked up again instead of reusing the earlier pointer, so the check does
        // not depend on the page keeping the same widget when it unfolds the list.
        QCOMPARE(named<PlainButton>(page, "artistTopSongsToggle")->labelText(), QStringLiteral("Show fewer songs"));
        // The artwork of the header is the loaded artist, round.
        QVERIFY(page.header()->artwork());
        QCOMPARE(page.header()->artwork()->cornerRadius(), 20.0);
    }

    void aNewKeyCancelsTheRunningArtistLoad()
    {
        Pages pages(false);
        scriptArtist(*pages.layer, 3);
        // The test does not fire this latch, so the first load cannot finish by being answered.
        // What is published later has to come from the load that retry() starts.
        pages.layer->hold(QStringLiteral("catalogResource artists/42||"));
        AppleMusicArtistPane page(QStringLiteral("Band"), QStringLiteral("42"), pages.environment);
        int published = 0;
        // Connected before the page is shown, so nothing published by the first load could be
        // missed. The signal also comes when the profile is cleared, which is why just the changes
        // that leave a profile are counted.
        connect(page.model(), &AppleArtistModel::profileChanged, &page, [&] {
            if (page.model()->profile())
                ++published;
        });
        show(page);
        QVERIFY(shown(named(page, "artistLoading"), page));
        QCOMPARE(pages.layer->running(), 1);
        // A new key cancels the held load; only the new one publishes.
        page.retry();
        QVERIFY(waitUntil([&] { return !page.model()->loading(); }));
        settle(page);
        QCOMPARE(page.revision(), 1);
        QCOMPARE(published, 1);
        // Two requests for the bare artist, the cancelled one and its successor, against a single
        // published profile: the cancelled load reached the layer but did not reach the page.
        QCOMPARE(pages.callsStarting(QStringLiteral("catalogResource artists/42||")), 2);
        QVERIFY(!shown(named(page, "artistLoading"), page));
        QVERIFY(shown(named(page, "artistSection-Top Songs"), page));
    }

    void artistFailureAndAccess_data()
    {
        QTest::addColumn<Status>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("connect");
        QTest::newRow("no access") << Status::notDetermined
                                   << "Connect Apple Music to browse artist pages, playlists and stations." << true;
        QTest::newRow("no such artist") << Status::authorized << "Apple Music couldn’t load. Check your connection and try again."
                                        << false;
    }
    void artistFailureAndAccess()
    {
        QFETCH(Status, status);
        QFETCH(QString, text);
        QFETCH(bool, connect);
        Pages pages(false);
        pages.layer->status = status;
        pages.layer->statusAfterRequest = status; // the user refuses
        // An empty reply stands for an artist the catalogue does not have. It matters for the
        // authorized row; without access the page shows its own message asking the user to
        // connect.
        pages.layer->resourceReplies.insert(QStringLiteral("catalogResource artists/42||"), std::nullopt);
        AppleMusicArtistPane page(QStringLiteral("Band"), QStringLiteral("42"), pages.environment);
        show(page);
        QVERIFY(waitUntil([&] { return page.model()->error().has_value(); }));
        settle(page);
        QCOMPARE(named<ClampedLabel>(page, "artistError")->text(), text);
        // Exactly one of the two buttons is offered. Missing access can be put right by
        // connecting, while another failure can merely be tried again.
        QCOMPARE(shown(named(page, "artistConnectAppleMusic"), page), connect);
        QCOMPARE(shown(named(page, "artistTryAgain"), page), !connect);
        QAbstractButton *again = connect ? named<QAbstractButton>(page, "artistConnectAppleMusic")
                                         : named<QAbstractButton>(page, "artistTryAgain");
        QTest::keyClick(again, Qt::Key_Return);
        // The failure goes at once, the page loads again from scratch and fails the same way.
        QVERIFY(waitUntil([&] { return page.revision() == 1; }));
        // The revision was awaited first, so this error belongs to the second load. Waiting for an
        // error alone could be satisfied by the one from the first load.
        QVERIFY(waitUntil([&] { return page.model()->error().has_value(); }));
        settle(page);
        QCOMPARE(named<ClampedLabel>(page, "artistError")->text(), text);
        QCOMPARE(shown(named(page, "artistConnectAppleMusic"), page), connect);
        // The user is asked for access once, by pressing Connect. Neither showing the page nor
        // pressing "Try again" asks.
        QCOMPARE(pages.callsStarting(QStringLiteral("requestAuthorization")), connect ? 1 : 0);
    }

    void previewArtistPlaysTheFixtureTopSongs()
    {
        Pages pages(true);
        // Without a catalogue id the page has just the name to go by, and the preview finds its
        // fixture artist from that.
        AppleMusicArtistPane page(QStringLiteral("Marlowe Finch"), std::nullopt, pages.environment);
        show(page);
        QVERIFY(waitUntil([&] { return page.model()->profile().has_value(); }));
        settle(page);
        QStringList sections;
        const AppleArtistProfile profile = *page.model()->profile();
        for (const AppleArtistSection &section : profile.sections)
            sections.append(section.title);
        // The list is compared as a whole, so the order of the sections is fixed along with their
        // titles.
        QCOMPARE(sections, (QStringList{"Latest Release", "Top Songs", "Essential Albums", "Albums", "Artist Playlists",
                               "Similar Artists"}));
        // This profile offers no station, and the page then does not make the station button,
        // rather than making it disabled.
        QVERIFY(!named(page, "playArtistStation"));
        for (const char *name : {"playArtistAll", "shuffleArtistAll", "playArtistTopSongs", "shuffleArtistTopSongs"})
            QVERIFY2(named<QAbstractButton>(page, QString::fromLatin1(name))->isEnabled(), name);
        QVERIFY(pages.layer->calls.isEmpty());
        // Busy: the artist's play buttons are off, opening stays on.
        pages.session->setSendingPlaybackCommand(true);
        settle(page);
        // The play button of the latest release joins the list here. It depends on the session
        // like the header and top song buttons, while opening the same release does not.
        for (const char *name : {"playArtistAll", "shuffleArtistAll", "playArtistTopSongs", "shuffleArtistTopSongs",
                 "artistLatestReleasePlay"})
            QVERIFY2(!named<QAbstractButton>(page, QString::fromLatin1(name))->isEnabled(), name);
        QVERIFY(named<QAbstractButton>(page, "artistLatestReleaseOpen")->isEnabled());
    }

    void artistShelfOpensInItsOwnOverlayOutsideTheBrowser()
    {
        Pages pages(true);
        SheetHost host(new QWidget);
        // With a sheet host and a dismiss action but no openMusicDestination, the page acts as an
        // overlay: it says "Close artist" and opens items in a further sheet. The second half of
        // the test sets openMusicDestination and gets "Back" and a push.
        pages.environment.sheetHost = &host;
        pages.environment.dismiss = [&host] { host.dismiss(); };
        auto *page = new AppleMusicArtistPane(QStringLiteral("Marlowe Finch"), std::nullopt, pages.environment);
        QCOMPARE(named<PlainButton>(*page, "closeArtist")->accessibleName(), QStringLiteral("Close artist"));
        host.resize(340, 620);
        host.show();
        host.present(page);
        // The overlay asks for the page's ideal size.
        QCOMPARE(host.sizeHint().expandedTo(QSize(500, 620)), host.sizeHint());
        QVERIFY(waitUntil([&] { return page->model()->profile().has_value(); }));
        settle(host);
        named<QAbstractButton>(*page, "artistLatestReleaseOpen")->click();
        QCoreApplication::processEvents();
        auto *opened = qobject_cast<AppleCatalogDestination *>(host.topSheet());
        QVERIFY(opened);
        QCOMPARE(named<PlainButton>(*opened, "closeCollection")->accessibleName(), QStringLiteral("Close collection"));
        named<PlainButton>(*opened, "closeCollection")->click();
        // Closing the album uncovers the artist page again, so the host keeps its sheets as a
        // stack and dismiss takes off just the top one.
        QCOMPARE(host.topSheet(), page);

        // Inside the browser the same row pushes the item instead.
        QList<MusicDestination> pushed;
        // Set before the second page is built, because the way items open and the label of the
        // close button depend on it. The sheet host stays set, which shows that pushing wins over
        // opening a sheet when both are possible.
        pages.environment.openMusicDestination = [&pushed](const MusicDestination &destination) { pushed.append(destination); };
        AppleMusicArtistPane inBrowser(QStringLiteral("Marlowe Finch"), std::nullopt, pages.environment);
        QCOMPARE(named<PlainButton>(inBrowser, "closeArtist")->accessibleName(), QStringLiteral("Back"));
        show(inBrowser);
        QVERIFY(waitUntil([&] { return inBrowser.model()->profile().has_value(); }));
        settle(inBrowser);
        named<QAbstractButton>(inBrowser, "artistLatestReleaseOpen")->click();
        QCOMPARE(pushed.size(), 1);
        QVERIFY(std::holds_alternative<AppleCatalogItem>(pushed.first().value));
    }

    void artistLinkOutsideTheBrowserOpensAnOverlay()
    {
        // The track header's link stands in the panel's content, with no
        // sheet host of its own: it finds the one it stands in.
        Pages pages(true);
        auto *content = new QWidget;
        SheetHost host(content);
        MusicEnvironment environment = pages.environment;
        // The environment handed over names no sheet host, so the link has to find one from where
        // it stands. Its parent is the content of the host, and that is the connection it uses
        // when clicked.
        auto *link = new ArtistBrowseButton(QStringLiteral("Marlowe Finch"), false, LookKit::font(12), environment, content);
        host.resize(340, 620);
        host.show();
        // Taken before the click, as the size to which the host must return once the artist page
        // is closed.
        const QSize before = host.sizeHint();
        link->click();
        auto *artist = qobject_cast<AppleMusicArtistPane *>(host.topSheet());
        QVERIFY(artist);
        QCOMPARE(artist->name(), QStringLiteral("Marlowe Finch"));
        QCOMPARE(named<PlainButton>(*artist, "closeArtist")->accessibleName(), QStringLiteral("Close artist"));
        // The panel grows to the page's ideal size while it shows, and back after.
        QVERIFY(host.sizeHint().width() >= 500 && host.sizeHint().height() >= 620);
        named<PlainButton>(*artist, "closeArtist")->click();
        QVERIFY(!host.isPresenting());
        QCOMPARE(host.sizeHint(), before);
    }

    // --- For You ------------------------------------------------------------------

    void forYouConnectCard_data()
    {
        // The user can be asked just while the decision is still open. After a denial or a
        // restriction the pane shows a hint about the settings instead of the Connect button, so
        // the two exclude each other.
        QTest::addColumn<Status>("status");
        QTest::addColumn<bool>("hint");
        QTest::newRow("not determined") << Status::notDetermined << false;
        QTest::newRow("denied") << Status::denied << true;
        QTest::newRow("restricted") << Status::restricted << true;
    }
    void forYouConnectCard()
    {
        QFETCH(Status, status);
        QFETCH(bool, hint);
        Pages pages(false);
        pages.layer->status = status;
        AppleMusicForYouPane pane(0, pages.environment);
        show(pane);
        QVERIFY(!pane.isOpen());
        // The first part of the load key says whether the pane is open to load. While it is false
        // nothing is fetched, which the checks on the model and the call log below confirm.
        QVERIFY(pane.loadKey().startsWith(QStringLiteral("false|")));
        QVERIFY(shown(named(pane, "forYouConnectCard"), pane));
        QCOMPARE(shown(named(pane, "forYouSettingsHint"), pane), hint);
        QCOMPARE(shown(named(pane, "forYouConnectAppleMusic"), pane), !hint);
        QVERIFY(!pane.model()->loading());
        QVERIFY(pages.layer->calls.isEmpty());
    }

    void forYouConnectsThenLoads()
    {
        Pages pages(false);
        pages.layer->status = Status::notDetermined;
        // The fake takes on this status when access is requested, so it plays the user who agrees.
        pages.layer->statusAfterRequest = Status::authorized;
        pages.layer->collectionReplies.insert(QStringLiteral("recommendations 25"), FakeAppleMusicFramework::collection({}));
        AppleMusicForYouPane pane(0, pages.environment);
        show(pane);
        named<QAbstractButton>(pane, "forYouConnectAppleMusic")->click();
        QVERIFY(waitUntil([&] { return pane.isOpen(); }));
        // Gaining access turns the first part of the key from false to true with the other parts
        // still 0. That change alone must start the load, since nothing here calls retry().
        QCOMPARE(pane.loadKey(), QStringLiteral("true|0|0"));
        QVERIFY(waitUntil([&] { return pages.callsStarting(QStringLiteral("recommendations")) == 1; }));
        QVERIFY(waitUntil([&] { return !pane.model()->loading(); }));
        settle(pane);
        QVERIFY(!shown(named(pane, "forYouConnectCard"), pane));
        QVERIFY(shown(named(pane, "forYouEmpty"), pane));
    }

    void forYouShowsProgressWhileConnecting()
    {
        // An access request that waits for the user.
        struct WaitingLayer : FakeAppleMusicFramework {
            Latch answered;
            // Suspends until the test fires the latch, then changes the status before it emits the
            // signal, so a listener that reads the status sees the new value. It does not write to
            // the call log, which is why the exact comparisons of `calls` below leave the request
            // out.
            QCoro::Task<Status> requestAuthorization() override
            {
                co_await answered;
                status = Status::authorized;
                emit authorizationStatusChanged();
                co_return status;
            }
        };
        Pages pages(false);
        auto layer = std::make_shared<WaitingLayer>();
        layer->status = Status::notDetermined;
        layer->collectionReplies.insert(QStringLiteral("recommendations 25"), FakeAppleMusicFramework::collection({}));
        // Replaced before the pane is built, so the pane works with this layer. The one made by
        // Pages is out of play from here on, and checks have to read `layer`, not pages.layer.
        pages.environment.appleMusic = layer;
        AppleMusicForYouPane pane(0, pages.environment);
        show(pane);
        named<QAbstractButton>(pane, "forYouConnectAppleMusic")->click();
        settle(pane);
        QVERIFY(pane.connecting());
        QVERIFY(shown(named(pane, "forYouConnecting"), pane));
        QVERIFY(!shown(named(pane, "forYouConnectAppleMusic"), pane));
        // Nothing may be fetched before the user has answered, even though Connect has been
        // pressed.
        QVERIFY(layer->calls.isEmpty());
        layer->answered.fire();
        // Both conditions are needed: the model is also not loading before its load has begun, so
        // waiting for that alone could end too early.
        QVERIFY(waitUntil([&] { return !layer->calls.isEmpty() && !pane.model()->loading(); }));
        settle(pane);
        QVERIFY(!pane.connecting());
        QCOMPARE(layer->calls, QStringList{QStringLiteral("recommendations 25")});
        QVERIFY(shown(named(pane, "forYouEmpty"), pane));
    }

    void forYouPreviewNeedsNoAccess()
    {
        Pages pages(true);
        // Access is left undecided on purpose. The pane still opens, because a preview shows
        // fixtures and does not depend on the status of the layer.
        pages.layer->status = Status::notDetermined;
        AppleMusicForYouPane pane(0, pages.environment);
        show(pane);
        QVERIFY(pane.isOpen());
        QVERIFY(waitUntil([&] { return !pane.model()->sections().isEmpty(); }));
        settle(pane);
        QVERIFY(!shown(named(pane, "forYouConnectCard"), pane));
        const AppleForYouSection first = pane.model()->sections().first();
        auto *title = named<ClampedLabel>(pane, QStringLiteral("forYouSection-") + first.id);
        QVERIFY(shown(title, pane));
        QCOMPARE(title->text(), first.title);
        QVERIFY(pages.layer->calls.isEmpty());
    }

    void forYouStates()
    {
        // A model whose fetch answers from a script: sections, then a failure, then none.
        QList<std::function<QList<AppleForYouSection>()>> answers;
        // Each fetch takes the next answer from the list, so the test decides the outcome load by
        // load. The list is captured by reference and has to outlive the model, hence its
        // declaration above it. An answer that throws does so inside the coroutine, and the model
        // meets it as a failed fetch.
        AppleForYouModel model([&answers](CancelToken) -> QCoro::Task<QList<AppleForYouSection>> {
            auto answer = answers.takeFirst();
            co_return answer();
        });
        // The first section has an item and a subtitle, the second has neither. Together they
        // cover a title that stands without a shelf and a subtitle that must not appear.
        const QList<AppleForYouSection> shelves{
            {QStringLiteral("mixes"), QStringLiteral("Your mixes"), QStringLiteral("Made for you"),
                {catalogItem(Kind::playlist, QStringLiteral("pl.1"), QStringLiteral("Mix 1"), QStringLiteral("Apple Music"))}},
            {QStringLiteral("empty"), QStringLiteral("Nothing here"), std::nullopt, {}}};
        answers.append([shelves] { return shelves; });
        answers.append([]() -> QList<AppleForYouSection> { throw AppleCatalogError::unavailable(); });
        answers.append([] { return QList<AppleForYouSection>{}; });

        Pages pages(false);
        // Gives the pane the scripted model instead of one that asks the Apple Music layer. The
        // model is declared before the pane, so it is destroyed after it.
        pages.environment.forYouModel = &model;
        AppleMusicForYouPane pane(0, pages.environment);
        show(pane);
        QVERIFY(waitUntil([&] { return model.sections().size() == 2; }));
        settle(pane);
        QVERIFY(shown(named(pane, "forYouSection-mixes"), pane));
        QVERIFY(shown(named(pane, "forYouSection-empty"), pane)); // a section without items keeps its title
        QVERIFY(!shown(named(pane, "forYouLoading"), pane));
        QVERIFY(!shown(named(pane, "forYouEmpty"), pane));
        // The subtitle is never shown.
        for (QLabel *label : pane.findChildren<QLabel *>())
            QVERIFY(label->text() != QStringLiteral("Made for you") || !label->isVisibleTo(&pane));

        // A failed reload: the error and "Try again" above the old shelves, no progress row.
        named<KitButton>(pane, "forYouTryAgain")->hide();
        // Uses up the second answer, the one that throws. The sections of the first load must
        // survive it, as a failed reload does not empty the model.
        pane.retry();
        QVERIFY(waitUntil([&] { return model.error().has_value(); }));
        settle(pane);
        auto *error = named<ClampedLabel>(pane, "forYouError");
        QCOMPARE(error->text(), AppleForYouModel::failureText);
        QVERIFY(shown(error, pane));
        QVERIFY(shown(named(pane, "forYouSection-mixes"), pane));
        // Both positions are taken into the pane's coordinates before comparing, since the widgets
        // may have different parents. A smaller y is higher up, so the error stands above the
        // shelves.
        QVERIFY(error->mapTo(&pane, QPoint()).y() < named(pane, "forYouSection-mixes")->mapTo(&pane, QPoint()).y());
        QVERIFY(!shown(named(pane, "forYouLoading"), pane));

        // "Try again" loads once more although the browser did not refresh: now empty.
        auto *again = named<KitButton>(pane, "forYouTryAgain");
        again->show();
        QTest::keyClick(again, Qt::Key_Return);
        // One step from retry() above and one from the key press make 2, so the button goes
        // through the same counting as a direct call.
        QCOMPARE(pane.revision(), 2);
        // The sections were still filled after the failed load, so an empty list here is the third
        // answer arriving and not a state left from before.
        QVERIFY(waitUntil([&] { return !model.loading() && model.sections().isEmpty(); }));
        settle(pane);
        QVERIFY(shown(named(pane, "forYouEmpty"), pane));
        QVERIFY(!shown(error, pane));
        QVERIFY(!shown(named(pane, "forYouLoading"), pane));
        // The three answers were used up by exactly three fetches: the first showing, the failed
        // reload and the second retry.
        QVERIFY(answers.isEmpty());
    }
};

// Creates the application object the widgets need and runs the slots. The class is declared in a
// source file, so the moc output has to be included after it for its slots to be found.
QTEST_MAIN(AppleMusicPagesTest)
#include "tst_apple_music_pages.moc"
