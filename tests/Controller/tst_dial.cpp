/*
 * Tests the dial widget alone, with no session behind it. A DialRig puts the dial in a shown
 * window on a virtual clock and records its signals. Events go to the dial, its key or its strip;
 * the tests follow the form and the draft amount while the input lasts, then count the requests
 * that come out. Holds after a release end only when the test advances the clock. Two tests also
 * grab a picture of the dial and read its colours.
 */
#include "Controller/PlaybackActivityBars.h"
#include "Controller/VolumePlayDial.h"
#include "LookKit/Hardware.h"
#include "LookKit/LookKit.h"
#include "Platform/ReduceMotion.h"
#include "support/VirtualClock.h"

#include <QDir>
#include <QSignalSpy>
#include <QAccessible>
#include <QTest>

#include <cmath>
#include <numbers>

using namespace std::chrono_literals;

// Points are in the coordinates of the widget passed in. A drag that starts on the key or the
// strip is sent to that same widget to its end, as Qt does while a button is held.
static void mouse(QWidget *widget, QEvent::Type type, QPointF local, Qt::MouseButtons buttons = Qt::LeftButton)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, widget->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// A dial of 300 × 184 in a shown window, the room playing a 200 s track at
// 50 s, volume 0.5. With Reduce Motion on, forms change at once.
struct DialRig {
    // The order of the members matters. The clock goes last, after the window and the dial it
    // owns, because the dial's holds sleep on that clock. The dial comes before the spies, which
    // connect to it as they are made.
    VirtualClock clock;
    QWidget window;
    VolumePlayDial *dial;
    QSignalSpy plays;
    QSignalSpy seeks;
    QSignalSpy volumes;
    QSignalSpy dragging;

    DialRig()
        : dial(new VolumePlayDial(clock, &window)), plays(dial, &VolumePlayDial::playRequested),
          seeks(dial, &VolumePlayDial::seekRequested), volumes(dial, &VolumePlayDial::volumeCommitted),
          dragging(dial, &VolumePlayDial::volumeDraggingChanged)
    {
        window.resize(300, 184);
        dial->setGeometry(0, 0, 300, 184);
        dial->setDiameter(184);
        dial->setVolume(0.5);
        dial->setTitle(QStringLiteral("Night Window"));
        dial->setDuration(200'000);
        dial->setPosition(50'000);
        dial->setPlaying(true);
        window.show();
    }

    // A stage point of the current form in the dial's own coordinates.
    QPointF at(QPointF stage) const { return stage + dial->stageRect().topLeft(); }
    // Needs at least one commit, since last() may not be called on an empty spy; check
    // volumes.count() first.
    double lastVolume() const { return volumes.last().at(0).toDouble(); }
};

// The point is used as a pixel index, so the image must have one pixel for each point.
static QColor pixel(const QImage &image, QPointF point) { return image.pixelColor(point.toPoint()); }
// Red minus blue, from -255 to 255. Greys give 0 however bright they are, so a threshold on it
// tells coloured marks from plain ones.
static int redness(const QColor &color) { return color.red() - color.blue(); }
// The reddest pixel within one pixel of `point` (thin, rotated marks cover
// a pixel only in part).
static int rednessNear(const QImage &image, QPointF point)
{
    // The lowest value redness() can give, so any pixel read is at least as good.
    int best = -255;
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            best = std::max(best, redness(image.pixelColor(point.toPoint() + QPoint(dx, dy))));
    return best;
}

class DialTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        LookKit::apply();
        // Holds for the whole run. The test of the bars turns it off for itself and leaves it on
        // again.
        ReduceMotion::setOverride(true);
    }

