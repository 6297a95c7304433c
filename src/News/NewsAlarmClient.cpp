#include "News/NewsAlarmClient.h"

QString NewsAlarmClient::Failure::description() const
{
    switch (m_kind) {
    case Kind::invalid:
        return QStringLiteral("Choose a room, time, news source and at least one day.");
    case Kind::network:
        return QStringLiteral("Connect to the same Wi-Fi as your Sonos and allow Local Network access.");
    case Kind::rejected:
        return QStringLiteral("Sonos rejected this alarm. Check for another alarm at the same time, then refresh.");
    case Kind::response:
        return QStringLiteral("Sonos didn’t confirm the alarm. Refresh schedules before trying again.");
    case Kind::changed:
        return QStringLiteral("This schedule changed or was removed in Sonos. Refresh schedules before editing it.");
    }
    return {};
}
