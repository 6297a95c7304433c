// What the controller tells a screen reader as the panel changes under it,
// heard as Qt hands it to the screen reader: each change once, in the words
// shown, one sentence a turn; nothing as the track plays on, nothing while
// the panel is hidden, and nothing of that when it shows again.
#include "Controller/ControllerView.h"
#include "Controller/NowPlayingTeller.h"
#include "LookKit/Accessibility.h"
#include "Session/HouseSession.h"
#include "TrackNotes/TrackNotes.h"
#include "support/AsyncTest.h"
#include "support/PreviewSession.h"
#include "support/ScreenReaderEvents.h"
#include "support/UnreachableServices.h"

#include <QTest>

#include <functional>

using namespace std::chrono_literals;

namespace {
// Member order matters: members are destroyed in reverse, so the window goes first and deletes the
// view, its child, while the session and the store the view was given still exist.
struct Panel {
    PreviewSession preview;
    MemoryStore defaults;
    QWidget window;
    ControllerView *view = nullptr;

    Panel()
    {
        ControllerViewFactories factories;
        factories.defaults = &defaults;
        // Supplies notes whose services cannot be reached, so lookups end without lyrics and the
        // tests do not depend on a network.
        factories.makeNotes = UnreachableServices::trackNotes;
        view = new ControllerView(*preview.session, {}, factories, &window);
        window.resize(340, 700);
        window.show();
        settle();
    }
    HouseSession &session() { return *preview.session; }
    // Handling one event can post another, so a single pass may leave work queued. Several passes
    // let a change travel through the view to the teller.
    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }
};

// A name that is not among the demo favourites gives an empty favourite, not a failure, so a
// misspelt name would only show up later as a wrong announcement.
SonosFavorite favorite(const QString &name)
{
    for (const SonosFavorite &each : HouseSession::demoFavorites())
        if (each.name == name)
            return each;
    return {};
}
} // namespace

class NowPlayingTellerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        ScreenReaderEvents::listen();
        Accessibility::install();
    }

    // The playing screen, where it holds the focus itself (at launch), says
    // the room and what plays there.
    void thePlayingScreenSaysWhere()
    {
        Panel panel;
        auto *screen = panel.window.findChild<QWidget *>(QStringLiteral("playingScreen"));
        QVERIFY(screen);
        QAccessibleInterface *reading = QAccessible::queryAccessibleInterface(screen);
        QVERIFY(reading);
        QCOMPARE(reading->role(), QAccessible::Grouping);
        QCOMPARE(reading->text(QAccessible::Name),
            panel.session().roomSelectionTitle() + QStringLiteral(". ") + NowPlayingTeller::trackText(panel.session()));
    }

    void eachChangeIsToldOnce_data()
    {
        // Each row carries its action as a function, run on a fresh panel whose earlier
        // announcements were cleared. The second column is the full list of sentences expected, in
        // order; an empty list means silence.
        QTest::addColumn<std::function<void(Panel &)>>("change");
        QTest::addColumn<QStringList>("told");
        // Only the playing position moves: polling is on and the preview clock runs 5 s ahead.
        // That alone must not be spoken.
        QTest::newRow("the track plays on") << std::function<void(Panel &)>([](Panel &panel) {
            panel.session().setPollingEnabled(true);
            panel.preview.clock.advanceSeconds(5);
        }) << QStringList();
        QTest::newRow("paused") << std::function<void(Panel &)>([](Panel &panel) { panel.session().toggle(); })
                                << QStringList{QStringLiteral("Paused")};
        // Both toggles happen before events are processed, so by the time the teller speaks the
        // state is back where it began and there is nothing to tell.
        QTest::newRow("paused and played in one turn")
            << std::function<void(Panel &)>([](Panel &panel) {
                   panel.session().toggle();
                   panel.session().toggle();
               })
            << QStringList();
        QTest::newRow("the next song") << std::function<void(Panel &)>([](Panel &panel) {
            panel.session().skip(HouseSession::SkipDirection::next);
        }) << QStringList{QStringLiteral("Glass House, Juniper Vale")};
        // The pause is settled and its announcement cleared first, so only the start is heard. New
        // state and new track arrive in one turn and are joined into one sentence.
        QTest::newRow("a favourite started from a pause")
            << std::function<void(Panel &)>([](Panel &panel) {
                   panel.session().toggle();
                   Panel::settle();
                   ScreenReaderEvents::clear();
                   panel.session().play(favorite(QStringLiteral("Morning Mix")), HouseSession::PlaybackOrder::roomSettings);
               })
            << QStringList{QStringLiteral("Playing. Morning Mix, Everyday favorites")};
        QTest::newRow("muted") << std::function<void(Panel &)>([](Panel &panel) { panel.session().toggleMute(); })
                               << QStringList{QStringLiteral("Muted")};
        // Unlike the double toggle above, a settle between the two changes puts them in separate
        // turns, so each is announced.
        QTest::newRow("muted and unmuted")
            << std::function<void(Panel &)>([](Panel &panel) {
                   panel.session().toggleMute();
                   Panel::settle();
                   panel.session().toggleMute();
               })
            << QStringList{QStringLiteral("Muted"), QStringLiteral("Unmuted")};
        QTest::newRow("lyrics shown and hidden")
            << std::function<void(Panel &)>([](Panel &panel) {
                   // The song's lookup (its services refuse on loopback) has
                   // found no lyrics and the header shows so: no refresh of
                   // it is left to come before the teller's.
                   QVERIFY(waitUntil([&panel] {
                       // Idle and loading both mean the lookup has no answer yet. Showing the
                       // lyrics before it ends would make the notice and its place in the list
                       // depend on timing.
                       const TrackLyricsState state = panel.view->notes().lyricsState();
                       return state != TrackLyricsState::idle && state != TrackLyricsState::loading;
                   }));
                   Panel::settle();
                   ScreenReaderEvents::clear();
                   panel.view->setShowLyrics(true);
                   Panel::settle();
                   panel.view->setShowLyrics(false);
               })
            // The song has none here: the notice that shows is told too.
            << QStringList{QStringLiteral("Lyrics shown"), QStringLiteral("Lyrics not available for this song."),
                   QStringLiteral("Lyrics hidden")};
        QTest::newRow("the panel hidden meanwhile")
            << std::function<void(Panel &)>([](Panel &panel) {
                   // The settle before the window returns lets both changes pass while it is
                   // hidden. The caller's settle afterwards gives the teller its chance to speak,
                   // and it must stay silent about them.
                   panel.window.hide();
                   panel.session().toggle();
                   panel.session().skip(HouseSession::SkipDirection::next);
                   Panel::settle();
                   panel.window.show();
               })
            << QStringList();
    }
    void eachChangeIsToldOnce()
    {
        QFETCH(std::function<void(Panel &)>, change);
        QFETCH(QStringList, told);
        Panel panel;
        // The rows rely on this starting point: toggle only means a pause while the session plays,
        // and "Glass House" is what follows "Night Window".
        QVERIFY(panel.session().isPlaying());
        QCOMPARE(panel.session().title(), QStringLiteral("Night Window"));
        // Drops whatever building and showing the panel announced, so the list holds only what the
        // change caused.
        ScreenReaderEvents::clear();
        change(panel);
        Panel::settle();
        QCOMPARE(ScreenReaderEvents::told(), told);
    }
};

// Widgets and their accessible interfaces are used here, so the test needs a full application
// object, not the core one.
QTEST_MAIN(NowPlayingTellerTest)
#include "tst_now_playing_teller.moc"
