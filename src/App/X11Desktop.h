#pragma once

#include "App/DesktopModel.h"

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QObject>
#include <QPoint>
#include <qwindowdefs.h>

#include <optional>

class QWidget;

// The few X11 requests Qt has no API for. Each does nothing on another
// platform (offscreen in tests, for one).
namespace X11Desktop {
bool available();
// Marks a top-level window, before it is mapped, as a utility window shown
// on every desktop, above other windows and left out of the taskbar and the
// pager.
void markPanelWindow(QWidget *window);
// Asks the window manager to make the mapped window active on the user's
// behalf (as a pager does): a click on the tray icon that reaches us over
// D-Bus brings no input event of ours whose time would let the window
// manager grant Qt's own request when another window has the focus. `time`
// is the X server's time of the click, or 0 for the server's time now.
void activateForUser(QWidget *window, quint32 time);
// The X server's time now (0 off X11).
quint32 serverTime();
// The process of the X client that made `window`, where the X server keeps
// track (its X-Resource extension); none off X11.
std::optional<quint32> processOf(quint32 window);
// A compositing manager runs on the application's X screen (translucent
// windows then show their rounded corners).
bool compositing();
// The X screen the application runs on, as DISPLAY names it (":0.1" is
// screen 1; 0 when it names none).
int screenNumber();
// The root window of that screen (none off X11).
quint32 rootWindow();
// Sends `destination` a client message of the type named `type` about
// `window`, its first values `data` (32-bit format), to the clients that
// hear `mask` on `destination` (none: to the window's own client).
void sendClientMessage(quint32 destination, quint32 window, const char *type, const QList<quint32> &data, quint32 mask);
// Adds `mask` (X event mask bits) to the events this client hears of
// another client's `window`.
void hearEvents(quint32 window, quint32 mask);
// The room the desktop's panels take: the X screen's size, every managed
// window's strut and the window manager's work area of each monitor where
// it gives them; none off X11. The docks' own changes are heard from here
// on (PropertyWatch).
std::optional<DesktopModel::Docks> readDocks();
} // namespace X11Desktop

// Hears the X events of one window as they come, before Qt, which takes
// them in too unless the watch keeps them. Each watch below reads the kind
// it is for; its signals come on the main thread. The one way in which the
// application reads X events Qt does not pass on.
class WindowEventWatch : public QObject, public QAbstractNativeEventFilter {
public:
    ~WindowEventWatch() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) final;

protected:
    WindowEventWatch(WId window, QObject *parent);
    WId window() const { return m_window; }
    // `event`: an xcb_generic_event_t from the X server (an XInput2 event
    // is an xcb_ge_generic_event_t). True keeps it from Qt.
    virtual bool heard(const void *event) = 0;

private:
    WId m_window;
};

// Reports every left or right mouse-button press and release anywhere on the
// display, through XInput2 raw events on the root window, so that a click in
// another application can hide the panel; a press with the pointer's place
// as it is heard, in the X server's pixels (a null point where the server
// does not tell it), and the X server's time of the press.
class OutsideClickMonitor : public WindowEventWatch {
    Q_OBJECT
public:
    explicit OutsideClickMonitor(QObject *parent = nullptr);

signals:
    void pressed(QPoint place, quint32 time);
    void released();

protected:
    bool heard(const void *event) override;

private:
    int m_opcode = -1;
};

// Reports the client messages of one type (an atom) sent to one window, with
// their 32-bit values. A message sent to the clients that hear a mask on the
// window reaches us only while we hear it there (hearEvents).
class ClientMessageWatch : public WindowEventWatch {
    Q_OBJECT
public:
    ClientMessageWatch(WId window, quint32 type, QObject *parent = nullptr)
        : WindowEventWatch(window, parent), m_type(type)
    {
    }

signals:
    void received(const QList<quint32> &data);

protected:
    bool heard(const void *event) override;

private:
    quint32 m_type;
};

// Reports that one window of another client was destroyed.
class DestroyWatch : public WindowEventWatch {
    Q_OBJECT
public:
    explicit DestroyWatch(WId window, QObject *parent = nullptr);

signals:
    void windowDestroyed();

protected:
    bool heard(const void *event) override;
};

// Reports the X server's FocusIn and FocusOut of one window as they come.
// Qt tells of a focus that left its windows only after a wait (for the focus
// to come to another of them), by which time the window may have been hidden
// and shown again.
class FocusWatch : public WindowEventWatch {
    Q_OBJECT
public:
    explicit FocusWatch(WId window, QObject *parent = nullptr) : WindowEventWatch(window, parent) {}

signals:
    void focusChanged(bool focused);

protected:
    bool heard(const void *event) override;
};

// Reports each ConfigureNotify of one window: the X server's or the window
// manager's answer to a request to place or size it. A window manager that
// leaves the window as it was answers too (ICCCM), which Qt does not pass on
// after a request for another size. `configured` comes before Qt has taken
// the event in.
class ConfigureWatch : public WindowEventWatch {
    Q_OBJECT
public:
    explicit ConfigureWatch(WId window, QObject *parent = nullptr) : WindowEventWatch(window, parent) {}

signals:
    void configured();

protected:
    bool heard(const void *event) override;
};

// Reports the changes of the properties that say where the desktop's panels
// are: the window manager's list of windows and work areas on the root
// window, and the struts of the docks readDocks() has seen.
class PropertyWatch : public WindowEventWatch {
    Q_OBJECT
public:
    explicit PropertyWatch(QObject *parent = nullptr);

signals:
    void changed();

protected:
    bool heard(const void *event) override;

private:
    QList<quint32> m_atoms;
};
