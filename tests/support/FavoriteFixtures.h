/*
 * Builds favourites with a few fields set, the two service-specific makers delegating to the
 * general one, and reduces a list to its ids for comparison.
 */
#pragma once

#include "Sonos/SonosModels.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Favourites for the library tests: only what the tests set is present.
inline SonosFavorite makeFavorite(const QString &id, const QString &name,
    std::optional<QString> detail = std::nullopt, std::optional<QString> serviceName = std::nullopt,
    std::optional<QString> serviceId = std::nullopt)
{
    SonosFavorite favorite;
    favorite.id = id;
    favorite.name = name;
    favorite.detail = std::move(detail);
    // One of the two is enough to create a service, and the other then stays nullopt, as for a
    // podcast favourite, which has a name but no id. The initialiser takes the id first, the
    // reverse of the parameter order.
    if (serviceName || serviceId)
        favorite.service = SonosService{std::move(serviceId), std::move(serviceName)};
    return favorite;
}

inline SonosFavorite appleMusicFavorite(const QString &id, const QString &name,
    std::optional<QString> detail = std::nullopt)
{
    return makeFavorite(id, name, std::move(detail), QStringLiteral("Apple Music"), QStringLiteral("52231"));
}

inline SonosFavorite podcastFavorite(const QString &id, const QString &name)
{
    return makeFavorite(id, name, std::nullopt, QStringLiteral("Apple Podcasts"));
}

// Keeps the order and any duplicates, so a comparison also checks sorting.
inline QStringList idsOf(const QList<SonosFavorite> &favorites)
{
    QStringList ids;
    for (const SonosFavorite &favorite : favorites)
        ids.append(favorite.id);
    return ids;
}
