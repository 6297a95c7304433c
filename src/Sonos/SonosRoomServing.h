#pragma once

#include "Platform/Cancellation.h"
#include "Sonos/SonosModels.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

// The room operations through which the session reads the house and playback,
// plays and pauses, and regroups rooms. SonosClient is the production
// implementation; tests may pass their own.
class SonosRoomServing {
public:
    virtual ~SonosRoomServing() = default;

    virtual QCoro::Task<QList<Household>> households(CancelToken cancel = {}) = 0;
    virtual QCoro::Task<GroupsResponse> groups(QString householdId, CancelToken cancel = {}) = 0;
    virtual QCoro::Task<PlaybackStatus> playback(QString groupId, CancelToken cancel = {}) = 0;
    virtual QCoro::Task<PlaybackMetadata> metadata(QString groupId, CancelToken cancel = {}) = 0;
    virtual QCoro::Task<VolumeState> groupVolume(QString groupId, CancelToken cancel = {}) = 0;
    virtual QCoro::Task<VolumeState> playerVolume(QString playerId, CancelToken cancel = {}) = 0;
    // Plays when `playing`, else pauses.
    virtual QCoro::Task<void> setPlaying(QString groupId, bool playing, CancelToken cancel = {}) = 0;
    // Adds and removes speakers; `members` is the full wanted list, used
    // where the service cannot apply a change.
    virtual QCoro::Task<void> modifyGroup(
        QString groupId, QStringList add, QStringList remove, QStringList members, CancelToken cancel = {})
        = 0;
};
