#pragma once

#include "Platform/DescribedError.h"
#include "Platform/Tasks.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <exception>
#include <optional>

// A failure of the secret store. `code` is the backend's status number, the
// only thing about it that is ever logged; the backend's message is the
// description.
class SecretStoreError : public DescribedError {
public:
    SecretStoreError(int code, QString message);
    int code() const { return m_code; }
    QString message() const { return m_message; }
    QString description() const override { return m_message; }
    const char *what() const noexcept override { return "secret store error"; }

private:
    int m_code;
    QString m_message;
};

// Items by service and key. Operations run one after another in the order
// they were asked for.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // Absent when there is no such item.
    virtual QCoro::Task<std::optional<QByteArray>> read(QString service, QString key) = 0;
    virtual QCoro::Task<void> write(QString service, QString key, QByteArray data) = 0;
    // Removing a missing item is not an error.
    virtual QCoro::Task<void> remove(QString service, QString key) = 0;
};

// The desktop's keychain (Secret Service or KWallet) through QtKeychain;
// there is no insecure fallback.
class KeychainSecretStore : public SecretStore {
public:
    QCoro::Task<std::optional<QByteArray>> read(QString service, QString key) override;
    QCoro::Task<void> write(QString service, QString key, QByteArray data) override;
    QCoro::Task<void> remove(QString service, QString key) override;

    static KeychainSecretStore &shared();

private:
    SerialQueue m_queue;
};
