#include "App/TrayApplication.h"
#include "Controller/LookKit.h"
#include "Sonos/SonosLogin.h"
#include "Sonos/Views/MacLoginController.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    TrayApplication::prepareEnvironment();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Roomwright"));
    QApplication::setApplicationName(QStringLiteral("Roomwright"));
    QApplication::setQuitOnLastWindowClosed(false);
    LookKit::apply();

    SonosLogin::setWindow(MacLoginController::present);

    TrayApplication shell;
    shell.start();
    return app.exec();
}
