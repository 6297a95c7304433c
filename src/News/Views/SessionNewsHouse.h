#pragma once

#include "News/NewsHouse.h"

#include <QPointer>

#include <memory>

class HouseSession;

// The news controller's view of the house session. It holds the session
// weakly: once the session is gone there is no household, so every running
// news action stops at its next check.
class SessionNewsHouse : public NewsHouse {
public:
    explicit SessionNewsHouse(HouseSession *session);
    static std::shared_ptr<NewsHouse> of(HouseSession *session);

    std::optional<QString> newsHouseholdID() const override;
    QCoro::Task<QString> newsHost(QString playerID) override;
    QStringList playerIDs() const override;
    bool musicQueueBusy() const override;
    bool changingRooms() const override;
    bool choosingRoom() const override;
    void setSendingPlaybackCommand(bool sending) override;

private:
    QPointer<HouseSession> m_session;
};
