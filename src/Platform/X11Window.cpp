/*
 * Sets window manager hints straight on an X11 window through the connection Qt already holds.
 * Both setters resolve their atoms by name, replace the whole property and flush; without an X
 * connection they return at once.
 */
#include "Platform/X11Window.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

xcb_connection_t *X11Window::connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

uint32_t X11Window::atom(xcb_connection_t *c, const char *name)
{
    // Waits for the server's answer. The 0 asks it to create an atom that does not exist yet. The
    // reply belongs to the caller and is freed below.
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

void X11Window::setInitialStates(WId window, const QByteArrayList &states)
{
    xcb_connection_t *c = connection();
    if (!c)
        return;
    std::vector<xcb_atom_t> atoms;
    for (const QByteArray &name : states)
        atoms.push_back(atom(c, name.constData()));
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window), atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
        uint32_t(atoms.size()), atoms.data());
    // xcb buffers requests; the flush sends the change now.
    xcb_flush(c);
}

void X11Window::setOnAllDesktops(WId window)
{
    xcb_connection_t *c = connection();
    if (!c)
        return;
    const uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window), atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL,
        32, 1, &allDesktops);
    xcb_flush(c);
}
