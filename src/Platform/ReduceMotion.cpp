#include "Platform/ReduceMotion.h"

#include "Platform/KeyValueStore.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>

static std::optional<bool> flag(const QByteArray &text)
{
    const QByteArray value = text.trimmed().toLower();
    if (value == "1" || value == "true" || value == "yes" || value == "on")
        return true;
    if (value == "0" || value == "false" || value == "no" || value == "off")
        return false;
    return std::nullopt;
}

// org.gnome.desktop.interface enable-animations through the settings portal;
// absent when there is no session bus or no portal answers quickly.
static std::optional<bool> portalAnimationsEnabled()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("enable-animations");
    const QDBusMessage reply = bus.call(call, QDBus::Block, 300);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    QVariant value = reply.arguments().constFirst();
    // The portal wraps the value in one or two variants.
    for (int depth = 0; depth < 3 && value.canConvert<QDBusVariant>() && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    if (value.metaType() != QMetaType::fromType<bool>())
        return std::nullopt;
    return value.toBool();
}

bool ReduceMotion::decide(const KeyValueStore &settings, const QByteArray &environment,
                          const std::function<std::optional<bool>()> &portal)
{
    const QVariant stored = settings.value(QStringLiteral("motion/reduce"));
    if (stored.isValid()) {
        if (auto value = flag(stored.toString().toUtf8()))
            return *value;
    }
    if (auto value = flag(environment))
        return *value;
    if (portal) {
        if (auto enabled = portal())
            return !*enabled;
    }
    return false;
}

static std::optional<bool> &forced()
{
    static std::optional<bool> value;
    return value;
}

bool ReduceMotion::isOn()
{
    if (forced())
        return *forced();
    static const bool value = decide(KeyValueStore::standard(), qgetenv("ROOMWRIGHT_REDUCE_MOTION"), portalAnimationsEnabled);
    return value;
}

void ReduceMotion::setOverride(std::optional<bool> value) { forced() = value; }
