/*
 * Raises a call counter first in each method, so failed calls are counted too, then throws the
 * scripted error or answers from the public members.
 */
#include "support/FakeSonosAuth.h"

#include "Platform/Tasks.h"

QCoro::Task<bool> FakeSonosAuth::restore()
{
    ++restoreCalls;
    co_return copyOf(restoreResult);
}

QCoro::Task<void> FakeSonosAuth::authorize()
{
    ++authorizeCalls;
    if (authorizeError)
        std::rethrow_exception(authorizeError);
    co_return;
}

void FakeSonosAuth::signOut() { ++signOutCalls; }

QCoro::Task<QString> FakeSonosAuth::validToken()
{
    ++validTokenCalls;
    if (validTokenError)
        std::rethrow_exception(validTokenError);
    QString current = token;
    co_return current;
}

QCoro::Task<QString> FakeSonosAuth::forceRefresh()
{
    ++forceRefreshCalls;
    if (forceRefreshError)
        std::rethrow_exception(forceRefreshError);
    // The number is the call count, so after two scripted tokens the third call makes
    // "refreshed-3".
    token = refreshTokens.isEmpty() ? QStringLiteral("refreshed-%1").arg(forceRefreshCalls) : refreshTokens.takeFirst();
    QString current = token;
    co_return current;
}
