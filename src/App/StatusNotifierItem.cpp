#include "App/StatusNotifierItem.h"

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QCoroDBusPendingCall>
#include <QCoroDBusPendingReply>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QtEndian>

Q_LOGGING_CATEGORY(lcStatusNotifier, "com.quon.app.tray")

namespace {
const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString itemPath = QStringLiteral("/StatusNotifierItem");

QDBusMessage watcherCall(const QString &method)
{
    return QDBusMessage::createMethodCall(watcherService, watcherPath, watcherService, method);
}

QDBusMessage hostQuestion()
{
    QDBusMessage question = QDBusMessage::createMethodCall(
        watcherService, watcherPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    question.setArguments({watcherService, QStringLiteral("IsStatusNotifierHostRegistered")});
    return question;
}

bool saysHostRegistered(const QDBusMessage &reply)
{
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool();
}
} // namespace

// A picture as the protocol sends it: width, height and ARGB32 pixels in
// network byte order.
struct StatusNotifierImage {
    int width = 0;
    int height = 0;
    QByteArray pixels;
};
using StatusNotifierImages = QList<StatusNotifierImage>;

// The tooltip: an icon name, pictures, a title and a text.
struct StatusNotifierToolTip {
    QString iconName;
    StatusNotifierImages images;
    QString title;
    QString text;
};

Q_DECLARE_METATYPE(StatusNotifierImage)
Q_DECLARE_METATYPE(StatusNotifierToolTip)

QDBusArgument &operator<<(QDBusArgument &argument, const StatusNotifierImage &image)
{
    argument.beginStructure();
    argument << image.width << image.height << image.pixels;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, StatusNotifierImage &image)
{
    argument.beginStructure();
    argument >> image.width >> image.height >> image.pixels;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const StatusNotifierToolTip &tip)
{
    argument.beginStructure();
    argument << tip.iconName << tip.images << tip.title << tip.text;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, StatusNotifierToolTip &tip)
{
    argument.beginStructure();
    argument >> tip.iconName >> tip.images >> tip.title >> tip.text;
    argument.endStructure();
    return argument;
}

namespace {
StatusNotifierImages pictures(const QImage &source)
{
    StatusNotifierImages result;
    if (source.isNull())
        return result;
    for (int size : {16, 22, 24, 32, 48}) {
        const QImage image = source.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                 .convertToFormat(QImage::Format_ARGB32);
        StatusNotifierImage picture{image.width(), image.height(), {}};
        picture.pixels.resize(qsizetype(image.width()) * image.height() * 4);
        auto *out = reinterpret_cast<quint32 *>(picture.pixels.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const quint32 *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                *out++ = qToBigEndian(line[x]);
        }
        result.append(picture);
    }
    return result;
}
} // namespace

// The org.kde.StatusNotifierItem interface of the item.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ iconThemePath)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(StatusNotifierImages IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ none)
    Q_PROPERTY(StatusNotifierImages OverlayIconPixmap READ noPictures)
    Q_PROPERTY(QString AttentionIconName READ none)
    Q_PROPERTY(StatusNotifierImages AttentionIconPixmap READ noPictures)
    Q_PROPERTY(QString AttentionMovieName READ none)
    Q_PROPERTY(StatusNotifierToolTip ToolTip READ toolTip)
    Q_PROPERTY(QString IconAccessibleDesc READ title)
    Q_PROPERTY(QString AttentionAccessibleDesc READ title)
    // No Menu: a tray then calls ContextMenu on a right click, where a menu
    // path would give the tray's own menu or an empty one.
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
public:
    explicit StatusNotifierItemAdaptor(StatusNotifierItem *item) : QDBusAbstractAdaptor(item), m_item(item) {}

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return QStringLiteral("roomwright"); }
    QString title() const { return m_item->title(); }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString iconThemePath() const { return m_item->iconThemePath(); }
    QString iconName() const { return m_item->iconName(); }
    StatusNotifierImages iconPixmap() const
    {
        if (m_pictures.isEmpty())
            m_pictures = pictures(m_item->image());
        return m_pictures;
    }
    QString none() const { return {}; }
    StatusNotifierImages noPictures() const { return {}; }
    StatusNotifierToolTip toolTip() const { return {{}, {}, m_item->title(), {}}; }
    // A left click activates the item.
    bool itemIsMenu() const { return false; }

    void iconChanged()
    {
        m_pictures.clear();
        emit NewIcon();
    }

