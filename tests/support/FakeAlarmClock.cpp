/*
 * Plays a speaker's alarm service from a plain list that tests may fill and read directly.
 * Construction puts four handlers on the speaker and destruction takes them off, so the speaker
 * must outlive this object. Each incoming call is checked, then applied to the list, and each
 * change that succeeds raises the version by one; a refused call returns a fault and leaves list,
 * version and next id alone. Listing turns the current list into XML at the time of the call, so
 * changes made by a test and by a caller show up alike.
 */
#include "support/FakeAlarmClock.h"

namespace {

const QString alarmClock = QStringLiteral("urn:schemas-upnp-org:service:AlarmClock:1");
// The destructor clears the overrides by these names, so the list has to match the names
// registered in the constructor.
const QStringList actions{QStringLiteral("ListAlarms"), QStringLiteral("CreateAlarm"), QStringLiteral("UpdateAlarm"),
    QStringLiteral("DestroyAlarm")};
// The order counts: create and update compare a call's argument names with this list as a whole,
// so a missing, extra or swapped argument is refused.
const QStringList alarmArguments{QStringLiteral("StartLocalTime"), QStringLiteral("Duration"),
    QStringLiteral("Recurrence"), QStringLiteral("Enabled"), QStringLiteral("RoomUUID"), QStringLiteral("ProgramURI"),
    QStringLiteral("ProgramMetaData"), QStringLiteral("PlayMode"), QStringLiteral("Volume"),
    QStringLiteral("IncludeLinkedZones")};

// The error a speaker gives for arguments it cannot take.
constexpr int invalidArgs = 402;
// The error a speaker gives for an alarm id it does not hold.
constexpr int noSuchAlarm = 801;

} // namespace

FakeAlarmClock::FakeAlarmClock(FakeSpeaker &speaker) : m_speaker(speaker)
{
    // The handlers capture this object's address, which is why they must be cleared before it goes
    // away.
    speaker.overrideAction(QStringLiteral("ListAlarms"), [this](const SoapCall &call) { return list(call); });
    speaker.overrideAction(QStringLiteral("CreateAlarm"), [this](const SoapCall &call) { return create(call); });
    speaker.overrideAction(QStringLiteral("UpdateAlarm"), [this](const SoapCall &call) { return update(call); });
    speaker.overrideAction(QStringLiteral("DestroyAlarm"), [this](const SoapCall &call) { return destroy(call); });
}

FakeAlarmClock::~FakeAlarmClock()
{
    for (const QString &action : actions)
        m_speaker.clearOverride(action);
}

QString FakeAlarmClock::document() const
{
    // A scripted document is returned as it stands, even when it disagrees with the alarms held;
    // create, update and destroy still work on the list.
    if (listDocument)
        return *listDocument;
    QString xml = QStringLiteral("<Alarms>");
    for (const Alarm &alarm : alarms) {
        xml += QStringLiteral("<Alarm");
        // Values are escaped because they stand inside double quotes, where a quote or ampersand,
        // as in a program URI, would break the XML.
        for (const auto &attribute : alarm)
            xml += QLatin1Char(' ') + attribute.first + QStringLiteral("=\"") + FakeSpeaker::escape(attribute.second)
                + QLatin1Char('"');
        xml += QStringLiteral("/>");
    }
    return xml + QStringLiteral("</Alarms>");
}

std::optional<QString> FakeAlarmClock::attribute(const QString &id, const QString &name) const
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return std::nullopt;
    for (const auto &entry : alarms[index]) {
        if (entry.first == name)
            return entry.second;
    }
    return std::nullopt;
}

FakeAlarmClock::Alarm FakeAlarmClock::musicAlarm(const QString &id, const QString &roomID)
{
    return {{"ID", id}, {"StartTime", "06:45:00"}, {"Duration", "02:00:00"}, {"Recurrence", "DAILY"},
        {"Enabled", "1"}, {"RoomUUID", roomID}, {"ProgramURI", "x-rincon-buzzer:0"}, {"ProgramMetaData", ""},
        {"PlayMode", "SHUFFLE_NOREPEAT"}, {"Volume", "25"}, {"IncludeLinkedZones", "0"}};
}

