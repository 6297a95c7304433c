/*
 * Checks the menu button, play button and link sheet that tie an Apple Music item to a Sonos
 * favourite. Apart from one unconnected session, the tests use a PreviewSession for menu contents
 * and busy state, or CloudHouse where the list of favourites or the commands sent matter. Links
 * live on the session's appleMusicBridge(), which the sheet writes and the menu and play button
 * act on. Opening the sheet from the menu also needs a SheetHost in the environment.
 */
#include "AppleMusic/AppleMusicSonosBridge.h"
#include "AppleMusic/Views/AppleSonosLinkSheet.h"
#include "AppleMusic/Views/AppleSonosMoreMenu.h"
#include "AppleMusic/Views/AppleSonosPlayButton.h"
#include "BrowserKit/MusicBrowserControls.h"
#include "LookKit/Accessibility.h"
#include "LookKit/SheetHost.h"
#include "Session/HouseSession.h"
#include "support/AsyncTest.h"
#include "support/PreviewSession.h"
#include "support/SessionRig.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

namespace {

const AppleSonosIdentity kAlbum{QStringLiteral("catalog-album-1001"), QStringLiteral("Night Window"),
    QStringLiteral("Juniper Vale"), QStringLiteral("album")};
const AppleSonosIdentity kStation{QStringLiteral("catalog-station-ra.77"), QStringLiteral("Juniper Radio"),
    QString(), QStringLiteral("station")};

// A missing id gives a default-built favourite, not a failure, so a mistyped id would go on to
// link an empty favourite.
SonosFavorite favoriteWithID(HouseSession &session, const QString &id)
{
    for (const SonosFavorite &favorite : session.favorites()) {
        if (favorite.id == id)
            return favorite;
    }
    return {};
}

// Keeps menu order, so comparing the result pins the order of the items as well as their presence.
// An unnamed separator would turn up as an empty string.
QStringList titles(QMenu *menu)
{
    QStringList shown;
    for (QAction *action : menu->actions())
        shown.append(action->text());
    return shown;
}

QAction *actionNamed(QMenu *menu, const QString &title)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

QLabel *textLabel(QWidget *root)
{
    return root->findChild<QLabel *>();
}

template <typename T> T *labelled(QWidget *root, const QString &label)
{
    for (T *widget : root->findChildren<T *>()) {
        if (widget->accessibleName() == label)
            return widget;
    }
    return nullptr;
}

// Row buttons carry the favourite's id behind the ten-character prefix "sonosLink-", so
// "sonosLink-t2" becomes "t2". The order is that of the object tree, so it matches the screen as
// long as rows are created in display order.
QStringList rowIDs(AppleSonosLinkSheet &sheet)
{
    QStringList ids;
    for (QAbstractButton *button : sheet.findChildren<QAbstractButton *>()) {
        if (button->objectName().startsWith(QStringLiteral("sonosLink-")))
            ids.append(button->objectName().mid(10));
    }
    return ids;
}

// Looks at the label's existence and text, not its visibility. When rows are listed, the label
// must therefore be gone or hold other text for this to be false.
bool showsEmptyLine(AppleSonosLinkSheet &sheet)
{
    auto *line = sheet.findChild<QLabel *>(QStringLiteral("sonosLinkEmpty"));
    return line && line->text() == QStringLiteral("No matching Apple Music favorites on Sonos.");
}

MusicEnvironment environmentOf(HouseSession &session)
{
    MusicEnvironment environment;
    environment.session = &session;
    return environment;
}

// A signed-in house with Apple Music favourites of its own, and one Spotify
// favourite that is never proposed.
struct CloudHouse {
    SessionRig rig;