public slots:
    // Plasma hands a token before it calls Activate: on X11 the id of a
    // startup notification, which ends in the click's time.
    void ProvideXdgActivationToken(const QString &token)
    {
        static const QRegularExpression time(QStringLiteral("_TIME([0-9]+)$"));
        m_clickTime = time.match(token).captured(1).toUInt();
    }
    void Activate(int x, int y) { emit m_item->clicked(QPoint(x, y), std::exchange(m_clickTime, 0)); }
    void ContextMenu(int x, int y) { emit m_item->clicked(QPoint(x, y), std::exchange(m_clickTime, 0)); }
    // A middle click and the wheel do nothing.
    void SecondaryActivate(int, int) {}
    void Scroll(int, const QString &) {}

signals:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString &status);

private:
    StatusNotifierItem *m_item;
    mutable StatusNotifierImages m_pictures;
    quint32 m_clickTime = 0;
};

StatusNotifierItem::StatusNotifierItem(QString busAddress, QObject *parent)
    : QObject(parent), m_busAddress(std::move(busAddress)), m_bus(connectToBus(QStringLiteral("watch")))
{
    qDBusRegisterMetaType<StatusNotifierImage>();
    qDBusRegisterMetaType<StatusNotifierImages>();
    qDBusRegisterMetaType<StatusNotifierToolTip>();
    m_adaptor = new StatusNotifierItemAdaptor(this);
}

StatusNotifierItem::~StatusNotifierItem()
{
    withdraw();
    QDBusConnection::disconnectFromBus(m_bus.name());
}

QDBusConnection StatusNotifierItem::connectToBus(const QString &role) const
{
    // Each item has connections of its own: a tray forgets the item when
    // its connection closes.
    const QString name = QStringLiteral("roomwright-tray-%1-%2").arg(role).arg(quintptr(this), 0, 16);
    if (m_busAddress.isEmpty())
        return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    return QDBusConnection::connectToBus(m_busAddress, name);
}

