#pragma once

#include "Platform/SecretStore.h"

#include <QHash>

// An in-memory secret store that records the order of its operations and can
// be told to fail.
class FakeSecretStore : public SecretStore {
public:
    QCoro::Task<std::optional<QByteArray>> read(QString service, QString key) override;
    QCoro::Task<void> write(QString service, QString key, QByteArray data) override;
    QCoro::Task<void> remove(QString service, QString key) override;

    QHash<QString, QByteArray> items;  // "service/key" -> data
    QStringList log;                   // "read service/key", "write …", "remove …"
    int failWithCode = 0;              // non-zero: every operation fails with it
};
