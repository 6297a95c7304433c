#pragma once

#include "Platform/Cancellation.h"

#include <QCoroTask>

#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// Values returned from coroutines
//
// QCoro 0.8's Task<T>::return_value has a `template <typename U> void
// return_value(U &&value)` that does `mValue = std::move(value)` whatever U
// is. For `co_return m_cache;` U is a non-const lvalue reference, so the
// member is moved into the task's result and left empty: the next call
// returns (and the object keeps) nothing. The same holds for anything that
// outlives the coroutine: an element of a kept container, `*m_optional`,
// `self->m_value`, a captured variable of a lambda that runs more than once,
// a non-const reference parameter.
//
// The rule: a coroutine returns kept state as a copy, `co_return
// copyOf(m_cache);` or through a local (`QString kept = m_cache; co_return
// kept;`). Locals and by-value parameters may be returned by name; they die
// with the coroutine. tools/check-co-return, run by ./test, fails on a
// `co_return` of a member or of state through this, self, d, state or shared
// by name; what it cannot see by name (a reference bound to kept state, a
// public field of a fake) the rule still covers.
template <typename T>
std::remove_cvref_t<T> copyOf(const T &value)
{
    return value;
}

// A one-shot event a coroutine can wait on. `fire()` resumes every waiter
// directly, in the order they started waiting; waiting after it fired does not
// suspend.
class Latch {
public:
    bool isFired() const { return m_fired; }
    void fire()
    {
        if (m_fired)
            return;
        m_fired = true;
        auto waiters = std::move(m_waiters);
        m_waiters.clear();
        for (auto handle : waiters)
            handle.resume();
    }

    auto operator co_await() noexcept
    {
        struct Awaiter {
            Latch &latch;
            bool await_ready() const noexcept { return latch.m_fired; }
            void await_suspend(std::coroutine_handle<> handle) { latch.m_waiters.push_back(handle); }
            void await_resume() const noexcept {}
        };
        return Awaiter{*this};
    }

private:
    bool m_fired = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};

namespace detail {
template <typename> struct TaskValue;
template <typename T> struct TaskValue<QCoro::Task<T>> { using type = T; };
template <typename Body>
using BodyValue = typename TaskValue<std::remove_cvref_t<std::invoke_result_t<Body, CancelToken>>>::type;

struct TaskStateBase {
    CancelToken token;
    Latch finished;
    std::exception_ptr error;
};
} // namespace detail

// A started task: runs its body at once with its own cancellation token,
// can be cancelled, awaited by several callers (each gets the result or the
// error), and compared by identity. A task started without a parent token is
// detached: no caller's cancellation reaches it.
template <typename T = void>
class TaskHandle {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    struct State : detail::TaskStateBase {
        std::function<QCoro::Task<T>(CancelToken)> body;
        std::optional<Value> value;
    };

public:
    TaskHandle() = default;

    template <typename Body>
    static TaskHandle start(Body &&body, const CancelToken &parent = {})
    {
        TaskHandle handle;
        handle.d = std::make_shared<State>();
        handle.d->token = parent.canBeCancelled() ? parent.child() : CancelToken::create();
        // The body is kept in the state so that a lambda's captures outlive
        // the coroutine that runs from it.
        handle.d->body = std::forward<Body>(body);
        run(handle.d);
        return handle;
    }

    bool isValid() const { return bool(d); }
    explicit operator bool() const { return isValid(); }
    bool isFinished() const { return d && d->finished.isFired(); }
    bool isCancelled() const { return d && d->token.isCancelled(); }
    CancelToken token() const { return d ? d->token : CancelToken(); }
    void cancel() const
    {
        if (d)
            d->token.cancel();
    }

    // Waits for the task; returns its value or rethrows its error.
    QCoro::Task<T> result() const
    {
        auto state = d;
        if (!state)
            throw CancellationError();
        co_await state->finished;
        if (state->error)
            std::rethrow_exception(state->error);
        if constexpr (!std::is_void_v<T>) {
            // Several callers may await the same result: each gets a copy.
            co_return copyOf(*state->value);
        }
    }

    std::shared_ptr<detail::TaskStateBase> state() const { return d; }

    bool operator==(const TaskHandle &other) const { return d == other.d; }

private:
    static QCoro::Task<void> run(std::shared_ptr<State> state)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await state->body(state->token);
                state->value = std::monostate{};
            } else {
                state->value = co_await state->body(state->token);
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->body = nullptr;
        state->finished.fire();
    }

    std::shared_ptr<State> d;
};

// Awaits `task` until it finishes or `cancel` fires, whichever comes first;
// on cancellation it throws CancellationError at once and the task's late
// result is dropped. For operations that do not take a token themselves.
template <typename T>
QCoro::Task<T> cancellable(QCoro::Task<T> task, CancelToken cancel)
{
    struct State {
        Latch done;
        std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
        std::exception_ptr error;
    };
    cancel.throwIfCancelled();
    auto state = std::make_shared<State>();
    auto runner = [](QCoro::Task<T> inner, std::shared_ptr<State> shared) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await inner;
                shared->value = std::monostate{};
            } else {
                shared->value = co_await inner;
            }
        } catch (...) {
            shared->error = std::current_exception();
        }
        shared->done.fire();
    };
    runner(std::move(task), state);
    auto registration = cancel.onCancel([state] { state->done.fire(); });
    co_await state->done;
    cancel.throwIfCancelled();
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>) {
        T copy = std::move(*state->value);
        co_return copy;
    }
}

