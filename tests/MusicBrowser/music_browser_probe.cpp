// The music browser alone in a window on the preview house, for the
// end-to-end typing check: it writes the number of favourites the Sonos tab
// shows to the file named by its first argument each time that number
// changes, and the search field's centre (global x y) and whether it has the
// keyboard focus (1 or 0) to the second.
#include "BrowserKit/MusicBrowseState.h"
#include "BrowserKit/MusicBrowserControls.h"
#include "Library/Views/SonosLibraryPane.h"
#include "LookKit/LookKit.h"
#include "MusicBrowser/MusicBrowserView.h"
#include "support/SessionRig.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTimer>

namespace {
void write(const QString &path, const QString &text)
{
    QFile file(path + QStringLiteral(".part"));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text.toUtf8());
        file.close();
        QFile::remove(path);
        file.rename(path);
    }
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QString countFile = QString::fromLocal8Bit(argv[1]);
    const QString fieldFile = QString::fromLocal8Bit(argv[2]);
    LookKit::apply();
    SessionRig harness;
    HouseSession &session = harness.make({.preview = true});
    MusicEnvironment environment;
    environment.session = &session;
    MusicBrowserView browser(environment);
    browser.setWindowTitle(QStringLiteral("Roomwright music probe"));
    browser.resize(540, 680);
    browser.setSource(MusicBrowserView::BrowseSource::saved);
    browser.show();

    auto *pane = browser.findChild<SonosLibraryPane *>();
    QLineEdit *field = browser.findChild<QLineEdit *>(QStringLiteral("musicSearch"));
    if (!pane || !field)
        return 3;
    int written = -1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &browser, [&] {
        const int count = int(pane->shownFavorites().size());
        if (count != written) {
            written = count;
            write(countFile, QString::number(count) + QLatin1Char('\n'));
        }
        const QPoint centre = field->mapToGlobal(field->rect().center());
        write(fieldFile, QStringLiteral("%1 %2 %3\n").arg(centre.x()).arg(centre.y()).arg(field->hasFocus() ? 1 : 0));
    });
    poll.start(100);
    return app.exec();
}
