#include "Session/ErrorText.h"

#include "Platform/Cancellation.h"
#include "Platform/DescribedError.h"
#include "Sonos/SonosError.h"

QString errorDescription(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const DescribedError &e) {
        return e.description();
    } catch (const CancellationError &) {
        return QStringLiteral("cancelled");
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("An unknown error occurred.");
}

bool isCancellation(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const CancellationError &) {
        return true;
    } catch (...) {
    }
    return false;
}

bool isRateLimit(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const SonosError &e) {
        return e.kind() == SonosError::Kind::RateLimited;
    } catch (...) {
    }
    return false;
}

TransportError cannotConnectToHost()
{
    return TransportError(TransportError::Kind::Network, QStringLiteral("Could not connect to the server."));
}
