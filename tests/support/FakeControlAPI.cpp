/*
 * Plays the Sonos Control API over a local HTTP server, with the public maps and arrays as its
 * state. The server passes requests that no queued reply or route has answered to handle, which
 * checks path, token and moved groups, then records the request and passes it to get or post. get
 * builds its JSON from the state and post changes that state, so a later read shows the effect of
 * an earlier command. A group's playback state is kept both in its record and in playback, and
 * setPlaybackState writes the two together. Call start before configure, since the address is
 * known only once the server listens.
 */
#include "support/FakeControlAPI.h"

#include "Platform/KeyValueStore.h"

#include <QJsonDocument>

namespace {
// The closing slash matters: cutting this prefix off leaves "households", with no empty first
// segment.
const QString apiRoot = QStringLiteral("/control/api/v1/");

ScriptedReply jsonReply(const QJsonObject &object, int status = 200)
{
    return ScriptedReply::json(QJsonDocument(object).toJson(QJsonDocument::Compact), status);
}

// The status is 404 despite the name; 410 is used only for moved groups, in handle.
ScriptedReply gone(const QString &code = QStringLiteral("ERROR_RESOURCE_GONE"))
{
    return jsonReply({{"errorCode", code}}, 404);
}

ScriptedReply ok() { return ScriptedReply::json("{}"); }

// The default is only returned, not stored; an entry appears in the map once a command writes one.
QJsonObject volumeOr(const QMap<QString, QJsonObject> &map, const QString &id)
{
    return map.value(id, QJsonObject{{"volume", 20}, {"muted", false}, {"fixed", false}});
}
} // namespace

// The handler keeps a pointer to this object, which is why the class can't be copied.
FakeControlAPI::FakeControlAPI()
{
    m_server.setHandler([this](const RecordedRequest &request) { return handle(request); });
}

bool FakeControlAPI::start() { return m_server.listenOnLoopback(); }

void FakeControlAPI::configure(KeyValueStore &settings) const
{
    settings.setValue(QStringLiteral("services/sonosControl"), baseUrl().toString());
}

void FakeControlAPI::addHousehold(const QString &id, const QString &name)
{
    households.append(QJsonObject{{"id", id}, {"name", name}});
    // Indexing creates an empty House, so reads on a new household answer with empty lists instead
    // of 404.
    houses[id];
}

void FakeControlAPI::addPlayer(
    const QString &householdId, const QString &playerId, const QString &name, const QString &websocketUrl)
{
    QJsonObject player{{"id", playerId}, {"name", name}};
    // Without an address the key is left out altogether, not sent as an empty string.
    if (!websocketUrl.isEmpty())
        player.insert("websocketUrl", websocketUrl);
    houses[householdId].players.append(player);
}

// The first player becomes the coordinator, and an empty player list gives an empty coordinatorId.
// The state goes into both the group record and playback, because the groups read and the playback
// read use different sources.
void FakeControlAPI::addGroup(const QString &householdId, const QString &groupId, const QString &name,
    const QStringList &playerIds, const QString &playbackState)
{
    houses[householdId].groups.append(QJsonObject{{"id", groupId}, {"name", name},
        {"coordinatorId", playerIds.value(0)}, {"playbackState", playbackState},
        {"playerIds", QJsonArray::fromStringList(playerIds)}});
    playback[groupId] = QJsonObject{{"playbackState", playbackState}, {"positionMillis", 0}};
}

void FakeControlAPI::addFavorite(
    const QString &householdId, const QString &id, const QString &name, const QString &serviceName)
{
    QJsonObject favorite{{"id", id}, {"name", name}};
    if (!serviceName.isEmpty())
        favorite.insert("service", QJsonObject{{"name", serviceName}});
    houses[householdId].favorites.append(favorite);
}

void FakeControlAPI::addPlaylist(const QString &householdId, const QString &id, const QString &name, int trackCount)
{
    houses[householdId].playlists.append(QJsonObject{{"id", id}, {"name", name}, {"trackCount", trackCount}});
}

// Returns a copy, so changing it leaves the state alone; changes go through updateGroup.
std::optional<QJsonObject> FakeControlAPI::group(const QString &groupId) const
{
    for (const House &house : houses) {
        for (const QJsonValue &value : house.groups) {
            if (value.toObject().value("id").toString() == groupId)
                return value.toObject();
        }
    }
    return std::nullopt;
}

