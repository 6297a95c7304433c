#pragma once

#include "Platform/Clock.h"
#include "Platform/Tasks.h"

#include <QDateTime>
#include <QObject>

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
// moment after its release, unless the tray's call comes first. A call that
// comes after a press hid the panel belongs to that press (the icon's place
// may not be known, or the call come late) and leaves the panel hidden. On a
// Wayland session, where the X server sees no click on the desktop's own
// windows, another application's window becoming active hides it.
class PanelVisibilityRule : public QObject {
    Q_OBJECT
public:
    // How long after a press and its release a StatusNotifier tray may take
    // to tell that the press was on the icon before the press counts as a
    // click elsewhere.
    static constexpr int trayCallGraceMs = 250;
    // How long after the release of a press that hid the panel a call from
    // the tray is still taken for that press's click.
    static constexpr int lateTrayCallMs = 1000;
    // How long after the panel hid because another window became active a
    // click on the icon is taken for the one that made it so.
    static constexpr int trayClickAfterDeactivationMs = 500;

    struct Desktop {
        // The icon shows on a StatusNotifier tray (asked at each press).
        std::function<bool()> statusNotifierTray = [] { return false; };
        bool waylandSession = false;
        // The desktop's double-click time.
        std::function<int()> doubleClickMs = [] { return 400; };
    };

    enum class Change { show, hide };

    PanelVisibilityRule(Clock &clock, Desktop desktop, QObject *parent = nullptr);
    ~PanelVisibilityRule() override;

    // A left or right press anywhere; `elsewhere` when it is neither on one
    // of our windows nor on an icon of ours whose place is known. True when
    // the panel is to hide now.
    bool pressed(bool elsewhere);
    void released();
    // A click on the tray icon, as the tray tells of it, at the X server's
    // `time` of the click where the tray tells it (0 where it does not).
    std::optional<Change> trayClicked(quint32 time = 0);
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
    bool within(const std::optional<QDateTime> &since, int ms) const;
    QCoro::Task<void> hideAfterGrace(CancelToken token);

    Clock &m_clock;
    Desktop m_desktop;
    bool m_shown = false;
    // A press elsewhere that may still turn out to be on the icon of a
    // StatusNotifier tray, and the wait after its release.
    bool m_pressAwaitsTray = false;
    std::optional<QDateTime> m_releasedAt;
    TaskHandle<void> m_wait;
    // The first call of the last click on the icon, and the X server's time
    // of it where the tray told it.
    std::optional<QDateTime> m_lastTrayClick;
    quint32 m_lastTrayClickTime = 0;
    // The press that last hid the panel, or its release once it came; none
    // once another press came.
    std::optional<QDateTime> m_hiddenByPress;
    // When the panel last hid because another window became active.
    std::optional<QDateTime> m_hiddenByDeactivation;
    // Whether the window system tells of the panel's focus, and whether it
    // took the focus from the panel since the panel last came on screen.
    bool m_hearsPanelFocus = false;
    bool m_panelFocusLeft = false;
};