    void aSidewaysDragSlidesAndCommitsOnceAtRelease()
    {
        DialRig rig;
        QSignalSpy adjusting(rig.dial, &VolumePlayDial::adjustingVolumeChanged);
        const QPointF start = rig.at({150, 100}); // below the strip
        mouse(rig.dial, QEvent::MouseButtonPress, start);
        mouse(rig.dial, QEvent::MouseMove, start + QPointF(9, 0));
        QCOMPARE(rig.dial->form(), AudioControlForm::play); // under 10 points: nothing yet
        mouse(rig.dial, QEvent::MouseMove, start + QPointF(10, 0));
        QCOMPARE(rig.dial->form(), AudioControlForm::slide);
        mouse(rig.dial, QEvent::MouseMove, start + QPointF(59, 4));
        // The travel is the dial's width less 64, here 236, so 59 points are a quarter: 0.5 + 59 /
        // 236 = 0.75. It counts from the press, including the 10 points that started the drag, and
        // the 4 points down change nothing.
        QVERIFY(std::abs(rig.dial->amount() - 0.75) < 1e-9);
        QCOMPARE(rig.volumes.count(), 0);
        mouse(rig.dial, QEvent::MouseButtonRelease, start + QPointF(59, 4), Qt::NoButton);
        QCOMPARE(rig.volumes.count(), 1);
        QVERIFY(std::abs(rig.lastVolume() - 0.75) < 1e-9);
        // On and off have both been signalled by the release: dragging ends with the button, not
        // with the hold that follows.
        QCOMPARE(rig.dragging.count(), 2);
        // The fader stays 900 ms, then the player face returns.
        QCOMPARE(rig.dial->form(), AudioControlForm::slide);
        rig.clock.advance(899ms);
        QCOMPARE(rig.dial->form(), AudioControlForm::slide);
        rig.clock.advance(1ms);
        QCOMPARE(rig.dial->form(), AudioControlForm::play);
        // The whole gesture, hold included, gives one change to adjusting and one back, and the
        // end of the hold commits nothing more.
        QCOMPARE(adjusting.count(), 2);
        QCOMPARE(adjusting.first().at(0).toBool(), true);
        QCOMPARE(adjusting.last().at(0).toBool(), false);
        QCOMPARE(rig.volumes.count(), 1);
    }

    // The key begins as a button and hands the drag over. At 6 points it is still down; at 40 it
    // lets go, the dial takes the slide form, and the release commits a volume instead of playing.
    // The travel still counts from the press on the key: 0.5 + 40 / 236, about 0.67.
    void aDragFromTheKeyHandsOverAndDoesNotPlay()
    {
        DialRig rig;
        DialKey *key = rig.dial->key();
        QVERIFY(key->isVisible());
        const QPointF centre = QRectF(key->rect()).center();
        mouse(key, QEvent::MouseButtonPress, centre);
        QVERIFY(key->isDown());
        // The press form comes with the button going down, before any release.
        QCOMPARE(rig.dial->form(), AudioControlForm::press);
        mouse(key, QEvent::MouseMove, centre + QPointF(6, 0));
        QVERIFY(key->isDown());
        mouse(key, QEvent::MouseMove, centre + QPointF(40, 0));
        QVERIFY(!key->isDown());
        QCOMPARE(rig.dial->form(), AudioControlForm::slide);
        mouse(key, QEvent::MouseButtonRelease, centre + QPointF(40, 0), Qt::NoButton);
        QCOMPARE(rig.plays.count(), 0);
        QCOMPARE(rig.volumes.count(), 1);
        QVERIFY(std::abs(rig.lastVolume() - (0.5 + 40.0 / 236)) < 1e-9);
    }

    // Counted from the first release, the second comes at 300 ms. The first hold would have ended
    // at 450, but the pill is still there at 749 and goes at 750, which is 450 after the second
    // release.
    void theKeyHoldsThePressPill()
    {
        DialRig rig;
        QTest::mouseClick(rig.dial->key(), Qt::LeftButton);
        QCOMPARE(rig.plays.count(), 1);
        QCOMPARE(rig.dial->form(), AudioControlForm::press);
        rig.clock.advance(300ms);
        // A second press cancels the first hold; the pill stays until 450 ms
        // after the second release.
        QTest::mouseClick(rig.dial->key(), Qt::LeftButton);
        QCOMPARE(rig.plays.count(), 2);
        rig.clock.advance(449ms);
        QCOMPARE(rig.dial->form(), AudioControlForm::press);
        rig.clock.advance(1ms);
        QCOMPARE(rig.dial->form(), AudioControlForm::play);
        QCOMPARE(rig.volumes.count(), 0);
    }

    // A hold is a sleeper on the clock, and one that outlived the dial would wake for an object
    // that is gone. The dial is deleted by hand while the clock lives on. As a child widget it
    // takes itself out of the window, so it is not deleted twice.
    void holdTimersDieWithTheDial()
    {
        auto rig = std::make_unique<DialRig>();
        QTest::mouseClick(rig->dial->key(), Qt::LeftButton);
        QCOMPARE(rig->clock.sleepers(), 1);
        delete rig->dial;
        QCOMPARE(rig->clock.sleepers(), 0);
    }

