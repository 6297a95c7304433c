/*
 * Checks helpers for view code on their own: cancellable tasks, a refresh that folds several
 * requests into one, and the spring and easing curves. The task tests run a body that sleeps on a
 * virtual clock and logs how it ended, so the test decides when time passes and reads the outcome
 * from the log. The coalescer test turns the Qt event loop by hand instead, and the curve tests
 * are plain arithmetic.
 */
#include "Platform/Motion.h"
#include "Platform/RefreshCoalescer.h"
#include "Platform/ViewTask.h"
#include "support/VirtualClock.h"

#include <QTest>

using namespace std::chrono_literals;

// A body that waits on the virtual clock and records how it ended.
static auto sleeper(VirtualClock &clock, QStringList &log, QString name)
{
    // The clock and log are held by reference, so each test declares them before the task, which
    // is then destroyed first.
    return [&clock, &log, name](CancelToken cancel) -> QCoro::Task<void> {
        try {
            co_await clock.sleep(1s, cancel);
            log.append(name + QStringLiteral(" done"));
        } catch (const CancellationError &) {
            log.append(name + QStringLiteral(" cancelled"));
        }
    };
}

class ViewHelpersTest : public QObject {
    Q_OBJECT
private slots:
    void keyedTaskRestartsOnlyWhenTheKeyChanges()
    {
        VirtualClock clock;
        QStringList log;
        KeyedTask<QString> task;
        QVERIFY(task.run(QStringLiteral("a"), sleeper(clock, log, QStringLiteral("a"))));
        // The same key keeps the running task.
        QVERIFY(!task.run(QStringLiteral("a"), sleeper(clock, log, QStringLiteral("a again"))));
        QVERIFY(task.run(QStringLiteral("b"), sleeper(clock, log, QStringLiteral("b"))));
        // Checked without advancing the clock or turning the event loop: the cancelled body must
        // have logged by the time run returns.
        QCOMPARE(log, QStringList{QStringLiteral("a cancelled")});
        clock.advance(1s);
        QCOMPARE(log, (QStringList{QStringLiteral("a cancelled"), QStringLiteral("b done")}));
        // A finished task for the same key is not run again; after reset it is.
        QVERIFY(!task.run(QStringLiteral("b"), sleeper(clock, log, QStringLiteral("b again"))));
        task.reset();
        QVERIFY(task.run(QStringLiteral("b"), sleeper(clock, log, QStringLiteral("b again"))));
        // The clock has not moved since the restart, so this body is still asleep.
        QVERIFY(task.isRunning());
    }

    void viewTaskIsCancelledWithItsOwner()
    {
        VirtualClock clock;
        QStringList log;
        {
            ViewTask task;
            task.start(sleeper(clock, log, QStringLiteral("first")));
            task.start(sleeper(clock, log, QStringLiteral("second")));
            QCOMPARE(log, QStringList{QStringLiteral("first cancelled")});
        }
        QCOMPARE(log, (QStringList{QStringLiteral("first cancelled"), QStringLiteral("second cancelled")}));
        // A cancelled sleep must also leave the clock, not just end its task.
        QCOMPARE(clock.sleepers(), 0);
    }

    void coalescerRefreshesOncePerTurn()
    {
        int refreshes = 0;
        QObject source;
        // On the heap so that the test can delete it while a refresh is pending.
        auto *coalescer = new RefreshCoalescer([&] { ++refreshes; });
        coalescer->schedule();
        coalescer->schedule();
        coalescer->schedule();
        QCOMPARE(refreshes, 0); // never inside the signal
        QCoreApplication::processEvents();
        QCOMPARE(refreshes, 1);
        coalescer->schedule();
        QCoreApplication::processEvents();
        QCOMPARE(refreshes, 2);
        // Destroyed with a refresh pending: nothing runs.
        coalescer->schedule();
        delete coalescer;
        QCoreApplication::processEvents();
        QCOMPARE(refreshes, 2);
    }

    void springSettlesOnItsTarget_data()
    {
        QTest::addColumn<double>("response");
        QTest::addColumn<double>("damping");
        QTest::addColumn<bool>("overshoots");
        QTest::newRow("dial form") << 0.44 << 0.88 << true;
        QTest::newRow("key press") << 0.22 << 0.72 << true;
        QTest::newRow("critical") << 0.3 << 1.0 << false;
    }

    void springSettlesOnItsTarget()
    {
        QFETCH(double, response);
        QFETCH(double, damping);
        QFETCH(bool, overshoots);
        const Motion::Spring spring{response, damping};
        // QCOMPARE is relative for doubles, so against 0.0 it takes only an exact zero; the end
        // near 1 gets a tolerance instead.
        QCOMPARE(spring.value(0), 0.0);
        QVERIFY(std::abs(spring.value(spring.settlingSeconds()) - 1) < 0.002);
        double peak = 0;
        for (int i = 0; i <= 200; ++i)
            peak = std::max(peak, spring.value(spring.settlingSeconds() * i / 200));
        // Only a peak more than 0.0005 above the target counts, so rounding at critical damping is
        // no overshoot.
        QCOMPARE(peak > 1.0005, overshoots);
        QCOMPARE(spring.progress(0), 0.0);
        QCOMPARE(spring.progress(1), 1.0);
        // Progress is a fraction of the duration: a quarter of 400 ms is 400 / 4000 = 0.1 s.
        QVERIFY(std::abs(spring.progress(0.25) - spring.value(spring.durationMs() / 4000.0)) < 1e-9);
        QVERIFY(std::abs(Motion::easeOut(1) - 1) < 1e-9);
        QCOMPARE(Motion::easeOut(0), 0.0);
        // Ease-out: ahead of linear all the way.
        for (double p : {0.1, 0.3, 0.5, 0.7, 0.9})
            QVERIFY(Motion::easeOut(p) > p);
    }

    void easeInOutIsSymmetric()
    {
        QCOMPARE(Motion::easeInOut(0), 0.0);
        QVERIFY(std::abs(Motion::easeInOut(1) - 1) < 1e-9);
        QVERIFY(std::abs(Motion::easeInOut(0.5) - 0.5) < 1e-9);
        // Slow at both ends: behind linear in the first half, ahead in the second.
        for (double p : {0.1, 0.3, 0.45}) {
            QVERIFY(Motion::easeInOut(p) < p);
            // This mirror also proves the second half: easeInOut(0.1) below 0.1 puts
            // easeInOut(0.9) above 0.9.
            QVERIFY(std::abs(Motion::easeInOut(1 - p) - (1 - Motion::easeInOut(p))) < 1e-9);
        }
    }
};

QTEST_GUILESS_MAIN(ViewHelpersTest)
#include "tst_viewhelpers.moc"
