/*
 * Turns typed Sonos calls into HTTPS-style request cycles and typed replies. A public call builds
 * a path and, for a command, a JSON body; `read` and `command` pass them to `send`, which asks
 * `token` for access, runs `execute` for one attempt and decides from the status whether to
 * return, repeat or throw. Concurrent calls share `m_rateLimitedUntil`, so a 429 received by one
 * call also holds back the others. Calls hold a shared reference to the client while suspended,
 * since their code uses members again after a `co_await`.
 */
#include "Sonos/SonosClient.h"

#include "Platform/Clock.h"
#include "Platform/Json.h"
#include "Platform/Logging.h"
#include "Platform/RetryAfter.h"
#include "Platform/UnicodeText.h"
#include "Sonos/SonosConfig.h"
#include "Sonos/SonosError.h"
#include "Sonos/SonosRouting.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <chrono>
#include <cmath>

using namespace std::chrono_literals;

namespace {
// A delay named by the service is never taken beyond a day.
constexpr double maximumDelay = 24 * 60 * 60;
constexpr double defaultDelay = 60;

// Rounds to whole milliseconds after clamping to between zero and one day: 1.5 s moves the moment
// by 1500 ms, and a negative delay leaves it where it is.
QDateTime addSeconds(const QDateTime &moment, double seconds)
{
    return moment.addMSecs(qint64(std::llround(std::clamp(seconds, 0.0, maximumDelay) * 1000.0)));
}

QByteArray compact(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

QJsonArray stringArray(const QStringList &strings) { return QJsonArray::fromStringList(strings); }

// The comparison is exact and case-sensitive: "REPLACE" gives true, while "APPEND" and
// "INSERT_NEXT" give false, so queueing something does not ask for playback to start.
bool playsOnCompletion(const QString &action) { return action == QLatin1String("REPLACE"); }
} // namespace

// `auth` must not be null, because `token` dereferences it unchecked. A null transport passed
// explicitly falls back to the shared one, just as leaving the argument out does. The clock and
// the settings are held as plain pointers and are not owned.
SonosClient::SonosClient(std::shared_ptr<SonosAuthenticating> auth, std::shared_ptr<HttpTransport> transport,
    Clock *clock, const KeyValueStore *settings, QString configFolder)
    : m_auth(std::move(auth))
    , m_transport(transport ? std::move(transport) : HttpTransport::shared())
    , m_clock(clock ? clock : &Clock::system())
    , m_settings(settings)
    , m_keys(std::move(configFolder))
{
}

SonosClient::~SonosClient() = default;

// Empty when no `std::shared_ptr` owns the client; unlike `shared_from_this`, this does not throw
// then, but the call holds no reference either. Callers must keep the result in a local variable
// for their whole body, taken before the first `co_await`.
std::shared_ptr<SonosClient> SonosClient::keepAlive() { return weak_from_this().lock(); }

// Tries the value as a number first and as a date second. "120" gives 120 s, "0" is raised to 1 s,
// and "100000" is cut to 86400 s.
double SonosClient::retryDelay(const std::optional<QString> &value, const QDateTime &now)
{
    if (!value)
        return defaultDelay;
    const QString text = value->trimmed();
    if (const auto seconds = RetryAfter::seconds(text); seconds && *seconds >= 0)
        return std::clamp(*seconds, 1.0, maximumDelay);
    // A date becomes the distance from `now`, so the result depends on the local clock. A date
    // already past gives a negative distance, which the clamp raises to 1 s.
    if (const auto date = RetryAfter::date(text)) {
        const double seconds = double(now.msecsTo(*date)) / 1000.0;
        return std::clamp(seconds, 1.0, maximumDelay);
    }
    // Reached by text that is neither a number from zero up nor a readable date.
    return defaultDelay;
}

// Makes exactly one attempt and leaves the status unjudged; repeating and error mapping belong to
// `send`. Parameters are taken by value because a coroutine outlives the full expression that
// called it, and references to temporaries would dangle.
QCoro::Task<SonosClient::Exchange> SonosClient::execute(
    QByteArray method, QString path, QString token, std::optional<QByteArray> body, CancelToken cancel)
{
    const QString root = SonosConfig::apiRoot(m_settings).toString(QUrl::FullyEncoded);
    const QUrl url(root + QLatin1Char('/') + path);
    // Status 0 stands for a request that never left, so callers can tell an unusable root address
    // from a status sent by the service.
    if (!url.isValid() || url.isRelative())
        throw SonosError::http(0);

    HttpRequest request;
    request.method = method;
    request.url = url;
    // A read gives up after 12 s, whereas a command gets 30 s. A body handed in with a GET is
    // dropped.
    request.timeout = method == "GET" ? 12s : 30s;
    if (method != "GET")
        request.body = body;
    request.setHeader("Authorization", "Bearer " + token.toUtf8());
    request.setHeader("Content-Type", "application/json");
    // Looked up for each attempt, so a repeat within one `send` uses the key held at that time.
    // Without a key the header is left out instead of being sent empty.
    const QString clientID = m_keys.current().client.id;
    if (!clientID.isEmpty())
        request.setHeader("X-Sonos-Api-Key", clientID.toUtf8());
    request.cancel = cancel;

    const HttpResponse response = co_await m_transport->send(request);
    Exchange exchange;
    exchange.status = response.status;
    exchange.data = response.body;
    // Kept as raw text; `send` interprets it only when the status is 429.
    if (const auto retryAfter = response.header("Retry-After"))
        exchange.retryAfter = QString::fromUtf8(*retryAfter);
    co_return exchange;
}

// Passes on the login object's failure unchanged, but first reports an ended sign-in. With
// `refreshed` set it demands a new token even if the current one has not expired.
QCoro::Task<QString> SonosClient::token(bool refreshed)
{
    const auto self = keepAlive();
    QString token;
    std::exception_ptr failure;
    // The exception is parked so that the callback runs after the handler has been left. It is
    // thrown again below with its original type.
    try {
        if (refreshed)
            token = co_await m_auth->forceRefresh();
        else
            token = co_await m_auth->validToken();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Rethrowing here only finds out the kind. Just `Kind::Authorization` counts as the end of
        // the sign-in; cancellation, network failures and other kinds must not trigger the
        // callback, and `failure` still holds the exception for the caller.
        bool ended = false;
        try {
            std::rethrow_exception(failure);
        } catch (const SonosError &error) {
            ended = error.kind() == SonosError::Kind::Authorization;
        } catch (...) {
        }
        // Runs before the caller sees the exception. The check is needed because calling an empty
        // `std::function` throws.
        if (ended && onSignInEnded)
            onSignInEnded();
        std::rethrow_exception(failure);
    }
    co_return token;
}

// Loops until a 2xx reply or an exception. The two flags allow one repeat each, in either order,
// so a call makes at most three attempts: for instance 401, then a moved group, then the final
// reply. `groupID` stays absent for calls that are not addressed to a group, which turns off
// following a move.
QCoro::Task<QByteArray> SonosClient::send(
    QByteArray method, QString path, std::optional<QByteArray> body, std::optional<QString> groupID, CancelToken cancel)
{
    const auto self = keepAlive();
    QString token = co_await this->token(false);
    bool tokenRefreshed = false;
    bool roomFollowed = false;
    for (;;) {
        // Checked before each attempt, not just the first: during a token refresh the call may
        // have been cancelled, or another call may have received a 429.
        cancel.throwIfCancelled();
        // The limit is never cleared; it simply stops matching once the clock reaches it.
        if (m_rateLimitedUntil && *m_rateLimitedUntil > m_clock->now())
            throw SonosError::rateLimited(*m_rateLimitedUntil);

        const Exchange exchange = co_await execute(method, path, token, body, cancel);
        if (exchange.status >= 200 && exchange.status <= 299) {
            QByteArray data = exchange.data;
            co_return data;
        }
        if (exchange.status == 429) {
            const QDateTime now = m_clock->now();
            const QDateTime moment = addSeconds(now, retryDelay(exchange.retryAfter, now));
            // The limit only moves later. If it stands at 12:05 and a reply at 12:01 names 60 s,
            // the new moment 12:02 is ignored and the error reports 12:05.
            if (!m_rateLimitedUntil || moment > *m_rateLimitedUntil)
                m_rateLimitedUntil = moment;
            throw SonosError::rateLimited(*m_rateLimitedUntil);
        }
        // A second 401 after the refresh is not retried again and ends as an ordinary HTTP error,
        // which keeps a persistently refused token from looping.
        if (exchange.status == 401 && !tokenRefreshed) {
            token = co_await this->token(true);
            tokenRefreshed = true;
            continue;
        }
        // One move is followed per call, so two ids that point at each other cannot keep the loop
        // running.
        if (!roomFollowed && groupID) {
            if (const auto newID = GroupMove::relocatedGroup(exchange.status, exchange.data)) {
                // Only the id segment of the group path changes, so an id
                // that is also a word of the suffix leaves the suffix alone.
                QStringList segments = path.split(QLatin1Char('/'));
                // The path carries the id in encoded form, so the comparison encodes it too. With
                // id A moved to B, "groups/A/playback/play" becomes "groups/B/playback/play". A
                // path of another shape is left alone and the reply is treated as an error.
                if (segments.size() >= 2 && segments[0] == QLatin1String("groups")
                    && segments[1] == SonosRouting::encoded(*groupID)) {
                    segments[1] = SonosRouting::encoded(*newID);
                    path = segments.join(QLatin1Char('/'));
                    // Copied before `groupID` is overwritten, because the callback needs both ids.
                    // The callback runs before the repeat is sent.
                    const QString oldID = *groupID;
                    groupID = *newID;
                    roomFollowed = true;
                    if (onGroupMoved)
                        onGroupMoved(oldID, *newID);
                    continue;
                }
            }
        }
        // The reply's text is logged only when it is strictly valid UTF-8; an empty or binary body
        // leaves just the method, path and status.
        if (const auto text = exchange.data.isEmpty() ? std::nullopt : UnicodeText::strictUtf8(exchange.data))
            qCCritical(lcApi).noquote() << QStringLiteral("%1 %2 %3 %4")
                                               .arg(QString::fromLatin1(method), path)
                                               .arg(exchange.status)
                                               .arg(*text);
        else
            qCCritical(lcApi).noquote()
                << QStringLiteral("%1 %2 %3").arg(QString::fromLatin1(method), path).arg(exchange.status);
        throw SonosError::http(exchange.status);
    }
}

// An absent body is sent as an empty JSON object, matching the JSON content type that `execute`
// sets. The reply's data is discarded, so success means only a 2xx status.
QCoro::Task<void> SonosClient::command(
    QString path, std::optional<QString> groupID, std::optional<QJsonObject> body, CancelToken cancel)
{
    const QByteArray data = body ? compact(*body) : QByteArray("{}");
    co_await send("POST", path, data, groupID, cancel);
}

// Decoding starts only after `send` has returned a 2xx body, and its errors reach the caller
// directly. As the template is defined here, a use in another source file would need an explicit
// instantiation to link.
template <typename Record>
QCoro::Task<Record> SonosClient::read(QString path, std::optional<QString> groupID, CancelToken cancel)
{
    const QByteArray data = co_await send("GET", path, std::nullopt, groupID, cancel);
    Record record = Record::fromJson(Json::parseObject(data));
    co_return record;
}

QCoro::Task<QList<Household>> SonosClient::households(CancelToken cancel)
{
    const auto self = keepAlive();
    const auto reply = co_await read<HouseholdsResponse>(QStringLiteral("households"), std::nullopt, cancel);
    QList<Household> list = reply.households;
    co_return list;
}

QCoro::Task<GroupsResponse> SonosClient::groups(QString householdId, CancelToken cancel)
{
    const auto self = keepAlive();
    GroupsResponse reply = co_await read<GroupsResponse>(
        SonosRouting::household(householdId, QStringLiteral("groups")), std::nullopt, cancel);
    co_return reply;
}

QCoro::Task<QList<SonosFavorite>> SonosClient::favorites(QString householdId, CancelToken cancel)
{
    const auto self = keepAlive();
    const auto reply = co_await read<FavoritesResponse>(
        SonosRouting::household(householdId, QStringLiteral("favorites")), std::nullopt, cancel);
    // "items" wins whenever it is present, even if empty: an empty "items" beside a filled
    // "favorites" gives an empty list. With neither there, the result is empty too, not an error.
    QList<SonosFavorite> list = reply.items.value_or(reply.favorites.value_or(QList<SonosFavorite>()));
    co_return list;
}

QCoro::Task<QList<SonosPlaylist>> SonosClient::playlists(QString householdId, CancelToken cancel)
{
    const auto self = keepAlive();
    const auto reply = co_await read<SonosPlaylistsResponse>(
        SonosRouting::household(householdId, QStringLiteral("playlists")), std::nullopt, cancel);
    // The preference is the reverse of the one in `favorites`: the specifically named list comes
    // first and "items" is the fallback.
    QList<SonosPlaylist> list = reply.playlists.value_or(reply.items.value_or(QList<SonosPlaylist>()));
    co_return list;
}

// The group id is given twice, once inside the path and once on its own, so that `send` can
// recognise and replace it when the room has moved. The other group calls do the same.
QCoro::Task<PlaybackStatus> SonosClient::playback(QString groupId, CancelToken cancel)
{
    const auto self = keepAlive();
    PlaybackStatus status
        = co_await read<PlaybackStatus>(SonosRouting::group(groupId, QStringLiteral("playback")), groupId, cancel);
    co_return status;
}

QCoro::Task<PlaybackMetadata> SonosClient::metadata(QString groupId, CancelToken cancel)
{
    const auto self = keepAlive();
    PlaybackMetadata metadata = co_await read<PlaybackMetadata>(
        SonosRouting::group(groupId, QStringLiteral("playbackMetadata")), groupId, cancel);
    co_return metadata;
}

QCoro::Task<VolumeState> SonosClient::groupVolume(QString groupId, CancelToken cancel)
{
    const auto self = keepAlive();
    VolumeState volume
        = co_await read<VolumeState>(SonosRouting::group(groupId, QStringLiteral("groupVolume")), groupId, cancel);
    co_return volume;
}

// Addressed to a player, so no group id is passed and a move is not followed.
QCoro::Task<VolumeState> SonosClient::playerVolume(QString playerId, CancelToken cancel)
{
    const auto self = keepAlive();
    VolumeState volume = co_await read<VolumeState>(
        SonosRouting::player(playerId, QStringLiteral("playerVolume")), std::nullopt, cancel);
    co_return volume;
}

QCoro::Task<void> SonosClient::setPlaying(QString groupId, bool playing, CancelToken cancel)
{
    const auto self = keepAlive();
    const QString suffix = playing ? QStringLiteral("playback/play") : QStringLiteral("playback/pause");
    co_await command(SonosRouting::group(groupId, suffix), groupId, std::nullopt, cancel);
}

// The position goes out as given, in milliseconds: 90 seconds is 90000. It is not compared with
// the track's length here.
QCoro::Task<void> SonosClient::seek(QString groupId, qint64 positionMillis, CancelToken cancel)
{
    const auto self = keepAlive();
    const QJsonObject body{{QStringLiteral("positionMillis"), positionMillis}};
    co_await command(SonosRouting::group(groupId, QStringLiteral("playback/seek")), groupId, body, cancel);
}

QCoro::Task<void> SonosClient::skipToNextTrack(QString groupId, CancelToken cancel)
{
    const auto self = keepAlive();
    co_await command(SonosRouting::group(groupId, QStringLiteral("playback/skipToNextTrack")), groupId, std::nullopt,
        cancel);
}

QCoro::Task<void> SonosClient::skipToPreviousTrack(QString groupId, CancelToken cancel)
{
    const auto self = keepAlive();
    co_await command(SonosRouting::group(groupId, QStringLiteral("playback/skipToPreviousTrack")), groupId,
        std::nullopt, cancel);
}

// Only flags that have a value enter the object, which is how the others stay untouched: shuffle
// alone gives {"playModes":{"shuffle":true}}. With all three absent, a request with an empty
// "playModes" is still sent.
QCoro::Task<void> SonosClient::setPlayModes(QString groupId, std::optional<bool> shuffle, std::optional<bool> repeats,
    std::optional<bool> repeatOne, CancelToken cancel)
{
    const auto self = keepAlive();
    QJsonObject modes;
    if (shuffle)
        modes.insert(QStringLiteral("shuffle"), *shuffle);
    if (repeats)
        modes.insert(QStringLiteral("repeat"), *repeats);
    if (repeatOne)
        modes.insert(QStringLiteral("repeatOne"), *repeatOne);
    const QByteArray body = compact(QJsonObject{{QStringLiteral("playModes"), modes}});
    co_await send("POST", SonosRouting::group(groupId, QStringLiteral("playback/playMode")), body, groupId, cancel);
}

// The number is forwarded without clamping, so the caller decides the range.
QCoro::Task<void> SonosClient::setGroupVolume(QString groupId, qint64 volume, CancelToken cancel)
{
    const auto self = keepAlive();
    const QJsonObject body{{QStringLiteral("volume"), volume}};
    co_await command(SonosRouting::group(groupId, QStringLiteral("groupVolume")), groupId, body, cancel);
}

QCoro::Task<void> SonosClient::setMuted(QString groupId, bool muted, CancelToken cancel)
{
    const auto self = keepAlive();
    const QJsonObject body{{QStringLiteral("muted"), muted}};
    co_await command(SonosRouting::group(groupId, QStringLiteral("groupVolume/mute")), groupId, body, cancel);
}

QCoro::Task<void> SonosClient::setPlayerVolume(QString playerId, qint64 volume, CancelToken cancel)
{
    const auto self = keepAlive();
    const QJsonObject body{{QStringLiteral("volume"), volume}};
    co_await command(SonosRouting::player(playerId, QStringLiteral("playerVolume")), std::nullopt, body, cancel);
}

// "playOnCompletion" is derived from `action`, so the two cannot contradict each other.
QCoro::Task<void> SonosClient::loadFavorite(QString groupId, QString favoriteId, QString action, CancelToken cancel)
{
    const auto self = keepAlive();
    const QJsonObject body{{QStringLiteral("favoriteId"), favoriteId}, {QStringLiteral("action"), action},
        {QStringLiteral("playOnCompletion"), playsOnCompletion(action)}};
    co_await command(SonosRouting::group(groupId, QStringLiteral("favorites")), groupId, body, cancel);
}

QCoro::Task<void> SonosClient::loadPlaylist(QString groupId, QString playlistId, QString action, CancelToken cancel)
{
    const auto self = keepAlive();
    const QJsonObject body{{QStringLiteral("playlistId"), playlistId}, {QStringLiteral("action"), action},
        {QStringLiteral("playOnCompletion"), playsOnCompletion(action)}};
    co_await command(SonosRouting::group(groupId, QStringLiteral("playlists")), groupId, body, cancel);
}

// Tries the incremental change first and falls back to replacing the membership. `members` must
// therefore be the complete list wanted after the change, consistent with `add` and `remove`,
// since the fallback sends nothing else.
QCoro::Task<void> SonosClient::modifyGroup(
    QString groupId, QStringList add, QStringList remove, QStringList members, CancelToken cancel)
{
    const auto self = keepAlive();
    const QJsonObject modify{
        {QStringLiteral("playerIdsToAdd"), stringArray(add)}, {QStringLiteral("playerIdsToRemove"), stringArray(remove)}};
    // Only HTTP 404 and 405 lead to the fallback; a rate limit, an ended sign-in, cancellation or
    // another status leaves the method at once.
    try {
        co_await command(SonosRouting::group(groupId, QStringLiteral("groups/modifyGroupMembers")), groupId, modify,
            cancel);
        co_return;
    } catch (const SonosError &error) {
        // The service cannot apply a change here: send the whole member list.
        if (error.kind() != SonosError::Kind::Http || (error.status() != 404 && error.status() != 405))
            throw;
    }
    // Placed after the handler because `co_await` is not allowed inside a catch block. This second
    // command is a full `send` of its own: it starts from the original `groupId`, and may again
    // refresh the token and follow a move.
    const QJsonObject replace{{QStringLiteral("playerIds"), stringArray(members)}};
    co_await command(SonosRouting::group(groupId, QStringLiteral("groups/setGroupMembers")), groupId, replace, cancel);
}
