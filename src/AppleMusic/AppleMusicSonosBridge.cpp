/*
 * Holds one household's links as a map from identity key to a snapshot of a favourite.
 * selectHousehold() derives the settings key and loads the map; link() and unlink() change a copy,
 * publish it and have persist() write the whole map back. favorite() finds the linked favourite in
 * a given list by exact comparison with the snapshot, while candidates() ranks the Apple Music
 * favourites of a list for an item.
 */
#include "AppleMusic/AppleMusicSonosBridge.h"

#include "Platform/AssignIfChanged.h"
#include "Platform/Collation.h"
#include "Platform/Json.h"
#include "Platform/TextFolding.h"

#include <algorithm>

// --- Reference ---------------------------------------------------------------

AppleMusicSonosBridge::Reference AppleMusicSonosBridge::Reference::from(const SonosFavorite &favorite)
{
    Reference reference;
    reference.favoriteID = favorite.id;
    reference.name = favorite.name;
    reference.detail = favorite.detail;
    // Without a service the id stays absent. favorite() derives it the same way, so such a
    // favourite still equals its own snapshot.
    if (favorite.service)
        reference.serviceID = favorite.service->id;
    return reference;
}

QJsonObject AppleMusicSonosBridge::Reference::toJson() const
{
    QJsonObject object{{QStringLiteral("favoriteID"), favoriteID}, {QStringLiteral("name"), name}};
    if (detail)
        object.insert(QStringLiteral("detail"), *detail);
    if (serviceID)
        object.insert(QStringLiteral("serviceID"), *serviceID);
    return object;
}

AppleMusicSonosBridge::Reference AppleMusicSonosBridge::Reference::fromJson(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value, "favourite link");
    Reference reference;
    reference.favoriteID = Json::requiredString(object, QStringLiteral("favoriteID"));
    reference.name = Json::requiredString(object, QStringLiteral("name"));
    reference.detail = Json::optionalString(object, QStringLiteral("detail"));
    reference.serviceID = Json::optionalString(object, QStringLiteral("serviceID"));
    return reference;
}

// --- The store ---------------------------------------------------------------

AppleMusicSonosBridge::AppleMusicSonosBridge(KeyValueStore &defaults, QObject *parent)
    : QObject(parent), m_defaults(defaults)
{
}

bool AppleMusicSonosBridge::isAppleMusic(const SonosFavorite &favorite)
{
    return RoomSource::kind(favorite) == RoomSource::Kind::appleMusic;
}

void AppleMusicSonosBridge::setReferences(const QMap<QString, Reference> &references)
{
    m_references = references;
    emit referencesChanged();
}

void AppleMusicSonosBridge::setScope(const QString &scope)
{
    if (assignIfChanged(m_scope, scope))
        emit scopeChanged();
}

void AppleMusicSonosBridge::setPreviewHousehold(bool preview)
{
    if (assignIfChanged(m_previewHousehold, preview))
        emit previewHouseholdChanged();
}

void AppleMusicSonosBridge::selectHousehold(const QString &householdId)
{
    // The order matters: load() reads the scope, and the preview flag decides whether it runs at
    // all. Listeners to the first two signals still see the former household's links.
    setScope(KeyValueStore::scopedKey(referencesKeyPrefix, householdId));
    setPreviewHousehold(householdId == demoHousehold);
    setReferences(m_previewHousehold ? QMap<QString, Reference>() : load());
}

QMap<QString, AppleMusicSonosBridge::Reference> AppleMusicSonosBridge::load() const
{
    const std::optional<QJsonValue> stored = m_defaults.json(m_scope);
    // A missing value and one that is not an object both mean no links.
    if (!stored || !stored->isObject())
        return {};
    QMap<QString, Reference> references;
    try {
        const QJsonObject object = stored->toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            references.insert(it.key(), Reference::fromJson(it.value()));
    } catch (const DecodingError &) {
        // One unreadable link discards the whole value; the next write of
        // this household replaces it.
        return {};
    }
    return references;
}