bool FakeControlAPI::knowsPlayer(const QString &playerId) const
{
    for (const House &house : houses) {
        for (const QJsonValue &value : house.players) {
            if (value.toObject().value("id").toString() == playerId)
                return true;
        }
    }
    return false;
}

// Reading from a QJsonArray yields a copy, so the changed object has to be put back with replace.
// An unknown id changes nothing.
void FakeControlAPI::updateGroup(const QString &groupId, const std::function<void(QJsonObject &)> &change)
{
    for (House &house : houses) {
        for (qsizetype i = 0; i < house.groups.size(); ++i) {
            QJsonObject object = house.groups.at(i).toObject();
            if (object.value("id").toString() != groupId)
                continue;
            change(object);
            house.groups.replace(i, object);
        }
    }
}

void FakeControlAPI::setPlaybackState(const QString &groupId, const QString &state)
{
    // Starting from the stored status keeps its other keys, such as positionMillis and playModes.
    QJsonObject status = playback.value(groupId);
    status.insert("playbackState", state);
    playback[groupId] = status;
    updateGroup(groupId, [&](QJsonObject &group) { group.insert("playbackState", state); });
}

ScriptedReply FakeControlAPI::handle(const RecordedRequest &request)
{
    // The raw target is split before decoding, so an encoded slash stays inside its segment:
    // "groups/g%2F1/playback" becomes "groups", "g/1" and "playback".
    QString target = QString::fromUtf8(request.target);
    if (const qsizetype query = target.indexOf(QLatin1Char('?')); query >= 0)
        target.truncate(query);
    if (!target.startsWith(apiRoot))
        return ScriptedReply::text("not found", 404);
    QStringList segments;
    for (const QString &segment : target.mid(apiRoot.size()).split(QLatin1Char('/')))
        segments.append(QUrl::fromPercentEncoding(segment.toUtf8()));

    // With acceptedToken "t1" the header must be exactly "Bearer t1"; a missing header differs too
    // and gets 401. Requests refused here or as moved below are not added to reads or commands,
    // though the server still lists them.
    if (!acceptedToken.isEmpty() && request.header("Authorization") != "Bearer " + acceptedToken.toUtf8())
        return jsonReply({{"errorCode", "ERROR_NOT_AUTHORIZED"}}, 401);
    if (segments.size() >= 2 && segments[0] == QLatin1String("groups") && movedGroups.contains(segments[1])) {
        return jsonReply(
            {{"errorCode", "ERROR_GROUP_CHANGED"}, {"groupId", movedGroups.value(segments[1])}}, 410);
    }

    if (request.method == "GET") {
        reads.append(segments.join(QLatin1Char('/')));
        return get(segments);
    }
    if (request.method == "POST") {
        const QJsonDocument document = QJsonDocument::fromJson(request.body);
        // Recorded before post judges it, so a command answered with 404 is in the list as well.
        commands.append({segments.join(QLatin1Char('/')), document.object()});
        return post(segments, document.object());
    }
    return ScriptedReply::text("method not allowed", 405);
}

ScriptedReply FakeControlAPI::get(const QStringList &segments)
{
    const QString path = segments.join(QLatin1Char('/'));
    if (path == QLatin1String("households"))
        return jsonReply({{"households", households}});
    // Apart from the household list, each read has three parts, as in "groups/g1/playback". A
    // trailing slash adds an empty segment and so ends in 404.
    if (segments.size() != 3)
        return gone();
    const QString &kind = segments[0];
    const QString &id = segments[1];
    const QString &what = segments[2];
    if (kind == QLatin1String("households")) {
        // This check must precede the lookup, because indexing the map with an unknown id would
        // create that household.
        if (!houses.contains(id))
            return gone();
        const House &house = houses[id];
        if (what == QLatin1String("groups"))
            return jsonReply({{"groups", house.groups}, {"players", house.players}});
        if (what == QLatin1String("favorites"))
            return jsonReply({{"version", "1"}, {"items", house.favorites}});
        if (what == QLatin1String("playlists"))
            return jsonReply({{"version", "1"}, {"playlists", house.playlists}});
        return gone();
    }
    if (kind == QLatin1String("groups")) {
        if (!group(id))
            return gone(QStringLiteral("ERROR_RESOURCE_GONE"));
        // The idle default serves a group that was put into houses directly, without addGroup.
        if (what == QLatin1String("playback"))
            return jsonReply(playback.value(id, QJsonObject{{"playbackState", "PLAYBACK_STATE_IDLE"}}));
        if (what == QLatin1String("playbackMetadata"))
            return jsonReply(metadata.value(id));
        if (what == QLatin1String("groupVolume"))
            return jsonReply(volumeOr(groupVolumes, id));
        return gone();
    }
    if (kind == QLatin1String("players") && what == QLatin1String("playerVolume") && knowsPlayer(id))
        return jsonReply(volumeOr(playerVolumes, id));
    return gone();
}

