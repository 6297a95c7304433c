/*
 * Checks a selection of speakers against the known players and derives who joins and who leaves a
 * group. The constructor throws before it fills its lists, so an existing object holds a checked
 * selection. simulatedGroups() applies those lists to the groups it is given. For a group of A and
 * B with A and C selected, the members are A and C, C is added and B removed.
 */
#include "Session/RoomMembershipChange.h"

QString RoomMembershipChange::SelectionError::description() const
{
    switch (m_kind) {
    case Kind::roomRequired:
        return QStringLiteral("Keep at least one room selected.");
    case Kind::roomUnavailable:
        return QStringLiteral("One of these rooms is no longer available. Refresh Rooms and try again.");
    }
    return {};
}

RoomMembershipChange::RoomMembershipChange(
    const SonosGroup &group, const QSet<QString> &selected, const QList<SonosPlayer> &players)
    : group(group)
{
    if (selected.isEmpty())
        throw SelectionError(SelectionError::Kind::roomRequired);
    QSet<QString> known;
    for (const auto &player : players)
        known.insert(player.id);
    for (const auto &id : selected) {
        if (!known.contains(id))
            throw SelectionError(SelectionError::Kind::roomUnavailable);
    }
    // Goes through the players because a QSet has no dependable order; members follow the order of
    // `players`. The second test keeps a player listed twice from entering twice.
    for (const auto &player : players) {
        if (selected.contains(player.id) && !members.contains(player.id))
            members.append(player.id);
    }
    for (const auto &id : members) {
        if (!group.playerIds.contains(id))
            added.append(id);
    }
    // A speaker of the group that is missing from `players` cannot have been selected, so it
    // counts as removed.
    for (const auto &id : group.playerIds) {
        if (!selected.contains(id))
            removed.append(id);
    }
}

QList<SonosGroup> RoomMembershipChange::simulatedGroups(
    const QList<SonosGroup> &groups, const QList<SonosPlayer> &players) const
{
    QList<SonosGroup> result;
    for (const auto &room : groups) {
        SonosGroup next = room;
        if (room.id == group.id) {
            next.playerIds = members;
        } else {
            // Other rooms give up the speakers that joined this one, so that none of them stands
            // in two rooms.
            next.playerIds.clear();
            for (const auto &id : room.playerIds) {
                if (!members.contains(id))
                    next.playerIds.append(id);
            }
        }
        // A room that gave up its last speaker disappears. This also ensures that first() below
        // has something to return.
        if (next.playerIds.isEmpty())
            continue;
        // If the coordinator has left, the first remaining speaker leads: a room of A and B led by
        // A is led by B once A is gone.
        if (!next.playerIds.contains(next.coordinatorId))
            next.coordinatorId = next.playerIds.first();
        result.append(next);
    }
    // Each speaker that left becomes an idle room of its own with an id derived from the
    // speaker's, such as `solo-B`. The name stays "Room" if the player is not known.
    for (const auto &id : removed) {
        QString name = QStringLiteral("Room");
        for (const auto &player : players) {
            if (player.id == id) {
                name = player.name;
                break;
            }
        }
        SonosGroup solo;
        solo.id = QStringLiteral("solo-") + id;
        solo.name = name;
        solo.coordinatorId = id;
        solo.playbackState = QStringLiteral("PLAYBACK_STATE_IDLE");
        solo.playerIds = {id};
        result.append(solo);
    }
    return result;
}
