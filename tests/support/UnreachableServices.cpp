/*
 * Fills settings with an address that refuses connections for each service named below, so code
 * under test gets a quick failure.
 */
#include "support/UnreachableServices.h"

#include "TrackNotes/TrackNotes.h"

namespace {
const char *const serviceNames[] = {"sonosControl", "sonosLogin", "itunes", "lrclib", "netease", "kugou",
    "kugouSite", "appleMusicAPI", "appleMusicWeb", "news"};
} // namespace

QString UnreachableServices::address()
{
    return QStringLiteral("http://127.0.0.1:1");
}

void UnreachableServices::fill(KeyValueStore &settings)
{
    for (const char *name : serviceNames) {
        const QString key = QStringLiteral("services/") + QLatin1String(name);
        if (!settings.contains(key))
            settings.setValue(key, address());
    }
}

const KeyValueStore &UnreachableServices::settings()
{
    // Built on first use and kept until the program ends, because trackNotes() hands out a pointer
    // to it that must stay valid.
    static const MemoryStore store = [] {
        MemoryStore filled;
        fill(filled);
        return filled;
    }();
    return store;
}

TrackNotes *UnreachableServices::trackNotes(QObject *owner)
{
    return new TrackNotes(HttpTransport::create(), Clock::system(), &settings(), QLocale::c(), owner);
}
