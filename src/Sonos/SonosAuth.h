#pragma once

#include "Platform/Tasks.h"
#include "Sonos/SonosAuthenticating.h"
#include "Sonos/SonosConfig.h"
#include "Sonos/SonosLogin.h"
#include "Sonos/SonosModels.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <memory>
#include <optional>
#include <utility>

class Clock;
class HttpTransport;
class KeyValueStore;
class SecretStore;

// The token in memory and in the keychain item. Stored as a JSON object with
// "access", "refresh" and "expiry" (seconds since 1 January 2001 UTC).
struct StoredToken {
    QString access;
    QString refresh; // possibly empty
    QDateTime expiry;

    QByteArray encode() const;
    // Absent unless all three members are there with the right types.
    static std::optional<StoredToken> decode(const QByteArray &bytes);
};

// The Sonos account's OAuth token: kept in memory and in one keychain item,
// handed out while valid, refreshed shortly before it expires (one refresh at
// a time for all callers), replaced by an interactive sign-in and forgotten on
// sign-out. A main-thread object.
//
// Work that began under one generation (`refreshID`) stores its result only
// while the generation is still current: a sign-in, a refresh and a sign-out
// each start a new one, so older work ends with CancellationError and leaves
// the token alone.
class SonosAuth : public QObject, public SonosAuthenticating {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<HttpTransport> transport; // default: HttpTransport::shared()
        Clock *clock = nullptr;                   // default: Clock::system()
        std::shared_ptr<SecretStore> secrets;     // default: KeychainSecretStore::shared()
        KeyValueStore *settings = nullptr;        // the login service's address; default: the application's settings
        QString configFolder;                     // where SonosSecrets lives; default: the data folder
        SonosLogin::Window signInWindow;          // default: SonosLogin::callback
    };

    SonosAuth();
    explicit SonosAuth(Dependencies dependencies, QObject *parent = nullptr);
    ~SonosAuth() override;

    QCoro::Task<bool> restore() override;
    QCoro::Task<void> authorize() override;
    void signOut() override;
    QCoro::Task<QString> validToken() override;
    QCoro::Task<QString> forceRefresh() override;

    // An application/x-www-form-urlencoded body: values percent-encoded
    // except for letters, marks and digits of any script and "-._~", pairs
    // joined with "&".
    static QByteArray form(const QList<std::pair<QString, QString>> &fields);

private:
    static QCoro::Task<QString> runRefresh(QPointer<SonosAuth> self, QString refreshToken, QUuid generation,
        CancelToken cancel);
    QCoro::Task<void> exchange(QString code, QUuid generation);
    QCoro::Task<void> refresh(QString refreshToken, QUuid generation, CancelToken cancel);
    QCoro::Task<TokenResponse> tokenRequest(QByteArray body, CancelToken cancel);
    QCoro::Task<void> save(TokenResponse reply, std::optional<QString> fallbackRefresh, QUuid generation,
        CancelToken cancel);
    // The keys now held; fails with the configuration's own error when there
    // are none, and with SonosError::keysRefused while the service's refusal
    // of these very keys stands.
    SonosConfig::Client usableKeys(const SonosConfig::Keys &keys) const;

    std::shared_ptr<HttpTransport> m_transport;
    Clock *m_clock;
    std::shared_ptr<SecretStore> m_secrets;
    KeyValueStore *m_settings;
    SonosConfig::KeyFile m_keys;
    // The keys (by their read) that the login service refused: nothing is
    // sent with them again.
    std::optional<quint64> m_refusedKeys;
    SonosLogin::Window m_signInWindow;

    std::optional<StoredToken> m_stored;
    TaskHandle<QString> m_refreshTask;
    QUuid m_refreshID;
    std::optional<QUuid> m_authorizationID;
};
