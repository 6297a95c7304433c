#include "App/PanelVisibilityRule.h"

PanelVisibilityRule::PanelVisibilityRule(Clock &clock, Desktop desktop, QObject *parent)
    : QObject(parent), m_clock(clock), m_desktop(std::move(desktop))
{
}

PanelVisibilityRule::~PanelVisibilityRule() { m_wait.cancel(); }

bool PanelVisibilityRule::within(const std::optional<QDateTime> &since, int ms) const
{
    return since && since->msecsTo(m_clock.now()) < ms;
}

bool PanelVisibilityRule::pressed(bool elsewhere)
{
    // A tray's call after this press is this press's.
    m_hiddenByPress.reset();
    if (!elsewhere || !m_shown)
        return false;
    if (!m_desktop.statusNotifierTray()) {
        m_hiddenByPress = m_clock.now();
        return true;
    }
    // A tray that calls on the press (ContextMenu) may be heard before the
    // press is.
    if (within(m_lastTrayClick, trayCallGraceMs))
        return false;
    m_pressAwaitsTray = true;
    m_releasedAt.reset();
    m_wait.cancel();
    return false;
}

void PanelVisibilityRule::released()
{
    // A tray's call for the press that hid the panel comes after its
    // release.
    if (m_hiddenByPress)
        m_hiddenByPress = m_clock.now();
    if (!m_pressAwaitsTray || m_releasedAt)
        return;
    m_releasedAt = m_clock.now();
    m_wait = TaskHandle<void>::start([this](CancelToken token) { return hideAfterGrace(token); });
}

QCoro::Task<void> PanelVisibilityRule::hideAfterGrace(CancelToken token)
{
    co_await m_clock.sleep(std::chrono::milliseconds(trayCallGraceMs), token);
    if (!m_pressAwaitsTray || !m_shown)
        co_return;
    m_pressAwaitsTray = false;
    m_hiddenByPress = m_releasedAt;
    emit hideDue();
}

std::optional<PanelVisibilityRule::Change> PanelVisibilityRule::trayClicked(quint32 time)
{
    // The further calls of a double click, timed by the X server where both
    // clicks tell its time (they may reach us late and together on a busy
    // machine), else as they reach us.
    const bool sameClick = time && m_lastTrayClickTime
        ? quint32(time - m_lastTrayClickTime) < quint32(m_desktop.doubleClickMs())
        : within(m_lastTrayClick, m_desktop.doubleClickMs());
    if (sameClick)
        return std::nullopt;
    m_lastTrayClick = m_clock.now();
    m_lastTrayClickTime = time;
    // The press that came before was on the icon.
    m_pressAwaitsTray = false;
    m_wait.cancel();
    if (!m_shown
        && (within(m_hiddenByPress, lateTrayCallMs) || within(m_hiddenByDeactivation, trayClickAfterDeactivationMs))) {
        // The click that hid the panel.
        m_hiddenByPress.reset();
        m_hiddenByDeactivation.reset();
        return std::nullopt;
    }
    return m_shown ? Change::hide : Change::show;
}

bool PanelVisibilityRule::activeWindowChanged(bool ours)
{
    // The click-away presses tell of every click on an X11 session; on a
    // Wayland one the panel hides once another application's window is
    // made active. Ours (the sign-in window, a menu) keep it.
    if (!m_desktop.waylandSession || ours || !m_shown)
        return false;
    // Qt tells of it after a wait: a focus the panel lost before it came on
    // screen again is no reason to hide it now.
    if (m_hearsPanelFocus && !m_panelFocusLeft)
        return false;
    m_hiddenByDeactivation = m_clock.now();
    return true;
}

void PanelVisibilityRule::panelFocusChanged(bool focused)
{
    m_hearsPanelFocus = true;
    m_panelFocusLeft = !focused;
}

void PanelVisibilityRule::panelShown()
{
    if (!m_shown)
        m_panelFocusLeft = false;
    m_shown = true;
    // Whoever asked for the panel wants it: a press elsewhere just before
    // does not take it away again.
    m_pressAwaitsTray = false;
    m_wait.cancel();
}

void PanelVisibilityRule::panelHidden()
{
    m_shown = false;
    m_pressAwaitsTray = false;
    m_wait.cancel();
}
