// A StatusNotifier tray for the end-to-end checks, on the session bus of
// DBUS_SESSION_BUS_ADDRESS (a private one the check starts): the
// org.kde.StatusNotifierWatcher with a host registered, and that host's
// panel, a dock strip along the top of the screen, 28 pixels high, that
// draws the registered items' icons at its right end and is clicked as KDE
// Plasma's is: Activate(x, y) when a left click's button comes up,
// ContextMenu(x, y) when the right button goes down, each with the pointer's
// place on the screen.
//
// Options: --light draws a light strip (dark by default); --pictures takes
// the item's pictures (IconPixmap) and never looks its icon name up.
//
// It writes one line on standard output for each thing a check waits for:
//   item registered SERVICE PATH
//   icon at X Y WIDTH HEIGHT
//   drew KIND icon HASH: N of M pixels stand out from the strip
//   Activate X Y answered / ContextMenu X Y answered
#include "Platform/X11Window.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QtEndian>

#include <xcb/xcb.h>

#include <cstdio>

namespace {
const QString watcherName = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
constexpr int stripHeight = 28;
constexpr int iconSize = 22;

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// The picture of an IconPixmap value (a(iiay), ARGB32 in network byte
// order) closest to `size`.
QImage pictureFrom(const QDBusArgument &argument, int size)
{
    QImage best;
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0, height = 0;
        QByteArray pixels;
        argument.beginStructure();
        argument >> width >> height >> pixels;
        argument.endStructure();
        if (width <= 0 || height <= 0 || pixels.size() != qsizetype(width) * height * 4)
            continue;
        QImage image(width, height, QImage::Format_ARGB32);
        const auto *in = reinterpret_cast<const quint32 *>(pixels.constData());
        for (int y = 0; y < height; ++y) {
            auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
            for (int x = 0; x < width; ++x)
                line[x] = qFromBigEndian(*in++);
        }
        if (best.isNull() || std::abs(width - size) < std::abs(best.width() - size))
            best = image;
    }
    argument.endArray();
    return best;
}
} // namespace

class Strip : public QWidget {
public:
    Strip(bool light, bool picturesOnly) : m_light(light), m_picturesOnly(picturesOnly)
    {
        setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setAttribute(Qt::WA_X11NetWmWindowTypeDock);
        setWindowTitle(QStringLiteral("fake status tray"));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        setGeometry(screen.x(), screen.y(), screen.width(), stripHeight);
        reserveBand();
    }

    QColor stripColour() const { return m_light ? QColor(236, 236, 236) : QColor(30, 30, 30); }
    QColor textColour() const { return m_light ? QColor(35, 38, 41) : QColor(252, 252, 252); }

    QRect iconRect() const { return QRect(width() - 8 - iconSize, (stripHeight - iconSize) / 2, iconSize, iconSize); }

    void setItem(const QString &service, const QString &path)
    {
        m_service = service;
        m_path = path;
        readItem();
    }
    void dropItem(const QString &service)
    {
        if (service != m_service)
            return;
        m_service.clear();
        m_icon = QImage();
        update();
    }

    // Reads the item's icon again (at its registration and on NewIcon).
    void readItem()
    {
        if (m_service.isEmpty())
            return;
        QDBusMessage getAll = QDBusMessage::createMethodCall(
            m_service, m_path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
        getAll.setArguments({itemInterface});
        auto *call = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(getAll), this);
        connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *answer) {
            answer->deleteLater();
            const QDBusMessage reply = answer->reply();
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
                return;
            QVariantMap properties;
            reply.arguments().constFirst().value<QDBusArgument>() >> properties;
            showIcon(properties);
        });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), stripColour());
        if (!m_icon.isNull())
            painter.drawImage(iconRect().topLeft(), m_icon);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::RightButton && onIcon(event))
            call(QStringLiteral("ContextMenu"), event->globalPosition().toPoint());
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && onIcon(event))
            call(QStringLiteral("Activate"), event->globalPosition().toPoint());
    }

