#pragma once

#include <QString>
#include <QUrl>

class KeyValueStore;

// Base addresses of outside services. Each is the setting "services/<name>",
// whose default is the real service; tests and local runs point them at fakes.
namespace Services {
QUrl base(const QString &name, const QString &defaultAddress, const KeyValueStore *store = nullptr);
// `base` with `path` appended ("a/b" under "https://host/root" gives "https://host/root/a/b").
QUrl url(const QString &name, const QString &defaultAddress, const QString &path,
    const KeyValueStore *store = nullptr);
} // namespace Services
