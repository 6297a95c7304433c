/*
 * Settles the base address of the news service and converts a schedule to and from what a
 * speaker's alarm stores: a program address and a recurrence code. `audioURL` writes the address
 * that `selection` reads back, and `recurrence` writes the code that `daysFor` reads. A change to
 * one of a pair needs the same change in the other, or saved alarms are no longer recognized as
 * news. `valid` sets the ranges a schedule must keep in both directions.
 */
#include "News/NewsSchedule.h"

#include "Platform/KeyValueStore.h"
#include "Platform/Services.h"

#include <QHostAddress>
#include <QUrlQuery>

namespace {

const QString serviceName = QStringLiteral("news");
// A placeholder under the reserved .invalid domain: the real service is set
// in the settings (see README).
const QString placeholderBase = QStringLiteral("https://news-audio.invalid/roomwright");
const QString alarmAudioPath = QStringLiteral("/sonos/latest.mp3");

bool isLoopbackHost(const QString &host)
{
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Leaves one slash where a path is appended later: "/roomwright//" becomes "/roomwright", and "/"
// becomes empty.
QString withoutTrailingSlashes(QString path)
{
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

bool NewsSource::isAcceptableBase(const QUrl &url)
{
    // Program addresses are made by copying the base, so a fragment or user name in it would be
    // carried along. `selection` refuses both, and the app wouldn't recognize its own alarms.
    if (!url.isValid() || url.host().isEmpty() || url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    // Plain http is accepted only for this machine.
    return url.scheme() == QLatin1String("http") && isLoopbackHost(url.host());
}

QUrl NewsSource::configuredBase(const KeyValueStore &store)
{
    QUrl address = Services::base(serviceName, placeholderBase, &store);
    // An unacceptable setting is replaced by the placeholder without an error, so callers get a
    // well-formed base either way.
    if (!isAcceptableBase(address))
        address = QUrl(placeholderBase);
    address.setPath(withoutTrailingSlashes(address.path(QUrl::FullyDecoded)), QUrl::DecodedMode);
    return address;
}

QUrl NewsSource::base()
{
    // Read once, at the first call; a setting changed later isn't seen here until the next start.
    static const QUrl value = configuredBase(KeyValueStore::standard());
    return value;
}

const QStringList &NewsSource::languages()
{
    static const QStringList list{QStringLiteral("english"), QStringLiteral("japanese")};
    return list;
}

const QStringList &NewsSource::categories()
{
    static const QStringList list{QStringLiteral("latest")};
    return list;
}

const QStringList &NewsSource::recognizedLanguages()
{
    // This wider list serves reading and checking stored alarms; offering or creating schedules
    // goes by `languages`.
    static const QStringList list = languages() + QStringList{QStringLiteral("bilingual")};
    return list;
}

std::optional<std::pair<QString, QString>> NewsSource::selection(const QString &programURI, const QUrl &base)
{
    // Strict parsing refuses a malformed address, where the default mode would try to repair it.
    const QUrl url(programURI, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    // The base's own scheme and port: https and none in use, http and the
    // fake's port when tests point the base at a loopback fake.
    if (url.scheme() != base.scheme() || url.host() != base.host() || url.port() != base.port())
        return std::nullopt;
    if (!url.userName().isEmpty() || !url.password().isEmpty() || url.hasFragment())
        return std::nullopt;
    // Both paths are compared decoded, so a different percent-encoding of the same path still
    // matches.
    if (url.path(QUrl::FullyDecoded) != base.path(QUrl::FullyDecoded) + alarmAudioPath)
        return std::nullopt;
    const QUrlQuery query(url);
    const auto items = query.queryItems(QUrl::FullyDecoded);
    // Exactly two items, in either order. Since both names must also be found, a repeated
    // "language" or an extra item is refused.
    if (items.size() != 2)
        return std::nullopt;
    auto first = [&items](const QString &name) -> std::optional<QString> {
        for (const auto &item : items) {
            if (item.first == name)
                return item.second;
        }
        return std::nullopt;
    };
    const auto language = first(QStringLiteral("language"));
    const auto category = first(QStringLiteral("category"));
    if (!language || !category || !recognizedLanguages().contains(*language) || !categories().contains(*category))
        return std::nullopt;
    return std::pair{*language, *category};
}

QString NewsSchedule::recurrence() const
{
    // Seven entries mean the whole week only because `valid` limits days to 0 through 6.
    if (days.size() == 7)
        return QStringLiteral("DAILY");
    // The digits follow the order of the set, so days 1, 3 and 5 give "ON_135". Monday to Friday
    // is written as "ON_12345", which `daysFor` reads the same as "WEEKDAYS".
    QString text = QStringLiteral("ON_");
    for (int day : days)
        text += QString::number(day);
    return text;
}

QUrl NewsSchedule::audioURL(const QUrl &base) const
{
    QUrl url = base;
    url.setPath(base.path(QUrl::FullyDecoded) + alarmAudioPath, QUrl::DecodedMode);
    QUrlQuery query;
    // English and latest give "language=english&category=latest", the two items that `selection`
    // asks for.
    query.setQueryItems({{QStringLiteral("language"), QString::fromUtf8(QUrl::toPercentEncoding(language))},
        {QStringLiteral("category"), QString::fromUtf8(QUrl::toPercentEncoding(category))}});
    url.setQuery(query);
    return url;
}

// The id isn't looked at, so a schedule not yet saved can be valid. An empty set of days can't, as
// it would be written as a bare "ON_".
bool NewsSchedule::valid() const
{
    if (roomID.isEmpty() || hour < 0 || hour > 23 || minute < 0 || minute > 59 || days.empty())
        return false;
    for (int day : days) {
        if (day < 0 || day > 6)
            return false;
    }
    return volume >= 0 && volume <= 100 && NewsSource::recognizedLanguages().contains(language)
        && NewsSource::categories().contains(category);
}

std::optional<std::set<int>> NewsSchedule::daysFor(const QString &recurrence)
{
    if (recurrence == QLatin1String("DAILY"))
        return std::set<int>{0, 1, 2, 3, 4, 5, 6};
    if (recurrence == QLatin1String("WEEKDAYS"))
        return std::set<int>{1, 2, 3, 4, 5};
    if (recurrence == QLatin1String("WEEKENDS"))
        return std::set<int>{0, 6};
    // A bare "ON_" names no day and is refused.
    if (!recurrence.startsWith(QLatin1String("ON_")) || recurrence.size() == 3)
        return std::nullopt;
    std::set<int> days;
    for (const QChar c : recurrence.mid(3)) {
        if (c < QLatin1Char('0') || c > QLatin1Char('6'))
            return std::nullopt;
        // A repeated digit fails to insert, so "ON_11" is refused. The order is free: "ON_31"
        // gives days 1 and 3.
        if (!days.insert(c.unicode() - '0').second)
            return std::nullopt;
    }
    return days;
}
