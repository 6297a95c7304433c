#pragma once

#include <QString>
#include <QUrl>

#include <optional>

class KeyValueStore;

// The Sonos client registration and service addresses.
namespace SonosConfig {
struct Client {
    QString id;
    QString secret;
    QString redirect;
};

// The login service (setting "services/sonosLogin") with "/login/v3/oauth".
QUrl authorizeURL(const KeyValueStore *settings = nullptr);
// The login service with "/login/v3/oauth/access".
QUrl tokenURL(const KeyValueStore *settings = nullptr);
// The Control API (setting "services/sonosControl") with "/control/api/v1".
QUrl apiRoot(const KeyValueStore *settings = nullptr);

// The redirect address used when the configuration names none.
QString defaultRedirect();

// Reads "SonosSecrets.plist", else "SonosSecrets.example.plist", from
// `folder` (by default the application's data folder) anew on every call.
// Never fails: without a usable file, empty id and secret and the default
// redirect.
Client load(const QString &folder = QString());

// The "code" of a redirect URL whose first "state" equals `expectedState`.
std::optional<QString> authorizationCode(const QUrl &url, const QString &expectedState);
} // namespace SonosConfig
