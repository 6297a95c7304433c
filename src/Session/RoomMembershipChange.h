#pragma once

#include "Platform/DescribedError.h"
#include "Sonos/SonosModels.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>

// A validated regrouping request: which speakers the room shall hold, which
// join it and which leave it.
class RoomMembershipChange {
public:
    class SelectionError : public DescribedError {
    public:
        enum class Kind { roomRequired, roomUnavailable };
        explicit SelectionError(Kind kind) : m_kind(kind) {}
        Kind kind() const { return m_kind; }
        QString description() const override;
        const char *what() const noexcept override { return "room selection"; }

    private:
        Kind m_kind;
    };

    // Throws SelectionError.
    RoomMembershipChange(const SonosGroup &group, const QSet<QString> &selected, const QList<SonosPlayer> &players);

    SonosGroup group;
    QStringList members;
    QStringList added;
    QStringList removed;

    // The rooms of the house after this change, computed locally.
    QList<SonosGroup> simulatedGroups(const QList<SonosGroup> &groups, const QList<SonosPlayer> &players) const;
};
