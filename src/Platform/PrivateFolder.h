#pragma once

#include <QDir>
#include <QFileDevice>
#include <QString>

// `name` in `base`, made with mode 0700 in the step that creates it, so it is
// never open to others; its parents get the default. Empty when it cannot be
// made.
inline QString privateFolder(const QString &base, const QString &name)
{
    const QString path = base + QLatin1Char('/') + name;
    if (QDir(path).exists())
        return path;
    QDir().mkpath(base);
    if (!QDir().mkdir(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return {};
    return path;
}