// Starts a task that no caller's cancellation reaches.
template <typename Body>
auto startDetached(Body &&body)
{
    return TaskHandle<detail::BodyValue<Body>>::start(std::forward<Body>(body));
}

// Owns child tasks: cancelling the scope cancels every child, `join()` waits
// for all of them (their errors stay with them), and destroying the scope
// cancels what still runs.
class TaskScope {
public:
    explicit TaskScope(const CancelToken &parent = {})
        : m_token(parent.canBeCancelled() ? parent.child() : CancelToken::create())
    {
    }
    TaskScope(const TaskScope &) = delete;
    TaskScope &operator=(const TaskScope &) = delete;
    ~TaskScope() { m_token.cancel(); }

    template <typename Body>
    auto start(Body &&body)
    {
        auto handle = TaskHandle<detail::BodyValue<Body>>::start(std::forward<Body>(body), m_token);
        m_children.push_back(handle.state());
        return handle;
    }

    void cancel() { m_token.cancel(); }
    CancelToken token() const { return m_token; }

    QCoro::Task<void> join()
    {
        auto children = m_children;
        for (const auto &child : children)
            co_await child->finished;
    }

private:
    CancelToken m_token;
    std::vector<std::shared_ptr<detail::TaskStateBase>> m_children;
};

// Runs the tasks of one command given again and again (mute, unmute, mute…)
// so that the latest wins. Starting a task supersedes the one before: that
// one stops at its next check or wait, but the request it has in flight runs
// to its end (aborted, it would leave unknown whether the receiver took it
// and when). The new task's body starts only once the one before has ended,
// so the requests of two tasks never overlap and reach each receiver in the
// order the tasks were started; a task superseded before its body started
// never runs it. Only the latest task may report what came of it.
class LatestTask {
public:
    struct Run {
        // For the requests: cancelled with the parent and by stop() only.
        CancelToken token;
        // For waits and the checks between requests: cancelled besides as
        // soon as a later task is started.
        CancelToken whileLatest;
        bool isLatest() const { return !whileLatest.isCancelled(); }
    };

    // `body` takes a Run and gives a QCoro::Task<void>.
    template <typename Body>
    TaskHandle<void> start(Body &&body, const CancelToken &parent = {})
    {
        m_whileLatest.cancel();
        m_whileLatest = parent.canBeCancelled() ? parent.child() : CancelToken::create();
        m_latest = TaskHandle<void>::start(
            [before = m_latest.state(), whileLatest = m_whileLatest, body = std::forward<Body>(body)](
                CancelToken token) -> QCoro::Task<void> {
                if (before) {
                    QCoro::Task<void> waiting = cancellable(ended(before), token);
                    co_await waiting;
                }
                if (whileLatest.isCancelled())
                    co_return;
                const Run run{token, whileLatest};
                co_await body(run);
            },
            parent);
        return m_latest;
    }

    // Cancels the latest task, its request in flight included. A task it had
    // superseded may still be finishing its own request.
    void stop() const
    {
        m_whileLatest.cancel();
        m_latest.cancel();
    }

    // The latest task has not ended (it runs, or waits for the one before).
    bool isBusy() const { return m_latest.isValid() && !m_latest.isFinished(); }

private:
    static QCoro::Task<void> ended(std::shared_ptr<detail::TaskStateBase> task) { co_await task->finished; }

    TaskHandle<void> m_latest;
    CancelToken m_whileLatest;
};

// A LatestTask for each key (the rooms of a house, say): a task overtakes
// only the earlier tasks of its own key, and the tasks of other keys run on
// beside it, each to its end. A key whose tasks have all ended is forgotten
// when the next task starts.
template <typename Key>
class LatestTaskPerKey {
public:
    template <typename Body>
    TaskHandle<void> start(const Key &key, Body &&body, const CancelToken &parent = {})
    {
        std::erase_if(m_tasks, [](const auto &entry) { return !entry.second.isBusy(); });
        return m_tasks[key].start(std::forward<Body>(body), parent);
    }

    // The latest task of `key` has not ended.
    bool isBusy(const Key &key) const
    {
        const auto found = m_tasks.find(key);
        return found != m_tasks.end() && found->second.isBusy();
    }

private:
    std::map<Key, LatestTask> m_tasks;
};

// Runs critical sections one after another, in the order they asked.
class SerialQueue {
public:
    class Turn {
    public:
        Turn() = default;
        explicit Turn(SerialQueue *queue) : m_queue(queue) {}
        Turn(Turn &&other) noexcept : m_queue(std::exchange(other.m_queue, nullptr)) {}
        Turn &operator=(Turn &&other) noexcept
        {
            release();
            m_queue = std::exchange(other.m_queue, nullptr);
            return *this;
        }
        ~Turn() { release(); }
        void release()
        {
            if (auto queue = std::exchange(m_queue, nullptr))
                queue->next();
        }

    private:
        SerialQueue *m_queue = nullptr;
    };

    QCoro::Task<Turn> acquire()
    {
        if (!m_busy) {
            m_busy = true;
            co_return Turn(this);
        }
        auto latch = std::make_shared<Latch>();
        m_waiting.push_back(latch);
        co_await *latch;
        co_return Turn(this);
    }

private:
    void next()
    {
        if (m_waiting.empty()) {
            m_busy = false;
            return;
        }
        auto latch = m_waiting.front();
        m_waiting.pop_front();
        latch->fire();
    }

    bool m_busy = false;
    std::deque<std::shared_ptr<Latch>> m_waiting;
};

// How long an idle worker thread of ours (the global pool's, a writer's own)
// waits for more work before it ends.
inline constexpr int idleThreadExpiryMs = 2000;
