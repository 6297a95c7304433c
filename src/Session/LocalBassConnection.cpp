/*
 * Reads and writes the bass of speakers on the local network through replaceable functions.
 * standard() fills them with the shared lookup and the GuestHouse calls. host() then finds a
 * player's address among the discovered speakers by reducing both names to a device id with
 * deviceID() and comparing those.
 */
#include "Session/LocalBassConnection.h"

#include "Sonos/GuestHouse.h"

#include <QRegularExpression>

namespace {
QCoro::Task<std::optional<int>> readBass(std::shared_ptr<HttpTransport> transport, QString host)
{
    const std::optional<qint64> level = co_await GuestHouse::bass(host, transport);
    std::optional<int> result;
    // A level outside -100 to 100 counts as no answer. The check also keeps the cast to int from
    // losing anything.
    if (level && *level >= -100 && *level <= 100)
        result = int(*level);
    co_return result;
}

QCoro::Task<bool> writeBass(std::shared_ptr<HttpTransport> transport, QString host, int level)
{
    const bool accepted = co_await GuestHouse::setBass(host, level, transport);
    co_return accepted;
}
} // namespace

LocalBassConnection LocalBassConnection::standard(std::shared_ptr<HttpTransport> transport)
{
    LocalBassConnection connection;
    connection.discover = defaultSpeakerHosts();
    // Each function holds the shared pointer, so the transport lives as long as the connection
    // does.
    connection.read = [transport](QString host) { return readBass(transport, host); };
    connection.write = [transport](QString host, int level) { return writeBass(transport, host, level); };
    return connection;
}

QString LocalBassConnection::deviceID(const QString &text)
{
    static const QRegularExpression rincon(QStringLiteral("RINCON_[A-Z0-9]+"));
    const QString upper = text.toUpper();
    const auto match = rincon.match(upper);
    // Upper-casing first makes the match independent of case: `uuid:rincon_ab12::x` gives
    // `RINCON_AB12`.
    if (match.hasMatch())
        return match.captured(0);
    // Without such an id the text is cut at the first @ and then at the first colon, so
    // `abc@room:1` gives `ABC`.
    QString id = upper.section(QLatin1Char('@'), 0, 0);
    return id.section(QLatin1Char(':'), 0, 0);
}

std::optional<QString> LocalBassConnection::host(const QString &playerID, const SpeakerHostMap &hosts)
{
    const QString wanted = deviceID(playerID);
    for (auto it = hosts.constBegin(); it != hosts.constEnd(); ++it) {
        if (deviceID(it.key()) == wanted)
            return it.value();
    }
    return std::nullopt;
}
