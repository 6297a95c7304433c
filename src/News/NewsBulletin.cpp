/*
 * Finds the latest news bulletin for a schedule and vouches for it only after two requests. `run`
 * fetches a small JSON reply, `decode` reads it, `audioURL` holds it against the schedule and the
 * clock and builds the audio's address, and a HEAD request then checks what that address serves. A
 * check that fails ends in the same `unavailable` failure, whatever the cause. Transport errors
 * pass through unchanged, except for an oversized first reply.
 */
#include "News/NewsBulletin.h"

#include "Platform/Clock.h"
#include "Platform/Json.h"

#include <QRegularExpression>
#include <QUrlQuery>

using namespace std::chrono_literals;

namespace {

// 604800 seconds are seven days of 86400 seconds, which makes 604800000 milliseconds.
constexpr qint64 maxAgeMillis = 604800LL * 1000;

// Never returns, so the code after a failed check can use the checked optional without a return of
// its own.
[[noreturn]] void unavailable()
{
    throw NewsPlaybackFailure(NewsPlaybackFailure::Kind::unavailable);
}

// Parameters and letter case are dropped: "Audio/MPEG; x=1" becomes "audio/mpeg". A missing header
// gives an empty type, which matches nothing the caller wants.
QByteArray mimeType(const HttpResponse &response)
{
    const QByteArray type = response.header("Content-Type").value_or(QByteArray());
    const qsizetype parameters = type.indexOf(';');
    return (parameters < 0 ? type : type.left(parameters)).trimmed().toLower();
}

// A missing or unreadable length is -1, which the caller's lower bound of 1 refuses along with 0.
qint64 expectedLength(const HttpResponse &response)
{
    const std::optional<QByteArray> length = response.header("Content-Length");
    if (!length)
        return -1;
    bool ok = false;
    const qint64 value = length->trimmed().toLongLong(&ok);
    return ok ? value : -1;
}

} // namespace

QString NewsPlaybackFailure::description() const
{
    switch (m_kind) {
    case Kind::unavailable:
        return QStringLiteral(
            "News audio is unavailable for this language and category. Try another source or refresh later.");
    case Kind::busy:
        return QStringLiteral("Wait for the current Sonos action to finish.");
    case Kind::grouped:
        return QStringLiteral(
            "Ungroup this room in Rooms before using Play now. Scheduled news plays only in the chosen room.");
    }
    return {};
}

std::optional<QDateTime> internetDateTime(const QString &text)
{
    // Groups 1 to 6 are the date and time, 7 the fraction, 8 the "Z", and 9 to 11 the sign, hours
    // and minutes of an offset. Later code relies on these numbers.
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d+))?(?:(Z)|([+-])(\\d{2}):(\\d{2}))$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    int milliseconds = 0;
    if (match.hasCaptured(7))
        milliseconds = match.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(), milliseconds);
    // The pattern only counts digits, so February 30, hour 25 or second 60 gets this far and is
    // refused here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    if (!match.hasCaptured(8)) {
        const int hours = match.captured(10).toInt();
        const int minutes = match.captured(11).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // The offset is in seconds east of UTC: "+09:00" gives 32400 and "-03:30" gives -12600. So
        // 07:00 at +09:00 is returned as 22:00 UTC of the day before.
        offset = (hours * 60 + minutes) * 60 * (match.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offset).toUTC();
}

