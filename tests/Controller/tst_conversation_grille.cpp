// The conversation grille, offscreen, on a real preview session with a
// virtual clock.
#include "Controller/ConversationGrille.h"
#include "LookKit/Accessibility.h"
#include "LookKit/LookKit.h"
#include "Platform/Motion.h"
#include "Platform/ReduceMotion.h"
#include "Session/HouseSession.h"
#include "support/PreviewSession.h"
#include "support/ScreenReaderEvents.h"
#include "support/SteppedAnimations.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>

using namespace std::chrono_literals;

namespace {

// Members are destroyed in reverse order, so the window, declared last, goes first and deletes the
// grille as its child while the session and clock the grille was given still exist. Keep the
// preview first: the two references below it bind to its members.
struct Rig {
    PreviewSession preview;
    VirtualClock &clock = preview.clock;
    std::unique_ptr<HouseSession> &session = preview.session;
    ConversationGrille *grille = nullptr;
    QWidget window;

    Rig()
    {
        grille = new ConversationGrille(session.get(), clock, &window);
        grille->resize(grille->sizeHint());
        window.show();
    }

    // Sends the event straight to the grille and returns once it is handled, so no time passes on
    // the virtual clock between calls. Press and move both report the left button as held; a move
    // names no button as its cause, as Qt expects.
    void mouse(QEvent::Type type, QPoint at)
    {
        const bool down = type != QEvent::MouseButtonRelease;
        QMouseEvent event(type, at, grille->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
            down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(grille, &event);
    }

    // Builds both events but sends just one. The window system's own pointer plays no part, so the
    // hover lasts until a leave is sent.
    void hover(bool over)
    {
        const QPointF at = grille->rect().center();
        QEnterEvent enter(at, at, grille->mapToGlobal(at));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(grille, over ? static_cast<QEvent *>(&enter) : &leave);
    }

    // The lightness of the capsule's wash near its left end, clear of the title.
    int wash() const { return grille->grab().toImage().pixelColor(10, grille->height() / 2).lightness(); }
};

// An absolute tolerance, for eased values caught mid-animation. End values are compared exactly
// instead.
bool near(double a, double b) { return std::abs(a - b) < 0.01; }

} // namespace

// Every test builds its own Rig, so mute, volume and hover never carry over. The Reduce Motion
// override lives outside the Rig, which is why the tests that set it also clear it.
class ConversationGrilleTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ScreenReaderEvents::listen();
        LookKit::apply();
    }

    // The change's end is told as the control and the volume then read;
    // a change that ends where it started tells nothing.
    void whatAChangeTells()
    {
        Rig rig;
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        // A starting volume other than 12 lets the two announcements show both directions: 30 to
        // 12 on the first click, back to 30 on the second.
        rig.session->setVolume(30);
        ScreenReaderEvents::clear();
        rig.grille->click();
        // Runs the event loop until the session reports the change over. Comparing the whole list
        // afterwards also catches anything announced on the way.
        QVERIFY(QTest::qWaitFor([&] { return !rig.session->changingConversation(); }));
        QCOMPARE(ScreenReaderEvents::told(), QStringList{QStringLiteral("Restore volume. Volume 12%")});
        ScreenReaderEvents::clear();
        rig.grille->click();
        QVERIFY(QTest::qWaitFor([&] { return !rig.session->changingConversation(); }));
        QCOMPARE(ScreenReaderEvents::told(), QStringList{QStringLiteral("Conversation. Volume 30%")});
    }

    // The rows sit on either side of two limits: 590 ms against 600 ms for the hold, and 10
    // against 11 pixels for the movement that cancels both click and hold.
    void tapAndHold_data()
    {
        QTest::addColumn<int>("heldMs");
        QTest::addColumn<int>("moved");
        QTest::addColumn<bool>("conversation"); // a conversation change started
        QTest::addColumn<bool>("muted");
        QTest::newRow("click") << 50 << 0 << true << false;
        QTest::newRow("0.59 s is a click") << 590 << 0 << true << false;
        QTest::newRow("0.6 s mutes, no click") << 600 << 0 << false << true;
        QTest::newRow("held long mutes once") << 2000 << 0 << false << true;
        QTest::newRow("moving 10 keeps the click") << 100 << 10 << true << false;
        QTest::newRow("moving 11 cancels the click") << 100 << 11 << false << false;
        QTest::newRow("moving 11 cancels the hold") << 900 << 11 << false << false;
    }
    void tapAndHold()
    {
        QFETCH(int, heldMs);
        QFETCH(int, moved);
        Rig rig;
        QVERIFY(rig.grille->isEnabled());
        QVERIFY(!rig.session->muted());
        QSignalSpy changes(rig.session.get(), &HouseSession::changingConversationChanged);
        const QPoint centre = rig.grille->rect().center();
        rig.mouse(QEvent::MouseButtonPress, centre);
        // The move comes before the clock advances. In the 900 ms row the hold is therefore
        // cancelled before its 600 ms are up, and the room stays unmuted.
        if (moved)
            rig.mouse(QEvent::MouseMove, centre + QPoint(0, moved));
        rig.clock.advance(std::chrono::milliseconds(heldMs));
        rig.mouse(QEvent::MouseButtonRelease, centre + QPoint(0, moved));
        // QTEST compares with the named column of the current row, so each row states both
        // outcomes.
        QTEST(!changes.isEmpty(), "conversation");
        QTEST(rig.session->muted(), "muted");
    }

    void titleValueAndAction()
    {
        Rig rig;
        ConversationGrille *grille = rig.grille;
        QCOMPARE(grille->objectName(), QStringLiteral("conversationButton"));
        QCOMPARE(grille->accessibleName(), QStringLiteral("Conversation"));
        QCOMPARE(Accessibility::value(grille), QStringLiteral("Off"));
        QCOMPARE(Accessibility::actionNames(grille).contains(QStringLiteral("Mute room")), true);
        // Triggering the action mutes without a press or any clock time. The accessible name and
        // the offered action must both follow the session's new state.
        QVERIFY(Accessibility::trigger(grille, QStringLiteral("Mute room")));
        QVERIFY(rig.session->muted());
        QCOMPARE(grille->accessibleName(), QStringLiteral("Muted"));
        QVERIFY(Accessibility::actionNames(grille).contains(QStringLiteral("Unmute room")));
        // A click while muted still asks for conversation volume; the title stays "Muted".
        QSignalSpy changes(rig.session.get(), &HouseSession::changingConversationChanged);
        grille->click();
        QVERIFY(!changes.isEmpty());
        QCOMPARE(grille->title(), QStringLiteral("Muted"));
    }

    void pressAndHoverEase_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::newRow("spring on release") << false;
        QTest::newRow("Reduce Motion: ease-out on release") << true;
    }
    void pressAndHoverEase()
    {
        QFETCH(bool, reduceMotion);
        // Set before the grille exists, so everything it does in this test runs under the chosen
        // setting.
        ReduceMotion::setOverride(reduceMotion);
        SteppedAnimations animations;
        Rig rig;
        ConversationGrille *grille = rig.grille;
        const int atRest = rig.wash();

        rig.hover(true);
        QCOMPARE(grille->hoverAnimation()->duration(), 140);
        // Half of the 140 ms duration, so the hover amount should be the ease-out curve at 0.5;
        // the second 70 ms lands exactly on 1.
        animations.step(70);
        QVERIFY(near(grille->hoverAmount(), Motion::easeOut(0.5)));
        animations.step(70);
        QCOMPARE(grille->hoverAmount(), 1.0);
        const int hovered = rig.wash();

        const QPoint centre = grille->rect().center();
        rig.mouse(QEvent::MouseButtonPress, centre);
        QCOMPARE(grille->pressAnimation()->duration(), 80);
        animations.step(40);
        QVERIFY(near(grille->pressAmount(), Motion::easeOut(0.5)));
        animations.step(40);
        QCOMPARE(grille->pressAmount(), 1.0);
        QVERIFY(rig.wash() < atRest);

        // Moving away ends the press without a click (which would start a
        // conversation change and disable the control).
        rig.mouse(QEvent::MouseMove, centre + QPoint(0, 11));
        rig.mouse(QEvent::MouseButtonRelease, centre + QPoint(0, 11));
        QVERIFY(grille->isEnabled());
        const int releaseMs = reduceMotion ? 80 : Motion::Spring{0.3, 0.72}.durationMs();
        QCOMPARE(grille->pressAnimation()->duration(), releaseMs);
        // The spring passes the resting look once before it settles there.
        double lowest = 1;
        // Samples every 10 ms to catch the dip below zero. With Reduce Motion that is 8 steps for
        // 80 ms; the extra step after the loop makes sure the end is passed.
        for (int ms = 0; ms < releaseMs; ms += 10) {
            animations.step(10);
            lowest = std::min(lowest, grille->pressAmount());
        }
        animations.step(10);
        QCOMPARE(grille->pressAmount(), 0.0);
        // Checks both ways: the spring must go below -0.01, and the ease-out must not.
        QCOMPARE(lowest < -0.01, !reduceMotion);
        // No leave has been sent, so the face returns to its hovered look, not to its resting one.
        QCOMPARE(rig.wash(), hovered);

        rig.hover(false);
        animations.step(140);
        QCOMPARE(grille->hoverAmount(), 0.0);
        QCOMPARE(rig.wash(), atRest);
        ReduceMotion::setOverride(std::nullopt);
    }

    void spaceKeyPressesTheFace()
    {
        ReduceMotion::setOverride(false);
        SteppedAnimations animations;
        Rig rig;
        QTest::keyPress(rig.grille, Qt::Key_Space);
        animations.step(80);
        QCOMPARE(rig.grille->pressAmount(), 1.0);
        QTest::keyRelease(rig.grille, Qt::Key_Space);
        // The extra parentheses are needed: the preprocessor would otherwise split the macro's
        // arguments at the comma inside the braces.
        QCOMPARE(rig.grille->pressAnimation()->duration(), (Motion::Spring{0.3, 0.72}.durationMs()));
        ReduceMotion::setOverride(std::nullopt);
    }

    void nothingAnimatesWhileHidden()
    {
        ReduceMotion::setOverride(false);
        SteppedAnimations animations;
        Rig rig;
        rig.hover(true);
        rig.mouse(QEvent::MouseButtonPress, rig.grille->rect().center());
        // At 20 ms both the 80 ms press and the 140 ms hover are still under way, so hiding has
        // something to stop.
        animations.step(20);
        rig.window.hide();
        QCOMPARE(rig.grille->pressAnimation()->state(), QAbstractAnimation::Stopped);
        QCOMPARE(rig.grille->hoverAnimation()->state(), QAbstractAnimation::Stopped);
        // Hiding ends the press at once, and the hold with it.
        QCOMPARE(rig.grille->pressAmount(), 0.0);
        // The hover jumps to its end value instead of freezing partway.
        QCOMPARE(rig.grille->hoverAmount(), 1.0);
        // Well past the 600 ms hold, so a hold that outlived the hiding would have muted the room.
        rig.clock.advance(1s);
        QVERIFY(!rig.session->muted());
        ReduceMotion::setOverride(std::nullopt);
    }

    void withoutARoomNothingReacts()
    {
        Rig rig;
        // With no active group the grille is disabled. The steps below then try each way in: a
        // long press, a click from code and the accessibility action.
        rig.session->setActiveGroupID(std::nullopt);
        QVERIFY(!rig.grille->isEnabled());
        QSignalSpy changes(rig.session.get(), &HouseSession::changingConversationChanged);
        const QPoint centre = rig.grille->rect().center();
        rig.mouse(QEvent::MouseButtonPress, centre);
        rig.clock.advance(1s);
        rig.mouse(QEvent::MouseButtonRelease, centre);
        rig.grille->click();
        Accessibility::trigger(rig.grille, QStringLiteral("Mute room"));
        QVERIFY(changes.isEmpty());
        QVERIFY(!rig.session->muted());
    }
};

// Supplies main with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(ConversationGrilleTest)
#include "tst_conversation_grille.moc"
