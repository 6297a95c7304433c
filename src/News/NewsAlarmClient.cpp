/*
 * Turns news schedules into SOAP calls on a speaker, and the speaker's alarm list back into
 * schedules. A save first passes through `fields`, then `send`; the live `send` wraps the
 * arguments with `envelope`, posts them in `request` and hands back the reply text. Listing
 * unpacks two layers of XML, because the reply carries the alarm list as the text of one of its
 * elements, and `parse` reads that text as a document of its own. The public coroutines hand a
 * copy of the client to static ones, so a suspended call doesn't depend on the object it was
 * started on.
 */
#include "News/NewsAlarmClient.h"

#include "News/AlarmXML.h"
#include "Sonos/GuestHouse.h"
#include "Sonos/SpeakerAddress.h"

#include <QRegularExpression>

using namespace std::chrono_literals;

namespace {

const QString alarmClock = QStringLiteral("urn:schemas-upnp-org:service:AlarmClock:1");
const QString controlPath = QStringLiteral("/AlarmClock/Control");

using Kind = NewsAlarmClient::Failure::Kind;

QString escaped(QString value)
{
    // The ampersand has to go first. Replaced later, it would escape the entities just written,
    // and "<" would end up as "&amp;lt;".
    value.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    value.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    value.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    value.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    return value;
}

// Any element named errorCode, empty or not, marks a refusal.
bool holdsErrorCode(const QString &body)
{
    // The character after the name ends it, so <errorCode>, <errorCode/> and <errorCode x="1">
    // match while <errorCodeText> doesn't.
    static const QRegularExpression errorCode(QStringLiteral("<errorCode[\\s/>]"));
    return errorCode.match(body).hasMatch();
}

// The result points into `elements`, so callers keep that list in a named variable for as long as
// they use the pointer. Null when no element has the name.
const AlarmXML::Element *firstNamed(const QList<AlarmXML::Element> &elements, const QString &name)
{
    for (const auto &element : elements) {
        if (element.name == name)
            return &element;
    }
    return nullptr;
}

// Gives nothing for an element that isn't a readable news alarm, so a speaker's other alarms drop
// out of the list and don't make it fail.
std::optional<NewsSchedule> schedule(const AlarmXML::Element &element, const QUrl &base)
{
    if (element.name != QLatin1String("Alarm"))
        return std::nullopt;
    const auto &attributes = element.attributes;
    NewsSchedule result;
    const QString id = attributes.value(QStringLiteral("ID"));
    const QString room = attributes.value(QStringLiteral("RoomUUID"));
    if (id.isEmpty() || room.isEmpty())
        return std::nullopt;
    result.id = id;
    result.roomID = room;
    const auto program = attributes.constFind(QStringLiteral("ProgramURI"));
    // This is what tells a news alarm from others: its program must be an address that
    // `NewsSource::selection` recognizes under `base`.
    const auto selection = program == attributes.cend() ? std::nullopt : NewsSource::selection(*program, base);
    if (!selection)
        return std::nullopt;
    result.language = selection->first;
    result.category = selection->second;
    const auto recurrence = attributes.constFind(QStringLiteral("Recurrence"));
    const auto days = recurrence == attributes.cend() ? std::nullopt : NewsSchedule::daysFor(*recurrence);
    if (!days)
        return std::nullopt;
    result.days = *days;
    const auto volume = attributes.constFind(QStringLiteral("Volume"));
    const auto level = volume == attributes.cend() ? std::nullopt : GuestHouse::wholeNumber(*volume);
    // The range is checked on the wide number, before the narrowing to int below.
    if (!level || *level < 0 || *level > 100)
        return std::nullopt;
    result.volume = int(*level);
    const auto start = attributes.constFind(QStringLiteral("StartTime"));
    if (start == attributes.cend())
        return std::nullopt;
    QList<qint64> numbers;
    // Pieces that aren't whole numbers are left out, and the count of three then refuses the time:
    // "07:xx:00" can't yield more than two numbers. The seconds must be there, but their value
    // isn't kept.
    for (const QString &piece : start->split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (const auto number = GuestHouse::wholeNumber(piece))
            numbers.append(*number);
    }
    if (numbers.size() != 3 || numbers[0] < 0 || numbers[0] > 23 || numbers[1] < 0 || numbers[1] > 59)
        return std::nullopt;
    result.hour = int(numbers[0]);
    result.minute = int(numbers[1]);
    // Anything other than exactly "1", a missing attribute included, reads as paused.
    result.enabled = attributes.value(QStringLiteral("Enabled")) == QLatin1String("1");
    if (!result.valid())
        return std::nullopt;
    return result;
}

} // namespace

