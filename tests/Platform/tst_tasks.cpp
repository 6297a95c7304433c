/*
 * Checks the task helpers without waiting in real time: sleeps run on a VirtualClock that the test
 * advances, and sends end when the test fires their latch. The coroutines begin to run as soon as
 * they are called, so a test can start some, check the state, then advance, cancel or answer and
 * check again on the next line. Cancellation travels down from a scope or parent token and comes
 * back out of the awaited result as a CancellationError. Order is checked through lists of events
 * that the coroutines append to as they go.
 */
#include "Platform/Tasks.h"
#include "support/AsyncTest.h"
#include "support/VirtualClock.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {
// Tasks of one command, each sending to "one" and then "two"; a send ends
// when the test answers it (or its token is cancelled).
struct Sends {
    // What the tasks did, in order: "a one" as a send starts, "a stops" when a task finds itself
    // superseded, "a ends" after both sends.
    QStringList events;
    QHash<QString, std::shared_ptr<Latch>> answers; // by "task speaker"

    // The latch is taken by value, so the waiting coroutine's own frame keeps it alive whatever
    // becomes of the entry in answers.
    static QCoro::Task<void> answered(std::shared_ptr<Latch> answer) { co_await *answer; }
    auto task(const QString &name)
    {
        // A coroutine lambda reads its captures through the lambda object, so that object has to
        // live until the coroutine ends. It also holds this: the Sends must outlive its tasks, and
        // the tests declare it before the LatestTask, so that it is destroyed after it.
        return [this, name](LatestTask::Run run) -> QCoro::Task<void> {
            const QStringList speakers{QStringLiteral("one"), QStringLiteral("two")};
            for (const QString &speaker : speakers) {
                // Asked before a send and not during one: a superseded task lets its current send
                // finish, then gives up, so "a one" can be followed by "a stops" but not by "a
                // two".
                if (!run.isLatest()) {
                    events.append(name + QStringLiteral(" stops"));
                    co_return;
                }
                const QString send = name + QLatin1Char(' ') + speaker;
                events.append(send);
                auto answer = std::make_shared<Latch>();
                // Stored before the wait begins, so answer() finds the latch once the send is in
                // events. A second task of the same name would replace the entry, so the names
                // within a test have to differ.
                answers.insert(send, answer);
                // The latch knows nothing of the token, so cancellable ends the wait for it. The
                // CancellationError then leaves the loop, and neither "stops" nor "ends" is
                // logged.
                QCoro::Task<void> waiting = cancellable(answered(answer), run.token);
                co_await waiting;
            }
            events.append(name + QStringLiteral(" ends"));
        };
    }
    // The send must have started already: for an unknown name value() gives a null pointer.
    void answer(const QString &send) { answers.value(send)->fire(); }
};
} // namespace

class TasksTest : public QObject {
    Q_OBJECT
private slots:
    void virtualSleepsWakeInDeadlineOrder()
    {
        VirtualClock clock;
        const QDateTime start = clock.now();
        QStringList woke;
        QList<qint64> at;
        auto sleeper = [&](QString name, std::chrono::milliseconds delay) -> QCoro::Task<void> {
            co_await clock.sleep(delay);
            woke.append(name);
            at.append(start.msecsTo(clock.now()));
        };
        auto a = sleeper(QStringLiteral("a"), 300ms);
        auto b = sleeper(QStringLiteral("b"), 100ms);
        auto c = sleeper(QStringLiteral("c"), 300ms);
        auto d = sleeper(QStringLiteral("d"), 5000ms);
        QVERIFY(woke.isEmpty());
        // One millisecond short of the deadline of a and c, so b alone, due at 100, has woken.
        clock.advance(299ms);
        QCOMPARE(woke, QStringList{QStringLiteral("b")});
        clock.advance(1ms);
        // a and c share the deadline of 300 ms and wake in the order in which they went to sleep;
        // d, due at 5000, is the one sleeper left.
        QCOMPARE(woke, (QStringList{"b", "a", "c"}));
        // A sleeper sees the clock at its own deadline and not at the end of the advance: b reads
        // 100 although the clock was moved by 299 in one call.
        QCOMPARE(at, (QList<qint64>{100, 300, 300}));
        QCOMPARE(clock.sleepers(), 1);
        clock.advance(10s);
        QCOMPARE(woke.size(), 4);
        QCOMPARE(at.last(), 5000);
        // 299 + 1 + 10000: after waking d at 5000 the clock still goes on to the end of the
        // advance.
        QCOMPARE(start.msecsTo(clock.now()), 10300);
    }

