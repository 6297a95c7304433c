/*
 * Turns each sleep into a latch filed under its deadline, which advance() or a cancellation
 * removes and fires.
 */
#include "support/VirtualClock.h"

VirtualClock::VirtualClock(QDateTime start) : m_now(std::move(start)) {}

QCoro::Task<void> VirtualClock::sleep(std::chrono::milliseconds duration, CancelToken cancel)
{
    cancel.throwIfCancelled();
    auto latch = std::make_shared<Latch>();
    // The sequence number keeps equal deadlines apart; a negative duration counts as zero.
    const auto key = std::make_pair(m_now.toMSecsSinceEpoch() + std::max<qint64>(0, duration.count()), m_sequence++);
    m_sleepers.emplace(key, latch);
    auto registration = cancel.onCancel([this, key, latch] {
        m_sleepers.erase(key);
        latch->fire();
    });
    co_await *latch;
    cancel.throwIfCancelled();
}

void VirtualClock::advance(std::chrono::milliseconds duration)
{
    const qint64 target = m_now.toMSecsSinceEpoch() + duration.count();
    while (!m_sleepers.empty() && m_sleepers.begin()->first.first <= target) {
        auto entry = m_sleepers.begin();
        auto latch = entry->second;
        m_now = QDateTime::fromMSecsSinceEpoch(entry->first.first, Qt::UTC);
        // Removed before firing, as the woken task may sleep again at once: advancing 10 s wakes a
        // 4 s loop at 4 and 8.
        m_sleepers.erase(entry);
        latch->fire();
    }
    m_now = QDateTime::fromMSecsSinceEpoch(target, Qt::UTC);
}