    // Adds the favourites before boot() so that the session finds them when it loads. The count of
    // 4 includes the Spotify one, so its absence from the link sheet comes from later filtering,
    // not from loading.
    bool start()
    {
        if (!rig.startCloud())
            return false;
        auto add = [&](const QString &id, const QString &name, const QString &detail, const QString &service) {
            QJsonObject favorite{{"id", id}, {"name", name}, {"service", QJsonObject{{"name", service}}}};
            if (!detail.isEmpty())
                favorite.insert("description", detail);
            rig.api.houses["H1"].favorites.append(favorite);
        };
        // Track 10 goes in before Track 2, and the best match third, so the expected order am1,
        // t2, t10 cannot come from insertion order. Plain text order would fail as well, since
        // "Track 10" sorts before "Track 2".
        add("t10", "Track 10", QString(), "Apple Music");
        add("t2", "Track 2", QString(), "Apple Music");
        add("am1", "Night Window", "Juniper Vale", "Apple Music");
        add("sp", "Night Window", QString(), "Spotify");
        HouseSession &session = rig.boot();
        return session.favorites().size() == 4;
    }
    HouseSession &session() { return *rig.session; }
};

} // namespace

// Qt Test runs a slot once per row of the table filled by the slot of the same name ending in
// _data. Each test builds its own session, so no link or busy flag carries over.
class AppleSonosControlsTest : public QObject {
    Q_OBJECT

private slots:
    // An empty linkedTo means no link, "renamed" asks for a stale one, and other values are ids of
    // preview favourites.
    void moreMenuItems_data()
    {
        QTest::addColumn<bool>("station");
        QTest::addColumn<bool>("allowsShuffle");
        QTest::addColumn<QString>("linkedTo");
        QTest::addColumn<QStringList>("items");

        const QString link = QStringLiteral("Link to Sonos Favorite");
        const QStringList linkedItems{QStringLiteral("Change Sonos link"), QStringLiteral("Remove Sonos link")};
        QTest::newRow("album, unlinked") << false << true << QString()
                                         << QStringList{"Shuffle", "Play Next", "Add to Queue", link};
        QTest::newRow("no shuffle") << false << false << QString() << QStringList{"Play Next", "Add to Queue", link};
        QTest::newRow("station") << true << true << QString() << QStringList{link};
        QTest::newRow("linked album") << false << true << QStringLiteral("fav-night")
                                      << QStringList{"Shuffle", "Play Next", "Add to Queue"} + linkedItems;
        // The item is an album that allows shuffle, yet linking it to a station favourite drops
        // the shuffle and queue items. What the menu offers thus depends on the linked favourite
        // as well as on the item.
        QTest::newRow("linked to a station favourite") << false << true << QStringLiteral("fav-juniper-station")
                                                       << linkedItems;
        QTest::newRow("linked station") << true << true << QStringLiteral("fav-night") << linkedItems;
        // The favourite was renamed in Sonos: the stored link matches nothing.
        QTest::newRow("stale link") << false << true << QStringLiteral("renamed")
                                    << QStringList{"Shuffle", "Play Next", "Add to Queue", link};
    }
    void moreMenuItems()
    {
        QFETCH(bool, station);
        QFETCH(bool, allowsShuffle);
        QFETCH(QString, linkedTo);
        QFETCH(QStringList, items);
        PreviewSession preview;
        HouseSession &session = *preview.session;
        const AppleSonosIdentity identity = station ? kStation : kAlbum;
        // Links a copy that keeps the id fav-night but has another name. The expected menu is the
        // unlinked one, so an equal id alone must not count as a match.
        if (linkedTo == QLatin1String("renamed")) {
            SonosFavorite renamed = favoriteWithID(session, QStringLiteral("fav-night"));
            renamed.name = QStringLiteral("Night Window (old name)");
            session.appleMusicBridge()->link(identity, renamed);
        } else if (!linkedTo.isEmpty()) {
            session.appleMusicBridge()->link(identity, favoriteWithID(session, linkedTo));
        }
        AppleSonosMoreMenu more(environmentOf(session), identity, allowsShuffle);
        std::unique_ptr<QMenu> menu(more.buildMenu());
        QCOMPARE(titles(menu.get()), items);
        QVERIFY(!actionNamed(menu.get(), QStringLiteral("Play")));
    }