private:
    bool onIcon(QMouseEvent *event) const { return !m_service.isEmpty() && iconRect().contains(event->position().toPoint()); }

    void call(const QString &method, QPoint place)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(m_service, m_path, itemInterface, method);
        message.setArguments({place.x(), place.y()});
        auto *call = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message), this);
        connect(call, &QDBusPendingCallWatcher::finished, this, [method, place](QDBusPendingCallWatcher *answer) {
            answer->deleteLater();
            say(QStringLiteral("%1 %2 %3 %4").arg(method).arg(place.x()).arg(place.y())
                    .arg(answer->isError() ? QStringLiteral("failed: ") + answer->error().message() : QStringLiteral("answered")));
        });
    }

    // As trays do: a symbolic icon found by name is drawn in the strip's
    // text colour; else the picture closest to the size, as it is.
    void showIcon(const QVariantMap &properties)
    {
        const QString name = properties.value(QStringLiteral("IconName")).toString();
        const QString themePath = properties.value(QStringLiteral("IconThemePath")).toString();
        QImage icon;
        QString kind;
        if (!m_picturesOnly && !name.isEmpty()) {
            QStringList paths = QIcon::themeSearchPaths();
            if (!themePath.isEmpty() && !paths.contains(themePath))
                QIcon::setThemeSearchPaths(QStringList{themePath} + paths);
            const QIcon found = QIcon::fromTheme(name);
            if (!found.isNull()) {
                icon = found.pixmap(iconSize, iconSize).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
                kind = QStringLiteral("named");
                if (name.endsWith(QLatin1String("-symbolic"))) {
                    QPainter tint(&icon);
                    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
                    tint.fillRect(icon.rect(), textColour());
                    kind = QStringLiteral("symbolic");
                }
            }
        }
        if (icon.isNull()) {
            const QVariant pixmaps = properties.value(QStringLiteral("IconPixmap"));
            if (pixmaps.canConvert<QDBusArgument>())
                icon = pictureFrom(pixmaps.value<QDBusArgument>(), iconSize);
            if (!icon.isNull()) {
                icon = icon.scaled(iconSize, iconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                kind = QStringLiteral("picture");
            }
        }
        m_icon = icon;
        update();
        if (icon.isNull()) {
            say(QStringLiteral("no icon for %1").arg(name));
            return;
        }
        // What a user sees: the icon over the strip.
        QImage seen(icon.size(), QImage::Format_RGB32);
        seen.fill(stripColour());
        QPainter(&seen).drawImage(0, 0, icon);
        const double strip = stripColour().lightnessF();
        int standing = 0;
        for (int y = 0; y < seen.height(); ++y) {
            for (int x = 0; x < seen.width(); ++x) {
                if (std::abs(QColor(seen.pixel(x, y)).lightnessF() - strip) > 0.4)
                    ++standing;
            }
        }
        const QByteArray hash = QCryptographicHash::hash(
            QByteArray(reinterpret_cast<const char *>(seen.constBits()), seen.sizeInBytes()), QCryptographicHash::Md5);
        const QPoint at = mapToGlobal(iconRect().topLeft());
        say(QStringLiteral("icon at %1 %2 %3 %4").arg(at.x()).arg(at.y()).arg(iconSize).arg(iconSize));
        say(QStringLiteral("drew %1 icon %2: %3 of %4 pixels stand out from the strip")
                .arg(kind, QString::fromLatin1(hash.toHex().left(12)))
                .arg(standing)
                .arg(seen.width() * seen.height()));
    }

    // A panel's band at the top of the screen, kept out of the work area.
    void reserveBand()
    {
        xcb_connection_t *c = X11Window::connection();
        if (!c)
            return;
        const auto window = xcb_window_t(winId());
        const int right = width() - 1;
        const uint32_t partial[12] = {0, 0, stripHeight, 0, 0, 0, 0, 0, 0, uint32_t(right), 0, 0};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, X11Window::atom(c, "_NET_WM_STRUT_PARTIAL"),
            XCB_ATOM_CARDINAL, 32, 12, partial);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, X11Window::atom(c, "_NET_WM_STRUT"), XCB_ATOM_CARDINAL,
            32, 4, partial);
        xcb_flush(c);
    }

    bool m_light;
    bool m_picturesOnly;
    QString m_service;
    QString m_path;
    QImage m_icon;
};

// org.kde.StatusNotifierWatcher, with this tray's own host registered.
class Watcher : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    Watcher(QObject *owner, Strip *strip) : QDBusAbstractAdaptor(owner), m_strip(strip)
    {
        m_owners = new QDBusServiceWatcher(this);
        m_owners->setConnection(QDBusConnection::sessionBus());
        m_owners->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        connect(m_owners, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString &service) {
            m_items.removeIf([&service](const QString &item) { return item.startsWith(service + QLatin1Char('/')); });
            m_owners->removeWatchedService(service);
            m_strip->dropItem(service);
            emit StatusNotifierItemUnregistered(service);
        });
    }

    QStringList items() const { return m_items; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public slots:
    void RegisterStatusNotifierItem(const QString &serviceOrPath)
    {
        const auto *context = dynamic_cast<QDBusContext *>(parent());
        const QString sender = context ? context->message().service() : QString();
        const bool isPath = serviceOrPath.startsWith(QLatin1Char('/'));
        const QString service = isPath ? sender : serviceOrPath;
        const QString path = isPath ? serviceOrPath : QStringLiteral("/StatusNotifierItem");
        const QString item = service + path;
        if (!m_items.contains(item)) {
            m_items.append(item);
            m_owners->addWatchedService(service);
            say(QStringLiteral("item registered %1 %2").arg(service, path));
            emit StatusNotifierItemRegistered(item);
        }
        m_strip->setItem(service, path);
        QDBusConnection::sessionBus().connect(service, path, itemInterface, QStringLiteral("NewIcon"), this,
            SLOT(iconChanged()));
    }
    void RegisterStatusNotifierHost(const QString &) {}
    void iconChanged() { m_strip->readItem(); }

signals:
    void StatusNotifierItemRegistered(const QString &item);
    void StatusNotifierItemUnregistered(const QString &item);
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();

private:
    Strip *m_strip;
    QStringList m_items;
    QDBusServiceWatcher *m_owners;
};

// The object the watcher's adaptor hangs on; it hands the adaptor the
// message being answered (the sender of a registration).
class WatcherObject : public QObject, public QDBusContext {
    Q_OBJECT
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    Strip strip(arguments.contains(QStringLiteral("--light")), arguments.contains(QStringLiteral("--pictures")));
    strip.show();

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        say(QStringLiteral("no session bus"));
        return 1;
    }
    WatcherObject object;
    auto *watcher = new Watcher(&object, &strip);
    if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &object, QDBusConnection::ExportAdaptors)
        || !bus.registerService(watcherName)) {
        say(QStringLiteral("could not become the watcher: %1").arg(bus.lastError().message()));
        return 1;
    }
    emit watcher->StatusNotifierHostRegistered();
    say(QStringLiteral("watcher running"));
    return app.exec();
}

#include "fake_status_tray.moc"
