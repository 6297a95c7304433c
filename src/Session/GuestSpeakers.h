#pragma once

#include "Platform/Clock.h"
#include "Platform/Tasks.h"
#include "Sonos/SonosModels.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class HttpTransport;

// The speakers of a house on the local network as the guest session's writes
// and reads reach them: who a room's speakers are and where, a volume or a
// mute written to them one after another, what they did not take and the
// note that says so, the reads that show what they hold, and the search for
// a house, a room or a speaker that stopped answering where it was known.
//
// It holds no house of its own: it reads the one the session holds, and asks
// the session to read it again from the network. Main thread only.
class GuestSpeakers {
public:
    // A speaker and its address; an empty host is a speaker without one.
    struct Speaker {
        QString id;
        QString host;
        bool operator==(const Speaker &) const = default;
    };
    using Speakers = QList<Speaker>;

    // The house as the session holds it now.
    struct House {
        QList<SonosGroup> groups;
        QList<SonosPlayer> players;
        QHash<QString, QString> hosts; // by speaker id
    };

    // What a write asks of each speaker: a volume or a mute.
    struct Ask {
        std::optional<qint64> volume;
        std::optional<bool> muted;
    };
    struct Write {
        Ask ask;
        // A volume of its own for some speakers, in place of `ask.volume`.
        QHash<QString, qint64> volumes;
        // The room whose speakers these are, or none for one speaker.
        std::optional<QString> room;
        Speakers speakers;
        // The first speaker that does not take it, also once the house was
        // read again for it, ends the run; the rest are not asked. Otherwise
        // a speaker without an address is passed over.
        bool endsAtMiss = false;
        // Said when some speaker has not taken it in the end, while
        // `mayTell` holds.
        QString note;
        // The write is still the one to make: between speakers and after
        // every await (a later write overtakes it, a new connection ends it).
        std::function<bool()> current;
        std::function<bool()> mayTell;
        // The wait for a read of the house, and the requests.
        CancelToken wait;
        CancelToken requests;
    };
    struct Written {
        // Every speaker took it, and the write is still current.
        bool complete = false;
        // The speakers that took it.
        QStringList taken;
    };

    // One speaker's reading.
    struct Reading {
        QString speaker;
        std::optional<qint64> volume;
        std::optional<bool> muted;
    };

    // What a conversation lowering reached: the room's volume before it,
    // the volume it lowered to, the speakers it lowered and, where it
    // differs from the room's, what each held before.
    struct Lowering {
        double original = 0;
        double lowered = 0;
        QSet<QString> reached;
        QHash<QString, double> originals;
        double originalOf(const QString &speaker) const { return originals.value(speaker, original); }
    };

    // Shows volumes in the speakers' rows.
    using Rows = std::function<void(const QHash<QString, qint64> &)>;

    // What the session gives: the network, the clock, the house it holds,
    // and where the outcome shows.
    struct Wiring {
        std::shared_ptr<HttpTransport> transport;
        Clock *clock = nullptr;
        // Every task runs under it; cancelled when the session goes.
        CancelToken lifetime;
        std::function<House()> house;
        // Reads the house from the network and applies it (with the chosen
        // room's playback); cancelled with its token.
        std::function<QCoro::Task<void>(CancelToken)> readHouse;
        // A read of the house is under way (started by anyone).
        std::function<bool()> readingHouse;
        // The house may be looked for now: guest mode, no preview.
        std::function<bool()> looking;
        // A regrouping runs: it reads the house itself when it ends.
        std::function<bool()> regrouping;
        // Returns what shows volumes in the speakers' rows from now on,
        // each unless that speaker's own volume was edited since.
        std::function<Rows()> rows;
        std::function<std::optional<QString>()> note;
        std::function<void(const std::optional<QString> &)> setNote;
        // The note of a failed read of the room is up; forgetting it.
        std::function<bool()> readNoteShown;
        std::function<void()> forgetReadNote;
    };

    explicit GuestSpeakers(Wiring wiring);
    GuestSpeakers(const GuestSpeakers &) = delete;
    GuestSpeakers &operator=(const GuestSpeakers &) = delete;

    // The speakers of `room` with their addresses: the coordinator first
    // (at its own address, else one known under a longer or shorter form of
    // its id), each address once; a speaker without an address is listed
    // with an empty host.
    Speakers speakersOf(const SonosGroup &room) const;
    Speakers speakersOf(const std::optional<QString> &roomID) const;
    // The address of a room's coordinator, or none.
    std::optional<QString> coordinatorHost(const std::optional<QString> &roomID) const;
    // The speakers of the house that have an address, in its order.
    Speakers withAddresses() const;

    // Writes each speaker in turn. Those that do not take it get it once
    // more where a read of the house finds them at another address; those
    // that still miss it are remembered with what they were asked, the note
    // goes up, the house is looked for while they answer nowhere and, for a
    // room, the room's speakers are read again. Each speaker that took it
    // shows the written volume in its row.
    QCoro::Task<Written> write(Write write);
    // Kinds of room write that a later one of the same kind in the same
    // room overtakes.
    enum class Kind { groupVolume, mute };
    // Starts `write` to its room's speakers as the latest of its kind there,
    // while `lasts` holds.
    void startRoomWrite(Kind kind, Write write, std::function<bool()> lasts);
    // A write of `kind` to `room` is on its way.
    bool writing(Kind kind, const QString &room) const;

