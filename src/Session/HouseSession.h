#pragma once

#include "Platform/AssignIfChanged.h"
#include "Platform/Clock.h"
#include "Platform/Tasks.h"
#include "Sonos/AppleMusicAction.h"
#include "AppleMusic/AppleSonosResolution.h"
#include "Sonos/AppleSonosIdentity.h"
#include "Session/GuestSpeakers.h"
#include "Session/LocalBassConnection.h"
#include "Sonos/AppleMusicDirect.h"
#include "Sonos/GuestHouse.h"
#include "Sonos/LocalHouseConnection.h"
#include "Sonos/SonosModels.h"

#include <QHash>
#include <QSet>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>

class AppleMusicSonosBridge;
class HttpTransport;
Q_MOC_INCLUDE("AppleMusic/AppleMusicSonosBridge.h")
Q_MOC_INCLUDE("Library/SonosBrowseModel.h")
Q_MOC_INCLUDE("Session/QuickPicksStore.h")
class KeyValueStore;
class QuickPicksStore;
class SonosAuthenticating;
class AppleMusicFramework;
class SonosBrowseModel;
class SonosClient;
class SonosRoomServing;

// Whether a house is loaded.
enum class Phase { signedOut, ready };

// The screen named by "-RoomwrightScreen" at launch.
enum class LibraryKind { rooms, music, news };

// One track of the preview queue.
struct DemoTrack {
    QString title;
    QString artist;
    QString service;
    qint64 duration = 0;
    qint64 position = 0;
};

struct HouseSessionDependencies {
    std::optional<LocalBassConnection> bassConnection;
    std::shared_ptr<SonosRoomServing> roomAPI;
    std::optional<LocalHouseConnection> localHouse;
    std::shared_ptr<SonosAuthenticating> auth;
    // The cloud client's transport, the clock, the settings and the launch
    // arguments, so that the session runs against fakes.
    std::shared_ptr<HttpTransport> transport;
    Clock *clock = nullptr;
    KeyValueStore *defaults = nullptr;
    std::optional<QStringList> arguments;
    // Loading Apple Music into a speaker's queue, and the Apple Music web API
    // request that resolves library items (by default the signed data
    // request of `appleMusic`, else of the application's Apple Music layer).
    std::optional<AppleMusicDirect> appleMusicDirect;
    AppleSonosResolution::Fetch appleMusicFetch;
    std::shared_ptr<AppleMusicFramework> appleMusic;
};

