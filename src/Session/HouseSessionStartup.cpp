// Start-up, sign-in, guest mode and sign-out.
#include "Session/HouseSession.h"

#include "AppleMusic/AppleMusicSonosBridge.h"
#include "Library/SonosBrowseModel.h"
#include "Platform/Attempt.h"
#include "Session/ErrorText.h"
#include "Session/QuickPicksStore.h"
#include "Sonos/SonosAuthenticating.h"

using namespace std::chrono_literals;

// Brings the session from launch to a usable house, and lets the user sign in, use the local
// network as a guest, or sign out. Start-up tries the stored sign-in first and falls back to guest
// mode; overlapping calls wait for the same task. Signing in cancels that task and swaps the house
// only after authorization succeeds. Waiting steps check the phase, the token or a login stamp
// before they change state, so a sign-out in between wins.
QCoro::Task<void> HouseSession::bootstrap()
{
    if (m_bootstrapTask) {
        // The copy keeps the handle valid while waiting, as startUp() empties m_bootstrapTask at
        // its end.
        auto running = m_bootstrapTask;
        co_await running.result();
        co_return;
    }
    if (m_phase == Phase::ready || m_demo)
        co_return;
    setIsBootstrapping(true);
    auto task = TaskHandle<void>::start([this](CancelToken token) { return startUp(token); }, m_lifetime);
    // Start-up may finish before start() returns. It has then already emptied the member, and
    // storing the handle would leave a finished task there.
    if (!task.isFinished())
        m_bootstrapTask = task;
    co_await task.result();
}

QCoro::Task<void> HouseSession::startUp(CancelToken token)
{
    if (m_arguments.contains(QStringLiteral("-RoomwrightGuest"))) {
        co_await enterGuest();
    } else {
        bool restored = false;
        try {
            restored = co_await cancellable(m_auth->restore(), token);
        } catch (const CancellationError &) {
        }
        // Checked again because the demo or a sign-in may have begun while the stored sign-in was
        // being restored.
        if (restored && !token.isCancelled() && !m_demo && m_phase == Phase::signedOut) {
            setPhase(Phase::ready);
            co_await refresh(token);
            if (!token.isCancelled() && m_phase == Phase::ready)
                startClock();
        } else if (!token.isCancelled() && !m_demo && m_phase == Phase::signedOut) {
            co_await enterGuest();
        }
    }
    setIsBootstrapping(false);
    m_bootstrapTask = {};
}

QCoro::Task<void> HouseSession::connect()
{
    if (m_signingIn)
        co_return;
    // Otherwise start-up could go on to load a house while the user signs in.
    if (m_bootstrapTask)
        m_bootstrapTask.cancel();
    setIsBootstrapping(false);
    m_roomRefreshID = QUuid::createUuid();
    setSigningIn(true);
    const QUuid stamp = QUuid::createUuid();
    // closeHouse() replaces this stamp, so an authorization that ends after a sign-out is ignored.
    m_loginID = stamp;
    setNote(std::nullopt);
    const CancelToken token = m_lifetime;

    const std::exception_ptr failure = (co_await attempt(cancellable(m_auth->authorize(), m_lifetime))).failure;
    if (failure) {
        if (!isCancellation(failure) && m_loginID == stamp)
            setNote(QStringLiteral("Could not connect to Sonos. ") + errorDescription(failure));
    } else if (m_loginID == stamp && !token.isCancelled()) {
        // The old house is emptied only now, so a failed or cancelled sign-in leaves it as it was.
        std::optional<StateBatch> batch(std::in_place, *this);
        invalidateConnectionWork();
        leavePreview();
        leaveGuestHouse();
        emptyHouse();
        setPhase(Phase::ready);
        batch.reset();
        co_await refresh(token);
        startClock();
    }
    if (m_loginID == stamp)
        setSigningIn(false);
}

QCoro::Task<void> HouseSession::enterGuest()
{
    if (m_signingIn || m_isDiscovering)
        co_return;
    setIsDiscovering(true);
    const QUuid request = QUuid::createUuid();
    m_roomRefreshID = request;
    setNote(std::nullopt);
    co_await discoverLocalRooms(request, m_lifetime);
    setIsDiscovering(false);
}

void HouseSession::signOut()
{
    StateBatch batch(*this);
    // Read before closeHouse() leaves the preview. Ending a preview does not sign out the account.
    const bool wasPreview = m_demo;
    closeHouse();
    if (!wasPreview)
        m_auth->signOut();
    setNote(std::nullopt);
    setLibraryNote(std::nullopt);
}

void HouseSession::closeHouse()
{
    StateBatch batch(*this);
    // Disowns a sign-in still waiting in connect(), which compares its own stamp with this one.
    m_loginID = QUuid::createUuid();
    setSigningIn(false);
    invalidateConnectionWork();
    stopStartUp();
    leavePreview();
    if (m_clockTask)
        m_clockTask.cancel();
    leaveGuestHouse();
    setPhase(Phase::signedOut);
    emptyHouse();
}
