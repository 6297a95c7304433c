#pragma once

#include <QByteArrayList>
#include <QtGui/qwindowdefs.h>

#include <cstdint>

struct xcb_connection_t;

// The X11 window properties Qt has no API for. A small library of its own
// (QtGui and xcb), so that programs without the application's libraries
// can use it. Everything does nothing off X11 (offscreen in tests).
namespace X11Window {
// The application's X connection, or null on another platform.
xcb_connection_t *connection();
// The atom called `name`, or none.
uint32_t atom(xcb_connection_t *c, const char *name);
// Sets the window's _NET_WM_STATE to the atoms named in `states`. Call it
// before the window is first shown: Qt keeps these when it maps the window
// and the window manager reads them then.
void setInitialStates(WId window, const QByteArrayList &states);
// Puts the window on every desktop (_NET_WM_DESKTOP), before it is shown.
void setOnAllDesktops(WId window);
} // namespace X11Window
