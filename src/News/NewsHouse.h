#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

// What the news controller needs of the house: the household that keys the
// schedules, a speaker's confirmed address, the speakers, the busy state of
// the room commands, and the flag that holds other playback commands back.
// The session provides it (see SessionNewsHouse); once the session is gone
// there is no household and every action stops.
class NewsHouse {
public:
    virtual ~NewsHouse() = default;

    virtual std::optional<QString> newsHouseholdID() const = 0;
    // Throws NewsAlarmClient::Failure (network) when no speaker answers as the player.
    virtual QCoro::Task<QString> newsHost(QString playerID) = 0;
    // The ids of the house's speakers, in the session's order.
    virtual QStringList playerIDs() const = 0;
    virtual bool musicQueueBusy() const = 0;
    virtual bool changingRooms() const = 0;
    virtual bool choosingRoom() const = 0;
    virtual void setSendingPlaybackCommand(bool sending) = 0;
};