    void moreMenuLabelAndBusyState_data()
    {
        QTest::addColumn<QString>("title");
        QTest::newRow("titled") << QStringLiteral("Night Window");
        QTest::newRow("untitled") << QString();
    }
    void moreMenuLabelAndBusyState()
    {
        QFETCH(QString, title);
        PreviewSession preview;
        HouseSession &session = *preview.session;
        AppleSonosIdentity identity = kAlbum;
        identity.title = title;
        AppleSonosMoreMenu more(environmentOf(session), identity, true);
        AppleSonosPlayButton play(environmentOf(session), identity, AppleMusicAction::play,
            [](QWidget *parent) { return new QLabel(QStringLiteral("Play"), parent); });
        // For the untitled row the name ends in "for " with its trailing space, since the title is
        // appended as it is.
        QCOMPARE(more.accessibleName(), QStringLiteral("More options for ") + title);
        QVERIFY(more.isEnabled());
        QVERIFY(play.isEnabled());

        // One session flag has to switch both controls off and on again. The checks poll because
        // the widgets may follow the change a little later.
        session.setSendingPlaybackCommand(true);
        QVERIFY(waitUntil([&] { return !more.isEnabled() && !play.isEnabled(); }));
        session.setSendingPlaybackCommand(false);
        QVERIFY(waitUntil([&] { return more.isEnabled() && play.isEnabled(); }));
    }

    void queueItemsHandTheItemToTheSession()
    {
        PreviewSession preview;
        HouseSession &session = *preview.session;
        auto more = std::make_unique<AppleSonosMoreMenu>(environmentOf(session), kAlbum, true);
        std::unique_ptr<QMenu> menu(more->buildMenu());
        QAction *next = actionNamed(menu.get(), QStringLiteral("Play Next"));
        QVERIFY(next);
        // Destroys the button while its menu lives on. Triggering the action must still work, so
        // the action may not rely on the widget, and the menu may not be its child, or the
        // unique_ptr would delete it a second time.
        more.reset();
        next->trigger();
        QVERIFY(waitUntil([&] { return session.note() == QStringLiteral("Added to the preview room queue."); }));
    }

    void removingALinkTakesEffectAtOnce()
    {
        PreviewSession preview;
        HouseSession &session = *preview.session;
        session.appleMusicBridge()->link(kAlbum, favoriteWithID(session, QStringLiteral("fav-night")));
        AppleSonosMoreMenu more(environmentOf(session), kAlbum, true);
        std::unique_ptr<QMenu> menu(more.buildMenu());
        actionNamed(menu.get(), QStringLiteral("Remove Sonos link"))->trigger();
        // Read with no wait in between, so the removal has to be complete when trigger() returns.
        QVERIFY(!session.appleMusicBridge()->favorite(kAlbum, session.favorites()));
        std::unique_ptr<QMenu> after(more.buildMenu());
        QVERIFY(actionNamed(after.get(), QStringLiteral("Link to Sonos Favorite")));
    }

    void playButtonPlaysAndOutlivesItsWidget()
    {
        CloudHouse house;
        QVERIFY(house.start());
        HouseSession &session = house.session();
        session.appleMusicBridge()->link(kAlbum, favoriteWithID(session, QStringLiteral("am1")));
        // Drops what was recorded so far, so that the count of 1 below covers the click alone.
        house.rig.api.commands.clear();

        auto play = std::make_unique<AppleSonosPlayButton>(environmentOf(session), kAlbum,
            AppleMusicAction::append, [](QWidget *parent) { return new QLabel(QStringLiteral("Add"), parent); });
        QVERIFY(textLabel(play.get())->testAttribute(Qt::WA_TransparentForMouseEvents));
        play->click();
        // The widget goes away right after the click, before settle() lets the work finish, so the
        // command must survive without it.
        play.reset();
        QVERIFY(house.rig.settle());

        QCOMPARE(house.rig.api.commands.size(), 1);
        QCOMPARE(house.rig.api.commands.first().path, QStringLiteral("groups/g1/favorites"));
        QCOMPARE(house.rig.api.commands.first().body.value("action").toString(), QStringLiteral("APPEND"));
    }

