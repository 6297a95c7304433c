// Handing Apple Music to a speaker, the artist queue, and the address of a
// room's coordinator that both need.
#include "Session/HouseSession.h"

#include "AppleMusic/AppleMusicSonosBridge.h"
#include "Library/SonosBrowseModel.h"
#include "Platform/Attempt.h"
#include "Session/ErrorText.h"
#include "Sonos/SonosClient.h"

namespace {
// Play and shuffle share one action text because loadFavorite takes no play order; playAppleMusic
// sends the shuffle choice afterwards through setPlayModes.
QString favoriteAction(AppleMusicAction action)
{
    switch (action) {
    case AppleMusicAction::play:
    case AppleMusicAction::shuffle:
        return QStringLiteral("REPLACE");
    case AppleMusicAction::next:
        return QStringLiteral("INSERT_NEXT");
    case AppleMusicAction::append:
        return QStringLiteral("APPEND");
    }
    // The switch has no default, so this return covers an enum value outside the listed cases and
    // gives every path a result.
    return QStringLiteral("REPLACE");
}
// The library kinds that can be resolved to the catalogue.
bool isResolvableLibraryKind(const QString &kind)
{
    return kind == QLatin1String("song") || kind == QLatin1String("album") || kind == QLatin1String("playlist");
}
} // namespace

// Both strings are taken by value because a coroutine keeps its own parameters across a
// suspension, while a reference could outlive the caller's string.
QCoro::Task<bool> HouseSession::isCoordinatorAt(QString playerID, QString host)
{
    const bool confirmed = co_await AppleMusicDirect::isCoordinator(playerID, host, m_transport, m_lifetime);
    co_return confirmed;
}

// Tries the cheapest source first: the address in the household's player list, then the guest
// addresses, and a network search only when neither gives an address that confirms. The result
// always passes a coordinator check just before it is returned. A group that is gone, a search
// without a match and a failed last check all end in the same network failure.
QCoro::Task<HouseSession::SpeakerTarget> HouseSession::appleMusicTarget(QString groupID)
{
    const SonosGroup *room = group(groupID);
    if (!room)
        throw AppleMusicDirect::Failure::network();
    // The id is copied out before the first co_await, since the pointer into the group list may
    // not stay valid while this coroutine is suspended.
    const QString coordinator = room->coordinatorId;
    std::optional<QString> candidate;
    for (const auto &player : std::as_const(m_house.players)) {
        if (player.id == coordinator) {
            candidate = player.localHost();
            break;
        }
    }
    // Guest addresses are a fallback only: they are not consulted when the player list gave an
    // address, even if that address later fails its check.
    if (!candidate) {
        if (const auto guest = m_guestHosts.constFind(coordinator); guest != m_guestHosts.constEnd())
            candidate = *guest;
    }
    bool confirmed = false;
    if (candidate)
        confirmed = co_await isCoordinatorAt(coordinator, *candidate);
    // Reached both when no address was known and when the known one did not answer as coordinator.
    if (!confirmed) {
        const SpeakerSearch search = co_await cancellable(m_bassConnection.discover(), m_lifetime);
        const SpeakerHostMap found = search.hosts;
        // Drops the address that was just rejected. Without this, a search that finds nothing
        // would slip past the empty check below with the old address still in place.
        candidate.reset();
        if (const auto exact = found.constFind(coordinator); exact != found.constEnd()) {
            candidate = *exact;
        } else {
            // No exact key matched, so a key made of the id, an @ and more text is accepted. For
            // id P1, the key P1@abc matches, while P10 does not, because the @ must follow
            // directly. The first match in the map's order wins.
            for (auto it = found.constBegin(); it != found.constEnd(); ++it) {
                if (it.key().startsWith(coordinator + QLatin1Char('@'))) {
                    candidate = it.value();
                    break;
                }
            }
        }
        if (!candidate)
            throw AppleMusicDirect::Failure::network();
    }
    // An address from the search has not been checked until this point, so it must not be returned
    // on the strength of the search alone.
    const bool final = co_await isCoordinatorAt(coordinator, *candidate);
    if (!final)
        throw AppleMusicDirect::Failure::network();
    co_return SpeakerTarget{*candidate, coordinator};
}

