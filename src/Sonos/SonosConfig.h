#pragma once

#include <QString>
#include <QUrl>

#include <optional>

class KeyValueStore;
class QFileInfo;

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

// What the configuration files of a folder give: the client, or why there
// is none (then an empty id and secret and the default redirect).
struct Keys {
    enum class Problem {
        none,
        missing,    // no file with both keys
        unreadable, // "SonosSecrets.plist" is there but is no property list
    };
    Client client;
    Problem problem = Problem::none;
};

// Reads "SonosSecrets.plist" from `folder` (by default the application's
// data folder); only when there is no such file, "SonosSecrets.example.plist".
// A "SonosSecrets.plist" that cannot be read, or lacks a key, is never
// replaced by the example's values.
Keys load(const QString &folder = QString());

// The folder where the configuration is read: `folder`, or the application's
// data folder when it is empty.
QString folder(const QString &folder = QString());
// The folder as the user's sentences name it: under the home folder as
// "~/…", always with a trailing "/".
QString shownFolder(const QString &folder = QString());

// The keys of one folder as last read. They are read again when asked to
// (a sign-in starts) or when either file changed since (its presence, size
// or time of change), not on every use.
class KeyFile {
public:
    explicit KeyFile(QString folder = QString());

    const Keys &current();
    const Keys &reload();
    // How many times the files have been read: a number that names the keys
    // now held.
    quint64 reads() const { return m_reads; }
    QString folder() const;

private:
    struct Stamp {
        bool exists = false;
        qint64 size = 0;
        qint64 changed = 0;
        bool operator==(const Stamp &) const = default;
    };
    static Stamp stampOf(const QFileInfo &file);
    std::pair<Stamp, Stamp> stamps() const;

    QString m_folder;
    std::optional<std::pair<Stamp, Stamp>> m_stamps;
    Keys m_keys;
    quint64 m_reads = 0;
};

// The "code" of a redirect URL whose first "state" equals `expectedState`.
std::optional<QString> authorizationCode(const QUrl &url, const QString &expectedState);
} // namespace SonosConfig
