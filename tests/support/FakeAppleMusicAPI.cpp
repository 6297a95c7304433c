/*
 * Answers web API requests from tables a test fills, over a loopback HTTP server. The handler
 * looks at those tables on each request, so replies added or changed after the start take effect
 * at once. Static helpers build the JSON bodies that go into the tables.
 */
#include "support/FakeAppleMusicAPI.h"

#include "Platform/KeyValueStore.h"

#include <QJsonDocument>

FakeAppleMusicAPI::FakeAppleMusicAPI(QObject *parent) : FakeHttpServer(parent)
{
    setHandler([this](const RecordedRequest &request) {
        if (request.path == QLatin1String("/v1/me/storefront")) {
            const QJsonObject body{{"data", QJsonArray{QJsonObject{{"id", storefront}, {"type", "storefronts"}}}}};
            return ScriptedReply::json(QJsonDocument(body).toJson(QJsonDocument::Compact));
        }
        const auto it = replies.constFind(request.path);
        // The fallback is used only when the path has no entry, and goes out with the default
        // status. The storefront path never gets this far, so an entry for it has no effect.
        if (it == replies.constEnd() && !otherwise.isEmpty())
            return ScriptedReply::json(otherwise);
        if (it == replies.constEnd())
            return ScriptedReply::json(R"({"errors":[{"status":"404"}]})", 404);
        return ScriptedReply::json(it->second, it->first);
    });
}

bool FakeAppleMusicAPI::start(KeyValueStore &settings)
{
    if (!listenOnLoopback())
        return false;
    // Written only once listening has succeeded; on failure the settings stay untouched.
    settings.setValue(QStringLiteral("services/appleMusicAPI"), baseUrl().toString());
    return true;
}

void FakeAppleMusicAPI::reply(const QString &path, const QJsonObject &body, int status)
{
    replies.insert(path, {status, QJsonDocument(body).toJson(QJsonDocument::Compact)});
}

QJsonObject FakeAppleMusicAPI::resource(const QString &type, const QString &id, const QJsonObject &attributes,
    const QJsonObject &relationships)
{
    QJsonObject object{{"id", id}, {"type", type}, {"attributes", attributes}};
    if (!relationships.isEmpty())
        object.insert("relationships", relationships);
    return object;
}

QJsonObject FakeAppleMusicAPI::data(const QJsonArray &items, const QString &next)
{
    QJsonObject object{{"data", items}};
    if (!next.isEmpty())
        object.insert("next", next);
    return object;
}
