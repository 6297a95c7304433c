// The controller's root view on a real session (the preview house, a
// signed-out session, the fake Control API): which screen shows at which
// size, what the panel is told, and the playing and signed-out screens.
#include "AppleMusic/Views/ConnectAppleMusicView.h"
#include "Controller/ControllerScreens.h"
#include "Controller/ControllerView.h"
#include "Controller/ControllerVolumeGesture.h"
#include "Controller/HardwareLyrics.h"
#include "Controller/TrackHeader.h"
#include "LookKit/Accessibility.h"
#include "LookKit/CapsuleButton.h"
#include "LookKit/ClampedLabel.h"
#include "LookKit/FocusKeeper.h"
#include "LookKit/FocusRing.h"
#include "LookKit/PlainButton.h"
#include "LookKit/SheetHost.h"
#include "Platform/Motion.h"
#include "Platform/ReduceMotion.h"
#include "Session/HouseSession.h"
#include "support/AsyncTest.h"
#include "support/EventWatch.h"
#include "support/FakeAppleMusicFramework.h"
#include "support/SeenOrderRoot.h"
#include "support/SessionRig.h"
#include "support/SteppedAnimations.h"
#include "support/UnreachableServices.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QTest>
#include <QVariantAnimation>

using namespace std::chrono_literals;

namespace {
using Screen = ControllerView::Screen;

// A shown view with what it reported.
struct Rig {
    // Handed to the view by pointer, so it must outlive the view. It is declared before the
    // window, and members are destroyed in reverse order, so the window and the view inside it go
    // first.
    MemoryStore defaults;
    // Every size the view reported, oldest first. The last entry is the size in force; the length
    // shows whether a new size was told at all.
    QList<QSizeF> sizes;
    // Whether the panel may scroll, one entry for each report rather than for each screen, so an
    // unchanged answer adds nothing to it.
    QList<bool> scrolling;
    // Tab and the focus's home as in the panel.
    SeenOrderRoot window;
    // Owned by the window, its parent. The size hook goes through this pointer, so no size may be
    // reported before the view's constructor has returned and the pointer is set.
    ControllerView *view = nullptr;

    // The factories come by value because the store and the notes are overwritten here, while the
    // screen factories a test passed in are kept. The session is only referenced and must outlive
    // the rig.
    explicit Rig(HouseSession &session, ControllerViewFactories factories = {})
    {
        ControllerViewHooks hooks;
        // Sized as the panel sizes it.
        hooks.onSizeChange = [this](QSizeF size) {
            // Noted before the resize, so the list already holds the new size when the resize sets
            // off layout or paint events.
            sizes.append(size);
            view->resize(size.toSize());
        };
        hooks.onScrollingChange = [this](bool allows) { scrolling.append(allows); };
        factories.defaults = &defaults;
        // Notes that never reach past loopback.
        factories.makeNotes = UnreachableServices::trackNotes;
        view = new ControllerView(session, hooks, factories, &window);
        // Larger than the fixed sizes the screens ask for, such as 340 by 700 and 540 by 680, so
        // those fit within the window.
        window.resize(600, 900);
        window.show();
        settle();
    }
    // Runs four turns of the event loop, because handling one posted event can post the next. It
    // does not wait for time to pass: what depends on a background task needs QTRY_VERIFY instead.
    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }
    // Searches the view's descendants at any depth, hidden ones included, and gives null when no
    // object has both the name and the type. Visibility has to be checked apart from this.
    template <typename T = QWidget>
    T *find(const QString &name) const { return view->findChild<T *>(name); }
    // Presses Tab, in the active window, until `control` has the focus.
    void tabTo(const QWidget *control)
    {
        // Gives up after 40 presses without failing the test, so callers check the focus or the
        // ring themselves afterwards. Each press goes to whatever has the focus by then, or to the
        // window while nothing has it.
        for (int i = 0; i < 40 && QApplication::focusWidget() != control; ++i)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_Tab);
    }
};

// A shown view on the preview house, its animations stepped by hand, that
// has just been told to open the music browser.
struct FadeRig {
    // The override is set before the view exists, so the view is built under it. That is why the
    // rig is a pointer filled in here and not a plain member, which would be built before this
    // body runs.
    explicit FadeRig(bool reduceMotion = false)
    {
        ReduceMotion::setOverride(reduceMotion);
        rig = std::make_unique<Rig>(h.make({.preview = true}));
        // Asked for only after the rig has settled on its first screen, so the browser comes as a
        // change of screen and has something to fade in over.
        rig->view->setShowingMusic(true);
        Rig::settle();
    }
    // The view goes first, while its session and the stepped animations still exist and the
    // override still holds. Only then is the override lifted, so that it does not leak into the
    // next test.
    ~FadeRig()
    {
        rig.reset();
        ReduceMotion::setOverride(std::nullopt);
    }
    // Declared first, so it is in place before the view starts an animation and is destroyed after
    // the session and the view.
    SteppedAnimations animations;
    SessionRig h;
    std::unique_ptr<Rig> rig;
};

// The opacity the fade gives a screen; 1 without an effect.
double opacity(const QWidget *screen)
{
    // The cast gives null both for a screen with no effect and for one with an effect of another
    // kind; either counts as fully opaque.
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(screen->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}
// Leaves room for rounding in the stepped time and the easing curve, yet tells apart the values
// the fade tests look for, such as 0, 0.25 and 0.5.
bool near(double a, double b) { return std::abs(a - b) < 0.02; }
} // namespace

// Each test builds its own session, so tests do not depend on their order. What they share is
// application-wide: the ring and the focus keeper installed once, and the Reduce Motion override,
// which a test that sets it must lift again.
class ControllerViewTest : public QObject {
    Q_OBJECT
private slots:
    // The ring and the focus's home, as the application has them.
    void initTestCase()
    {
        // Qt Test calls this once before the first test. The tests that ask for the ring or expect
        // the focus to return rely on both being installed before any view is shown.
        FocusRing::install();
        FocusKeeper::install();
    }

