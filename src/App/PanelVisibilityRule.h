#pragma once

#include "Platform/Clock.h"
#include "Platform/Tasks.h"

#include <QDateTime>
#include <QObject>
#include <QPoint>

#include <functional>
#include <optional>

// When the controller panel shows and hides, from what the desktop tells of
// the user's clicks: presses and releases anywhere on the display, clicks on
// the tray icon as the tray reports them, and the window system's choice of
// active window. Each of these says what to do with the panel at once; a
// hide decided later comes as `hideDue`. The panel reports back when it
// shows and hides, whatever made it.
//
// A click on the icon toggles the panel; the calls a tray makes for a double
// click (several within the desktop's double-click time) are one click. A
// press elsewhere hides it, except that a StatusNotifier tray tells of a
// click on its icon only after the release: such a press hides the panel a
// moment after its release, unless the tray's call for it comes first. Each
// call is matched to one press, by the place the tray tells (where it tells
// one) and by time: the press it follows, or, as a call on the press may be
// heard before the press is, the first press after it. Any other press
// elsewhere hides the panel, however soon after a call it comes. A call
// that comes after a press hid the panel belongs to that press (the icon's
// place may not be known, or the call come late) and leaves the panel
// hidden. On a Wayland session, where the X server sees no click on the
// desktop's own windows, another application's window becoming active hides
// it.
class PanelVisibilityRule : public QObject {
    Q_OBJECT
public:
    // How long after a press and its release a StatusNotifier tray may take
    // to tell that the press was on the icon before the press counts as a
    // click elsewhere, and how long after a call its press may be heard.
    static constexpr int trayCallGraceMs = 250;
    // How far apart, in the X server's pixels, the place a tray tells with a
    // call and the pointer's place at a press may be for the press to be the
    // call's: the pointer is read as the press is heard, and may move a
    // little within a click.
    static constexpr int trayPlaceSlackPx = 24;
    // How long after the release of a press that hid the panel a call from
    // the tray is still taken for that press's click.
    static constexpr int lateTrayCallMs = 1000;
    // How long after the panel hid because another window became active a
    // click on the icon is taken for the one that made it so.
    static constexpr int trayClickAfterDeactivationMs = 500;

    struct Desktop {
        // The icon shows on a StatusNotifier tray (asked at each press).
        std::function<bool()> statusNotifierTray;
        bool waylandSession = false;
        // The desktop's double-click time.
        std::function<int()> doubleClickMs;
    };

    enum class Change { show, hide };

    PanelVisibilityRule(Clock &clock, Desktop desktop, QObject *parent = nullptr);
    ~PanelVisibilityRule() override;

    // A left or right press anywhere; `elsewhere` when it is neither on one
    // of our windows nor on an icon of ours whose place is known; `place`:
    // the pointer's, in the X server's pixels (the coordinates trays tell a
    // click's place in), where known. True when the panel is to hide now.
    bool pressed(bool elsewhere, std::optional<QPoint> place = std::nullopt);
    void released();
    // A click on the tray icon, as the tray tells of it, at the X server's
    // `time` of the click where the tray tells it (0 where it does not) and
    // at the `place` the tray tells, where it tells one.
    std::optional<Change> trayClicked(quint32 time = 0, std::optional<QPoint> place = std::nullopt);
    // The window system made one of our windows active (`ours`), or one of
    // another application. True when the panel is to hide now.
    bool activeWindowChanged(bool ours);
    // The window system gave the panel's window the keyboard focus or took
    // it, as it did so (Qt tells of it only after a wait).
    void panelFocusChanged(bool focused);

    void panelShown();
    void panelHidden();

signals:
    // A press elsewhere turned out not to be on the icon: hide the panel.
    void hideDue();

private:
    // A press: where it came, and when its button came up again.
    struct Press {
        std::optional<QPoint> place;
        std::optional<QDateTime> releasedAt;
    };
    // When and where a press or a call came.
    struct Moment {
        QDateTime at;
        std::optional<QPoint> place;
    };

    bool within(const std::optional<QDateTime> &since, int ms) const;
    // Whether a press and a call are at one place; where either place is
    // unknown, time alone tells.
    static bool samePlace(const std::optional<QPoint> &press, const std::optional<QPoint> &call);
    // Whether a tray's call at `place` now is for `press`: one still held,
    // or released less than trayCallGraceMs ago, at that place.
    bool isCallFor(const std::optional<Press> &press, const std::optional<QPoint> &place) const;
    // Whether a call at `place` now is for the press that last hid the
    // panel.
    bool isCallForHidingPress(const std::optional<QPoint> &place) const;
    QCoro::Task<void> hideAfterGrace(CancelToken token);

    Clock &m_clock;
    Desktop m_desktop;
    bool m_shown = false;
    // The last press that no tray call has been matched to.
    std::optional<Press> m_lastPress;
    // A press elsewhere that may still turn out to be on the icon of a
    // StatusNotifier tray, and the wait after its release.
    std::optional<Press> m_pending;
    TaskHandle<void> m_wait;
    // A StatusNotifier tray's call heard before any press it can be for.
    std::optional<Moment> m_callAwaitingPress;
    // The first call of the last click on the icon, and the X server's time
    // of it where the tray told it.
    std::optional<QDateTime> m_lastTrayClick;
    quint32 m_lastTrayClickTime = 0;
    // The press that last hid the panel (the time of its release once it
    // came); none once another press came.
    std::optional<Moment> m_hiddenByPress;
    // When the panel last hid because another window became active.
    std::optional<QDateTime> m_hiddenByDeactivation;
    // Whether the window system tells of the panel's focus, and whether it
    // took the focus from the panel since the panel last came on screen.
    bool m_hearsPanelFocus = false;
    bool m_panelFocusLeft = false;
};
