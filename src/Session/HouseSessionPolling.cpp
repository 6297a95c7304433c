// The 0.5 s clock: the shown position and the periodic re-reads.
#include "Session/HouseSession.h"

#include <algorithm>

using namespace std::chrono_literals;

// Runs a half-second loop that moves the shown position and re-reads the house at intervals.
// startClock replaces the running loop, if there is one, and does nothing while polling is off;
// runClock hands each tick to advanceDemo in preview or to advanceLive in a ready session.
// setPollingEnabled stops the loop or starts it again together with a playback read.
void HouseSession::startClock()
{
    if (m_clockTask) {
        m_clockTask.cancel();
        m_clockTask = {};
    }
    if (!m_pollingEnabled)
        return;
    auto task = TaskHandle<void>::start([this](CancelToken token) { return runClock(token); }, m_lifetime);
    // A task that has ended already is not kept, so it does not pass for a running clock.
    if (!task.isFinished())
        m_clockTask = task;
}

QCoro::Task<void> HouseSession::runClock(CancelToken token)
{
    qint64 tick = 0;
    for (;;) {
        if (token.isCancelled())
            co_return;
        try {
            co_await m_clock.sleep(500ms, token);
        } catch (const CancellationError &) {
            co_return;
        }
        ++tick;
        if (m_demo) {
            advanceDemo();
        } else if (m_phase == Phase::ready) {
            advanceLive();
            // A re-read under way finishes even when the clock is stopped
            // meanwhile; only the session going away cuts it short.
            const qint64 every = m_guest ? 6 : 30;
            // Counted in ticks of 0.5 s: 6 is 3 s for a guest and 30 is 15 s otherwise. The loop
            // waits for the re-read, so no ticks pass meanwhile.
            if (tick % every == 0) {
                if (m_house.groups.isEmpty())
                    co_await refresh(m_lifetime);
                else
                    co_await refreshPlayback(m_lifetime);
            }
        }
        if (token.isCancelled())
            co_return;
    }
}

void HouseSession::advanceLive()
{
    if (!m_isPlaying)
        return;
    // Worked out from the last stamp instead of added up, so late ticks cause no drift: stamped at
    // 48000 and read 1500 ms later, it gives 49500.
    qint64 position = m_playbackClock.positionMillis;
    if (m_playbackClock.playing) {
        const qint64 elapsed = std::max<qint64>(0, m_playbackClock.updatedAt.msecsTo(m_clock.now()));
        position += elapsed;
    }
    if (m_durationMillis > 0)
        position = std::min(position, m_durationMillis);
    setPositionMillis(position);
}

void HouseSession::setPollingEnabled(bool enabled)
{
    if (enabled == m_pollingEnabled)
        return;
    StateBatch batch(*this);
    // Set before startClock is called below, which returns early while this is false.
    assign(m_pollingEnabled, enabled, &HouseSession::pollingEnabledChanged);
    if (!enabled)
        setAdjustingGroupVolume(false);
    if (m_clockTask) {
        m_clockTask.cancel();
        m_clockTask = {};
    }
    if (enabled && m_phase == Phase::ready && !m_isBootstrapping) {
        startClock();
        startDetachedPlaybackRead();
    }
}
