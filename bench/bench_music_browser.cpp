// The music browser on a house of favourites (the fake Control API on
// loopback; 2,000 unless a count is given): how long the browser takes to
// open, and how long a search keystroke takes in the favourites pane, refresh
// and repaint included.
//
//   bench_music_browser [favourites]
// Build with -DROOMWRIGHT_BENCH=ON -DCMAKE_BUILD_TYPE=Release (the tests
// must be on too: it uses their fakes) and run under a display or with
// QT_QPA_PLATFORM=offscreen. Opening should stay near 100 ms; a keystroke
// well under a frame (16 ms).
#include "BrowserKit/MusicBrowseState.h"
#include "BrowserKit/MusicBrowserControls.h"
#include "Library/Views/SonosLibraryPane.h"
#include "LookKit/LookKit.h"
#include "MusicBrowser/MusicBrowserView.h"
#include "Session/HouseSession.h"
#include "support/SessionRig.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>
#include <cstdlib>
#include <vector>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    LookKit::apply();
    QTextStream out(stdout);
    // atoi gives 0 for text that is not a number, and the lower bound turns that into one
    // favourite.
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;

    // The house is filled through the rig first; boot() comes after the last favourite and gives
    // the session that all the views below share.
    SessionRig rig;
    rig.addHousehold();
    rig.api.addPlayer("H1", "A", "Living Room");
    rig.api.addGroup("H1", "g1", "Living Room", {"A"});
    const QStringList words = {"Blue", "Night", "Morning", "Jazz", "Café", "Road", "Quiet", "Live", "Set", "Hour"};
    for (int i = 0; i < count; ++i) {
        // Entry 1 becomes "Night Café 1" by "Artist 1" on Spotify. Entries whose index divides by
        // three, 0 included, are on Apple Music.
        QJsonObject favorite{{"id", QStringLiteral("FV:2/%1").arg(i)},
            {"name", words[i % words.size()] + QLatin1Char(' ') + words[(i * 3 + 1) % words.size()]
                    + QStringLiteral(" %1").arg(i)},
            {"description", QStringLiteral("Album · Artist %1").arg(i % 90)},
            {"service", QJsonObject{{"name", i % 3 ? "Spotify" : "Apple Music"}}}};
        rig.api.houses["H1"].favorites.append(favorite);
    }
    HouseSession &session = rig.boot();
    MusicEnvironment environment;
    environment.session = &session;

    {
        // Declared outside the pane, which holds a pointer to it: the pane is deleted by hand at
        // the end of this block, before the state goes.
        MusicBrowseState state;
        QElapsedTimer timer;
        timer.start();
        auto *pane = new SonosLibraryPane(environment, &state);
        out << "  pane made: " << timer.nsecsElapsed() / 1e6 << " ms\n";
        pane->resize(492, 400);
        pane->show();
        QCoreApplication::processEvents();
        // The timer was not restarted, so this figure includes making the pane.
        out << "  pane shown: " << timer.nsecsElapsed() / 1e6 << " ms\n";
        timer.restart();
        pane->searchField()->setQuery("blue");
        // Runs the events that the new query has queued, so that work put off to the event loop
        // counts in the keystroke too.
        QCoreApplication::processEvents();
        out << "  pane keystroke: " << timer.nsecsElapsed() / 1e6 << " ms\n";
        timer.restart();
        pane->searchField()->setQuery("");
        QCoreApplication::processEvents();
        out << "  pane back to all: " << timer.nsecsElapsed() / 1e6 << " ms\n";
        delete pane;
    }
    // The stream buffers its text; flushing shows the pane's figures before the longer loops
    // start.
    out.flush();
    std::vector<double> defaultOpens;
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer timer;
        timer.start();
        MusicBrowserView browser(environment);
        browser.resize(540, 680);
        browser.show();
        QCoreApplication::processEvents();
        // Renders the whole widget into a pixmap, so the time includes a full paint even where the
        // platform shows nothing.
        browser.grab();
        // Taken while the browser still exists, so tearing it down at the end of the round is not
        // counted.
        defaultOpens.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(defaultOpens.begin(), defaultOpens.end());
    out << "open the browser (Library tab): median " << defaultOpens[defaultOpens.size() / 2] << " ms\n";

    std::vector<double> opens;
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer timer;
        timer.start();
        // Starts in another section and is switched to the saved source and the browse section
        // before it is shown, so the cost of both switches is part of the opening time.
        MusicBrowserView browser(environment, {}, true, MusicBrowserView::Section::playlists);
        browser.resize(540, 680);
        browser.setSource(MusicBrowserView::BrowseSource::saved);
        browser.setSection(MusicBrowserView::Section::browse);
        browser.show();
        QCoreApplication::processEvents();
        browser.grab();
        opens.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(opens.begin(), opens.end());
    // With ten rounds, index 5 is the sixth fastest, the upper of the two middle values.
    out << "open the Sonos favourites (" << count << "): median " << opens[opens.size() / 2] << " ms\n";

    // One browser serves all the keystrokes and its opening is not timed, so each query starts
    // from what the one before left behind.
    MusicBrowserView browser(environment);
    browser.resize(540, 680);
    browser.setSource(MusicBrowserView::BrowseSource::saved);
    browser.show();
    QCoreApplication::processEvents();
    // Looked up only after the source is set and the events have run, since findChild gives null
    // while no such pane exists. The browser's widget tree owns it, so it is not deleted here.
    auto *pane = browser.findChild<SonosLibraryPane *>();
    // Grows a query letter by letter, then jumps to other words. The empty query at the end brings
    // back the full list, so every round begins from the same state.
    const QStringList queries = {"b", "bl", "blu", "blue", "blue n", "blue ni", "night", "artist 1", ""};
    std::vector<double> keystrokes;
    for (int round = 0; round < 5; ++round) {
        for (const QString &query : queries) {
            QElapsedTimer timer;
            timer.start();
            pane->searchField()->setQuery(query);
            QCoreApplication::processEvents();
            browser.grab();
            // Five rounds of nine queries give 45 samples; after sorting, index 22 is the exact
            // middle and the last one is the worst.
            keystrokes.push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    std::sort(keystrokes.begin(), keystrokes.end());
    out << "keystroke with " << count << " favourites (refresh and repaint): median " << keystrokes[keystrokes.size() / 2]
        << " ms, worst " << keystrokes.back() << " ms\n";
    out << "summary: " << count << " favourites; open the browser " << defaultOpens[defaultOpens.size() / 2]
        << " ms, its favourites " << opens[opens.size() / 2] << " ms; keystroke "
        << keystrokes[keystrokes.size() / 2] << " ms (worst " << keystrokes.back() << " ms)\n";
    return 0;
}