QString NewsAlarmClient::Failure::description() const
{
    switch (m_kind) {
    case Kind::invalid:
        return QStringLiteral("Choose a room, time, news source and at least one day.");
    case Kind::network:
        return QStringLiteral("Connect to the same Wi-Fi as your Sonos, and make sure the Avahi daemon is running "
                              "and your firewall lets mDNS (UDP 5353) and the speakers’ port 1400 through.");
    case Kind::rejected:
        return QStringLiteral("Sonos rejected this alarm. Check for another alarm at the same time, then refresh.");
    case Kind::response:
        return QStringLiteral("Sonos didn’t confirm the alarm. Refresh schedules before trying again.");
    case Kind::changed:
        return QStringLiteral("This schedule changed or was removed in Sonos. Refresh schedules before editing it.");
    }
    return {};
}

NewsAlarmClient::NewsAlarmClient(Send send, QUrl base) : send(std::move(send)), base(std::move(base)) {}

NewsAlarmClient::Send NewsAlarmClient::live(std::shared_ptr<HttpTransport> transport, CancelToken cancel)
{
    // The lambda isn't a coroutine itself. It passes its captures on by value to `request`, whose
    // frame then owns them, so a running task doesn't need the lambda to stay alive.
    return [transport, cancel](QString host, QString action, Fields fields) {
        return request(std::move(host), std::move(action), std::move(fields), transport, cancel);
    };
}

// Only the values are escaped; the action and field names go in as they are and must be valid XML
// names. The pair ("Volume", "20") becomes <Volume>20</Volume>, and the fields keep their order.
QString NewsAlarmClient::envelope(const QString &action, const Fields &fields)
{
    QString arguments;
    for (const auto &field : fields)
        arguments += QLatin1Char('<') + field.first + QLatin1Char('>') + escaped(field.second) + QStringLiteral("</")
            + field.first + QLatin1Char('>');
    return QStringLiteral("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><u:") + action
        + QStringLiteral(" xmlns:u=\"") + alarmClock + QStringLiteral("\">") + arguments + QStringLiteral("</u:")
        + action + QStringLiteral("></s:Body></s:Envelope>");
}

QCoro::Task<QString> NewsAlarmClient::request(QString host, QString action, Fields fields,
    std::shared_ptr<HttpTransport> transport, CancelToken cancel)
{
    // A host that gives no speaker address fails like an unreachable one, before anything is
    // posted.
    const std::optional<QUrl> url = SpeakerAddress::url(host, controlPath);
    if (!url)
        throw Failure(Kind::network);

    HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.body = envelope(action, fields).toUtf8();
    request.timeout = 10s;
    request.maxBodyBytes = SpeakerAddress::maxReplyBytes;
    // The action is posted to the speaker's own address and isn't carried on to wherever a reply
    // might point.
    request.followRedirects = false;
    request.useCookies = false;
    request.cancel = cancel;
    request.setHeader("Content-Type", "text/xml; charset=utf-8");
    // The header value includes its double quotes: the service type, "#" and the action, as in
    // "urn:schemas-upnp-org:service:AlarmClock:1#ListAlarms".
    request.setHeader("SOAPACTION", '"' + (alarmClock + QLatin1Char('#') + action).toUtf8() + '"');

    const std::optional<HttpResponse> response = co_await SpeakerAddress::send(*transport, request);
    if (!response)
        throw Failure(Kind::network);
    if (response->status != 200)
        throw Failure(Kind::rejected);
    const QString text = QString::fromUtf8(response->body);
    // Status 200 alone doesn't count as success; a body that carries an error code is refused as
    // well.
    if (holdsErrorCode(text))
        throw Failure(Kind::rejected);
    co_return text;
}

