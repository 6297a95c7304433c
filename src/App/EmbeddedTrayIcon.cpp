#include "App/EmbeddedTrayIcon.h"

#include "App/TrayIconImage.h"
#include "App/X11Desktop.h"
#include "Platform/Clock.h"
#include "Platform/Logging.h"
#include "Platform/X11Window.h"

#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {
using X11Window::atom;
using X11Window::connection;

// The system tray protocol's request to take a window in.
constexpr uint32_t systemTrayRequestDock = 0;

// Whether the visual the tray asks its icons to use has an alpha channel:
// then the icon's window is translucent, else it shows the tray's own
// background behind the picture.
bool trayVisualHasAlpha(xcb_connection_t *c, xcb_window_t tray)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(c,
        xcb_get_property(c, 0, tray, atom(c, "_NET_SYSTEM_TRAY_VISUAL"), XCB_ATOM_VISUALID, 0, 1), nullptr);
    xcb_visualid_t visual = 0;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        visual = *static_cast<const xcb_visualid_t *>(xcb_get_property_value(reply));
    std::free(reply);
    if (!visual)
        return false;
    for (xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c)); screens.rem; xcb_screen_next(&screens)) {
        for (xcb_depth_iterator_t depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem;
             xcb_depth_next(&depths)) {
            for (xcb_visualtype_iterator_t visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
                 xcb_visualtype_next(&visuals)) {
                if (visuals.data->visual_id == visual)
                    return depths.data->depth == 32;
            }
        }
    }
    return false;
}

} // namespace

// The icon's window, which the tray takes in: the picture, and its clicks.
class EmbeddedTrayIcon::IconWindow : public QWidget {
public:
    IconWindow(EmbeddedTrayIcon *owner, bool translucent)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint), m_owner(owner),
          m_translucent(translucent)
    {
        // The name by which Qt's X11 platform knows a tray icon's window
        // (its own icon's): it makes the window in the visual the tray asks
        // for, and leaves the mapping to the tray, which maps the window once
        // it has taken it in and sized it (GNOME Shell gives a window mapped
        // earlier no width).
        setObjectName(QStringLiteral("QSystemTrayIconSys"));
        setWindowTitle(QStringLiteral("Roomwright"));
        setToolTip(QStringLiteral("Roomwright"));
        setAttribute(Qt::WA_AlwaysShowToolTips);
        setAttribute(Qt::WA_QuitOnClose, false);
        setAttribute(Qt::WA_TranslucentBackground, translucent);
        // Trays give an icon the minimum size its window asks for.
        setMinimumSize(22, 22);
        resize(22, 22);
        const auto window = xcb_window_t(winId());
        if (!translucent) {
            // Without an alpha channel the window shows the tray's background
            // where the picture leaves room (read back before the first
            // paint).
            const uint32_t parentRelative = XCB_BACK_PIXMAP_PARENT_RELATIVE;
            xcb_change_window_attributes(connection(), window, XCB_CW_BACK_PIXMAP, &parentRelative);
        }
        windowHandle()->installEventFilter(this);
    }

    void setIcon(const QIcon &icon)
    {
        m_icon = icon;
        update();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The tray took the window in, moved or resized it.
        if (event->type() == QEvent::Expose || event->type() == QEvent::Move || event->type() == QEvent::Resize)
            QMetaObject::invokeMethod(m_owner, &EmbeddedTrayIcon::iconWindowChanged, Qt::QueuedConnection);
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (m_translucent) {
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(rect(), Qt::transparent);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        } else {
            // The tray's background, read back once the window first shows
            // it: what the window shows later is its own picture. Read again
            // only for a larger window.
            const QSizeF read = m_background.deviceIndependentSize();
            if (m_background.isNull() || width() > read.width() || height() > read.height())
                m_background = trayBackground();
            painter.drawPixmap(0, 0, m_background);
        }
        const int side = qMin(width(), height());
        m_icon.paint(&painter, QRect((width() - side) / 2, (height() - side) / 2, side, side));
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
            m_pressed = event->button();
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() != m_pressed)
            return;
        m_pressed = Qt::NoButton;
        if (rect().contains(event->position().toPoint()))
            emit m_owner->clicked(event->globalPosition().toPoint(), quint32(event->timestamp()));
    }

