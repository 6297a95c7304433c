// Preview mode: the built-in house and its simulated queue.
#include "Session/HouseSession.h"

#include "AppleMusic/AppleMusicSonosBridge.h"
#include "Library/SonosBrowseModel.h"
#include "Session/QuickPicksStore.h"

#include <algorithm>
#include <cmath>
#include <numeric>

using namespace std::chrono_literals;

namespace {
// Fills the session with a built-in house and simulates playback and volume in it. loadDemo sets
// rooms, volumes, favorites and queue and starts the clock, whose ticks come back through
// advanceDemo and move on to the next track at the end of one. A room volume is spread over its
// speakers by setPreviewRoomVolume with groupVolumes, and showPreviewRoomVolume works the shown
// value out of m_playerVolumes again, so the speakers' volumes are the source of both.
// previewController enters the mode and leavePreview empties the house again.
const QString kPlayingState = QStringLiteral("PLAYBACK_STATE_PLAYING");
const QString kDemoArtist = QStringLiteral("Juniper Vale");

SonosFavorite demoFavorite(QString id, QString name, std::optional<QString> detail, std::optional<QString> serviceID,
    QString serviceName)
{
    SonosFavorite favorite;
    favorite.id = std::move(id);
    favorite.name = std::move(name);
    favorite.detail = std::move(detail);
    SonosService service;
    service.id = std::move(serviceID);
    service.name = std::move(serviceName);
    favorite.service = service;
    return favorite;
}

// The speakers' volumes moved so that their average is `target` (0…100),
// as a group's coordinator moves them: each keeps its share of the whole;
// one that would pass 100 stays at 100 and the others share the rest the
// same way; silent ones share evenly what is left when all others are
// silent too. Whole numbers, adding up to the whole nearest n × target.
QList<qint64> groupVolumes(QList<double> volumes, double target)
{
    const qsizetype count = volumes.size();
    for (double &volume : volumes)
        volume = std::clamp(volume, 0.0, 100.0);
    // The sum the speakers must reach together. Volumes 36 and 20 with target 42 give a total of
    // 84 over shares of 56, so they move to 54 and 30.
    const double total = std::clamp(target, 0.0, 100.0) * double(count);
    QList<double> moved(count, 0.0);
    QList<bool> full(count, false);
    // Each further round follows a speaker newly held at 100, so the loop ends after at most one
    // round more than there are speakers. For 90 and 30 with target 80 the total is 160: the first
    // round gives 120 and 40, the 120 is held at 100, and the second round gives the other the
    // remaining 60.
    for (bool capped = true; capped;) {
        capped = false;
        double left = total;
        double shares = 0;
        qsizetype open = 0;
        for (qsizetype i = 0; i < count; ++i) {
            if (full[i]) {
                left -= 100;
            } else {
                shares += volumes[i];
                ++open;
            }
        }
        for (qsizetype i = 0; i < count; ++i) {
            if (full[i])
                continue;
            // The speaker at hand is itself counted in open, so the division is never by zero. For
            // 80 and 0 with target 60 the first is held at 100; the second round has no shares
            // left, and the silent speaker takes the remaining 20.
            moved[i] = shares > 0 ? volumes[i] * left / shares : left / double(open);
            if (moved[i] > 100) {
                moved[i] = 100;
                full[i] = true;
                capped = true;
            }
        }
    }
    // The units the whole parts miss go to the largest fractions.
    QList<qint64> whole(count);
    QList<qsizetype> order(count);
    qint64 sum = 0;
    for (qsizetype i = 0; i < count; ++i) {
        whole[i] = qint64(std::floor(moved[i]));
        sum += whole[i];
    }
    std::iota(order.begin(), order.end(), 0);
    // The stable sort settles equal fractions by speaker order: 10.5 and 10.5 become 11 and 10,
    // the same way each time.
    std::stable_sort(order.begin(), order.end(),
        [&](qsizetype a, qsizetype b) { return moved[a] - double(whole[a]) > moved[b] - double(whole[b]); });
    // For 36 and 20 with target 41 the exact values are about 52.71 and 29.29. Their whole parts
    // add up to 81 of 82, so the one missing unit goes to the first, which gives 53 and 29.
    for (qsizetype i = 0, missing = qsizetype(std::llround(total) - sum); i < missing && i < count; ++i)
        ++whole[order[i]];
    return whole;
}
} // namespace

