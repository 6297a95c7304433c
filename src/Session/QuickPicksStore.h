#pragma once

#include "Sonos/SonosModels.h"

#include <QObject>
#include <QStringList>

class KeyValueStore;

// The favourites pinned for the current household (at most six), kept in the
// settings under "sonos.quickPicks." + the household scope.
class QuickPicksStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList ids READ ids WRITE setIds NOTIFY idsChanged)
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged)
public:
    static constexpr int limit = 6;

    explicit QuickPicksStore(KeyValueStore *defaults = nullptr, QObject *parent = nullptr);

    QStringList ids() const { return m_ids; }
    void setIds(const QStringList &ids);
    QString key() const { return m_key; }
    void setKey(const QString &key);

    void selectHousehold(const QString &scope);
    void toggle(const QString &id);
    QList<SonosFavorite> items(const QList<SonosFavorite> &favorites) const;
    void clear();

signals:
    void idsChanged();
    void keyChanged();

private:
    KeyValueStore &m_defaults;
    QStringList m_ids;
    QString m_key;
};
