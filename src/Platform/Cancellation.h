#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <map>
#include <memory>

// Thrown when a cancelled task reaches a cancellation check or has its
// network reply aborted. Views never show it.
class CancellationError : public std::exception {
public:
    const char *what() const noexcept override { return "cancelled"; }
};

// A shared cancellation flag. Copies share one state; a default-made token
// has no state and can never be cancelled. Cancelling runs the registered
// callbacks once, on the thread that cancels (the main thread here).
class CancelToken {
    struct State;

public:
    // Keeps a callback registered for as long as it lives.
    class Registration {
    public:
        Registration() = default;
        Registration(Registration &&other) noexcept;
        Registration &operator=(Registration &&other) noexcept;
        Registration(const Registration &) = delete;
        Registration &operator=(const Registration &) = delete;
        ~Registration();
        void reset();

    private:
        friend class CancelToken;
        std::weak_ptr<State> m_state;
        int m_id = 0;
    };

    CancelToken() = default;
    static CancelToken create();

    // A new token that is cancelled when this one is (and may be cancelled alone).
    CancelToken child() const;

    bool isCancelled() const;
    bool canBeCancelled() const { return bool(m_state); }
    void throwIfCancelled() const;
    void cancel() const;

    // Runs `callback` when the token is cancelled; at once when it already is.
    [[nodiscard]] Registration onCancel(std::function<void()> callback) const;

    bool operator==(const CancelToken &other) const { return m_state == other.m_state; }

private:
    explicit CancelToken(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
};
