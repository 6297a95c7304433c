// Looks the speakers up through the production lookup (the shared speaker
// finder on Avahi) and compares the map with the "name=host" arguments. With
// "--any" it only checks that the lookup ends, whatever it found.
#include "Sonos/SpeakerHosts.h"
#include "support/AsyncTest.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    SpeakerHostMap expected;
    QStringList arguments = app.arguments().mid(1);
    const bool any = arguments.removeAll(QStringLiteral("--any")) > 0;
    for (const QString &argument : std::as_const(arguments)) {
        const qsizetype split = argument.lastIndexOf(QLatin1Char('='));
        if (split <= 0) {
            std::fprintf(stderr, "expected name=host, got %s\n", qPrintable(argument));
            return 2;
        }
        expected.insert(argument.left(split), argument.mid(split + 1));
    }

    SpeakerHostMap found;
    try {
        // Two empty lookups of 8 s each at most, with room to spare.
        found = awaitTask(defaultSpeakerHosts()(), std::chrono::seconds(40));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "the lookup failed: %s\n", error.what());
        return 1;
    }
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        std::printf("found %s -> %s\n", qPrintable(it.key()), qPrintable(it.value()));
    if (!any && found != expected) {
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            std::printf("expected %s -> %s\n", qPrintable(it.key()), qPrintable(it.value()));
        return 1;
    }
    return 0;
}
