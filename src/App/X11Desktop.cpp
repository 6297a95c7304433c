/*
 * Talks to the X server over xcb to read the desktop, steer windows and watch events. Functions
 * that need an answer block on the reply, and without a connection they give an empty, zero or
 * default result. The watch classes share WindowEventWatch, which hands each xcb event from the
 * application's native filter to heard(), where a subclass picks its kind and emits a signal. X
 * reports property and structure changes only to clients that selected them, so PropertyWatch,
 * DestroyWatch and readDocks do that through hearEvents.
 */
#include "App/X11Desktop.h"

#include "Platform/X11Window.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>
#include <qpa/qplatformnativeinterface.h>

#include <xcb/res.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>

namespace {
using X11Window::atom;
using X11Window::connection;

// The X screen the application runs on, or null.
const xcb_screen_t *applicationScreen(xcb_connection_t *c)
{
    // Each step lowers rem, so a number past the last screen ends at null: screen 1 on a display
    // with a single screen leaves rem at 0.
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = X11Desktop::screenNumber(); i > 0 && screens.rem; --i)
        xcb_screen_next(&screens);
    return screens.rem ? screens.data : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t *c)
{
    const xcb_screen_t *screen = applicationScreen(c);
    return screen ? screen->root : xcb_window_t(XCB_WINDOW_NONE);
}

// The properties whose changes tell that the desktop's panels came, went
// or moved: on the root window, and on a dock.
constexpr const char *rootProperties[] = {"_NET_CLIENT_LIST", "_NET_WORKAREA", "_GTK_WORKAREAS_D0"};
constexpr const char *dockProperties[] = {"_NET_WM_STRUT_PARTIAL", "_NET_WM_STRUT"};

xcb_get_property_cookie_t askProperty(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    // The length counts 32-bit units: up to 4096 values, or 16384 bytes, come back, and the rest
    // of a longer property is left out.
    return xcb_get_property(c, 0, window, property, type, 0, 4096);
}

// The 32-bit values of a property asked for with askProperty.
QList<quint32> values(xcb_connection_t *c, xcb_get_property_cookie_t cookie)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(c, cookie, nullptr);
    QList<quint32> found;
    // A missing property has format 0, and one of another type comes without its value, so both
    // give an empty list. The length is in bytes: 48 bytes make the 12 values of a partial strut.
    if (reply && reply->format == 32) {
        const auto *data = static_cast<const quint32 *>(xcb_get_property_value(reply));
        found = QList<quint32>(data, data + xcb_get_property_value_length(reply) / 4);
    }
    // A reply belongs to the caller, and free accepts the null of a failed request.
    std::free(reply);
    return found;
}
} // namespace

int X11Desktop::screenNumber()
{
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype dot = display.lastIndexOf('.');
    // Only a dot after the last colon names a screen: ":0.1" gives 1, while the dot in
    // "host.lan:0" is part of the host name and the answer is 0.
    if (dot < 0 || dot < display.lastIndexOf(':'))
        return 0;
    return display.mid(dot + 1).toInt();
}

quint32 X11Desktop::rootWindow()
{
    xcb_connection_t *c = connection();
    // The leading :: picks the helper above; a bare name would find this function first.
    return c ? ::rootWindow(c) : 0;
}

void X11Desktop::hearEvents(quint32 window, quint32 mask)
{
    xcb_connection_t *c = connection();
    if (!c || !window)
        return;
    // A client has one event mask per window, and setting it replaces the whole mask. The bits
    // already heard are read first and kept, or the new selection would switch the others off.
    xcb_get_window_attributes_reply_t *attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    if (!attributes)
        return;
    const uint32_t heard = attributes->your_event_mask;
    std::free(attributes);
    // The change is only queued here. Code that goes on to wait for the events has to flush, as
    // the watches below do.
    const uint32_t events = heard | mask;
    if (events != heard)
        xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &events);
}

