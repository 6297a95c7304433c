#include "Library/SonosBrowseModel.h"

#include "Platform/UnicodeText.h"

#include "Library/LibraryCollation.h"
#include "Platform/Json.h"

#include <QJsonArray>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace {

const QStringList requestPrefixes = {
    QStringLiteral("please recommend music by"),
    QStringLiteral("recommend music by"),
    QStringLiteral("recommend songs by"),
    QStringLiteral("play music by"),
    QStringLiteral("play songs by"),
    QStringLiteral("music by"),
    QStringLiteral("songs by"),
    QStringLiteral("artist"),
    QStringLiteral("by"),
};

const QStringList stationPhrases = {
    QStringLiteral("radio"),
    QStringLiteral("station"),
    QStringLiteral("stations"),
    QStringLiteral("similar artists"),
};

const QStringList genericWords = {
    QStringLiteral("apple music"),
    QStringLiteral("spotify"),
    QStringLiteral("sonos"),
    QStringLiteral("tunein"),
    QStringLiteral("playlist"),
    QStringLiteral("album"),
    QStringLiteral("song"),
    QStringLiteral("track"),
    QStringLiteral("radio"),
    QStringLiteral("live radio"),
    QStringLiteral("station"),
    QStringLiteral("music"),
    QStringLiteral("made for you"),
    QStringLiteral("everyday favorites"),
    QStringLiteral("piano"),
    QStringLiteral("piano orchestra"),
};