    // The rows spell out the order of precedence: news, then music, whether or not the session is
    // ready; then rooms, but only with a ready session; otherwise the playing or the signed-out
    // screen.
    void screenChoice_data()
    {
        QTest::addColumn<bool>("ready");
        QTest::addColumn<bool>("news");
        QTest::addColumn<bool>("music");
        QTest::addColumn<bool>("rooms");
        QTest::addColumn<int>("screen");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height"); // 0: the screen's own
        QTest::newRow("ready") << true << false << false << false << int(Screen::playing) << 340 << 700;
        QTest::newRow("signed out") << false << false << false << false << int(Screen::signedOut) << 340 << 0;
        QTest::newRow("rooms") << true << false << false << true << int(Screen::rooms) << 340 << 0;
        QTest::newRow("rooms while signed out") << false << false << false << true << int(Screen::signedOut) << 340 << 0;
        QTest::newRow("music") << true << false << true << false << int(Screen::music) << 540 << 680;
        QTest::newRow("music while signed out") << false << false << true << false << int(Screen::music) << 540 << 680;
        QTest::newRow("news") << false << true << false << false << int(Screen::news) << 460 << 680;
        QTest::newRow("news wins over music") << true << true << true << true << int(Screen::news) << 460 << 680;
    }
    // Sets the three flags together and lets the events run once, then judges the last report.
    // Sizes told on the way there do not matter.
    void screenChoice()
    {
        QFETCH(bool, ready);
        QFETCH(bool, news);
        QFETCH(bool, music);
        QFETCH(bool, rooms);
        QFETCH(int, screen);
        QFETCH(int, width);
        QFETCH(int, height);
        SessionRig h;
        h.auth->restoreResult = false; // no stored login, no speakers: stays signed out
        HouseSession &session = h.make({.preview = ready});
        Rig rig(session);
        rig.view->setShowingNews(news);
        rig.view->setShowingMusic(music);
        rig.view->setShowingRooms(rooms);
        Rig::settle();
        QCOMPARE(int(rig.view->screen()), screen);
        QVERIFY(!rig.sizes.isEmpty());
        QCOMPARE(rig.sizes.last().width(), double(width));
        // A row with height 0 has a screen as tall as its content, which varies with fonts, so
        // only a plausible height is asked for and not an exact one.
        if (height)
            QCOMPARE(rig.sizes.last().height(), double(height));
        else
            QVERIFY(rig.sizes.last().height() > 50);
        // The panel scrolls everywhere but on the playing screen.
        QCOMPARE(rig.scrolling.last(), screen != int(Screen::playing));
    }

    // The wish to show the rooms is kept while the session is signed out and takes effect once the
    // house is there. Nothing asks for the rooms a second time here.
    void roomsComeBackWhenTheHouseDoes()
    {
        SessionRig h;
        h.auth->restoreResult = false;
        HouseSession &session = h.make();
        Rig rig(session);
        rig.view->setShowingRooms(true);
        Rig::settle();
        QCOMPARE(rig.view->screen(), Screen::signedOut);
        session.previewController();
        Rig::settle();
        QCOMPARE(rig.view->screen(), Screen::rooms);
        // Its close button brings the playing screen.
        QVERIFY(rig.find<QAbstractButton>("closeButton"));
        rig.find<QAbstractButton>("closeButton")->click();
        Rig::settle();
        QCOMPARE(rig.view->screen(), Screen::playing);
        // Compares the whole list, not just its end. The signed-out screen and the rooms both
        // scroll, so going from one to the other reports nothing new; only the playing screen
        // changes the answer to false.
        QCOMPARE(rig.scrolling, (QList<bool>{true, false}));
    }

