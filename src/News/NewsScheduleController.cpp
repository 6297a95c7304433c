/*
 * Carries out the news screen's actions on a household's speakers as coroutines and publishes what
 * came of them through fields with change signals. refresh, save, deleteSchedule and play each
 * wrap their work in an operation and hand it to run, which admits one at a time, clears the old
 * message and turns an exception into a failure message. They share the scope set by reset: run
 * does nothing unless it names the household the house is in, and the operations check again
 * around their waits, so an answer for a former household is dropped. Saving also needs a list
 * that was read, so the order is reset, refresh, save.
 */
#include "News/NewsScheduleController.h"

#include "News/AlarmXML.h"
#include "Platform/Clock.h"
#include "Sonos/AppleMusicDirect.h"
#include "Sonos/GuestHouse.h"

#include <algorithm>

namespace {

using AlarmFailure = NewsAlarmClient::Failure;

// Clears the session's sending flag however Play now ends.
class SendingFlag {
public:
    // Shares ownership of the house, so the object the destructor calls still exists however long
    // the action took.
    explicit SendingFlag(std::shared_ptr<NewsHouse> house) : m_house(std::move(house))
    {
        m_house->setSendingPlaybackCommand(true);
    }
    ~SendingFlag() { m_house->setSendingPlaybackCommand(false); }
    // A copy would clear the flag when it died while the first holder was still sending.
    SendingFlag(const SendingFlag &) = delete;
    SendingFlag &operator=(const SendingFlag &) = delete;

private:
    std::shared_ptr<NewsHouse> m_house;
};

// The zero padding makes text order equal clock order: "07:05:00" sorts before "10:00:00", while
// an unpadded "7:05" would sort after "10:00".
QString sortTime(const NewsSchedule &schedule)
{
    return QString::asprintf("%02d:%02d:00", schedule.hour, schedule.minute);
}

} // namespace

std::shared_ptr<NewsScheduleController> NewsScheduleController::create()
{
    return create(Dependencies());
}

std::shared_ptr<NewsScheduleController> NewsScheduleController::create(Dependencies dependencies)
{
    // The constructor is private, which std::make_shared cannot reach, hence the plain new. The
    // shared pointer must exist before any action runs, because each one calls shared_from_this.
    return std::shared_ptr<NewsScheduleController>(new NewsScheduleController(std::move(dependencies)));
}

// The clock is a bare pointer that is not owned, so one passed in must outlive the controller. The
// transport is held by shared pointer.
NewsScheduleController::NewsScheduleController(Dependencies dependencies)
    : m_transport(dependencies.transport ? dependencies.transport : HttpTransport::shared()),
      m_clock(dependencies.clock ? dependencies.clock : &Clock::system()),
      m_base(dependencies.base.value_or(NewsSource::base()))
{
}

NewsScheduleController::~NewsScheduleController() = default;

void NewsScheduleController::setSchedules(const QList<NewsSchedule> &schedules)
{
    // The comparison covers order and every field, so reading the same list again announces
    // nothing.
    if (m_schedules == schedules)
        return;
    m_schedules = schedules;
    emit schedulesChanged();
}

void NewsScheduleController::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void NewsScheduleController::setLoaded(bool loaded)
{
    if (m_loaded == loaded)
        return;
    m_loaded = loaded;
    emit loadedChanged();
}

// Leaves the failed flag as it is; run lowers that flag at the start of the next action.
void NewsScheduleController::setMessage(const std::optional<QString> &message)
{
    if (m_message == message)
        return;
    m_message = message;
    emit messageChanged();
}

void NewsScheduleController::setFailed(bool failed)
{
    if (m_failed == failed)
        return;
    m_failed = failed;
    emit failedChanged();
}

void NewsScheduleController::setBulletin(const std::optional<NewsBulletin> &bulletin)
{
    m_bulletin = bulletin;
    emit bulletinChanged();
}

void NewsScheduleController::reset(const std::optional<QString> &household)
{
    // The scope changes before any signal goes out, so a listener already finds the new one. The
    // busy flag is left alone: an action still under way lowers it itself, and its scope checks
    // discard its result if the household differs.
    m_scope = household;
    setSchedules({});
    setLoaded(false);
    setBulletin(std::nullopt);
    setMessage(std::nullopt);
}

