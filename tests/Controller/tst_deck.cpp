/*
 * Drives a deck widget in a shown window over a session made by SessionRig, and checks what
 * reaches the user, the screen reader and the API. A test makes the rig first, then the session,
 * then a DeckView, which builds the deck on the rig's clock. Input goes in as Qt events or direct
 * calls; results are read from the session, the widgets or the logged POST requests. The deck
 * refreshes a little after a session change, so DeckView::settle() must run before the widgets are
 * read. Timed behaviour ends when the test advances the clock.
 */
#include "Controller/ControllerDeck.h"
#include "Controller/VolumePlayDial.h"
#include "LookKit/Accessibility.h"
#include "LookKit/HardwareKey.h"
#include "LookKit/LookKit.h"
#include "LookKit/PlainButton.h"
#include "Platform/ReduceMotion.h"
#include "support/ScreenReaderEvents.h"
#include "support/SessionRig.h"

#include <QAccessible>
#include <QJsonDocument>
#include <QLabel>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace std::chrono_literals;

// Delivers the event straight to the widget and returns once it is handled, with no hit testing on
// the way. A move carries NoButton as its own button, as Qt's real moves do, while `buttons` tells
// what is held down. A release is therefore passed Qt::NoButton, since the left button is up by
// then.
static void mouse(QWidget *widget, QEvent::Type type, QPointF local, Qt::MouseButtons buttons = Qt::LeftButton)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, widget->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// True if the key was taken. A key event starts out accepted, so a widget has to ignore it for
// this to be false. Qt then offers an ignored key to the parent widgets, and a parent that takes
// it also gives true.
static bool sendKey(QWidget *widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    return press.isAccepted();
}

// A deck over a session in a shown window, as the playing screen makes it.
struct DeckView {
    // The window is declared before the deck because the deck is built as its child; it also
    // deletes the deck when the view goes. The session and the clock come from outside, so declare
    // them before the view and they outlive it.
    QWidget window;
    ControllerDeck *deck;

    DeckView(HouseSession &session, Clock &clock)
        : deck(new ControllerDeck(session, 184, false, 370, true, &window, &clock))
    {
        deck->setGeometry(0, 0, 320, 460);
        window.resize(320, 460);
        window.show();
    }

    // Searches all descendants of the deck by object name. The result is null unless a child has
    // both that name and the type T, so a wrong type looks just like a missing widget.
    template <typename T = QWidget> T *find(const QString &name) const { return deck->findChild<T *>(name); }
    // Lets the deck's coalesced refresh run.
    static void settle() { QCoreApplication::processEvents(); }
};

// Gives the volume in the body of one POST to group g1, where `index` counts from 0 in log order
// and other requests are passed over. With POSTs of 100, 100 and 0, index 2 gives "0". An empty
// string means that fewer POSTs were logged, which as text stays distinct from a volume of 0.
static QString postedVolume(const GatedTransport &transport, int index)
{
    int seen = 0;
    for (const auto &entry : transport.log()) {
        if (entry->request.method == "POST" && entry->request.url.path() == SessionRig::groupPath("g1", "groupVolume")) {
            if (seen++ == index)
                return QString::number(QJsonDocument::fromJson(*entry->request.body).object().value("volume").toInt());
        }
    }
    return {};
}

class DeckTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Runs once before the tests. With Reduce Motion on, the dial's form and height can be
        // read straight after a click, without waiting for an animation.
        ScreenReaderEvents::listen();
        LookKit::apply();
        ReduceMotion::setOverride(true);
    }

    void theVolumePill_data()
    {
        QTest::addColumn<double>("volume");
        QTest::addColumn<bool>("mute");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("dialNumber");
        // The percentage is cut, not rounded: 37.9 gives 37%, not 38%.
        QTest::newRow("the whole part") << 37.9 << false << "37%" << "37%" << 37;
        // In doubles 0.29 * 100 is 28.999999999999996, so plainly cutting the dial's amount would
        // show 28.
        QTest::newRow("29 is 29") << 29.0 << false << "29%" << "29%" << 29;
        // Of the three readings, muting changes the pill's text alone. The value for the screen
        // reader and the dial's number stay at 35.
        QTest::newRow("muted at 35") << 35.0 << true << "Muted" << "35%" << 35;
        QTest::newRow("silent") << 0.0 << false << "0%" << "0%" << 0;
    }

    // Volume and mute are set after the deck is built, so each row also checks that the deck
    // follows the session. The pill's name and description must be the same in every row.
    void theVolumePill()
    {
        QFETCH(double, volume);
        QFETCH(bool, mute);
        QFETCH(QString, label);
        QFETCH(QString, value);
        QFETCH(int, dialNumber);
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        DeckView view(session, h.clock);
        session.setVolume(volume);
        if (mute)
            session.toggleMute();
        DeckView::settle();
        VolumePill *pill = view.find<VolumePill>(QStringLiteral("sound-Volume"));
        QVERIFY(pill);
        QCOMPARE(pill->text(), label);
        QCOMPARE(Accessibility::value(pill), value);
        QCOMPARE(pill->accessibleName(), QStringLiteral("Volume"));
        QCOMPARE(pill->accessibleDescription(), QStringLiteral("Tap to open or close the volume dial"));
        QCOMPARE(DialMath::wholePercent(view.deck->dial()->amount()), dialNumber);
    }

    // A fixed volume shows a word in place of the percentage and shuts the ways of changing it.
    // The API gets its value before boot(), and the deck is built after that, so the widgets must
    // be right from the start, without a settle().
    void aFixedVolume()
    {
        SessionRig rig;
        QVERIFY(rig.startCloud());
        rig.api.groupVolumes["g1"] = QJsonObject{{"volume", 30}, {"fixed", true}};
        HouseSession &session = rig.boot();
        QVERIFY(session.volumeFixed());
        DeckView view(session, rig.clock);
        auto *pill = view.find<VolumePill>(QStringLiteral("sound-Volume"));
        QCOMPARE(pill->text(), QStringLiteral("Fixed"));
        QCOMPARE(Accessibility::value(pill), QStringLiteral("Fixed"));
        QVERIFY(!pill->isEnabled());
        QVERIFY(!view.find(QStringLiteral("volumeUpButton"))->isEnabled());
        QVERIFY(!view.find(QStringLiteral("volumeDownButton"))->isEnabled());
        QVERIFY(!view.deck->dial()->volumeEnabled());
        // The pill takes no focus; keys sent anyway and the adjustment do nothing.
        QCOMPARE(pill->focusPolicy(), Qt::NoFocus);
        sendKey(pill, Qt::Key_Up);
        Accessibility::trigger(pill, QAccessibleActionInterface::increaseAction());
        // This calls the deck's own step directly, so a disabled widget alone is not enough to
        // keep the volume at 30.
        view.deck->changeVolume(2);
        QCOMPARE(session.volume(), 30.0);
    }

    // A step is 2 and the result is held within 0 to 100: 99 + 2 stops at 100, and 1 - 2 stops at
    // 0. The session has the new volume right after the click, while the POSTs are counted after
    // rig.settle().
    void stepsCommitEveryTime()
    {
        SessionRig rig;
        QVERIFY(rig.startCloud());
        rig.api.groupVolumes["g1"] = QJsonObject{{"volume", 99}};
        HouseSession &session = rig.boot();
        DeckView view(session, rig.clock);
        auto *up = view.find<PlainButton>(QStringLiteral("volumeUpButton"));
        auto *down = view.find<PlainButton>(QStringLiteral("volumeDownButton"));
        QCOMPARE(up->accessibleName(), QStringLiteral("Increase volume"));
        QCOMPARE(down->toolTip(), QStringLiteral("Decrease volume"));
        const QString path = SessionRig::groupPath("g1", "groupVolume");
        QTest::mouseClick(up, Qt::LeftButton);
        QCOMPARE(session.volume(), 100.0);
        QVERIFY(rig.settle());
        QCOMPARE(rig.transport->sent("POST", path), 1);
        // At 100 a step up writes 100 again and commits again.
        QTest::mouseClick(up, Qt::LeftButton);
        QVERIFY(rig.settle());
        QCOMPARE(session.volume(), 100.0);
        QCOMPARE(rig.transport->sent("POST", path), 2);
        QCOMPARE(postedVolume(*rig.transport, 1), QStringLiteral("100"));
        // Setting the volume on the session posts nothing by itself here: the next POST, index 2,
        // already carries the 0 from the click.
        session.setVolume(1);
        QTest::mouseClick(down, Qt::LeftButton);
        QCOMPARE(session.volume(), 0.0);
        QVERIFY(rig.settle());
        QCOMPARE(postedVolume(*rig.transport, 2), QStringLiteral("0"));
    }

    // While the button is down the session is marked as adjusting and no POST goes out, so a drag
    // of many moves costs one request.
    void aDialDragCommitsOnceAtRelease()
    {
        SessionRig rig;
        QVERIFY(rig.startCloud());
        rig.api.groupVolumes["g1"] = QJsonObject{{"volume", 40}};
        HouseSession &session = rig.boot();
        DeckView view(session, rig.clock);
        VolumePlayDial *dial = view.deck->dial();
        QVERIFY(dial->volumeEnabled());
        const QString path = SessionRig::groupPath("g1", "groupVolume");
        const int before = rig.transport->sent("POST", path);
        // The middle of the dial, 100 points below the top of the stage. stageRect() shifts the
        // stage point into the dial's coordinates, which the events need.
        const QPointF start = dial->stageRect().topLeft() + QPointF(dial->width() / 2.0, 100);
        mouse(dial, QEvent::MouseButtonPress, start);
        mouse(dial, QEvent::MouseMove, start + QPointF(20, 0));
        QVERIFY(session.adjustingGroupVolume());
        QVERIFY(view.deck->volumeFocus());
        mouse(dial, QEvent::MouseMove, start + QPointF(60, 0));
        mouse(dial, QEvent::MouseMove, start + QPointF(90, 0));
        QCOMPARE(rig.transport->sent("POST", path), before);
        mouse(dial, QEvent::MouseButtonRelease, start + QPointF(90, 0), Qt::NoButton);
        QVERIFY(!session.adjustingGroupVolume());
        QVERIFY(rig.settle());
        QCOMPARE(rig.transport->sent("POST", path), before + 1);
        // All 90 points from the press count, over a travel 64 shorter than the dial is wide. On a
        // dial 300 wide that would be 90 / 236, about 38 percent, taking 40 to about 78.
        const double expected = 40 + 90.0 / (dial->width() - 64) * 100;
        QCOMPARE(session.volume(), DialMath::percent(expected / 100));
        // The fader holds for 900 ms, then the deck leaves volume focus.
        rig.clock.advance(900ms);
        // The clock has ended the hold by now; this lets the deck's refresh run before focus and
        // height are read.
        DeckView::settle();
        QVERIFY(!view.deck->volumeFocus());
        QCOMPARE(dial->height(), 124);
    }

    // A drag that loses the mouse is given up, not finished: the volume, the adjusting state, the
    // focus and the height all go back. The 900 ms hold of a normal release does not apply, as the
    // clock is not advanced here.
    void aLostDragLeavesVolumeFocus()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        DeckView view(session, h.clock);
        QSignalSpy focus(view.deck, &ControllerDeck::volumeFocusChanged);
        VolumePlayDial *dial = view.deck->dial();
        const double before = session.volume();
        const QPointF start = dial->stageRect().topLeft() + QPointF(dial->width() / 2.0, 100);
        mouse(dial, QEvent::MouseButtonPress, start);
        mouse(dial, QEvent::MouseMove, start + QPointF(0, -40));
        QVERIFY(view.deck->volumeFocus());
        QCOMPARE(dial->height(), 184);
        // Plays the part of the event Qt sends to a widget when its mouse grab is taken away in
        // the middle of a drag.
        QEvent ungrab(QEvent::UngrabMouse);
        QCoreApplication::sendEvent(dial, &ungrab);
        DeckView::settle();
        QVERIFY(!view.deck->volumeFocus());
        QVERIFY(!session.adjustingGroupVolume());
        QCOMPARE(session.volume(), before);
        QCOMPARE(dial->height(), 124);
        // One change into volume focus and one out of it. A third would mean that the deck
        // switched back and forth on the way.
        QCOMPARE(focus.count(), 2);
    }

    void thePreviousKeysLabel_data()
    {
        // seek() takes a share of the track, so 0.5 is 107 s in, where the key restarts the song.
        // At 0 it goes to the song before.
        QTest::addColumn<double>("seekTo");
        QTest::addColumn<QString>("label");
        // The preview track is 214 s long.
        QTest::newRow("well into the track") << 0.5 << "Restart song";
        QTest::newRow("at the start") << 0.0 << "Previous song";
    }

    // The seek comes before the deck is built, so the labels must be right from the first moment,
    // without a settle().
    void thePreviousKeysLabel()
    {
        QFETCH(double, seekTo);
        QFETCH(QString, label);
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        session.seek(seekTo);
        DeckView view(session, h.clock);
        auto *previous = view.find<HardwareKey>(QStringLiteral("previousButton"));
        QCOMPARE(previous->label(), label);
        QCOMPARE(previous->toolTip(), label);
        QCOMPARE(previous->system(), QStringLiteral("backward.fill"));
        auto *next = view.find<HardwareKey>(QStringLiteral("nextButton"));
        QCOMPARE(next->label(), QStringLiteral("Next"));
        QCOMPARE(previous->width(), 44);
        QCOMPARE(next->width(), 44);
    }

    void whatIsEnabled_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("keys");
        QTest::addColumn<bool>("volume");
        QTest::addColumn<bool>("seek");
        QTest::newRow("ready") << "ready" << true << true << true;
        QTest::newRow("no room") << "no room" << false << false << false;
        // A playback command on its way shuts the transport keys and seeking, but the volume stays
        // open.
        QTest::newRow("sending a playback command") << "sending" << false << true << false;
    }

    void whatIsEnabled()
    {
        QFETCH(QString, state);
        QFETCH(bool, keys);
        QFETCH(bool, volume);
        QFETCH(bool, seek);
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        DeckView view(session, h.clock);
        if (state == QLatin1String("no room"))
            session.setActiveGroupID(std::nullopt);
        else if (state == QLatin1String("sending"))
            session.setSendingPlaybackCommand(true);
        DeckView::settle();
        QCOMPARE(view.find(QStringLiteral("previousButton"))->isEnabled(), keys);
        QCOMPARE(view.find(QStringLiteral("nextButton"))->isEnabled(), keys);
        QCOMPARE(view.deck->dial()->key()->isEnabled(), keys);
        QCOMPARE(view.deck->dial()->seekEnabled(), seek);
        QCOMPARE(view.deck->dial()->volumeEnabled(), volume);
        auto *pill = view.find<VolumePill>(QStringLiteral("sound-Volume"));
        QCOMPARE(pill->isEnabled(), volume);
        QCOMPARE(pill->focusPolicy() != Qt::NoFocus, volume);
        QCOMPARE(view.find(QStringLiteral("volumeUpButton"))->isEnabled(), volume);
        QCOMPARE(view.find(QStringLiteral("volumeDownButton"))->isEnabled(), volume);
        // The arrow keys step the volume when allowed, and are taken then.
        const double before = session.volume();
        // Up and then Down must come back to the start, so the preview session's volume has to lie
        // between 0 and 98. From 99 the step up would stop at 100 and Down would end at 98.
        QCOMPARE(sendKey(pill, Qt::Key_Up), volume);
        QCOMPARE(session.volume(), volume ? before + 2 : before);
        QCOMPARE(sendKey(pill, Qt::Key_Down), volume);
        QCOMPARE(session.volume(), before);
        // The screen reader's increase action follows the same rule as the Up key: a step of 2
        // when allowed, otherwise nothing.
        Accessibility::trigger(pill, QAccessibleActionInterface::increaseAction());
        QCOMPARE(session.volume(), volume ? before + 2 : before);
    }

    // The pill is a toggle: open, the dial takes the turn form and grows from 124 to 184 high; a
    // second click takes it back. The checks follow each click directly, so this change must not
    // be left to the coalesced refresh.
    void thePillOpensTheDial()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        DeckView view(session, h.clock);
        auto *hint = view.find<QLabel>(QStringLiteral("gestureHint"));
        QVERIFY(hint);
        QCOMPARE(hint->text(), QStringLiteral("Tap to play · swipe up or down for volume"));
        auto *pill = view.find<VolumePill>(QStringLiteral("sound-Volume"));
        QTest::mouseClick(pill, Qt::LeftButton);
        QVERIFY(view.deck->volumeExpanded());
        QCOMPARE(view.deck->dial()->form(), AudioControlForm::turn);
        QCOMPARE(view.deck->dial()->height(), 184);
        QCOMPARE(hint->text(), QStringLiteral("Turn to adjust · tap volume to close"));
        QVERIFY(pill->expanded());
        QTest::mouseClick(pill, Qt::LeftButton);
        QVERIFY(!view.deck->volumeExpanded());
        QCOMPARE(view.deck->dial()->height(), 124);
        // With lyrics shown the resting dial is compact.
        view.deck->setLyrics(true);
        QCOMPARE(view.deck->dial()->height(), 66);
        QCOMPARE(view.deck->dial()->form(), AudioControlForm::press);
    }

    // The volume keys: the steps tell the new volume (the focus is on them,
    // not on the pill that shows it); the pill takes a slider's keys, its
    // own value telling the change; pressed, it tells the dial opened or
    // closed.
    void whatTheVolumeKeysDo_data()
    {
        // Each row holds an action to run on a new deck at volume 30, then the volume and the
        // announcements that must follow. A step is 2 and a page is 10, while Home and End go to
        // the ends of the range.
        QTest::addColumn<std::function<void(DeckView &)>>("act");
        QTest::addColumn<double>("volume");
        QTest::addColumn<QStringList>("told");
        auto key = [](int code) {
            return std::function<void(DeckView &)>([code](DeckView &view) {
                // QVERIFY returns from this lambda only. A key that is not taken marks the row as
                // failed, but the test still goes on to its own checks.
                QVERIFY(sendKey(view.find(QStringLiteral("sound-Volume")), code));
            });
        };
        // The bare pointer is kept until the row runs, so pass a string literal, which lives as
        // long as the program.
        auto click = [](const char *name) {
            return std::function<void(DeckView &)>([name](DeckView &view) {
                QTest::mouseClick(view.find(QString::fromLatin1(name)), Qt::LeftButton);
            });
        };
        QTest::newRow("a step up") << click("volumeUpButton") << 32.0 << QStringList{QStringLiteral("Volume 32%")};
        QTest::newRow("a step down") << click("volumeDownButton") << 28.0 << QStringList{QStringLiteral("Volume 28%")};
        QTest::newRow("Page Up") << key(Qt::Key_PageUp) << 40.0 << QStringList();
        QTest::newRow("Page Down") << key(Qt::Key_PageDown) << 20.0 << QStringList();
        QTest::newRow("Home") << key(Qt::Key_Home) << 0.0 << QStringList();
        QTest::newRow("End") << key(Qt::Key_End) << 100.0 << QStringList();
        QTest::newRow("Up") << key(Qt::Key_Up) << 32.0 << QStringList();
        QTest::newRow("the pill pressed") << click("sound-Volume") << 30.0 << QStringList{QStringLiteral("Volume dial open")};
        // Both messages must arrive, in this order; the second may not replace the first.
        QTest::newRow("the pill pressed twice") << std::function<void(DeckView &)>([](DeckView &view) {
            QTest::mouseClick(view.find(QStringLiteral("sound-Volume")), Qt::LeftButton);
            QTest::mouseClick(view.find(QStringLiteral("sound-Volume")), Qt::LeftButton);
        }) << 30.0 << QStringList{QStringLiteral("Volume dial open"), QStringLiteral("Volume dial closed")};
    }

    void whatTheVolumeKeysDo()
    {
        QFETCH(std::function<void(DeckView &)>, act);
        QFETCH(double, volume);
        QFETCH(QStringList, told);
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        DeckView view(session, h.clock);
        QVERIFY(QTest::qWaitForWindowExposed(&view.window));
        session.setVolume(30);
        DeckView::settle();
        // Setting the volume to 30 may cause announcements of its own, so the list is emptied
        // after that refresh and just before the action.
        ScreenReaderEvents::clear();
        act(view);
        DeckView::settle();
        QCOMPARE(session.volume(), volume);
        QCOMPARE(ScreenReaderEvents::told(), told);
    }

    // The session pauses at once, but the key's name follows with the refresh, so settle() comes
    // before it is read. The name tells what the next press will do, hence "Play" while paused.
    void theDialsKeyPlaysAndPauses()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        DeckView view(session, h.clock);
        QVERIFY(session.isPlaying());
        QTest::mouseClick(view.deck->dial()->key(), Qt::LeftButton);
        QVERIFY(!session.isPlaying());
        DeckView::settle();
        QCOMPARE(view.deck->dial()->key()->accessibleName(), QStringLiteral("Play"));
    }
};

QTEST_MAIN(DeckTest)
#include "tst_deck.moc"
