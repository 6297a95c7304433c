/*
 * Settles the preference in the constructor from the stored setting or else the environment text,
 * and turns to the desktop portal over D-Bus only when neither gives a readable answer. The
 * portal's first reply and its later change signals both end in takeAnimations(), which updates
 * m_on and emits changed. An override sits in front of all this: isOn() looks at it first, while
 * on() does not see it.
 */
#include "Platform/ReduceMotion.h"

#include "Platform/KeyValueStore.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QVariant>

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString interfaceGroup = QStringLiteral("org.gnome.desktop.interface");
const QString animationsKey = QStringLiteral("enable-animations");

// Case and surrounding blanks do not matter, so " Yes " gives true. Unrecognized text gives no
// answer rather than false, which lets the next source decide.
std::optional<bool> flag(const QByteArray &text)
{
    const QByteArray value = text.trimmed().toLower();
    if (value == "1" || value == "true" || value == "yes" || value == "on")
        return true;
    if (value == "0" || value == "false" || value == "no" || value == "off")
        return false;
    return std::nullopt;
}

std::optional<bool> fromSettings(const KeyValueStore &settings, const QByteArray &environment)
{
    const QVariant stored = settings.value(QStringLiteral("motion/reduce"));
    if (stored.isValid()) {
        // A stored value that reads as neither, such as "maybe", falls through to the environment.
        if (auto value = flag(stored.toString().toUtf8()))
            return value;
    }
    return flag(environment);
}

std::optional<bool> &forced()
{
    static std::optional<bool> value;
    return value;
}
} // namespace

ReduceMotion::ReduceMotion(
    const KeyValueStore &settings, const QByteArray &environment, QDBusConnection bus, QObject *parent)
    : QObject(parent)
{
    if (const std::optional<bool> given = fromSettings(settings, environment)) {
        m_on = *given;
        return;
    }
    m_asksPortal = true;
    if (!bus.isConnected())
        return;
    // Subscribed before the read is sent, so a change made while the read is under way is still
    // heard.
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
        SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
    read(bus);
}

void ReduceMotion::read(QDBusConnection bus)
{
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    call << interfaceGroup << animationsKey;
    auto *reply = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(reply, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *watcher) {
        watcher->deleteLater();
        const QDBusMessage answer = watcher->reply();
        // A signal heard meanwhile is newer than this reply, so the reply is dropped. An error
        // reply leaves m_on false.
        if (m_heardChange || answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
            return;
        takeAnimations(answer.arguments().constFirst());
    });
}

void ReduceMotion::portalSettingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    if (group != interfaceGroup || key != animationsKey)
        return;
    m_heardChange = true;
    // Wrapped again so that the signal's value takes the same unwrapping path as the reply.
    takeAnimations(QVariant::fromValue(value));
}

void ReduceMotion::takeAnimations(const QVariant &given)
{
    QVariant value = given;
    // The portal wraps the value in one or two variants.
    for (int depth = 0; depth < 3 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    if (value.metaType() != QMetaType::fromType<bool>())
        return;
    // The portal tells whether animations are enabled, the reverse of this preference: false there
    // means on here.
    const bool on = !value.toBool();
    if (on == m_on)
        return;
    m_on = on;
    emit changed();
}

ReduceMotion &ReduceMotion::shared()
{
    static ReduceMotion *preference =
        new ReduceMotion(KeyValueStore::standard(), qgetenv("ROOMWRIGHT_REDUCE_MOTION"), QDBusConnection::sessionBus());
    return *preference;
}

bool ReduceMotion::isOn()
{
    if (forced())
        return *forced();
    return shared().on();
}

void ReduceMotion::setOverride(std::optional<bool> value)
{
    // Comparing the answers, not the overrides, keeps an override that equals the current answer
    // silent.
    const bool before = isOn();
    forced() = value;
    if (isOn() != before)
        emit shared().changed();
}
