#pragma once

#include <QCoroTask>
#include <QString>

// The login object: restores the stored sign-in, runs an interactive sign-in,
// hands out valid access tokens and signs out. Implemented by objects with
// identity; held through std::shared_ptr.
class SonosAuthenticating {
public:
    virtual ~SonosAuthenticating() = default;

    // True when a stored login was loaded. Never fails.
    virtual QCoro::Task<bool> restore() = 0;
    // The interactive sign-in; fails with SonosError or CancellationError.
    virtual QCoro::Task<void> authorize() = 0;
    virtual void signOut() = 0;
    // A valid access token, refreshed when it is near expiry.
    virtual QCoro::Task<QString> validToken() = 0;
    // A new access token, after the service refused the current one.
    virtual QCoro::Task<QString> forceRefresh() = 0;
};
