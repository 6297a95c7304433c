// The volume gesture on a bare host widget, offscreen, on a session signed in
// to a fake Control API, with a virtual clock.
#include "Controller/ControllerVolumeGesture.h"
#include "Platform/KeyValueStore.h"
#include "Session/HouseSession.h"
#include "support/AsyncTest.h"
#include "support/FakeControlAPI.h"
#include "support/FakeSonosAuth.h"
#include "support/VirtualClock.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

using namespace std::chrono_literals;

namespace {

// A view inside the host that counts the wheel events it gets.
class Probe : public QWidget {
public:
    using QWidget::QWidget;
    // Goes up when an event gets through to the view. An event that the gesture uses up leaves it
    // as it was, which is how Rig::wheel tells the two apart.
    int wheels = 0;

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        ++wheels;
        // Ignoring the event lets Qt offer it to the parent, as a view does that has no use for
        // the wheel.
        event->ignore();
    }
};

// The order of the members counts. The session holds pointers to the clock and the store, so both
// stand before it and outlive it. The host stands after the session, so it goes first, along with
// the gesture built on it.
struct Rig {
    FakeControlAPI api;
    VirtualClock clock;
    MemoryStore defaults;
    std::unique_ptr<HouseSession> session;
    QWidget host;
    Probe *probe = new Probe(&host);
    ControllerVolumeGesture *gesture = nullptr;

    // Returns false instead of failing by itself, so callers must wrap it in QVERIFY before they
    // touch session or gesture, which are null until it has run.
    bool start()
    {
        if (!api.start())
            return false;
        api.addHousehold("H1", "Home");
        api.addPlayer("H1", "p1", "Kitchen");
        api.addPlayer("H1", "p2", "Den");
        api.addGroup("H1", "g1", "Kitchen", {"p1"});
        api.addGroup("H1", "g2", "Den", {"p2"});
        // The store is filled before the session is built on it, so that the session meets the
        // fake service from the start.
        api.configure(defaults);
        HouseSession::Dependencies dependencies;
        dependencies.auth = std::make_shared<FakeSonosAuth>();
        dependencies.clock = &clock;
        dependencies.defaults = &defaults;
        dependencies.arguments = QStringList{QStringLiteral("roomwright")};
        session = std::make_unique<HouseSession>(false, dependencies);
        awaitTask(session->connect());
        // Without a chosen room there is no group volume to adjust, and the tests would prove
        // nothing.
        if (!session->activeGroupID())
            return false;
        // A poll could bring the service's own volume in the middle of a test and overwrite the
        // one set there.
        session->setPollingEnabled(false);
        host.resize(400, 600);
        probe->setGeometry(0, 0, 400, 100);
        gesture = new ControllerVolumeGesture(session.get(), &host, clock);
        host.show();
        return true;
    }

    // Group volumes sent, as "group=volume", in the order they arrived.
    QStringList sent() const
    {
        QStringList out;
        for (const auto &command : api.commands) {
            // The second part of the path is the group id, so a path like "x/g1/groupVolume" with
            // volume 32 becomes "g1=32". Other commands are left out.
            if (command.path.endsWith(QLatin1String("/groupVolume")))
                out.append(command.path.section('/', 1, 1) + '=' + QString::number(command.body.value("volume").toInt()));
        }
        return out;
    }

    void mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
    {
        // Qt gives a move no button of its own; the ones held down go in the separate buttons
        // argument.
        QMouseEvent event(type, at, host.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
            buttons, Qt::NoModifier);
        QApplication::sendEvent(&host, &event);
    }
    void drag(QPoint from, QPoint to)
    {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        // Past the 12-point threshold first, then to the end.
        const QPoint direction = to - from;
        // For 40 points up this first move is 20, past the threshold. For the 8-point case the
        // moves are 4 and 8, so neither starts a drag.
        mouse(QEvent::MouseMove, from + direction / 2, Qt::LeftButton);
        mouse(QEvent::MouseMove, to, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    }
    // Whether the event was used up.
    bool wheel(QWidget *target, QPoint pixels, QPoint angle, bool inverted = false,
        Qt::ScrollPhase phase = Qt::NoScrollPhase)
    {
        const QPoint at = target->rect().center();
        QWheelEvent event(at, target->mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier, phase, inverted);
        const int before = probe->wheels;
        QApplication::sendEvent(target, &event);
        // True needs the probe as target. For a menu or another window the result is false
        // whatever happened, so those callers look at the volume instead.
        return target == probe && probe->wheels == before;
    }
};

} // namespace

