#pragma once

#include "Platform/Cancellation.h"
#include "Platform/HttpTransport.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class AppleMusicFramework;
class KeyValueStore;

// What the song favourite reaches Apple Music through: a signed web API
// request (its reply body, or a failure; a status outside 2xx fails with
// AppleMusicRequestError), whether access is granted now, and the request
// for access (asks the user; tells whether it was granted).
struct AppleMusicSongFavoriteOperations {
    std::function<QCoro::Task<QByteArray>(HttpRequest)> send;
    std::function<bool()> authorized;
    std::function<QCoro::Task<bool>()> authorize;
    // The settings that hold the web API's base address; the application's
    // when null.
    const KeyValueStore *settings = nullptr;

    // The three operations over an Apple Music layer (the application's
    // when null).
    static AppleMusicSongFavoriteOperations over(std::shared_ptr<AppleMusicFramework> framework);
};

// Whether the playing song is among the user's Apple Music favourites, read
// from and changed through the web API's song ratings. Pessimistic: the
// shown state changes only once the service confirmed, and whether a change
// likes or unlikes follows the rating the service reports just before it.
//
// Every load takes a new generation and resets the state; an outcome of an
// older generation (an older load, or a change started before the newest
// load) is dropped, as is the outcome of a cancelled load. Loading never asks
// for access; the first change does. Main thread; each property notifies
// only when its value changes.
class AppleMusicSongFavorite final : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<bool> isFavorite READ isFavorite NOTIFY isFavoriteChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY isSavingChanged)
    Q_PROPERTY(std::optional<QString> note READ note NOTIFY noteChanged)
public:
    using Operations = AppleMusicSongFavoriteOperations;

    // Operations left empty take those of the application's Apple Music layer.
    explicit AppleMusicSongFavorite(Operations operations = {}, QObject *parent = nullptr);

    std::optional<bool> isFavorite() const { return m_isFavorite; }
    bool isLoading() const { return m_isLoading; }
    bool isSaving() const { return m_isSaving; }
    std::optional<QString> note() const { return m_note; }

    // Reads the rating of `songID` (nothing without an id, in preview or
    // without access). Never fails; failures end in `note`.
    QCoro::Task<void> load(std::optional<QString> songID, bool preview, CancelToken cancel = {});
    // Likes or unlikes the loaded song; `songID` must be the loaded one.
    // Never fails; outcomes and failures end in `note`.
    QCoro::Task<void> toggle(QString songID, bool preview);

    // The rating request for a song: GET, PUT or DELETE on
    // "/v1/me/ratings/songs/<id>" of the web API, 15 s time-out; the id must
    // be ASCII digits. Fails with TransportError (UnsupportedURL) otherwise.
    static HttpRequest request(const QString &songID, const QByteArray &method, const KeyValueStore *settings = nullptr);
    // The body of the like: {"type":"ratings","attributes":{"value":1}}.
    static QByteArray likeBody();
    // Whether a rating reply says liked: the first rating's value is 1.
    // Fails with DecodingError on a reply of the wrong shape.
    static bool decodeRating(const QByteArray &body);

    static inline const QString checkFailed = QStringLiteral("Couldn’t check Apple Music Favorites. Try again.");
    static inline const QString updateFailed = QStringLiteral("Couldn’t update Apple Music Favorites. Try again.");
    static inline const QString accessNeeded = QStringLiteral("Allow Apple Music access to like this song.");
    static inline const QString added = QStringLiteral("Added to Apple Music Favorites.");
    static inline const QString removed = QStringLiteral("Removed from Apple Music Favorites.");

signals:
    void isFavoriteChanged();
    void isLoadingChanged();
    void isSavingChanged();
    void noteChanged();

private:
    static QCoro::Task<bool> rating(Operations operations, QString songID, CancelToken cancel);
    void setIsFavorite(std::optional<bool> value);
    void setIsLoading(bool value);
    void setIsSaving(bool value);
    void setNote(std::optional<QString> value);

    std::optional<bool> m_isFavorite;
    bool m_isLoading = false;
    bool m_isSaving = false;
    std::optional<QString> m_note;
    std::optional<QString> m_songID;
    QUuid m_generation = QUuid::createUuid();
    Operations m_operations;
};
