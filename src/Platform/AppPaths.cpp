#include "Platform/AppPaths.h"

#include <QDir>
#include <QFileDevice>
#include <QStandardPaths>

// The folder is made with mode 0700 in the same step that creates it, so it is
// never open to others, not even for a moment; its parents get the default.
static QString ensureFolder(const QString &name)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString path = base + QLatin1Char('/') + name;
    if (!QDir(path).exists()) {
        QDir().mkpath(base);
        QDir().mkdir(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return path;
}

QString AppPaths::dataFolder() { return ensureFolder(QStringLiteral("Roomwright")); }

QString AppPaths::sharedContainer() { return ensureFolder(QStringLiteral("HX414141QV.com.quon.roomwright")); }