QList<SonosFavorite> HouseSession::demoFavorites()
{
    const QString apple = QStringLiteral("Apple Music");
    return {
        demoFavorite(QStringLiteral("fav-night"), QStringLiteral("Night Window"), kDemoArtist, std::nullopt, apple),
        demoFavorite(QStringLiteral("fav-glass"), QStringLiteral("Glass House"), kDemoArtist, std::nullopt, apple),
        demoFavorite(QStringLiteral("fav-juniper-station"), kDemoArtist + QStringLiteral(" & Similar Artists"),
            kDemoArtist, std::nullopt, apple),
        demoFavorite(QStringLiteral("fav-spotify"), QStringLiteral("Morning Mix"), QStringLiteral("Everyday favorites"),
            QStringLiteral("9"), QStringLiteral("Spotify")),
        demoFavorite(QStringLiteral("fav-favorites-mix"), QStringLiteral("Favorites Mix"), QStringLiteral("Made for you"),
            std::nullopt, apple),
        demoFavorite(QStringLiteral("fav-beethoven"), QStringLiteral("Beethoven: Symphony No. 7"),
            QStringLiteral("Ludwig van Beethoven · Northbridge Symphony Orchestra"), std::nullopt, apple),
        demoFavorite(QStringLiteral("fav-bach"), QStringLiteral("Bach: The Well-Tempered Clavier"),
            QStringLiteral("Johann Sebastian Bach · Piano"), std::nullopt, apple),
        demoFavorite(QStringLiteral("fav-mozart"), QStringLiteral("Mozart: Piano Concerto No. 21"),
            QStringLiteral("Wolfgang Amadeus Mozart · Piano & orchestra"), std::nullopt, apple),
        demoFavorite(QStringLiteral("fav-radio"), QStringLiteral("Radio Three"), QStringLiteral("Live radio"),
            QStringLiteral("254"), QStringLiteral("TuneIn")),
    };
}

void HouseSession::loadDemo()
{
    StateBatch batch(*this);
    setPreview(true);
    m_quickPicks->selectHousehold(QStringLiteral("demo"));
    m_appleMusicBridge->selectHousehold(QStringLiteral("demo"));
    m_sonosBrowse->selectHousehold(QStringLiteral("demo"));
    setPhase(Phase::ready);
    setHouseholdName(QStringLiteral("Home"));
    auto player = [](QString id, QString name) {
        SonosPlayer speaker;
        speaker.id = std::move(id);
        speaker.name = std::move(name);
        return speaker;
    };
    setPlayers({player(QStringLiteral("living"), QStringLiteral("Living Room")),
        player(QStringLiteral("kitchen"), QStringLiteral("Kitchen")),
        player(QStringLiteral("bedroom"), QStringLiteral("Bedroom"))});
    SonosGroup downstairs;
    downstairs.id = QStringLiteral("downstairs");
    downstairs.name = QStringLiteral("Living Room");
    downstairs.coordinatorId = QStringLiteral("living");
    downstairs.playbackState = kPlayingState;
    downstairs.playerIds = {QStringLiteral("living"), QStringLiteral("kitchen")};
    SonosGroup bedroom;
    bedroom.id = QStringLiteral("bedroom-group");
    bedroom.name = QStringLiteral("Bedroom");
    bedroom.coordinatorId = QStringLiteral("bedroom");
    bedroom.playbackState = QStringLiteral("PLAYBACK_STATE_IDLE");
    bedroom.playerIds = {QStringLiteral("bedroom")};
    setGroups({downstairs, bedroom});
    setActiveGroupID(QStringLiteral("downstairs"));
    setCanSkip(true);
    setCanSkipBack(true);
    setCanSeek(true);
    setPlayerVolumes({{QStringLiteral("living"), 36.0}, {QStringLiteral("kitchen"), 20.0}, {QStringLiteral("bedroom"), 12.0}});
    // Needs the groups, the active room and the speaker volumes, so it comes after all three: 36
    // and 20 show as 28.
    showPreviewRoomVolume();
    setFavorites(demoFavorites());
    SonosPlaylist evening;
    evening.id = QStringLiteral("evening");
    evening.name = QStringLiteral("Evening");
    evening.trackCount = 12;
    setSonosPlaylists({evening});
    // The numbers are duration and position in milliseconds: the first track lasts 3:34 and starts
    // 48 seconds in.
    setPreviewQueue({{QStringLiteral("Night Window"), kDemoArtist, QStringLiteral("Apple Music"), 214000, 48000},
        {QStringLiteral("Glass House"), kDemoArtist, QStringLiteral("Apple Music"), 186000, 0}});
    // The queue alone does not change what is shown; the first track has to be applied as well.
    apply(m_preview.queue.first());
    setIsPlaying(true);
    startClock();
}