FakeAlarmClock::Alarm FakeAlarmClock::newsAlarm(const QString &id, const QString &roomID, const QString &programURI,
    const QString &startTime, const QString &recurrence, const QString &volume, const QString &enabled)
{
    return {{"ID", id}, {"StartTime", startTime}, {"Duration", "00:12:00"}, {"Recurrence", recurrence},
        {"Enabled", enabled}, {"RoomUUID", roomID}, {"ProgramURI", programURI}, {"ProgramMetaData", ""},
        {"PlayMode", "NORMAL"}, {"Volume", volume}, {"IncludeLinkedZones", "0"}};
}

// Works on its own copy, so the alarm passed in stays unchanged and calls can be nested to alter
// several attributes.
FakeAlarmClock::Alarm FakeAlarmClock::with(Alarm alarm, const QString &name, const QString &value)
{
    for (auto &entry : alarm) {
        if (entry.first == name) {
            entry.second = value;
            return alarm;
        }
    }
    alarm.append({name, value});
    return alarm;
}

// Compares ids as text and returns the first match, so with duplicate ids only the earliest alarm
// is read, updated or destroyed.
qsizetype FakeAlarmClock::indexOf(const QString &id) const
{
    for (qsizetype i = 0; i < alarms.size(); ++i) {
        for (const auto &entry : alarms[i]) {
            if (entry.first == QLatin1String("ID") && entry.second == id)
                return i;
        }
    }
    return -1;
}

FakeAlarmClock::Alarm FakeAlarmClock::fromArguments(const QString &id, const SoapCall &call)
{
    Alarm alarm{{QStringLiteral("ID"), id}};
    // Start time is the one name that differs between call and list: StartLocalTime 07:05:00 is
    // stored as StartTime 07:05:00. The other names are kept, in argument order after the ID.
    for (const QString &name : alarmArguments) {
        // The speaker keeps the start as StartTime.
        const QString key = name == QLatin1String("StartLocalTime") ? QStringLiteral("StartTime") : name;
        alarm.append({key, call.argument(name)});
    }
    return alarm;
}

ScriptedReply FakeAlarmClock::list(const SoapCall &)
{
    // The list version joins the speaker's id and the counter: at version 3 it is the id followed
    // by ":3".
    return FakeSpeaker::soapReply(alarmClock, QStringLiteral("ListAlarms"),
        {{QStringLiteral("CurrentAlarmList"), document()},
            {QStringLiteral("CurrentAlarmListVersion"), m_speaker.id() + QStringLiteral(":%1").arg(version)}});
}

ScriptedReply FakeAlarmClock::create(const SoapCall &call)
{
    if (call.argumentNames() != alarmArguments)
        return FakeSpeaker::fault(invalidArgs);
    // Taken only after the arguments pass, so a refused call uses up no id. Alarms a test puts in
    // the list itself do not advance the counter.
    const QString id = QString::number(nextID++);
    alarms.append(fromArguments(id, call));
    ++version;
    return FakeSpeaker::soapReply(alarmClock, QStringLiteral("CreateAlarm"), {{QStringLiteral("AssignedID"), id}});
}

ScriptedReply FakeAlarmClock::update(const SoapCall &call)
{
    if (call.argumentNames() != QStringList{QStringLiteral("ID")} + alarmArguments)
        return FakeSpeaker::fault(invalidArgs);
    const QString id = call.argument(QStringLiteral("ID"));
    const qsizetype index = indexOf(id);
    if (index < 0)
        return FakeSpeaker::fault(noSuchAlarm);
    // The entry is replaced whole but keeps its place; an attribute that is not among the
    // arguments does not survive an update.
    alarms[index] = fromArguments(id, call);
    ++version;
    return FakeSpeaker::soapReply(alarmClock, QStringLiteral("UpdateAlarm"), {});
}

ScriptedReply FakeAlarmClock::destroy(const SoapCall &call)
{
    const qsizetype index = indexOf(call.argument(QStringLiteral("ID")));
    if (index < 0)
        return FakeSpeaker::fault(noSuchAlarm);
    alarms.remove(index);
    ++version;
    return FakeSpeaker::soapReply(alarmClock, QStringLiteral("DestroyAlarm"), {});
}
