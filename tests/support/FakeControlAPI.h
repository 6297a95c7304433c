#pragma once

#include "support/FakeHttpServer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QStringList>

#include <functional>
#include <optional>

class KeyValueStore;

// A fake Sonos Control API on a loopback address. It answers the reads from
// its state (JSON as the service sends it), applies the commands to that
// state and records them. One-off replies (a 429, a 500, a stalled reply) go
// through server().enqueue() or server().route(), which win over the state.
// Paths are relative to "/control/api/v1", with every segment decoded.
class FakeControlAPI {
public:
    FakeControlAPI();
    FakeControlAPI(const FakeControlAPI &) = delete;
    FakeControlAPI &operator=(const FakeControlAPI &) = delete;

    bool start();
    // The address to put in the setting "services/sonosControl".
    QUrl baseUrl() const { return m_server.baseUrl(); }
    void configure(KeyValueStore &settings) const;
    FakeHttpServer &server() { return m_server; }

    struct House {
        QJsonArray groups;
        QJsonArray players;
        QJsonArray favorites;
        QJsonArray playlists;
    };
    struct Command {
        QString path;     // e.g. "groups/g1/playback/play"
        QJsonObject body; // empty when the body is not a JSON object
    };

    QJsonArray households;                     // {"id", "name"}
    QMap<QString, House> houses;               // by household id
    QMap<QString, QJsonObject> playback;       // by group id; idle when missing
    QMap<QString, QJsonObject> metadata;       // by group id; {} when missing
    QMap<QString, QJsonObject> groupVolumes;   // by group id; volume 20 when missing
    QMap<QString, QJsonObject> playerVolumes;  // by player id; volume 20 when missing
    // A group that moved: every request on the old id is answered with 410
    // and ERROR_GROUP_CHANGED naming the new id.
    QMap<QString, QString> movedGroups;
    // When not empty, a request whose bearer token differs gets 401.
    QString acceptedToken;

    QList<Command> commands; // every POST, in order
    QStringList reads;       // the path of every GET, in order

    void addHousehold(const QString &id, const QString &name);
    void addPlayer(const QString &householdId, const QString &playerId, const QString &name,
        const QString &websocketUrl = QString());
    void addGroup(const QString &householdId, const QString &groupId, const QString &name,
        const QStringList &playerIds, const QString &playbackState = QStringLiteral("PLAYBACK_STATE_IDLE"));
    void addFavorite(const QString &householdId, const QString &id, const QString &name,
        const QString &serviceName = QString());
    void addPlaylist(const QString &householdId, const QString &id, const QString &name, int trackCount = 0);

    // The group's record; absent when no household holds it.
    std::optional<QJsonObject> group(const QString &groupId) const;

private:
    ScriptedReply handle(const RecordedRequest &request);
    ScriptedReply get(const QStringList &segments);
    ScriptedReply post(const QStringList &segments, const QJsonObject &body);
    bool knowsPlayer(const QString &playerId) const;
    void updateGroup(const QString &groupId, const std::function<void(QJsonObject &)> &change);
    void setPlaybackState(const QString &groupId, const QString &state);

    FakeHttpServer m_server;
};
