/*
 * Turns a stored exception into text for the user and sorts it into the classes that callers treat
 * differently. Each function rethrows the pointer and lets the catch clauses pick the type, so no
 * exception leaves it. A null pointer is never rethrown, which would be undefined; it counts as an
 * unknown error, not as a cancellation.
 */
#include "Session/ErrorText.h"

#include "Platform/Cancellation.h"
#include "Platform/DescribedError.h"
#include "Sonos/SonosError.h"

namespace {
// The text as a sentence of its own: the transport's texts come as they
// are ("Connection refused"), and a note appends them after a full stop.
QString asSentence(const QString &text)
{
    QString sentence = text.trimmed();
    if (sentence.isEmpty())
        return QStringLiteral("An unknown error occurred.");
    // "timed out" becomes "Timed out.", while "Really?" stays as it is.
    if (sentence.front().isLower())
        sentence.front() = sentence.front().toUpper();
    static const QString endings = QStringLiteral(".!?…");
    if (!endings.contains(sentence.back()))
        sentence += QLatin1Char('.');
    return sentence;
}
} // namespace

QString errorDescription(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const DescribedError &e) {
        // An error that is also a std::exception is worded by its description, not by what().
        return asSentence(e.description());
    } catch (const CancellationError &) {
        // Returned as it stands, without a capital or full stop, unlike the sentences of the other
        // cases.
        return QStringLiteral("cancelled");
    } catch (const std::exception &e) {
        return asSentence(QString::fromUtf8(e.what()));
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

bool standsAlone(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const SonosError &e) {
        using Kind = SonosError::Kind;
        switch (e.kind()) {
        case Kind::RateLimited:
        case Kind::RefreshFailed:
        case Kind::KeysRefused:
        case Kind::UnreadableKeys:
        case Kind::MissingCredentials:
            return true;
        case Kind::Http:
        case Kind::Authorization:
            return false;
        }
    } catch (...) {
    }
    // Reached by a null pointer and by errors of other types too.
    return false;
}

TransportError cannotConnectToHost()
{
    return TransportError(TransportError::Kind::Network, QStringLiteral("Could not connect to the server."));
}