void NewsScheduleController::sort(QList<NewsSchedule> &schedules)
{
    // Two alarms at 07:00 are ordered by room, and two in the same room by id. Ids compare as
    // text, so "10" comes before "9".
    std::stable_sort(schedules.begin(), schedules.end(), [](const NewsSchedule &a, const NewsSchedule &b) {
        const QString timeA = sortTime(a);
        const QString timeB = sortTime(b);
        if (timeA != timeB)
            return timeA < timeB;
        if (a.roomID != b.roomID)
            return a.roomID < b.roomID;
        return a.id.value_or(QString()) < b.id.value_or(QString());
    });
}

void NewsScheduleController::checkHousehold(const NewsHouse &house, const QString &household)
{
    // An absent household differs from any name, so losing the connection ends the action just as
    // a move does. run swallows the exception, so the user sees no error.
    if (house.newsHouseholdID() != household)
        throw CancellationError();
}

void NewsScheduleController::checkScope(const NewsHouse &house, const QString &household) const
{
    checkHousehold(house, household);
    // The house and the scope change at different moments: the house may already have moved while
    // reset has not run yet. Both must match before fields are written.
    if (m_scope != household)
        throw CancellationError();
}

// The test of checkScope as an answer instead of an exception, for places that only decide whether
// a message still applies.
bool NewsScheduleController::stillAbout(const NewsHouse &house, const QString &household) const
{
    return house.newsHouseholdID() == household && m_scope == household;
}

NewsAlarmClient NewsScheduleController::client(std::shared_ptr<NewsHouse> house, QString scope) const
{
    // Copied to a local so that the closure below holds the transport itself and not this
    // controller.
    auto transport = m_transport;
    NewsAlarmClient::Send send = [house, scope, transport](QString host, QString action,
                                     NewsAlarmClient::Fields fields) -> QCoro::Task<QString> {
        // Runs before each request the client sends, so a save of several requests stops at the
        // next one once the household has changed. The closure is no coroutine, so the exception
        // leaves the call itself, before a request is made.
        checkHousehold(*house, scope);
        return NewsAlarmClient::request(std::move(host), std::move(action), std::move(fields), transport);
    };
    return NewsAlarmClient(std::move(send), m_base);
}

QCoro::Task<NewsBulletinCheck::Prepared> NewsScheduleController::prepare(NewsSchedule schedule) const
{
    return NewsBulletinCheck(m_transport, m_clock, m_base).prepare(std::move(schedule));
}