    void aLostDragLeavesNoDraft_data()
    {
        QTest::addColumn<bool>("hide");
        QTest::newRow("mouse grab lost") << false;
        QTest::newRow("panel hidden") << true;
    }

    // Losing the grab and being hidden both end a drag without a release. The draft is dropped and
    // the amount is the set volume, 0.5, again. No form is left settling, so the player face is
    // back at once and not after a hold.
    void aLostDragLeavesNoDraft()
    {
        QFETCH(bool, hide);
        DialRig rig;
        QSignalSpy adjusting(rig.dial, &VolumePlayDial::adjustingVolumeChanged);
        const QPointF start = rig.at({150, 100});
        mouse(rig.dial, QEvent::MouseButtonPress, start);
        mouse(rig.dial, QEvent::MouseMove, start + QPointF(0, -40)); // vertical: turn
        QCOMPARE(rig.dial->form(), AudioControlForm::turn);
        if (hide) {
            rig.window.hide();
        } else {
            QEvent ungrab(QEvent::UngrabMouse);
            QCoreApplication::sendEvent(rig.dial, &ungrab);
        }
        QCOMPARE(rig.volumes.count(), 0);
        QVERIFY(!rig.dial->interaction());
        QVERIFY(!rig.dial->settlingForm());
        QCOMPARE(rig.dial->form(), AudioControlForm::play);
        QCOMPARE(rig.dial->amount(), 0.5);
        // Both signals must end on false, or a listener told of the drag would never learn that it
        // is over.
        QCOMPARE(adjusting.last().at(0).toBool(), false);
        QCOMPARE(rig.dragging.last().at(0).toBool(), false);
        // A late release commits nothing either.
        mouse(rig.dial, QEvent::MouseButtonRelease, start, Qt::NoButton);
        QCOMPARE(rig.volumes.count(), 0);
    }

    // An expanded dial rests in the turn form, so a release has no other face to return to and
    // starts no hold. The second move counts from the press, not from the first move: 0.3 + 90 /
    // 180 = 0.8.
    void aHeldOpenDialTurnsWithoutHold()
    {
        DialRig rig;
        rig.dial->setVolume(0.3);
        rig.dial->setVolumeExpanded(true);
        QCOMPARE(rig.dial->form(), AudioControlForm::turn);
        // 25 points below the centre: up and down; 90 up adds a half.
        const QPointF start = rig.at({150, 92 + 25});
        mouse(rig.dial, QEvent::MouseButtonPress, start);
        mouse(rig.dial, QEvent::MouseMove, start + QPointF(0, -45));
        mouse(rig.dial, QEvent::MouseMove, start + QPointF(0, -90));
        mouse(rig.dial, QEvent::MouseButtonRelease, start + QPointF(0, -90), Qt::NoButton);
        QCOMPARE(rig.volumes.count(), 1);
        QVERIFY(std::abs(rig.lastVolume() - 0.8) < 1e-9);
        QVERIFY(!rig.dial->settlingForm());
        QCOMPARE(rig.dial->form(), AudioControlForm::turn);
    }

    void contextChangesCloseTheDial_data()
    {
        // A string literal streamed into a row is stored as a QString, so the column must have
        // that type.
        QTest::addColumn<QString>("change");
        QTest::newRow("title") << "title";
        QTest::newRow("lyrics") << "lyrics";
        QTest::newRow("volume disabled") << "volume";
    }

    // Each change arrives in the middle of a drag on an open dial, so two things have to go: the
    // expanded state and the unfinished draft.
    void contextChangesCloseTheDial()
    {
        QFETCH(QString, change);
        DialRig rig;
        QSignalSpy expanded(rig.dial, &VolumePlayDial::volumeExpandedChanged);
        rig.dial->setVolumeExpanded(true);
        const QPointF start = rig.at({150, 40});
        mouse(rig.dial, QEvent::MouseButtonPress, start);
        mouse(rig.dial, QEvent::MouseMove, start + QPointF(30, 0));
        QVERIFY(rig.dial->interaction());
        if (change == QLatin1String("title"))
            rig.dial->setTitle(QStringLiteral("Next song"));
        else if (change == QLatin1String("lyrics"))
            rig.dial->setLyrics(true);
        else
            rig.dial->setVolumeEnabled(false);
        QVERIFY(!rig.dial->volumeExpanded());
        // Once for opening and once for closing.
        QCOMPARE(expanded.count(), 2);
        QVERIFY(!rig.dial->interaction());
        // The user's button is still down when the change comes. The release that follows finds no
        // interaction and must not commit the dropped draft.
        mouse(rig.dial, QEvent::MouseButtonRelease, start + QPointF(30, 0), Qt::NoButton);
        QCOMPARE(rig.volumes.count(), 0);
    }

