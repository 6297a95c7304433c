#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <variant>

// What awaiting a task gave: its value, or the error it threw. For code that
// goes on after a failure and decides later what to say about it.
template <typename T>
struct Attempt {
    std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
    std::exception_ptr failure;
};

template <typename T>
QCoro::Task<Attempt<T>> attempt(QCoro::Task<T> task)
{
    Attempt<T> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            outcome.value = std::monostate{};
        } else {
            outcome.value = co_await task;
        }
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}
