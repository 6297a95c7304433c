/*
 * Turns the kind and status of a failed cloud call into the sentence shown to the user. The
 * constructor builds that sentence once through description() and keeps its UTF-8 bytes, which
 * lets what() return a pointer without allocating.
 */
#include "Sonos/SonosError.h"

#include "Sonos/SonosConfig.h"

namespace {
// The kinds whose sentence has a place for the folder. For the others the constructor leaves the
// folder empty, so it has no part in comparing them.
bool namesFolder(SonosError::Kind kind)
{
    using Kind = SonosError::Kind;
    return kind == Kind::MissingCredentials || kind == Kind::KeysRefused || kind == Kind::UnreadableKeys;
}
} // namespace

// description() reads m_kind, m_status and m_folder, and members are initialized in the order of
// their declaration. m_what must therefore stay declared after those three.
SonosError::SonosError(Kind kind, int status, QDateTime until, const QString &folder)
    : m_kind(kind)
    , m_status(status)
    , m_until(std::move(until))
    , m_folder(namesFolder(kind) ? SonosConfig::shownFolder(folder) : QString())
    , m_what(description().toUtf8())
{
}

QString SonosError::description() const
{
    // There is no default case here, so compilers can warn when a new kind has no sentence.
    switch (m_kind) {
    case Kind::Http:
        switch (m_status) {
        case 401:
            return QStringLiteral("Connect to Sonos again to renew your sign-in.");
        case 403:
            return QStringLiteral("Sonos denied this command. Check the account and music-service connection in the Sonos app.");
        case 404:
        case 410:
            return QStringLiteral("This room or saved item is no longer available. Refresh Sonos and select it again.");
        case 429:
            return QStringLiteral("Sonos is temporarily limiting cloud requests. Your connection is saved; try again later.");
        case 503:
            return QStringLiteral("The speaker cannot reach the music service. Check its connection in the Sonos app.");
        default:
            // Keeps the number visible for statuses without their own sentence: 500 gives "Sonos
            // rejected the request (500). Try again."
            return QStringLiteral("Sonos rejected the request (%1). Try again.").arg(m_status);
        }
    case Kind::RateLimited:
        return QStringLiteral("Sonos is temporarily limiting cloud requests. Your connection is saved; updates will resume automatically.");
    case Kind::Authorization:
        return QStringLiteral("Connect to Sonos again to renew your sign-in.");
    case Kind::MissingCredentials:
        return QStringLiteral("Sonos sign-in is not configured. Put your Sonos integration’s keys in "
                              "SonosSecrets.plist in %1.")
            .arg(m_folder);
    case Kind::RefreshFailed:
        return QStringLiteral("Could not renew your Sonos sign-in. Your connection is saved; Roomwright will try again.");
    case Kind::KeysRefused:
        return QStringLiteral("Sonos refused the keys in SonosSecrets.plist in %1. Check your Sonos "
                              "integration’s keys there.")
            .arg(m_folder);
    case Kind::UnreadableKeys:
        return QStringLiteral("Could not read SonosSecrets.plist in %1. Check that the file is complete.").arg(m_folder);
    }
    // Reached only if m_kind holds a value outside the enumeration.
    return {};
}
