#pragma once

#include "Sonos/AppleSonosIdentity.h"
#include "Platform/KeyValueStore.h"
#include "Sonos/SonosModels.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <optional>

// The links of one Sonos household from Apple Music items (by identity key)
// to the Sonos favourites that play them. A signed-in household's links are
// kept in the settings as JSON; the preview household's live in memory only.
//
// Main thread only. `scope` and `previewHousehold` notify only when they
// change; every assignment of `references` notifies.
class AppleMusicSonosBridge final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QMap<QString, AppleMusicSonosBridge::Reference> references READ references NOTIFY referencesChanged)
    Q_PROPERTY(QString scope READ scope NOTIFY scopeChanged)
    Q_PROPERTY(bool previewHousehold READ previewHousehold NOTIFY previewHouseholdChanged)

public:
    // A snapshot of the linked favourite, taken when the link was made.
    struct Reference {
        QString favoriteID;
        QString name;
        std::optional<QString> detail;
        std::optional<QString> serviceID;

        static Reference from(const SonosFavorite &favorite);
        // Absent fields are left out, never written as null.
        QJsonObject toJson() const;
        // Throws DecodingError unless "favoriteID" and "name" are strings and
        // "detail" and "serviceID" are strings, null or missing.
        static Reference fromJson(const QJsonValue &value);
        bool operator==(const Reference &) const = default;
    };

    static inline const QString referencesKeyPrefix = QStringLiteral("sonos.appleMusicReferences.");
    // The preview house: never read from or written to the settings.
    static inline const QString demoHousehold = QStringLiteral("demo");

    explicit AppleMusicSonosBridge(KeyValueStore &defaults = KeyValueStore::standard(), QObject *parent = nullptr);

    // The links of the current household, by identity key.
    QMap<QString, Reference> references() const { return m_references; }
    // The settings key of the current household; empty while none is selected.
    QString scope() const { return m_scope; }
    bool previewHousehold() const { return m_previewHousehold; }

    // Scopes the store to a household and loads its links ("demo": none).
    void selectHousehold(const QString &householdId);
    // Unscopes the store and forgets the links in memory; the settings are
    // left alone.
    void clear();

    // Links the item (by its identity key) to an Apple Music favourite;
    // declined silently without a household or for a favourite of another
    // service.
    void link(const AppleSonosIdentity &identity, const SonosFavorite &favorite);
    void unlink(const AppleSonosIdentity &identity);

    // The favourite of `favorites` that the item's link still describes
    // exactly (id, name, description, service id), or absent.
    std::optional<SonosFavorite> favorite(const AppleSonosIdentity &identity,
        const QList<SonosFavorite> &favorites) const;
    // The Apple Music favourites of `favorites`, best match for the item's
    // title and subtitle first.
    static QList<SonosFavorite> candidates(const AppleSonosIdentity &identity, const QList<SonosFavorite> &favorites);

    static bool isAppleMusic(const SonosFavorite &favorite);

signals:
    void referencesChanged();
    void scopeChanged();
    void previewHouseholdChanged();

private:
    void setReferences(const QMap<QString, Reference> &references);
    void setScope(const QString &scope);
    void setPreviewHousehold(bool preview);
    QMap<QString, Reference> load() const;
    void persist();

    QMap<QString, Reference> m_references;
    QString m_scope;
    bool m_previewHousehold = false;
    KeyValueStore &m_defaults;
};