// An item counts as a station by its own kind or by the saved favorite it is linked to, so an item
// of another kind can still be refused shuffling and queueing.
bool HouseSession::isAppleMusicStation(const AppleSonosIdentity &identity) const
{
    if (identity.kind == QLatin1String("station"))
        return true;
    const auto linked = m_appleMusicBridge->favorite(identity, m_house.favorites);
    return linked && SonosBrowseModel::isStation(*linked);
}

// Plays one item by one of two routes. An item linked to a Sonos favorite is loaded by that
// favorite's id; anything else is resolved and sent directly to the room's coordinator. The checks
// come before beginPlaybackCommand, so a refused request does not disturb a command already under
// way.
QCoro::Task<void> HouseSession::playAppleMusic(AppleSonosIdentity identity, AppleMusicAction action)
{
    if (!m_activeGroupID || !canControlRooms()) {
        setNote(QStringLiteral("Connect Sonos and choose a room to play Apple Music."));
        co_return;
    }
    if (musicQueueBusy())
        co_return;
    const auto linked = m_appleMusicBridge->favorite(identity, m_house.favorites);
    const bool station = isAppleMusicStation(identity);
    // Shuffle, next and append are all refused here, before the demo branch, so the preview
    // follows the same rule as a real room.
    if (station && action != AppleMusicAction::play) {
        setNote(QStringLiteral("Stations play directly; they can’t be shuffled or added to the queue."));
        co_return;
    }
    if (!linked) {
        // Without a linked favorite an item needs one of three things: a playable catalogue id, a
        // library key with a resolvable kind, or a demo key in demo mode. A key starting with
        // library- passes for an album but not for an artist.
        const bool loadable = identity.playableCatalogID().has_value()
            || (identity.key.startsWith(QLatin1String("library-")) && isResolvableLibraryKind(identity.kind))
            || (m_demo && (identity.key.contains(QLatin1String("library-")) || identity.key.contains(QLatin1String("demo-"))));
        if (!loadable) {
            setNote(station ? QStringLiteral("This station isn’t available for direct playback here yet. Play a saved "
                                             "station from Apple Music on Sonos.")
                            : AppleMusicDirect::Failure::unsupported().description());
            co_return;
        }
    }
    setNote(std::nullopt);
    if (m_demo) {
        if (action == AppleMusicAction::next || action == AppleMusicAction::append) {
            setNote(QStringLiteral("Added to the preview room queue."));
            co_return;
        }
        if (linked) {
            // The roomSettings order keeps this call in the demo branch of play; ordered would
            // start a separate task for anything but a station.
            play(*linked, PlaybackOrder::roomSettings);
        } else {
            setTitle(identity.title);
            setArtist(identity.subtitle);
            setIsPlaying(true);
        }
        // Set after the title and playing state for both demo paths, because neither of them
        // applies the requested shuffle itself.
        setShuffle(action == AppleMusicAction::shuffle);
        co_return;
    }

    const QUuid command = beginPlaybackCommand();
    const QString room = *m_activeGroupID;
    // The name is copied now because the group may have changed or gone by the time the success
    // note is written. The house name stands in when the group cannot be found.
    const QString name = group(room) ? group(room)->name : m_house.name;
    const CancelToken token = m_lifetime;
    // A command stays current only while no newer one has replaced its id and the same room is
    // chosen. Each wait can break either condition, so this is asked again after the waits.
    auto current = [&] { return m_playbackCommandID == command && m_activeGroupID == room; };

    // Nothing is said when the command was overtaken before it was sent.
    auto send = [&]() -> QCoro::Task<void> {
        token.throwIfCancelled();
        if (linked) {
            co_await m_api->loadFavorite(room, linked->id, favoriteAction(action), token);
        } else {
            const AppleSonosIdentity resolved = co_await AppleSonosResolution::resolvedForSonos(identity, m_appleMusicFetch, token, m_defaults);
            const SpeakerTarget target = co_await appleMusicTarget(room);
            // Resolving the item and finding the speaker can both take time, so the command is
            // checked once more before anything reaches the speaker.
            if (!current())
                co_return;
            QList<AppleSonosIdentity> items;
            items.append(resolved);
            const AppleMusicDirect::ProgressHandler noProgress;
            co_await m_appleMusicDirect.play(items, target.host, target.coordinator, action, noProgress, token);
        }
    };
    // The exception comes back as a value, so a failed send still reaches the release of the
    // sending state at the end of the method.
    const std::exception_ptr failure = (co_await attempt(send())).failure;

    if (failure) {
        if (current())
            setNote(QStringLiteral("Sonos couldn’t play this item. ") + errorDescription(failure));
    } else if (current() && canControlRooms()) {
        // Adding to the queue leaves the current music alone, so this path needs neither a shuffle
        // change nor a playback refresh.
        if (action == AppleMusicAction::next || action == AppleMusicAction::append) {
            setNote(QStringLiteral("Added to the Sonos queue in ") + name + QStringLiteral("."));
        } else {
            if (linked)
                m_sonosBrowse->recordPlayed(*linked);
            // Only a linked favorite needs this second request: the direct route has already
            // passed the action, shuffle included, to the speaker, and a station takes no shuffle.
            if (!station && linked) {
                const std::exception_ptr modeFailure = (co_await attempt(m_api->setPlayModes(
                                                               room, action == AppleMusicAction::shuffle, std::nullopt,
                                                               false, token)))
                                                           .failure;
                if (current()) {
                    if (modeFailure) {
                        // The music has already been accepted by now, so a failure here gets its
                        // own wording instead of the general one about the item not playing.
                        setNote(QStringLiteral("Sonos accepted the music, but playback settings couldn’t refresh. ")
                            + errorDescription(modeFailure));
                    } else {
                        setShuffle(action == AppleMusicAction::shuffle);
                        // Released before the refresh, so the command no longer counts as being
                        // sent while the playback state is read.
                        setSendingPlaybackCommand(false);
                        co_await refreshPlayback(token);
                    }
                }
            } else {
                setSendingPlaybackCommand(false);
                co_await refreshPlayback(token);
            }
        }
    }
    // Only the command id is compared, not the room: after a room change this command must still
    // release its own sending state, but it must not clear that of a newer command.
    if (m_playbackCommandID == command)
        setSendingPlaybackCommand(false);
}

