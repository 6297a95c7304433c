#pragma once

#include "News/NewsAlarmClient.h"
#include "News/NewsBulletin.h"
#include "News/NewsHouse.h"
#include "News/NewsSchedule.h"
#include "Platform/HttpTransport.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Clock;

// The model behind the news screen: lists the household's news schedules,
// saves and deletes them on the speakers and plays the latest bulletin at
// once. One action runs at a time; none fails towards the caller, every
// outcome lands in the fields. Each action keeps the controller alive until
// it ends, so make it with `create` and hold it by its shared pointer.
class NewsScheduleController : public QObject, public std::enable_shared_from_this<NewsScheduleController> {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<HttpTransport> transport; // the shared transport when empty
        const Clock *clock = nullptr;             // the system clock when empty
        std::optional<QUrl> base;                 // NewsSource::base() when empty
    };

    static std::shared_ptr<NewsScheduleController> create();
    static std::shared_ptr<NewsScheduleController> create(Dependencies dependencies);
    ~NewsScheduleController() override;

    QList<NewsSchedule> schedules() const { return m_schedules; }
    bool busy() const { return m_busy; }
    bool loaded() const { return m_loaded; }
    std::optional<QString> message() const { return m_message; }
    void setMessage(const std::optional<QString> &message);
    bool failed() const { return m_failed; }
    std::optional<NewsBulletin> bulletin() const { return m_bulletin; }
    // Announces every write.
    void setBulletin(const std::optional<NewsBulletin> &bulletin);

    // Starts over for the household now in force.
    void reset(const std::optional<QString> &household);
    // Reads the list from the speaker of `roomID`.
    QCoro::Task<void> refresh(std::shared_ptr<NewsHouse> house, QString roomID);
    // Creates (no id) or updates the alarm; the alarm id when the household
    // stayed the same throughout.
    QCoro::Task<std::optional<QString>> save(NewsSchedule schedule, std::shared_ptr<NewsHouse> house);
    // Destroys the alarm; true when it was destroyed and the household stayed.
    QCoro::Task<bool> deleteSchedule(NewsSchedule schedule, std::shared_ptr<NewsHouse> house);
    // Plays the latest bulletin in the schedule's room at its volume.
    QCoro::Task<void> play(NewsSchedule schedule, std::shared_ptr<NewsHouse> house);

    // The list order: time, then room, then alarm id as text; stable.
    static void sort(QList<NewsSchedule> &schedules);

signals:
    void schedulesChanged();
    void busyChanged();
    void loadedChanged();
    void messageChanged();
    void failedChanged();
    void bulletinChanged();

private:
    explicit NewsScheduleController(Dependencies dependencies);

    using Operation = std::function<QCoro::Task<void>(QString household)>;
    QCoro::Task<void> run(std::shared_ptr<NewsHouse> house, Operation operation);
    QCoro::Task<void> read(std::shared_ptr<NewsHouse> house, QString scope, QString host);
    NewsAlarmClient client(std::shared_ptr<NewsHouse> house, QString scope) const;
    QCoro::Task<NewsBulletinCheck::Prepared> prepare(NewsSchedule schedule) const;

    // Throws CancellationError unless the house is still in `household`.
    static void checkHousehold(const NewsHouse &house, const QString &household);
    // Also requires `scope` to be that household.
    void checkScope(const NewsHouse &house, const QString &household) const;
    bool stillAbout(const NewsHouse &house, const QString &household) const;

    void setSchedules(const QList<NewsSchedule> &schedules);
    void setBusy(bool busy);
    void setLoaded(bool loaded);
    void setFailed(bool failed);

    std::shared_ptr<HttpTransport> m_transport;
    const Clock *m_clock;
    QUrl m_base;

    QList<NewsSchedule> m_schedules;
    bool m_busy = false;
    bool m_loaded = false;
    std::optional<QString> m_message;
    bool m_failed = false;
    std::optional<NewsBulletin> m_bulletin;
    std::optional<QString> m_scope;
};
