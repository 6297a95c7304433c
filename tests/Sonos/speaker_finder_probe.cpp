// Looks the speakers up through the production lookup (the shared speaker
// finder on Avahi) and compares the map with the "name=host" arguments. With
// "--any" it only checks that the lookup ends, whatever it found. With
// "--no-daemon" the lookup must also say that the Avahi daemon is not
// running, and say it well before a lookup's deadline.
#include "Sonos/SpeakerFinder.h"
#include "Sonos/SpeakerHosts.h"
#include "support/AsyncTest.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    SpeakerHostMap expected;
    QStringList arguments = app.arguments().mid(1);
    const bool any = arguments.removeAll(QStringLiteral("--any")) > 0;
    const bool noDaemon = arguments.removeAll(QStringLiteral("--no-daemon")) > 0;
    for (const QString &argument : std::as_const(arguments)) {
        const qsizetype split = argument.lastIndexOf(QLatin1Char('='));
        if (split <= 0) {
            std::fprintf(stderr, "expected name=host, got %s\n", qPrintable(argument));
            return 2;
        }
        expected.insert(argument.left(split), argument.mid(split + 1));
    }

    SpeakerSearch found;
    QElapsedTimer took;
    took.start();
    try {
        // Two empty lookups of 8 s each at most, with room to spare.
        auto lookup = defaultSpeakerHosts()();
        // The check may stop the daemon from here on, while the lookup runs.
        std::printf("looking\n");
        std::fflush(stdout);
        found = awaitTask(std::move(lookup), std::chrono::seconds(40));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "the lookup failed: %s\n", error.what());
        return 1;
    }
    for (auto it = found.hosts.cbegin(); it != found.hosts.cend(); ++it)
        std::printf("found %s -> %s\n", qPrintable(it.key()), qPrintable(it.value()));
    const bool daemonMissing = found.failure == DiscoveryFailure::daemonNotRunning;
    std::printf("daemon %s, %lld ms\n", daemonMissing ? "not running" : "running", took.elapsed());
    if (noDaemon && (!daemonMissing || took.elapsed() >= SpeakerFinder::lookupDeadline.count() / 2))
        return 1;
    if (!noDaemon && daemonMissing && !any)
        return 1;
    if (!any && found.hosts != expected) {
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            std::printf("expected %s -> %s\n", qPrintable(it.key()), qPrintable(it.value()));
        return 1;
    }
    return 0;
}
