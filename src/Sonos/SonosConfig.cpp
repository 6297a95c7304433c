#include "Sonos/SonosConfig.h"

#include "Platform/AppPaths.h"
#include "Platform/Services.h"
#include "Sonos/QueryItems.h"

#include <QFile>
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
    if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024)
        return std::nullopt;
    QXmlStreamReader xml(&file);
    QMap<QString, QString> entries;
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
                if (name != QLatin1String("dict") || sawRootDict)
                    return std::nullopt;
                inRootDict = sawRootDict = true;
            } else if (depth == 3 && inRootDict) {
                if (name == QLatin1String("key")) {
                    key = xml.readElementText();
                    --depth;
                } else if (name == QLatin1String("string")) {
                    const QString text = xml.readElementText();
                    --depth;
                    if (!key.isNull())
                        entries.insert(key, text);
                    key = QString();
                } else {
                    key = QString(); // a value of another type
                }
            }
        } else if (xml.isEndElement()) {
            if (depth == 2)
                inRootDict = false;
            --depth;
        }
    }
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

SonosConfig::Client SonosConfig::load(const QString &folder)
{
    const QString base = folder.isEmpty() ? AppPaths::dataFolder() : folder;
    for (const QString &name : {QStringLiteral("SonosSecrets"), QStringLiteral("SonosSecrets.example")}) {
        const auto entries = readPropertyList(base + QLatin1Char('/') + name + QStringLiteral(".plist"));
        if (!entries || entries->isEmpty())
            continue;
        const QString id = entries->value(QStringLiteral("ClientID"));
        const QString secret = entries->value(QStringLiteral("ClientSecret"));
        if (id.isEmpty() || secret.isEmpty())
            continue;
        const QString redirect = entries->value(QStringLiteral("RedirectURI"));
        return {id, secret, redirect.isEmpty() ? defaultRedirect() : redirect};
    }
    return {QString(), QString(), defaultRedirect()};
}

std::optional<QString> SonosConfig::authorizationCode(const QUrl &url, const QString &expectedState)
{
    if (!url.isValid())
        return std::nullopt;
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
    if (!state || !state->value || *state->value != expectedState)
        return std::nullopt;
    const QueryItem *code = first(QStringLiteral("code"));
    if (!code || !code->value || code->value->isEmpty())
        return std::nullopt;
    return *code->value;
}
