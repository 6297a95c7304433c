/*
 * Shows the tray icon and turns two signals into an ordinary quit of the event loop. The handler
 * writes a byte into one end of a socket pair, and a notifier on the other end calls quit from the
 * event loop. prepareEnvironment has to run before start.
 */
#include "App/TrayApplication.h"

#include "Platform/Icons.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QSystemTrayIcon>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int signalPipe[2] = {-1, -1};

void onQuitSignal(int)
{
    // Only write is called here: it is async-signal-safe, and Qt's own calls are not.
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(signalPipe[0], &byte, 1);
}
} // namespace

TrayApplication::TrayApplication(QObject *parent) : QObject(parent) {}

TrayApplication::~TrayApplication() = default;

void TrayApplication::prepareEnvironment()
{
    // A platform already chosen in the environment is kept, and xcb needs DISPLAY as well.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

void TrayApplication::start()
{
    installSignalHandlers();
    m_tray = new QSystemTrayIcon(Icons::symbol(QStringLiteral("hifispeaker")), this);
    m_tray->setToolTip(QStringLiteral("Roomwright"));
    m_tray->show();
}

void TrayApplication::installSignalHandlers()
{
    // Without the pair no handler is installed, and the signals keep the action they had.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    m_signalNotifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, [] {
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
