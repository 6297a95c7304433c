// The session's change signals: every property a view reads announces each
// real change of its value, derived values included, and nothing else.
#include "support/AsyncTest.h"
#include "support/SessionRig.h"

#include <QMetaProperty>
#include <QTest>

#include <functional>

namespace {

// Records, for every notifying property of a session, the value it shows at
// each of its change signals.
class SignalLog : public QObject {
    Q_OBJECT
public:
    // Notes the start value of each notifying property, then connects all their signals to one
    // slot. It has to be built after the session has reached its start state, or changes from
    // starting up would be counted as results of the tested action.
    explicit SignalLog(HouseSession &session) : m_session(session)
    {
        const QMetaObject *meta = session.metaObject();
        // The signals are known only as QMetaMethod values at run time, and the matching connect
        // overload wants the slot in the same form, so it is looked up by its signature. Renaming
        // changed() means changing this string too.
        const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("changed()"));
        // Starting at the offset leaves out properties inherited from base classes, such as
        // objectName of QObject.
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            if (!property.hasNotifySignal())
                continue;
            m_start.insert(property.name(), property.read(&session));
            // The signal's index is the key by which changed() finds the property. A second insert
            // under the same key would replace the first, so this log needs each property to have
            // a notify signal of its own.
            m_properties.insert(property.notifySignalIndex(), property);
            connect(&session, property.notifySignal(), this, slot);
        }
    }

    // The names are keys of a hash: a property announced three times appears once, and sorting
    // removes the hash's arbitrary order. Repeated signals are therefore left for faults() to
    // find.
    QStringList announced() const
    {
        QStringList names = m_seen.keys();
        names.sort();
        return names;
    }

    // Every announcement shows a value other than the one before it, and a
    // property that was not announced still has its first value.
    QStringList faults() const
    {
        QStringList faults;
        for (const QMetaProperty &property : m_properties) {
            const QString name = property.name();
            // Example with a volume that starts at 28: signals showing 40 and 40 give one fault
            // for the second; no signal at all and a present value of 40 give the other kind. The
            // final read also catches a change made after the last signal.
            QVariant last = m_start.value(name);
            for (const QVariant &value : m_seen.value(name)) {
                if (value == last)
                    faults.append(name + " announced without a change");
                last = value;
            }
            if (property.read(&m_session) != last)
                faults.append(name + " changed without a signal");
        }
        return faults;
    }

public slots:
    // senderSignalIndex() is meaningful only while a signal is calling this slot. The property is
    // read at that very moment, so a signal sent before the new value is in place records the old
    // value and shows up as a fault.
    void changed()
    {
        const QMetaProperty property = m_properties.value(senderSignalIndex());
        m_seen[property.name()].append(property.read(&m_session));
    }

private:
    HouseSession &m_session;
    QHash<int, QMetaProperty> m_properties;
    QHash<QString, QVariant> m_start;
    QHash<QString, QList<QVariant>> m_seen;
};

// signedOut leaves the session as it was made, preview makes it with the preview flag, and guest
// runs start-up with the guest argument before the log begins.
enum class Start { signedOut, preview, guest };

// The announced list is exact: a name too many fails the row just as a missing one does, though
// the order does not matter. prepare runs before the session is made, act after the log is
// attached.
struct Row {
    const char *name;
    Start start;
    std::function<void(HouseSession &)> act;
    QStringList announced;
    // Changes the scripted house before the session starts.
    std::function<void(SessionRig &)> prepare = {};
};

// Two local rooms on loopback addresses where nothing listens, so a request
// that leaves the session fails at once: "Hall" (A and B) and "Study" (C).
GuestHouse::Snapshot localHouse()
{
    GuestHouse::Snapshot house;
    house.players = {SessionRig::player("RINCON_A", "Hall speaker"), SessionRig::player("RINCON_B", "Hall sub"),
        SessionRig::player("RINCON_C", "Study speaker")};
    house.hosts = {{"RINCON_A", "127.0.0.251"}, {"RINCON_B", "127.0.0.252"}, {"RINCON_C", "127.0.0.253"}};
    house.groups = {SessionRig::group("RINCON_A:1", "Hall", {"RINCON_A", "RINCON_B"}),
        SessionRig::group("RINCON_C:2", "Study", {"RINCON_C"})};
    return house;
}

// The now-playing fields; a local reading has no service name.
const QStringList nowPlaying = {"artist", "canSeek", "canSkip", "canSkipBack", "durationMillis", "isPlaying",
    "positionMillis", "title"};
// Opening and leaving the preview share this list. The volume is not part of it, because opening
// changes it and leaving does not; the opening row adds it.
const QStringList previewHouse = QStringList{"activeGroupID", "bassDetail", "canAdjustBass", "canControlRooms",
    "canGoBack", "favorites", "groups", "hasSonosConnection", "householdName", "isPreview", "phase", "playerVolumes",
    "players", "roomSelectionTitle", "serviceName", "sonosPlaylists"} + nowPlaying;
// Used for finding the local house and for signing out of it. Finding adds isDiscovering, which
// goes on and off again during the search.
const QStringList guestHouse = QStringList{"activeGroupID", "canControlRooms", "canGoBack", "groups",
    "householdName", "isGuest", "newsHouseholdID", "phase", "players", "roomSelectionTitle"} + nowPlaying;

QStringList sorted(QStringList names)
{
    names.sort();
    names.removeDuplicates();
    return names;
}

