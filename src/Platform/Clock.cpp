/*
 * Supplies real UTC time and cancellable delays, and converts between dates and seconds counted
 * from one fixed reference date.
 */
#include "Platform/Clock.h"

#include "Platform/Tasks.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

Clock &Clock::system()
{
    static SystemClock clock;
    return clock;
}

QDateTime SystemClock::now() const { return QDateTime::currentDateTimeUtc(); }

QCoro::Task<void> SystemClock::sleep(std::chrono::milliseconds duration, CancelToken cancel)
{
    cancel.throwIfCancelled();
    // The timer and the cancel callback fire this same latch, so whichever comes first resumes the
    // coroutine.
    auto latch = std::make_shared<Latch>();
    auto *timer = new QTimer;
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [latch] { latch->fire(); });
    auto registration = cancel.onCancel([latch] { latch->fire(); });
    timer->start(std::max<std::chrono::milliseconds>(duration, std::chrono::milliseconds(0)));
    co_await *latch;
    timer->stop();
    timer->deleteLater();
    // Waking looks the same from either source, so the token is asked again: a cancelled sleep
    // throws here, an elapsed one returns.
    cancel.throwIfCancelled();
}

static const QDateTime &referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

double secondsSinceReferenceDate(const QDateTime &moment)
{
    return double(referenceDate().msecsTo(moment)) / 1000.0;
}

QDateTime dateFromReferenceSeconds(double seconds)
{
    // NaN and infinities have no millisecond count and give a null date; 1.5 becomes 1500 ms.
    if (!std::isfinite(seconds))
        return {};
    // About 31,700 years either way: far beyond any real date, and the
    // milliseconds still fit in 64 bits.
    constexpr double farthest = 1e12;
    return referenceDate().addMSecs(qint64(std::llround(std::clamp(seconds, -farthest, farthest) * 1000.0)));
}
