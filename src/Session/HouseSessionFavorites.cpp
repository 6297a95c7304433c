// Playing Sonos favourites and playlists in the chosen room.
#include "Session/HouseSession.h"

#include "Library/SonosBrowseModel.h"
#include "Platform/Attempt.h"
#include "Session/ErrorText.h"
#include "Sonos/SonosClient.h"

using namespace std::chrono_literals;

namespace {
const QString kConnectFirst = QStringLiteral("Connect to Sonos and choose a room.");

// Returns an empty string when the service or its name is missing; the preview queue then shows
// Sonos instead.
QString serviceNameOf(const SonosFavorite &favorite)
{
    return favorite.service && favorite.service->name ? *favorite.service->name : QString();
}
} // namespace

// Plays one favorite. Ordered playback of anything but a station goes through playFavorites, which
// also turns shuffle off; a station stays on this path whatever the order.
void HouseSession::play(const SonosFavorite &favorite, PlaybackOrder order)
{
    if (order == PlaybackOrder::ordered && !SonosBrowseModel::isStation(favorite)) {
        // The favorite is copied into the task, since the caller's reference may end before the
        // task does.
        TaskHandle<void>::start(
            [this, favorite](CancelToken) { return playFavorites({favorite}, PlaybackOrder::ordered); }, m_lifetime);
        return;
    }
    if (m_demo) {
        setTitle(favorite.name);
        m_sonosBrowse->recordPlayed(favorite);
        setArtist(favorite.detail.value_or(QString()));
        setServiceName(serviceNameOf(favorite));
        setArtwork(favorite.artworkURL());
        setIsPlaying(true);
        setPositionMillis(0);
        setDurationMillis(180000);
        return;
    }
    // Comes after the demo branch because the preview needs neither a room nor a connection.
    if (!m_activeGroupID || !hasSonosConnection()) {
        setNote(kConnectFirst);
        return;
    }
    if (musicQueueBusy())
        return;
    const QUuid command = beginPlaybackCommand();
    const QString room = *m_activeGroupID;
    PlaybackCommand playing{command, room, PlaybackCommand::Release::whileRoomChosen, true};
    startPlaybackCommand(playing,
        [this, command, room, favorite](CancelToken token) -> QCoro::Task<void> {
            co_await m_api->loadFavorite(room, favorite.id, QStringLiteral("REPLACE"), token);
            // If the command was overtaken during the load, the favorite is not recorded as played
            // and the state of the newly chosen room is left alone.
            if (m_playbackCommandID != command || m_activeGroupID != room)
                co_return;
            m_sonosBrowse->recordPlayed(favorite);
            setVolumeFixed(false);
            // Puts a pause between the load and the playback read that follows success, so the
            // read is less likely to catch the old music.
            co_await m_clock.sleep(700ms, token);
        },
        [this](std::exception_ptr failure, CancelToken token) -> QCoro::Task<void> {
            if (failure)
                setNote(QStringLiteral("Could not play this favorite. ") + errorDescription(failure));
            else
                co_await refreshPlayback(token);
        });
}