void StatusNotifierItem::start(std::chrono::milliseconds wait)
{
    if (m_watcher || m_hasLooked)
        return;
    if (!m_bus.isConnected()) {
        // No tray of this kind can show the icon: the first look ends, on
        // the next turn, as with no watcher.
        qCWarning(lcStatusNotifier).noquote()
            << QStringLiteral("No D-Bus session bus (%1): the tray icon shows only on a tray that embeds it.")
                   .arg(m_bus.lastError().message());
        QMetaObject::invokeMethod(this, &StatusNotifierItem::endLook, Qt::QueuedConnection);
        return;
    }
    // A watcher that starts, restarts or goes away; a tray (host) that
    // comes or goes while the watcher stays.
    m_watcher = new QDBusServiceWatcher(watcherService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &StatusNotifierItem::lookAtWatcher);
    for (const char *signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
        m_bus.connect(watcherService, watcherPath, watcherService, QString::fromLatin1(signal), this, SLOT(lookAtWatcher()));
    look(wait);
}

void StatusNotifierItem::lookAgain()
{
    if (m_watcher)
        lookAtWatcher();
}

void StatusNotifierItem::lookAtWatcher()
{
    // No time limit of ours: a watcher still starting (kded at a login) may
    // answer only after many seconds.
    look(std::nullopt);
}

bool StatusNotifierItem::offer()
{
    if (m_item && m_item->isConnected())
        return true;
    withdraw();
    m_item = connectToBus(QStringLiteral("item-%1").arg(++m_offers));
    if (!m_item->isConnected() || !m_item->registerObject(itemPath, this, QDBusConnection::ExportAdaptors)) {
        qCWarning(lcStatusNotifier) << "could not offer the tray icon on D-Bus:" << m_item->lastError().message();
        withdraw();
        return false;
    }
    return true;
}

void StatusNotifierItem::withdraw()
{
    if (!m_item)
        return;
    const QString name = m_item->name();
    m_item.reset();
    QDBusConnection::disconnectFromBus(name);
}

QCoro::Task<void> StatusNotifierItem::look(std::optional<std::chrono::milliseconds> wait)
{
    const QPointer<StatusNotifierItem> self(this);
    const int look = ++m_look;
    const int timeout = wait ? int(wait->count()) : -1;
    // An answer to an earlier look, or one the item did not live to hear, is
    // dropped.
    const auto superseded = [&self, look] { return !self || look != self->m_look; };

    // The program that runs the watcher, if one runs, and GNOME Shell,
    // whose AppIndicator extension embeds icons too, known by its name on
    // the bus before its tray or even its watcher is up.
    QDBusConnectionInterface *bus = m_bus.interface();
    QDBusPendingReply<uint> watcher = bus->asyncCall(QStringLiteral("GetConnectionUnixProcessID"), watcherService);
    QDBusPendingReply<uint> shell
        = bus->asyncCall(QStringLiteral("GetConnectionUnixProcessID"), QStringLiteral("org.gnome.Shell"));
    co_await watcher;
    co_await shell;
    if (superseded())
        co_return;
    const bool embeds = watcher.isValid()
        && ((shell.isValid() && shell.value() == watcher.value()) || embedsIcons(watcher.value()));
    if (!watcher.isValid() || embeds || !offer()) {
        // No watcher, or one whose tray takes the icon embedded: a tray
        // forgets an item whose connection is gone.
        withdraw();
        setShown(false);
        endLook();
        co_return;
    }

    QDBusMessage registration = watcherCall(QStringLiteral("RegisterStatusNotifierItem"));
    registration.setArguments({m_item->baseService()});
    QDBusPendingCall registering = m_item->asyncCall(registration, timeout);
    const QDBusMessage registered = co_await registering;
    if (superseded())
        co_return;
    if (registered.type() != QDBusMessage::ReplyMessage) {
        // The watcher went away meanwhile, refuses the icon, or has yet to
        // answer.
        setShown(false);
        if (registered.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply")) {
            // A watcher still starting (kded at a login) may answer much
            // later.
            if (wait)
                lookAtWatcher();
        } else if (registered.errorName() != QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")) {
            qCWarning(lcStatusNotifier) << "the tray's watcher refused the icon:" << registered.errorMessage();
        }
        endLook();
        co_return;
    }
    QDBusPendingCall asking = m_bus.asyncCall(hostQuestion(), timeout);
    const QDBusMessage host = co_await asking;
    if (superseded())
        co_return;
    setShown(saysHostRegistered(host));
    endLook();
}

void StatusNotifierItem::endLook()
{
    if (std::exchange(m_hasLooked, true))
        return;
    emit firstLookEnded();
}

void StatusNotifierItem::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    qCDebug(lcStatusNotifier) << (shown ? "a StatusNotifier tray shows the icon" : "no StatusNotifier tray shows the icon");
    emit shownChanged(shown);
}

void StatusNotifierItem::setIcon(const QString &name, const QImage &image)
{
    if (name == m_iconName && image == m_image)
        return;
    m_iconName = name;
    m_image = image;
    m_adaptor->iconChanged();
}

void StatusNotifierItem::setIconThemePath(const QString &path)
{
    if (path == m_themePath)
        return;
    m_themePath = path;
    m_adaptor->iconChanged();
}

#include "StatusNotifierItem.moc"
