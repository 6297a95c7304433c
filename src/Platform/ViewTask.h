#pragma once

#include "Platform/Tasks.h"

#include <optional>
#include <utility>

// Async work owned by a view. Keep one as a member of the widget:
//
//   ViewTask m_load;
//   m_load.start([self = QPointer(this)](CancelToken cancel) -> QCoro::Task<void> {
//       auto data = co_await fetch(cancel);      // throws CancellationError once cancelled
//       if (!self) co_return;                     // always check before touching the widget
//       self->show(data);
//   });
//
// Starting again cancels the task before; destroying the ViewTask (with its
// widget) cancels what still runs. Cancelling aborts the body's network
// replies through its token; code after a co_await must still check a
// QPointer, because a body may resume once more to see the cancellation.
// Work that should outlive the view (an Apply, a Play) is not a ViewTask: it
// captures only the session or the model and is started with startDetached.
class ViewTask {
public:
    ViewTask() = default;
    ViewTask(const ViewTask &) = delete;
    ViewTask &operator=(const ViewTask &) = delete;
    ~ViewTask() { cancel(); }

    template <typename Body>
    TaskHandle<void> start(Body &&body)
    {
        cancel();
        m_handle = TaskHandle<void>::start(std::forward<Body>(body));
        return m_handle;
    }

    void cancel()
    {
        m_handle.cancel();
        m_handle = {};
    }

    bool isRunning() const { return m_handle.isValid() && !m_handle.isFinished(); }
    TaskHandle<void> handle() const { return m_handle; }

private:
    TaskHandle<void> m_handle;
};

// A view task tied to a key: `run(key, body)` starts the body when no task
// ran for an equal key yet, and cancels and restarts it when the key changes
// (the artwork URL, the chosen room). `reset()` cancels and forgets the key,
// so the next `run` starts again (a view that hides calls it). Cancelled
// with its owner.
template <typename Key>
class KeyedTask {
public:
    KeyedTask() = default;
    KeyedTask(const KeyedTask &) = delete;
    KeyedTask &operator=(const KeyedTask &) = delete;
    ~KeyedTask() { reset(); }

    // True when a new task started.
    template <typename Body>
    bool run(const Key &key, Body &&body)
    {
        if (m_key && *m_key == key && m_task.handle().isValid())
            return false;
        m_key = key;
        m_task.start(std::forward<Body>(body));
        return true;
    }

    void reset()
    {
        m_task.cancel();
        m_key.reset();
    }

    const std::optional<Key> &key() const { return m_key; }
    bool isRunning() const { return m_task.isRunning(); }
    TaskHandle<void> handle() const { return m_task.handle(); }

private:
    ViewTask m_task;
    std::optional<Key> m_key;
};