void AppleMusicSonosBridge::clear()
{
    // With an empty scope persist() writes nothing, so the emptied map cannot replace the stored
    // links.
    setScope(QString());
    setReferences({});
}

void AppleMusicSonosBridge::link(const AppleSonosIdentity &identity, const SonosFavorite &favorite)
{
    if (m_scope.isEmpty() || !isAppleMusic(favorite))
        return;
    QMap<QString, Reference> references = m_references;
    // Replaces an earlier link of the same item: an item has at most one favourite, while several
    // items may share one.
    references.insert(identity.key, Reference::from(favorite));
    setReferences(references);
    persist();
}

void AppleMusicSonosBridge::unlink(const AppleSonosIdentity &identity)
{
    QMap<QString, Reference> references = m_references;
    // Removing a key that is not linked changes nothing, but listeners are still notified.
    references.remove(identity.key);
    setReferences(references);
    persist();
}

void AppleMusicSonosBridge::persist()
{
    if (m_scope.isEmpty() || m_previewHousehold)
        return;
    // The object is built anew from the whole map, so an unlinked key also disappears from the
    // settings.
    QJsonObject object;
    for (auto it = m_references.cbegin(); it != m_references.cend(); ++it)
        object.insert(it.key(), it.value().toJson());
    m_defaults.setJson(m_scope, object);
}

std::optional<SonosFavorite> AppleMusicSonosBridge::favorite(const AppleSonosIdentity &identity,
    const QList<SonosFavorite> &favorites) const
{
    const auto found = m_references.constFind(identity.key);
    if (found == m_references.cend())
        return std::nullopt;
    const Reference &link = found.value();
    for (const SonosFavorite &candidate : favorites) {
        const std::optional<QString> serviceID = candidate.service ? candidate.service->id : std::nullopt;
        // The id alone is not enough: a favourite that kept its id but was renamed no longer
        // matches and counts as not linked.
        if (candidate.id == link.favoriteID && candidate.name == link.name && candidate.detail == link.detail
            && serviceID == link.serviceID && isAppleMusic(candidate))
            return candidate;
    }
    return std::nullopt;
}

QList<SonosFavorite> AppleMusicSonosBridge::candidates(const AppleSonosIdentity &identity,
    const QList<SonosFavorite> &favorites)
{
    const QString wantedTitle = TextFolding::folded(identity.title);
    const QString wantedSubtitle = TextFolding::folded(identity.subtitle);
    struct Scored {
        int score;
        SonosFavorite favorite;
    };
    QList<Scored> scored;
    for (const SonosFavorite &favorite : favorites) {
        if (!isAppleMusic(favorite))
            continue;
        // A title match weighs 2 and a subtitle match 1, so the scores are 3 for both, 2 for the
        // title alone, 1 for the subtitle alone and 0 for neither. A title match thus outranks any
        // subtitle match.
        int score = TextFolding::folded(favorite.name) == wantedTitle ? 2 : 0;
        // A missing description compares as empty text, so without this test an item without a
        // subtitle would earn a point from every favourite that has no description.
        if (!wantedSubtitle.isEmpty()
            && TextFolding::folded(favorite.detail.value_or(QString())) == wantedSubtitle)
            score += 1;
        // Favourites that score 0 are kept too; the result orders the Apple Music favourites and
        // drops none.
        scored.append({score, favorite});
    }
    const QCollator collator = Collation::standard();
    // Highest score first, then by name in collation order. The stable sort leaves entries equal
    // in both in the order of the given list.
    std::stable_sort(scored.begin(), scored.end(), [&](const Scored &a, const Scored &b) {
        if (a.score != b.score)
            return a.score > b.score;
        return collator.compare(a.favorite.name, b.favorite.name) < 0;
    });
    QList<SonosFavorite> result;
    result.reserve(scored.size());
    for (const Scored &entry : scored)
        result.append(entry.favorite);
    return result;
}
