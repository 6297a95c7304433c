#pragma once

#include "Sonos/SonosAuthenticating.h"

#include <QStringList>

#include <exception>

// A login object for tests: hands out scripted tokens, counts every call and
// fails on request. Hold it in a std::shared_ptr and pass it to the client or
// the session.
class FakeSonosAuth : public SonosAuthenticating {
public:
    QCoro::Task<bool> restore() override;
    QCoro::Task<void> authorize() override;
    void signOut() override;
    QCoro::Task<QString> validToken() override;
    QCoro::Task<QString> forceRefresh() override;

    // What validToken() answers; forceRefresh() replaces it.
    QString token = QStringLiteral("token-1");
    // Tokens forceRefresh() hands out in order; when none are left it makes
    // "refreshed-<n>".
    QStringList refreshTokens;
    // What restore() answers.
    bool restoreResult = true;

    // When set, the call fails with this error (forceRefresh() leaves the
    // token unchanged then).
    std::exception_ptr validTokenError;
    std::exception_ptr forceRefreshError;
    std::exception_ptr authorizeError;

    int restoreCalls = 0;
    int authorizeCalls = 0;
    int signOutCalls = 0;
    int validTokenCalls = 0;
    int forceRefreshCalls = 0;
};
