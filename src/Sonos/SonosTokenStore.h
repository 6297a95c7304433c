#pragma once

#include "Platform/DescribedError.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

class SecretStore;

// The one keychain item that holds the Sonos token: service
// "com.quon.app.sonos", key "token", reached through the secret store, whose
// operations run one after another in the order they were asked for.
//
// Every operation reports a status number, the only thing about a keychain
// failure that is ever logged: `success`, `itemNotFound`, or the secret
// store's own error code.
class SonosTokenStore {
public:
    static constexpr int success = 0;
    static constexpr int itemNotFound = -1;
    static constexpr int unknownFailure = -2;

    static QString service() { return QStringLiteral("com.quon.app.sonos"); }
    static QString key() { return QStringLiteral("token"); }

    struct Loaded {
        int status = success;
        std::optional<QByteArray> bytes; // only with `success`
    };

    explicit SonosTokenStore(std::shared_ptr<SecretStore> store);

    QCoro::Task<int> write(QByteArray bytes) const;
    QCoro::Task<Loaded> load() const;
    // Fire and forget: deletes the item after every write asked for before.
    void clear() const;

private:
    std::shared_ptr<SecretStore> m_store;
};

// A failed keychain write of the token.
class SonosKeychainError : public DescribedError {
public:
    explicit SonosKeychainError(int status) : m_status(status) {}
    int status() const { return m_status; }
    // The user's sentence.
    QString description() const override
    {
        return QStringLiteral("Sonos sign-in could not be saved securely. Try connecting again.");
    }
    const char *what() const noexcept override { return "Sonos keychain write failed"; }

private:
    int m_status;
};
