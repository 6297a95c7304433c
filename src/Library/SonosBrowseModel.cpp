/*
 * Searches, ranks and groups saved Sonos favourites, and suggests some of them for a mood. The
 * searches share one path: a favourite's texts are folded into a comparable form, cached by its
 * id, and then compared as words or substrings. The object itself holds the chosen filters, the
 * recently played list of one household and the state of one running suggestion. A suggestion
 * first publishes matches found locally and then lets the language model choose among them; each
 * request has its own id, and an answer whose id is no longer current is dropped. A household must
 * be selected before plays are recorded.
 */
#include "Library/SonosBrowseModel.h"

#include "Platform/AssignIfChanged.h"

#include "Library/MusicMix.h"
#include "Platform/Collation.h"
#include "Platform/Json.h"
#include "Platform/LanguageModel.h"
#include "Platform/TextFolding.h"

#include <QHash>
#include <QJsonArray>
#include <QPointer>

#include <algorithm>

namespace {

const QStringList stationPhrases = {
    QStringLiteral("radio"),
    QStringLiteral("station"),
    QStringLiteral("stations"),
    QStringLiteral("similar artists"),
};

// Parts of a detail text that do not name an artist. They are compared with a whole folded part,
// so "piano" alone is dropped while a longer name containing it stays. The entries are not folded
// at use and must be written here in folded form.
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

// Composer names as written in music titles, in alphabetical order of
// surname. Rachmaninoff appears under both of his common spellings.
const QStringList composerTable = {
    QStringLiteral("Bach"),
    QStringLiteral("Barber"),
    QStringLiteral("Bartók"),
    QStringLiteral("Beethoven"),
    QStringLiteral("Bizet"),
    QStringLiteral("Brahms"),
    QStringLiteral("Britten"),
    QStringLiteral("Bruckner"),
    QStringLiteral("Chopin"),
    QStringLiteral("Corelli"),
    QStringLiteral("Debussy"),
    QStringLiteral("Dvořák"),
    QStringLiteral("Elgar"),
    QStringLiteral("Fauré"),
    QStringLiteral("Grieg"),
    QStringLiteral("Handel"),
    QStringLiteral("Haydn"),
    QStringLiteral("Janáček"),
    QStringLiteral("Liszt"),
    QStringLiteral("Mahler"),
    QStringLiteral("Mendelssohn"),
    QStringLiteral("Monteverdi"),
    QStringLiteral("Mozart"),
    QStringLiteral("Mussorgsky"),
    QStringLiteral("Prokofiev"),
    QStringLiteral("Puccini"),
    QStringLiteral("Rachmaninoff"),
    QStringLiteral("Rachmaninov"),
    QStringLiteral("Ravel"),
    QStringLiteral("Saint-Saëns"),
    QStringLiteral("Satie"),
    QStringLiteral("Schubert"),
    QStringLiteral("Schumann"),
    QStringLiteral("Shostakovich"),
    QStringLiteral("Sibelius"),
    QStringLiteral("Richard Strauss"),
    QStringLiteral("Stravinsky"),
    QStringLiteral("Tchaikovsky"),
    QStringLiteral("Verdi"),
    QStringLiteral("Vivaldi"),
    QStringLiteral("Wagner"),
};

// General signs of classical music. passesClassical adds the terms of the work kinds to them, so a
// word listed there need not be repeated here.
const QStringList classicalWords = {
    QStringLiteral("classical"),
    QStringLiteral("baroque"),
    QStringLiteral("orchestra"),
    QStringLiteral("philharmonic"),
    QStringLiteral("prelude"),
    QStringLiteral("fugue"),
    QStringLiteral("ballet"),
};

const QStringList playlistWords = {
    QStringLiteral("playlist"),
    QStringLiteral("playlists"),
    QStringLiteral("mix"),
    QStringLiteral("mixes"),
    QStringLiteral("essentials"),
};

// Compared with single words of a folded name, so an entry of two words would never match. The
// same holds for the favourite words below.
const QStringList mixWords = {QStringLiteral("mix"), QStringLiteral("mixes")};

const QStringList favoriteWords = {
    QStringLiteral("favorite"),
    QStringLiteral("favorites"),
    QStringLiteral("favourite"),
    QStringLiteral("favourites"),
};

const QStringList stopWords = {
    QStringLiteral("play"), QStringLiteral("please"), QStringLiteral("suggest"), QStringLiteral("recommend"),
    QStringLiteral("show"), QStringLiteral("find"), QStringLiteral("give"), QStringLiteral("me"),
    QStringLiteral("my"), QStringLiteral("some"), QStringLiteral("a"), QStringLiteral("an"),
    QStringLiteral("the"), QStringLiteral("for"), QStringLiteral("in"), QStringLiteral("im"),
    QStringLiteral("i"), QStringLiteral("am"), QStringLiteral("want"), QStringLiteral("like"),
    QStringLiteral("listen"), QStringLiteral("to"), QStringLiteral("music"), QStringLiteral("mood"),
};

// Each lead is tried once, in this order, so the order matters: "please play some music by bach"
// shrinks to "bach", but "play please bach" only to "please bach", because "please" was tried
// before "play" was removed.
const QStringList leadingRequestWords = {
    QStringLiteral("please"),
    QStringLiteral("recommend"),
    QStringLiteral("suggest"),
    QStringLiteral("play"),
    QStringLiteral("some"),
    QStringLiteral("music by"),
    QStringLiteral("songs by"),
};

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

// The outer spaces turn a substring test into a whole-word test: " bach " stands in " bach cello
// suites " but not in " offenbach ".
QString padded(const QString &folded)
{
    return QLatin1Char(' ') + folded + QLatin1Char(' ');
}

// Whether the padded form of a folded phrase stands in the padded form of a
// folded text: whole consecutive words.
bool standsIn(const QString &paddedPhrase, const QString &paddedText)
{
    return paddedText.contains(paddedPhrase);
}

// Each entry folded and padded with one space at either end, for the
// whole-word test.
QStringList paddedFolded(const QStringList &entries)
{
    QStringList result;
    result.reserve(entries.size());
    for (const QString &entry : entries)
        result.append(padded(TextFolding::folded(entry)));
    return result;
}

bool anyStandsIn(const QStringList &paddedPhrases, const QString &paddedText)
{
    return std::any_of(paddedPhrases.begin(), paddedPhrases.end(),
        [&](const QString &phrase) { return standsIn(phrase, paddedText); });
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

// Splits the detail at middle dots and keeps the parts that are not generic: "album · Miles Davis"
// gives "Miles Davis". A podcast has no artists here. This is the direct computation behind the
// cache; other code gets the result through folded() or artistNames().
QStringList uncachedArtistNames(const SonosFavorite &favorite)
{
    if (isPodcast(favorite))
        return {};
    const std::optional<QString> detail = SonosBrowseModel::displayDetail(favorite);
    if (!detail)
        return {};
    QStringList names;
    for (const QString &part : detail->split(QChar(0x00B7))) {
        const QString trimmed = part.trimmed();
        const QString folded = TextFolding::folded(trimmed);
        if (folded.isEmpty() || genericWords.contains(folded))
            continue;
        names.append(trimmed);
    }
    return names;
}

// The folded texts of one favourite. Folding runs through ICU and is the
// costly part of every search, so each favourite is folded once and kept
// until it changes: a search keystroke over a large library only compares.
struct FoldedFavorite {
    QString name;              // folded name
    QString paddedDescriptive; // folded descriptive text, one space at either end
    QString search;            // folded search text
    QStringList artists;       // artist names as written
    QStringList foldedArtists; // the same, folded
    bool podcast = false;
    bool station = false;
};

// Computes each text that the searches compare. The descriptive text is padded for whole-word
// tests, whereas the search text, which also holds the service name, is left unpadded for
// substring tests.
FoldedFavorite foldFavorite(const SonosFavorite &favorite)
{
    static const QStringList stations = paddedFolded(stationPhrases);
    FoldedFavorite folded;
    folded.name = TextFolding::folded(favorite.name);
    folded.paddedDescriptive = padded(TextFolding::folded(descriptiveText(favorite)));
    folded.search = TextFolding::folded(searchText(favorite));
    folded.artists = uncachedArtistNames(favorite);
    for (const QString &artist : folded.artists)
        folded.foldedArtists.append(TextFolding::folded(artist));
    folded.podcast = isPodcast(favorite);
    folded.station = anyStandsIn(stations, folded.paddedDescriptive);
    return folded;
}

// Returns the cached texts of a favourite, folding again when it is new or has changed. The result
// is a copy, so it stays valid when a later call clears or grows the cache.
FoldedFavorite folded(const SonosFavorite &favorite)
{
    struct Entry {
        // The whole favourite is kept, not just its id, so that a renamed or otherwise edited
        // favourite is noticed by the comparison below. Two different favourites with one id
        // replace each other's entry, which costs time but gives correct texts.
        SonosFavorite favorite;
        FoldedFavorite folded;
    };
    // Bounded: a library never comes near it, a stream of changing lists is
    // simply folded again.
    constexpr qsizetype cacheLimit = 20000;
    // One cache per thread, so no lock is needed; a thread that searches for the first time folds
    // its favourites itself.
    thread_local QHash<QString, Entry> cache;
    auto found = cache.constFind(favorite.id);
    if (found != cache.cend() && found->favorite == favorite)
        return found->folded;
    if (cache.size() >= cacheLimit)
        cache.clear();
    FoldedFavorite result = foldFavorite(favorite);
    cache.insert(favorite.id, Entry{favorite, result});
    return result;
}

bool passesService(const SonosFavorite &favorite, const std::optional<QString> &service)
{
    // Without a chosen service everything passes. With one, a favourite that has no named service
    // fails, because an empty optional never equals a filled one.
    return !service || filterServiceName(favorite) == service;
}

// Matches substrings, so "beet" already finds "beethoven" while the user is typing. An empty word
// list matches everything, which is how an empty query shows the full list.
bool containsEveryWord(const QString &folded, const QStringList &queryWords)
{
    return std::all_of(queryWords.begin(), queryWords.end(),
        [&](const QString &word) { return folded.contains(word); });
}

// The words of the query's term: the artist of an explicit request, else the
// query itself, folded.
QString searchTerm(const QString &query)
{
    return TextFolding::folded(TextFolding::explicitArtistRequest(query).value_or(query));
}

void sortLocalized(QStringList &names)
{
    const QCollator collator = Collation::localized();
    std::stable_sort(names.begin(), names.end(),
        [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
}

// Sorting makes the comparison independent of word order: "davis miles" and "miles davis" give the
// same list.
QStringList sortedWords(const QString &folded)
{
    QStringList list = words(folded);
    std::sort(list.begin(), list.end());
    return list;
}

// The search rank of a favourite for the folded term and its sorted words.
int rank(const FoldedFavorite &favorite, const QString &term, const QStringList &sortedTermWords)
{
    // Lower ranks come first: 0 for an artist with exactly the term's words, 1 for an equal name,
    // 2 for a name that begins with the term, 3 for the rest. An empty term must be caught here,
    // since every name starts with it; giving all favourites 0 leaves their order alone.
    if (term.isEmpty())
        return 0;
    for (const QString &artist : favorite.foldedArtists)
        if (sortedWords(artist) == sortedTermWords)
            return 0;
    if (favorite.name == term)
        return 1;
    if (favorite.name.startsWith(term))
        return 2;
    return 3;
}

// Each favourite once, by id, the first occurrence kept.
QList<SonosFavorite> uniqueById(const QList<SonosFavorite> &favorites)
{
    QList<SonosFavorite> result;
    QSet<QString> seen;
    for (const SonosFavorite &favorite : favorites) {
        if (seen.contains(favorite.id))
            continue;
        seen.insert(favorite.id);
        result.append(favorite);
    }
    return result;
}

// Brings spelling variants together and drops filler words: "play my favourites mixes" gives
// "favorite", "mix". The variants are replaced before the stop word test, and
// recommendationMatches sends both the request and the favourite through here so that they agree.
QStringList foldedRequestWords(const QString &folded)
{
    QStringList result;
    for (QString word : words(folded)) {
        if (word == QLatin1String("favorites") || word == QLatin1String("favourite")
            || word == QLatin1String("favourites"))
            word = QStringLiteral("favorite");
        else if (word == QLatin1String("mixes"))
            word = QStringLiteral("mix");
        if (!stopWords.contains(word))
            result.append(word);
    }
    return result;
}

// The classical test of one favourite; the chosen composer comes folded and
// padded.
bool passesClassical(const FoldedFavorite &favorite, const std::optional<QString> &composerPhrase,
    SonosBrowseModel::ClassicalWork work)
{
    using Work = SonosBrowseModel::ClassicalWork;
    static const QStringList composers = paddedFolded(SonosBrowseModel::composerNames());
    static const QStringList markers = [] {
        QStringList list = classicalWords;
        // Work::all is left out because it has no terms of its own.
        for (Work kind : {Work::symphonies, Work::concertos, Work::sonatas, Work::chamber, Work::vocal})
            list.append(SonosBrowseModel::terms(kind));
        return paddedFolded(list);
    }();
    if (favorite.podcast)
        return false;
    const QString &text = favorite.paddedDescriptive;
    // A favourite must first look classical at all, by a composer or a marker word. The chosen
    // composer and work then narrow that set and never widen it.
    if (!anyStandsIn(composers, text) && !anyStandsIn(markers, text))
        return false;
    if (composerPhrase && !standsIn(*composerPhrase, text))
        return false;
    // Has to return before the term test: the term list of Work::all is empty and would match
    // nothing.
    if (work == Work::all)
        return true;
    static const QHash<Work, QStringList> workTerms = [] {
        QHash<Work, QStringList> table;
        for (Work kind : SonosBrowseModel::allClassicalWorks())
            table.insert(kind, paddedFolded(SonosBrowseModel::terms(kind)));
        return table;
    }();
    return anyStandsIn(workTerms.value(work), text);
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

// Reverses rawValue by comparing with each listed mode. The match is exact, and a mode absent from
// allBrowseModes cannot be read back.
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

// Like browseMode, finds only works listed in allClassicalWorks; unknown text gives no value
// instead of a default.
std::optional<SonosBrowseModel::ClassicalWork> SonosBrowseModel::classicalWork(const QString &raw)
{
    for (ClassicalWork work : allClassicalWorks())
        if (rawValue(work) == raw)
            return work;
    return std::nullopt;
}

// --- The model ---------------------------------------------------------------

SonosBrowseModel::SonosBrowseModel(KeyValueStore &defaults, QObject *parent)
    : SonosBrowseModel(defaults, LanguageModel::standard(), parent)
{
}

SonosBrowseModel::SonosBrowseModel(KeyValueStore &defaults, LanguageModel &languageModel, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_languageModel(languageModel)
{
}

SonosBrowseModel::~SonosBrowseModel()
{
    // A request waiting for the model wakes up to a foreign id and leaves the
    // model alone.
    m_recommendationID = QUuid::createUuid();
    // Comes after the new id on purpose. If the cancellation resumes the waiting coroutine right
    // here, its QPointer is still set, since that is cleared only in QObject's destructor; the
    // foreign id is what stops it.
    m_recommendationToken.cancel();
}

// Like the setters below, emits only when assignIfChanged reports a change. The private state goes
// through such setters too, so that observers hear of it.
void SonosBrowseModel::setService(const std::optional<QString> &service)
{
    if (assignIfChanged(m_service, service))
        emit serviceChanged();
}

void SonosBrowseModel::setMode(BrowseMode mode)
{
    if (assignIfChanged(m_mode, mode))
        emit modeChanged();
}

void SonosBrowseModel::setComposer(const std::optional<QString> &composer)
{
    if (assignIfChanged(m_composer, composer))
        emit composerChanged();
}

void SonosBrowseModel::setWork(ClassicalWork work)
{
    if (assignIfChanged(m_work, work))
        emit workChanged();
}

void SonosBrowseModel::setRecommendations(const QList<SonosFavorite> &value)
{
    if (assignIfChanged(m_recommendations, value))
        emit recommendationsChanged();
}

void SonosBrowseModel::setRecommending(bool value)
{
    if (assignIfChanged(m_recommending, value))
        emit recommendingChanged();
}

void SonosBrowseModel::setHasRecommended(bool value)
{
    if (assignIfChanged(m_hasRecommended, value))
        emit hasRecommendedChanged();
}

void SonosBrowseModel::setRecommendedArtist(const std::optional<QString> &value)
{
    if (assignIfChanged(m_recommendedArtist, value))
        emit recommendedArtistChanged();
}

void SonosBrowseModel::setRecommendationDetail(const QString &value)
{
    if (assignIfChanged(m_recommendationDetail, value))
        emit recommendationDetailChanged();
}

void SonosBrowseModel::setUsesIntelligence(bool value)
{
    if (assignIfChanged(m_usesIntelligence, value))
        emit usesIntelligenceChanged();
}

void SonosBrowseModel::setRecentFavorites(const QList<SonosFavorite> &value)
{
    if (assignIfChanged(m_recentFavorites, value))
        emit recentFavoritesChanged();
}

void SonosBrowseModel::setHistoryHousehold(const std::optional<QString> &value)
{
    if (assignIfChanged(m_historyHousehold, value))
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
    // Must happen here, because the interrupted request can no longer do it: finishRecommendation
    // ignores an id that is not current.
    setRecommending(false);
    setService(std::nullopt);
    setMode(BrowseMode::all);
    setComposer(std::nullopt);
    setWork(ClassicalWork::all);
    setRecommendations({});
    setHasRecommended(false);
    setRecommendedArtist(std::nullopt);
    setRecommendationDetail(QString());
    setUsesIntelligence(false);
    setRecentFavorites({});
    setHistoryHousehold(std::nullopt);
    // Last, once the state is reset: the running request wakes up to a
    // foreign id and changes nothing.
    std::exchange(m_recommendationToken, CancelToken()).cancel();
}

// Switches the history to another household. The demo household starts with an empty list and is
// not looked up, matching recordPlayed, which does not store its plays.
void SonosBrowseModel::selectHousehold(const QString &householdId)
{
    setHistoryHousehold(householdId);
    // One assignment of the loaded list (empty when there is none), so that
    // observers never see an empty list in between.
    setRecentFavorites(householdId == demoHousehold ? QList<SonosFavorite>() : loadHistory(householdId));
}

// Reads the stored plays of one household. A missing value or one that is not an array gives an
// empty list, and so does a single entry that cannot be decoded: the entries read before it are
// dropped as well.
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

// Puts the favourite at the front of the recent list and stores the list under the current
// household's key. Without a household, or for a podcast, nothing changes.
void SonosBrowseModel::recordPlayed(const SonosFavorite &favorite)
{
    if (!m_historyHousehold || isPodcast(favorite))
        return;
    QList<SonosFavorite> list = m_recentFavorites;
    // Removing the old entry first keeps each id once and moves a repeated play to the front:
    // playing c in a, b, c gives c, a, b. The new copy replaces the old one, so changed names are
    // taken over.
    list.removeIf([&](const SonosFavorite &entry) { return entry.id == favorite.id; });
    list.prepend(favorite);
    // Cut after the insertion, so that the oldest play falls out and not the new one.
    if (list.size() > recentLimit)
        list.resize(recentLimit);
    setRecentFavorites(list);
    // Plays of the demo household stay in memory for this object and never reach the store.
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
    // The composer and the work apply only in classical mode. In the other mode they keep their
    // values but have no effect.
    if (m_mode == BrowseMode::classical)
        return classicalFavorites(favorites, query, m_service, m_composer, m_work);
    return matching(favorites, query, m_service);
}

// --- Phrases and stations ----------------------------------------------------

bool SonosBrowseModel::containsPhrase(const QString &phrase, const QString &text)
{
    // Only the phrase is folded here; the text must already be folded by the caller, or
    // differences in its spelling will prevent a match.
    const QString padded = QLatin1Char(' ') + text + QLatin1Char(' ');
    return padded.contains(QLatin1Char(' ') + TextFolding::folded(phrase) + QLatin1Char(' '));
}

bool SonosBrowseModel::isStation(const SonosFavorite &favorite)
{
    return folded(favorite).station;
}

// --- Favourite search --------------------------------------------------------

QList<SonosFavorite> SonosBrowseModel::matching(const QList<SonosFavorite> &favorites, const QString &query,
    const std::optional<QString> &service)
{
    // A favourite stays when every word of the term occurs somewhere in its name, detail or
    // service name, so the words may be spread over all three. Podcasts are left out. Favourites
    // with the same id are not merged here.
    const QString term = searchTerm(query);
    const QStringList queryWords = words(term);
    struct Ranked {
        int rank;
        SonosFavorite favorite;
    };
    QList<Ranked> kept;
    QStringList termWords = words(term);
    std::sort(termWords.begin(), termWords.end());
    for (const SonosFavorite &favorite : favorites) {
        if (!passesService(favorite, service))
            continue;
        const FoldedFavorite texts = folded(favorite);
        if (texts.podcast || !containsEveryWord(texts.search, queryWords))
            continue;
        kept.append({rank(texts, term, termWords), favorite});
    }
    // The sort must be stable: favourites of equal rank keep the order of the input, and with an
    // empty query, where every rank is 0, the whole list does.
    std::stable_sort(kept.begin(), kept.end(), [](const Ranked &a, const Ranked &b) { return a.rank < b.rank; });
    QList<SonosFavorite> result;
    result.reserve(kept.size());
    for (const Ranked &entry : kept)
        result.append(entry.favorite);
    return result;
}

// Expects a term that is already folded, as it is compared directly with folded texts.
int SonosBrowseModel::searchRank(const SonosFavorite &favorite, const QString &term)
{
    return rank(folded(favorite), term, sortedWords(term));
}

// Returns the chosen favourites in the order of the list, since a set of ids has none. Podcasts
// and stations are skipped even when their id is selected.
QList<SonosFavorite> SonosBrowseModel::selectedFavorites(const QList<SonosFavorite> &favorites,
    const QSet<QString> &ids)
{
    QList<SonosFavorite> result;
    QSet<QString> taken;
    for (const SonosFavorite &favorite : favorites) {
        if (!ids.contains(favorite.id) || taken.contains(favorite.id))
            continue;
        const FoldedFavorite texts = folded(favorite);
        if (texts.podcast || texts.station)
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
        // Names are compared exactly, so two spellings of a service would be listed as two
        // services. This matches passesService, which compares exactly too.
        if (name && !names.contains(*name))
            names.append(*name);
    }
    sortLocalized(names);
    return names;
}

// The detail worth showing next to the name: trimmed, and absent when it is blank or only repeats
// the service. A favourite with no named service is compared with "Sonos" instead.
// uncachedArtistNames builds on this, so a bare service name does not become an artist.
std::optional<QString> SonosBrowseModel::displayDetail(const SonosFavorite &favorite)
{
    if (!favorite.detail)
        return std::nullopt;
    const QString trimmed = favorite.detail->trimmed();
    const QString folded = TextFolding::folded(trimmed);
    if (folded.isEmpty())
        return std::nullopt;
    const std::optional<QString> service = filterServiceName(favorite);
    if (folded == TextFolding::folded(service.value_or(QStringLiteral("Sonos"))))
        return std::nullopt;
    return trimmed;
}

QStringList SonosBrowseModel::artistNames(const SonosFavorite &favorite)
{
    return folded(favorite).artists;
}

// Lists each artist once, in local alphabetical order. The query words must all occur in the
// artist's own name; a match in the favourite's title does not count.
QStringList SonosBrowseModel::artists(const QList<SonosFavorite> &favorites, const QString &query,
    const std::optional<QString> &service)
{
    const QStringList queryWords = words(searchTerm(query));
    QStringList names;
    QSet<QString> foldedSeen;
    for (const SonosFavorite &favorite : favorites) {
        if (!passesService(favorite, service))
            continue;
        const FoldedFavorite texts = folded(favorite);
        for (qsizetype i = 0; i < texts.artists.size(); ++i) {
            const QString &foldedName = texts.foldedArtists[i];
            // Duplicates are judged by the folded name, so spellings that fold alike give one
            // entry, written as in the first favourite that has it.
            if (!containsEveryWord(foldedName, queryWords) || foldedSeen.contains(foldedName))
                continue;
            foldedSeen.insert(foldedName);
            names.append(texts.artists[i]);
        }
    }
    sortLocalized(names);
    return names;
}

QList<SonosFavorite> SonosBrowseModel::artistFavorites(const QList<SonosFavorite> &favorites,
    const QString &artist, const std::optional<QString> &service, ArtistSection section)
{
    const QString wanted = TextFolding::folded(artist);
    // Without this return an empty name would become a phrase of two spaces, which matches an
    // empty folded name.
    if (wanted.isEmpty())
        return {};
    const QString phrase = padded(wanted);
    QList<SonosFavorite> result;
    QSet<QString> taken;
    for (const SonosFavorite &favorite : favorites) {
        if (!passesService(favorite, service))
            continue;
        const FoldedFavorite texts = folded(favorite);
        if (texts.podcast)
            continue;
        // The artist may stand in an artist name or in the favourite's own name, as whole
        // consecutive words. "bach" therefore finds a favourite called "bach cello suites" even
        // when its detail names no artist.
        const bool byArtist = std::any_of(texts.foldedArtists.begin(), texts.foldedArtists.end(),
                                  [&](const QString &name) { return standsIn(phrase, padded(name)); })
            || standsIn(phrase, padded(texts.name));
        if (!byArtist)
            continue;
        const bool wantsStations = section == ArtistSection::stations;
        // Stations and other music are kept apart: a match belongs to one section or the other,
        // never to both.
        if (texts.station != wantsStations || taken.contains(favorite.id))
            continue;
        taken.insert(favorite.id);
        result.append(favorite);
    }
    return result;
}

// --- Classical music ---------------------------------------------------------

const QStringList &SonosBrowseModel::composerNames()
{
    return composerTable;
}

// These words serve twice in passesClassical: they select a kind of work, and they also mark a
// favourite as classical in the first place. Adding a word here therefore widens the whole
// classical list, not only its own kind.
QStringList SonosBrowseModel::terms(ClassicalWork work)
{
    switch (work) {
    case ClassicalWork::all:
        return {};
    case ClassicalWork::symphonies:
        return {QStringLiteral("symphony"), QStringLiteral("symphonies"), QStringLiteral("sinfonia")};
    case ClassicalWork::concertos:
        return {QStringLiteral("concerto"), QStringLiteral("concertos"), QStringLiteral("concerti")};
    case ClassicalWork::sonatas:
        return {QStringLiteral("sonata"), QStringLiteral("sonatas")};
    case ClassicalWork::chamber:
        return {QStringLiteral("chamber"), QStringLiteral("quartet"), QStringLiteral("quartets"),
            QStringLiteral("quintet"), QStringLiteral("trio"), QStringLiteral("sextet")};
    case ClassicalWork::vocal:
        return {QStringLiteral("opera"), QStringLiteral("choral"), QStringLiteral("choir"),
            QStringLiteral("requiem"), QStringLiteral("cantata"), QStringLiteral("oratorio"), QStringLiteral("lieder"),
            QStringLiteral("mass")};
    }
    return {};
}

// Runs the normal search first and filters its result, so the search's ranking and order are kept.
QList<SonosFavorite> SonosBrowseModel::classicalFavorites(const QList<SonosFavorite> &favorites,
    const QString &query, const std::optional<QString> &service, const std::optional<QString> &composer,
    ClassicalWork work)
{
    std::optional<QString> composerPhrase;
    if (composer)
        composerPhrase = padded(TextFolding::folded(*composer));
    QList<SonosFavorite> result;
    for (const SonosFavorite &favorite : matching(favorites, query, service))
        if (passesClassical(folded(favorite), composerPhrase, work))
            result.append(favorite);
    return result;
}

QStringList SonosBrowseModel::composers(const QList<SonosFavorite> &favorites, const std::optional<QString> &service)
{
    // Runs parallel to composerTable: entry i is the folded form of composer i, so a match is
    // reported in the written form. A composer listed with a first name needs both words, so
    // "strauss" alone does not list Richard Strauss.
    static const QStringList table = paddedFolded(composerTable);
    // Collected before the composer loop so that each favourite is looked up in the cache once and
    // not once per composer.
    QList<FoldedFavorite> pool;
    for (const SonosFavorite &favorite : favorites) {
        if (!passesService(favorite, service))
            continue;
        FoldedFavorite texts = folded(favorite);
        if (!texts.podcast)
            pool.append(std::move(texts));
    }
    QStringList names;
    for (qsizetype i = 0; i < table.size(); ++i) {
        const bool named = std::any_of(pool.begin(), pool.end(),
            [&](const FoldedFavorite &texts) { return standsIn(table[i], texts.paddedDescriptive); });
        if (named)
            names.append(composerTable[i]);
    }
    sortLocalized(names);
    return names;
}

// --- Groupings and requests --------------------------------------------------

QList<SonosFavorite> SonosBrowseModel::savedPlaylists(const QList<SonosFavorite> &favorites)
{
    static const QStringList words = paddedFolded(playlistWords);
    QList<SonosFavorite> result;
    QSet<QString> taken;
    for (const SonosFavorite &favorite : favorites) {
        const FoldedFavorite texts = folded(favorite);
        // The words may stand in the name or the detail. A station is never a playlist, even when
        // it is called a mix; savedMixes is different in both points, reading only the name and
        // accepting stations.
        if (texts.podcast || texts.station || !anyStandsIn(words, texts.paddedDescriptive)
            || taken.contains(favorite.id))
            continue;
        taken.insert(favorite.id);
        result.append(favorite);
    }
    return result;
}

QList<SonosFavorite> SonosBrowseModel::otherSavedMusic(const QList<SonosFavorite> &favorites)
{
    QSet<QString> taken;
    // Starting with the playlists' ids makes this list and savedPlaylists disjoint. The same set
    // then also removes repeated ids from the remaining music.
    for (const SonosFavorite &playlist : savedPlaylists(favorites))
        taken.insert(playlist.id);
    QList<SonosFavorite> result;
    for (const SonosFavorite &favorite : RoomSource::music(favorites)) {
        if (taken.contains(favorite.id) || folded(favorite).station)
            continue;
        taken.insert(favorite.id);
        result.append(favorite);
    }
    return result;
}

// Mixes are recognised by a whole word of the name, so "mixtape" does not count. Those that also
// have a favourite word in the name come first.
QList<SonosFavorite> SonosBrowseModel::savedMixes(const QList<SonosFavorite> &favorites)
{
    struct Mix {
        bool favorite;
        SonosFavorite entry;
    };
    QList<Mix> mixes;
    QSet<QString> taken;
    for (const SonosFavorite &favorite : favorites) {
        const FoldedFavorite texts = folded(favorite);
        const QStringList nameWords = words(texts.name);
        const auto hasAny = [&](const QStringList &wanted) {
            return std::any_of(nameWords.begin(), nameWords.end(),
                [&](const QString &word) { return wanted.contains(word); });
        };
        if (texts.podcast || !hasAny(mixWords) || taken.contains(favorite.id))
            continue;
        taken.insert(favorite.id);
        mixes.append({hasAny(favoriteWords), favorite});
    }
    // Two mixes of the same kind compare as equal, and the stable sort then keeps them in list
    // order.
    std::stable_sort(mixes.begin(), mixes.end(), [](const Mix &a, const Mix &b) { return a.favorite && !b.favorite; });
    QList<SonosFavorite> result;
    for (const Mix &mix : mixes)
        result.append(mix.entry);
    return result;
}

QStringList SonosBrowseModel::requestWords(const QString &text)
{
    return foldedRequestWords(TextFolding::folded(text));
}

// Tries the normal ranked search first. If that finds nothing, the request is reduced to its
// telling words and searched again more loosely: "play some jazz mixes" then asks only for "jazz"
// and "mix". The second result keeps the list's order and is not ranked.
QList<SonosFavorite> SonosBrowseModel::recommendationMatches(const QList<SonosFavorite> &favorites,
    const QString &request)
{
    const QList<SonosFavorite> pool = RoomSource::music(favorites);
    const QList<SonosFavorite> found = matching(pool, request, std::nullopt);
    if (!found.isEmpty())
        return found;
    const QStringList wanted = requestWords(request);
    // A request made only of filler words, such as "play me some music", ends here. An empty word
    // list would otherwise match every favourite.
    if (wanted.isEmpty())
        return {};
    QList<SonosFavorite> result;
    for (const SonosFavorite &favorite : pool) {
        const QStringList own = foldedRequestWords(folded(favorite).search);
        const bool matches = std::all_of(wanted.begin(), wanted.end(), [&](const QString &word) {
            // A wanted word may be part of a longer one, so "mix" is also met by "remix".
            return std::any_of(own.begin(), own.end(), [&](const QString &part) { return part.contains(word); });
        });
        if (matches)
            result.append(favorite);
    }
    return result;
}

// Finds the artist a request is about. A saved artist with the same words, in any order, is
// returned as the favourites spell it. Failing that, an artist named explicitly in the request is
// returned even if nothing saved is known by that name.
std::optional<QString> SonosBrowseModel::requestedArtist(const QList<SonosFavorite> &favorites,
    const QString &request)
{
    QString term = searchTerm(request);
    const QStringList candidates = artists(favorites, QString(), std::nullopt);
    const auto sameWords = [&](const QString &folded) -> std::optional<QString> {
        const QStringList wanted = sortedWords(folded);
        for (const QString &candidate : candidates)
            if (sortedWords(TextFolding::folded(candidate)) == wanted)
                return candidate;
        return std::nullopt;
    };
    // Tried before any lead is removed, so that an artist whose own name begins with a word such
    // as "some" is still found.
    if (auto found = sameWords(term))
        return found;
    for (const QString &word : leadingRequestWords) {
        const QString lead = word + QLatin1Char(' ');
        if (term.startsWith(lead))
            term = term.mid(lead.size());
    }
    if (auto found = sameWords(term))
        return found;
    return TextFolding::explicitArtistRequest(request);
}

// --- Mood suggestions --------------------------------------------------------

void SonosBrowseModel::finishRecommendation(const QUuid &id)
{
    // Only the current request may end the busy state. An older one that returns late would
    // otherwise clear the flag of the request that followed it.
    if (m_recommendationID == id)
        setRecommending(false);
}

// Publishes local suggestions at once, then asks the language model to choose and order them. The
// arguments are taken by value because the coroutine needs them after the caller has moved on.
// Every way out after the busy flag is set must call finishRecommendation, except when the object
// is gone or another id has taken over.
QCoro::Task<void> SonosBrowseModel::recommend(QString mood, QList<SonosFavorite> favorites, bool demo,
    std::optional<QString> artist, CancelToken token)
{
    const QString request = mood.trimmed();
    const QList<SonosFavorite> music = RoomSource::music(favorites);
    // A call made while a request is running is ignored, not queued. An empty request or a list
    // without music leaves the earlier suggestions as they are.
    if (m_recommending || request.isEmpty() || music.isEmpty())
        co_return;

    const QUuid id = QUuid::createUuid();
    m_recommendationID = id;
    m_recommendationToken = token.canBeCancelled() ? token.child() : CancelToken::create();
    // A copy for this request, because clear() replaces the member with a fresh token.
    const CancelToken requestToken = m_recommendationToken;
    setRecommending(true);
    setHasRecommended(true);
    setUsesIntelligence(false);

    // An artist given by the caller takes precedence over one read from the request.
    setRecommendedArtist(artist ? artist : requestedArtist(music, request));
    QList<SonosFavorite> pool;
    if (m_recommendedArtist) {
        // Stations by the artist are offered only when there is no other music by them.
        pool = artistFavorites(music, *m_recommendedArtist, std::nullopt, ArtistSection::music);
        if (pool.isEmpty())
            pool = artistFavorites(music, *m_recommendedArtist, std::nullopt, ArtistSection::stations);
    } else {
        pool = recommendationMatches(music, request);
        // With no match at all, everything is a candidate, mixes first. The mixes occur again in
        // music, but uniqueById keeps the first occurrence, so they stay in front.
        if (pool.isEmpty())
            pool = savedMixes(music) + music;
    }
    QList<SonosFavorite> candidates = uniqueById(pool);
    // Cut after duplicates are gone, so that repeated favourites take no places from others. From
    // here on the list must not change, because the model's indices refer to it.
    if (candidates.size() > candidateLimit)
        candidates.resize(candidateLimit);
    // Shown before the model is asked. These suggestions remain if the model is unavailable, fails
    // or returns no usable index.
    setRecommendations(candidates.mid(0, shownSuggestionLimit));

    if (!m_recommendedArtist)
        setRecommendationDetail(
            QStringLiteral("Suggestions from your Sonos favorites. Choose one to play in your room."));
    else if (!candidates.isEmpty())
        setRecommendationDetail(QStringLiteral("Saved favorites matching ") + *m_recommendedArtist
            + QStringLiteral(". Choose one to play in your room."));
    else
        setRecommendationDetail(QStringLiteral("No saved music matches ") + *m_recommendedArtist
            + QStringLiteral(". Save their music to Sonos Favorites, then refresh."));

    if (candidates.isEmpty() || demo || !m_languageModel.isAvailable()) {
        finishRecommendation(id);
        co_return;
    }

    QList<MusicHit> hits;
    for (const SonosFavorite &favorite : candidates) {
        const QStringList names = artistNames(favorite);
        // Added in the order of candidates, so index i in the answer means candidates[i]. A
        // favourite without an artist sends an empty text, and no genres are known here, so the
        // last column of each prompt line is empty.
        hits.append({favorite.id, favorite.name, names.value(0), favorite.artworkURL(), {}});
    }

    // The model may take long, and the model object (with the session that
    // owns it) may be gone when it answers.
    QPointer<SonosBrowseModel> self(this);
    std::optional<GeneratedMusicMix> mix;
    try {
        mix = co_await MusicMixComposer::select(request, hits, m_languageModel, requestToken);
    } catch (...) {
        // Any failure, including a cancellation, is treated as no answer. Letting it escape would
        // leave the busy flag set.
        mix.reset();
    }
    // The pointer is tested first, because reading the id of a destroyed object would be invalid.
    // With a foreign id the state belongs to clear() or to a newer request, so not even the busy
    // flag is touched.
    if (!self || m_recommendationID != id)
        co_return;
    // Tests the caller's token. A cancellation by clear() or the destructor has already been
    // caught above by the changed id.
    if (!mix || token.isCancelled()) {
        setRecommendationDetail(
            QStringLiteral("Apple Intelligence is unavailable. Suggestions from your favorites are ready."));
        finishRecommendation(id);
        co_return;
    }
    // The model may return anything, and these numbers are used as list positions below. With five
    // candidates, the answer 4, 7, 4, 1 leaves 4 and 1.
    const QList<int> chosen = MixSelectionRules::validIndices(mix->indices, int(candidates.size()));
    // When no index is valid, the local suggestions and their text stay, and the result is not
    // marked as made by the model.
    if (!chosen.isEmpty()) {
        QList<SonosFavorite> picked;
        for (int index : chosen)
            picked.append(candidates[index]);
        setRecommendations(picked);
        setRecommendationDetail(mix->reason);
        setUsesIntelligence(true);
    }
    finishRecommendation(id);
}