    // Reads the mute, and with `volumes` the volume, of each speaker at once.
    QCoro::Task<QList<Reading>> read(Speakers speakers, bool volumes, CancelToken token);
    // A room is muted when every speaker that answers says so; none when no
    // speaker answers.
    static std::optional<bool> roomMuted(const QList<Reading> &readings);
    // Shows the volumes read through `rows` (made before the read began);
    // what each speaker holds settles what it missed, and a speaker that
    // answers is no longer looked for.
    void apply(const QList<Reading> &readings, const Rows &rows);
    // What shows volumes in the rows from now on (see Wiring::rows).
    Rows rowsFromNow() const { return m_wiring.rows(); }

    // Some of `speakers` miss a write.
    bool missesAmong(const Speakers &speakers) const;
    // After a read of `speakers`: while some of them still miss a write,
    // its note is up (in place of none, of a failed read's note or of
    // another such note); else, once no speaker of the house misses a
    // write any more, the note that said so goes.
    void showMisses(const Speakers &speakers);
    // The note of a missed write is up while some speaker still misses it.
    bool missNoteShown() const;
    // After a new reading of the house: a speaker no longer in it, or no
    // longer in the room whose write it missed, misses nothing.
    void houseApplied();

    // Finding the house again. While the chosen room cannot be reached, the
    // house cannot be found or a speaker that missed a write answers
    // nowhere, the house is read again: at once (after a pause when a read
    // of the house is under way, as it will tell), then after pauses that
    // grow to half a minute, one read at a time. A speaker found at another
    // address gets there the write it missed. What the reads found starts
    // it or ends it:
    void roomUnreachable();
    void roomAnswered();
    enum class HouseState { found, lost, lostUntilRoomAnswers };
    void houseRead(HouseState state);
    bool roomIsUnreachable() const { return m_search.roomUnreachable; }

    // Conversation lowerings. What a lowering of `room` from `roomVolume`
    // to `target` will restore: the room's volume, and after a lowering that
    // reached only some speakers, what those held before it (while they
    // still hold what it set) and what the others hold now (read from them;
    // `shown` for one that does not answer).
    QCoro::Task<Lowering> beforeLowering(
        QString room, double roomVolume, double target, QHash<QString, double> shown, CancelToken token);
    // The lowering reached the speakers `reached`: when the room is in
    // conversation mode now (`recorded`), the volumes to restore are kept
    // where they differ from the room's; else those of the speakers reached
    // are kept beside what an earlier lowering reached.
    void lowered(const QString &room, const Lowering &before, const QStringList &reached, bool recorded);
    // What a lowering of `room` kept, until the room is restored.
    std::optional<Lowering> lowering(const QString &room) const;
    void forgetLowering(const QString &room);

    // Forgets what speakers missed, the lowerings and the search: a new
    // connection.
    void reset();

private:
    // Once no speaker of the house misses a write any more, the note that
    // said so goes.
    void settleMisses();
    // Starts the search while something is lost.
    void keepLooking();
    // The running read of the house, else a new one.
    TaskHandle<void> readHouseOnce();

    struct Miss {
        Ask ask;
        // The room whose write it missed; a speaker that leaves it misses
        // nothing any more. None for a write to the speaker alone.
        std::optional<QString> room;
        QString note;
        // The search sends it again where it finds the speaker at another
        // address; not so for a write that a miss ends, which failed as a
        // whole.
        bool sentAgain = true;
        // Where it was tried last, and whether it has answered since.
        QString host;
        bool answered = false;
        quint64 order = 0; // later misses have higher numbers
    };
    struct Search {
        TaskHandle<void> read;  // the running re-read of the house
        TaskHandle<void> turns; // the re-reads while something is lost
        bool searching = false; // `turns` runs
        int turn = 0;           // re-reads since all was last found
        // The last read of the chosen room found no address or no answer.
        bool roomUnreachable = false;
        // The last read of the house found none of it (when that happened
        // while the room could not be reached, the room's next reading finds
        // the house as well).
        HouseState house = HouseState::found;
    };

    QCoro::Task<bool> send(Ask ask, QString host, CancelToken token);
    // The speakers of `missed` under the addresses tried: the house is read
    // again and the write goes once more to each that is still in the room
    // (the house, for one speaker) under another address. Answers those that
    // still miss it, all of them when the house was not read again.
    QCoro::Task<Speakers> writeAgainWhereMoved(Write write, Speakers missed, QStringList *taken);
    // Where the house read by the search finds a speaker that missed a write
    // at another address, the write goes there.
    QCoro::Task<void> writeMissesWhereMoved(CancelToken token);
    std::optional<QString> hostIn(const House &house, const std::optional<QString> &room, const QString &speaker) const;
    static Ask askOf(const Write &write, const QString &speaker);
    void taken(const QString &speaker, const Ask &ask, const Rows &rows);
    void missed(const Speaker &speaker, const Write &write);
    void putUpMissNote();
    bool lost() const;
    QCoro::Task<void> lookWhileLost(CancelToken token);

    Wiring m_wiring;
    QHash<QString, Miss> m_misses;
    quint64 m_missCount = 0;
    std::optional<QString> m_missNote;
    Search m_search;
    QHash<QString, Lowering> m_lowerings;
    LatestTaskPerKey<QString> m_groupVolumeWrites;
    LatestTaskPerKey<QString> m_muteWrites;
};