private:
    // The window cleared to its background, its parent's, and read back from
    // the window itself (not from the screen, where something else may
    // cover it).
    QPixmap trayBackground()
    {
        xcb_connection_t *c = connection();
        const auto window = xcb_window_t(winId());
        const qreal ratio = devicePixelRatioF();
        const QSize size = (QSizeF(this->size()) * ratio).toSize();
        xcb_clear_area(c, 0, window, 0, 0, 0, 0);
        xcb_get_image_reply_t *reply = xcb_get_image_reply(c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, uint16_t(size.width()), uint16_t(size.height()),
                ~0u),
            nullptr);
        QPixmap background;
        // The screen's own depth: 32 bits a pixel, in the server's byte order.
        if (reply && reply->depth == 24
            && xcb_get_image_data_length(reply) >= size.width() * size.height() * 4) {
            const QImage image(xcb_get_image_data(reply), size.width(), size.height(), size.width() * 4,
                QImage::Format_RGB32);
            background = QPixmap::fromImage(image.copy());
            background.setDevicePixelRatio(ratio);
        }
        std::free(reply);
        return background;
    }

    EmbeddedTrayIcon *m_owner;
    bool m_translucent;
    QIcon m_icon;
    QPixmap m_background;
    Qt::MouseButton m_pressed = Qt::NoButton;
};

EmbeddedTrayIcon::EmbeddedTrayIcon(Clock &clock, QObject *parent) : QObject(parent), m_clock(clock)
{
    xcb_connection_t *c = connection();
    const quint32 root = X11Desktop::rootWindow();
    if (!root)
        return;
    m_selection =
        atom(c, QByteArray("_NET_SYSTEM_TRAY_S" + QByteArray::number(X11Desktop::screenNumber())).constData());
    // A tray that starts announces itself to the root window's structure
    // listeners: ICCCM's MANAGER message, naming the selection it took.
    X11Desktop::hearEvents(root, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    auto *announcements = new ClientMessageWatch(root, atom(c, "MANAGER"), this);
    connect(announcements, &ClientMessageWatch::received, this, [this](const QList<quint32> &data) {
        if (data.at(1) == m_selection)
            QMetaObject::invokeMethod(this, &EmbeddedTrayIcon::lookForTray, Qt::QueuedConnection);
    });
    lookForTray();
}

EmbeddedTrayIcon::~EmbeddedTrayIcon()
{
    m_dockRetry.cancel();
    delete m_window;
}

void EmbeddedTrayIcon::setWanted(bool wanted)
{
    if (wanted == m_wanted)
        return;
    m_wanted = wanted;
    if (wanted)
        dock();
    else
        undock();
}

void EmbeddedTrayIcon::setSymbol(const QString &symbol)
{
    m_symbol = symbol;
    if (m_window)
        m_window->setIcon(TrayIconImage::icon(symbol));
}

std::optional<QRect> EmbeddedTrayIcon::geometry() const
{
    if (!m_window)
        return QRect();
    // Until the tray maps the window it stands at the screen's origin, which
    // is no place to hang the panel from.
    const QWindow *handle = m_window->windowHandle();
    if (!handle || !handle->isExposed())
        return std::nullopt;
    // Asked of the X server: inside the tray, the window's own place is
    // relative to the tray.
    xcb_connection_t *c = connection();
    const auto window = xcb_window_t(m_window->winId());
    xcb_translate_coordinates_reply_t *origin = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, window, X11Desktop::rootWindow(), 0, 0), nullptr);
    xcb_get_geometry_reply_t *size = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    std::optional<QRect> result;
    if (origin && size)
        result = QRect(origin->dst_x, origin->dst_y, size->width, size->height);
    std::free(origin);
    std::free(size);
    return result;
}

