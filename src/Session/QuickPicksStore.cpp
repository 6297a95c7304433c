/*
 * Holds the ids pinned for one household and turns them into favourites for display.
 * selectHousehold() has to come first, as it sets the key under which toggle() saves. Changing the
 * ids through setIds() alone stores nothing, and clear() likewise empties the state in memory but
 * not the saved list.
 */
#include "Session/QuickPicksStore.h"

#include "Platform/AssignIfChanged.h"
#include "Platform/KeyValueStore.h"

#include <QJsonArray>

QuickPicksStore::QuickPicksStore(KeyValueStore *defaults, QObject *parent)
    : QObject(parent), m_defaults(defaults ? *defaults : KeyValueStore::standard())
{
}

void QuickPicksStore::setIds(const QStringList &ids)
{
    if (assignIfChanged(m_ids, ids))
        emit idsChanged();
}

void QuickPicksStore::setKey(const QString &key)
{
    if (assignIfChanged(m_key, key))
        emit keyChanged();
}

void QuickPicksStore::selectHousehold(const QString &scope)
{
    setKey(KeyValueStore::scopedKey(QStringLiteral("sonos.quickPicks."), scope));
    QStringList stored;
    if (const auto value = m_defaults.json(m_key); value && value->isArray()) {
        const QJsonArray array = value->toArray();
        for (const auto &entry : array) {
            // One entry that is not a string discards the whole list: a stored "a" followed by the
            // number 3 loads as empty.
            if (!entry.isString()) {
                stored.clear();
                break;
            }
            stored.append(entry.toString());
        }
    }
    setIds(stored);
}

void QuickPicksStore::toggle(const QString &id)
{
    if (m_key.isEmpty())
        return;
    QStringList next = m_ids;
    // Removing works at the limit too, while a seventh id is ignored without a signal.
    if (next.contains(id))
        next.removeAll(id);
    else if (next.size() < limit)
        next.append(id);
    setIds(next);
    m_defaults.setJson(m_key, QJsonArray::fromStringList(m_ids));
}

QList<SonosFavorite> QuickPicksStore::items(const QList<SonosFavorite> &favorites) const
{
    QList<SonosFavorite> picked;
    // Walking the ids on the outside keeps the order of pinning. Ids without a matching favourite,
    // and podcasts, are left out here but still count towards the limit.
    for (const QString &id : m_ids) {
        for (const auto &favorite : favorites) {
            if (favorite.id == id && RoomSource::kind(favorite) != RoomSource::Kind::podcast) {
                picked.append(favorite);
                break;
            }
        }
    }
    return picked;
}

void QuickPicksStore::clear()
{
    setIds({});
    setKey(QString());
}