    void seekingFromTheStrip_data()
    {
        QTest::addColumn<bool>("seekEnabled");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<bool>("seeks");
        QTest::newRow("seekable") << true << qint64(200'000) << true;
        QTest::newRow("not seekable") << false << qint64(200'000) << false;
        // With a length of 0 a share of the track stands for no time, so there is no seeking even
        // though it is enabled.
        QTest::newRow("unknown length") << true << qint64(0) << false;
    }

    // The strip starts 4 points in from the stage's left edge, so stage x 100 is strip x 96. A
    // drag seeks to where the pointer is, not by how far it moved: 146 / 292 = 0.5, or 1:40 of
    // 3:20, although the track stood at 0:50.
    void seekingFromTheStrip()
    {
        QFETCH(bool, seekEnabled);
        QFETCH(qint64, duration);
        QFETCH(bool, seeks);
        DialRig rig;
        rig.dial->setSeekEnabled(seekEnabled);
        rig.dial->setDuration(duration);
        TrackStrip *strip = rig.dial->strip();
        QVERIFY(strip->isVisible());
        QCOMPARE(strip->width(), 292);
        // A drag from stage x 100 to x 150: the middle of the track.
        mouse(strip, QEvent::MouseButtonPress, QPointF(96, 22));
        mouse(strip, QEvent::MouseMove, QPointF(146, 22));
        QCOMPARE(rig.dial->seekDraft().has_value(), seeks);
        if (seeks)
            QCOMPARE(rig.dial->clockText(), QStringLiteral("1:40 / 3:20"));
        mouse(strip, QEvent::MouseButtonRelease, QPointF(146, 22), Qt::NoButton);
        QCOMPARE(rig.seeks.count(), seeks ? 1 : 0);
        if (seeks)
            QVERIFY(std::abs(rig.seeks.last().at(0).toDouble() - 0.5) < 1e-9);
        QCOMPARE(rig.volumes.count(), 0);
        // On the dial itself 50 points sideways would start a slide. On the strip they leave the
        // form and the volume alone.
        QCOMPARE(rig.dial->form(), AudioControlForm::play);
        // A tap at a quarter of the strip.
        QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(73, 22));
        // A press and release on one spot seeks as well: 73 / 292 = 0.25. The count includes the
        // drag before it.
        QCOMPARE(rig.seeks.count(), seeks ? 2 : 0);
        if (seeks)
            QVERIFY(std::abs(rig.seeks.last().at(0).toDouble() - 0.25) < 1e-9);
        QCOMPARE(strip->accessibleName(), QStringLiteral("Track position"));
        QCOMPARE(strip->accessibleDescription(), QStringLiteral("Drag the waveform to seek"));
    }

    void stripArrowKeys_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<int>("key");
        QTest::addColumn<double>("target"); // NaN: not handled, no seek
        QTest::addColumn<QString>("value");
        // One key press moves by 0.02 of this track: from 50 / 200 = 0.25 to 0.27 or 0.23. Up goes
        // with Right and Down with Left.
        QTest::newRow("right") << qint64(50'000) << qint64(200'000) << int(Qt::Key_Right) << 0.27 << "0:50 of 3:20";
        QTest::newRow("left") << qint64(50'000) << qint64(200'000) << int(Qt::Key_Left) << 0.23 << "0:50 of 3:20";
        QTest::newRow("up") << qint64(50'000) << qint64(200'000) << int(Qt::Key_Up) << 0.27 << "0:50 of 3:20";
        QTest::newRow("down") << qint64(50'000) << qint64(200'000) << int(Qt::Key_Down) << 0.23 << "0:50 of 3:20";
        // The position is held to the track before the step is taken: 250 s counts as 1.0, so Left
        // gives 0.98. Stepping first would give 1.23, which is still past the end.
        QTest::newRow("left from beyond the end") << qint64(250'000) << qint64(200'000) << int(Qt::Key_Left) << 0.98
                                                  << "3:20 of 3:20";
        // 199 / 200 + 0.02 is 1.015, which stops at 1.0.
        QTest::newRow("right at the end") << qint64(199'000) << qint64(200'000) << int(Qt::Key_Right) << 1.0
                                          << "3:19 of 3:20";
        QTest::newRow("unknown length") << qint64(50'000) << qint64(0) << int(Qt::Key_Right) << qQNaN() << "Unavailable";
    }

    // A NaN target means no seek, and it is tested with isnan() because NaN equals nothing, not
    // even itself. Such a row also wants the strip to take no focus and to leave the key
    // unaccepted. The value is read before the key is sent, so it tells the starting position.
    void stripArrowKeys()
    {
        QFETCH(qint64, position);
        QFETCH(qint64, duration);
        QFETCH(int, key);
        QFETCH(double, target);
        QFETCH(QString, value);
        DialRig rig;
        rig.dial->setDuration(duration);
        rig.dial->setPosition(position);
        TrackStrip *strip = rig.dial->strip();
        QCOMPARE(strip->focusPolicy() != Qt::NoFocus, !std::isnan(target));
        QCOMPARE(rig.dial->positionValue(), value);
        // A screen reader reads the position as the clock shows it, not as
        // bare seconds.
        QAccessibleInterface *reading = QAccessible::queryAccessibleInterface(strip);
        QVERIFY(reading && reading->textInterface());
        QCOMPARE(reading->textInterface()->text(0, -1), value);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(strip, &press);
        QCOMPARE(press.isAccepted(), !std::isnan(target));
        QCOMPARE(rig.seeks.count(), std::isnan(target) ? 0 : 1);
        if (!std::isnan(target))
            QVERIFY(std::abs(rig.seeks.last().at(0).toDouble() - target) < 1e-9);
    }

    void dialFaceLightsItsTicks_data()
    {
        QTest::addColumn<double>("volume");
        QTest::addColumn<int>("lit");
        QTest::addColumn<int>("number");
        // The first tick is lit even at volume 0, so the count runs from 1 to 51.
        QTest::newRow("0") << 0.0 << 1 << 0;
        // 0.379 * 50 is 18.95, so ticks 0 to 18 are lit, 19 of them, while the number is cut to
        // 37.
        QTest::newRow("0.379") << 0.379 << 19 << 37;
        QTest::newRow("1") << 1.0 << 51 << 100;
        QTest::newRow("above 1 shows 1") << 1.3 << 51 << 100;
        QTest::newRow("below 0 shows 0") << -0.2 << 1 << 0;
    }

    // Reads the 51 ticks back from a picture of the dial. A volume outside 0 to 1 goes in as it
    // is, and both the amount and the ticks must show the nearer end.
    void dialFaceLightsItsTicks()
    {
        QFETCH(double, volume);
        QFETCH(int, lit);
        QFETCH(int, number);
        DialRig rig;
        rig.dial->setVolume(volume);
        rig.dial->setVolumeExpanded(true);
        QCOMPARE(DialMath::wholePercent(rig.dial->amount()), number);
        const QImage image = rig.dial->grab().toImage();
        const QPointF c(150, 92);
        const double r = 92 - 8;
        for (int i = 0; i <= 50; ++i) {
            // Ticks run clockwise from -140 to 140 degrees, 5.6 apart, with 0 straight up; hence
            // sin for x and -cos for y. Tick 25 is at 0 degrees, the point (150, 8).
            const double theta = (i * 5.6 - 140) * std::numbers::pi / 180;
            const QPointF tick = c + QPointF(r * std::sin(theta), -r * std::cos(theta));
            const int red = rednessNear(image, tick);
            // Checks both sides: ticks below `lit` must be coloured and the rest must not. The
            // message gives the tick and its redness, since the loop stops at the first miss.
            QVERIFY2((red > 25) == (i < lit), qPrintable(QStringLiteral("tick %1: %2").arg(i).arg(red)));
        }
        // One row also leaves a picture beside the test program to look at.
        if (number == 37)
            image.save(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("dial-turn.png")));
    }

