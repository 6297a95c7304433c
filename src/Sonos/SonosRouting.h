#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Control API paths, relative to the API root ("/control/api/v1").
namespace SonosRouting {
// `id` percent-encoded as UTF-8, keeping letters, marks and digits of every
// script and "-._~"; an id that is not valid UTF-16 comes back unchanged.
QString encoded(const QString &id);

// "groups/" + encoded id + "/" + suffix (the suffix may hold "/").
QString group(const QString &id, const QString &suffix);
QString household(const QString &id, const QString &suffix);
QString player(const QString &id, const QString &suffix);
} // namespace SonosRouting

// Recognises the reply that says a room moved to a new group id.
namespace GroupMove {
// The new group id, when `status` is 404 or 410 and the JSON body says that
// the group changed or moved and names a non-empty new id.
std::optional<QString> relocatedGroup(int status, const QByteArray &body);
} // namespace GroupMove
