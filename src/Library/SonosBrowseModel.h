#pragma once

#include "Platform/Cancellation.h"
#include "Platform/KeyValueStore.h"
#include "Sonos/SonosModels.h"

#include <QCoroTask>

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

class LanguageModel;

// The model behind the Sonos side of the music browser: the favourite
// filters, the state of the mood suggestions and, per household, the
// favourites played recently. It also carries the library's text functions
// (phrase tests, request parsing, favourite search) as static members; the
// folding they build on is TextFolding's.
//
// Main thread only. Every observed property has its own change signal, which
// is emitted only when the value really changes.
class SonosBrowseModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<QString> service READ service WRITE setService NOTIFY serviceChanged)
    Q_PROPERTY(BrowseMode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(std::optional<QString> composer READ composer WRITE setComposer NOTIFY composerChanged)
    Q_PROPERTY(ClassicalWork work READ work WRITE setWork NOTIFY workChanged)
    Q_PROPERTY(QList<SonosFavorite> recommendations READ recommendations NOTIFY recommendationsChanged)
    Q_PROPERTY(bool recommending READ recommending NOTIFY recommendingChanged)
    Q_PROPERTY(bool hasRecommended READ hasRecommended NOTIFY hasRecommendedChanged)
    Q_PROPERTY(std::optional<QString> recommendedArtist READ recommendedArtist NOTIFY recommendedArtistChanged)
    Q_PROPERTY(QString recommendationDetail READ recommendationDetail NOTIFY recommendationDetailChanged)
    Q_PROPERTY(bool usesIntelligence READ usesIntelligence NOTIFY usesIntelligenceChanged)
    Q_PROPERTY(QList<SonosFavorite> recentFavorites READ recentFavorites NOTIFY recentFavoritesChanged)
    Q_PROPERTY(std::optional<QString> historyHousehold READ historyHousehold NOTIFY historyHouseholdChanged)

public:
    enum class BrowseMode { all, classical };
    Q_ENUM(BrowseMode)
    enum class ClassicalWork { all, symphonies, concertos, sonatas, chamber, vocal };
    Q_ENUM(ClassicalWork)
    // Which favourites of an artist: saved music, or the artist's radio stations.
    enum class ArtistSection { music, stations };
    Q_ENUM(ArtistSection)

    static QList<BrowseMode> allBrowseModes();
    static QString rawValue(BrowseMode mode);
    static std::optional<BrowseMode> browseMode(const QString &rawValue);
    static QList<ClassicalWork> allClassicalWorks();
    static QString rawValue(ClassicalWork work);
    static std::optional<ClassicalWork> classicalWork(const QString &rawValue);

    // The most recent plays kept per household.
    static constexpr int recentLimit = 12;
    static inline const QString recentFavoritesKeyPrefix = QStringLiteral("sonos.recentFavorites.v1.");
    // The preview house: its history lives in memory only.
    static inline const QString demoHousehold = QStringLiteral("demo");

    // The most favourites handed to the language model, and the most
    // suggestions shown from the word matching.
    static constexpr int candidateLimit = 40;
    static constexpr int shownSuggestionLimit = 12;

    explicit SonosBrowseModel(KeyValueStore &defaults = KeyValueStore::standard(), QObject *parent = nullptr);
    SonosBrowseModel(KeyValueStore &defaults, LanguageModel &languageModel, QObject *parent = nullptr);
    ~SonosBrowseModel() override;

    std::optional<QString> service() const { return m_service; }
    void setService(const std::optional<QString> &service);
    BrowseMode mode() const { return m_mode; }
    void setMode(BrowseMode mode);
    std::optional<QString> composer() const { return m_composer; }
    void setComposer(const std::optional<QString> &composer);
    ClassicalWork work() const { return m_work; }
    void setWork(ClassicalWork work);

    QList<SonosFavorite> recommendations() const { return m_recommendations; }
    bool recommending() const { return m_recommending; }
    bool hasRecommended() const { return m_hasRecommended; }
    std::optional<QString> recommendedArtist() const { return m_recommendedArtist; }
    // A one-line note on where the suggestions come from.
    QString recommendationDetail() const { return m_recommendationDetail; }
    // The suggestions shown are the language model's choice.
    bool usesIntelligence() const { return m_usesIntelligence; }

    // Favourites played in the current household, most recent first.
    QList<SonosFavorite> recentFavorites() const { return m_recentFavorites; }
    // The household whose history is shown and stored; absent while unscoped.
    std::optional<QString> historyHousehold() const { return m_historyHousehold; }

    // Forgets the household and resets the filters and the suggestion state.
    // The stored history is left alone.
    void clear();
    // Scopes the history to `householdId` and loads its stored list.
    void selectHousehold(const QString &householdId);
    // Puts a favourite that has just started at the front of the history
    // and stores the list.
    void recordPlayed(const SonosFavorite &favorite);

    // The favourites shown for the current filters.
    QList<SonosFavorite> visibleFavorites(const QList<SonosFavorite> &favorites, const QString &query) const;

    // Suggests favourites for a request such as "Focus": the word matches
    // at once, then, where the language model is available and this is not
    // the preview house, the model's choice and order of up to 40 candidates.
    // Ignored while a request runs. Cancelling `token` (the caller's task)
    // ends the wait for the model; `clear()` does too and drops the answer.
    QCoro::Task<void> recommend(QString mood, QList<SonosFavorite> favorites, bool demo,
        std::optional<QString> artist, CancelToken token = {});

    // --- Favourite search ------------------------------------------------

    // Whether `phrase`, folded, stands as whole consecutive words in the
    // already folded `text`.
    static bool containsPhrase(const QString &phrase, const QString &text);
    // A radio station rather than saved music.
    static bool isStation(const SonosFavorite &favorite);
    // The favourites that match the query (and service), best first.
    static QList<SonosFavorite> matching(const QList<SonosFavorite> &favorites, const QString &query,
        const std::optional<QString> &service);
    // 0 (names an artist of the favourite) to 3 (any other match).
    static int searchRank(const SonosFavorite &favorite, const QString &term);
    // The picked favourites that can be played in order, in list order.
    static QList<SonosFavorite> selectedFavorites(const QList<SonosFavorite> &favorites, const QSet<QString> &ids);
    static QStringList services(const QList<SonosFavorite> &favorites);
    // The description worth showing under the favourite's name.
    static std::optional<QString> displayDetail(const SonosFavorite &favorite);
    static QStringList artistNames(const SonosFavorite &favorite);
    static QStringList artists(const QList<SonosFavorite> &favorites, const QString &query,
        const std::optional<QString> &service);
    static QList<SonosFavorite> artistFavorites(const QList<SonosFavorite> &favorites, const QString &artist,
        const std::optional<QString> &service, ArtistSection section);

    // --- Classical music -------------------------------------------------

    // The composers looked for, as shown to the user.
    static const QStringList &composerNames();
    // The words that name a kind of work (none for `all`).
    static QStringList terms(ClassicalWork work);
    // The favourites of the search that look like classical music, narrowed
    // to the composer and the kind of work, in search order.
    static QList<SonosFavorite> classicalFavorites(const QList<SonosFavorite> &favorites, const QString &query,
        const std::optional<QString> &service, const std::optional<QString> &composer, ClassicalWork work);
    // The composers of the table named in the music favourites (of the
    // service), sorted.
    static QStringList composers(const QList<SonosFavorite> &favorites, const std::optional<QString> &service);

    // --- Groupings and requests ------------------------------------------

    // Saved playlists and mixes (no stations), each id once.
    static QList<SonosFavorite> savedPlaylists(const QList<SonosFavorite> &favorites);
    // Music favourites that are neither saved playlists nor stations.
    static QList<SonosFavorite> otherSavedMusic(const QList<SonosFavorite> &favorites);
    // Favourites named as mixes, favourite mixes first.
    static QList<SonosFavorite> savedMixes(const QList<SonosFavorite> &favorites);
    // The music favourites that match a suggestion request.
    static QList<SonosFavorite> recommendationMatches(const QList<SonosFavorite> &favorites, const QString &request);
    // The meaningful words of a request: folded, plural forms made singular,
    // filler words dropped.
    static QStringList requestWords(const QString &text);
    // The artist a request is about: one of the favourites' artists as
    // written there, or the folded remainder of "music by …", or absent.
    static std::optional<QString> requestedArtist(const QList<SonosFavorite> &favorites, const QString &request);

signals:
    void serviceChanged();
    void modeChanged();
    void composerChanged();
    void workChanged();
    void recommendationsChanged();
    void recommendingChanged();
    void hasRecommendedChanged();
    void recommendedArtistChanged();
    void recommendationDetailChanged();
    void usesIntelligenceChanged();
    void recentFavoritesChanged();
    void historyHouseholdChanged();

private:
    QString historyKey(const QString &householdId) const;
    QList<SonosFavorite> loadHistory(const QString &householdId) const;
    void setRecommendations(const QList<SonosFavorite> &value);
    void setRecommending(bool value);
    void setHasRecommended(bool value);
    void setRecommendedArtist(const std::optional<QString> &value);
    void setRecommendationDetail(const QString &value);
    void setUsesIntelligence(bool value);
    void finishRecommendation(const QUuid &id);
    void setRecentFavorites(const QList<SonosFavorite> &value);
    void setHistoryHousehold(const std::optional<QString> &value);

    std::optional<QString> m_service;
    BrowseMode m_mode = BrowseMode::all;
    std::optional<QString> m_composer;
    ClassicalWork m_work = ClassicalWork::all;
    QList<SonosFavorite> m_recommendations;
    bool m_recommending = false;
    bool m_hasRecommended = false;
    std::optional<QString> m_recommendedArtist;
    QString m_recommendationDetail;
    bool m_usesIntelligence = false;
    // Identity of the running suggestion request; a reply is applied only
    // while it still holds the request's id.
    QUuid m_recommendationID = QUuid::createUuid();
    // Ends the running request's wait for the language model.
    CancelToken m_recommendationToken;
    QList<SonosFavorite> m_recentFavorites;
    std::optional<QString> m_historyHousehold;
    KeyValueStore &m_defaults;
    LanguageModel &m_languageModel;
};