bool isAlphanumeric(UChar32 c)
{
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

QStringList words(const QString &folded)
{
    return folded.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QString serviceName(const SonosFavorite &favorite)
{
    if (favorite.service && favorite.service->name)
        return *favorite.service->name;
    return {};
}

// The service name when the favourite has a service with a name.
std::optional<QString> filterServiceName(const SonosFavorite &favorite)
{
    if (favorite.service && favorite.service->name)
        return favorite.service->name;
    return std::nullopt;
}

QString descriptiveText(const SonosFavorite &favorite)
{
    return favorite.name + QLatin1Char(' ') + favorite.detail.value_or(QString());
}

QString searchText(const SonosFavorite &favorite)
{
    return descriptiveText(favorite) + QLatin1Char(' ') + serviceName(favorite);
}

bool isPodcast(const SonosFavorite &favorite)
{
    return RoomSource::kind(favorite) == RoomSource::Kind::podcast;
}

bool passesService(const SonosFavorite &favorite, const std::optional<QString> &service)
{
    return !service || filterServiceName(favorite) == service;
}

bool containsEveryWord(const QString &folded, const QStringList &queryWords)
{
    return std::all_of(queryWords.begin(), queryWords.end(),
        [&](const QString &word) { return folded.contains(word); });
}

// The words of the query's term: the artist of an explicit request, else the
// query itself, folded.
QString searchTerm(const QString &query)
{
    return SonosBrowseModel::normalized(SonosBrowseModel::explicitArtistRequest(query).value_or(query));
}

void sortLocalized(QStringList &names)
{
    const QCollator collator = LibraryCollation::localized();
    std::stable_sort(names.begin(), names.end(),
        [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
}

} // namespace

// --- Enums -------------------------------------------------------------------

QList<SonosBrowseModel::BrowseMode> SonosBrowseModel::allBrowseModes()
{
    return {BrowseMode::all, BrowseMode::classical};
}

QString SonosBrowseModel::rawValue(BrowseMode mode)
{
    switch (mode) {
    case BrowseMode::all:
        return QStringLiteral("All music");
    case BrowseMode::classical:
        return QStringLiteral("Classical");
    }
    return {};
}

std::optional<SonosBrowseModel::BrowseMode> SonosBrowseModel::browseMode(const QString &raw)
{
    for (BrowseMode mode : allBrowseModes())
        if (rawValue(mode) == raw)
            return mode;
    return std::nullopt;
}

QList<SonosBrowseModel::ClassicalWork> SonosBrowseModel::allClassicalWorks()
{
    return {ClassicalWork::all, ClassicalWork::symphonies, ClassicalWork::concertos, ClassicalWork::sonatas,
        ClassicalWork::chamber, ClassicalWork::vocal};
}

QString SonosBrowseModel::rawValue(ClassicalWork work)
{
    switch (work) {
    case ClassicalWork::all:
        return QStringLiteral("All works");
    case ClassicalWork::symphonies:
        return QStringLiteral("Symphonies");
    case ClassicalWork::concertos:
        return QStringLiteral("Concertos");
    case ClassicalWork::sonatas:
        return QStringLiteral("Sonatas");
    case ClassicalWork::chamber:
        return QStringLiteral("Chamber music");
    case ClassicalWork::vocal:
        return QStringLiteral("Opera & choral");
    }
    return {};
}

std::optional<SonosBrowseModel::ClassicalWork> SonosBrowseModel::classicalWork(const QString &raw)
{
    for (ClassicalWork work : allClassicalWorks())
        if (rawValue(work) == raw)
            return work;
    return std::nullopt;
}

// --- The model ---------------------------------------------------------------

SonosBrowseModel::SonosBrowseModel(KeyValueStore &defaults, QObject *parent)
    : QObject(parent), m_defaults(defaults)
{
}

void SonosBrowseModel::setService(const std::optional<QString> &service)
{
    if (m_service == service)
        return;
    m_service = service;
    emit serviceChanged();
}

void SonosBrowseModel::setMode(BrowseMode mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    emit modeChanged();
}

void SonosBrowseModel::setComposer(const std::optional<QString> &composer)
{
    if (m_composer == composer)
        return;
    m_composer = composer;
    emit composerChanged();
}

void SonosBrowseModel::setWork(ClassicalWork work)
{
    if (m_work == work)
        return;
    m_work = work;
    emit workChanged();
}

void SonosBrowseModel::setRecommendations(const QList<SonosFavorite> &value)
{
    if (m_recommendations == value)
        return;
    m_recommendations = value;
    emit recommendationsChanged();
}

void SonosBrowseModel::setRecommending(bool value)
{
    if (m_recommending == value)
        return;
    m_recommending = value;
    emit recommendingChanged();
}

void SonosBrowseModel::setHasRecommended(bool value)
{
    if (m_hasRecommended == value)
        return;
    m_hasRecommended = value;
    emit hasRecommendedChanged();
}

void SonosBrowseModel::setRecommendedArtist(const std::optional<QString> &value)
{
    if (m_recommendedArtist == value)
        return;
    m_recommendedArtist = value;
    emit recommendedArtistChanged();
}

void SonosBrowseModel::setRecentFavorites(const QList<SonosFavorite> &value)
{
    if (m_recentFavorites == value)
        return;
    m_recentFavorites = value;
    emit recentFavoritesChanged();
}

void SonosBrowseModel::setHistoryHousehold(const std::optional<QString> &value)
{
    if (m_historyHousehold == value)
        return;
    m_historyHousehold = value;
    emit historyHouseholdChanged();
}

QString SonosBrowseModel::historyKey(const QString &householdId) const
{
    return KeyValueStore::scopedKey(recentFavoritesKeyPrefix, householdId);
}

void SonosBrowseModel::clear()
{
    // A suggestion request still running is ignored when it returns.
    m_recommendationID = QUuid::createUuid();
    setRecommending(false);
    setService(std::nullopt);
    setMode(BrowseMode::all);
    setComposer(std::nullopt);
    setWork(ClassicalWork::all);
    setRecommendations({});
    setHasRecommended(false);
    setRecommendedArtist(std::nullopt);
    setRecentFavorites({});
    setHistoryHousehold(std::nullopt);
}

void SonosBrowseModel::selectHousehold(const QString &householdId)
{
    setHistoryHousehold(householdId);
    // One assignment of the loaded list (empty when there is none), so that
    // observers never see an empty list in between.
    setRecentFavorites(householdId == demoHousehold ? QList<SonosFavorite>() : loadHistory(householdId));
}

QList<SonosFavorite> SonosBrowseModel::loadHistory(const QString &householdId) const
{
    const std::optional<QJsonValue> stored = m_defaults.json(historyKey(householdId));
    if (!stored || !stored->isArray())
        return {};
    QList<SonosFavorite> decoded;
    try {
        for (const QJsonValue &entry : stored->toArray())
            decoded.append(SonosFavorite::fromJson(entry));
    } catch (const DecodingError &) {
        // An unreadable history is an empty one; the next play replaces it.
        return {};
    }
    return RoomSource::music(decoded);
}

void SonosBrowseModel::recordPlayed(const SonosFavorite &favorite)
{
    if (!m_historyHousehold || isPodcast(favorite))
        return;
    QList<SonosFavorite> list = m_recentFavorites;
    list.removeIf([&](const SonosFavorite &entry) { return entry.id == favorite.id; });
    list.prepend(favorite);
    if (list.size() > recentLimit)
        list.resize(recentLimit);
    setRecentFavorites(list);
    if (*m_historyHousehold == demoHousehold)
        return;
    QJsonArray array;
    for (const SonosFavorite &entry : list)
        array.append(entry.toJson());
    m_defaults.setJson(historyKey(*m_historyHousehold), array);
}

QList<SonosFavorite> SonosBrowseModel::visibleFavorites(const QList<SonosFavorite> &favorites,
    const QString &query) const
{
    // The classical test is applied on top of this search in classical mode;
    // until the classical filters exist, both modes show the search result.
    return matching(favorites, query, m_service);
}

// --- Text folding ------------------------------------------------------------

QString SonosBrowseModel::normalized(const QString &text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return {};

    icu::UnicodeString folded = UnicodeText::widthFolded(UnicodeText::toIcu(text));
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    const icu::UnicodeString decomposed = nfd->normalize(folded, status);
    if (U_FAILURE(status))
        return {};
    // Accents go: drop every nonspacing mark of the decomposed text.
    icu::UnicodeString bare;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        i += U16_LENGTH(c);
        if (u_charType(c) != U_NON_SPACING_MARK)
            bare.append(c);
    }
    const icu::UnicodeString composed = nfc->normalize(bare, status);
    if (U_FAILURE(status))
        return {};

    QString result;
    icu::UnicodeString word;
    const auto flush = [&] {
        if (word.isEmpty())
            return;
        if (!result.isEmpty())
            result.append(QLatin1Char(' '));
        result.append(UnicodeText::fromIcu(word));
        word.remove();
    };
    for (int32_t i = 0; i < composed.length();) {
        const UChar32 c = composed.char32At(i);
        i += U16_LENGTH(c);
        if (isAlphanumeric(c))
            word.append(c);
        else
            flush();
    }
    flush();
    return result;
}

std::optional<QString> SonosBrowseModel::explicitArtistRequest(const QString &text)
{
    const QString folded = normalized(text);
    for (const QString &prefix : requestPrefixes) {
        const QString lead = prefix + QLatin1Char(' ');
        if (folded.startsWith(lead))
            return folded.mid(lead.size());
    }
    return std::nullopt;
}

bool SonosBrowseModel::containsPhrase(const QString &phrase, const QString &text)
{
    const QString padded = QLatin1Char(' ') + text + QLatin1Char(' ');
    return padded.contains(QLatin1Char(' ') + normalized(phrase) + QLatin1Char(' '));
}

bool SonosBrowseModel::isStation(const SonosFavorite &favorite)
{
    const QString text = normalized(descriptiveText(favorite));
    return std::any_of(stationPhrases.begin(), stationPhrases.end(),
        [&](const QString &phrase) { return containsPhrase(phrase, text); });
}

// --- Favourite search --------------------------------------------------------

QList<SonosFavorite> SonosBrowseModel::matching(const QList<SonosFavorite> &favorites, const QString &query,
    const std::optional<QString> &service)
{
    const QString term = searchTerm(query);
    const QStringList queryWords = words(term);
    struct Ranked {
        int rank;
        SonosFavorite favorite;
    };
    QList<Ranked> kept;
    for (const SonosFavorite &favorite : favorites) {
        if (isPodcast(favorite) || !passesService(favorite, service))
            continue;
        if (!containsEveryWord(normalized(searchText(favorite)), queryWords))
            continue;
        kept.append({searchRank(favorite, term), favorite});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Ranked &a, const Ranked &b) { return a.rank < b.rank; });
    QList<SonosFavorite> result;
    result.reserve(kept.size());
    for (const Ranked &entry : kept)
        result.append(entry.favorite);
    return result;
}

int SonosBrowseModel::searchRank(const SonosFavorite &favorite, const QString &term)
{
    if (term.isEmpty())
        return 0;
    QStringList termWords = words(term);
    std::sort(termWords.begin(), termWords.end());
    for (const QString &artist : artistNames(favorite)) {
        QStringList artistWords = words(normalized(artist));
        std::sort(artistWords.begin(), artistWords.end());
        if (artistWords == termWords)
            return 0;
    }
    const QString name = normalized(favorite.name);
    if (name == term)
        return 1;
    if (name.startsWith(term))
        return 2;
    return 3;
}

QList<SonosFavorite> SonosBrowseModel::selectedFavorites(const QList<SonosFavorite> &favorites,
    const QSet<QString> &ids)
{
    QList<SonosFavorite> result;
    QSet<QString> taken;
    for (const SonosFavorite &favorite : favorites) {
        if (!ids.contains(favorite.id) || taken.contains(favorite.id))
            continue;
        if (isPodcast(favorite) || isStation(favorite))
            continue;
        taken.insert(favorite.id);
        result.append(favorite);
    }
    return result;
}

QStringList SonosBrowseModel::services(const QList<SonosFavorite> &favorites)
{
    QStringList names;
    for (const SonosFavorite &favorite : RoomSource::music(favorites)) {
        const std::optional<QString> name = filterServiceName(favorite);
        if (name && !names.contains(*name))
            names.append(*name);
    }
    sortLocalized(names);
    return names;
}

std::optional<QString> SonosBrowseModel::displayDetail(const SonosFavorite &favorite)
{
    if (!favorite.detail)
        return std::nullopt;
    const QString trimmed = favorite.detail->trimmed();
    const QString folded = normalized(trimmed);
    if (folded.isEmpty())
        return std::nullopt;
    const std::optional<QString> service = filterServiceName(favorite);
    if (folded == normalized(service.value_or(QStringLiteral("Sonos"))))
        return std::nullopt;
    return trimmed;
}

QStringList SonosBrowseModel::artistNames(const SonosFavorite &favorite)
{
    if (isPodcast(favorite))
        return {};
    const std::optional<QString> detail = displayDetail(favorite);
    if (!detail)
        return {};
    QStringList names;
    for (const QString &part : detail->split(QChar(0x00B7))) {
        const QString trimmed = part.trimmed();
        const QString folded = normalized(trimmed);
        if (folded.isEmpty() || genericWords.contains(folded))
            continue;
        names.append(trimmed);
    }
    return names;
}

QStringList SonosBrowseModel::artists(const QList<SonosFavorite> &favorites, const QString &query,
    const std::optional<QString> &service)
{
    const QStringList queryWords = words(searchTerm(query));
    QStringList names;
    QSet<QString> foldedSeen;
    for (const SonosFavorite &favorite : favorites) {
        if (!passesService(favorite, service))
            continue;
        for (const QString &name : artistNames(favorite)) {
            const QString folded = normalized(name);
            if (!containsEveryWord(folded, queryWords) || foldedSeen.contains(folded))
                continue;
            foldedSeen.insert(folded);
            names.append(name);
        }
    }
    sortLocalized(names);
    return names;
}

QList<SonosFavorite> SonosBrowseModel::artistFavorites(const QList<SonosFavorite> &favorites,
    const QString &artist, const std::optional<QString> &service, ArtistSection section)
{
    const QString wanted = normalized(artist);
    if (wanted.isEmpty())
        return {};
    QList<SonosFavorite> result;
    QSet<QString> taken;
    for (const SonosFavorite &favorite : favorites) {
        if (!passesService(favorite, service) || isPodcast(favorite))
            continue;
        const QStringList names = artistNames(favorite);
        const bool byArtist = std::any_of(names.begin(), names.end(),
                                  [&](const QString &name) { return containsPhrase(wanted, normalized(name)); })
            || containsPhrase(wanted, normalized(favorite.name));
        if (!byArtist)
            continue;
        const bool wantsStations = section == ArtistSection::stations;
        if (isStation(favorite) != wantsStations || taken.contains(favorite.id))
            continue;
        taken.insert(favorite.id);
        result.append(favorite);
    }
    return result;
}
