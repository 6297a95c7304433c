#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <qwindowdefs.h>

class QWidget;

// The few X11 requests Qt has no API for. Each does nothing on another
// platform (offscreen in tests, for one).
namespace X11Desktop {
bool available();
// Marks a top-level window, before it is mapped, as shown on every desktop,
// above other windows and left out of the taskbar and the pager.
void markPanelWindow(QWidget *window);
// Asks the window manager to make the mapped window active on the user's
// behalf (as a pager does): a click on the tray icon that reaches us over
// D-Bus brings no input event of ours whose time would let the window
// manager grant Qt's own request when another window has the focus.
void activateForUser(QWidget *window);
// A compositing manager runs on the default screen (translucent windows
// then show their rounded corners).
bool compositing();
} // namespace X11Desktop

// Reports every left or right mouse-button press and release anywhere on the
// display, through XInput2 raw events on the root window, so that a click in
// another application can hide the panel. The signals come on the main
// thread.
class OutsideClickMonitor : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit OutsideClickMonitor(QObject *parent = nullptr);
    ~OutsideClickMonitor() override;

    // False when the display has no XInput2 (or is not X11).
    bool isActive() const { return m_opcode >= 0; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    void pressed();
    void released();

private:
    int m_opcode = -1;
};

// Reports the X server's FocusIn and FocusOut of one window as they come.
// Qt tells of a focus that left its windows only after a wait (for the focus
// to come to another of them), by which time the window may have been hidden
// and shown again. `focusChanged` comes on the main thread.
class FocusWatch : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit FocusWatch(WId window, QObject *parent = nullptr);
    ~FocusWatch() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    void focusChanged(bool focused);

private:
    WId m_window;
};

// Reports each ConfigureNotify of one window: the X server's or the window
// manager's answer to a request to place or size it. A window manager that
// leaves the window as it was answers too (ICCCM), which Qt does not pass on
// after a request for another size. `configured` comes on the main thread,
// before Qt has taken the event in.
class ConfigureWatch : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit ConfigureWatch(WId window, QObject *parent = nullptr);
    ~ConfigureWatch() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    void configured();

private:
    WId m_window;
};
