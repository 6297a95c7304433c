// A search keystroke over a large Sonos library: the favourites shown for the
// query in all-music and classical mode, and the artist chips. Prints the
// median time per keystroke; a keystroke should stay well under a frame
// (16 ms). Build with -DROOMWRIGHT_BENCH=ON -DCMAKE_BUILD_TYPE=Release.
#include "Library/SonosBrowseModel.h"
#include "Platform/KeyValueStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>
#include <vector>

namespace {

// Everything comes from the index, so each run measures the same data. Entry 1 is "Night Dvořák
// 1", with the detail "Album · Artist 1 · Morning" and the service "Apple Music".
QList<SonosFavorite> library(int count)
{
    const QStringList words = {"Blue", "Night", "Symphony", "Jazz", "Café", "Morning", "Radio", "Concerto", "Mix",
        "Sonata", "Dvořák", "Quiet", "Set", "Beethoven", "Live", "Essentials", "Road", "Trio", "Ballet"};
    const QStringList services = {"Spotify", "Apple Music", "TuneIn", "amazon music"};
    QList<SonosFavorite> favorites;
    for (int i = 0; i < count; ++i) {
        SonosFavorite favorite;
        favorite.id = QStringLiteral("FV:2/%1").arg(i);
        // The word pairs repeat after 19 entries, the length of the list; the number at the end
        // keeps the names distinct.
        favorite.name = words[i % words.size()] + QLatin1Char(' ') + words[(i * 7 + 3) % words.size()]
            + QStringLiteral(" %1").arg(i);
        favorite.detail = QStringLiteral("Album · Artist %1 · %2").arg(i % 300).arg(words[(i * 5) % words.size()]);
        favorite.service = SonosService{QString::number(i % 4), services[i % services.size()]};
        favorites.append(favorite);
    }
    return favorites;
}

// Times each round on its own and hands the round number to the body, so that it can vary its
// input. Needs at least one round, as the middle element is read unconditionally.
template <typename Body>
double medianMilliseconds(int rounds, Body body)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        body(i);
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    // With an even count this is the upper of the two middle values: element 100 of 200.
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QList<SonosFavorite> favorites = library(2000);
    const QStringList queries = {"b", "bl", "blu", "blue", "blue n", "blue ni", "night", "dvorak", "artist 12"};
    MemoryStore store;
    SonosBrowseModel model(store);

    QElapsedTimer first;
    first.start();
    // Timed apart with an empty query, so that the cost of the first call stays out of the
    // keystroke medians.
    model.visibleFavorites(favorites, QString());
    out << "first fold of 2000 favourites: " << first.nsecsElapsed() / 1e6 << " ms\n";

    // 200 rounds go through the nine queries 22 times and then take the first two again. The model
    // is captured by reference, so the mode, composer and work set below apply to the same lambda.
    const auto keystroke = [&](int i) {
        const QString &query = queries[i % queries.size()];
        model.visibleFavorites(favorites, query);
        SonosBrowseModel::artists(favorites, query, model.service());
    };
    out << "keystroke, all music: " << medianMilliseconds(200, keystroke) << " ms\n";
    model.setMode(SonosBrowseModel::BrowseMode::classical);
    out << "keystroke, classical: " << medianMilliseconds(200, keystroke) << " ms\n";
    // These add to the classical mode set above, which still holds, so the order of the
    // measurements matters.
    model.setComposer(QStringLiteral("Dvořák"));
    model.setWork(SonosBrowseModel::ClassicalWork::concertos);
    out << "keystroke, classical with composer and work: " << medianMilliseconds(200, keystroke) << " ms\n";
    out << "composer list: " << medianMilliseconds(50, [&](int) { SonosBrowseModel::composers(favorites, std::nullopt); })
        << " ms\n";
    return 0;
}