// The one observable session: the house, the chosen room, what plays there,
// volumes and bass, the Sonos library, the one-line note and the busy flags.
// Lives on the main thread; every command changes the observed state first
// and then runs as a main-thread task stamped with a request id, so a newer
// action overrules an older one without locks. Each observed field has its
// own change signal, emitted only when the value really changes.
class HouseSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QString householdName READ householdName NOTIFY householdNameChanged)
    Q_PROPERTY(QList<SonosGroup> groups READ groups NOTIFY groupsChanged)
    Q_PROPERTY(QList<SonosPlayer> players READ players NOTIFY playersChanged)
    Q_PROPERTY(std::optional<QString> activeGroupID READ activeGroupID WRITE setActiveGroupID NOTIFY activeGroupIDChanged)
    Q_PROPERTY(std::optional<QString> artistQueueProgress READ artistQueueProgress NOTIFY artistQueueProgressChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(QString artist READ artist NOTIFY artistChanged)
    Q_PROPERTY(QString serviceName READ serviceName NOTIFY serviceNameChanged)
    Q_PROPERTY(std::optional<QUrl> artwork READ artwork NOTIFY artworkChanged)
    Q_PROPERTY(qint64 positionMillis READ positionMillis NOTIFY positionMillisChanged)
    Q_PROPERTY(qint64 durationMillis READ durationMillis NOTIFY durationMillisChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(bool canSkip READ canSkip NOTIFY canSkipChanged)
    Q_PROPERTY(bool canSkipBack READ canSkipBack NOTIFY canSkipBackChanged)
    Q_PROPERTY(bool canSeek READ canSeek NOTIFY canSeekChanged)
    Q_PROPERTY(bool shuffle READ shuffle NOTIFY shuffleChanged)
    Q_PROPERTY(bool repeats READ repeats NOTIFY repeatsChanged)
    Q_PROPERTY(double volume READ volume WRITE setVolume NOTIFY volumeChanged)
    Q_PROPERTY(double bass READ bass NOTIFY bassChanged)
    Q_PROPERTY(bool muted READ muted NOTIFY mutedChanged)
    Q_PROPERTY(bool volumeFixed READ volumeFixed NOTIFY volumeFixedChanged)
    Q_PROPERTY(bool adjustingGroupVolume READ adjustingGroupVolume WRITE setAdjustingGroupVolume
            NOTIFY adjustingGroupVolumeChanged)
    Q_PROPERTY(QHash<QString, double> playerVolumes READ playerVolumes NOTIFY playerVolumesChanged)
    Q_PROPERTY(QHash<QString, bool> playerFixed READ playerFixed NOTIFY playerFixedChanged)
    Q_PROPERTY(bool findingBass READ findingBass NOTIFY findingBassChanged)
    Q_PROPERTY(std::optional<QString> bassNote READ bassNote NOTIFY bassNoteChanged)
    Q_PROPERTY(QList<SonosFavorite> favorites READ favorites NOTIFY favoritesChanged)
    Q_PROPERTY(QList<SonosPlaylist> sonosPlaylists READ sonosPlaylists NOTIFY sonosPlaylistsChanged)
    Q_PROPERTY(SonosBrowseModel *sonosBrowse READ sonosBrowse CONSTANT)
    Q_PROPERTY(QuickPicksStore *quickPicks READ quickPicks CONSTANT)
    Q_PROPERTY(AppleMusicSonosBridge *appleMusicBridge READ appleMusicBridge CONSTANT)
    Q_PROPERTY(bool changingConversation READ changingConversation NOTIFY changingConversationChanged)
    Q_PROPERTY(bool refreshingLibrary READ refreshingLibrary NOTIFY refreshingLibraryChanged)
    Q_PROPERTY(std::optional<QString> libraryNote READ libraryNote NOTIFY libraryNoteChanged)
    Q_PROPERTY(std::optional<QString> note READ note WRITE setNote NOTIFY noteChanged)
    Q_PROPERTY(bool sendingPlaybackCommand READ sendingPlaybackCommand WRITE setSendingPlaybackCommand
            NOTIFY sendingPlaybackCommandChanged)
    Q_PROPERTY(bool changingRooms READ changingRooms NOTIFY changingRoomsChanged)
    Q_PROPERTY(bool choosingRoom READ choosingRoom NOTIFY choosingRoomChanged)
    Q_PROPERTY(bool signingIn READ signingIn NOTIFY signingInChanged)
    Q_PROPERTY(bool isDiscovering READ isDiscovering NOTIFY isDiscoveringChanged)
    Q_PROPERTY(bool isBootstrapping READ isBootstrapping NOTIFY isBootstrappingChanged)
    Q_PROPERTY(bool isPreview READ isPreview NOTIFY isPreviewChanged)
    Q_PROPERTY(bool isGuest READ isGuest NOTIFY isGuestChanged)
    Q_PROPERTY(bool pollingEnabled READ pollingEnabled WRITE setPollingEnabled NOTIFY pollingEnabledChanged)
    Q_PROPERTY(std::optional<QString> householdID READ householdID NOTIFY householdIDChanged)
    Q_PROPERTY(std::optional<LibraryKind> opening READ opening CONSTANT)
    // Derived values, announced when a change of the state they follow
    // flips them.
    Q_PROPERTY(bool hasSonosConnection READ hasSonosConnection NOTIFY hasSonosConnectionChanged)
    Q_PROPERTY(bool canControlRooms READ canControlRooms NOTIFY canControlRoomsChanged)
    Q_PROPERTY(bool canAdjustBass READ canAdjustBass NOTIFY canAdjustBassChanged)
    Q_PROPERTY(QString bassDetail READ bassDetail NOTIFY bassDetailChanged)
    Q_PROPERTY(bool musicQueueBusy READ musicQueueBusy NOTIFY musicQueueBusyChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY canGoBackChanged)
    Q_PROPERTY(QString roomSelectionTitle READ roomSelectionTitle NOTIFY roomSelectionTitleChanged)
    Q_PROPERTY(bool conversationActive READ conversationActive NOTIFY conversationActiveChanged)
    Q_PROPERTY(std::optional<QString> newsHouseholdID READ newsHouseholdID NOTIFY newsHouseholdIDChanged)
public:
    using AppleMusicAction = ::AppleMusicAction;

    using Dependencies = HouseSessionDependencies;

    explicit HouseSession(bool demoMode, Dependencies dependencies = {}, QObject *parent = nullptr);
    ~HouseSession() override;

    // Observed state.
    Phase phase() const { return m_phase; }
    QString householdName() const { return m_house.name; }
    QList<SonosGroup> groups() const { return m_house.groups; }
    QList<SonosPlayer> players() const { return m_house.players; }
    std::optional<QString> activeGroupID() const { return m_activeGroupID; }
    void setActiveGroupID(const std::optional<QString> &id);
    std::optional<QString> artistQueueProgress() const { return m_artistQueue.progress; }
    QString title() const { return m_title; }
    QString artist() const { return m_artist; }
    QString serviceName() const { return m_serviceName; }
    std::optional<QUrl> artwork() const { return m_artwork; }
    qint64 positionMillis() const { return m_positionMillis; }
    qint64 durationMillis() const { return m_durationMillis; }
    bool isPlaying() const { return m_isPlaying; }
    bool canSkip() const { return m_canSkip; }
    bool canSkipBack() const { return m_canSkipBack; }
    bool canSeek() const { return m_canSeek; }
    bool shuffle() const { return m_shuffle; }
    bool repeats() const { return m_repeats; }
    double volume() const { return m_volume; }
    void setVolume(double volume);
    double bass() const { return m_bass; }
    bool muted() const { return m_muted; }
    bool volumeFixed() const { return m_volumeFixed; }
    bool adjustingGroupVolume() const { return m_adjustingGroupVolume; }
    void setAdjustingGroupVolume(bool adjusting);
    QHash<QString, double> playerVolumes() const { return m_playerVolumes; }
    QHash<QString, bool> playerFixed() const { return m_playerFixed; }
    bool findingBass() const { return m_findingBass; }
    std::optional<QString> bassNote() const { return m_bassNote; }
    QList<SonosFavorite> favorites() const { return m_house.favorites; }
    QList<SonosPlaylist> sonosPlaylists() const { return m_house.playlists; }
    SonosBrowseModel *sonosBrowse() const { return m_sonosBrowse; }
    QuickPicksStore *quickPicks() const { return m_quickPicks; }
    AppleMusicSonosBridge *appleMusicBridge() const { return m_appleMusicBridge; }
    bool changingConversation() const { return m_changingConversation; }
    bool refreshingLibrary() const { return m_refreshingLibrary; }
    std::optional<QString> libraryNote() const { return m_libraryNote; }
    std::optional<QString> note() const { return m_note; }
    void setNote(const std::optional<QString> &note);
    bool sendingPlaybackCommand() const { return m_sendingPlaybackCommand; }
    void setSendingPlaybackCommand(bool sending);
    bool changingRooms() const { return m_changingRooms; }
    bool choosingRoom() const { return m_choosingRoom; }
    bool signingIn() const { return m_signingIn; }
    bool isDiscovering() const { return m_isDiscovering; }
    bool isBootstrapping() const { return m_isBootstrapping; }

    // Derived values.
    bool canControlRooms() const;
    bool canAdjustBass() const;
    QString bassDetail() const;
    bool hasSonosConnection() const;
    bool musicQueueBusy() const;
    bool canGoBack() const;
    QString roomSelectionTitle() const;
    std::optional<LibraryKind> opening() const;
    bool isPreview() const { return m_demo; }
    bool isGuest() const { return m_guest; }
    bool pollingEnabled() const { return m_pollingEnabled; }
    std::optional<QString> localScope() const { return m_localScope; }
    std::optional<QString> householdID() const { return m_house.id; }
    // The clock every delay of the session and its panes runs on.
    Clock &clock() const { return m_clock; }

    // Start-up, sign-in and modes.
    QCoro::Task<void> bootstrap();
    QCoro::Task<void> connect();
    QCoro::Task<void> enterGuest();
    void signOut();
    QCoro::Task<void> refresh(CancelToken token = {});
    QCoro::Task<void> refreshRoomControls();
    void setPollingEnabled(bool enabled);
    void previewController();
    void leavePreview();

    // Reads.
    QCoro::Task<void> refreshPlayback(CancelToken token = {});

    // Transport.
    void toggle();
    enum class SkipDirection { previous, next };
    void skip(SkipDirection direction);
    void seek(double fraction);
    void toggleShuffle();
    void toggleRepeat();
    void choose(const QString &groupID);
    QCoro::Task<bool> groupRooms(QSet<QString> selection);

    // Volume, mute, conversation and bass.
    void commitGroupVolume();
    void setPlayerVolume(const QString &playerID, double volume);
    void toggleMute();
    QCoro::Task<void> toggleConversation();
    // The chosen room is in conversation mode.
    bool conversationActive() const;
    void setBass(double value);
    QCoro::Task<void> refreshBassControl();

    // Sonos favourites and playlists.
    QCoro::Task<void> refreshSonosLibrary(CancelToken token = {});
    // Ordered playback turns shuffle off in the room once the music is in.
    enum class PlaybackOrder { roomSettings, ordered };
    void play(const SonosFavorite &favorite, PlaybackOrder order);
    QCoro::Task<void> playFavorites(QList<SonosFavorite> favorites, PlaybackOrder order);
    enum class QueuePosition { next, end };
    void queueFavorite(const SonosFavorite &favorite, QueuePosition position);
    void play(const SonosPlaylist &playlist, const QString &action);

    // Apple Music.
    struct SpeakerTarget {
        QString host;
        QString coordinator;
    };
    using SongsLoader = std::function<QCoro::Task<QList<AppleSonosIdentity>>(CancelToken)>;
    QCoro::Task<void> playAppleMusic(AppleSonosIdentity identity, AppleMusicAction action);
    // A station, by its kind or by the Sonos favourite it is linked to: it
    // plays directly and is never shuffled or queued.
    bool isAppleMusicStation(const AppleSonosIdentity &identity) const;
    enum class SongOrder { listed, shuffled };
    void startAppleMusicSongs(SongOrder order, SongsLoader load);
    void cancelArtistQueue();
    QCoro::Task<SpeakerTarget> appleMusicTarget(QString groupID);

    // Morning news: the household that keys the schedules and a speaker's
    // confirmed address.
    std::optional<QString> newsHouseholdID() const;
    QCoro::Task<QString> newsHost(QString playerID);

    // The preview house's favourites.
    static QList<SonosFavorite> demoFavorites();

signals:
    void phaseChanged();
    void householdNameChanged();
    void groupsChanged();
    void playersChanged();
    void activeGroupIDChanged();
    void artistQueueProgressChanged();
    void titleChanged();
    void artistChanged();
    void serviceNameChanged();
    void artworkChanged();
    void positionMillisChanged();
    void durationMillisChanged();
    void isPlayingChanged();
    void canSkipChanged();
    void canSkipBackChanged();
    void canSeekChanged();
    void shuffleChanged();
    void repeatsChanged();
    void volumeChanged();
    void bassChanged();
    void mutedChanged();
    void volumeFixedChanged();
    void adjustingGroupVolumeChanged();
    void playerVolumesChanged();
    void playerFixedChanged();
    void findingBassChanged();
    void bassNoteChanged();
    void favoritesChanged();
    void sonosPlaylistsChanged();
    void changingConversationChanged();
    void refreshingLibraryChanged();
    void libraryNoteChanged();
    void noteChanged();
    void sendingPlaybackCommandChanged();
    void changingRoomsChanged();
    void choosingRoomChanged();
    void isDiscoveringChanged();
    void isBootstrappingChanged();
    void signingInChanged();
    void isPreviewChanged();
    void isGuestChanged();
    void pollingEnabledChanged();
    void householdIDChanged();
    void hasSonosConnectionChanged();
    void canControlRoomsChanged();
    void canAdjustBassChanged();
    void bassDetailChanged();
    void musicQueueBusyChanged();
    void canGoBackChanged();
    void roomSelectionTitleChanged();
    void conversationActiveChanged();
    void newsHouseholdIDChanged();
    // Fields whose type has no equality announce every write.
    void playbackClockChanged();
    void demoQueueChanged();
    void conversationVolumesChanged();

private:
    // Every write of a field goes through one of these two: a real change
    // announces the field (when it has a signal of its own) and then
    // re-derives the derived values.
    template <typename T>
    void assign(T &field, const T &value, void (HouseSession::*changed)())
    {
        if (!assignIfChanged(field, value))
            return;
        emit(this->*changed)();
        stateChanged();
    }
    template <typename T>
    void assign(T &field, const T &value)
    {
        if (assignIfChanged(field, value))
            stateChanged();
    }

    // The derived values as last announced. After each change of state they
    // are computed again and every one that flipped is announced; inside a
    // StateBatch that waits until the outermost batch ends, so a step that
    // writes several fields announces each derived value once, with its
    // final value.
    struct DerivedValues {
        bool hasSonosConnection = false;
        bool canControlRooms = false;
        bool canAdjustBass = false;
        QString bassDetail;
        bool musicQueueBusy = false;
        bool canGoBack = false;
        QString roomSelectionTitle;
        bool conversationActive = false;
        std::optional<QString> newsHouseholdID;
    };
    DerivedValues derivedValues() const;
    void stateChanged();
    void announceDerivedValues();
    class StateBatch {
    public:
        explicit StateBatch(HouseSession &session) : m_session(session) { ++m_session.m_batchDepth; }
        ~StateBatch()
        {
            if (--m_session.m_batchDepth == 0 && m_session.m_derivedStale)
                m_session.announceDerivedValues();
        }
        StateBatch(const StateBatch &) = delete;
        StateBatch &operator=(const StateBatch &) = delete;

    private:
        HouseSession &m_session;
    };

    // Small setters for the observed fields.
    void setPhase(Phase value) { assign(m_phase, value, &HouseSession::phaseChanged); }
    void setHouseholdName(const QString &value) { assign(m_house.name, value, &HouseSession::householdNameChanged); }
    void setGroups(const QList<SonosGroup> &value) { assign(m_house.groups, value, &HouseSession::groupsChanged); }
    void setPlayers(const QList<SonosPlayer> &value) { assign(m_house.players, value, &HouseSession::playersChanged); }
    void setTitle(const QString &value) { assign(m_title, value, &HouseSession::titleChanged); }
    void setArtist(const QString &value) { assign(m_artist, value, &HouseSession::artistChanged); }
    void setServiceName(const QString &value) { assign(m_serviceName, value, &HouseSession::serviceNameChanged); }
    void setArtwork(const std::optional<QUrl> &value) { assign(m_artwork, value, &HouseSession::artworkChanged); }
    void setPositionMillis(qint64 value) { assign(m_positionMillis, value, &HouseSession::positionMillisChanged); }
    void setDurationMillis(qint64 value) { assign(m_durationMillis, value, &HouseSession::durationMillisChanged); }
    void setIsPlaying(bool value) { assign(m_isPlaying, value, &HouseSession::isPlayingChanged); }
    void setCanSkip(bool value) { assign(m_canSkip, value, &HouseSession::canSkipChanged); }
    void setCanSkipBack(bool value) { assign(m_canSkipBack, value, &HouseSession::canSkipBackChanged); }
    void setCanSeek(bool value) { assign(m_canSeek, value, &HouseSession::canSeekChanged); }
    void setShuffle(bool value) { assign(m_shuffle, value, &HouseSession::shuffleChanged); }
    void setRepeats(bool value) { assign(m_repeats, value, &HouseSession::repeatsChanged); }
    void storeBass(double value) { assign(m_bass, value, &HouseSession::bassChanged); }
    void setMuted(bool value) { assign(m_muted, value, &HouseSession::mutedChanged); }
    void setVolumeFixed(bool value) { assign(m_volumeFixed, value, &HouseSession::volumeFixedChanged); }
    void setPlayerVolumes(const QHash<QString, double> &value) { assign(m_playerVolumes, value, &HouseSession::playerVolumesChanged); }
    void setPlayerFixed(const QHash<QString, bool> &value) { assign(m_playerFixed, value, &HouseSession::playerFixedChanged); }
    void setFindingBass(bool value) { assign(m_findingBass, value, &HouseSession::findingBassChanged); }
    void setBassNote(const std::optional<QString> &value) { assign(m_bassNote, value, &HouseSession::bassNoteChanged); }
    void setFavorites(const QList<SonosFavorite> &value) { assign(m_house.favorites, value, &HouseSession::favoritesChanged); }
    void setSonosPlaylists(const QList<SonosPlaylist> &value) { assign(m_house.playlists, value, &HouseSession::sonosPlaylistsChanged); }
    void setChangingConversation(bool value) { assign(m_changingConversation, value, &HouseSession::changingConversationChanged); }
    void setRefreshingLibrary(bool value) { assign(m_refreshingLibrary, value, &HouseSession::refreshingLibraryChanged); }
    void setLibraryNote(const std::optional<QString> &value) { assign(m_libraryNote, value, &HouseSession::libraryNoteChanged); }
    void setChangingRooms(bool value) { assign(m_changingRooms, value, &HouseSession::changingRoomsChanged); }
    void setChoosingRoom(bool value) { assign(m_choosingRoom, value, &HouseSession::choosingRoomChanged); }
    void setIsDiscovering(bool value) { assign(m_isDiscovering, value, &HouseSession::isDiscoveringChanged); }
    void setIsBootstrapping(bool value) { assign(m_isBootstrapping, value, &HouseSession::isBootstrappingChanged); }
    void setSigningIn(bool value) { assign(m_signingIn, value, &HouseSession::signingInChanged); }
    void setPreview(bool value) { assign(m_demo, value, &HouseSession::isPreviewChanged); }
    void setGuest(bool value) { assign(m_guest, value, &HouseSession::isGuestChanged); }
    void setHouseholdID(const std::optional<QString> &value) { assign(m_house.id, value, &HouseSession::householdIDChanged); }
    void setLocalScope(const std::optional<QString> &value) { assign(m_localScope, value); }
    void setGuestHosts(const QHash<QString, QString> &value) { assign(m_guestHosts, value); }
    void setBassTarget(const std::optional<QString> &host, const std::optional<QString> &groupID)
    {
        StateBatch batch(*this);
        assign(m_bassControl.host, host);
        assign(m_bassControl.groupID, groupID);
    }
    void setPlaybackClock(const PlaybackClock &value);
    // A new preview queue, played from its first track.
    void setPreviewQueue(const QList<DemoTrack> &queue);
    void setArtistQueueProgress(const std::optional<QString> &value)
    {
        assign(m_artistQueue.progress, value, &HouseSession::artistQueueProgressChanged);
    }
    void setConversationVolumes(const QHash<QString, std::pair<double, double>> &volumes);

    // Resets.
    void onActiveGroupChanged(const std::optional<QString> &previous);
    void invalidatePlaybackCommand();
    // Stamps a new playback command (a read in flight is dropped) and marks
    // it as being sent; returns its id.
    QUuid beginPlaybackCommand();
    void invalidateConnectionWork();
    // Ends a running start-up and renews the stamps that its last steps may
    // have taken.
    void stopStartUp();
    void clearNowPlaying();
    // Empties the house: no rooms, speakers, favourites, playlists or chosen
    // room, no household, the per-household stores and the conversation
    // volumes emptied, nothing playing.
    void emptyHouse();
    void resetBassControl();
    void resetArtistQueue();
    void groupMoved(const QString &oldID, const QString &newID);
    // The cloud sign-in has ended (the token was refused for good): the house
    // is closed and the note asks for a new sign-in.
    void signInEnded();
    // Everything of signOut() but telling the login object: no house, no
    // clock, no work of the old connection, signed out.
    void closeHouse();
    std::optional<QString> guestHost(const std::optional<QString> &groupID) const;
    // What the guest house's speakers read from the session and show in it.
    GuestSpeakers::Wiring guestWiring();
    const SonosGroup *group(const std::optional<QString> &groupID) const;
    void leaveGuestHouse();
    void emptyHouseholdStores();
    void chooseRoomAfterRefresh();
    QDateTime now() const { return m_clock.now(); }

    // Start-up, refresh and local house.
    QCoro::Task<void> startUp(CancelToken token);
    QCoro::Task<void> applyCloudHousehold(Household household, GroupsResponse reply, QUuid request, CancelToken token);
    QCoro::Task<bool> discoverLocalRooms(QUuid request, CancelToken token = {});
    void applyLocalHouse(const GuestHouse::Snapshot &snapshot);
    enum class GuestRefresh { roomsOnly, withPlayback };
    QCoro::Task<void> refreshGuestHouse(GuestRefresh scope, CancelToken token = {});
    void startDetachedPlaybackRead();

    // Polling clock.
    void startClock();
    QCoro::Task<void> runClock(CancelToken token);
    void advanceLive();

    // Preview mode.
    void loadDemo();
    void advanceDemo();
    void apply(const DemoTrack &track);
    // The chosen room's volume is its speakers' average.
    void showPreviewRoomVolume();
    // Moves the speakers of `groupID` so that their average is `volume`, as a
    // group's coordinator does.
    void setPreviewRoomVolume(const QString &groupID, double volume);

    // Reads.
    QCoro::Task<void> refreshGuestPlayback(CancelToken token = {});
    // The note of a guest read that found no address or no reply.
    static QString unreachableRoomNote();
    QCoro::Task<void> refreshPlaybackMetadata(QString groupID, QUuid request, CancelToken token);
    QCoro::Task<void> refreshPlaybackVolume(QString groupID, QUuid request, CancelToken token);
    QCoro::Task<void> refreshPlayerVolumes(QUuid request, CancelToken token = {});
    void apply(const PlaybackStatus &status);
    void apply(const PlaybackMetadata &metadata);
    void clearPlaybackReadNote();
    void stampPlaybackClock();

    // One stamped playback command: `send` carries it out; afterwards, while
    // its stamp is the newest, `sendingPlaybackCommand` is cleared, and while
    // its room is still chosen `finish` re-reads or sets the note (a
    // cancelled command ends without either).
    struct PlaybackCommand {
        // When the command lets go of `sendingPlaybackCommand`: whenever its
        // stamp is still the newest, or only while its room is also chosen.
        enum class Release { whileNewest, whileRoomChosen };
        QUuid stamp;
        QString room;
        Release release = Release::whileNewest;
        // The note is cleared as the command starts.
        bool clearsNote = false;
    };
    using CommandStep = std::function<QCoro::Task<void>(CancelToken)>;
    using CommandFinish = std::function<QCoro::Task<void>(std::exception_ptr failure, CancelToken)>;
    void startPlaybackCommand(PlaybackCommand command, CommandStep send, CommandFinish finish);
    // A cloud command whose failure says only "Try again." (while
    // `stillConcerned`, when given, holds); a cancelled one says nothing.
    void startCloudCommand(CommandStep send, std::function<bool()> stillConcerned = {});
    QCoro::Task<void> runPlaybackCommand(PlaybackCommand command, CommandStep send, CommandFinish finish,
        CancelToken token);

    // Transport.
    QString roomName(const QString &groupID) const;
    enum class SkipKind { restart, next, previous };
    QCoro::Task<void> sendSkip(SkipKind kind, std::optional<QString> guestHost, QString room, CancelToken token);
    void changePlayModes(std::optional<bool> shuffle, std::optional<bool> repeats, std::optional<bool> repeatOne);
    QCoro::Task<void> guestPlayMode(CancelToken token);

    QCoro::Task<bool> regroup(SonosGroup room, QSet<QString> selection, QUuid connection, CancelToken token);

    QCoro::Task<bool> isCoordinatorAt(QString playerID, QString host);
    QCoro::Task<void> playAppleMusicSongs(SongOrder order, SongsLoader load, CancelToken token);
    QCoro::Task<void> artistQueueAdvanced(
        AppleMusicDirect::Progress report, QString room, QUuid command, SongOrder order, CancelToken token);

    // Volume and bass tasks.
    QCoro::Task<void> sendPlayerVolume(QString playerID, QUuid edit, std::optional<QString> host, double volume,
        CancelToken token);
    // Whether the room took the volume, and the speakers that took it in
    // guest mode (also when others did not).
    struct RoomVolumeOutcome {
        bool changed = false;
        QStringList reached;
    };
    // `speakerVolumes` gives some speakers a volume of their own (guest
    // mode).
    QCoro::Task<RoomVolumeOutcome> setRoomVolume(
        double volume, QString groupID, QUuid request, QHash<QString, double> speakerVolumes = {});
    QCoro::Task<void> writeBass(QString room, QString host, int level, LatestTask::Run run);

    // What a house reading fills in; emptyHouse() empties it.
    struct House {
        std::optional<QString> id; // the cloud household; absent in guest and preview mode
        QString name;
        QList<SonosGroup> groups;
        QList<SonosPlayer> players;
        QList<SonosFavorite> favorites;
        QList<SonosPlaylist> playlists;
    };
    // The speaker that the bass control may change; resetBassControl()
    // forgets it.
    struct BassControl {
        // Each change's write and read-back, all to the speaker of `groupID`
        // (the room chosen when they started); resetBassControl() stops them.
        LatestTask writes;
        std::optional<QString> host;
        std::optional<QString> groupID;
        QUuid requestID = QUuid::createUuid();
        double confirmed = 0.5; // the last bass the speaker confirmed
    };
    // The running artist queue; resetArtistQueue() stops it.
    struct ArtistQueue {
        TaskHandle<void> task;
        QUuid taskID = QUuid::createUuid();
        bool started = false; // playback has started
        int queuedCount = 0;  // songs queued so far
        std::optional<QString> progress;
    };
    // The preview house's queue and the index of its current track.
    struct PreviewQueue {
        QList<DemoTrack> queue;
        int index = 0;
    };

    Phase m_phase = Phase::signedOut;
    House m_house;
    std::optional<QString> m_activeGroupID;
    ArtistQueue m_artistQueue;
    QString m_title;
    QString m_artist;
    QString m_serviceName;
    std::optional<QUrl> m_artwork;
    qint64 m_positionMillis = 0;
    qint64 m_durationMillis = 0;
    bool m_isPlaying = false;
    bool m_canSkip = false;
    bool m_canSkipBack = false;
    bool m_canSeek = false;
    bool m_shuffle = false;
    bool m_repeats = false;
    double m_volume = 20.0;
    double m_bass = 0.5;
    bool m_muted = false;
    bool m_volumeFixed = false;
    bool m_adjustingGroupVolume = false;
    QHash<QString, double> m_playerVolumes;
    QHash<QString, bool> m_playerFixed;
    BassControl m_bassControl;
    LocalBassConnection m_bassConnection;
    LocalHouseConnection m_localHouse;
    bool m_findingBass = false;
    std::optional<QString> m_bassNote;
    SonosBrowseModel *m_sonosBrowse = nullptr;
    QuickPicksStore *m_quickPicks = nullptr;
    AppleMusicSonosBridge *m_appleMusicBridge = nullptr;
    QHash<QString, std::pair<double, double>> m_conversationVolumes;
    bool m_changingConversation = false;
    bool m_refreshingLibrary = false;
    std::optional<QString> m_libraryNote;
    std::optional<QString> m_note;
    std::shared_ptr<SonosAuthenticating> m_auth;
    std::shared_ptr<SonosClient> m_api;
    std::shared_ptr<SonosRoomServing> m_roomAPI;
    std::optional<QUuid> m_activePlaybackRead;
    std::optional<QString> m_playbackReadNote;
    PlaybackClock m_playbackClock;
    TaskHandle<void> m_clockTask;
    // Each speaker's pending volume send and the id of its latest edit.
    QHash<QString, TaskHandle<void>> m_volumeTasks;
    QHash<QString, QUuid> m_playerVolumeEdits;
    bool m_demo = false;
    std::optional<QString> m_localScope;
    bool m_sendingPlaybackCommand = false;
    bool m_pollingEnabled = true;
    bool m_changingRooms = false;
    bool m_choosingRoom = false;
    bool m_guest = false;
    QHash<QString, QString> m_guestHosts;
    // Its speakers as writes and reads reach them, and the search for them.
    std::unique_ptr<GuestSpeakers> m_guestSpeakers;
    // Local discoveries and re-reads of the local house under way.
    int m_localHouseReads = 0;
    bool m_signingIn = false;
    bool m_isDiscovering = false;
    TaskHandle<void> m_bootstrapTask;
    bool m_isBootstrapping = false;
    PreviewQueue m_preview;
    // The chosen room's group moved and the session follows it: the same
    // room, so what it plays stays shown.
    bool m_followingMovedGroup = false;

    // Request stamps. Work notes the stamp it started under and drops its
    // outcome once a newer one replaced it:
    // - m_connectionID: everything tied to one connection (sign-in, sign-out
    //   and preview renew it): regrouping, the library reload, group volume
    //   sends and the room volume of conversation mode;
    // - m_loginID: the running sign-in;
    // - m_roomRefreshID: the house read (cloud or local) and the per-speaker
    //   volume reads it starts;
    // - m_playbackRefreshID: the chosen room's playback read;
    // - m_playbackCommandID: the playback command on its way (play, pause,
    //   skip, a favourite, a playlist, Apple Music, the artist queue);
    // - m_roomChoiceID: the room choice that clears `choosingRoom`;
    // - m_conversationRequestID: the conversation-mode change;
    // - m_bassControl.requestID: the bass read;
    // - m_artistQueue.taskID: the artist-queue task that clears its handle;
    // - m_playerVolumeEdits: each speaker's volume send and read-back.
    QUuid m_connectionID = QUuid::createUuid();
    QUuid m_loginID = QUuid::createUuid();
    QUuid m_roomRefreshID = QUuid::createUuid();
    QUuid m_playbackRefreshID = QUuid::createUuid();
    QUuid m_playbackCommandID = QUuid::createUuid();
    QUuid m_roomChoiceID = QUuid::createUuid();
    QUuid m_conversationRequestID = QUuid::createUuid();

    Clock &m_clock;
    std::shared_ptr<HttpTransport> m_transport;
    KeyValueStore *m_defaults = nullptr;
    AppleMusicDirect m_appleMusicDirect;
    AppleSonosResolution::Fetch m_appleMusicFetch;
    QStringList m_arguments;
    // How work learns that the session is gone. Every task the session
    // starts runs under this token, which the destructor cancels: an await
    // in flight ends with CancellationError and the task stops without
    // touching the session again (so a task checks the token, or lets the
    // error end it, after every await). A callback handed to an object that
    // may outlive the session (the cloud client's onGroupMoved) holds a
    // QPointer to it instead.
    CancelToken m_lifetime = CancelToken::create();

    DerivedValues m_derived;
    int m_batchDepth = 0;
    bool m_derivedStale = false;
};