QCoro::Task<void> NewsScheduleController::run(std::shared_ptr<NewsHouse> house, Operation operation)
{
    // Holds the controller until the coroutine ends, even if the screen lets go of it during a
    // wait.
    const auto self = shared_from_this();
    // A second action is dropped, not queued, and leaves no message. Nothing waits between this
    // test and setBusy, so two actions cannot both pass it.
    if (m_busy)
        co_return;
    const std::optional<QString> household = house->newsHouseholdID();
    if (!household || m_scope != household)
        co_return;
    setBusy(true);
    setMessage(std::nullopt);
    setFailed(false);

    std::optional<QString> failure;
    try {
        // The operations are lambdas that use their captures after suspending. The captures live
        // in the function object, which stays in this coroutine's frame until the wait is over.
        co_await operation(*household);
    } catch (const CancellationError &) {
    } catch (const DescribedError &error) {
        failure = error.description();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    // A failure that belongs to a former household is not shown over the new one's list.
    if (failure && stillAbout(*house, *household)) {
        setMessage(failure);
        setFailed(true);
    }
    // Comes last and is reached after a caught failure too, so a listener that sees busy fall
    // finds the message and the failed flag already final.
    setBusy(false);
}

// The reading step shared by refresh and save. It runs inside an operation; save could not call
// refresh instead, because run would turn it away as busy.
QCoro::Task<void> NewsScheduleController::read(std::shared_ptr<NewsHouse> house, QString scope, QString host)
{
    checkHousehold(*house, scope);
    const QString reply = co_await NewsAlarmClient::request(host, QStringLiteral("ListAlarms"), {}, m_transport);
    const QList<AlarmXML::Element> elements = AlarmXML::elements(reply);
    const auto list = std::find_if(elements.cbegin(), elements.cend(),
        [](const AlarmXML::Element &element) { return element.name == QLatin1String("CurrentAlarmList"); });
    // A reply without this element is an error and not an empty list, so the known schedules stay
    // in place.
    if (list == elements.cend())
        throw AlarmFailure(AlarmFailure::Kind::response);
    QList<NewsSchedule> schedules = NewsAlarmClient::parse(list->text, m_base);
    // The household may have changed during the request; without this check its alarms would
    // appear under another one.
    checkScope(*house, scope);
    sort(schedules);
    setSchedules(schedules);
    // The only place that raises the flag, and save refuses to work without it.
    setLoaded(true);
}

QCoro::Task<void> NewsScheduleController::refresh(std::shared_ptr<NewsHouse> house, QString roomID)
{
    const auto self = shared_from_this();
    Operation operation = [this, house, roomID](QString household) -> QCoro::Task<void> {
        const QString host = co_await house->newsHost(roomID);
        co_await read(house, household, host);
    };
    co_await run(house, std::move(operation));
}

QCoro::Task<std::optional<QString>> NewsScheduleController::save(NewsSchedule schedule, std::shared_ptr<NewsHouse> house)
{
    const auto self = shared_from_this();
    const std::optional<QString> remembered = m_scope;
    // The operation fills this by reference, which holds because this frame waits for run to
    // finish. It stays absent when run turns the action away.
    std::optional<QString> alarmID;
    Operation operation = [this, house, schedule, &alarmID](QString household) -> QCoro::Task<void> {
        if (!schedule.valid() || !m_loaded)
            throw AlarmFailure(AlarmFailure::Kind::invalid);
        const QString host = co_await house->newsHost(schedule.roomID);
        // A paused schedule is stored without preparing a bulletin, so pausing works even when
        // there is no news to play.
        if (schedule.enabled) {
            const NewsBulletinCheck::Prepared prepared = co_await prepare(schedule);
            checkHousehold(*house, household);
            setBulletin(prepared.bulletin);
        }
        // From here on the speaker may differ from the list. If the save throws, the flag stays
        // down and a further save is refused until a read succeeds.
        setLoaded(false);
        const NewsAlarmClient scoped = client(house, household);
        const QString id = co_await scoped.save(schedule, host);
        checkScope(*house, household);
        // Set before the list is read again, so a failed read does not lose the id of an alarm
        // that was stored.
        alarmID = id;
        NewsSchedule stored = schedule;
        stored.id = id;
        QList<NewsSchedule> list = m_schedules;
        // Removing before appending keeps an updated alarm from being listed twice. The entry
        // stands last until the read below sorts the list.
        list.removeIf([&id](const NewsSchedule &entry) { return entry.id == id; });
        list.append(stored);
        setSchedules(list);
        setMessage(schedule.enabled ? QStringLiteral("Saved on Sonos. News will play even with the app closed.")
                                    : QStringLiteral("Schedule saved and paused."));
        bool reread = true;
        try {
            // The alarm is already stored, so a failure here must not count as a failed save. It
            // only changes the wording of the message, and the list keeps the entry added above.
            co_await read(house, household, host);
        } catch (...) {
            reread = false;
        }
        if (!reread && stillAbout(*house, household))
            setMessage(QStringLiteral("Saved on Sonos. Refresh to check the latest schedule list."));
    };
    co_await run(house, std::move(operation));
    if (remembered && m_scope == remembered && house->newsHouseholdID() == remembered)
        co_return alarmID;
    co_return std::nullopt;
}

QCoro::Task<bool> NewsScheduleController::deleteSchedule(NewsSchedule schedule, std::shared_ptr<NewsHouse> house)
{
    const auto self = shared_from_this();
    const std::optional<QString> remembered = m_scope;
    bool deleted = false;
    Operation operation = [this, house, schedule, &deleted](QString household) -> QCoro::Task<void> {
        const QStringList players = house->playerIDs();
        // A schedule whose room is gone can still be deleted through the first player. With no
        // players the name is empty.
        const QString speaker = players.contains(schedule.roomID) ? schedule.roomID : players.value(0);
        const QString host = co_await house->newsHost(speaker);
        if (!schedule.id)
            throw AlarmFailure(AlarmFailure::Kind::changed);
        const QString id = *schedule.id;
        checkHousehold(*house, household);
        // Asks for the list afresh, because the alarm may have been removed elsewhere since the
        // last read. If the id is no longer in it, nothing is destroyed and the action ends as
        // changed.
        const QString reply = co_await NewsAlarmClient::request(host, QStringLiteral("ListAlarms"), {}, m_transport);
        const QList<AlarmXML::Element> elements = AlarmXML::elements(reply);
        const auto list = std::find_if(elements.cbegin(), elements.cend(),
            [](const AlarmXML::Element &element) { return element.name == QLatin1String("CurrentAlarmList"); });
        if (list == elements.cend())
            throw AlarmFailure(AlarmFailure::Kind::response);
        const QList<NewsSchedule> stored = NewsAlarmClient::parse(list->text, m_base);
        if (std::none_of(stored.cbegin(), stored.cend(), [&id](const NewsSchedule &entry) { return entry.id == id; }))
            throw AlarmFailure(AlarmFailure::Kind::changed);
        const NewsAlarmClient::Fields destroy{{QStringLiteral("ID"), id}};
        const NewsAlarmClient scoped = client(house, household);
        co_await scoped.send(host, QStringLiteral("DestroyAlarm"), destroy);
        checkScope(*house, household);
        QList<NewsSchedule> remaining = m_schedules;
        // Taking the entry out keeps the order of the rest, so no sorting or second read is
        // needed.
        remaining.removeIf([&id](const NewsSchedule &entry) { return entry.id == id; });
        setSchedules(remaining);
        deleted = true;
        setMessage(QStringLiteral("Schedule deleted from Sonos."));
    };
    co_await run(house, std::move(operation));
    // The flag alone is not enough: the household may have changed after the deletion, and the
    // caller would then act on the wrong one.
    co_return deleted && remembered && m_scope == remembered && house->newsHouseholdID() == remembered;
}

QCoro::Task<void> NewsScheduleController::play(NewsSchedule schedule, std::shared_ptr<NewsHouse> house)
{
    const auto self = shared_from_this();
    Operation operation = [this, house, schedule](QString household) -> QCoro::Task<void> {
        if (!schedule.valid())
            throw AlarmFailure(AlarmFailure::Kind::invalid);
        if (house->musicQueueBusy() || house->changingRooms() || house->choosingRoom())
            throw NewsPlaybackFailure(NewsPlaybackFailure::Kind::busy);
        // Raised after the refusals above, so a refused play never touches the session's flag. It
        // lives until the operation ends, by exception as well.
        const SendingFlag sending(house);
        const QString host = co_await house->newsHost(schedule.roomID);
        // Prepared before the speaker is changed, so without a bulletin the music and the volume
        // stay as they were.
        const NewsBulletinCheck::Prepared prepared = co_await prepare(schedule);

        checkHousehold(*house, household);
        const std::optional<bool> standalone = co_await GuestHouse::standaloneRoom(schedule.roomID, host, m_transport);
        // Three outcomes: no answer counts as a network failure, false means the room is grouped
        // and is refused, and true goes on.
        if (!standalone)
            throw AlarmFailure(AlarmFailure::Kind::network);
        if (!*standalone)
            throw NewsPlaybackFailure(NewsPlaybackFailure::Kind::grouped);

        checkHousehold(*house, household);
        // Volume and mute are settled before the source is replaced, so the bulletin starts at the
        // right level and a failure here leaves the music in place.
        if (!co_await GuestHouse::setVolume(host, schedule.volume, m_transport))
            throw AlarmFailure(AlarmFailure::Kind::network);
        checkHousehold(*house, household);
        if (!co_await GuestHouse::setMuted(host, false, m_transport))
            throw AlarmFailure(AlarmFailure::Kind::network);

        const AppleMusicDirect::Fields playMode{{QStringLiteral("NewPlayMode"), QStringLiteral("NORMAL")}};
        const AppleMusicDirect::Fields source{{QStringLiteral("CurrentURI"), prepared.audioURL.toString(QUrl::FullyEncoded)},
            {QStringLiteral("CurrentURIMetaData"), QString()}};
        const AppleMusicDirect::Fields speed{{QStringLiteral("Speed"), QStringLiteral("1")}};
        // Checked before each of the three commands, since every wait gives the household time to
        // change. Commands already sent are not undone.
        checkHousehold(*house, household);
        co_await AppleMusicDirect::request(host, QStringLiteral("SetPlayMode"), playMode, m_transport);
        checkHousehold(*house, household);
        co_await AppleMusicDirect::request(host, QStringLiteral("SetAVTransportURI"), source, m_transport);
        checkHousehold(*house, household);
        // Setting the address only selects the source; this command starts it.
        co_await AppleMusicDirect::request(host, QStringLiteral("Play"), speed, m_transport);

        checkHousehold(*house, household);
        setBulletin(prepared.bulletin);
        setMessage(QStringLiteral("Playing ") + prepared.bulletin.title + QLatin1Char('.'));
    };
    co_await run(house, std::move(operation));
}
