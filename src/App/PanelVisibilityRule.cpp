#include "App/PanelVisibilityRule.h"

#include "Platform/Logging.h"

#include <cstdlib>

PanelVisibilityRule::PanelVisibilityRule(Clock &clock, Desktop desktop, QObject *parent)
    : QObject(parent), m_clock(clock), m_desktop(std::move(desktop))
{
}

PanelVisibilityRule::~PanelVisibilityRule() { m_wait.cancel(); }

PanelVisibilityRule::Moment PanelVisibilityRule::now(std::optional<QPoint> place) const
{
    return Moment{m_clock.now(), place};
}

bool PanelVisibilityRule::within(const std::optional<Moment> &since, int ms) const
{
    return since && since->at.msecsTo(m_clock.now()) < ms;
}

bool PanelVisibilityRule::samePlace(const std::optional<QPoint> &press, const std::optional<QPoint> &call)
{
    return !press || !call
        || (std::abs(press->x() - call->x()) <= trayPlaceSlackPx && std::abs(press->y() - call->y()) <= trayPlaceSlackPx);
}

bool PanelVisibilityRule::onOurs(QPoint pointer) const
{
    // The embedded icon's own click toggles the panel.
    if (const std::optional<QRect> icon = m_desktop.embeddedIcon(); icon && icon->contains(pointer))
        return true;
    return m_desktop.ourWindowAt(pointer);
}

bool PanelVisibilityRule::atIcon(const std::optional<QPoint> &place) const
{
    return place && m_iconPlace && samePlace(place, m_iconPlace);
}

int PanelVisibilityRule::callWaitMs(const Press &press) const
{
    return atIcon(press.moment.place) ? lateTrayCallMs : trayCallGraceMs;
}

bool PanelVisibilityRule::isCallFor(const Press &press, const std::optional<QPoint> &place) const
{
    if (!samePlace(press.moment.place, place))
        return false;
    if (press.held)
        return true;
    // A late call at the press's own place is still its own.
    const bool placed = press.moment.place && place;
    return within(press.moment, placed ? callWaitMs(press) : trayCallGraceMs);
}

PanelVisibilityRule::Press *PanelVisibilityRule::pending()
{
    for (Press &press : m_presses) {
        if (press.number == m_pending)
            return &press;
    }
    return nullptr;
}

void PanelVisibilityRule::forgetOldPresses()
{
    m_presses.removeIf([this](const Press &press) { return !press.held && !within(press.moment, lateTrayCallMs); });
    // A burst of presses leaves its last few.
    while (m_presses.size() > 4 && m_presses.constFirst().number != m_pending)
        m_presses.removeFirst();
}

bool PanelVisibilityRule::isCallForHidingPress(const std::optional<QPoint> &place) const
{
    return within(m_hiddenByPress, lateTrayCallMs) && samePlace(m_hiddenByPress->place, place);
}

void PanelVisibilityRule::hide() { emit changeDue(Change::hide, {}); }

void PanelVisibilityRule::pressed(QPoint pointer, std::optional<QPoint> place, quint32 time)
{
    // A tray's call after this press is this press's.
    m_hiddenByPress.reset();
    // A tray that calls on the press (ContextMenu) may be heard before the
    // press is: the first press after such a call, at its place, is its
    // own.
    if (const std::optional<Moment> call = std::exchange(m_callAwaitingPress, std::nullopt);
        within(call, trayCallGraceMs) && samePlace(place, call->place)) {
        qCDebug(lcUi) << "click-away: a press taken for the tray's call before it";
        return;
    }
    // A call taken for the press that hid the panel may have been heard
    // before its own press: this one, at its place at once after it. It
    // was a click on the icon after all.
    if (const std::optional<HeldCall> held = std::exchange(m_callForHidingPress, std::nullopt);
        held && !m_shown && within(held->moment, trayCallGraceMs) && samePlace(place, held->moment.place)) {
        qCDebug(lcUi) << "click-away: the tray's call was for a click on the icon heard after it: the panel shows";
        m_lastTrayClick = held->moment;
        m_lastTrayClickTime = held->call.time ? held->call.time : time;
        emit changeDue(Change::show, held->call);
        return;
    }
    forgetOldPresses();
    m_presses.append(Press{now(place), true, time, ++m_pressCount});
    if (!m_shown || onOurs(pointer))
        return;
    if (!m_desktop.statusNotifierTray()) {
        qCDebug(lcUi) << "click-away: a press elsewhere hides the panel";
        m_hiddenByPress = now(place);
        m_presses.removeLast();
        hide();
        return;
    }
    qCDebug(lcUi) << "click-away: a press elsewhere waits for the tray's call";
    m_pending = m_pressCount;
    m_wait.cancel();
}