    void linkSheetListsAndFilters_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("ids");
        // Best match first, then numeric order of names.
        QTest::newRow("empty") << QString() << QStringList{"am1", "t2", "t10"};
        // "window" occurs in the name and "JUNIPER" in the description, in another case, so
        // neither field would match the whole query by itself.
        QTest::newRow("across name and detail") << QStringLiteral("window JUNIPER") << QStringList{"am1"};
        QTest::newRow("folded") << QStringLiteral("trâck") << QStringList{"t2", "t10"};
        QTest::newRow("no match") << QStringLiteral("nothing like it") << QStringList{};
        // Only the name is searched when there is no detail.
        QTest::newRow("no detail") << QStringLiteral("apple music") << QStringList{};
    }
    void linkSheetListsAndFilters()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, ids);
        CloudHouse house;
        QVERIFY(house.start());
        AppleSonosLinkSheet sheet(&house.session(), kAlbum);
        // The browser's search field, with its clear button while there is text.
        auto *field = sheet.findChild<MusicBrowseSearchField *>();
        QVERIFY(field);
        QCOMPARE(field->textField(), sheet.findChild<QLineEdit *>(QStringLiteral("sonosLinkSearch")));
        // The list is read straight after this, with no event loop turn, so filtering must happen
        // inside setText() and old rows must leave the object tree at once. In the empty row the
        // text does not change, so that row checks the list as first built.
        field->textField()->setText(query);
        // The sheet is never shown, so isVisible() would be false throughout. isVisibleTo() asks
        // whether the button would appear if the sheet did.
        QCOMPARE(field->clearButton()->isVisibleTo(&sheet), !query.isEmpty());
        QCOMPARE(rowIDs(sheet), ids);
        QCOMPARE(showsEmptyLine(sheet), ids.isEmpty());
        QVERIFY(!labelled<QAbstractButton>(&sheet, QStringLiteral("Connect Sonos"))->isVisibleTo(&sheet));
        if (!ids.isEmpty())
            QVERIFY(sheet.findChild<QAbstractButton *>(QStringLiteral("sonosLink-") + ids.first())->isEnabled());
    }

    void linkSheetTexts()
    {
        CloudHouse house;
        QVERIFY(house.start());
        house.session().setActiveGroupID(QStringLiteral("g1"));
        AppleSonosLinkSheet sheet(&house.session(), kAlbum);
        QStringList texts;
        for (QLabel *label : sheet.findChildren<QLabel *>()) {
            if (!label->text().isEmpty())
                texts.append(label->text());
        }
        QVERIFY(texts.contains(QStringLiteral("Choose the same album saved in Sonos Favorites.")));
        QVERIFY(texts.contains(QStringLiteral("Missing? Save it in the Sonos app, then refresh.")));
        // The footer may follow the active group with a delay, so it is polled. Group g1 appears
        // under its name, Living Room.
        QVERIFY(waitUntil([&] {
            return sheet.findChild<QLabel *>(QStringLiteral("sonosLinkFooter"))->text()
                == QStringLiteral("Sonos direct · Living Room");
        }));
        QVERIFY(labelled<QWidget>(&sheet, QStringLiteral("Apple Music")));
    }

    void withoutAConnectionTheSheetOffersToConnect()
    {
        // The clock and the store are declared before the session, which is given pointers to
        // them, so that they are destroyed after it.
        VirtualClock clock;
        MemoryStore defaults;
        HouseSession::Dependencies dependencies;
        dependencies.clock = &clock;
        dependencies.defaults = &defaults;
        dependencies.arguments = QStringList{QStringLiteral("roomwright")};
        HouseSession session(false, dependencies);
        AppleSonosLinkSheet sheet(&session, kAlbum);
        QVERIFY(labelled<QAbstractButton>(&sheet, QStringLiteral("Connect Sonos"))->isVisibleTo(&sheet));
        QVERIFY(showsEmptyLine(sheet));
    }

    void busySessionDisablesRowsButNotTheSearch()
    {
        PreviewSession preview;
        HouseSession &session = *preview.session;
        AppleSonosLinkSheet sheet(&session, kAlbum);
        // The same button pointer is used after the session turns busy, so the sheet must update
        // its rows in place instead of building new ones.
        auto *row = sheet.findChild<QAbstractButton *>(QStringLiteral("sonosLink-fav-night"));
        QVERIFY(row && row->isEnabled());
        session.setSendingPlaybackCommand(true);
        QVERIFY(waitUntil([&] { return !row->isEnabled(); }));
        QVERIFY(sheet.findChild<QLineEdit *>(QStringLiteral("sonosLinkSearch"))->isEnabled());
        QVERIFY(labelled<QAbstractButton>(&sheet, QStringLiteral("Refresh Sonos links"))->isEnabled());
    }

    void choosingARowLinksAndClosesWithoutPlaying()
    {
        CloudHouse house;
        QVERIFY(house.start());
        HouseSession &session = house.session();
        house.rig.api.commands.clear();
        SheetHost host(new QWidget);
        host.resize(540, 680);
        host.show();
        MusicEnvironment environment = environmentOf(session);
        environment.sheetHost = &host;
        AppleSonosMoreMenu more(environment, kAlbum, true);
        std::unique_ptr<QMenu> menu(more.buildMenu());
        actionNamed(menu.get(), QStringLiteral("Link to Sonos Favorite"))->trigger();
        auto *sheet = qobject_cast<AppleSonosLinkSheet *>(host.topSheet());
        QVERIFY(sheet);
        QVERIFY(more.linking());

        // Picks t2 although am1 is the better match, to show that the chosen row counts and not
        // the ranking. The sheet pointer is not used after the click, since closing may destroy
        // the sheet.
        sheet->findChild<QAbstractButton *>(QStringLiteral("sonosLink-t2"))->click();
        QVERIFY(!host.isPresenting());
        QVERIFY(!more.linking());
        const auto linked = session.appleMusicBridge()->favorite(kAlbum, session.favorites());
        QVERIFY(linked);
        QCOMPARE(linked->id, QStringLiteral("t2"));
        // Settling first gives a wrongly sent playback command time to be recorded; an immediate
        // check for emptiness would prove little.
        QVERIFY(house.rig.settle());
        QVERIFY(house.rig.api.commands.isEmpty());
        std::unique_ptr<QMenu> after(more.buildMenu());
        QVERIFY(actionNamed(after.get(), QStringLiteral("Change Sonos link")));
    }

    void closingTheSheetChangesNothing()
    {
        PreviewSession preview;
        HouseSession &session = *preview.session;
        SheetHost host(new QWidget);
        MusicEnvironment environment = environmentOf(session);
        environment.sheetHost = &host;
        AppleSonosMoreMenu more(environment, kAlbum, true);
        std::unique_ptr<QMenu> menu(more.buildMenu());
        actionNamed(menu.get(), QStringLiteral("Link to Sonos Favorite"))->trigger();
        QVERIFY(host.isPresenting());
        labelled<QAbstractButton>(host.topSheet(), QStringLiteral("Close Sonos link"))->click();
        QVERIFY(!host.isPresenting());
        QVERIFY(!more.linking());
        // No reference at all may remain, which is stricter than kAlbum having no matching
        // favourite.
        QVERIFY(session.appleMusicBridge()->references().isEmpty());
    }
};

QTEST_MAIN(AppleSonosControlsTest)
#include "tst_apple_sonos_controls.moc"
