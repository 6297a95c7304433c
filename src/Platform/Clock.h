#pragma once

#include "Platform/Cancellation.h"

#include <QCoroTask>
#include <QDateTime>

#include <chrono>

// The source of "now" and of every delay. Production code uses the system
// clock; tests pass a virtual clock and move time by hand.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Suspends for `duration`; throws CancellationError when `cancel` fires
    // first (or has already fired).
    virtual QCoro::Task<void> sleep(std::chrono::milliseconds duration, CancelToken cancel = {}) = 0;

    static Clock &system();
};

class SystemClock : public Clock {
public:
    QDateTime now() const override;
    QCoro::Task<void> sleep(std::chrono::milliseconds duration, CancelToken cancel = {}) override;
};

// Seconds since 1 January 2001 00:00:00 UTC, the reference date of stored records.
double secondsSinceReferenceDate(const QDateTime &moment);
QDateTime dateFromReferenceSeconds(double seconds);