void PanelVisibilityRule::released()
{
    // A tray's call for the press that hid the panel comes after its
    // release.
    if (m_hiddenByPress)
        m_hiddenByPress->at = m_clock.now();
    const Press *waiting = pending();
    const bool waitStarts = waiting && waiting->held;
    for (Press &press : m_presses) {
        if (press.held) {
            press.moment.at = m_clock.now();
            press.held = false;
        }
    }
    if (!waitStarts)
        return;
    const int ms = callWaitMs(*waiting);
    m_wait = TaskHandle<void>::start([this, ms](CancelToken token) { return hideAfterWait(ms, token); });
}

QCoro::Task<void> PanelVisibilityRule::hideAfterWait(int ms, CancelToken token)
{
    const std::chrono::milliseconds wait(ms);
    co_await m_clock.sleep(wait, token);
    const Press *waiting = pending();
    if (!waiting || !m_shown)
        co_return;
    // A call that comes after all is still this press's.
    m_hiddenByPress = now(waiting->moment.place);
    const int number = std::exchange(m_pending, 0);
    m_presses.removeIf([number](const Press &press) { return press.number == number; });
    qCDebug(lcUi) << "click-away: no tray call for the press elsewhere, the panel hides";
    hide();
}

void PanelVisibilityRule::trayClicked(TrayCall call)
{
    const std::optional<QPoint> &place = call.place;
    if (place)
        m_iconPlace = place;
    forgetOldPresses();
    // The press this call is for: the first it can be for, the calls of a
    // double click in the order of their presses. The call is timed by its
    // press where the tray tells no time.
    std::optional<Press> press;
    for (qsizetype i = 0; i < m_presses.size(); ++i) {
        if (isCallFor(m_presses.at(i), place)) {
            press = m_presses.at(i);
            // Those before it had no call.
            m_presses.remove(0, i + 1);
            break;
        }
    }
    if (press && press->number == m_pending) {
        qCDebug(lcUi) << "click-away: the tray's call is for the press that waited";
        m_pending = 0;
        m_wait.cancel();
    }
    // A call may also be heard before its press; one that found only a
    // press from a while before may be for the press still to come.
    const bool late = press && !press->held && !within(press->moment, trayCallGraceMs);
    if ((!press || late) && m_desktop.statusNotifierTray() && !isCallForHidingPress(place)) {
        if (!press)
            qCDebug(lcUi) << "click-away: the tray's call waits for its press";
        m_callAwaitingPress = now(place);
    }
    if (!call.time && press)
        call.time = press->time;
    // The further calls of a double click, timed by the X server where both
    // clicks tell its time (they may reach us late and together on a busy
    // machine), else as they reach us.
    const bool sameClick = call.time && m_lastTrayClickTime
        ? quint32(call.time - m_lastTrayClickTime) < quint32(m_desktop.doubleClickMs())
        : within(m_lastTrayClick, m_desktop.doubleClickMs());
    if (sameClick) {
        qCDebug(lcUi) << "click-away: a further call of one double click";
        return;
    }
    m_lastTrayClick = now(place);
    m_lastTrayClickTime = call.time;
    if (!m_shown
        && (isCallForHidingPress(place) || within(m_hiddenByDeactivation, trayClickAfterDeactivationMs))) {
        // The click that hid the panel.
        qCDebug(lcUi) << "click-away: the tray's call is for the click that hid the panel";
        if (isCallForHidingPress(place))
            m_callForHidingPress = HeldCall{now(place), call};
        m_hiddenByPress.reset();
        m_hiddenByDeactivation.reset();
        return;
    }
    qCDebug(lcUi) << (m_shown ? "click-away: a click on the icon hides the panel"
                               : "click-away: a click on the icon shows the panel");
    emit changeDue(m_shown ? Change::hide : Change::show, call);
}

void PanelVisibilityRule::activeWindowChanged(bool ours)
{
    // The click-away presses tell of every click on an X11 session; on a
    // Wayland one the panel hides once another application's window is
    // made active. Ours (the sign-in window, a menu) keep it.
    if (!m_desktop.waylandSession || ours || !m_shown)
        return;
    // Qt tells of it after a wait: a focus the panel lost before it came on
    // screen again is no reason to hide it now.
    if (m_hearsPanelFocus && !m_panelFocusLeft)
        return;
    qCDebug(lcUi) << "click-away: another application's window became active";
    m_hiddenByDeactivation = now();
    hide();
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
    if (std::exchange(m_pending, 0))
        qCDebug(lcUi) << "click-away: the panel is asked for: the press elsewhere before it keeps it";
    m_wait.cancel();
}

void PanelVisibilityRule::panelHidden()
{
    m_shown = false;
    m_pending = 0;
    m_wait.cancel();
}