ScriptedReply FakeControlAPI::post(const QStringList &segments, const QJsonObject &body)
{
    if (segments.size() < 3)
        return gone();
    const QString &kind = segments[0];
    const QString &id = segments[1];
    // The action may span several segments: "groups/g1/playback/play" gives id "g1" and rest
    // "playback/play".
    const QString rest = segments.mid(2).join(QLatin1Char('/'));
    if (kind == QLatin1String("players")) {
        if (rest != QLatin1String("playerVolume") || !knowsPlayer(id))
            return gone();
        // Only the volume key changes. With nothing stored, a body of {"volume": 50} yields volume
        // 50, muted false and fixed false.
        QJsonObject volume = volumeOr(playerVolumes, id);
        volume.insert("volume", body.value("volume"));
        playerVolumes[id] = volume;
        return ok();
    }
    if (kind != QLatin1String("groups") || !group(id))
        return gone();

    if (rest == QLatin1String("playback/play")) {
        setPlaybackState(id, QStringLiteral("PLAYBACK_STATE_PLAYING"));
    } else if (rest == QLatin1String("playback/pause")) {
        setPlaybackState(id, QStringLiteral("PLAYBACK_STATE_PAUSED"));
    } else if (rest == QLatin1String("playback/seek")) {
        QJsonObject status = playback.value(id);
        // A body without positionMillis yields an undefined value, and inserting that into a
        // QJsonObject removes the key.
        status.insert("positionMillis", body.value("positionMillis"));
        playback[id] = status;
    } else if (rest == QLatin1String("playback/skipToNextTrack")
        || rest == QLatin1String("playback/skipToPreviousTrack")) {
        // Recorded only.
    } else if (rest == QLatin1String("playback/playMode")) {
        QJsonObject status = playback.value(id);
        QJsonObject modes = status.value("playModes").toObject();
        const QJsonObject changes = body.value("playModes").toObject();
        // Modes are merged one by one, so those the body doesn't name keep their value: stored
        // shuffle true plus a body with repeat true leaves both on.
        for (auto it = changes.begin(); it != changes.end(); ++it)
            modes.insert(it.key(), it.value());
        status.insert("playModes", modes);
        playback[id] = status;
    } else if (rest == QLatin1String("groupVolume") || rest == QLatin1String("groupVolume/mute")) {
        QJsonObject volume = volumeOr(groupVolumes, id);
        // Both commands share one record and differ only in the key they copy, so muting leaves
        // the volume as it was.
        const QString key = rest == QLatin1String("groupVolume") ? QStringLiteral("volume") : QStringLiteral("muted");
        volume.insert(key, body.value(key));
        groupVolumes[id] = volume;
    } else if (rest == QLatin1String("favorites") || rest == QLatin1String("playlists")) {
        // The id in the body isn't checked against the stored lists, and metadata stays unchanged;
        // only playback may start.
        if (body.value("playOnCompletion").toBool())
            setPlaybackState(id, QStringLiteral("PLAYBACK_STATE_PLAYING"));
    } else if (rest == QLatin1String("groups/modifyGroupMembers")) {
        const QStringList add = body.value("playerIdsToAdd").toVariant().toStringList();
        const QStringList remove = body.value("playerIdsToRemove").toVariant().toStringList();
        // Additions come first and skip present members, then removals run, so a player in both
        // lists ends up outside. Members p1, p2 with p2, p3 added and p1 removed become p2, p3.
        // coordinatorId is not touched.
        updateGroup(id, [&](QJsonObject &group) {
            QStringList members = group.value("playerIds").toVariant().toStringList();
            for (const QString &player : add) {
                if (!members.contains(player))
                    members.append(player);
            }
            for (const QString &player : remove)
                members.removeAll(player);
            group.insert("playerIds", QJsonArray::fromStringList(members));
        });
    } else if (rest == QLatin1String("groups/setGroupMembers")) {
        // Replaces the whole list; a body without playerIds leaves the group with no members.
        const QStringList members = body.value("playerIds").toVariant().toStringList();
        updateGroup(id, [&](QJsonObject &group) { group.insert("playerIds", QJsonArray::fromStringList(members)); });
    } else {
        return gone();
    }
    return ok();
}
