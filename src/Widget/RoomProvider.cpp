/*
 * Supplies what the desktop widget shows and the links it opens. timeline wraps the one entry from
 * snapshot, which reads the record file anew on each call; whatever fails on the way yields the
 * shared empty record, so there is something to show.
 */
#include "Widget/RoomProvider.h"

#include <QFile>

// Empty functions are replaced here, so the other methods call both without a check.
RoomProvider::RoomProvider(Now now, Locate file) : m_now(std::move(now)), m_file(std::move(file))
{
    if (!m_now)
        m_now = [] { return QDateTime::currentDateTimeUtc(); };
    if (!m_file)
        m_file = [] { return ControllerWidgetSnapshot::file(); };
}

RoomEntry RoomProvider::placeholder() const
{
    return {m_now(), emptyWidgetSnapshot()};
}

RoomEntry RoomProvider::snapshot() const
{
    const QDateTime date = m_now();
    return {date, readRecord(m_file())};
}

RoomTimeline RoomProvider::timeline() const
{
    const RoomEntry entry = snapshot();
    // Counts from the entry's own date, so one clock reading sets both times.
    return {{entry}, entry.date.addSecs(reloadSeconds)};
}

ControllerWidgetSnapshot RoomProvider::readRecord(const std::optional<QString> &file)
{
    if (!file || file->isEmpty())
        return emptyWidgetSnapshot();
    QFile input(*file);
    if (!input.open(QIODevice::ReadOnly))
        return emptyWidgetSnapshot();
    // Read one byte past the cap so that a file growing meanwhile is caught.
    const QByteArray data = input.read(maxFileSize + 1);
    // A file of exactly maxFileSize bytes still passes.
    if (data.size() > maxFileSize)
        return emptyWidgetSnapshot();
    return ControllerWidgetSnapshot::fromJson(data).value_or(emptyWidgetSnapshot());
}

const ControllerWidgetSnapshot &emptyWidgetSnapshot()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const ControllerWidgetSnapshot empty = [] {
        ControllerWidgetSnapshot snapshot;
        snapshot.room = QStringLiteral("Roomwright");
        snapshot.title = QStringLiteral("Open your controller");
        snapshot.artist = QStringLiteral("Connect to your rooms");
        snapshot.playing = false;
        snapshot.updated = ControllerWidgetSnapshot::distantPast();
        return snapshot;
    }();
    return empty;
}

QUrl controllerLink()
{
    return QUrl(QStringLiteral("roomwright://controller"), QUrl::StrictMode);
}

QUrl favoriteLink(const QString &id)
{
    // Encoding keeps reserved characters inside the value: "a&b" becomes "a%26b". The result is
    // ASCII, so fromLatin1 loses nothing.
    const QString text = QStringLiteral("roomwright://favorite?id=") + QString::fromLatin1(QUrl::toPercentEncoding(id));
    return QUrl(text, QUrl::StrictMode);
}