    void faderFillFollowsTheDraft_data()
    {
        QTest::addColumn<double>("move");
        QTest::addColumn<bool>("filled");
        QTest::newRow("at 0") << -300.0 << false;
        QTest::newRow("at 1") << 300.0 << true;
    }

    // A move of 300 is longer than the travel of 236, so the draft is held at an end: 0.5 + 300 /
    // 236 is about 1.77 and gives 1, and the other way about -0.77 gives 0.
    void faderFillFollowsTheDraft()
    {
        QFETCH(double, move);
        QFETCH(bool, filled);
        DialRig rig;
        const QPointF start = rig.at({150, 100});
        mouse(rig.dial, QEvent::MouseButtonPress, start);
        mouse(rig.dial, QEvent::MouseMove, start + QPointF(move, 0));
        QCOMPARE(rig.dial->form(), AudioControlForm::slide);
        QCOMPARE(rig.dial->amount(), filled ? 1.0 : 0.0);
        // Taken before the release, while the set volume is still 0.5, so the fill has to come
        // from the draft.
        const QImage image = rig.dial->grab().toImage();
        // The track's centre line lies 1 point above the stage's centre.
        const QColor track = pixel(image, QPointF(80, 91));
        QCOMPARE(redness(track) > 60, filled);
        if (filled)
            image.save(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("dial-slide.png")));
        mouse(rig.dial, QEvent::MouseButtonRelease, start + QPointF(move, 0), Qt::NoButton);
    }

    void barsRunOnlyWhileSeenPlayingAndAllowed()
    {
        // The override from initTestCase would keep the bars still, so it goes off before the dial
        // is made.
        ReduceMotion::setOverride(false);
        DialRig rig;
        PlaybackActivityBars *bars = rig.dial->strip()->bars();
        // 1000 / 15 is 66 in whole numbers, so the bars are redrawn about 15 times a second at
        // most.
        QVERIFY(PlaybackActivityBars::timelineIntervalMs >= 1000 / 15);
        // The bars run only when all conditions hold: playing, window shown, a title, the form
        // with the strip, and motion allowed. Each is taken away and given back in turn, and the
        // timeline must follow directly, with no event loop or clock in between.
        QVERIFY(bars->timelineRunning());
        rig.dial->setPlaying(false);
        QVERIFY(!bars->timelineRunning());
        rig.dial->setPlaying(true);
        QVERIFY(bars->timelineRunning());
        rig.window.hide();
        QVERIFY(!bars->timelineRunning());
        rig.window.show();
        QVERIFY(bars->timelineRunning());
        // An empty title keeps the bars still.
        rig.dial->setTitle(QString());
        QVERIFY(!bars->timelineRunning());
        rig.dial->setTitle(QStringLiteral("Night Window"));
        QVERIFY(bars->timelineRunning());
        // Another form hides the strip.
        rig.dial->setVolumeExpanded(true);
        QVERIFY(!bars->timelineRunning());
        rig.dial->setVolumeExpanded(false);
        QVERIFY(bars->timelineRunning());
        // Reduce Motion turned on while they run stops them, and off again
        // starts them.
        ReduceMotion::setOverride(true);
        QVERIFY(!bars->timelineRunning());
        ReduceMotion::setOverride(false);
        QVERIFY(bars->timelineRunning());
        // Puts the override back on for the tests that follow. Starting playback again must not
        // set the bars going while it is on.
        ReduceMotion::setOverride(true);
        rig.dial->setPlaying(false);
        rig.dial->setPlaying(true);
        QVERIFY(!bars->timelineRunning());
        QCOMPARE(bars->energy(), 1.0);
    }

    // The key's name tells what a press will do, so it reads "Pause" while the room plays and
    // "Play" once it does not.
    void theKeyFollowsItsInputs()
    {
        DialRig rig;
        DialKey *key = rig.dial->key();
        QCOMPARE(key->objectName(), QStringLiteral("playButton"));
        QCOMPARE(key->accessibleName(), QStringLiteral("Pause"));
        rig.dial->setPlaying(false);
        QCOMPARE(key->accessibleName(), QStringLiteral("Play"));
        rig.dial->setPlaybackEnabled(false);
        // The click is still sent to the key; with playback disabled it must ask for nothing.
        QTest::mouseClick(key, Qt::LeftButton);
        QCOMPARE(rig.plays.count(), 0);
        // In the volume forms the knob is only a display, as small as it
        // is drawn.
        rig.dial->setVolumeExpanded(true);
        // With this attribute a press on the knob goes to the dial beneath it, where it can start
        // a turn.
        QVERIFY(key->testAttribute(Qt::WA_TransparentForMouseEvents));
        // Bounded on both sides: narrower than the 44 points of a key to press, but no narrower
        // than the drawn knob, which the widget's edge would otherwise clip.
        QVERIFY2(key->width() < 44 && key->width() >= key->property("knobSize").toDouble(),
            qPrintable(QString::number(key->width())));
    }
};

// Qt Test runs the slots in the order they are declared, so theKeyFollowsItsInputs starts with the
// override that the bars' test left on.
QTEST_MAIN(DialTest)
#include "tst_dial.moc"