    void sleepAgainDuringAdvanceWakesWithinTheSameAdvance()
    {
        VirtualClock clock;
        int ticks = 0;
        auto ticker = [&]() -> QCoro::Task<void> {
            for (int i = 0; i < 5; ++i) {
                co_await clock.sleep(500ms);
                ++ticks;
            }
        };
        auto task = ticker();
        // The wakes at 500, 1000 and 1500 fall within 1600 ms. Were the second sleep counted from
        // the end of the advance, it would be due at 2100 and there would be one tick. The next
        // advance reaches 2600 and takes in the wakes at 2000 and 2500.
        clock.advance(1600ms);
        QCOMPARE(ticks, 3);
        clock.advance(1s);
        QCOMPARE(ticks, 5);
    }

    void cancellingWakesASleeperWithTheCancellationError()
    {
        VirtualClock clock;
        auto handle = TaskHandle<int>::start([&](CancelToken token) -> QCoro::Task<int> {
            co_await clock.sleep(10s, token);
            co_return 1;
        });
        QVERIFY(!handle.isFinished());
        // The sleeper is resumed before cancel() returns: the handle is finished and the clock has
        // no sleeper left, though no time has passed.
        handle.cancel();
        QVERIFY(handle.isFinished());
        QCOMPARE(clock.sleepers(), 0);
        QVERIFY_THROWS_EXCEPTION(CancellationError, awaitTask(handle.result()));
    }

    void aTaskAwaitedByTwoCallersCompletesBoth()
    {
        VirtualClock clock;
        int bodyRuns = 0;
        auto shared = TaskHandle<QString>::start([&](CancelToken token) -> QCoro::Task<QString> {
            ++bodyRuns;
            co_await clock.sleep(1s, token);
            co_return QStringLiteral("done");
        });
        QStringList results;
        auto caller = [&](TaskHandle<QString> handle) -> QCoro::Task<void> {
            results.append(co_await handle.result());
        };
        auto first = caller(shared);
        auto second = caller(shared);
        QVERIFY(results.isEmpty());
        clock.advance(1s);
        QCOMPARE(results, (QStringList{"done", "done"}));
        // Copies of a handle share one task, so passing it by value to two callers does not run
        // the body again.
        QCOMPARE(bodyRuns, 1);
        // A late caller gets the stored value at once.
        QCOMPARE(awaitTask(shared.result()), QStringLiteral("done"));
        QVERIFY(shared == shared);
        QVERIFY(!(shared == TaskHandle<QString>()));
    }

