/*
 * Reads and changes one song's rating through three replaceable functions: send a request, tell
 * whether access is granted, ask for access. load() takes a new generation, resets the visible
 * state and reads the rating; toggle() keeps the current generation, obtains access if needed,
 * reads the rating again and sends the opposite. Both copy the operations and a guarded pointer
 * before they first suspend, because the object may be gone or hold another song when they resume.
 */
#include "AppleMusic/AppleMusicSongFavorite.h"

#include "AppleMusic/AppleMusicFramework.h"
#include "AppleMusic/AppleMusicWebFramework.h"
#include "AppleMusic/AppleSonosResolution.h"
#include "Platform/AssignIfChanged.h"
#include "Platform/Json.h"
#include "Sonos/AppleSonosIdentity.h"

#include <QJsonArray>
#include <QPointer>

using namespace std::chrono_literals;

namespace {

// A 404 is the one failure that counts as an answer, which rating() turns into "not liked". A 500,
// a transport failure or a malformed reply stays a failure.
bool isNotFound(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AppleMusicRequestError &error) {
        return error.kind() == AppleMusicRequestError::Kind::status && error.status() == 404;
    } catch (...) {
        return false;
    }
}

} // namespace

AppleMusicSongFavoriteOperations AppleMusicSongFavoriteOperations::over(std::shared_ptr<AppleMusicFramework> framework)
{
    AppleMusicSongFavoriteOperations operations;
    // The layer is looked up at each call, so with a null framework the shared one is created only
    // when an operation first runs.
    auto layer = [framework] { return framework ? framework : AppleMusicWebFramework::shared(); };
    operations.send = [layer](HttpRequest request) -> QCoro::Task<QByteArray> {
        // The local pointer keeps the layer alive until its reply has arrived.
        const auto framework = layer();
        QByteArray body = co_await framework->dataRequest(std::move(request));
        co_return body;
    };
    operations.authorized = [layer] {
        return layer()->authorizationStatus() == AppleMusicFramework::AuthorizationStatus::authorized;
    };
    operations.authorize = [layer]() -> QCoro::Task<bool> {
        const auto framework = layer();
        const auto status = co_await framework->requestAuthorization();
        co_return status == AppleMusicFramework::AuthorizationStatus::authorized;
    };
    return operations;
}

AppleMusicSongFavorite::AppleMusicSongFavorite(Operations operations, QObject *parent)
    : QObject(parent), m_operations(std::move(operations))
{
    // Each function is filled in separately, so a caller may replace only `send` and keep the
    // other two. A null `settings` is left as it is.
    const Operations standard = Operations::over(nullptr);
    if (!m_operations.send)
        m_operations.send = standard.send;
    if (!m_operations.authorized)
        m_operations.authorized = standard.authorized;
    if (!m_operations.authorize)
        m_operations.authorize = standard.authorize;
}

HttpRequest AppleMusicSongFavorite::request(const QString &songID, const QByteArray &method,
    const KeyValueStore *settings)
{
    const auto refuse = [] { return TransportError(TransportError::Kind::UnsupportedURL, QStringLiteral("bad URL")); };
    // An id such as "1/2" would add a segment to the path and address another resource.
    if (!AppleSonosIdentity::digits(songID))
        throw refuse();
    QUrl url = AppleSonosResolution::webAPIBase(settings);
    QString path = url.path();
    // A base path "/api/" must give "/api/v1/me/..." and not "/api//v1/me/...".
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/v1/me/ratings/songs/") + songID);
    if (!url.isValid() || url.host().isEmpty() || url.isRelative())
        throw refuse();
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.timeout = 15s;
    return request;
}

QByteArray AppleMusicSongFavorite::likeBody()
{
    return QByteArrayLiteral(R"({"type":"ratings","attributes":{"value":1}})");
}

bool AppleMusicSongFavorite::decodeRating(const QByteArray &body)
{
    const QJsonArray data = Json::requiredArray(Json::parseObject(body), QStringLiteral("data"));
    std::optional<qint64> first;
    // Only the first value counts, yet each entry is decoded, so a malformed later entry fails the
    // whole reply.
    for (const QJsonValue &element : data) {
        const QJsonObject attributes =
            Json::requiredObject(Json::object(element, "rating"), QStringLiteral("attributes"));
        const qint64 value = Json::requiredInteger(attributes, QStringLiteral("value"));
        if (!first)
            first = value;
    }
    // Values 1, -1 read as liked and -1 alone as not liked. An empty array leaves `first` empty,
    // which never equals 1, so it reads as not liked.
    return first == 1;
}

