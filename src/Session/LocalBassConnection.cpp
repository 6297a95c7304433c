#include "Session/LocalBassConnection.h"

#include "Sonos/GuestHouse.h"

#include <QRegularExpression>

LocalBassConnection LocalBassConnection::standard()
{
    LocalBassConnection connection;
    connection.discover = defaultSpeakerHosts();
    connection.read = [](QString host) -> QCoro::Task<std::optional<int>> {
        co_return co_await GuestHouse::bass(host);
    };
    connection.write = [](QString host, int level) -> QCoro::Task<bool> {
        co_return co_await GuestHouse::setBass(host, level);
    };
    return connection;
}

QString LocalBassConnection::deviceID(const QString &text)
{
    static const QRegularExpression rincon(QStringLiteral("RINCON_[A-Z0-9]+"));
    const QString upper = text.toUpper();
    const auto match = rincon.match(upper);
    if (match.hasMatch())
        return match.captured(0);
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