// Earlier connection work and start-up are dealt with before loadDemo, so that those calls do not
// act on the state and the clock that it sets up.
void HouseSession::previewController()
{
    StateBatch batch(*this);
    invalidateConnectionWork();
    stopStartUp();
    loadDemo();
}

// Returns at once outside preview, since the steps below would empty a real house and sign it out.
void HouseSession::leavePreview()
{
    if (!m_demo)
        return;
    StateBatch batch(*this);
    invalidateConnectionWork();
    setPreview(false);
    if (m_clockTask)
        m_clockTask.cancel();
    setPreviewQueue({});
    emptyHouse();
    setPhase(Phase::signedOut);
}

void HouseSession::advanceDemo()
{
    if (!m_isPlaying || m_durationMillis <= 0)
        return;
    // Matches the 500 ms sleep in runClock; if one changes, the other must too, or the demo runs
    // fast or slow. From 213500 the step reaches 214000, the end of the first track, and the next
    // one is asked for.
    setPositionMillis(m_positionMillis + 500);
    if (m_positionMillis >= m_durationMillis) {
        setPositionMillis(0);
        skip(SkipDirection::next);
    }
}

void HouseSession::apply(const DemoTrack &track)
{
    StateBatch batch(*this);
    setTitle(track.title);
    setArtist(track.artist);
    setServiceName(track.service);
    setArtwork(std::nullopt);
    setDurationMillis(track.duration);
    setPositionMillis(track.position);
}

// Averages only the speakers whose volume is known; if there are none, the shown volume stays as
// it was instead of dropping to 0.
void HouseSession::showPreviewRoomVolume()
{
    const SonosGroup *room = group(m_activeGroupID);
    if (!room)
        return;
    double sum = 0;
    int count = 0;
    for (const QString &speaker : room->playerIds) {
        const auto volume = m_playerVolumes.constFind(speaker);
        if (volume != m_playerVolumes.constEnd()) {
            sum += *volume;
            ++count;
        }
    }
    // A group's volume is a whole number, as the speakers report it.
    if (count > 0)
        setVolume(std::round(sum / count));
}

void HouseSession::setPreviewRoomVolume(const QString &groupID, double volume)
{
    const SonosGroup *room = group(groupID);
    if (!room)
        return;
    // Both lists are filled together, so index i means the same speaker in speakers, volumes and
    // moved. A speaker without a known volume is left out of the sharing and gets none.
    QStringList speakers;
    QList<double> volumes;
    for (const QString &speaker : room->playerIds) {
        const auto found = m_playerVolumes.constFind(speaker);
        if (found != m_playerVolumes.constEnd()) {
            speakers.append(speaker);
            volumes.append(*found);
        }
    }
    StateBatch batch(*this);
    const QList<qint64> moved = groupVolumes(volumes, volume);
    auto all = m_playerVolumes;
    for (qsizetype i = 0; i < speakers.size(); ++i)
        all.insert(speakers.at(i), double(moved.at(i)));
    setPlayerVolumes(all);
    // The shown volume comes from what the speakers were given, not from the value asked for: two
    // speakers at 40.6 add up to 81 whole units, an average of 40.5, which shows as 41.
    if (m_activeGroupID == groupID)
        showPreviewRoomVolume();
}