std::optional<DesktopModel::Docks> X11Desktop::readDocks()
{
    xcb_connection_t *c = connection();
    if (!c)
        return std::nullopt;
    const xcb_screen_t *screen = applicationScreen(c);
    if (!screen)
        return std::nullopt;
    const xcb_window_t root = screen->root;
    DesktopModel::Docks docks;
    docks.root = QSize(screen->width_in_pixels, screen->height_in_pixels);
    const auto clients = askProperty(c, root, atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
    const auto workAreas = askProperty(c, root, atom(c, "_GTK_WORKAREAS_D0"), XCB_ATOM_CARDINAL);
    const xcb_atom_t partialStrut = atom(c, "_NET_WM_STRUT_PARTIAL");
    const xcb_atom_t strut = atom(c, "_NET_WM_STRUT");
    const QList<quint32> windows = values(c, clients);
    // Asked for all at once, then read.
    QList<std::pair<xcb_get_property_cookie_t, xcb_get_property_cookie_t>> asked;
    // Two requests per window go out without waiting, so a long window list does not cost two
    // round trips for each entry. The cookies stay in the order of the windows, which the next
    // loop relies on.
    for (const quint32 window : windows) {
        asked.append({askProperty(c, window, partialStrut, XCB_ATOM_CARDINAL),
            askProperty(c, window, strut, XCB_ATOM_CARDINAL)});
    }
    for (qsizetype i = 0; i < windows.size(); ++i) {
        // Both replies are taken before either is judged, since xcb keeps an uncollected reply in
        // memory.
        const QList<quint32> partial = values(c, asked.at(i).first);
        const QList<quint32> whole = values(c, asked.at(i).second);
        // The partial strut wins where a window has both. A window with neither reserves no room
        // and is skipped.
        DesktopModel::Strut reserved;
        if (partial.size() >= 12)
            reserved = DesktopModel::Strut::partial(partial);
        else if (whole.size() >= 4)
            reserved = DesktopModel::Strut::whole(whole, docks.root);
        else
            continue;
        const xcb_window_t window = windows.at(i);
        // A window inside a window manager's frame has its geometry relative to that frame, so the
        // position comes from translating its corner to the root. If either request fails, the
        // strut is still kept, only without this rectangle.
        xcb_translate_coordinates_reply_t *origin =
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
        xcb_get_geometry_reply_t *size = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
        if (origin && size)
            reserved.window = QRect(origin->dst_x, origin->dst_y, size->width, size->height);
        std::free(origin);
        std::free(size);
        docks.struts.append(reserved);
        // Reading the docks again costs no second selection: hearEvents finds the bit already set.
        hearEvents(window, XCB_EVENT_MASK_PROPERTY_CHANGE);
    }
    const QList<quint32> areas = values(c, workAreas);
    // Each monitor takes four values: x, y, width and height. Nine values would give two
    // rectangles and leave the ninth out.
    for (qsizetype i = 0; i + 3 < areas.size(); i += 4)
        docks.workAreas.append(QRect(int(areas.at(i)), int(areas.at(i + 1)), int(areas.at(i + 2)), int(areas.at(i + 3))));
    xcb_flush(c);
    return docks;
}

bool X11Desktop::available() { return connection() != nullptr; }

void X11Desktop::markPanelWindow(QWidget *window)
{
    if (!available())
        return;
    // winId creates the native window if there is none yet, so the properties below have a window
    // to go on.
    const WId id = window->winId();
    X11Window::setInitialStates(id, {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                                        "_NET_WM_STATE_SKIP_PAGER"});
    X11Window::setOnAllDesktops(id);
    // Qt names a utility window's parent, or a window of its own that no
    // window manager knows, as the one it is transient for: the panel is
    // made as a plain window and given its kind here.
    xcb_connection_t *c = connection();
    const xcb_atom_t utility = atom(c, "_NET_WM_WINDOW_TYPE_UTILITY");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(id), atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32,
        1, &utility);
    xcb_flush(c);
}

std::optional<quint32> X11Desktop::processOf(quint32 window)
{
    xcb_connection_t *c = connection();
    if (!c || !window)
        return std::nullopt;
    // The process ids alone are asked for.
    xcb_res_client_id_spec_t asked{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    xcb_res_query_client_ids_reply_t *reply =
        xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &asked), nullptr);
    // Stays empty when the server gives no reply, for instance without the extension, or lists no
    // process for the window.
    std::optional<quint32> process;
    if (reply) {
        for (xcb_res_client_id_value_iterator_t ids = xcb_res_query_client_ids_ids_iterator(reply); ids.rem;
             xcb_res_client_id_value_next(&ids)) {
            // The value's length is in bytes: one 32-bit process id.
            if (ids.data->length == 4)
                process = *xcb_res_client_id_value_value(ids.data);
        }
    }
    std::free(reply);
    return process;
}

