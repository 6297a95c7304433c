#pragma once

#include "support/FakeSpeaker.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

// The AlarmClock service of one fake speaker: ListAlarms, CreateAlarm,
// UpdateAlarm and DestroyAlarm over the scripted `alarms`, which the actions
// change as a speaker would. Attach it after the speaker is made; it answers
// until it is destroyed.
class FakeAlarmClock {
public:
    // One alarm: its attributes in the order they are written.
    using Alarm = QList<std::pair<QString, QString>>;

    explicit FakeAlarmClock(FakeSpeaker &speaker);
    ~FakeAlarmClock();
    FakeAlarmClock(const FakeAlarmClock &) = delete;
    FakeAlarmClock &operator=(const FakeAlarmClock &) = delete;

    QList<Alarm> alarms;
    int nextID = 1;
    quint32 version = 1;
    // Replaces the alarm-list document of ListAlarms when set.
    std::optional<QString> listDocument;

    // The alarm-list document as the speaker holds it.
    QString document() const;
    // The value of `name` in alarm `id`; absent when either is missing.
    std::optional<QString> attribute(const QString &id, const QString &name) const;

    // A music alarm of the speaker's own kind.
    static Alarm musicAlarm(const QString &id, const QString &roomID);
    // A news alarm as this application writes it, under `base`.
    static Alarm newsAlarm(const QString &id, const QString &roomID, const QString &programURI,
        const QString &startTime = QStringLiteral("07:05:00"), const QString &recurrence = QStringLiteral("ON_12345"),
        const QString &volume = QStringLiteral("25"), const QString &enabled = QStringLiteral("1"));
    // `alarm` with `name` set to `value` (appended when missing).
    static Alarm with(Alarm alarm, const QString &name, const QString &value);

private:
    ScriptedReply list(const SoapCall &call);
    ScriptedReply create(const SoapCall &call);
    ScriptedReply update(const SoapCall &call);
    ScriptedReply destroy(const SoapCall &call);
    qsizetype indexOf(const QString &id) const;
    static Alarm fromArguments(const QString &id, const SoapCall &call);

    FakeSpeaker &m_speaker;
};