    // Only "music" and "news" after the option open a screen. "rooms", an unknown word and an
    // option with nothing after it all end on the playing screen, the last without reading past
    // the end of the list.
    void launchScreen_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("screen");
        QTest::newRow("music") << QStringList{"roomwright", "-RoomwrightScreen", "music"} << int(Screen::music);
        QTest::newRow("news") << QStringList{"roomwright", "-RoomwrightScreen", "news"} << int(Screen::news);
        QTest::newRow("rooms") << QStringList{"roomwright", "-RoomwrightScreen", "rooms"} << int(Screen::playing);
        QTest::newRow("another word") << QStringList{"roomwright", "-RoomwrightScreen", "garden"} << int(Screen::playing);
        QTest::newRow("last argument") << QStringList{"roomwright", "-RoomwrightScreen"} << int(Screen::playing);
    }
    // No flag is set on the view: the screen must come from the session's arguments alone, and be
    // there as soon as the rig is up.
    void launchScreen()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, screen);
        SessionRig h;
        HouseSession &session = h.make({.preview = true, .arguments = arguments});
        Rig rig(session);
        QCOMPARE(int(rig.view->screen()), screen);
    }

    // Discovery is held at a latch, so the searching state lasts until the test has looked at it
    // instead of passing between two checks.
    void signedOutStates()
    {
        SessionRig h;
        auto gate = std::make_shared<Latch>();
        h.discoveryGate = gate;
        HouseSession &session = h.make({.guest = true});
        Rig rig(session);
        QCOMPARE(rig.view->screen(), Screen::signedOut);
        // The local-network button carries no identifier: it is the capsule that is not Connect.
        CapsuleButton *local = nullptr;
        // Keeps the last capsule that is not the connect button, so it depends on the screen
        // having just one other. A further capsule on this screen would need a stricter test here.
        for (auto *capsule : rig.find<QWidget>("signedOutScreen")->findChildren<CapsuleButton *>())
            if (capsule->objectName() != QLatin1String("connectSonos"))
                local = capsule;
        QVERIFY(local);
        // Start-up runs: the local-network button waits; connect stays usable.
        QTRY_VERIFY(session.isBootstrapping() || session.isDiscovering());
        Rig::settle();
        QCOMPARE(local->text(), QStringLiteral("Finding rooms…"));
        QVERIFY(!local->isEnabled());
        QVERIFY(rig.find<QAbstractButton>("connectSonos")->isEnabled());
        // Lets discovery finish. Start-up and the search have separate flags, and the button is
        // judged only once both are down.
        gate->fire();
        QTRY_VERIFY(!session.isBootstrapping() && !session.isDiscovering());
        Rig::settle();
        QCOMPARE(local->text(), QStringLiteral("Find Sonos on Wi-Fi"));
        QVERIFY(local->isEnabled());

        // A long note wraps and the screen grows; without one the line takes no space.
        session.setNote(std::nullopt);
        Rig::settle();
        QVERIFY(!rig.find<QLabel>("sessionNote")->isVisible());
        // Taken with the note hidden. The height must then grow by more than 30, so a pixel or two
        // of rounding cannot pass for a wrapped note.
        const double before = rig.sizes.last().height();
        session.setNote(QStringLiteral("A long note that certainly does not fit on one line of a panel that is only "
                                       "three hundred and forty points wide, so it wraps."));
        Rig::settle();
        QVERIFY(rig.find<QLabel>("sessionNote")->isVisible());
        QVERIFY(rig.sizes.last().height() > before + 30);
    }

    // A screen that grows (a note comes) is never painted squeezed into, or
    // cut by, the size it had: the view takes the new size, and the panel
    // is told it, before anything of it is painted.
    void aNewSizeIsToldBeforeItIsPainted()
    {
        // Waits for start-up to end and clears the note first, so the only change of size the
        // watch can see is the one the new note brings.
        SessionRig h;
        HouseSession &session = h.make({.guest = true});
        Rig rig(session);
        QTRY_VERIFY(!session.isBootstrapping() && !session.isDiscovering());
        session.setNote(std::nullopt);
        Rig::settle();
        // The number of reports so far. It must rise, or the comparison further down would be made
        // against an old size.
        const qsizetype told = rig.sizes.size();
        // Each paint of the view from now on, with the size it had then.
        QList<QSize> painted;
        // Reads the view's size at the moment a paint event arrives. A paint at the old height,
        // before the resize, would leave a size in the list that differs from the last one
        // reported.
        EventWatch paints(rig.view, QEvent::Paint, [&] { painted.append(rig.view->size()); });
        session.setNote(QStringLiteral("A long note that certainly does not fit on one line of a panel that is only "
                                       "three hundred and forty points wide, so it wraps."));
        Rig::settle();
        QVERIFY(rig.sizes.size() > told);
        // Without this the loop below would pass with nothing to compare, had the view not been
        // painted at all.
        QVERIFY(!painted.isEmpty());
        for (const QSize &size : std::as_const(painted))
            QCOMPARE(size, rig.sizes.last().toSize());
    }

    // The size is told on the first layout, before the view shows: the
    // panel maps at it instead of growing to it once shown.
    void theSizeIsToldBeforeTheFirstShow()
    {
        // Builds the view directly, because Rig shows its window as it is made. The hook only
        // records and does not resize, so the view stays hidden until the test shows it.
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        QList<QSizeF> sizes;
        ControllerViewHooks hooks;
        hooks.onSizeChange = [&sizes](QSizeF size) { sizes.append(size); };
        // Declared before the view, as the view keeps using it: locals are destroyed in reverse
        // order.
        MemoryStore defaults;
        ControllerViewFactories factories;
        factories.defaults = &defaults;
        factories.makeNotes = UnreachableServices::trackNotes;
        ControllerView view(session, hooks, factories);
        Rig::settle();
        QCOMPARE(sizes, QList<QSizeF>{QSizeF(340, 700)});
        // The list is compared whole again after this, so showing the view must not report the
        // same size a second time.
        view.show();
        Rig::settle();
        QCOMPARE(sizes, QList<QSizeF>{QSizeF(340, 700)});
    }

    // The preview's deck is 320 high against 370 for a signed-in house. Both screens are framed to
    // the same 700, and the preview has its exit button to fit in as well.
    void previewShrinksTheDeck()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Rig rig(session);
        QCOMPARE(rig.view->screen(), Screen::playing);
        QCOMPARE(rig.find("deckContent")->height(), 320);
        QVERIFY(rig.find("exitPreview"));
    }

    // On a window shorter than it asks for, a screen framed to a height (the
    // playing screen) gives up the room its content can spare, the deck
    // card's, and laid out at that least height keeps every control whole;
    // a screen as tall as its content (the signed-out one) gives up none.
    void aShortWindowTakesWhatTheScreenCanSpare_data()
    {
        QTest::addColumn<QString>("house");
        QTest::addColumn<int>("screen");
        QTest::addColumn<bool>("givesUp");
        QTest::addColumn<QStringList>("controls");
        // Object names of the controls that must stay whole. The preview row adds its own two,
        // which the signed-in screen is not asked for.
        const QStringList playing{"roomTitle", "morningNewsButton", "appOptions", "trackMediaToggle", "trackPosition",
            "playButton", "previousButton", "volumeDownButton", "volumeUpButton", "nextButton", "shuffleButton",
            "repeatButton", "musicButton", "conversationButton"};
        QTest::newRow("the playing screen, preview") << "preview" << int(Screen::playing) << true
                                                     << (playing + QStringList{"connectSonos", "exitPreview"});
        QTest::newRow("the playing screen, signed in") << "signed in" << int(Screen::playing) << true << playing;
        QTest::newRow("the signed-out screen") << "signed out" << int(Screen::signedOut) << false
                                               << QStringList{"connectSonos"};
    }
    // Asks the view for its least height, shrinks it to exactly that, and checks that each named
    // control still lies wholly inside.
    void aShortWindowTakesWhatTheScreenCanSpare()
    {
        QFETCH(QString, house);
        QFETCH(int, screen);
        QFETCH(bool, givesUp);
        QFETCH(QStringList, controls);
        SessionRig h;
        HouseSession *session = nullptr;
        if (house == "preview") {
            session = &h.make({.preview = true});
        } else if (house == "signed in") {
            QVERIFY(h.startCloud());
            // The signed-in house, played by the fake cloud, which has to be running before the
            // session boots.
            session = &h.boot();
        } else {
            session = &h.make({.guest = true});
            QTRY_VERIFY(!session->isBootstrapping() && !session->isDiscovering());
        }
        Rig rig(*session);
        Rig::settle();
        QCOMPARE(int(rig.view->screen()), screen);
        // The height the panel was last told, which is what the screen would like to have.
        const int asked = int(rig.sizes.constLast().height());
        const int least = rig.view->minimumSizeHint().height();
        // A screen that can spare room must give a strictly smaller least height. The signed-out
        // one must give exactly the height it asked for, or it would be cut on a short window.
        if (givesUp)
            QVERIFY2(least < asked, qPrintable(QStringLiteral("%1 of %2").arg(least).arg(asked)));
        else
            QCOMPARE(least, asked);

        // The width stays as it was, so text does not wrap anew and only the missing height is
        // tested.
        rig.view->resize(rig.view->width(), least);
        Rig::settle();
        for (const QString &name : controls) {
            const QWidget *control = rig.find(name);
            // A control that is missing or hidden fails here by name; otherwise a layout could
            // pass by dropping what does not fit.
            QVERIFY2(control && control->isVisibleTo(rig.view), qPrintable(name));
            // The control's rectangle in the view's coordinates, since its own position is
            // relative to its parent. With a least height of 600, a button at y 570 that is 40
            // high would end at 610 and fail.
            const QRect place(control->mapTo(rig.view, QPoint(0, 0)), control->size());
            QVERIFY2(rig.view->rect().contains(place),
                qPrintable(QStringLiteral("%1 at %2 %3 %4 %5 in %6")
                               .arg(name)
                               .arg(place.x())
                               .arg(place.y())
                               .arg(place.width())
                               .arg(place.height())
                               .arg(least)));
        }
    }

    void aSignedInDeckIsTaller()
    {
        SessionRig playback;
        QVERIFY(playback.startCloud());
        HouseSession &session = playback.boot();
        Rig rig(session);
        QCOMPARE(rig.view->screen(), Screen::playing);
        QCOMPARE(rig.find("deckContent")->height(), 370);
        // The preview's title may be absent or merely hidden; either is right for a signed-in
        // house.
        QVERIFY(!rig.find("previewTitle") || !rig.find("previewTitle")->isVisible());
    }

    void trackTitle_data()
    {
        QTest::addColumn<bool>("bootstrapping");
        QTest::addColumn<QString>("title");
        QTest::newRow("starting up") << true << QStringLiteral("Connecting…");
        QTest::newRow("idle") << false << QStringLiteral("Nothing playing");
    }
    // Runs start-up by hand with no view, as the title is worked out from the session alone. The
    // title is read while the latch still holds discovery; once it fires, the start-up state
    // passes.
    void trackTitle()
    {
        QFETCH(bool, bootstrapping);
        QFETCH(QString, title);
        SessionRig h;
        auto gate = std::make_shared<Latch>();
        h.discoveryGate = gate;
        HouseSession &session = h.make({.guest = true});
        if (bootstrapping) {
            auto running = session.bootstrap();
            // Checked straight after the call: the flag has to go up before start-up first waits,
            // or the title would say "Nothing playing" for a moment.
            QVERIFY(session.isBootstrapping());
            QCOMPARE(TrackHeader::titleText(session), title);
            gate->fire();
            // Waits for the task to end, so it does not outlive the session it works on.
            awaitTask(std::move(running));
        } else {
            gate->fire();
            QCOMPARE(TrackHeader::titleText(session), title);
        }
    }

    // The lyrics take the note's place in the header. Both states are checked on the same note
    // widget, so the note is hidden and shown again and not made anew.
    void noNoteLineWhileLyricsShow()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Rig rig(session);
        session.setNote(QStringLiteral("Try again."));
        Rig::settle();
        auto *header = rig.view->findChild<TrackHeader *>();
        QVERIFY(header);
        QWidget *note = header->findChild<ClampedLabel *>("sessionNote");
        QVERIFY(note->isVisible());
        QAbstractButton *artwork = rig.find<QAbstractButton>("trackMediaToggle");
        QCOMPARE(artwork->accessibleName(), QStringLiteral("Show lyrics"));
        artwork->click();
        Rig::settle();
        QVERIFY(rig.view->showLyrics());
        QVERIFY(!note->isVisible());
        QVERIFY(rig.find("trackLyrics")->isVisible());
        // No lines yet: the placeholder for the lyrics state, not the lines.
        QVERIFY(rig.view->findChild<TrackLyricsPlaceholder *>()->isVisible());
        QVERIFY(!rig.view->findChild<HardwareLyrics *>()->isVisible());
        QCOMPARE(artwork->accessibleName(), QStringLiteral("Hide lyrics"));
        // The deck's volume focus folds the lyrics away; the setting stays.
        header->setVolumeFocus(true);
        // Checked without settling first, so the header has to fold the lyrics away within the
        // call itself.
        QVERIFY(note->isVisible());
        QVERIFY(!rig.find("trackLyrics")->isVisible());
        // Still "Hide lyrics", because the name follows the setting, which the volume focus leaves
        // alone, and not whether the lyrics can be seen at the moment.
        QCOMPARE(artwork->accessibleName(), QStringLiteral("Hide lyrics"));
    }

    void spacePlaysOnlyWithoutModifiers_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("toggles");
        QTest::newRow("plain") << int(Qt::NoModifier) << true;
        QTest::newRow("shift") << int(Qt::ShiftModifier) << false;
        QTest::newRow("control") << int(Qt::ControlModifier) << false;
    }
    // The preview house starts out playing, so a plain Space must stop it and a Space with a
    // modifier must leave it playing.
    void spacePlaysOnlyWithoutModifiers()
    {
        QFETCH(int, modifiers);
        QFETCH(bool, toggles);
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Rig rig(session);
        QVERIFY(session.isPlaying());
        // Even with a button focused.
        QAbstractButton *shuffle = rig.find<QAbstractButton>("shuffleButton");
        shuffle->setFocus();
        // Remembered because Space normally presses a focused button. On this screen the key must
        // go to playback before the button gets it.
        const bool shuffled = session.shuffle();
        QTest::keyClick(shuffle, Qt::Key_Space, Qt::KeyboardModifiers(modifiers));
        // The plain row expects false here, the rows with a modifier true.
        QCOMPARE(session.isPlaying(), !toggles);
        if (toggles)
            QCOMPARE(session.shuffle(), shuffled); // the focused button did not take it
    }

    // Space plays and pauses on the playing screen, so Return and Enter
    // press the focused control: the room button opens the rooms pane, the
    // music key the browser.
    void returnPressesTheFocusedControl_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("screen");
        QTest::newRow("Return on the room button") << "roomTitle" << int(Qt::Key_Return) << int(Qt::NoModifier)
                                                   << int(Screen::rooms);
        // Qt marks keys from the number pad with the keypad modifier. It must not count as a held
        // modifier, or Enter there would do nothing, as Return with Shift does.
        QTest::newRow("Enter on the music key") << "musicButton" << int(Qt::Key_Enter) << int(Qt::KeypadModifier)
                                                << int(Screen::music);
        QTest::newRow("Return with Shift") << "roomTitle" << int(Qt::Key_Return) << int(Qt::ShiftModifier)
                                           << int(Screen::playing);
    }
    void returnPressesTheFocusedControl()
    {
        QFETCH(QString, control);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, screen);
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Rig rig(session);
        // Qt gives keyboard focus only within the active window, so the test waits for activation;
        // otherwise setFocus would not show up as the application's focus widget.
        rig.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&rig.window));
        QWidget *focused = rig.find(control);
        QVERIFY(focused);
        focused->setFocus(Qt::TabFocusReason);
        QTest::keyClick(focused, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        Rig::settle();
        QCOMPARE(int(rig.view->screen()), screen);
        // The key must open the screen and nothing else: playback is as it was.
        QVERIFY(session.isPlaying());
    }

    // Keys belong to what has the focus: a sheet over the playing screen
    // (the Apple Music connect sheet the like button brings) takes its own
    // Space and Return, and playback stays as it was.
    void aSheetOverThePlayingScreenKeepsItsKeys_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("closes");
        QTest::newRow("a space typed into its field") << "field" << "a b" << false;
        QTest::newRow("Space on Cancel") << "space" << "" << true;
        QTest::newRow("Return on Cancel") << "return" << "" << true;
    }
    // The sheet comes up through the same signal the framework sends when authorization is needed,
    // and the test then types into whatever the sheet has focused.
    void aSheetOverThePlayingScreenKeepsItsKeys()
    {
        QFETCH(QString, keys);
        QFETCH(QString, typed);
        QFETCH(bool, closes);
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Rig rig(session);
        auto *host = new SheetHost(rig.view, &rig.window);
        // Sized by hand to the window, as no layout does it here.
        host->resize(rig.window.size());
        host->show();
        FakeAppleMusicFramework framework;
        ConnectAppleMusicView::attach(host, &framework);
        rig.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&rig.window));
        // Puts the focus on a control behind the sheet before it opens, so there is something on
        // the playing screen that could wrongly go on taking the keys.
        rig.find("roomTitle")->setFocus(Qt::TabFocusReason);
        emit framework.authorizationRequested();
        QVERIFY(host->isPresenting());
        auto *field = host->topSheet()->findChild<QLineEdit *>(QStringLiteral("appleMusicDeveloperToken"));
        QWidget *cancel = host->topSheet()->findChild<QWidget *>(QStringLiteral("cancelConnectAppleMusic"));
        QVERIFY(field && cancel);
        if (keys == QLatin1String("field")) {
            field->setFocus(Qt::TabFocusReason);
            // Sent to the widget that has the focus, not straight to the field, so the test fails
            // if the focus never got there. The text "a b" has to arrive with its space, which the
            // playing screen would otherwise take as play or pause.
            QTest::keyClicks(QApplication::focusWidget(), typed);
            QCOMPARE(field->text(), typed);
        } else {
            cancel->setFocus(Qt::TabFocusReason);
            QTest::keyClick(QApplication::focusWidget(), keys == QLatin1String("space") ? Qt::Key_Space : Qt::Key_Return);
        }
        // Cancel closes the sheet with either key, while typing leaves it open.
        QCOMPARE(host->isPresenting(), !closes);
        QVERIFY(session.isPlaying());
    }

    // The focus has a home when a screen comes and goes: a screen opened
    // from the keyboard takes it on its first control, and closing it gives
    // it back, ring and all, to the control that opened it.
    void closingAScreenGivesTheFocusBackToItsOpener_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<int>("screen");
        QTest::newRow("rooms") << "roomTitle" << int(Screen::rooms);
        QTest::newRow("music") << "musicButton" << int(Screen::music);
        QTest::newRow("news") << "morningNewsButton" << int(Screen::news);
    }
    // Goes from the opener to the screen and back using keys only, and checks the focus and the
    // ring together at each stop.
    void closingAScreenGivesTheFocusBackToItsOpener()
    {
        QFETCH(QString, opener);
        QFETCH(int, screen);
        // Without motion the music browser comes and goes at once, so settling is enough and no
        // fade has to be stepped.
        ReduceMotion::setOverride(true);
        // A failed check returns from the function at once, so the override is lifted by a guard
        // and not by a last line that might never run.
        auto motion = qScopeGuard([] { ReduceMotion::setOverride(std::nullopt); });
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Rig rig(session);
        rig.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&rig.window));
        // To the opener from the keyboard.
        QWidget *control = rig.find(opener);
        QVERIFY(control);
        rig.tabTo(control);
        QCOMPARE(FocusRing::current(), control);

        QTest::keyClick(control, Qt::Key_Return);
        Rig::settle();
        QCOMPARE(int(rig.view->screen()), screen);
        QWidget *first = QApplication::focusWidget();
        // The focus has to be inside the new screen, not merely away from the old one.
        QVERIFY(first && rig.view->screenWidget()->isAncestorOf(first));
        QCOMPARE(FocusRing::current(), first);

        QWidget *close = rig.view->screenWidget()->findChild<QWidget *>(QStringLiteral("closeButton"));
        QVERIFY(close);
        close->setFocus(Qt::TabFocusReason);
        // Space presses the button here, as it is play or pause only on the playing screen.
        QTest::keyClick(close, Qt::Key_Space);
        Rig::settle();
        QCOMPARE(rig.view->screen(), Screen::playing);
        // Looked up again instead of reusing the earlier pointer, so the check holds even if the
        // playing screen was built anew meanwhile.
        QCOMPARE(QApplication::focusWidget(), rig.find(opener));
        QCOMPARE(FocusRing::current(), rig.find(opener));
    }

    // A pane opens on its first control from the keyboard every time, and
    // held by itself with the mouse, wherever the focus was when it last
    // closed (here its close button, the last control on it).
    void aPaneOpensOnItsFirstControlEveryTime_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<int>("screen");
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("rooms, from the keyboard") << "roomTitle" << int(Screen::rooms) << true;
        QTest::newRow("music, from the keyboard") << "musicButton" << int(Screen::music) << true;
        QTest::newRow("news, from the keyboard") << "morningNewsButton" << int(Screen::news) << true;
        QTest::newRow("rooms, with the mouse") << "roomTitle" << int(Screen::rooms) << false;
        QTest::newRow("music, with the mouse") << "musicButton" << int(Screen::music) << false;
    }
    // Opens the pane twice. The first visit is always from the keyboard and ends on the close
    // button; the second must start afresh and not return to that button.
    void aPaneOpensOnItsFirstControlEveryTime()
    {
        QFETCH(QString, opener);
        QFETCH(int, screen);
        QFETCH(bool, keyboard);
        ReduceMotion::setOverride(true);
        auto motion = qScopeGuard([] { ReduceMotion::setOverride(std::nullopt); });
        // Each pane: a first control, then its close button.
        auto pane = [](HouseSession &, std::function<void()> close) -> QWidget * {
            auto *page = new QWidget;
            auto *row = new QHBoxLayout(page);
            auto *first = new PlainButton(page);
            first->setObjectName(QStringLiteral("first"));
            first->setLabelText(QStringLiteral("First"));
            auto *closeButton = new PlainButton(page);
            closeButton->setObjectName(QStringLiteral("closeButton"));
            closeButton->setLabelText(QStringLiteral("Close"));
            closeButton->setAction(std::move(close));
            row->addWidget(first);
            row->addWidget(closeButton);
            return page;
        };
        ControllerViewFactories factories;
        factories.rooms = factories.music = factories.news = pane;
        SessionRig h;
        Rig rig(h.make({.preview = true}), factories);
        rig.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&rig.window));
        rig.tabTo(rig.find(opener));
        QCOMPARE(FocusRing::current(), rig.find(opener));
        QTest::keyClick(rig.find(opener), Qt::Key_Return);
        Rig::settle();
        QCOMPARE(int(rig.view->screen()), screen);
        QCOMPARE(QApplication::focusWidget(), rig.find("first"));
        // Leaves the focus on the last control as the pane closes, the very place a remembered
        // focus would wrongly come back to.
        rig.tabTo(rig.find("closeButton"));
        QTest::keyClick(rig.find("closeButton"), Qt::Key_Return);
        Rig::settle();
        QCOMPARE(rig.view->screen(), Screen::playing);
        QCOMPARE(FocusRing::current(), rig.find(opener));

        if (keyboard)
            QTest::keyClick(rig.find(opener), Qt::Key_Return);
        else
            QTest::mouseClick(rig.find(opener), Qt::LeftButton);
        Rig::settle();
        QCOMPARE(int(rig.view->screen()), screen);
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        // From the keyboard the first control has the focus, with the ring. With the mouse the
        // screen itself holds it, so keys still go to the pane but no control is ringed.
        QCOMPARE(focus, keyboard ? rig.find("first") : rig.view->screenWidget());
        QCOMPARE(FocusRing::current(), keyboard ? focus : nullptr);
    }

    // A key turned off while it has the focus (the next key while a command
    // is on its way) keeps the focus near it and gets it back once it is on.
    void aKeyTurnedOffGetsTheFocusBack()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Rig rig(session);
        rig.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&rig.window));
        QWidget *next = rig.find("nextButton");
        // Reached by Tab and not by setFocus, so the focus counts as the keyboard's and the ring
        // is expected to follow it.
        rig.tabTo(next);
        QCOMPARE(FocusRing::current(), next);
        // Stands for a command on its way: the session's flag turns the next key off, and Qt takes
        // the focus from a widget that is disabled.
        session.setSendingPlaybackCommand(true);
        Rig::settle();
        QVERIFY(!next->isEnabled());
        QVERIFY(QApplication::focusWidget() != next);
        // No ring while the focus is only parked, so nothing looks chosen that the user did not
        // choose.
        QVERIFY(!FocusRing::current());
        // Space still plays or pauses meanwhile.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(!session.isPlaying());
        // The flag going down is all it takes: no key is pressed and nothing sets the focus, so
        // its return must come from the key being on again.
        session.setSendingPlaybackCommand(false);
        Rig::settle();
        QCOMPARE(QApplication::focusWidget(), next);
        QCOMPARE(FocusRing::current(), next);
    }

    // A sheet whose opener is turned off while it shows gives the focus,
    // as it closes, to the opener's place on the playing screen, never to
    // the root view: Space plays or pauses there, and the opener has the
    // focus back, ringed, once it is on.
    void aSheetClosedWhileItsOpenerIsOffLeavesSpaceToPlay()
    {
        // The order matters: the opener has the focus, the sheet opens, and only then is the
        // opener turned off. When the sheet closes it cannot hand the focus straight back to a
        // disabled control.
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Rig rig(session);
        auto *host = new SheetHost(rig.view, &rig.window);
        host->resize(rig.window.size());
        host->show();
        FakeAppleMusicFramework framework;
        ConnectAppleMusicView::attach(host, &framework);
        rig.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&rig.window));
        QWidget *next = rig.find("nextButton");
        rig.tabTo(next);
        QCOMPARE(FocusRing::current(), next);
        emit framework.authorizationRequested();
        QVERIFY(host->isPresenting());
        session.setSendingPlaybackCommand(true);
        Rig::settle();
        QVERIFY(!next->isEnabled());

        // Closes the sheet through whatever has the focus in it, while the command is still on its
        // way.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        Rig::settle();
        QVERIFY(!host->isPresenting());
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        // Names the widget on failure. An ancestor does not count as its own descendant, so focus
        // on the screen widget itself fails too.
        QVERIFY2(rig.view->screenWidget()->isAncestorOf(focus), qPrintable(focus->objectName()));
        QTest::keyClick(focus, Qt::Key_Space);
        QVERIFY(!session.isPlaying());
        session.setSendingPlaybackCommand(false);
        Rig::settle();
        QCOMPARE(QApplication::focusWidget(), next);
        QCOMPARE(FocusRing::current(), next);
    }

    // Closing the lyrics from the keyboard gives the focus, ringed, to the
    // artwork that opens them.
    void closingTheLyricsGivesTheFocusToTheArtwork()
    {
        // Opening and closing the lyrics changes no screen, so the focus has to move within the
        // playing screen: from the artwork to the lyrics' own close button and back when that
        // button disappears.
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Rig rig(session);
        rig.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&rig.window));
        QWidget *artwork = rig.find("trackMediaToggle");
        rig.tabTo(artwork);
        QCOMPARE(FocusRing::current(), artwork);
        QTest::keyClick(artwork, Qt::Key_Return);
        Rig::settle();
        QVERIFY(rig.view->showLyrics());
        QWidget *close = rig.find("hideLyrics");
        QVERIFY(close && close->isVisible());
        rig.tabTo(close);
        QCOMPARE(FocusRing::current(), close);

        QTest::keyClick(close, Qt::Key_Return);
        Rig::settle();
        QVERIFY(!rig.view->showLyrics());
        QCOMPARE(QApplication::focusWidget(), artwork);
        QCOMPARE(FocusRing::current(), artwork);
    }

    // The key is sent to the view itself, where the playing screen would take it. With the music
    // browser up, playback must stay untouched.
    void spaceDoesNothingOnOtherScreens()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Rig rig(session);
        rig.view->setShowingMusic(true);
        Rig::settle();
        QTest::keyClick(rig.view, Qt::Key_Space);
        QVERIFY(session.isPlaying());
    }

    // One turn of the event loop instead of the usual four, so the key's name must follow the
    // session without a second round of posted events.
    void playKeyFollowsWithinOneTurn()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Rig rig(session);
        QAbstractButton *play = rig.find<QAbstractButton>("playButton");
        QCOMPARE(play->accessibleName(), QStringLiteral("Pause"));
        play->click();
        QCoreApplication::processEvents();
        QCOMPARE(play->accessibleName(), QStringLiteral("Play"));
    }

    // The spoken value is compared with the session before and after a click and not with a fixed
    // word, so the test does not depend on how the preview starts.
    void footerKeys()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Rig rig(session);
        QAbstractButton *shuffle = rig.find<QAbstractButton>("shuffleButton");
        QCOMPARE(Accessibility::value(shuffle), session.shuffle() ? QStringLiteral("On") : QStringLiteral("Off"));
        shuffle->click();
        Rig::settle();
        QCOMPARE(Accessibility::value(shuffle), session.shuffle() ? QStringLiteral("On") : QStringLiteral("Off"));
        // The music key opens a screen and holds no state, so it has no value to read out.
        QCOMPARE(Accessibility::value(rig.find("musicButton")), QString());
        // Busy: shuffle and repeat wait, music does not.
        session.setSendingPlaybackCommand(true);
        Rig::settle();
        QVERIFY(!shuffle->isEnabled());
        QVERIFY(!rig.find("repeatButton")->isEnabled());
        QVERIFY(rig.find("musicButton")->isEnabled());
        session.setSendingPlaybackCommand(false);
        // Clicked without settling since the flag went down; the music key was never turned off,
        // so it must work at once.
        rig.find<QAbstractButton>("musicButton")->click();
        Rig::settle();
        QCOMPARE(rig.view->screen(), Screen::music);
    }

    // Steps a 180 millisecond fade by hand: 45 is a quarter of the time and 135 more ends it.
    // Nothing here depends on the real clock.
    void musicFadesInAndOut()
    {
        FadeRig f;
        Rig &rig = *f.rig;
        QVariantAnimation *fade = rig.view->musicFade();
        QCOMPARE(rig.view->screen(), Screen::music);
        // Turns null when the browser is deleted, which is how the test can tell a removed screen
        // from a merely hidden one.
        QPointer<QWidget> browser = rig.view->screenWidget();
        QCOMPARE(fade->state(), QAbstractAnimation::Running);
        QCOMPARE(fade->duration(), 180);
        QVERIFY(near(opacity(browser), 0));
        f.animations.step(45);
        QVERIFY(near(opacity(browser), Motion::easeInOut(0.25)));
        f.animations.step(135);
        QCOMPARE(fade->state(), QAbstractAnimation::Stopped);
        QVERIFY(!browser->graphicsEffect()); // drawn plainly once shown

        // Closing fades the browser out first; the playing screen follows.
        rig.view->setShowingMusic(false);
        Rig::settle();
        // The browser stays the current screen while it fades out, so the view must not switch as
        // soon as the flag is cleared.
        QCOMPARE(rig.view->screenWidget(), browser.data());
        f.animations.step(90);
        QVERIFY(near(opacity(browser), 0.5));
        QCOMPARE(rig.view->screen(), Screen::music);
        f.animations.step(90);
        // Deleted by the last step itself, with no settling in between.
        QVERIFY(!browser);
        QCOMPARE(rig.view->screen(), Screen::playing);
        // The playing screen's size and its answer on scrolling are the last reports once the
        // browser is gone.
        QCOMPARE(rig.sizes.last(), QSizeF(340, 700));
        QCOMPARE(rig.scrolling.last(), false);
    }

    // A fade can be turned round at any point. The opacity must go on from where it is, without a
    // jump to 1 or 0.
    void musicFadeTurnsRound()
    {
        FadeRig f;
        Rig &rig = *f.rig;
        QPointer<QWidget> first = rig.view->screenWidget();
        f.animations.step(90);
        // Closed halfway in: it fades out from where it got to.
        rig.view->setShowingMusic(false);
        Rig::settle();
        QVERIFY(near(opacity(first), 0.5));
        f.animations.step(90);
        // The way out starts at 0.5 and again takes 180 milliseconds, so after 90 of them half of
        // the 0.5 is left: 0.25.
        QVERIFY(near(opacity(first), 0.25));
        // Opened again while leaving: a new browser fades in, the old one goes.
        rig.view->setShowingMusic(true);
        Rig::settle();
        // The old browser is deleted at once and not faded on, so two browsers are never held
        // together; the new one starts from 0.
        QVERIFY(!first);
        QPointer<QWidget> second = rig.view->screenWidget();
        QCOMPARE(rig.view->screen(), Screen::music);
        QVERIFY(near(opacity(second), 0));
        f.animations.step(180);
        // An exact 1, as the opacity helper gives 1 for a screen without an effect as well.
        QCOMPARE(opacity(second), 1.0);
        QCOMPARE(rig.view->musicFade()->state(), QAbstractAnimation::Stopped);
    }

    void musicFadeEnds_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Reduce Motion") << "reduce";
        QTest::newRow("panel hidden while it fades in") << "hide in";
        QTest::newRow("panel hidden while it fades out") << "hide";
        QTest::newRow("another screen wins") << "news";
        QTest::newRow("view destroyed while it fades") << "destroy";
    }
    // Interrupts the fade in five ways. Four must leave it stopped with a plain, fully drawn
    // screen; the fifth deletes the view and must simply survive.
    void musicFadeEnds()
    {
        QFETCH(QString, how);
        FadeRig f(how == "reduce");
        Rig &rig = *f.rig;
        // A quarter of the way in, so the interruption comes in the middle of the fade. With
        // Reduce Motion there is no fade left to interrupt.
        f.animations.step(45);
        // The news screen takes the browser's place without a fade.
        if (how == "news")
            rig.view->setShowingNews(true);
        else if (how != "hide in")
            rig.view->setShowingMusic(false);
        Rig::settle();
        if (how.startsWith("hide")) {
            rig.window.hide();
            // Checked before settling: hiding the window has to end the fade within the call.
            QCOMPARE(rig.view->musicFade()->state(), QAbstractAnimation::Stopped);
            Rig::settle();
        }
        if (how == "destroy") {
            // Deletes the view in mid-fade and then steps past the fade's end, so an animation
            // still tied to the view would show itself. Returns early because the checks below use
            // the view.
            delete rig.view;
            f.animations.step(180);
            return;
        }
        // Nothing is left running or half-visible.
        QCOMPARE(rig.view->musicFade()->state(), QAbstractAnimation::Stopped);
        // Hidden while it fades in, the browser is still wanted and stays. News takes its place in
        // the second case; in the others the browser was closed, which leaves the playing screen.
        const Screen left = how == "news" ? Screen::news : how == "hide in" ? Screen::music : Screen::playing;
        QCOMPARE(rig.view->screen(), left);
        QVERIFY(!rig.view->screenWidget()->graphicsEffect());
    }

    // The tooltip names the action that a hold would now take, so it must change with the mute.
    void grilleTooltipAndWheelFollowTheSession()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Rig rig(session);
        auto *screen = qobject_cast<PlayingScreen *>(rig.view->screenWidget());
        QVERIFY(screen && screen->grille());
        QCOMPARE(screen->grille()->toolTip(), QStringLiteral("Click for Conversation. Hold to mute."));
        session.toggleMute();
        Rig::settle();
        QCOMPARE(screen->grille()->toolTip(), QStringLiteral("Hold to unmute. Click for Conversation."));
        QVERIFY(screen->volumeGesture()->scrollEnabled());
        // The lyrics can be scrolled themselves, so the wheel stops changing the volume while they
        // show.
        rig.view->setShowLyrics(true);
        Rig::settle();
        QVERIFY(!screen->volumeGesture()->scrollEnabled());
    }

    void optionsMenu()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Rig rig(session);
        auto *screen = qobject_cast<PlayingScreen *>(rig.view->screenWidget());
        QVERIFY(screen);
        // Sends the signal Qt emits before a menu opens, so the entries are brought up to date
        // without a popup that would take the input.
        QMetaObject::invokeMethod(screen->optionsMenu(), "aboutToShow");
        QStringList texts;
        QAction *shuffle = nullptr;
        for (QAction *action : screen->optionsMenu()->actions()) {
            texts.append(action->text());
            if (action->text() == QLatin1String("Shuffle"))
                shuffle = action;
        }
        // This build carries no build number: no empty parentheses.
        QVERIFY(texts.contains(QStringLiteral("Version 0.1")));
        // A build number goes in parentheses after the version. With neither given the line falls
        // back to 1.0 and leaves the parentheses out.
        QCOMPARE(PlayingScreen::versionLine("2.1", "57"), QString("Version 2.1 (57)"));
        QCOMPARE(PlayingScreen::versionLine("", ""), QString("Version 1.0"));
        QVERIFY(texts.contains(QStringLiteral("Sign out")));
        QVERIFY(texts.contains(QStringLiteral("Quit")));
        // Setting the item to the value the session holds sends nothing.
        const bool before = session.shuffle();
        // Goes through the menu item as a click would. The first call changes nothing; the second,
        // with the opposite value, must reach the session.
        shuffle->setChecked(before);
        QCOMPARE(session.shuffle(), before);
        shuffle->setChecked(!before);
        QCOMPARE(session.shuffle(), !before);

        // One step up from 0.98 lands on exactly 1.0.
        QVERIFY(session.canAdjustBass());
        session.setBass(0.98);
        QMenu *bass = screen->bassMenu();
        bass->actions().at(1)->trigger();
        QCOMPARE(session.bass(), 1.0);
        // The other end of the range: one step down from 0.02 must stop at 0.0. QCOMPARE allows
        // doubles a difference relative to their size, so against zero the value has to be exact.
        session.setBass(0.02);
        bass->actions().at(2)->trigger();
        QCOMPARE(session.bass(), 0.0);
    }

    // The options key shows only its glyph, under the pointer and with the
    // keyboard's focus alike (the ring, outside it, is the focus's one
    // sign), and a press opens the options under it.
    void theOptionsKeyStaysFlat()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Rig rig(session);
        auto *screen = qobject_cast<PlayingScreen *>(rig.view->screenWidget());
        auto *key = rig.find<QAbstractButton>(QStringLiteral("appOptions"));
        QVERIFY(screen && key);
        // Fakes the pointer resting on the key without moving the real one, and the next line
        // marks the window as driven by the keyboard. Both states are on at once when the picture
        // is taken.
        key->setAttribute(Qt::WA_UnderMouse);
        key->window()->setAttribute(Qt::WA_KeyboardFocusChange);
        key->setFocus(Qt::TabFocusReason);
        const QImage picture = key->grab().toImage();
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                // Only a band of 5 pixels along each side is compared with the window's colour, as
                // the glyph is drawn in the middle. In a picture 30 wide that is columns 0 to 4
                // and 25 to 29.
                const bool edge = x < 5 || y < 5 || x >= picture.width() - 5 || y >= picture.height() - 5;
                if (edge)
                    QVERIFY2(picture.pixel(x, y) == key->palette().color(QPalette::Window).rgb(), qPrintable(QStringLiteral("drawn at %1, %2").arg(x).arg(y)));
            }
        }
        QTest::mouseClick(key, Qt::LeftButton);
        QTRY_VERIFY(screen->optionsMenu()->isVisible());
        QVERIFY(!screen->optionsMenu()->actions().isEmpty());
        // Closed again so that the popup does not hold the mouse and keyboard when the test ends.
        screen->optionsMenu()->close();
    }

    // This house is reached through the cloud, with no bass to adjust. The menu keeps its shape:
    // the first line tells why, both steps are there but off, and the last entry offers to try
    // again.
    void bassWithoutASpeaker()
    {
        SessionRig playback;
        QVERIFY(playback.startCloud());
        HouseSession &session = playback.boot();
        Rig rig(session);
        auto *screen = qobject_cast<PlayingScreen *>(rig.view->screenWidget());
        QVERIFY(screen);
        QMetaObject::invokeMethod(screen->optionsMenu(), "aboutToShow");
        QVERIFY(!session.canAdjustBass());
        QMenu *bass = screen->bassMenu();
        QCOMPARE(bass->actions().constLast()->text(), QStringLiteral("Retry connection"));
        QVERIFY(!bass->actions().at(1)->isEnabled());
        QVERIFY(!bass->actions().at(2)->isEnabled());
        QCOMPARE(bass->actions().at(0)->text(), session.bassDetail());
    }
};

// Provides a main that makes the QApplication the widgets need and runs each test slot, once for
// every row of its data function if it has one.
QTEST_MAIN(ControllerViewTest)
#include "tst_controller_view.moc"
