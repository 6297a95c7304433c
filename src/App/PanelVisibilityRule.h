#pragma once

#include "Platform/Clock.h"
#include "Platform/Tasks.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>

#include <functional>
#include <optional>

// When the controller panel shows and hides, from what the desktop tells of
// the user's clicks: presses and releases anywhere on the display, clicks on
// the tray icon as the tray reports them, and the window system's choice of
// active window. Every decision, at once or after a wait, comes as
// `changeDue`. The panel reports back when it shows and hides, whatever made
// it.
//
// A press on one of our windows, or on the icon in a tray that embeds it,
// is no click elsewhere. A click on the icon toggles the panel; the calls a
// tray makes for a double click (several within the desktop's double-click
// time) are one click. A press elsewhere hides it, except that a
// StatusNotifier tray tells of a click on its icon only after the release:
// such a press hides the panel a moment after its release, unless the
// tray's call for it comes first. Each call is matched to one press, by the
// place the tray tells (where it tells one) and by time: the press it
// follows, or, as a call on the press may be heard before the press is, the
// first press after it. A busy machine may hold a tray's call back for most
// of a second: a press where the tray last told the icon is waits that long
// for its call, where any other press waits only a moment; the calls of a
// double click are matched to their presses in turn, and a call takes its
// press's time on the X server's clock, which holds however late either
// reaches us, to tell a double click from two clicks. Any other press
// elsewhere hides the panel, however soon after a call it comes. A call that
// comes after a press hid the panel belongs to that press (the icon's place
// may not be known, or the call come late) and leaves the panel hidden,
// unless its own press comes at once after it: then it was a click on the
// icon after all. On a Wayland session, where the X server sees no click on
// the desktop's own windows, another application's window becoming active
// hides it.
//
// Time: each thing the rule remembers is a `Moment` read from the clock as
// it happened, and its rules ask how long ago it was as the next thing
// comes; the one decision no input brings, the hide after a press's wait,
// is the one wait on the clock.
class PanelVisibilityRule : public QObject {
    Q_OBJECT
public:
    // How long after a press and its release a StatusNotifier tray may take
    // to tell that the press was on the icon before the press counts as a
    // click elsewhere, and how long after a call its press may be heard;
    // for a press where the tray last told the icon is, lateTrayCallMs.
    static constexpr int trayCallGraceMs = 250;
    // How far apart, in the X server's pixels, the place a tray tells with a
    // call and the pointer's place at a press may be for the press to be the
    // call's: the pointer is read as the press is heard, and may move a
    // little within a click.
    static constexpr int trayPlaceSlackPx = 24;
    // How long after the release of a press on the icon (or of one that hid
    // the panel) a call from the tray at its place is still taken for that
    // press's click.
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
        // Where a tray that embeds the icon holds it, in screen
        // coordinates; nothing while none does.
        std::function<std::optional<QRect>()> embeddedIcon;
        // Whether one of our windows shows at a point of the screen.
        std::function<bool(QPoint)> ourWindowAt;
    };

    enum class Change { show, hide };
    // A click on the tray icon as the tray tells it: the X server's time of
    // the click where the tray tells it (0 where it does not), and the place
    // the tray tells, in the X server's pixels, where it tells one.
    struct TrayCall {
        quint32 time = 0;
        std::optional<QPoint> place;
    };

    PanelVisibilityRule(Clock &clock, Desktop desktop, QObject *parent = nullptr);
    ~PanelVisibilityRule() override;

    // A left or right press anywhere, with the pointer at `pointer` on the
    // screen; `place`: the pointer's, in the X server's pixels (the
    // coordinates trays tell a click's place in), where known; `time`: the X
    // server's time of the press (0 where unknown).
    void pressed(QPoint pointer, std::optional<QPoint> place = std::nullopt, quint32 time = 0);
    void released();
    void trayClicked(TrayCall call);
    // The window system made one of our windows active (`ours`), or one of
    // another application.
    void activeWindowChanged(bool ours);
    // The window system gave the panel's window the keyboard focus or took
    // it, as it did so (Qt tells of it only after a wait).
    void panelFocusChanged(bool focused);

    void panelShown();
    void panelHidden();

signals:
    // The panel is to show or hide; a show is for the tray's `call`.
    void changeDue(PanelVisibilityRule::Change change, PanelVisibilityRule::TrayCall call);

private:
    // Something that happened: when, read from the clock, and where, where
    // known.
    struct Moment {
        QDateTime at;
        std::optional<QPoint> place;
    };
    // A press; `at` is its release once the button came up. `time`: the X
    // server's time of the press, where known; `number` counts the presses.
    struct Press {
        Moment moment;
        bool held = true;
        quint32 time = 0;
        int number = 0;
    };

    Moment now(std::optional<QPoint> place = std::nullopt) const;
    bool within(const std::optional<Moment> &since, int ms) const;
    // Whether a press and a call are at one place; where either place is
    // unknown, time alone tells.
    static bool samePlace(const std::optional<QPoint> &press, const std::optional<QPoint> &call);
    bool onOurs(QPoint pointer) const;
    // Whether a press at `place` is where the tray last told the icon is.
    bool atIcon(const std::optional<QPoint> &place) const;
    // How long after its release a press waits for the tray's call.
    int callWaitMs(const Press &press) const;
    // Whether a tray's call at `place` now is for `press`: one still held,
    // or released less than its wait ago, at that place.
    bool isCallFor(const Press &press, const std::optional<QPoint> &place) const;
    // The press that waits to hide the panel, among the presses.
    Press *pending();
    // Drops the presses no call can be for any more.
    void forgetOldPresses();
    // Whether a call at `place` now is for the press that last hid the
    // panel.
    bool isCallForHidingPress(const std::optional<QPoint> &place) const;
    void hide();
    QCoro::Task<void> hideAfterWait(int ms, CancelToken token);

    Clock &m_clock;
    Desktop m_desktop;
    bool m_shown = false;
    // The recent presses that no tray call has been matched to, oldest
    // first; the number of the one elsewhere that may still turn out to be
    // on the icon of a StatusNotifier tray (0: none), and the wait after its
    // release.
    QList<Press> m_presses;
    int m_pressCount = 0;
    int m_pending = 0;
    TaskHandle<void> m_wait;
    // A StatusNotifier tray's call heard before any press it can be for.
    std::optional<Moment> m_callAwaitingPress;
    // Where the tray last told a click on the icon was, in X pixels.
    std::optional<QPoint> m_iconPlace;
    // The first call of the last click on the icon, and the X server's time
    // of it where the tray told it.
    std::optional<Moment> m_lastTrayClick;
    quint32 m_lastTrayClickTime = 0;
    // A call taken for the press that hid the panel, which its own press
    // may yet follow.
    struct HeldCall {
        Moment moment;
        TrayCall call;
    };
    std::optional<HeldCall> m_callForHidingPress;
    // The press that last hid the panel (when it hid it, or its release
    // after); none once another press came.
    std::optional<Moment> m_hiddenByPress;
    // When the panel last hid because another window became active.
    std::optional<Moment> m_hiddenByDeactivation;
    // Whether the window system tells of the panel's focus, and whether it
    // took the focus from the panel since the panel last came on screen.
    bool m_hearsPanelFocus = false;
    bool m_panelFocusLeft = false;
};
