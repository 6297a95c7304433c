/*
 * Finds the widget plugin and loads it. Folders are tried in order, and the first that holds the
 * file decides: if that file does not load or lacks the interface, the search ends with an error
 * and later folders are not tried. The result carries either a widget or an error text.
 */
#include "Widget/WidgetPluginLoader.h"

#include "Widget/RoomWidgetInterface.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

QString widgetPluginFileName()
{
    return QStringLiteral(ROOMWRIGHT_WIDGET_PLUGIN_FILE);
}

QStringList widgetPluginFolders()
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    // cleanPath folds any "..", so that two spellings of one folder compare equal and
    // removeDuplicates drops the second.
    QStringList folders{programFolder, QDir::cleanPath(programFolder + QStringLiteral("/" ROOMWRIGHT_PLUGIN_DIR_FROM_BIN)),
                        QStringLiteral(ROOMWRIGHT_PLUGIN_DIR)};
    folders.removeDuplicates();
    return folders;
}

LoadedRoomWidget loadRoomWidget(const QStringList &folders)
{
    for (const QString &folder : folders) {
        const QString path = QDir(folder).filePath(widgetPluginFileName());
        if (!QFileInfo(path).isFile())
            continue;
        // Destroying a QPluginLoader does not unload its library, so the instance outlives this
        // local.
        QPluginLoader loader(path);
        QObject *instance = loader.instance();
        if (!instance)
            return {nullptr, QStringLiteral("the widget plugin %1 could not be loaded: %2").arg(path, loader.errorString())};
        auto *widget = qobject_cast<RoomWidgetInterface *>(instance);
        if (!widget)
            return {nullptr, QStringLiteral("%1 is not a Roomwright widget plugin").arg(path)};
        return {widget, {}};
    }
    return {nullptr, QStringLiteral("the widget plugin %1 was not found in %2")
                         .arg(widgetPluginFileName(), folders.join(QStringLiteral(", ")))};
}