class VolumeGestureTest : public QObject {
    Q_OBJECT

private slots:
    void gestures_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<QString>("input");
        QTest::addColumn<double>("shown");
        // Four points of travel make one percent: 40 up is 10 more. The distance counts from the
        // press, so the threshold takes nothing off. 200 up from 80 would be 130 and stops at 100;
        // 100 down from 10 would be -15 and stops at 0.
        QTest::newRow("drag up 40 from 30") << 30.0 << "drag 0 -40" << 40.0;
        QTest::newRow("drag up 200 from 80") << 80.0 << "drag 0 -200" << 100.0;
        QTest::newRow("drag down 100 from 10") << 10.0 << "drag 0 100" << 0.0;
        QTest::newRow("sideways drag") << 30.0 << "drag 80 -40" << 30.0;
        QTest::newRow("short drag") << 30.0 << "drag 0 -8" << 30.0;
        // Five pixels make one percent, so 10 gives 2. One event moves the volume by 4 at most:
        // -50 would be -10 but ends at 26.
        QTest::newRow("pixel delta 10") << 30.0 << "pixels 0 10" << 32.0;
        QTest::newRow("pixel delta -50 clamped") << 30.0 << "pixels 0 -50" << 26.0;
        // The inverted flag turns the sign round, so this -10 raises the volume just as +10 does
        // above.
        QTest::newRow("natural scrolling up") << 30.0 << "inverted 0 -10" << 32.0;
        // A notch of 120 is worth 2 percent. 360 would be 6 and is held to 4, while 15 gives 0.25,
        // so fractions of a notch are kept.
        QTest::newRow("angle 120: one line") << 30.0 << "angle 0 120" << 32.0;
        QTest::newRow("angle 360: three lines clamped") << 30.0 << "angle 0 360" << 34.0;
        QTest::newRow("angle 15: an eighth of a line") << 30.0 << "angle 0 15" << 30.25;
        QTest::newRow("horizontal wheel") << 30.0 << "angle 120 0" << 30.0;
        // Scrolling that runs on after the fingers have left changes nothing, yet it is still used
        // up and does not reach the view below.
        QTest::newRow("momentum") << 30.0 << "momentum 0 10" << 30.0;
    }
    void gestures()
    {
        QFETCH(double, from);
        QFETCH(QString, input);
        QFETCH(double, shown);
        Rig rig;
        QVERIFY(rig.start());
        rig.session->setVolume(from);
        const QStringList words = input.split(' ');
        // The input reads as kind, x and y: "drag 0 -40" is a drag with the delta (0, -40).
        // Upwards is negative for a drag.
        const QPoint delta(words.at(1).toInt(), words.at(2).toInt());
        const QString kind = words.at(0);
        if (kind == QLatin1String("drag")) {
            rig.drag(QPoint(200, 300), QPoint(200, 300) + delta);
        } else {
            // An event carries either a pixel delta or an angle, with the other left null, so one
            // path through the gesture is tried at a time.
            const bool used = rig.wheel(rig.probe, kind == QLatin1String("angle") ? QPoint() : delta,
                kind == QLatin1String("angle") ? delta : QPoint(), kind == QLatin1String("inverted"),
                kind == QLatin1String("momentum") ? Qt::ScrollMomentum : Qt::NoScrollPhase);
            // Horizontal scrolling passes on; everything else over the host is used up.
            QCOMPARE(used, input != QLatin1String("angle 120 0"));
        }
        QCOMPARE(rig.session->volume(), shown);
        // A drag commits on release; a wheel step 0.18 s later.
        rig.clock.advance(180ms);
        QVERIFY(!rig.session->adjustingGroupVolume());
        if (shown != from) {
            QVERIFY(waitUntil([&] { return !rig.sent().isEmpty(); }));
            // The session keeps the fraction but the service is sent a whole number: 30.25 goes
            // out as 30.
            QCOMPARE(rig.sent(), QStringList{QStringLiteral("g1=%1").arg(qRound(shown))});
        }
    }

    void aWheelBurstCommitsOnceAfterItsLastStep()
    {
        Rig rig;
        QVERIFY(rig.start());
        rig.session->setVolume(30);
        for (int i = 0; i < 3; ++i) {
            QVERIFY(rig.wheel(rig.probe, {}, QPoint(0, 120)));
            // 100 ms is shorter than the 180 ms wait, so the next step arrives before the
            // adjustment ends and starts the wait afresh.
            rig.clock.advance(100ms);
        }
        QCOMPARE(rig.session->volume(), 36.0);
        // The last step was 100 ms ago when the loop ended. 79 more make 179, still open; the one
        // after that makes 180 and closes it.
        rig.clock.advance(79ms);
        QVERIFY(rig.session->adjustingGroupVolume());
        rig.clock.advance(1ms);
        QVERIFY(!rig.session->adjustingGroupVolume());
        QVERIFY(waitUntil([&] { return !rig.sent().isEmpty(); }));
        // Three notches of 2 percent from 30 make 36, sent as one command.
        QCOMPARE(rig.sent(), QStringList{"g1=36"});
    }

    void aRoomChangeInsideTheWindowSendsNothing()
    {
        Rig rig;
        QVERIFY(rig.start());
        rig.session->setVolume(30);
        QVERIFY(rig.wheel(rig.probe, QPoint(0, 10), {}));
        // The step to 32 was meant for g1 and is still waiting. Changing the room must drop it and
        // not carry it over to g2.
        rig.session->setActiveGroupID(QStringLiteral("g2"));
        QVERIFY(!rig.session->adjustingGroupVolume());
        // Well past the 180 ms, so a wait left running would have ended by now.
        rig.clock.advance(1s);
        // A later adjustment is the first thing sent.
        rig.session->setVolume(50);
        // That nothing was sent cannot be waited for, so a second edit marks the end: 40 points up
        // from 50 gives 60 for g2. Had the dropped step gone out, it would stand before this in
        // the list.
        rig.drag(QPoint(200, 300), QPoint(200, 260));
        QVERIFY(waitUntil([&] { return !rig.sent().isEmpty(); }));
        QCOMPARE(rig.sent(), QStringList{"g2=60"});
    }

    void disabledCasesChangeNothing_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("lyrics shown") << "scroll off";
        QTest::newRow("no chosen room") << "no room";
        QTest::newRow("host hidden") << "hidden";
        QTest::newRow("menu") << "menu";
        QTest::newRow("other window") << "other window";
    }
    void disabledCasesChangeNothing()
    {
        QFETCH(QString, situation);
        Rig rig;
        QVERIFY(rig.start());
        rig.session->setVolume(30);
        // Both are top-level widgets outside the host, so an event sent to them must not reach the
        // gesture.
        QWidget other;
        QMenu menu;
        QWidget *target = rig.probe;
        if (situation == QLatin1String("scroll off"))
            rig.gesture->setScrollEnabled(false);
        else if (situation == QLatin1String("no room"))
            rig.session->setActiveGroupID(std::nullopt);
        else if (situation == QLatin1String("hidden"))
            rig.host.hide();
        else if (situation == QLatin1String("menu"))
            target = &menu;
        else
            target = &other;
        // Shown at the host's size, so that what keeps the gesture out is the window the event
        // belongs to and not a hidden or tiny target.
        if (target != rig.probe) {
            target->resize(400, 600);
            target->show();
        }
        rig.wheel(target, QPoint(0, 10), {});
        QCOMPARE(rig.session->volume(), 30.0);
        // The volume alone would not show an adjustment that was opened without a change, so the
        // flag is checked too.
        QVERIFY(!rig.session->adjustingGroupVolume());
    }

    void hidingMidBurstSendsAtOnce()
    {
        Rig rig;
        QVERIFY(rig.start());
        rig.session->setVolume(30);
        QVERIFY(rig.wheel(rig.probe, QPoint(0, 10), {}));
        // Still inside the 180 ms, so the step is waiting when the host goes away.
        rig.clock.advance(100ms);
        rig.host.hide();
        // The clock has not moved since, so it is the hiding that ended the adjustment. Unlike a
        // change of room, it sends the waiting value and does not drop it.
        QVERIFY(!rig.session->adjustingGroupVolume());
        QVERIFY(waitUntil([&] { return !rig.sent().isEmpty(); }));
        QCOMPARE(rig.sent(), QStringList{"g1=32"});
    }
};

QTEST_MAIN(VolumeGestureTest)
#include "tst_volume_gesture.moc"
