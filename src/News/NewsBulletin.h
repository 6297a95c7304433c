#pragma once

#include "News/NewsSchedule.h"
#include "Platform/Cancellation.h"
#include "Platform/DescribedError.h"
#include "Platform/HttpTransport.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class Clock;

// The error of the bulletin check and of playing the news at once.
class NewsPlaybackFailure : public DescribedError {
public:
    enum class Kind { unavailable, busy, grouped };
    explicit NewsPlaybackFailure(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }
    QString description() const override;
    const char *what() const noexcept override { return "news playback failure"; }
    bool operator==(const NewsPlaybackFailure &other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};

// The latest bulletin of the news-audio service.
struct NewsBulletin {
    QString videoID;
    QString title;
    QString language;
    QString category;
    QString publishedAt; // an internet date-time, fractional seconds allowed
    qint64 clipSeconds = 0;
    QString contentType;

    // The bulletin of a reply body; absent when a key is missing or of
    // another type, or the body is no JSON object.
    static std::optional<NewsBulletin> decode(const QByteArray &json);

    // The address of the bulletin's audio under `base` when the bulletin
    // suits `schedule` and is at most a week old at `now`; throws
    // NewsPlaybackFailure (unavailable) otherwise.
    QUrl audioURL(const NewsSchedule &schedule, const QDateTime &now, const QUrl &base = NewsSource::base()) const;
};

// An RFC 3339 date-time ("2026-01-01T07:00:00Z", "…+09:00", fractional
// seconds allowed); a time without a zone is refused.
std::optional<QDateTime> internetDateTime(const QString &text);

// Checks that the news-audio service has a current, playable bulletin for a
// schedule's language and category: the bulletin query, then a HEAD probe of
// its audio.
class NewsBulletinCheck {
public:
    struct Prepared {
        NewsBulletin bulletin;
        QUrl audioURL;
    };

    explicit NewsBulletinCheck(std::shared_ptr<HttpTransport> transport = HttpTransport::shared(),
        const Clock *clock = nullptr, QUrl base = NewsSource::base());

    // Throws NewsPlaybackFailure (unavailable), or the transport's own error
    // (TransportError, CancellationError) unchanged.
    QCoro::Task<Prepared> prepare(NewsSchedule schedule, CancelToken cancel = {}) const;

    // Replies of this many bytes or more are refused unread.
    static constexpr qint64 bulletinLimit = 32000;
    static constexpr qint64 audioLimit = 20000000;

private:
    static QCoro::Task<Prepared> run(NewsBulletinCheck check, NewsSchedule schedule, CancelToken cancel);

    std::shared_ptr<HttpTransport> m_transport;
    const Clock *m_clock;
    QUrl m_base;
};