std::optional<NewsBulletin> NewsBulletin::decode(const QByteArray &json)
{
    try {
        const QJsonObject object = Json::parseObject(json);
        NewsBulletin bulletin;
        bulletin.videoID = Json::requiredString(object, QStringLiteral("videoID"));
        bulletin.title = Json::requiredString(object, QStringLiteral("title"));
        bulletin.language = Json::requiredString(object, QStringLiteral("language"));
        bulletin.category = Json::requiredString(object, QStringLiteral("category"));
        bulletin.publishedAt = Json::requiredString(object, QStringLiteral("publishedAt"));
        bulletin.clipSeconds = Json::requiredInteger(object, QStringLiteral("clipSeconds"));
        bulletin.contentType = Json::requiredString(object, QStringLiteral("contentType"));
        return bulletin;
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

QUrl NewsBulletin::audioURL(const NewsSchedule &schedule, const QDateTime &now, const QUrl &base) const
{
    // The id becomes part of a path below, so it is held to eleven characters that can't include a
    // slash, a dot or a percent sign.
    static const QRegularExpression identifier(QStringLiteral("\\A[A-Za-z0-9_-]{11}\\z"));
    // A bilingual schedule is refused even if the bulletin matches it, because `languages` doesn't
    // list it. A clip may last from 3 to 12 minutes, both ends included.
    if (!NewsSource::languages().contains(schedule.language) || language != schedule.language
        || category != schedule.category || contentType != QLatin1String("audio/mpeg")
        || !identifier.match(videoID).hasMatch() || clipSeconds < 180 || clipSeconds > 720)
        unavailable();
    const std::optional<QDateTime> published = internetDateTime(publishedAt);
    if (!published)
        unavailable();
    const qint64 age = published->msecsTo(now);
    // A bulletin dated after `now` has a negative age and is refused; one exactly seven days old
    // still passes.
    if (age < 0 || age > maxAgeMillis)
        unavailable();
    QUrl url = base;
    // The path is appended to the base's own: under "/roomwright" an English bulletin lies at
    // "/roomwright/sonos/audio/english/", followed by its id and ".mp3".
    url.setPath(base.path(QUrl::FullyDecoded) + QStringLiteral("/sonos/audio/") + language + QLatin1Char('/')
            + videoID + QStringLiteral(".mp3"),
        QUrl::DecodedMode);
    return url;
}

// The clock is held by plain pointer and not owned, so one passed in must outlive the check and
// its running tasks. Null selects the system clock.
NewsBulletinCheck::NewsBulletinCheck(std::shared_ptr<HttpTransport> transport, const Clock *clock, QUrl base)
    : m_transport(std::move(transport)), m_clock(clock ? clock : &Clock::system()), m_base(std::move(base))
{
}

QCoro::Task<NewsBulletinCheck::Prepared> NewsBulletinCheck::prepare(NewsSchedule schedule, CancelToken cancel) const
{
    // The coroutine gets a copy of the check, so this object may go away while the task is
    // suspended.
    return run(*this, std::move(schedule), std::move(cancel));
}

QCoro::Task<NewsBulletinCheck::Prepared> NewsBulletinCheck::run(NewsBulletinCheck check, NewsSchedule schedule,
    CancelToken cancel)
{
    HttpRequest query;
    query.url = check.m_base;
    query.url.setPath(check.m_base.path(QUrl::FullyDecoded) + QStringLiteral("/sonos/latest"), QUrl::DecodedMode);
    QUrlQuery items;
    // QUrlQuery reads a percent sign as the start of an escape, so the values are encoded before
    // they go in.
    items.addQueryItem(QStringLiteral("language"), QString::fromUtf8(QUrl::toPercentEncoding(schedule.language)));
    items.addQueryItem(QStringLiteral("category"), QString::fromUtf8(QUrl::toPercentEncoding(schedule.category)));
    query.url.setQuery(items);
    query.timeout = 20s;
    // A body of `bulletinLimit` bytes is already too large, so the cap is one less, 31999.
    query.maxBodyBytes = bulletinLimit - 1;
    query.cancel = cancel;

    std::optional<HttpResponse> reply;
    try {
        reply = co_await check.m_transport->send(query);
    } catch (const TransportError &error) {
        // An oversized reply is the service's fault, not the connection's.
        if (error.kind() != TransportError::Kind::TooLarge)
            throw;
    }
    // `reply` is still empty after an oversized body was caught above. The size is checked again
    // here, so the limit doesn't rest on the transport alone.
    if (!reply || reply->status != 200 || reply->body.size() >= bulletinLimit)
        unavailable();
    const std::optional<NewsBulletin> bulletin = NewsBulletin::decode(reply->body);
    if (!bulletin)
        unavailable();
    // Throws by itself when the bulletin doesn't suit the schedule, so no probe is sent for one
    // that is stale or of another language.
    const QUrl audio = bulletin->audioURL(schedule, check.m_clock->now(), check.m_base);

    HttpRequest probe;
    probe.method = "HEAD";
    probe.url = audio;
    probe.timeout = 240s;
    // No cap: the reply announces the audio's length and sends no body.
    probe.maxBodyBytes = 0;
    probe.followRedirects = false;
    probe.cancel = cancel;
    const HttpResponse answer = co_await check.m_transport->send(probe);
    const qint64 length = expectedLength(answer);
    // The answer must come from the very address asked for, since that address is what the caller
    // gets. A length of exactly `audioLimit` bytes still passes.
    if (answer.status != 200 || answer.url != audio || mimeType(answer) != "audio/mpeg" || length < 1
        || length > audioLimit)
        unavailable();
    co_return Prepared{*bulletin, audio};
}