// Built once and then left unchanged, because the data function hands out row numbers and the test
// looks up the same table by them.
const QList<Row> &rows()
{
    static const QList<Row> table = {
        {"choosing the other preview room", Start::preview, [](HouseSession &s) { s.choose("bedroom-group"); },
            {"activeGroupID", "householdName", "roomSelectionTitle", "volume"}},
        {"pausing the preview", Start::preview, [](HouseSession &s) { s.toggle(); }, {"isPlaying"}},
        {"writing the volume it has", Start::preview, [](HouseSession &s) { s.setVolume(28); }, {}},
        {"writing a new volume", Start::preview, [](HouseSession &s) { s.setVolume(40); }, {"volume"}},
        {"the same note twice", Start::preview,
            [](HouseSession &s) {
                s.setNote(QStringLiteral("Hello"));
                // This write changes nothing. A signal for it would leave the list of names as it
                // is, but faults() would report it.
                s.setNote(QStringLiteral("Hello"));
            },
            {"note"}},
        {"a gesture on the volume", Start::preview, [](HouseSession &s) { s.setAdjustingGroupVolume(true); },
            {"adjustingGroupVolume"}},
        {"muting the preview", Start::preview, [](HouseSession &s) { s.toggleMute(); }, {"muted"}},
        {"full bass", Start::preview, [](HouseSession &s) { s.setBass(1.0); }, {"bass", "bassDetail"}},
        {"the bass it has", Start::preview, [](HouseSession &s) { s.setBass(0.5); }, {}},
        {"a command on its way", Start::preview, [](HouseSession &s) { s.setSendingPlaybackCommand(true); },
            {"musicQueueBusy", "sendingPlaybackCommand"}},
        {"conversation mode", Start::preview, [](HouseSession &s) { awaitTask(s.toggleConversation()); },
            {"changingConversation", "conversationActive", "playerVolumes", "volume"}},
        {"stopping the polling", Start::preview, [](HouseSession &s) { s.setPollingEnabled(false); },
            {"pollingEnabled"}},
        {"leaving the preview", Start::preview, [](HouseSession &s) { s.leavePreview(); }, previewHouse},
        {"opening the preview", Start::signedOut, [](HouseSession &s) { s.previewController(); },
            previewHouse + QStringList{"volume"}},
        {"a sign-in that fails", Start::signedOut, [](HouseSession &s) { awaitTask(s.connect()); },
            {"note", "signingIn"},
            [](SessionRig &h) { h.auth->authorizeError = std::make_exception_ptr(std::runtime_error("no")); }},
        {"finding the local house", Start::signedOut, [](HouseSession &s) { awaitTask(s.enterGuest()); },
            guestHouse + QStringList{"isDiscovering"}},
        {"signing out of the local house", Start::guest, [](HouseSession &s) { s.signOut(); }, guestHouse},
        {"choosing the other local room", Start::guest,
            [](HouseSession &s) {
                // The wait belongs to the action: choosingRoom has to go on and off again, and the
                // new room's reading has to arrive, before the log is examined.
                s.choose("RINCON_C:2");
                QVERIFY(waitUntil([&] { return !s.choosingRoom(); }));
            },
            QStringList{"activeGroupID", "choosingRoom", "roomSelectionTitle"} + nowPlaying},
        // Back from 1 s into a track that has no previous one restarts it only
        // past 3 s, so seeking there offers going back.
        {"seeking past the restart point", Start::guest, [](HouseSession &s) { s.seek(0.5); },
            {"canGoBack", "positionMillis"},
            [](SessionRig &h) { h.scriptedNow->canSkipBack = false; }},
    };
    return table;
}
} // namespace

Q_DECLARE_METATYPE(Start)

class HouseSessionSignalsTest : public QObject {
    Q_OBJECT
private slots:
    void eachChangeAnnouncesWhatFlipped_data()
    {
        // Only the index passes through the data table; the functions of a row stay where they
        // are, so Row needs no metatype.
        QTest::addColumn<int>("row");
        for (int i = 0; i < rows().size(); ++i)
            QTest::newRow(rows().at(i).name) << i;
    }

    void eachChangeAnnouncesWhatFlipped()
    {
        QFETCH(int, row);
        const Row &test = rows().at(row);
        SessionRig h;
        h.scriptedHouse = localHouse();
        if (test.prepare)
            test.prepare(h);
        QStringList arguments{QStringLiteral("roomwright")};
        if (test.start == Start::guest)
            arguments.append(QStringLiteral("-RoomwrightGuest"));
        HouseSession &session = h.make({.preview = test.start == Start::preview, .arguments = arguments});
        // Polling is left on in the preview, where one row has to see it change from on to off.
        // Elsewhere a timed read could announce changes that the action did not cause.
        session.setPollingEnabled(test.start == Start::preview);
        if (test.start == Start::guest) {
            awaitTask(session.bootstrap());
            QVERIFY(session.isGuest());
            QVERIFY(h.settle());
            // Start-up goes on reading the chosen room after bootstrap has finished. Without this
            // wait the first reading could arrive after the log begins and be taken for an effect
            // of the action.
            QVERIFY(waitUntil([&] { return h.nowPlayingReads > 0 && h.transport->inFlight() == 0; }));
        }

        SignalLog log(session);
        test.act(session);
        QVERIFY(h.settle());
        // Faults come first, since they name the property and what went wrong, and since a
        // superfluous signal can leave the list of names correct.
        QCOMPARE(log.faults(), QStringList());
        QCOMPARE(log.announced(), sorted(test.announced));
    }
};

QTEST_GUILESS_MAIN(HouseSessionSignalsTest)
#include "tst_house_session_signals.moc"