void EmbeddedTrayIcon::lookForTray()
{
    xcb_connection_t *c = connection();
    xcb_get_selection_owner_reply_t *reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m_selection), nullptr);
    const quint32 owner = reply ? reply->owner : 0;
    std::free(reply);
    if (owner == m_tray)
        return;
    // Another tray: the icon goes to it.
    undock();
    m_tray = owner;
    m_trayProcess = m_tray ? X11Desktop::processOf(m_tray) : std::nullopt;
    delete m_trayWatch;
    if (m_tray) {
        // To hear when it goes away.
        m_trayWatch = new DestroyWatch(m_tray, this);
        connect(m_trayWatch, &DestroyWatch::windowDestroyed, this, &EmbeddedTrayIcon::lookForTray, Qt::QueuedConnection);
    }
    dock();
    qCDebug(lcUi) << (!m_tray ? "no embedding tray runs"
            : m_window        ? "an embedding tray runs: the icon goes to it"
                              : "an embedding tray runs: the icon stays out of it");
    emit trayChanged();
    emit changed();
}

void EmbeddedTrayIcon::dock()
{
    if (!m_wanted || !m_tray || m_window)
        return;
    xcb_connection_t *c = connection();
    // Qt's X11 platform follows the tray from the first time it is asked
    // for it, and only then makes a tray icon's window in the tray's visual.
    // As it makes the window, it asks that tray to take it in.
    quint32 qtTray = 0;
    if (QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface())
        qtTray = quint32(quintptr(native->nativeResourceForScreen("traywindow", QGuiApplication::primaryScreen())));
    m_window = new IconWindow(this, trayVisualHasAlpha(c, m_tray));
    m_window->setIcon(TrayIconImage::icon(m_symbol));
    // Shown first, which leaves the window unmapped but tells its size.
    m_window->show();
    // A second request read with the first makes trayer let the window go:
    // the icon asks itself only where Qt's request went to another tray.
    if (qtTray != m_tray)
        askToDock();
    m_dockRetry.cancel();
    m_dockRetry = TaskHandle<void>::start([this](CancelToken token) { return askAgainUntilDocked(token); });
    emit changed();
}

QCoro::Task<void> EmbeddedTrayIcon::askAgainUntilDocked(CancelToken token)
{
    // A tray now and then misses the request (one that has just taken the
    // selection, say): it is asked again, less often each time, until it
    // takes the window in. trayer takes a window in anew for each request,
    // also one it holds, and may let it go when it reads two together: the
    // first wait is well past the time a busy tray takes to read one.
    for (int wait = firstDockWaitMs;; wait = std::min(wait * 2, lastDockWaitMs)) {
        co_await m_clock.sleep(std::chrono::milliseconds(wait), token);
        if (!m_window || !m_tray || docked())
            co_return;
        qCDebug(lcUi) << "the tray has not taken the icon in: asking again";
        askToDock();
    }
}

void EmbeddedTrayIcon::askToDock()
{
    X11Desktop::sendClientMessage(m_tray, m_tray, "_NET_SYSTEM_TRAY_OPCODE",
        {XCB_CURRENT_TIME, systemTrayRequestDock, quint32(m_window->winId())}, XCB_EVENT_MASK_NO_EVENT);
}

bool EmbeddedTrayIcon::docked() const
{
    xcb_connection_t *c = connection();
    if (!m_window || !c)
        return false;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, xcb_window_t(m_window->winId())), nullptr);
    // A tray takes the window in as a child of its own.
    const bool inTray = tree && tree->parent != tree->root;
    std::free(tree);
    return inTray;
}

void EmbeddedTrayIcon::undock()
{
    if (!m_window)
        return;
    m_dockRetry.cancel();
    // A tray lets go of an icon whose window is destroyed.
    delete m_window;
    delete m_holderWatch;
    m_holder = 0;
    emit changed();
}

void EmbeddedTrayIcon::iconWindowChanged()
{
    emit changed();
    xcb_connection_t *c = connection();
    if (!m_window || !c)
        return;
    // Up the tree to the child of the root window.
    quint32 holder = quint32(m_window->winId());
    for (;;) {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, holder), nullptr);
        const quint32 parent = tree ? tree->parent : 0;
        const quint32 root = tree ? tree->root : 0;
        std::free(tree);
        if (!parent || parent == root)
            break;
        holder = parent;
    }
    if (holder == m_holder || holder == quint32(m_window->winId()))
        return;
    m_holder = holder;
    delete m_holderWatch;
    X11Desktop::hearEvents(holder, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    xcb_flush(c);
    m_holderWatch = new ConfigureWatch(holder, this);
    connect(m_holderWatch, &ConfigureWatch::configured, this, &EmbeddedTrayIcon::changed, Qt::QueuedConnection);
}
