// Renders the README's screenshots from the real views of the preview house:
// the panel, the rooms pane, the music browser and the desktop widget, each
// a PNG in the folder given. tools/screenshots.sh runs it; ./test builds it
// but never runs it.
#include "App/AppDelegate.h"
#include "App/ControllerPanel.h"
#include "AppleMusic/Views/AppleMusicPages.h"
#include "AppleMusic/Views/AppleMusicSearchPages.h"
#include "BrowserKit/MusicDestination.h"
#include "Controller/ControllerView.h"
#include "LookKit/LookKit.h"
#include "MusicBrowser/MusicBrowserView.h"
#include "Session/HouseSession.h"
#include "Session/QuickPicksStore.h"
#include "Widget/RoomWidgetView.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>

namespace {
// Lets the views settle: coalesced refreshes, layouts, artwork decoded.
void settle(int ms = 800)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool save(const QImage &image, const QString &path)
{
    QImageWriter writer(path, "png");
    writer.setQuality(0); // the smallest file
    if (writer.write(image)) {
        std::printf("%s %dx%d\n", qPrintable(path), image.width(), image.height());
        return true;
    }
    std::fprintf(stderr, "roomwright-screenshots: cannot write %s: %s\n", qPrintable(path),
        qPrintable(writer.errorString()));
    return false;
}

QImage grab(QWidget *widget) { return widget->grab().toImage(); }
} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Roomwright"));
    QApplication::setApplicationName(QStringLiteral("Roomwright"));
    QApplication::setQuitOnLastWindowClosed(false);
    if (argc != 2) {
        std::fprintf(stderr, "usage: roomwright-screenshots <folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.exists() && !QDir().mkpath(out.path())) {
        std::fprintf(stderr, "roomwright-screenshots: cannot make %s\n", argv[1]);
        return 1;
    }
    LookKit::apply();
    AppleMusicPages::install(MusicPageFactory::standard());
    installAppleMusicSearchAndLibrary(MusicPageFactory::standard());

    // The application on its preview house, without tray and click monitor;
    // its widget record goes to a folder of its own.
    QTemporaryDir records;
    AppEnvironment environment;
    environment.arguments = {QStringLiteral("roomwright"), QStringLiteral("-RoomwrightDemo")};
    environment.desktop = false;
    environment.reduceMotion = [] { return true; };
    const QString record = records.filePath(QStringLiteral("controller-widget.json"));
    environment.snapshotFile = [record] { return std::optional<QString>(record); };
    environment.reloadWidget = [] {};
    AppDelegate delegate(environment);
    delegate.applicationDidFinishLaunching();
    settle(1500);

    ControllerPanel *panel = delegate.panel();
    auto *view = panel ? panel->findChild<ControllerView *>() : nullptr;
    if (!view) {
        std::fprintf(stderr, "roomwright-screenshots: no controller view\n");
        return 1;
    }
    bool ok = save(grab(panel), out.filePath(QStringLiteral("panel.png")));

    view->setShowingRooms(true);
    settle();
    ok = save(grab(panel), out.filePath(QStringLiteral("rooms.png"))) && ok;
    view->setShowingRooms(false);

    // The browser on its Sonos tab: the preview house's favourites.
    view->setShowingMusic(true);
    settle();
    if (auto *browser = panel->findChild<MusicBrowserView *>())
        browser->setSource(MusicBrowserView::BrowseSource::saved);
    settle(1500);
    ok = save(grab(panel), out.filePath(QStringLiteral("music.png"))) && ok;
    view->setShowingMusic(false);
    settle();

    // The widget in both sizes, side by side, with two favourites pinned
    // and the record as the application writes it.
    HouseSession *session = delegate.session();
    const QList<SonosFavorite> favorites = session->favorites();
    for (qsizetype i = 0; i < favorites.size() && session->quickPicks()->ids().size() < 2; ++i) {
        if (favorites.at(i).name.size() < 16)
            session->quickPicks()->toggle(favorites.at(i).id);
    }
    settle();
    std::optional<ControllerWidgetSnapshot> snapshot = delegate.previousSnapshot();
    if (!snapshot) {
        std::fprintf(stderr, "roomwright-screenshots: no widget record\n");
        return 1;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    snapshot->updated = now.addSecs(-120);
    RoomWidgetView small({now, *snapshot}, RoomWidgetFamily::Small);
    RoomWidgetView medium({now, *snapshot}, RoomWidgetFamily::Medium);
    for (RoomWidgetView *face : {&small, &medium}) {
        face->setAttribute(Qt::WA_TranslucentBackground); // round corners on a clear ground
        face->show();
    }
    settle(200);
    const int gap = 16;
    QImage both(small.width() + gap + medium.width(), std::max(small.height(), medium.height()),
        QImage::Format_ARGB32_Premultiplied);
    both.fill(Qt::transparent);
    {
        QPainter painter(&both);
        painter.drawImage(0, 0, grab(&small));
        painter.drawImage(small.width() + gap, 0, grab(&medium));
    }
    ok = save(both, out.filePath(QStringLiteral("widget.png"))) && ok;
    return ok ? 0 : 1;
}
