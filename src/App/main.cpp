#include "App/AppDelegate.h"
#include "App/SingleInstance.h"
#include "App/WidgetTrace.h"
#include "AppleMusic/Views/AppleMusicPages.h"
#include "AppleMusic/Views/AppleMusicSearchPages.h"
#include "BrowserKit/MusicDestination.h"
#include "LookKit/LookKit.h"
#include "Platform/Tasks.h"
#include "Sonos/SonosLogin.h"
#include "Sonos/Views/SonosLoginWindow.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QThreadPool>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int signalPipe[2] = {-1, -1};

void onQuitSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(signalPipe[0], &byte, 1);
}

// SIGTERM and SIGINT quit through the event loop, so quitting flushes.
void quitOnSignals(QObject *owner)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [] {
        char byte;
        [[maybe_unused]] auto got = ::read(signalPipe[1], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}
} // namespace

int main(int argc, char *argv[])
{
    // Only X11 lets a window place itself: on a Wayland session, run on XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Roomwright"));
    QApplication::setApplicationName(QStringLiteral("Roomwright"));
    QApplication::setQuitOnLastWindowClosed(false);
    // From the start: a SIGTERM while the rest is still being built (a busy
    // machine takes seconds) quits cleanly once the event loop runs.
    quitOnSignals(&app);
    LookKit::apply();
    WidgetTrace::installIfEnabled(&app);
    // Image decoding and Qt's own image scaling run on the global pool in
    // bursts; its threads end soon after one, not half a minute later.
    QThreadPool::globalInstance()->setExpiryTimeout(idleThreadExpiryMs);

    // A second start hands its arguments to the running one and leaves.
    SingleInstance instance;
    if (instance.forward(QCoreApplication::arguments()))
        return 0;
    if (!instance.listen())
        qWarning("Roomwright could not listen for a second start; links will not reach it.");

    SonosLogin::setWindow(SonosLoginWindow::present);
    AppleMusicPages::install(MusicPageFactory::standard());
    installAppleMusicSearchAndLibrary(MusicPageFactory::standard());

    AppEnvironment environment;
    environment.arguments = QCoreApplication::arguments();
    AppDelegate delegate(environment);
    QObject::connect(&instance, &SingleInstance::argumentsReceived, &delegate, &AppDelegate::handleArguments);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::flushWidgetWrites);
    delegate.applicationDidFinishLaunching();
    return app.exec();
}
