#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <set>
#include <utility>

class KeyValueStore;

// The news-audio service: its base address and the languages and categories
// it offers.
namespace NewsSource {
// The configured base address (the setting "services/news"), read once on
// first use. Only https is accepted, or http to a loopback host; anything
// else falls back to the shipped placeholder.
QUrl base();
// The base address as `store` configures it, with the same checks.
QUrl configuredBase(const KeyValueStore &store);
// Whether `url` may serve as the base address.
bool isAcceptableBase(const QUrl &url);

// "english", "japanese": the languages a schedule is created with or played in.
const QStringList &languages();
// "latest", the only category.
const QStringList &categories();
// `languages` followed by "bilingual", which existing alarms may carry.
const QStringList &recognizedLanguages();

// The language and category of an alarm's audio address when it is this
// application's news address under `base`; absent otherwise.
std::optional<std::pair<QString, QString>> selection(const QString &programURI, const QUrl &base = NewsSource::base());
} // namespace NewsSource

// One morning-news alarm on a speaker.
struct NewsSchedule {
    std::optional<QString> id; // absent until the speaker stores it
    QString roomID;            // the player that plays it (the alarm's RoomUUID)
    int hour = 0;
    int minute = 0;
    std::set<int> days; // 0 = Sunday … 6 = Saturday
    int volume = 0;
    bool enabled = false;
    QString language;
    QString category;

    bool operator==(const NewsSchedule &) const = default;

    // "DAILY" for all seven days, else "ON_" and the day digits ascending.
    QString recurrence() const;
    // The address the speaker fetches when the alarm fires.
    QUrl audioURL(const QUrl &base = NewsSource::base()) const;
    bool valid() const;

    // The day set of a recurrence text; absent when it cannot be read.
    static std::optional<std::set<int>> daysFor(const QString &recurrence);
};
