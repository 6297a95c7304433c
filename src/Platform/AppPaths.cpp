#include "Platform/AppPaths.h"

#include <QDir>
#include <QStandardPaths>

#include <sys/stat.h>

static QString ensureFolder(const QString &name)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString path = base + QLatin1Char('/') + name;
    if (!QDir(path).exists()) {
        QDir().mkpath(path);
        ::chmod(QFile::encodeName(path).constData(), 0700);
    }
    return path;
}

QString AppPaths::dataFolder() { return ensureFolder(QStringLiteral("Roomwright")); }

QString AppPaths::sharedContainer() { return ensureFolder(QStringLiteral("HX414141QV.com.quon.roomwright")); }