    void bothCallersSeeTheError()
    {
        auto failing = TaskHandle<int>::start([](CancelToken) -> QCoro::Task<int> {
            // The co_return below is not reached, but it makes the lambda a coroutine, so the
            // error is kept in the task and does not escape from start().
            throw std::runtime_error("boom");
            co_return 0;
        });
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(failing.result()));
        // The first await does not use the error up; it is thrown again for a later caller.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(failing.result()));
    }

    void aScopeCancelsItsChildrenAndWaitsForThem()
    {
        VirtualClock clock;
        QStringList events;
        auto scope = std::make_unique<TaskScope>();
        auto child = [&](QString name) {
            // The name is copied, because the parameter of the outer lambda is gone once that
            // returns; the clock and events belong to the test and are used by reference.
            return [&, name](CancelToken token) -> QCoro::Task<void> {
                try {
                    co_await clock.sleep(1h, token);
                    events.append(name + QStringLiteral(" woke"));
                } catch (const CancellationError &) {
                    events.append(name + QStringLiteral(" cancelled"));
                    // Thrown on, so that the cancellation reaches the task's result and does not
                    // turn into a normal end here.
                    throw;
                }
            };
        };
        auto one = scope->start(child(QStringLiteral("one")));
        auto two = scope->start(child(QStringLiteral("two")));
        // A detached task is not reached by the scope.
        auto detached = startDetached([&](CancelToken token) -> QCoro::Task<void> {
            co_await clock.sleep(2h, token);
            events.append(QStringLiteral("detached woke"));
        });
        bool joined = false;
        auto joiner = [&]() -> QCoro::Task<void> {
            co_await scope->join();
            joined = true;
        };
        auto join = joiner();
        QVERIFY(!joined);
        // Both children wake and finish in the order they were started, and the join completes
        // after them, all before cancel() returns; the clock has not moved.
        scope->cancel();
        QVERIFY(joined);
        QCOMPARE(events, (QStringList{"one cancelled", "two cancelled"}));
        QVERIFY(one.isCancelled() && two.isCancelled());
        QVERIFY(!detached.isCancelled());
        clock.advance(2h);
        QCOMPARE(events.last(), QStringLiteral("detached woke"));
    }

    void aChildTokenFollowsItsParentOnly()
    {
        auto parent = CancelToken::create();
        auto child = parent.child();
        auto sibling = parent.child();
        // A child's cancellation goes neither up to the parent nor across to the sibling; the
        // parent's, further down, does reach the sibling.
        child.cancel();
        QVERIFY(child.isCancelled());
        QVERIFY(!parent.isCancelled());
        QVERIFY(!sibling.isCancelled());
        parent.cancel();
        QVERIFY(sibling.isCancelled());
        // A callback registered after the fact runs at once; a dropped
        // registration never runs.
        int ran = 0;
        auto late = parent.onCancel([&] { ++ran; });
        QCOMPARE(ran, 1);
        auto other = CancelToken::create();
        {
            // The registration lives until the end of this block, and its destruction withdraws
            // the callback, so the count stays at 1. Whoever wants the callback has to keep the
            // returned object.
            auto registration = other.onCancel([&] { ++ran; });
        }
        other.cancel();
        QCOMPARE(ran, 1);
    }

    void cancellableStopsWaitingForAnOperationThatIgnoresCancellation()
    {
        Latch never;
        auto stubborn = [&]() -> QCoro::Task<int> {
            co_await never;
            co_return 7;
        };
        // The operation does not look at the token, so cancellable gives up waiting in its place:
        // the handle finishes while the coroutine is still suspended on the latch.
        auto handle = TaskHandle<int>::start(
            [&](CancelToken token) { return cancellable(stubborn(), token); });
        QVERIFY(!handle.isFinished());
        handle.cancel();
        QVERIFY(handle.isFinished());
        QVERIFY_THROWS_EXCEPTION(CancellationError, awaitTask(handle.result()));
        never.fire(); // the late result goes nowhere

        auto quick = [](int value) -> QCoro::Task<int> { co_return value; };
        QCOMPARE(awaitTask(cancellable(quick(3), CancelToken::create())), 3);
        auto failing = []() -> QCoro::Task<void> {
            throw std::runtime_error("boom");
            co_return;
        };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(cancellable(failing(), {})));
    }

    // A task started while another sends waits for that send to end; the
    // other then stops before its next send, and a task superseded while it
    // waited never runs.
    void theLatestTaskWinsAndWaitsForTheSendBefore()
    {
        Sends sends;
        LatestTask tasks;
        const auto a = tasks.start(sends.task(QStringLiteral("a")));
        const auto b = tasks.start(sends.task(QStringLiteral("b")));
        const auto c = tasks.start(sends.task(QStringLiteral("c")));
        QCOMPARE(sends.events, QStringList{"a one"});
        QVERIFY(tasks.isBusy());

        // One answer moves three tasks: a ends its send and stops before the second, b, superseded
        // while it waited, finishes without an event, and c starts its first send.
        sends.answer(QStringLiteral("a one"));
        QCOMPARE(sends.events, (QStringList{"a one", "a stops", "c one"}));
        QVERIFY(a.isFinished() && b.isFinished() && !c.isFinished());
        sends.answer(QStringLiteral("c one"));
        sends.answer(QStringLiteral("c two"));
        QCOMPARE(sends.events, (QStringList{"a one", "a stops", "c one", "c two", "c ends"}));
        QVERIFY(!tasks.isBusy());

        // Once the one before has ended, a new task starts at once.
        tasks.start(sends.task(QStringLiteral("d")));
        QCOMPARE(sends.events.last(), QStringLiteral("d one"));
        sends.answer(QStringLiteral("d one"));
        sends.answer(QStringLiteral("d two"));
        QVERIFY(!tasks.isBusy());
    }

    // Superseding leaves the send in flight alone; stop() cancels the latest
    // task's, and the parent's cancellation every task's.
    void stoppingCancelsTheLatestTask()
    {
        Sends sends;
        LatestTask tasks;
        const auto parent = CancelToken::create();
        const auto a = tasks.start(sends.task(QStringLiteral("a")), parent);
        const auto b = tasks.start(sends.task(QStringLiteral("b")), parent);
        QVERIFY(!a.isCancelled());
        tasks.stop();
        QVERIFY(b.isFinished());
        // Busy speaks of the latest task alone: a is still waiting for its answer, yet with b
        // stopped this is false.
        QVERIFY(!tasks.isBusy());
        QVERIFY(!a.isCancelled() && !a.isFinished());

        parent.cancel();
        QVERIFY(a.isFinished());
        QVERIFY_THROWS_EXCEPTION(CancellationError, awaitTask(a.result()));
        QCOMPARE(sends.events, QStringList{"a one"});
        sends.answer(QStringLiteral("a one")); // the late answer goes nowhere
    }

    // Keyed, a task overtakes only the tasks of its own key: another key's
    // task starts at once, beside the one on its way, and goes on to its end;
    // each key is busy while its own latest task runs.
    void aTaskOvertakesOnlyItsOwnKey()
    {
        Sends sends;
        LatestTaskPerKey<QString> tasks;
        const QString kitchen = QStringLiteral("kitchen");
        const QString den = QStringLiteral("den");
        tasks.start(kitchen, sends.task(QStringLiteral("a")));
        tasks.start(den, sends.task(QStringLiteral("x")));
        QCOMPARE(sends.events, (QStringList{"a one", "x one"}));
        QVERIFY(tasks.isBusy(kitchen) && tasks.isBusy(den));

        tasks.start(kitchen, sends.task(QStringLiteral("b")));
        // In the kitchen this answer makes a stop and lets b begin. In the den x has no newer task
        // behind it, so it goes through both of its sends.
        sends.answer(QStringLiteral("a one"));
        sends.answer(QStringLiteral("x one"));
        sends.answer(QStringLiteral("x two"));
        QCOMPARE(sends.events, (QStringList{"a one", "x one", "a stops", "b one", "x two", "x ends"}));
        QVERIFY(tasks.isBusy(kitchen) && !tasks.isBusy(den));
        sends.answer(QStringLiteral("b one"));
        sends.answer(QStringLiteral("b two"));
        QCOMPARE(sends.events.last(), QStringLiteral("b ends"));
        QVERIFY(!tasks.isBusy(kitchen));
    }

    void theSerialQueueRunsTurnsInOrder()
    {
        VirtualClock clock;
        SerialQueue queue;
        QStringList order;
        auto job = [&](QString name, std::chrono::milliseconds hold) -> QCoro::Task<void> {
            // The turn is held by a named variable, so it lasts until the coroutine ends and
            // covers the sleep; an unnamed result would be gone before the first event.
            auto turn = co_await queue.acquire();
            order.append(name + QStringLiteral(" in"));
            co_await clock.sleep(hold);
            order.append(name + QStringLiteral(" out"));
        };
        auto a = job(QStringLiteral("a"), 300ms);
        auto b = job(QStringLiteral("b"), 100ms);
        auto c = job(QStringLiteral("c"), 100ms);
        // One after another the holds end at 300, 400 and 500 ms, well within this second. Side by
        // side, b would be out before a.
        clock.advance(1s);
        QCOMPARE(order, (QStringList{"a in", "a out", "b in", "b out", "c in", "c out"}));
    }
};

QTEST_GUILESS_MAIN(TasksTest)
#include "tst_tasks.moc"
