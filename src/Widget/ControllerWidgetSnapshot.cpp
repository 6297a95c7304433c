/*
 * Converts the widget's record to and from JSON and finds the file that holds it. toJson and
 * fromJson share their keys and the 2001 epoch, so a change to one needs the same change in the
 * other. fromJson fills a local record and returns it once every check has passed; file builds on
 * container and turns its empty answer into nothing.
 */
#include "Widget/ControllerWidgetSnapshot.h"

#include "Platform/PrivateFolder.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <cmath>


namespace {
// 1 January 2001 00:00:00 UTC in milliseconds since the Unix epoch.
constexpr qint64 referenceEpochMillis = 978307200000LL;

// The type is tested first because toString gives an empty string for other types, which would
// hide a missing key. On failure `out` keeps its value.
bool stringField(const QJsonObject &object, const char *key, QString &out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}
} // namespace

QDateTime ControllerWidgetSnapshot::distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

QByteArray ControllerWidgetSnapshot::toJson() const
{
    QJsonArray pickArray;
    for (const Pick &pick : picks)
        pickArray.append(QJsonObject{{QStringLiteral("id"), pick.id}, {QStringLiteral("name"), pick.name}});
    // The moment 978307201500 becomes 1.5; dates before 2001 come out negative.
    const double seconds = double(updated.toMSecsSinceEpoch() - referenceEpochMillis) / 1000.0;
    const QJsonObject object{
        {QStringLiteral("room"), room},
        {QStringLiteral("title"), title},
        {QStringLiteral("artist"), artist},
        {QStringLiteral("playing"), playing},
        {QStringLiteral("picks"), pickArray},
        {QStringLiteral("updated"), seconds},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<ControllerWidgetSnapshot> ControllerWidgetSnapshot::fromJson(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    ControllerWidgetSnapshot snapshot;
    if (!stringField(object, "room", snapshot.room) || !stringField(object, "title", snapshot.title)
        || !stringField(object, "artist", snapshot.artist))
        return std::nullopt;
    const QJsonValue playing = object.value(QLatin1String("playing"));
    const QJsonValue picks = object.value(QLatin1String("picks"));
    const QJsonValue updated = object.value(QLatin1String("updated"));
    if (!playing.isBool() || !picks.isArray() || !updated.isDouble())
        return std::nullopt;
    snapshot.playing = playing.toBool();
    for (const QJsonValue &entry : picks.toArray()) {
        if (!entry.isObject())
            return std::nullopt;
        Pick pick;
        if (!stringField(entry.toObject(), "id", pick.id) || !stringField(entry.toObject(), "name", pick.name))
            return std::nullopt;
        snapshot.picks.append(pick);
    }
    // The limit is tested before the rounding, as llround gives no defined value beyond 64 bits.
    // The negated comparison would turn away NaN as well.
    const double seconds = updated.toDouble();
    // Beyond about ±285,000 years the milliseconds no longer fit a date.
    if (!(std::abs(seconds) < 9.0e12))
        return std::nullopt;
    // Rounding restores the millisecond that toJson divided, where truncation could lose one to
    // binary fractions.
    snapshot.updated = QDateTime::fromMSecsSinceEpoch(referenceEpochMillis + qint64(std::llround(seconds * 1000.0)), Qt::UTC);
    return snapshot;
}

QString ControllerWidgetSnapshot::container()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return {};
    return privateFolder(base, QStringLiteral("HX414141QV.com.quon.roomwright"));
}

std::optional<QString> ControllerWidgetSnapshot::file()
{
    const QString folder = container();
    // Without this check the path would become "/controller-widget.json" in the root folder.
    if (folder.isEmpty())
        return std::nullopt;
    return folder + QStringLiteral("/controller-widget.json");
}