// Runs the artist queue as one task at a time, kept so that cancelArtistQueue can reach it. A
// second request while one is stored is ignored, not queued.
void HouseSession::startAppleMusicSongs(SongOrder order, SongsLoader load)
{
    if (musicQueueBusy() || m_artistQueue.task)
        return;
    const QUuid id = QUuid::createUuid();
    // Stored before the task starts, since the body may run to its end inside start and compares
    // this id when it clears the handle.
    m_artistQueue.taskID = id;
    auto task = TaskHandle<void>::start(
        [this, id, order, load](CancelToken token) -> QCoro::Task<void> {
            if (!token.isCancelled())
                co_await playAppleMusicSongs(order, load, token);
            if (m_artistQueue.taskID == id)
                m_artistQueue.task = {};
        },
        m_lifetime);
    // A task that finished inside start has already done its clearing. Storing it now would leave
    // a finished handle behind, and the check at the top would refuse every later request.
    if (!task.isFinished())
        m_artistQueue.task = task;
}

void HouseSession::cancelArtistQueue()
{
    if (!m_artistQueue.task)
        return;
    // The text is set before cancelling: if the cancelled task resumes at once, its ending clears
    // the text, and the other order would put it back for good.
    setArtistQueueProgress(QStringLiteral("Stopping queue…"));
    m_artistQueue.task.cancel();
}

