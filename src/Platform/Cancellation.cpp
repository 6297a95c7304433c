/*
 * Cancellation runs through one shared state per token: a flag plus callbacks keyed by increasing
 * id. Registrations refer to that state weakly, so holding one doesn't keep a token alive, and
 * dropping one removes its callback. A child is an ordinary token whose cancel is registered as a
 * callback on its parent.
 */
#include "Platform/Cancellation.h"

#include <vector>

struct CancelToken::State {
    bool cancelled = false;
    int nextId = 1;
    std::map<int, std::function<void()>> callbacks;
    Registration parentLink; // keeps a child linked to its parent
};

CancelToken::Registration::Registration(Registration &&other) noexcept
    : m_state(std::move(other.m_state)), m_id(other.m_id)
{
    other.m_id = 0;
}

CancelToken::Registration &CancelToken::Registration::operator=(Registration &&other) noexcept
{
    if (this != &other) {
        reset();
        m_state = std::move(other.m_state);
        m_id = other.m_id;
        other.m_id = 0;
    }
    return *this;
}

CancelToken::Registration::~Registration() { reset(); }

void CancelToken::Registration::reset()
{
    // Once the state is gone or the callback has run, there is nothing to erase and this does
    // nothing.
    if (auto state = m_state.lock())
        state->callbacks.erase(m_id);
    m_state.reset();
    m_id = 0;
}

CancelToken CancelToken::create() { return CancelToken(std::make_shared<State>()); }

CancelToken CancelToken::child() const
{
    CancelToken token = create();
    if (m_state) {
        std::weak_ptr<State> weakChild = token.m_state;
        // The callback holds the child weakly, and a dying child unregisters itself through
        // parentLink. With a cancelled parent, onCancel cancels the child right here.
        token.m_state->parentLink = onCancel([weakChild] {
            if (auto child = weakChild.lock())
                CancelToken(child).cancel();
        });
    }
    return token;
}

bool CancelToken::isCancelled() const { return m_state && m_state->cancelled; }

void CancelToken::throwIfCancelled() const
{
    if (isCancelled())
        throw CancellationError();
}

void CancelToken::cancel() const
{
    if (!m_state || m_state->cancelled)
        return;
    auto keepAlive = m_state;
    // Set before any callback runs, so a nested cancel() returns at once and a late onCancel()
    // calls back immediately.
    keepAlive->cancelled = true;
    // Callbacks may resume coroutines that register or drop other callbacks,
    // so run from a snapshot and skip those removed meanwhile.
    std::vector<int> ids;
    for (const auto &entry : keepAlive->callbacks)
        ids.push_back(entry.first);
    for (int id : ids) {
        // With ids 1, 2, 3, if callback 1 resets registration 2, only 3 still runs.
        auto it = keepAlive->callbacks.find(id);
        if (it == keepAlive->callbacks.end())
            continue;
        auto callback = std::move(it->second);
        keepAlive->callbacks.erase(it);
        callback();
    }
}

CancelToken::Registration CancelToken::onCancel(std::function<void()> callback) const
{
    Registration registration;
    if (!m_state)
        return registration;
    if (m_state->cancelled) {
        callback();
        return registration;
    }
    const int id = m_state->nextId++;
    m_state->callbacks.emplace(id, std::move(callback));
    registration.m_state = m_state;
    registration.m_id = id;
    return registration;
}
