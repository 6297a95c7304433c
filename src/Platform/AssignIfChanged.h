#pragma once

#include <utility>

// Stores `value` in `field` when the two differ and says whether it did: the
// one test behind every "announce only a real change" setter.
template <typename T, typename U>
bool assignIfChanged(T &field, U &&value)
{
    if (field == value)
        return false;
    field = std::forward<U>(value);
    return true;
}