// Loads the songs, finds the coordinator and sends the whole list, with artistQueueAdvanced called
// on progress. That handler marks the moment playback starts, and the mark decides which note a
// later failure gets.
QCoro::Task<void> HouseSession::playAppleMusicSongs(SongOrder order, SongsLoader load, CancelToken token)
{
    const bool shuffled = order == SongOrder::shuffled;
    if (token.isCancelled())
        co_return;
    if (!m_activeGroupID || !canControlRooms()) {
        setNote(QStringLiteral("Connect Sonos and choose a room."));
        co_return;
    }
    if (musicQueueBusy())
        co_return;
    const QString room = *m_activeGroupID;
    const QUuid command = beginPlaybackCommand();
    setNote(std::nullopt);
    // The marks of the previous run are cleared first, or an early failure would be reported as if
    // this run had already started playing.
    m_artistQueue.started = false;
    m_artistQueue.queuedCount = 0;
    setArtistQueueProgress(QStringLiteral("Loading artist…"));
    auto current = [&] { return m_playbackCommandID == command && m_activeGroupID == room; };

    auto queue = [&]() -> QCoro::Task<void> {
        const QList<AppleSonosIdentity> songs = co_await load(token);
        token.throwIfCancelled();
        if (current() && canControlRooms()) {
            if (songs.isEmpty()) {
                setNote(QStringLiteral("No playable songs are available for this artist."));
            } else if (m_demo) {
                setTitle(songs.first().title);
                setArtist(songs.first().subtitle);
                setIsPlaying(true);
                setShuffle(shuffled);
            } else {
                setArtistQueueProgress(QStringLiteral("Starting on Sonos…"));
                const SpeakerTarget target = co_await appleMusicTarget(room);
                // The search for the speaker may have been long, so a command overtaken meanwhile
                // sends nothing and ends without a note.
                if (current()) {
                    // Captures copies, not the local current check, so the handler does not depend
                    // on this coroutine's locals.
                    auto progress = [this, room, command, order, token](AppleMusicDirect::Progress report) {
                        return artistQueueAdvanced(report, room, command, order, token);
                    };
                    co_await m_appleMusicDirect.play(songs, target.host, target.coordinator,
                        shuffled ? AppleMusicAction::shuffle : AppleMusicAction::play, progress, token);
                }
            }
        }
    };
    const std::exception_ptr failure = (co_await attempt(queue())).failure;
    if (failure && current()) {
        if (isCancellation(failure)) {
            // A stop before the first progress report leaves no note, as nothing was queued that
            // would go on playing.
            if (m_artistQueue.started)
                setNote(QStringLiteral("Stopped adding songs. Queued music will keep playing."));
        } else if (m_artistQueue.started) {
            setNote(QStringLiteral("Playback started; confirmed %1 songs queued before loading stopped. ")
                        .arg(m_artistQueue.queuedCount)
                + errorDescription(failure));
        } else {
            setNote(QStringLiteral("Sonos couldn’t play these songs. ") + errorDescription(failure));
        }
    }
    // The progress text and sending state belong to the command, so they are cleared even after a
    // room change, but left alone once a newer command owns them.
    if (m_playbackCommandID == command) {
        setSendingPlaybackCommand(false);
        setArtistQueueProgress(std::nullopt);
    }
}

// Throws once the command is overtaken, the room changes or control is lost, so whoever awaits the
// report does not carry on as if it had been accepted.
QCoro::Task<void> HouseSession::artistQueueAdvanced(
    AppleMusicDirect::Progress report, QString room, QUuid command, SongOrder order, CancelToken token)
{
    token.throwIfCancelled();
    if (m_playbackCommandID != command || m_activeGroupID != room || !canControlRooms())
        throw CancellationError();
    m_artistQueue.queuedCount = int(report.queued);
    // With 3 of 40 songs queued, the text ends in 3/40.
    setArtistQueueProgress(QStringLiteral("Adding songs · %1/%2").arg(report.queued).arg(report.total));
    // Only the first report does this. The music is now running, so the sending state is released
    // while the rest of the songs are still being added.
    if (!m_artistQueue.started) {
        m_artistQueue.started = true;
        setSendingPlaybackCommand(false);
        setShuffle(order == SongOrder::shuffled);
        startDetachedPlaybackRead();
    }
    co_return;
}
