/*
 * Supplies the addresses of the login and control services, reads the client's keys from property
 * lists on disk, and takes the authorization code out of a redirect URL. load() turns the text of
 * one file into Keys through readPropertyList(), and reports a problem value instead of throwing.
 * KeyFile keeps the last result together with stamps of both files, so current() goes back to
 * load() when a stamp differs, while reload() does so unconditionally.
 */
#include "Sonos/SonosConfig.h"

#include "Platform/AppPaths.h"
#include "Platform/Services.h"
#include "Sonos/QueryItems.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QXmlStreamReader>

namespace {
const QString loginService = QStringLiteral("sonosLogin");
const QString loginDefault = QStringLiteral("https://api.sonos.com");
const QString controlService = QStringLiteral("sonosControl");
const QString controlDefault = QStringLiteral("https://api.ws.sonos.com");

// The string entries of a property list whose root is a dictionary; absent
// when the file is missing or not such a list.
std::optional<QMap<QString, QString>> readPropertyList(const QString &path)
{
    QFile file(path);
    // A file of more than 1 MiB (1,048,576 bytes) is refused like one that cannot be opened, which
    // bounds what is parsed.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024)
        return std::nullopt;
    QXmlStreamReader xml(&file);
    QMap<QString, QString> entries;
    // Counts the open elements: "plist" is 1, its "dict" 2, the keys and values 3. Anything
    // deeper, such as a "string" inside an array, is passed over, so nested values cannot pose as
    // root entries.
    int depth = 0;
    bool inRootDict = false;
    bool sawRootDict = false;
    QString key;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            const auto name = xml.name();
            if (depth == 1 && name != QLatin1String("plist"))
                return std::nullopt;
            if (depth == 2) {
                // The first element inside "plist" must be a dictionary, and a second element of
                // any kind beside it makes the list invalid.
                if (name != QLatin1String("dict") || sawRootDict)
                    return std::nullopt;
                inRootDict = sawRootDict = true;
            } else if (depth == 3 && inRootDict) {
                if (name == QLatin1String("key")) {
                    key = xml.readElementText();
                    // readElementText() has consumed the end tag too, so the branch for end
                    // elements will not see it. Without this step the next entry would count as
                    // depth 4 and be skipped.
                    --depth;
                } else if (name == QLatin1String("string")) {
                    const QString text = xml.readElementText();
                    --depth;
                    // A string with no key before it is dropped. When a key occurs twice, the
                    // later value replaces the earlier one.
                    if (!key.isNull())
                        entries.insert(key, text);
                    // Forgets the used key, so a second string in a row is not stored under it.
                    key = QString();
                } else {
                    key = QString(); // a value of another type
                }
            }
        } else if (xml.isEndElement()) {
            // The depth still includes the element that is closing, so 2 means the root dictionary
            // ends here.
            if (depth == 2)
                inRootDict = false;
            --depth;
        }
    }
    // The loop also ends on a parse error. A file cut off halfway is therefore caught here, and
    // the entries gathered so far are discarded.
    if (xml.hasError() || !sawRootDict)
        return std::nullopt;
    return entries;
}
} // namespace

QUrl SonosConfig::authorizeURL(const KeyValueStore *settings)
{
    return Services::url(loginService, loginDefault, QStringLiteral("login/v3/oauth"), settings);
}

QUrl SonosConfig::tokenURL(const KeyValueStore *settings)
{
    return Services::url(loginService, loginDefault, QStringLiteral("login/v3/oauth/access"), settings);
}

QUrl SonosConfig::apiRoot(const KeyValueStore *settings)
{
    return Services::url(controlService, controlDefault, QStringLiteral("control/api/v1"), settings);
}

QString SonosConfig::defaultRedirect() { return QStringLiteral("http://localhost/roomwright/sonos-callback"); }