quint32 X11Desktop::serverTime()
{
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!available() || !native || !screen)
        return 0;
    // Qt returns the time as the pointer's own value, so it is turned into a number and never
    // dereferenced.
    return quint32(reinterpret_cast<quintptr>(native->nativeResourceForScreen("gettimestamp", screen)));
}

void X11Desktop::activateForUser(QWidget *window, quint32 time)
{
    xcb_connection_t *c = connection();
    if (!c)
        return;
    // A time of 0 would tell the window manager nothing about how recent the user's action is.
    if (!time)
        time = serverTime();
    // Source 2: a request on the user's behalf.
    sendClientMessage(::rootWindow(c), quint32(window->winId()), "_NET_ACTIVE_WINDOW", {2, time},
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
}

void X11Desktop::sendClientMessage(
    quint32 destination, quint32 window, const char *type, const QList<quint32> &data, quint32 mask)
{
    xcb_connection_t *c = connection();
    if (!c || !destination)
        return;
    // Zeroed first, because the message has room for five 32-bit values whatever the length of
    // data. The two that activateForUser passes leave three zeros, and a sixth value would be
    // dropped.
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom(c, type);
    for (qsizetype i = 0; i < data.size() && i < 5; ++i)
        message.data.data32[i] = data.at(i);
    // xcb_send_event reads 32 bytes from this pointer, which is the size of the message struct.
    xcb_send_event(c, 0, destination, mask, reinterpret_cast<const char *>(&message));
    xcb_flush(c);
}

bool X11Desktop::compositing()
{
    xcb_connection_t *c = connection();
    // With no X server to ask, windows count as composited.
    if (!c)
        return true;
    // A compositing manager owns the selection numbered after its screen while it runs, such as
    // _NET_WM_CM_S1 for screen 1. No owner means no compositing.
    const xcb_atom_t selection = atom(c, QByteArray("_NET_WM_CM_S" + QByteArray::number(screenNumber())).constData());
    xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
    std::free(reply);
    return owned;
}

OutsideClickMonitor::OutsideClickMonitor(QObject *parent) : WindowEventWatch(X11Desktop::rootWindow(), parent)
{
    // Each early return below leaves m_opcode at -1, and heard() then passes every event on.
    xcb_connection_t *c = connection();
    if (!c)
        return;
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(c, &xcb_input_id);
    if (!extension || !extension->present)
        return;
    // Qt has announced its XInput2 version on this connection already (a
    // second, different announcement is refused); ask for the same one.
    xcb_input_xi_query_version_reply_t *version =
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr);
    const bool usable = version && version->major_version >= 2;
    std::free(version);
    if (!usable)
        return;

    // The request expects the mask words directly behind their header; the 1 in the header says
    // that a single 32-bit word follows.
    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE};
    xcb_input_xi_select_events(c, xcb_window_t(window()), 1, &selection.head);
    xcb_flush(c);
    // Extension events carry this number, by which heard() tells XInput2's events from those of
    // another extension.
    m_opcode = extension->major_opcode;
}

bool OutsideClickMonitor::heard(const void *event)
{
    // The top bit of the type marks an event sent by a client and is masked off before comparing,
    // here and in the watches below. Extension events share the one generic type, so the extension
    // and its own event type are checked next.
    if (m_opcode < 0 || (static_cast<const xcb_generic_event_t *>(event)->response_type & ~0x80) != XCB_GE_GENERIC)
        return false;
    const auto *generic = static_cast<const xcb_ge_generic_event_t *>(event);
    if (generic->extension != m_opcode
        || (generic->event_type != XCB_INPUT_RAW_BUTTON_PRESS && generic->event_type != XCB_INPUT_RAW_BUTTON_RELEASE))
        return false;
    // Press and release events have the same layout.
    const auto *button = static_cast<const xcb_input_raw_button_press_event_t *>(event);
    // Left (1) and right (3) only; the wheel is buttons 4 to 7.
    if (button->detail == 1 || button->detail == 3) {
        if (generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
            // A raw event tells no place: the pointer is asked where it is.
            xcb_connection_t *c = connection();
            // This blocks for a round trip and gives the pointer's place when the server answers,
            // which may be a little past the place of the press.
            xcb_query_pointer_reply_t *pointer =
                xcb_query_pointer_reply(c, xcb_query_pointer(c, xcb_window_t(window())), nullptr);
            const QPoint place = pointer ? QPoint(pointer->root_x, pointer->root_y) : QPoint();
            std::free(pointer);
            emit pressed(place, button->time);
        } else {
            emit released();
        }
    }
    // Qt's own input handling has no use for raw events.
    return true;
}