// Static and with its arguments by value, so it can finish after the object that started it is
// gone.
QCoro::Task<bool> AppleMusicSongFavorite::rating(Operations operations, QString songID, CancelToken cancel)
{
    std::exception_ptr failure;
    try {
        HttpRequest read = request(songID, "GET", operations.settings);
        read.cancel = cancel;
        const QByteArray body = co_await operations.send(std::move(read));
        co_return decodeRating(body);
    } catch (...) {
        failure = std::current_exception();
    }
    // No rating at all: not liked.
    if (isNotFound(failure))
        co_return false;
    std::rethrow_exception(failure);
}

QCoro::Task<void> AppleMusicSongFavorite::load(std::optional<QString> songID, bool preview, CancelToken cancel)
{
    // Renewed before anything else, which makes every load or change still running stale.
    const QUuid generation = QUuid::createUuid();
    m_generation = generation;
    m_songID = songID;
    setIsFavorite(std::nullopt);
    setNote(std::nullopt);
    // A superseded change or load returns without clearing its own flag, so both flags are cleared
    // here.
    setIsSaving(false);
    setIsLoading(false);
    // The song is already recorded, so without access toggle() can still run for it and ask.
    if (!songID || preview || !m_operations.authorized())
        co_return;

    setIsLoading(true);
    const QPointer<AppleMusicSongFavorite> self(this);
    const Operations operations = m_operations;
    std::optional<bool> liked;
    bool failed = false;
    try {
        liked = co_await rating(operations, *songID, cancel);
    } catch (...) {
        failed = true;
    }
    // A stale load must not touch the loading flag either: it now belongs to the newer load.
    if (!self || self->m_generation != generation)
        co_return;
    // A cancelled load leaves the rating unknown and the note empty, but still ends the loading
    // state.
    if (!cancel.isCancelled()) {
        if (failed)
            self->setNote(checkFailed);
        else
            self->setIsFavorite(liked);
    }
    self->setIsLoading(false);
}

QCoro::Task<void> AppleMusicSongFavorite::toggle(QString songID, bool preview)
{
    // The id must match the loaded song, so a change meant for the previous song is not applied to
    // this one.
    if (m_isSaving || m_isLoading || preview || !m_songID || songID != *m_songID)
        co_return;
    // Taken over, not renewed: a load() that starts during the change makes its outcome stale.
    const QUuid generation = m_generation;
    const QPointer<AppleMusicSongFavorite> self(this);
    const Operations operations = m_operations;
    auto current = [&] { return self && self->m_generation == generation; };
    setIsSaving(true);
    setNote(std::nullopt);

    try {
        if (!operations.authorized()) {
            const bool granted = co_await operations.authorize();
            if (!granted) {
                if (current()) {
                    self->setNote(accessNeeded);
                    self->setIsSaving(false);
                }
                co_return;
            }
        }
    } catch (...) {
        // A request for access that failed counts as refused.
        if (current()) {
            self->setNote(accessNeeded);
            self->setIsSaving(false);
        }
        co_return;
    }
    // The song may have changed while the user was being asked; nothing is sent for the old one.
    if (!current())
        co_return;

    std::optional<bool> outcome;
    bool failed = false;
    try {
        const bool liked = co_await rating(operations, songID, {});
        // This is the last point at which a new load stops the change. Once sent, only its outcome
        // can be dropped.
        if (!current())
            co_return;
        // If the state shown is not liked but the service reports 1, this sends DELETE, and the
        // song ends up not liked.
        HttpRequest change = request(songID, liked ? "DELETE" : "PUT", operations.settings);
        if (!liked) {
            change.setHeader("Content-Type", "application/json");
            change.body = likeBody();
        }
        // The reply's body is not read.
        co_await operations.send(std::move(change));
        outcome = !liked;
    } catch (...) {
        failed = true;
    }
    if (!current())
        co_return;
    if (failed) {
        // The change may or may not have reached the service, so the state becomes unknown instead
        // of returning to the earlier value.
        self->setIsFavorite(std::nullopt);
        self->setNote(updateFailed);
    } else {
        self->setIsFavorite(outcome);
        self->setNote(*outcome ? added : removed);
    }
    self->setIsSaving(false);
}

void AppleMusicSongFavorite::setIsFavorite(std::optional<bool> value)
{
    if (assignIfChanged(m_isFavorite, value))
        emit isFavoriteChanged();
}

void AppleMusicSongFavorite::setIsLoading(bool value)
{
    if (assignIfChanged(m_isLoading, value))
        emit isLoadingChanged();
}

void AppleMusicSongFavorite::setIsSaving(bool value)
{
    if (assignIfChanged(m_isSaving, value))
        emit isSavingChanged();
}

void AppleMusicSongFavorite::setNote(std::optional<QString> value)
{
    if (assignIfChanged(m_note, value))
        emit noteChanged();
}
