/*
 * Builds service addresses from a stored setting or the caller's default; url() extends whatever
 * base() settles on.
 */
#include "Platform/Services.h"

#include "Platform/KeyValueStore.h"

QUrl Services::base(const QString &name, const QString &defaultAddress, const KeyValueStore *store)
{
    const KeyValueStore &settings = store ? *store : KeyValueStore::standard();
    const QVariant configured = settings.value(QStringLiteral("services/") + name);
    const QString text = configured.isValid() ? configured.toString().trimmed() : defaultAddress;
    QUrl address(text, QUrl::StrictMode);
    // A setting without a host, such as "/root", is ignored in favour of the default.
    if (!address.isValid() || address.host().isEmpty())
        address = QUrl(defaultAddress);
    return address;
}

QUrl Services::url(const QString &name, const QString &defaultAddress, const QString &path,
    const KeyValueStore *store)
{
    QUrl address = base(name, defaultAddress, store);
    QString joined = address.path();
    // Leaves one slash at the joint: "/root" and "/a/b" become "/root/" and "a/b", giving
    // "/root/a/b".
    if (!joined.endsWith(QLatin1Char('/')))
        joined += QLatin1Char('/');
    joined += path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
    address.setPath(joined, QUrl::TolerantMode);
    return address;
}