WindowEventWatch::WindowEventWatch(WId window, QObject *parent) : QObject(parent), m_window(window)
{
    // The application object has to exist by now. The filter is application-wide, so events of
    // other windows reach heard() too.
    QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowEventWatch::~WindowEventWatch()
{
    // A watch may outlive the application object, and then there is no filter to remove.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool WindowEventWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    // The type is compared first because heard() casts the message to an xcb event; && keeps it
    // from running on any other kind. Its result decides whether Qt still gets the event.
    return eventType == "xcb_generic_event_t" && heard(message);
}

bool ClientMessageWatch::heard(const void *event)
{
    if ((static_cast<const xcb_generic_event_t *>(event)->response_type & ~0x80) != XCB_CLIENT_MESSAGE)
        return false;
    const auto *message = static_cast<const xcb_client_message_event_t *>(event);
    // Formats 8 and 16 divide the same 20 bytes differently, so only 32 is read. The list always
    // has five values, however many the sender filled.
    if (message->type == m_type && message->format == 32 && message->window == window())
        emit received(QList<quint32>(std::begin(message->data.data32), std::end(message->data.data32)));
    // Qt hears them too.
    return false;
}

DestroyWatch::DestroyWatch(WId window, QObject *parent) : WindowEventWatch(window, parent)
{
    // Structure events selected on the window itself include its destruction. The flush sends the
    // selection now; otherwise it could wait in the buffer while the event loop sleeps.
    X11Desktop::hearEvents(quint32(window), XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    if (xcb_connection_t *c = connection())
        xcb_flush(c);
}

bool DestroyWatch::heard(const void *event)
{
    // The window is compared because destroy events of other windows pass through the same filter.
    if ((static_cast<const xcb_generic_event_t *>(event)->response_type & ~0x80) == XCB_DESTROY_NOTIFY
        && static_cast<const xcb_destroy_notify_event_t *>(event)->window == window())
        emit windowDestroyed();
    return false;
}

bool FocusWatch::heard(const void *event)
{
    const uint8_t type = static_cast<const xcb_generic_event_t *>(event)->response_type & ~0x80;
    if (type != XCB_FOCUS_IN && type != XCB_FOCUS_OUT)
        return false;
    // FocusIn and FocusOut share their layout.
    auto *focus = static_cast<const xcb_focus_in_event_t *>(event);
    // As Qt does: one sent only because the pointer is over the window says
    // nothing of its own focus.
    if (focus->event == window() && focus->detail != XCB_NOTIFY_DETAIL_POINTER)
        emit focusChanged(type == XCB_FOCUS_IN);
    // False in every case, as Qt follows the focus from these events as well.
    return false;
}

bool ConfigureWatch::heard(const void *event)
{
    // Sent by the window manager (the high bit) or by the server alike.
    if ((static_cast<const xcb_generic_event_t *>(event)->response_type & ~0x80) == XCB_CONFIGURE_NOTIFY
        && static_cast<const xcb_configure_notify_event_t *>(event)->window == window())
        emit configured();
    // Qt learns the window's new geometry from this event, so it is passed on.
    return false;
}

PropertyWatch::PropertyWatch(QObject *parent) : WindowEventWatch(X11Desktop::rootWindow(), parent)
{
    // Without a connection m_atoms stays empty, and no event can match it.
    xcb_connection_t *c = connection();
    if (!c)
        return;
    for (const char *name : rootProperties)
        m_atoms.append(atom(c, name));
    for (const char *name : dockProperties)
        m_atoms.append(atom(c, name));
    // This selects on the root window only; the docks are selected one by one in readDocks.
    X11Desktop::hearEvents(window(), XCB_EVENT_MASK_PROPERTY_CHANGE);
    xcb_flush(c);
}

bool PropertyWatch::heard(const void *event)
{
    // No window is compared, since a strut change arrives on the dock's window and not on the
    // root. The signal does not say what changed, so a listener has to read the docks again.
    if ((static_cast<const xcb_generic_event_t *>(event)->response_type & ~0x80) == XCB_PROPERTY_NOTIFY
        && m_atoms.contains(static_cast<const xcb_property_notify_event_t *>(event)->atom))
        emit changed();
    return false;
}
