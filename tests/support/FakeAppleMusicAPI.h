#pragma once

#include "support/FakeHttpServer.h"

#include <QJsonArray>
#include <QJsonObject>

class KeyValueStore;

// The Apple Music web API on a loopback address: it answers the storefront
// request with `storefront` and every other path from `replies` (by path,
// query ignored), else 404; it records every request.
class FakeAppleMusicAPI : public FakeHttpServer {
    Q_OBJECT
public:
    explicit FakeAppleMusicAPI(QObject *parent = nullptr);

    // Listens and points "services/appleMusicAPI" of `settings` here.
    bool start(KeyValueStore &settings);

    void reply(const QString &path, const QJsonObject &body, int status = 200);

    QString storefront = QStringLiteral("gb");
    // The answer to a path without a reply of its own; empty: 404.
    QByteArray otherwise;
    QHash<QString, std::pair<int, QByteArray>> replies;

    // Resources in the web API's form.
    static QJsonObject resource(const QString &type, const QString &id, const QJsonObject &attributes = {},
        const QJsonObject &relationships = {});
    static QJsonObject data(const QJsonArray &items, const QString &next = {});
};
