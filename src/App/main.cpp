#include "App/TrayApplication.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    TrayApplication::prepareEnvironment();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Roomwright"));
    QApplication::setApplicationName(QStringLiteral("Roomwright"));
    QApplication::setQuitOnLastWindowClosed(false);

    TrayApplication shell;
    shell.start();
    return app.exec();
}