SonosConfig::Keys SonosConfig::load(const QString &folder)
{
    const QString base = SonosConfig::folder(folder) + QLatin1Char('/');
    // The answer when no file is usable or a list lacks a key: empty id and secret, but a redirect
    // that is still filled in.
    const Keys none{{QString(), QString(), defaultRedirect()}, Keys::Problem::missing};
    // An absent entry reads as an empty string, so absent and empty are treated alike. Id and
    // secret are both required; the redirect falls back to the default.
    auto keysOf = [&](const QMap<QString, QString> &entries) -> std::optional<Keys> {
        const QString id = entries.value(QStringLiteral("ClientID"));
        const QString secret = entries.value(QStringLiteral("ClientSecret"));
        if (id.isEmpty() || secret.isEmpty())
            return std::nullopt;
        const QString redirect = entries.value(QStringLiteral("RedirectURI"));
        return Keys{{id, secret, redirect.isEmpty() ? defaultRedirect() : redirect}, Keys::Problem::none};
    };

    // The user's own file decides alone once it is there, also while it is
    // being written: the example holds placeholders that the service refuses.
    const QString own = base + QStringLiteral("SonosSecrets.plist");
    if (QFileInfo::exists(own)) {
        const auto entries = readPropertyList(own);
        // A damaged or oversized file is "unreadable", while a well-formed one without, say,
        // "ClientSecret" ends as "missing" below.
        if (!entries)
            return Keys{none.client, Keys::Problem::unreadable};
        return keysOf(*entries).value_or(none);
    }
    // A damaged example file counts as "missing", since "unreadable" is kept for the user's own
    // file.
    if (const auto entries = readPropertyList(base + QStringLiteral("SonosSecrets.example.plist")))
        return keysOf(*entries).value_or(none);
    return none;
}

QString SonosConfig::folder(const QString &folder) { return folder.isEmpty() ? AppPaths::dataFolder() : folder; }

// With the home folder "/home/u", "/home/u/keys" becomes "~/keys/". The slash added to the home
// path keeps "/home/user2" from matching, and cleanPath() first removes doubled and trailing
// slashes.
QString SonosConfig::shownFolder(const QString &folder)
{
    QString path = QDir::cleanPath(SonosConfig::folder(folder));
    const QString home = QDir::cleanPath(QDir::homePath());
    if (home != QLatin1String("/") && path.startsWith(home + QLatin1Char('/')))
        path = QStringLiteral("~") + path.mid(home.size());
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

SonosConfig::KeyFile::KeyFile(QString folder) : m_folder(std::move(folder)) {}

QString SonosConfig::KeyFile::folder() const { return SonosConfig::folder(m_folder); }

// A missing file gives the default stamp, so two looks at an absent file compare equal and cause
// no reading.
SonosConfig::KeyFile::Stamp SonosConfig::KeyFile::stampOf(const QFileInfo &file)
{
    if (!file.exists())
        return {};
    return {true, file.size(), file.metadataChangeTime().toMSecsSinceEpoch()};
}

// Both files are stamped whichever one supplied the keys, because adding or removing the user's
// own file changes which of them load() uses.
std::pair<SonosConfig::KeyFile::Stamp, SonosConfig::KeyFile::Stamp> SonosConfig::KeyFile::stamps() const
{
    const QDir base(folder());
    return {stampOf(QFileInfo(base.filePath(QStringLiteral("SonosSecrets.plist")))),
        stampOf(QFileInfo(base.filePath(QStringLiteral("SonosSecrets.example.plist"))))};
}

// m_stamps starts empty and so differs from any pair, which makes the first call read. The
// reference returned is to m_keys, whose content the next reload() replaces.
const SonosConfig::Keys &SonosConfig::KeyFile::current()
{
    if (m_stamps != stamps())
        reload();
    return m_keys;
}

const SonosConfig::Keys &SonosConfig::KeyFile::reload()
{
    // Stamped before reading: a change made while the file is read shows at
    // the next look.
    m_stamps = stamps();
    m_keys = load(m_folder);
    ++m_reads;
    return m_keys;
}

std::optional<QString> SonosConfig::authorizationCode(const QUrl &url, const QString &expectedState)
{
    if (!url.isValid())
        return std::nullopt;
    // The pointers that `first` returns point into this list, so it must outlive them.
    const QList<QueryItem> items = queryItems(url);
    if (items.isEmpty())
        return std::nullopt;
    // Only the first item of each name counts.
    auto first = [&](const QString &name) -> const QueryItem * {
        for (const auto &item : items) {
            if (item.name == name)
                return &item;
        }
        return nullptr;
    };
    const QueryItem *state = first(QStringLiteral("state"));
    // The state is checked before the code is looked at. For the state "s1", "?code=abc&state=s1"
    // gives "abc", but "?state=x&state=s1&code=abc" gives nothing.
    if (!state || !state->value || *state->value != expectedState)
        return std::nullopt;
    const QueryItem *code = first(QStringLiteral("code"));
    if (!code || !code->value || code->value->isEmpty())
        return std::nullopt;
    return *code->value;
}
