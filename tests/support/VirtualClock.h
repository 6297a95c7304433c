#pragma once

#include "Platform/Clock.h"
#include "Platform/Tasks.h"

#include <map>
#include <memory>

// A clock whose time moves only when a test says so. Sleepers wake in the
// order of their deadlines (ties in the order they fell asleep), each with
// `now()` at its own deadline, synchronously inside `advance`.
class VirtualClock : public Clock {
public:
    explicit VirtualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));

    QDateTime now() const override { return m_now; }
    QCoro::Task<void> sleep(std::chrono::milliseconds duration, CancelToken cancel = {}) override;

    void advance(std::chrono::milliseconds duration);
    void advanceSeconds(double seconds) { advance(std::chrono::milliseconds(qint64(seconds * 1000))); }
    void setNow(const QDateTime &moment) { m_now = moment; }
    int sleepers() const { return int(m_sleepers.size()); }

private:
    QDateTime m_now;
    quint64 m_sequence = 0;
    std::map<std::pair<qint64, quint64>, std::shared_ptr<Latch>> m_sleepers;
};