// Loads the favorites one after another: the first replaces the queue and the rest are appended,
// so three favorites give REPLACE, APPEND, APPEND. An empty list does nothing.
QCoro::Task<void> HouseSession::playFavorites(QList<SonosFavorite> favorites, PlaybackOrder order)
{
    const bool ordered = order == PlaybackOrder::ordered;
    if (favorites.isEmpty() || musicQueueBusy())
        co_return;
    if (!m_activeGroupID || !hasSonosConnection()) {
        setNote(kConnectFirst);
        co_return;
    }
    setNote(std::nullopt);
    if (m_demo) {
        if (ordered)
            setShuffle(false);
        QList<DemoTrack> queue;
        for (const auto &favorite : std::as_const(favorites)) {
            const QString service = serviceNameOf(favorite);
            queue.append({favorite.name, favorite.detail.value_or(QString()),
                service.isEmpty() ? QStringLiteral("Sonos") : service, 180000, 0});
        }
        setPreviewQueue(queue);
        // Shows the first favorite as playing. The roomSettings order matters here, because
        // ordered would send play straight back into this method.
        play(favorites.first(), PlaybackOrder::roomSettings);
        co_return;
    }
    const QUuid command = beginPlaybackCommand();
    const QString room = *m_activeGroupID;
    const CancelToken token = m_lifetime;
    auto current = [&] { return m_playbackCommandID == command && m_activeGroupID == room; };
    auto stillConnected = [&] { return current() && hasSonosConnection(); };

    // True while the sending state still has to be released at the end; the last successful load
    // releases it early and clears this.
    bool armed = true;
    int started = 0;
    auto send = [&]() -> QCoro::Task<void> {
        for (int i = 0; i < favorites.size(); ++i) {
            // A lost connection or an overtaken command ends the loop without an exception and so
            // without a note, whereas a cancelled token throws.
            if (!stillConnected())
                break;
            token.throwIfCancelled();
            co_await m_api->loadFavorite(room, favorites.at(i).id,
                i == 0 ? QStringLiteral("REPLACE") : QStringLiteral("APPEND"), token);
            // Counted as soon as the load is accepted, so a later failure reports the right
            // number: if the third of five fails, the note says 2 of 5.
            started = i + 1;
            if (!stillConnected())
                break;
            // Shuffle is turned off right after the first load, before the others are appended. A
            // failure here also stops the loop, so the remaining favorites are not added.
            if (started == 1) {
                m_sonosBrowse->recordPlayed(favorites.first());
                if (ordered) {
                    co_await m_api->setPlayModes(room, false, std::nullopt, false, token);
                    if (!stillConnected())
                        break;
                    setShuffle(false);
                }
            }
            // True only after the last load. With a single favorite it runs in the same pass as
            // the block above.
            if (started == favorites.size() && current()) {
                setSendingPlaybackCommand(false);
                armed = false;
                co_await refreshPlayback(token);
            }
        }
    };
    const std::exception_ptr failure = (co_await attempt(send())).failure;
    // Failures of an overtaken command stay silent. The count separates music that is already
    // playing from a request where nothing was accepted.
    if (failure && current()) {
        if (started > 0)
            setNote(QStringLiteral("Started %1 of %2 favorites. The remaining music could not be added. ")
                        .arg(started)
                        .arg(favorites.size())
                + errorDescription(failure));
        else
            setNote(QStringLiteral("Could not play selected music. ") + errorDescription(failure));
    }
    // Covers failures and early ends of the loop. The id check keeps this from releasing the
    // sending state of a newer command.
    if (armed && m_playbackCommandID == command)
        setSendingPlaybackCommand(false);
}

// Adds a favorite next or last without touching what is playing, so success leads to a note and
// not to a playback refresh. Stations are refused before the demo check, which keeps the preview
// to the same rule.
void HouseSession::queueFavorite(const SonosFavorite &favorite, QueuePosition position)
{
    if (!m_activeGroupID || !hasSonosConnection()) {
        setNote(kConnectFirst);
        return;
    }
    if (SonosBrowseModel::isStation(favorite)) {
        setNote(QStringLiteral("Stations play directly; they can’t be added to the queue."));
        return;
    }
    if (musicQueueBusy())
        return;
    if (m_demo) {
        setNote(QStringLiteral("Added to the room queue."));
        return;
    }
    const QUuid command = beginPlaybackCommand();
    const QString room = *m_activeGroupID;
    const QString action =
        position == QueuePosition::next ? QStringLiteral("INSERT_NEXT") : QStringLiteral("APPEND");
    // The closures hold copies of the room, favorite and action, so a later choice of room does
    // not redirect the request.
    startPlaybackCommand({command, room},
        [this, room, favorite, action](CancelToken token) { return m_api->loadFavorite(room, favorite.id, action, token); },
        [this, room](std::exception_ptr failure, CancelToken) -> QCoro::Task<void> {
            if (failure)
                setNote(QStringLiteral("This favorite could not be added to the queue. ") + errorDescription(failure));
            else
                setNote(QStringLiteral("Added to the queue in ") + roomName(room) + QStringLiteral("."));
            co_return;
        });
}

// The action text is passed on to loadPlaylist unchanged, and its value also decides what happens
// after success.
void HouseSession::play(const SonosPlaylist &playlist, const QString &action)
{
    if (!m_activeGroupID || !hasSonosConnection()) {
        setNote(kConnectFirst);
        return;
    }
    if (m_demo) {
        setTitle(playlist.name);
        setIsPlaying(true);
        return;
    }
    if (musicQueueBusy())
        return;
    const QUuid command = beginPlaybackCommand();
    const QString room = *m_activeGroupID;
    PlaybackCommand loading{command, room, PlaybackCommand::Release::whileRoomChosen, true};
    startPlaybackCommand(loading,
        [this, room, playlist, action](CancelToken token) {
            return m_api->loadPlaylist(room, playlist.id, action, token);
        },
        [this, room, action](std::exception_ptr failure, CancelToken token) -> QCoro::Task<void> {
            if (failure) {
                setNote(QStringLiteral("Could not play this playlist. ") + errorDescription(failure));
            } else if (action == QLatin1String("REPLACE")) {
                // Only REPLACE changes the current music and needs a fresh read; any other action
                // is reported as an addition to the room.
                co_await refreshPlayback(token);
            } else {
                setNote(QStringLiteral("Playlist added to ") + roomName(room) + QStringLiteral("."));
            }
        });
}
