/*
 * Keeps secrets in a hash. Each operation logs itself, then throws if a failure code is set, and
 * only then touches the hash, so a failed call shows in the log but changes nothing.
 */
#include "support/FakeSecretStore.h"

#include "Platform/Tasks.h"

static QString itemName(const QString &service, const QString &key) { return service + QLatin1Char('/') + key; }

QCoro::Task<std::optional<QByteArray>> FakeSecretStore::read(QString service, QString key)
{
    log.append(QStringLiteral("read ") + itemName(service, key));
    if (failWithCode)
        throw SecretStoreError(failWithCode, QStringLiteral("failed"));
    const auto it = items.constFind(itemName(service, key));
    // A missing item gives no value, which differs from an item stored with empty data.
    if (it == items.constEnd())
        co_return std::nullopt;
    co_return copyOf(*it);
}

QCoro::Task<void> FakeSecretStore::write(QString service, QString key, QByteArray data)
{
    log.append(QStringLiteral("write ") + itemName(service, key));
    if (failWithCode)
        throw SecretStoreError(failWithCode, QStringLiteral("failed"));
    items.insert(itemName(service, key), data);
    co_return;
}

QCoro::Task<void> FakeSecretStore::remove(QString service, QString key)
{
    log.append(QStringLiteral("remove ") + itemName(service, key));
    if (failWithCode)
        throw SecretStoreError(failWithCode, QStringLiteral("failed"));
    // Removing a missing item succeeds and changes nothing.
    items.remove(itemName(service, key));
    co_return;
}