NewsAlarmClient::Fields NewsAlarmClient::fields(const NewsSchedule &schedule, const QUrl &base)
{
    if (!schedule.valid())
        throw Failure(Kind::invalid);
    // `valid` also accepts "bilingual", which is recognized but not in this narrower list, so the
    // language is asked for separately.
    const bool writable = NewsSource::languages().contains(schedule.language);
    // An existing bilingual alarm may be edited while paused; none is created or switched on.
    if (!writable && (!schedule.id || schedule.enabled))
        throw Failure(Kind::invalid);
    const bool bilingual = schedule.language == QLatin1String("bilingual");
    // The start time is written with zero seconds, so hour 7 and minute 5 give "07:05:00". It goes
    // out as StartLocalTime, whereas `schedule` reads it from the attribute StartTime; the two
    // names aren't interchangeable here.
    return {
        {QStringLiteral("StartLocalTime"), QString::asprintf("%02d:%02d:00", schedule.hour, schedule.minute)},
        {QStringLiteral("Duration"), bilingual ? QStringLiteral("00:20:00") : QStringLiteral("00:12:00")},
        {QStringLiteral("Recurrence"), schedule.recurrence()},
        {QStringLiteral("Enabled"), schedule.enabled ? QStringLiteral("1") : QStringLiteral("0")},
        {QStringLiteral("RoomUUID"), schedule.roomID},
        {QStringLiteral("ProgramURI"), schedule.audioURL(base).toString(QUrl::FullyEncoded)},
        {QStringLiteral("ProgramMetaData"), QString()},
        {QStringLiteral("PlayMode"), QStringLiteral("NORMAL")},
        {QStringLiteral("Volume"), QString::number(schedule.volume)},
        {QStringLiteral("IncludeLinkedZones"), QStringLiteral("0")},
    };
}

// An empty result is normal and means the document holds no news alarm; only malformed XML throws.
QList<NewsSchedule> NewsAlarmClient::parse(const QString &alarmList, const QUrl &base)
{
    QList<NewsSchedule> schedules;
    for (const AlarmXML::Element &element : AlarmXML::elements(alarmList)) {
        if (auto found = schedule(element, base))
            schedules.append(std::move(*found));
    }
    return schedules;
}

QCoro::Task<QList<NewsSchedule>> NewsAlarmClient::list(QString host) const
{
    return listWith(*this, std::move(host));
}

QCoro::Task<QString> NewsAlarmClient::save(NewsSchedule schedule, QString host) const
{
    return saveWith(*this, std::move(schedule), std::move(host));
}

QCoro::Task<QList<NewsSchedule>> NewsAlarmClient::listWith(NewsAlarmClient client, QString host)
{
    const QString reply = co_await client.send(host, QStringLiteral("ListAlarms"), {});
    const QList<AlarmXML::Element> elements = AlarmXML::elements(reply);
    const AlarmXML::Element *list = firstNamed(elements, QStringLiteral("CurrentAlarmList"));
    // A well-formed reply without the list is a failure, not an empty house. An element with empty
    // text fails too, in `parse`, since empty text is no document.
    if (!list)
        throw Failure(Kind::response);
    co_return parse(list->text, client.base);
}

QCoro::Task<QString> NewsAlarmClient::saveWith(NewsAlarmClient client, NewsSchedule schedule, QString host)
{
    // Built before the first request, so an unfit schedule fails without the speaker being
    // contacted.
    Fields arguments = fields(schedule, client.base);
    if (!schedule.id) {
        const QString reply = co_await client.send(host, QStringLiteral("CreateAlarm"), arguments);
        const QList<AlarmXML::Element> elements = AlarmXML::elements(reply);
        const AlarmXML::Element *assigned = firstNamed(elements, QStringLiteral("AssignedID"));
        // The speaker has already answered the request without an error here, so this failure
        // doesn't prove that no alarm was created.
        if (!assigned || assigned->text.isEmpty())
            throw Failure(Kind::response);
        co_return assigned->text;
    }
    const QString id = *schedule.id;
    // The list is fetched anew for each update, and it holds news alarms only. An alarm that was
    // deleted, or that now plays another program, is therefore missing and ends as `changed`. Only
    // the id is compared; the update then sends all the schedule's fields.
    const QList<NewsSchedule> current = co_await listWith(client, host);
    const bool present = std::any_of(current.cbegin(), current.cend(),
        [&id](const NewsSchedule &stored) { return stored.id == id; });
    if (!present)
        throw Failure(Kind::changed);
    // UpdateAlarm takes the same arguments as CreateAlarm, with the id put in front.
    arguments.prepend({QStringLiteral("ID"), id});
    co_await client.send(host, QStringLiteral("UpdateAlarm"), arguments);
    co_return id;
}
