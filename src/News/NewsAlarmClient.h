#pragma once

#include "News/NewsSchedule.h"
#include "Platform/Cancellation.h"
#include "Platform/DescribedError.h"
#include "Platform/HttpTransport.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

// The client of the speakers' AlarmClock service that keeps the news
// schedules. Every request of `list` and `save` goes through `send`.
class NewsAlarmClient {
public:
    // The error of every alarm operation.
    class Failure : public DescribedError {
    public:
        enum class Kind { invalid, network, rejected, response, changed };
        explicit Failure(Kind kind) : m_kind(kind) {}
        Kind kind() const { return m_kind; }
        QString description() const override;
        const char *what() const noexcept override { return "news alarm failure"; }
        bool operator==(const Failure &other) const { return m_kind == other.m_kind; }

    private:
        Kind m_kind;
    };

    using Fields = QList<std::pair<QString, QString>>;
    // (speaker host, action, arguments in order) -> the reply body.
    using Send = std::function<QCoro::Task<QString>(QString host, QString action, Fields fields)>;

    explicit NewsAlarmClient(Send send = live(HttpTransport::shared(), CancelToken()), QUrl base = NewsSource::base());

    // Sends with `request` over `transport`.
    static Send live(std::shared_ptr<HttpTransport> transport = HttpTransport::shared(), CancelToken cancel = {});

    // The news schedules on the speaker at `host`, in the speaker's order.
    QCoro::Task<QList<NewsSchedule>> list(QString host) const;
    // Creates the alarm (no id) or updates it (an id the speaker still
    // holds); returns the alarm's id.
    QCoro::Task<QString> save(NewsSchedule schedule, QString host) const;

    // Posts one AlarmClock action to port 1400 of `host` and returns the
    // reply text. Throws Failure (network, rejected) or CancellationError.
    static QCoro::Task<QString> request(QString host, QString action, Fields fields,
        std::shared_ptr<HttpTransport> transport = HttpTransport::shared(), CancelToken cancel = {});
    // The request body: one line, no XML declaration.
    static QString envelope(const QString &action, const Fields &fields);
    // The ten CreateAlarm arguments; throws Failure (invalid).
    static Fields fields(const NewsSchedule &schedule, const QUrl &base = NewsSource::base());
    // The news schedules of an alarm-list document; throws Failure (response).
    static QList<NewsSchedule> parse(const QString &alarmList, const QUrl &base = NewsSource::base());

    Send send;
    QUrl base;

private:
    static QCoro::Task<QList<NewsSchedule>> listWith(NewsAlarmClient client, QString host);
    static QCoro::Task<QString> saveWith(NewsAlarmClient client, NewsSchedule schedule, QString host);
};
