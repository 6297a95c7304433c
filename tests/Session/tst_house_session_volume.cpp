// Group and per-speaker volume, mute, the conversation volume and bass of the
// house session, against the fake Control API and fake speakers on loopback.
#include "support/AsyncTest.h"
#include "support/SessionRig.h"

#include <QJsonDocument>
#include <QStandardPaths>
#include <QTest>

#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

using namespace std::chrono_literals;

namespace {
const QString kLiving = QStringLiteral("RINCON_LIVING01400");
// Notes are compared whole, curly apostrophe included, so a change of wording in the session has
// to be made here as well.
const QString kBassFailed = QStringLiteral("Bass could not be changed. Check the speaker’s connection and retry.");
const QString kSameWiFi = QStringLiteral("Connect this device and your Sonos speaker to the same Wi-Fi, then retry.");

QString path(const QString &group, const QString &rest) { return SessionRig::groupPath(group, rest); }

// Parsing makes the comparison independent of spacing and key order. A body that is not a JSON
// object becomes an empty object, which then fails the comparison. Tests that pin the exact bytes
// use request.body instead.
QJsonObject body(const RecordedRequest &request) { return QJsonDocument::fromJson(request.body).object(); }

// The commands the fake Control API received on `path`.
QList<RecordedRequest> posts(SessionRig &rig, const QString &path)
{
    // requestsTo is asked by path alone, so the method is tested here; a GET of the same path
    // would otherwise be counted as a command.
    QList<RecordedRequest> found;
    for (const auto &request : rig.api.server().requestsTo(path)) {
        if (request.method == "POST")
            found.append(request);
    }
    return found;
}

// Gives one entry for each call, in the order the speaker got them, as the text that was sent. A
// call the speaker refused is in the list too, so the length shows how often it was asked, not how
// often it obeyed.
QStringList soapValues(const FakeSpeaker &speaker, const QString &action, const QString &argument)
{
    QStringList values;
    for (const auto &call : speaker.callsOf(action))
        values.append(call.argument(argument));
    return values;
}

// The result has the type of session.note(), so a missing note simply compares unequal and nobody
// has to unwrap it. The literals hold curly apostrophes, hence the decoding from UTF-8.
std::optional<QString> text(const char *value) { return QString::fromUtf8(value); }

// The room of the guest house that `coordinator` leads.
std::optional<SonosGroup> roomLedBy(const HouseSession &session, const FakeSpeaker &coordinator)
{
    // The tests do not know the ids the session gives to guest rooms, so they look a room up by
    // its coordinator. The group is returned as a copy, which stays usable after the session has
    // read its rooms again. Callers must check for nullopt before they use the id.
    for (const SonosGroup &group : session.groups()) {
        if (group.coordinatorId == coordinator.id())
            return group;
    }
    return std::nullopt;
}

// A room control pressed twice, the second press made while the first one's
// request to a speaker still waits for its answer.
enum class Control { mute, groupVolume, bass };
// What the speaker does with that first request.
enum class FirstRequest { takenAtOnce, takenAsAnswered, refused };

// The speaker's answer to the first `action` it gets waits for `gate`; by
// then it has taken the change, takes it as it answers, or refuses it. Later
// calls are answered at once.
void holdFirst(FakeSpeaker &speaker, const QString &action, FirstRequest first, std::shared_ptr<ReplyHold> gate)
{
    // The flag is on the heap because the override is stored in the speaker and runs long after
    // this function has returned. Copies of the lambda share the one flag, so only one call can
    // count as the first.
    auto held = std::make_shared<bool>(false);
    speaker.overrideAction(action, [&speaker, action, first, gate, held](const SoapCall &call) {
        // The exchange sets the flag and gives back its old value: false for the first call, which
        // goes on to the scripted part below, and true for each later one, which is answered
        // normally at once.
        if (std::exchange(*held, true))
            return speaker.defaultReply(call);
        ScriptedReply reply;
        switch (first) {
        case FirstRequest::takenAtOnce:
            reply = speaker.defaultReply(call);
            break;
        case FirstRequest::takenAsAnswered:
            // defaultReply is what changes the speaker's state, so here it is put off until the
            // gate opens and the answer is built by hand. The call is captured by value since the
            // reference is gone by then; the speaker is captured by reference and has to outlive
            // the gate.
            gate->hold([&speaker, call] { speaker.defaultReply(call); });
            reply = FakeSpeaker::soapReply(GuestHouse::renderingControl, action, {});
            break;
        case FirstRequest::refused:
            // defaultReply is not called in this case, so the speaker's state stays as it was
            // while the caller gets a SOAP fault.
            reply = FakeSpeaker::fault(501);
            break;
        }
        // The three cases differ only in when the state changes. The answer itself waits for the
        // gate in each of them.
        return reply.heldBy(gate);
    });
}

// A write of the chosen room to its speakers in guest mode.
enum class RoomWrite { groupVolume, conversation, mute };

// A scripted guest house of one room, "hub-room" ("Hub"), led by "RINCON_HUB"
// and listing its speakers in the order given; `hosts` gives each speaker id
// the fake speaker that answers for it (none: no address). Reads go to the
// speakers.
struct HubHouse {
    SessionRig rig;
    // These pointers do not own the speakers; rig.speakers does. A test calls add for its speakers
    // first, then boot once, then write.
    QList<FakeSpeaker *> fakes;

    FakeSpeaker &add(const QString &id)
    {
        // Each speaker is held by a unique_ptr, so the references handed out and the pointers in
        // fakes stay valid when the list grows.
        rig.speakers.push_back(std::make_unique<FakeSpeaker>(id, QStringLiteral("Hub")));
        FakeSpeaker &speaker = *rig.speakers.back();
        // 30 lies above the 12 that conversation mode lowers to and differs from the 40 of the
        // group volume write, so each of the volume writes is a real change.
        speaker.state.volume = 30;
        fakes.append(&speaker);
        return speaker;
    }

    HouseSession &boot(const QStringList &order, const QHash<QString, FakeSpeaker *> &hosts)
    {
        for (FakeSpeaker *speaker : std::as_const(fakes)) {
            // A QVERIFY would expand to a plain return, which does not compile in a function that
            // returns a reference, so a failure is thrown. The speakers must be started before
            // their host() is read below.
            if (!speaker->start())
                throw std::runtime_error("no loopback address left");
        }
        // An id that is in `order` but has no entry in `hosts` becomes a speaker that is listed in
        // the room and has no address.
        GuestHouse::Snapshot house;
        for (const QString &id : order)
            house.players.append(SessionRig::player(id, id));
        house.groups = {SessionRig::group(
            QStringLiteral("hub-room"), QStringLiteral("Hub"), order, QStringLiteral("PLAYBACK_STATE_PLAYING"))};
        // The coordinator is named by this short id whatever the fake speaker is called. A test
        // can therefore know the address under "RINCON_HUB01400" and still have the room led by
        // "RINCON_HUB".
        house.groups.first().coordinatorId = QStringLiteral("RINCON_HUB");
        // Two ids may point to the same fake speaker; they then get the same host, as two speakers
        // answering at one address.
        for (auto it = hosts.cbegin(); it != hosts.cend(); ++it)
            house.hosts.insert(it.key(), it.value()->host());
        // The house and the read mode are set before boot, because booting already reads them.
        rig.scriptedHouse = house;
        rig.readsGoToSpeakers = true;
        HouseSession &session = rig.boot({.guest = true});
        rig.settle();
        // What the speakers were asked while booting is forgotten, so the tests count only the
        // calls of the write itself.
        for (FakeSpeaker *speaker : std::as_const(fakes))
            speaker->clearCalls();
        return session;
    }

    // Only the conversation toggle gives a task to wait for. The group volume and the mute merely
    // start their requests, so settle lets those finish before the caller counts calls.
    void write(HouseSession &session, RoomWrite write)
    {
        switch (write) {
        case RoomWrite::groupVolume:
            session.setVolume(40);
            session.commitGroupVolume();
            break;
        case RoomWrite::conversation:
            awaitTask(session.toggleConversation());
            break;
        case RoomWrite::mute:
            session.toggleMute();
            break;
        }
        rig.settle();
    }

    // The conversation volume and the group volume reach a speaker as the same action, SetVolume,
    // so a test tells them apart by the value sent or by the session's state.
    static QString action(RoomWrite write) { return write == RoomWrite::mute ? "SetMute" : "SetVolume"; }

    // A test's rows: each of the writes.
    static void everyWrite()
    {
        QTest::addColumn<RoomWrite>("write");
        QTest::newRow("group volume") << RoomWrite::groupVolume;
        QTest::newRow("conversation volume") << RoomWrite::conversation;
        QTest::newRow("mute") << RoomWrite::mute;
    }
};
} // namespace

// The macro specialises a Qt template, so it has to stand outside the unnamed namespace that holds
// the enums. It lets them be used as columns of test data.
Q_DECLARE_METATYPE(Control)
Q_DECLARE_METATYPE(FirstRequest)
Q_DECLARE_METATYPE(RoomWrite)

class HouseSessionVolumeTest : public QObject {
    Q_OBJECT
private slots:
    void roomControlsRereadTheGroupsAndEverySpeaker()
    {
        SessionRig rig;
        QVERIFY(rig.startCloud());
        auto &session = rig.boot();
        // The volumes and the third room are put in after boot, so the values checked below can
        // only have come from the refresh.
        rig.api.playerVolumes[kLiving] = QJsonObject{{"volume", 55}};
        rig.api.playerVolumes["RINCON_KITCHEN01400"] = QJsonObject{{"volume", 33}, {"fixed", true}};
        rig.api.addGroup("H1", "g3", "Porch", {});
        // Boot has read the groups as well, so the check is on the increase: one refresh, one more
        // read.
        const int groupReads = int(rig.api.reads.count(QStringLiteral("households/H1/groups")));

        awaitTask(session.refreshRoomControls());
        QCOMPARE(rig.api.reads.count(QStringLiteral("households/H1/groups")), groupReads + 1);
        QCOMPARE(session.groups().size(), 3);
        QCOMPARE(session.playerVolumes().value(kLiving), 55.0);
        QCOMPARE(session.playerVolumes().value("RINCON_KITCHEN01400"), 33.0);
        QCOMPARE(session.playerFixed().value("RINCON_KITCHEN01400"), true);
        // A re-read that brings a new room must not move the user's choice.
        QCOMPARE(session.activeGroupID(), std::optional<QString>("g1"));

        // A failed re-read keeps the rooms and says so.
        rig.api.server().route("GET", "/control/api/v1/households/H1/groups", ScriptedReply::json("{}", 500));
        awaitTask(session.refreshRoomControls());
        QCOMPARE(session.note(), text("Rooms could not refresh. Sonos rejected the request (500). Try again."));
        // The three rooms come from the refresh before; the refused one must not empty the list.
        QCOMPARE(session.groups().size(), 3);
    }

    void guestRoomControlsReadEverySpeakerWithAnAddress()
    {
        SessionRig rig;
        const SessionRig::DenHouse local = rig.startDenHouse();
        QVERIFY(local.started);
        auto &session = rig.boot({.guest = true});
        // Set after boot and followed by clearCalls, so both the values and the number of reads
        // below belong to the refresh alone.
        local.den.state.volume = 41;
        local.far.state.volume = 17;
        local.den.clearCalls();
        local.far.clearCalls();

        awaitTask(session.refreshRoomControls());
        // The den coordinates the room, so the playback re-read asks it too.
        QCOMPARE(local.den.callsOf("GetVolume").size(), 2);
        QCOMPARE(local.far.callsOf("GetVolume").size(), 1);
        QCOMPARE(session.playerVolumes().value(local.den.id()), 41.0);
        QCOMPARE(session.playerVolumes().value(local.far.id()), 17.0);
        // The speaker without an address has no entry at all. A stored 0 would look like a real
        // volume of zero.
        QVERIFY(!session.playerVolumes().contains(local.middle.id()));
    }

    // Qt Test runs this before the first test, wherever it stands in the class. Test mode moves
    // the standard paths to separate test folders, so a run does not touch the user's own
    // settings.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Qt Test calls the function ending in _data first and then runs the test of the same name
    // once for each row.
    void groupVolumeIsRoundedWhenTheGestureEnds_data()
    {
        QTest::addColumn<double>("volume");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("33.5") << 33.5 << QByteArray(R"({"volume":34})");
        QTest::newRow("33.49") << 33.49 << QByteArray(R"({"volume":33})");
        // Together with the row for 33.5 this pins halves as rounded up. Rounding to the nearest
        // even number would also give 34 for 33.5 but 32 here.
        QTest::newRow("32.5") << 32.5 << QByteArray(R"({"volume":33})");
    }
    void groupVolumeIsRoundedWhenTheGestureEnds()
    {
        QFETCH(double, volume);
        QFETCH(QByteArray, sent);
        SessionRig rig;
        QVERIFY(rig.startCloud());
        auto &session = rig.boot();
        session.setAdjustingGroupVolume(true);
        session.setVolume(volume);
        session.commitGroupVolume();
        // Checked before settle: the commit itself ends the gesture and does not wait for the
        // answer.
        QVERIFY(!session.adjustingGroupVolume());
        QVERIFY(rig.settle());
        const auto requests = posts(rig, path("g1", "groupVolume"));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.at(0).body, sent);
        // Only the number sent is rounded. The shown volume stays where the user left it, so 33.5
        // is still shown after 34 was sent. A single speaker's volume behaves differently: it is
        // rounded as soon as it is set.
        QCOMPARE(session.volume(), volume);
        QVERIFY(!session.note());
    }

    void refusedGroupVolumeKeepsTheShownValue()
    {
        SessionRig rig;
        QVERIFY(rig.startCloud());
        rig.api.server().route("POST", path("g1", "groupVolume"), ScriptedReply::json("{}", 500));
        auto &session = rig.boot();
        session.setVolume(41.2);
        session.commitGroupVolume();
        QVERIFY(waitUntil([&] { return session.note() == text("Try again."); }));
        // A refused volume is not taken back: 41.2 stays on show next to the note.
        QCOMPARE(session.volume(), 41.2);

        // A refusal that arrives after another room was chosen says nothing.
        session.setNote(std::nullopt);
        // The route still answers 500. Holding the request fixes the order: it has arrived, the
        // other room is fully chosen, and only then does the refusal come back. The note was
        // cleared first, so one found at the end would have to come from this refusal.
        auto held = rig.transport->hold("POST", path("g1", "groupVolume"));
        session.commitGroupVolume();
        QVERIFY(waitUntil([&] { return held->arrived == 1; }));
        session.choose("g2");
        QVERIFY(waitUntil([&] { return !session.choosingRoom(); }));
        rig.transport->release(held);
        QVERIFY(!session.note());
    }

    void groupVolumeOfFixedOrChangingRoomIsNotSent()
    {
        SessionRig rig;
        QVERIFY(rig.startCloud());
        // Set before boot, because the session learns that the volume is fixed when it reads the
        // room.
        rig.api.groupVolumes["g1"] = QJsonObject{{"volume", 30}, {"fixed", true}};
        auto &session = rig.boot();
        QVERIFY(session.volumeFixed());
        session.setAdjustingGroupVolume(true);
        session.setVolume(50);
        session.commitGroupVolume();
        // Nothing is sent for a fixed room, yet the gesture still has to end here; otherwise the
        // session would go on as if the user were dragging.
        QVERIFY(!session.adjustingGroupVolume());

        // Holding a read that the choice waits for keeps choosingRoom true, so the commit is sure
        // to fall in the middle of the change.
        auto held = rig.transport->hold("GET", path("g2", "playback"));
        session.choose("g2");
        QVERIFY(session.choosingRoom());
        session.commitGroupVolume();
        QVERIFY(waitUntil([&] { return held->arrived == 1; }));
        rig.transport->release(held);
        QVERIFY(rig.settle());
        // Both paths are counted, so the commit can have gone neither to the room being left nor
        // to the one being entered.
        QCOMPARE(rig.transport->sent("POST", path("g1", "groupVolume")), 0);
        QCOMPARE(rig.transport->sent("POST", path("g2", "groupVolume")), 0);
    }

    // Changes to one speaker within 0.4 s of each other send only the last.
    void speakerVolumeIsSentOnceAfterQuiet()
    {
        SessionRig rig;
        QVERIFY(rig.startCloud());
        auto &session = rig.boot();
        const QString speaker = SessionRig::playerPath(kLiving, "playerVolume");
        session.setPlayerVolume(kLiving, 10);
        rig.clock.advance(150ms);
        session.setPlayerVolume(kLiving, 20);
        rig.clock.advance(150ms);
        session.setPlayerVolume(kLiving, 130);
        // The value is limited at once, not when it is sent: 130 is already shown as 100.
        QCOMPARE(session.playerVolumes().value(kLiving), 100.0);
        // The changes were made at 0, 150 and 300 ms. Now it is 699 ms, past 400 and 550 where the
        // first two would have been sent on their own, and 1 ms short of 700 for the last. No
        // request yet proves that each change restarted the wait.
        rig.clock.advance(399ms);
        QVERIFY(rig.settle());
        QCOMPARE(rig.transport->sent("POST", speaker), 0);
        rig.clock.advance(1ms);
        QVERIFY(waitUntil([&] { return rig.transport->answered("POST", speaker) == 1; }));
        QVERIFY(rig.settle());
        QCOMPARE(rig.transport->sent("POST", speaker), 1);
        QCOMPARE(posts(rig, speaker).at(0).body, QByteArray(R"({"volume":100})"));

        // A read of the speakers leaves a speaker alone while its send waits.
        rig.api.playerVolumes[kLiving] = QJsonObject{{"volume", 70}};
        // The clock is not moved after this, so 33 is still waiting to be sent when the refresh
        // reads 70 from the API. Taking the 70 would make the slider jump back under the user's
        // finger.
        session.setPlayerVolume(kLiving, 33);
        awaitTask(session.refreshRoomControls());
        QCOMPARE(session.playerVolumes().value(kLiving), 33.0);
        QCOMPARE(session.playerVolumes().value("RINCON_KITCHEN01400"), 20.0);
    }

    void speakerVolumeIsClampedAndRounded_data()
    {
        QTest::addColumn<double>("volume");
        QTest::addColumn<double>("shown");
        QTest::addColumn<int>("sent");
        QTest::newRow("above 100") << 150.0 << 100.0 << 100;
        QTest::newRow("below 0") << -5.0 << 0.0 << 0;
        // What the rooms pane shows is what the speaker gets.
        QTest::newRow("half") << 42.5 << 43.0 << 43;
        QTest::newRow("fraction above a half") << 69.6 << 70.0 << 70;
        QTest::newRow("fraction below a half") << 69.4 << 69.0 << 69;
        // NaN is neither below 0 nor above 100, so comparisons with the limits alone would let it
        // through. It has to end as 0.
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0.0 << 0;
    }
    void speakerVolumeIsClampedAndRounded()
    {
        QFETCH(double, volume);
        QFETCH(double, shown);
        QFETCH(int, sent);
        SessionRig rig;
        QVERIFY(rig.startCloud());
        auto &session = rig.boot();
        session.setPlayerVolume(kLiving, volume);
        // Checked before the clock moves: rounding and limits apply when the value is set, so the
        // number shown and the number sent cannot drift apart.
        QCOMPARE(session.playerVolumes().value(kLiving), shown);
        rig.clock.advance(400ms);
        const QString speaker = SessionRig::playerPath(kLiving, "playerVolume");
        QVERIFY(waitUntil([&] { return rig.transport->answered("POST", speaker) == 1; }));
        QCOMPARE(body(posts(rig, speaker).at(0)), QJsonObject({{"volume", sent}}));
    }

    void speakerVolumeFailures()
    {
        SessionRig rig;
        QVERIFY(rig.startCloud());
        rig.api.playerVolumes["RINCON_KITCHEN01400"] = QJsonObject{{"volume", 25}, {"fixed", true}};
        const QString speaker = SessionRig::playerPath(kLiving, "playerVolume");
        rig.api.server().route("POST", speaker, ScriptedReply::json("{}", 500));
        auto &session = rig.boot();

        // A fixed speaker shows the change and sends nothing.
        QVERIFY(session.playerFixed().value("RINCON_KITCHEN01400"));
        session.setPlayerVolume("RINCON_KITCHEN01400", 60);
        QCOMPARE(session.playerVolumes().value("RINCON_KITCHEN01400"), 60.0);
        // No one waits on the clock, so no send was even scheduled. This shows it at once, without
        // letting the quiet time pass.
        QCOMPARE(rig.clock.sleepers(), 0);

        // A failure overtaken by a newer change of the same speaker is quiet.
        auto held = rig.transport->hold("POST", speaker);
        // 30 is sent after its 400 ms and held on the way; 40 is set while it is there. The
        // refusal of 30 then arrives for a value the user has already replaced, so it must neither
        // raise a note nor change the 40.
        session.setPlayerVolume(kLiving, 30);
        rig.clock.advance(400ms);
        QVERIFY(waitUntil([&] { return held->arrived == 1; }));
        session.setPlayerVolume(kLiving, 40);
        rig.transport->release(held);
        QVERIFY(!session.note());
        QCOMPARE(session.playerVolumes().value(kLiving), 40.0);

        // The newer one's own failure is shown; the value stays as set.
        rig.clock.advance(400ms);
        QVERIFY(waitUntil([&] { return session.note().has_value(); }));
        QCOMPARE(session.note(), text("Could not change this room’s volume. Sonos rejected the request (500). Try again."));
        QCOMPARE(session.playerVolumes().value(kLiving), 40.0);
        QCOMPARE(rig.transport->sent("POST", SessionRig::playerPath("RINCON_KITCHEN01400", "playerVolume")), 0);
    }

    void guestVolumeSkipsSpeakersWithoutAddress()
    {
        SessionRig rig;
        const SessionRig::DenHouse local = rig.startDenHouse();
        QVERIFY(local.started);
        auto &session = rig.boot({.guest = true});

        // The group volume goes to each speaker with an address, in turn.
        session.setVolume(27.5);
        session.commitGroupVolume();
        QVERIFY(rig.settle());
        // 27.5 is sent as 28, and den and far each get it once. The middle speaker has no address
        // and is passed over without a note.
        QCOMPARE(soapValues(local.den, "SetVolume", "DesiredVolume"), QStringList{"28"});
        QCOMPARE(soapValues(local.far, "SetVolume", "DesiredVolume"), QStringList{"28"});
        QVERIFY(!session.note());

        // One speaker: nothing for the one without an address.
        session.setPlayerVolume(local.middle.id(), 50);
        // The change is shown although it cannot be sent, and no wait is started for it, just as
        // for a fixed speaker.
        QCOMPARE(session.playerVolumes().value(local.middle.id()), 50.0);
        QCOMPARE(rig.clock.sleepers(), 0);
        session.setPlayerVolume(local.far.id(), 60.5);
        rig.clock.advance(400ms);
        // This is the second call for this speaker, since the group volume above was its first.
        // 60.5 goes out as 61.
        QVERIFY(waitUntil([&] { return local.far.callsOf("SetVolume").size() == 2; }));
        QCOMPARE(soapValues(local.far, "SetVolume", "DesiredVolume").last(), QString("61"));

        // A speaker that refuses is named in the note.
        local.far.reject("SetVolume", 701);
        session.setPlayerVolume(local.far.id(), 10);
        rig.clock.advance(400ms);
        QVERIFY(waitUntil([&] { return session.note().has_value(); }));
        QCOMPARE(session.note(), text("Could not change this room’s volume. Check the speaker’s Wi-Fi connection."));
    }

    // Two speakers of a room answering at one address (the second listed
    // first) get each write once there, the coordinator's first.
    void everyWriteGoesOnceToEachAddress_data() { HubHouse::everyWrite(); }
    void everyWriteGoesOnceToEachAddress()
    {
        QFETCH(RoomWrite, write);
        HubHouse house;
        FakeSpeaker &hub = house.add(QStringLiteral("RINCON_HUB"));
        FakeSpeaker &far = house.add(QStringLiteral("RINCON_FAR01400"));
        // This id has no fake speaker of its own; below it is given the hub's address. It comes
        // first in the room's order, so a write that simply followed the list would not start with
        // the coordinator.
        const QString twin = QStringLiteral("RINCON_TWIN01400");
        HouseSession &session = house.boot({twin, hub.id(), far.id()},
            {{twin, &hub}, {hub.id(), &hub}, {far.id(), &far}});
        QVERIFY(session.isGuest());

        house.write(session, write);
        const QString action = HubHouse::action(write);
        // One call and not two: the room has two ids at this address, so the writes have to be
        // made unique by address and not by id.
        QCOMPARE(hub.callsOf(action).size(), 1);
        QCOMPARE(far.callsOf(action).size(), 1);
        QVERIFY(!session.note());
        if (write == RoomWrite::conversation)
            QVERIFY(session.conversationActive());
    }

    // A speaker of the room without an address: the coordinator, whose
    // address is known under its longer id, is written first in every
    // write; the group volume and the mute pass over the one without and
    // write the rest, the conversation volume stops at it and says so.
    void aSpeakerWithoutAnAddressInEachWrite_data() { HubHouse::everyWrite(); }
    void aSpeakerWithoutAnAddressInEachWrite()
    {
        QFETCH(RoomWrite, write);
        HubHouse house;
        // The fake speaker and its address use the longer id while the room names "RINCON_HUB" as
        // its coordinator. The session has to match the two, or the coordinator itself would count
        // as having no address.
        FakeSpeaker &hub = house.add(QStringLiteral("RINCON_HUB01400"));
        FakeSpeaker &far = house.add(QStringLiteral("RINCON_FAR01400"));
        const QString unknown = QStringLiteral("RINCON_NOWHERE01400");
        HouseSession &session = house.boot({unknown, far.id(), QStringLiteral("RINCON_HUB")},
            {{hub.id(), &hub}, {far.id(), &far}});
        QVERIFY(session.isGuest());
        QCOMPARE(session.volume(), 30.0);

        house.write(session, write);
        const QString action = HubHouse::action(write);
        QCOMPARE(hub.callsOf(action).size(), 1);
        // The list is unknown, far, hub, and the hub is moved to the front. The next in turn is
        // the unknown one, where the conversation volume ends, so the far speaker gets nothing.
        // The other two writes go past it and reach the far speaker once.
        const bool stops = write == RoomWrite::conversation;
        QCOMPARE(far.callsOf(action).size(), stops ? 0 : 1);
        QCOMPARE(session.note(), stops ? text("Volume could not change in every speaker. Refresh the room before "
                                              "trying again.")
                                       : std::nullopt);
        QVERIFY(!session.conversationActive());
    }

    // The room volume of conversation mode stops at the speaker without an
    // address, also once the house has been read again for it, and fails:
    // the third speaker is never asked. That re-read shows the volume the
    // coordinator took.
    void guestConversationStopsAtSpeakerWithoutAddress()
    {
        SessionRig rig;
        const SessionRig::DenHouse local = rig.startDenHouse();
        QVERIFY(local.started);
        local.den.state.volume = 30;
        auto &session = rig.boot({.guest = true});
        QCOMPARE(session.volume(), 30.0);
        local.den.clearCalls();
        const int discoveries = rig.discoveries;

        awaitTask(session.toggleConversation());
        QCOMPARE(soapValues(local.den, "SetVolume", "DesiredVolume"), QStringList{"12"});
        QVERIFY(local.far.callsOf("SetVolume").isEmpty());
        // Exactly one more search for the house: the missing address is looked for once and then
        // given up.
        QCOMPARE(rig.discoveries, discoveries + 1);
        QCOMPARE(session.note(),
            text("Volume could not change in every speaker. Refresh the room before trying again."));
        QVERIFY(!session.conversationActive());
        // Conversation mode is off, yet 12 is shown and not 30, because the coordinator has
        // already taken the lower volume and the room is shown as it really is.
        QCOMPARE(session.volume(), 12.0);
        QVERIFY(!session.changingConversation());
    }

    void conversationLowersAndRestores_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("lowered");
        QTest::addColumn<int>("readBeforeRestore"); // -1: the room keeps the lowered volume
        QTest::addColumn<int>("restored");          // -1: nothing is sent
        // The lowered volume is the smaller of 12 and the volume at the start. The second press
        // finds the room still at 12 and brings back 30.
        QTest::newRow("30, 12, 30") << 30 << 12 << -1 << 30;
        // 13 is 1 away from the 12 that was sent. That still counts as unchanged, so 30 is
        // restored.
        QTest::newRow("moved by exactly 1") << 30 << 12 << 13 << 30;
        // 20 is 8 away from 12, so someone has chosen a new volume. Bringing back 30 would
        // overrule it; nothing is sent and 20 stays.
        QTest::newRow("moved to 20") << 30 << 12 << 20 << -1;
        // The volume is never raised to 12. A room at 8 is sent 8, and 8 again at the end.
        QTest::newRow("already below 12") << 8 << 8 << -1 << 8;
    }
    void conversationLowersAndRestores()
    {
        QFETCH(int, start);
        QFETCH(int, lowered);
        QFETCH(int, readBeforeRestore);
        QFETCH(int, restored);
        SessionRig rig;
        QVERIFY(rig.startCloud());
        rig.api.groupVolumes["g1"] = QJsonObject{{"volume", start}};
        auto &session = rig.boot();
        QCOMPARE(session.volume(), double(start));

        awaitTask(session.toggleConversation());
        auto sent = posts(rig, path("g1", "groupVolume"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(body(sent.at(0)), QJsonObject({{"volume", lowered}}));
        QCOMPARE(session.volume(), double(lowered));
        QVERIFY(session.conversationActive());
        QVERIFY(!session.changingConversation());

        // Stands for a change made by another controller between the two presses. The session was
        // not told of it, so the second press has to read the room before it decides whether to
        // restore.
        if (readBeforeRestore >= 0)
            rig.api.groupVolumes["g1"] = QJsonObject{{"volume", readBeforeRestore}};
        awaitTask(session.toggleConversation());
        sent = posts(rig, path("g1", "groupVolume"));
        QVERIFY(!session.conversationActive());
        // posts returns the commands since boot, so the first press is counted again: one in all
        // means the second press sent nothing, two means it restored the volume.
        if (restored < 0) {
            QCOMPARE(sent.size(), 1);
            QCOMPARE(session.note(), text("Keeping your new volume."));
            QCOMPARE(session.volume(), double(readBeforeRestore));
        } else {
            QCOMPARE(sent.size(), 2);
            QCOMPARE(body(sent.at(1)), QJsonObject({{"volume", restored}}));
            QCOMPARE(session.volume(), double(restored));
            QVERIFY(!session.note());
        }
    }

    void refusedConversationVolumeKeepsTheRoomAsItWas()
    {
        SessionRig rig;
        QVERIFY(rig.startCloud());
        rig.api.groupVolumes["g1"] = QJsonObject{{"volume", 30}};
        rig.api.server().route("POST", path("g1", "groupVolume"), ScriptedReply::json("{}", 500));
        auto &session = rig.boot();
        awaitTask(session.toggleConversation());
        QCOMPARE(session.note(), text("Room volume could not change. Try again."));
        QVERIFY(!session.conversationActive());
        // The lowered volume is shown only once it has been accepted. This differs from the group
        // volume slider, where a refused value stays on show.
        QCOMPARE(session.volume(), 30.0);
        QVERIFY(!session.changingConversation());
    }

    void muteKeepsTheUsersChoice()
    {
        SessionRig rig;
        QVERIFY(rig.startCloud());
        auto &session = rig.boot();
        session.toggleMute();
        // Checked before any answer can have been handled: the mute shows at the press. The same
        // holds for the refused press below, where the choice also survives the refusal.
        QVERIFY(session.muted());
        QVERIFY(rig.settle());
        QCOMPARE(posts(rig, path("g1", "groupVolume/mute")).at(0).body,
            QByteArray(R"({"muted":true})"));
        QVERIFY(!session.note());

        rig.api.server().route("POST", path("g1", "groupVolume/mute"), ScriptedReply::json("{}", 500));
        session.toggleMute();
        QVERIFY(!session.muted());
        QVERIFY(waitUntil([&] { return session.note() == text("Try again."); }));
        QVERIFY(!session.muted());
    }

    // In guest mode every speaker of the chosen room is muted and unmuted,
    // one after another; the other rooms are left alone.
    void guestMuteReachesTheWholeRoom_data()
    {
        QTest::addColumn<bool>("grouped");
        QTest::newRow("grouped room") << true;
        QTest::newRow("standalone room") << false;
    }
    void guestMuteReachesTheWholeRoom()
    {
        QFETCH(bool, grouped);
        SessionRig rig;
        FakeSpeaker &a = rig.addSpeaker(QStringLiteral("RINCON_A000001400"), QStringLiteral("Living Room"));
        FakeSpeaker &b = rig.addSpeaker(QStringLiteral("RINCON_B000001400"), QStringLiteral("Kitchen"));
        FakeSpeaker &c = rig.addSpeaker(QStringLiteral("RINCON_C000001400"), QStringLiteral("Den"));
        // All speakers are given the same picture of the house, as real ones in one household
        // would report it. Grouped, a leads b and c is alone; otherwise each speaker is a room of
        // its own.
        FakeSpeaker::shareTopology(rig.allSpeakers(),
            grouped ? FakeSpeaker::topology({{&a, &b}, {&c}}) : FakeSpeaker::topology({{&a}, {&b}, {&c}}));
        auto &session = rig.boot({.guest = true});
        QVERIFY(session.isGuest());
        const std::optional<SonosGroup> room = roomLedBy(session, a);
        QVERIFY(room);
        // The room is chosen explicitly so that the test does not depend on which one boot picked.
        // Calls made up to here are then cleared.
        session.choose(room->id);
        QVERIFY(rig.settle());
        for (FakeSpeaker *speaker : rig.allSpeakers())
            speaker->clearCalls();

        session.toggleMute();
        QVERIFY(session.muted());
        // The first press must be finished before the second. A later press stops an earlier one
        // from going on to further speakers, so without this wait b might never get its "1".
        QVERIFY(rig.settle());
        session.toggleMute();
        QVERIFY(!session.muted());
        QVERIFY(rig.settle());

        const QStringList both{"1", "0"};
        QCOMPARE(soapValues(a, "SetMute", "DesiredMute"), both);
        QCOMPARE(soapValues(b, "SetMute", "DesiredMute"), grouped ? both : QStringList());
        QCOMPARE(soapValues(c, "SetMute", "DesiredMute"), QStringList());
        QVERIFY(!session.note());
    }

    // A speaker that refuses the mute leaves the others to be muted all the
    // same; the note names the room, and the next read shows what the
    // speakers report: a room is muted only when all of them are.
    void aGuestMuteThatHalfWorksSaysSo_data()
    {
        QTest::addColumn<bool>("refusingSpeakerFirst");
        // With the refusal first, the test shows that a failure does not end the round. With it
        // last, it shows that earlier successes do not hide the failure.
        QTest::newRow("the first speaker refuses") << true;
        QTest::newRow("the last speaker refuses") << false;
    }
    void aGuestMuteThatHalfWorksSaysSo()
    {
        QFETCH(bool, refusingSpeakerFirst);
        SessionRig rig;
        FakeSpeaker &a = rig.addSpeaker(QStringLiteral("RINCON_A000001400"), QStringLiteral("Living Room"));
        FakeSpeaker &b = rig.addSpeaker(QStringLiteral("RINCON_B000001400"), QStringLiteral("Kitchen"));
        FakeSpeaker::shareTopology(rig.allSpeakers(), FakeSpeaker::topology({{&a, &b}}));
        auto &session = rig.boot({.guest = true});
        QCOMPARE(session.groups().size(), 1);
        // The name is taken from the session because the note is built with it, and the test does
        // not fix how a grouped room is named.
        const QString roomName = session.groups().at(0).name;
        FakeSpeaker &refusing = refusingSpeakerFirst ? a : b;
        FakeSpeaker &willing = refusingSpeakerFirst ? b : a;
        refusing.reject("SetMute", 501);

        session.toggleMute();
        QVERIFY(session.muted());
        QVERIFY(rig.settle());
        QCOMPARE(soapValues(willing, "SetMute", "DesiredMute"), QStringList({"1"}));
        // One call: a refusal is not tried again.
        QCOMPARE(soapValues(refusing, "SetMute", "DesiredMute"), QStringList({"1"}));
        QVERIFY(willing.state.muted);
        QVERIFY(!refusing.state.muted);
        QCOMPARE(session.note(), std::optional<QString>(QStringLiteral("Could not mute every speaker in %1. Check the "
                                                                       "speakers’ Wi-Fi connection.")
                                                            .arg(roomName)));

        awaitTask(session.refreshPlayback());
        QVERIFY(rig.settle());
        // The willing speaker is muted and the other is not, so the room as a whole reads as
        // unmuted, although the press had shown it as muted.
        QVERIFY(!session.muted());

        // Once the speaker takes it, the room reads as muted.
        refusing.clearOverride("SetMute");
        // The room reads as unmuted at this point, so the toggle means mute again and is sent to
        // both speakers. The one already muted simply stays so.
        session.toggleMute();
        QVERIFY(session.muted());
        QVERIFY(rig.settle());
        QVERIFY(a.state.muted && b.state.muted);
        awaitTask(session.refreshPlayback());
        QVERIFY(rig.settle());
        QVERIFY(session.muted());

        // Unmuted from elsewhere (another controller): the read follows.
        a.state.muted = false;
        awaitTask(session.refreshPlayback());
        QVERIFY(rig.settle());
        QVERIFY(!session.muted());
    }

    // Pressed again while the first press is on its way, a control ends as
    // the later press set it on every speaker: the earlier press goes on to
    // no further speaker, its request in flight ends before the later one is
    // sent to that speaker, and its failure says nothing. Bass goes to the
    // coordinator alone, the others to the room's three speakers in turn.
    // Pressed in another room instead (the porch, a room of its own), the
    // later press overtakes nothing: the first goes on to every speaker of
    // its room and a refused mute is told, while the porch takes the later.
    void theLaterPressWinsOnEverySpeaker_data()
    {
        QTest::addColumn<Control>("control");
        QTest::addColumn<bool>("heldAtLast"); // at the last speaker, else the coordinator
        QTest::addColumn<FirstRequest>("first");
        QTest::addColumn<bool>("laterInOtherRoom");
        // Seven combinations by three first answers make 21 rows. Bass has no row held at the last
        // speaker, since it is written to the coordinator alone. The rows with another room hold
        // the request at the coordinator, so the rest of the room is still to be written when the
        // room is left.
        const std::tuple<const char *, Control, bool, bool> controls[] = {{"mute", Control::mute, false, false},
            {"mute", Control::mute, true, false}, {"group volume", Control::groupVolume, false, false},
            {"group volume", Control::groupVolume, true, false}, {"bass", Control::bass, false, false},
            {"mute", Control::mute, false, true}, {"group volume", Control::groupVolume, false, true}};
        const std::pair<const char *, FirstRequest> firsts[] = {{"taken at once", FirstRequest::takenAtOnce},
            {"taken as answered", FirstRequest::takenAsAnswered}, {"refused", FirstRequest::refused}};
        for (const auto &[controlName, control, heldAtLast, laterInOtherRoom] : controls) {
            for (const auto &[firstName, first] : firsts) {
                QTest::addRow("%s, first request at the %s %s%s", controlName,
                    heldAtLast ? "last speaker" : "coordinator", firstName,
                    laterInOtherRoom ? ", later press in another room" : "")
                    << control << heldAtLast << first << laterInOtherRoom;
            }
        }
    }
    void theLaterPressWinsOnEverySpeaker()
    {
        QFETCH(Control, control);
        QFETCH(bool, heldAtLast);
        QFETCH(FirstRequest, first);
        QFETCH(bool, laterInOtherRoom);
        SessionRig rig;
        FakeSpeaker &coordinator = rig.addSpeaker(QStringLiteral("RINCON_A000001400"), QStringLiteral("Living Room"));
        FakeSpeaker &second = rig.addSpeaker(QStringLiteral("RINCON_B000001400"), QStringLiteral("Kitchen"));
        FakeSpeaker &third = rig.addSpeaker(QStringLiteral("RINCON_C000001400"), QStringLiteral("Den"));
        FakeSpeaker &porch = rig.addSpeaker(QStringLiteral("RINCON_D000001400"), QStringLiteral("Porch"));
        FakeSpeaker::shareTopology(
            rig.allSpeakers(), FakeSpeaker::topology({{&coordinator, &second, &third}, {&porch}}));
        // 30 differs from both volumes the presses send, 50 and 10. What a speaker ends with
        // therefore tells whether it took the earlier press, the later one or neither.
        for (FakeSpeaker *speaker : rig.allSpeakers())
            speaker->state.volume = 30;
        auto &session = rig.boot({.guest = true});
        const std::optional<SonosGroup> room = roomLedBy(session, coordinator);
        const std::optional<SonosGroup> otherRoom = roomLedBy(session, porch);
        QVERIFY(room && otherRoom);
        session.choose(room->id);
        QVERIFY(rig.settle());

        // The action each press sends, what each press sends, and whether
        // it goes to every speaker of the room or to the coordinator alone.
        QString action;
        QString argument;
        QString earlier;
        QString later;
        // The coordinator comes first, in the order the writes are expected. The last check relies
        // on that order to find the speakers after the holding one.
        QList<FakeSpeaker *> reached{&coordinator, &second, &third};
        std::function<void(bool)> press;
        std::function<QString(const FakeSpeaker &)> kept;
        std::function<QString()> shown;
        switch (control) {
        case Control::mute:
            action = QStringLiteral("SetMute");
            argument = QStringLiteral("DesiredMute");
            earlier = QStringLiteral("1");
            // The porch reads unmuted once chosen: the press there mutes it.
            later = laterInOtherRoom ? QStringLiteral("1") : QStringLiteral("0");
            // A toggle has no value of its own: it turns round what is shown. From unmuted, the
            // first press sends "1" and the second "0", without the argument being used.
            press = [&](bool) { session.toggleMute(); };
            kept = [](const FakeSpeaker &speaker) { return speaker.state.muted ? QStringLiteral("1") : QStringLiteral("0"); };
            shown = [&] { return session.muted() ? QStringLiteral("1") : QStringLiteral("0"); };
            break;
        case Control::groupVolume:
            action = QStringLiteral("SetVolume");
            argument = QStringLiteral("DesiredVolume");
            earlier = QStringLiteral("50");
            later = QStringLiteral("10");
            press = [&](bool isLater) {
                session.setVolume(isLater ? 10 : 50);
                session.commitGroupVolume();
            };
            kept = [](const FakeSpeaker &speaker) { return QString::number(speaker.state.volume); };
            shown = [&] { return QString::number(session.volume()); };
            break;
        case Control::bass:
            action = QStringLiteral("SetBass");
            argument = QStringLiteral("DesiredBass");
            earlier = QStringLiteral("5");
            // A slider value v stands for the level v * 20 - 10, so 0.75 is sent as 5 and 0.25 as
            // -5.
            later = QStringLiteral("-5");
            reached = {&coordinator};
            // Bass can be set only after the speaker has been found and read; until then setBass
            // would have no effect and nothing would reach the speaker.
            awaitTask(session.refreshBassControl());
            QVERIFY(session.canAdjustBass());
            press = [&](bool isLater) {
                session.setBass(isLater ? 0.25 : 0.75);
                // The write leaves after 250 ms without a change. The clock is a fake one, so the
                // press has to move it itself.
                rig.clock.advance(250ms);
            };
            kept = [](const FakeSpeaker &speaker) { return QString::number(speaker.state.bass); };
            shown = [&] { return QString::number(session.bass() * 20 - 10); };
            break;
        }
        FakeSpeaker &holding = heldAtLast ? third : coordinator;
        // Read before the press, since it is what a refusing speaker must still have at the end,
        // for example "0" for mute or "30" for the volume.
        const QString before = kept(holding);
        const auto gate = ReplyHold::create();
        // Installed after boot and the choice of room have settled, and for this action alone.
        // Reads of the speaker are still answered while the write waits.
        holdFirst(holding, action, first, gate);

        press(false);
        // By now the earlier press has reached the holding speaker. If that is the last one, the
        // two before it have already been written; if it is the coordinator, the others have
        // received nothing.
        QVERIFY(waitUntil([&] { return holding.callsOf(action).size() == 1; }));
        if (laterInOtherRoom) {
            // The porch's read ends (it shows the porch unmuted) before the
            // press there.
            session.choose(otherRoom->id);
            // One request in flight is the held write, so the reads of the porch are over and
            // cannot overwrite what the next press shows.
            QVERIFY(waitUntil([&] { return !session.choosingRoom() && rig.transport->inFlight() == 1; }));
        }
        press(true);
        // Everything but the held request has been answered.
        QVERIFY(waitUntil([&] { return rig.transport->inFlight() == 1; }));
        gate->release();
        QVERIFY(rig.settle());
        // A bass change waits its quiet time once the one before has ended.
        rig.clock.advance(250ms);
        QVERIFY(rig.settle());

        QCOMPARE(shown(), later);
        if (laterInOtherRoom) {
            for (FakeSpeaker *speaker : reached) {
                // Exactly one value for each speaker: leaving the room neither cuts the first
                // press short nor sends it the later value.
                QCOMPARE(soapValues(*speaker, action, argument), QStringList{earlier});
                const bool refused = speaker == &holding && first == FirstRequest::refused;
                QCOMPARE(kept(*speaker), refused ? before : earlier);
            }
            QCOMPARE(soapValues(porch, action, argument), QStringList{later});
            QCOMPARE(kept(porch), later);
            // Of the writes in a room that is no longer chosen, only a refused mute is reported. A
            // refused group volume stays silent, as in the cloud case above.
            const bool told = control == Control::mute && first == FirstRequest::refused;
            QCOMPARE(session.note(), told ? std::optional<QString>(QStringLiteral("Could not mute every speaker in %1. "
                                                                                "Check the speakers’ Wi-Fi connection.")
                                                                     .arg(room->name))
                                          : std::nullopt);
            return;
        }
        for (FakeSpeaker *speaker : reached) {
            const QStringList sent = soapValues(*speaker, action, argument);
            QVERIFY(!sent.isEmpty());
            // Only the last value is fixed here. The holding speaker and those before it received
            // the earlier value too, so their lists are longer.
            QCOMPARE(sent.last(), later);
            QCOMPARE(kept(*speaker), later);
        }
        // Speakers after the holding one must never see the earlier value. Held at the
        // coordinator, these are the second and third; held at the last speaker, or for bass, the
        // list is empty and nothing is checked.
        for (FakeSpeaker *speaker : reached.mid(reached.indexOf(&holding) + 1))
            QCOMPARE(soapValues(*speaker, action, argument), QStringList{later});
        QCOMPARE(soapValues(porch, action, argument), QStringList());
        QVERIFY(!session.bassNote());
        QVERIFY(!session.note());
    }

    // While a mute or a bass change is on its way to a room, that room's
    // playback read leaves the shown value alone (the speakers do not have
    // it yet), and the read of another room chosen meanwhile shows what that
    // room's speakers report.
    void aWriteOnItsWayHoldsBackOnlyItsRoomsRead_data()
    {
        QTest::addColumn<Control>("control");
        QTest::addColumn<bool>("readInOtherRoom");
        QTest::newRow("mute, read in its room") << Control::mute << false;
        QTest::newRow("mute, read in another room") << Control::mute << true;
        QTest::newRow("bass, read in its room") << Control::bass << false;
        QTest::newRow("bass, read in another room") << Control::bass << true;
    }
    void aWriteOnItsWayHoldsBackOnlyItsRoomsRead()
    {
        QFETCH(Control, control);
        QFETCH(bool, readInOtherRoom);
        SessionRig rig;
        FakeSpeaker &coordinator = rig.addSpeaker(QStringLiteral("RINCON_A000001400"), QStringLiteral("Living Room"));
        FakeSpeaker &second = rig.addSpeaker(QStringLiteral("RINCON_B000001400"), QStringLiteral("Kitchen"));
        FakeSpeaker &porch = rig.addSpeaker(QStringLiteral("RINCON_D000001400"), QStringLiteral("Porch"));
        FakeSpeaker::shareTopology(rig.allSpeakers(), FakeSpeaker::topology({{&coordinator, &second}, {&porch}}));
        auto &session = rig.boot({.guest = true});
        const std::optional<SonosGroup> room = roomLedBy(session, coordinator);
        const std::optional<SonosGroup> otherRoom = roomLedBy(session, porch);
        QVERIFY(room && otherRoom);
        session.choose(room->id);
        QVERIFY(rig.settle());
        // The porch's bass turned down from elsewhere.
        porch.state.bass = -4;

        // The coordinator takes the change only once its answer goes out.
        const auto gate = ReplyHold::create();
        std::function<bool()> shown;
        switch (control) {
        case Control::mute:
            holdFirst(coordinator, QStringLiteral("SetMute"), FirstRequest::takenAsAnswered, gate);
            session.toggleMute();
            QVERIFY(waitUntil([&] { return coordinator.callsOf(QStringLiteral("SetMute")).size() == 1; }));
            // This room shows muted as pressed, the porch unmuted as read.
            shown = [&] { return session.muted() == !readInOtherRoom; };
            break;
        case Control::bass:
            awaitTask(session.refreshBassControl());
            QVERIFY(session.canAdjustBass());
            holdFirst(coordinator, QStringLiteral("SetBass"), FirstRequest::takenAsAnswered, gate);
            session.setBass(0.75);
            rig.clock.advance(250ms);
            QVERIFY(waitUntil([&] { return coordinator.callsOf(QStringLiteral("SetBass")).size() == 1; }));
            // 0.75 is the change that is still on its way, 0.3 is the porch's own level. The
            // session must not carry one room's pending value over to the other.
            shown = [&] { return session.bass() == (readInOtherRoom ? 0.3 : 0.75); };
            break;
        case Control::groupVolume:
            QFAIL("not a row");
        }
        if (readInOtherRoom)
            session.choose(otherRoom->id);
        // The gate is still closed here, so the coordinator would report its old value if it were
        // asked. That is the moment when a read could undo the press.
        awaitTask(session.refreshPlayback());
        QVERIFY(shown());
        // Opened after the check so that the held request can end and settle does not wait for it
        // in vain.
        gate->release();
        QVERIFY(rig.settle());
    }

    // Bass is written 0.25 s after the last change and read back.
    void bassIsWrittenAfterQuietAndReadBack()
    {
        // Declared before the rig, so it is destroyed after it and the session has a speaker to
        // talk to for as long as it lives.
        FakeSpeaker speaker(QStringLiteral("RINCON_BASS0001400"), QStringLiteral("Living Room"));
        QVERIFY(speaker.start());
        SessionRig rig;
        // The speaker's local host is taken from this address in the cloud record, so no search on
        // the network is needed.
        QVERIFY(rig.startCloud(speaker.id(), QStringLiteral("wss://%1:1443/websocket/api").arg(speaker.host())));
        auto &session = rig.boot();
        QVERIFY(!session.canAdjustBass());
        QCOMPARE(session.bassDetail(), QString("Same Wi-Fi"));
        awaitTask(session.refreshBassControl());
        QVERIFY(session.canAdjustBass());
        QCOMPARE(session.bass(), 0.5);
        QCOMPARE(session.bassDetail(), QString("+0"));
        speaker.clearCalls();

        session.setBass(0.625);
        // The value snaps to a whole level at once: 0.625 * 20 - 10 = 2.5, rounded to 3, and (3 +
        // 10) / 20 = 0.65.
        QCOMPARE(session.bass(), 0.65);
        rig.clock.advance(249ms);
        QVERIFY(rig.settle());
        QVERIFY(speaker.calls().isEmpty());
        rig.clock.advance(1ms);
        // The transport counts from the start and clearCalls does not reset it: the first GetBass
        // was the refresh, the second is the read-back. Waiting for that answer makes sure the
        // whole exchange is over.
        QVERIFY(waitUntil([&] { return rig.transport->soapAnswered(speaker.host(), "GetBass") == 2; }));
        QCOMPARE(speaker.actions(), (QStringList{"SetBass", "GetBass"}));
        QCOMPARE(soapValues(speaker, "SetBass", "DesiredBass"), QStringList{"3"});
        QCOMPARE(session.bass(), 0.65);
        QCOMPARE(session.bassDetail(), QString("+3"));
        QVERIFY(!session.bassNote());

        // Three quick changes: one write with the last level, one read.
        speaker.clearCalls();
        session.setBass(0.2);
        rig.clock.advance(100ms);
        session.setBass(0.25);
        rig.clock.advance(100ms);
        session.setBass(0.9);
        // The last change comes 200 ms after the first and starts a new wait of 250 ms. Of the
        // levels -6, -5 and 8, only 8 is sent.
        rig.clock.advance(250ms);
        QVERIFY(waitUntil([&] { return rig.transport->soapAnswered(speaker.host(), "GetBass") == 3; }));
        QCOMPARE(speaker.actions(), (QStringList{"SetBass", "GetBass"}));
        QCOMPARE(soapValues(speaker, "SetBass", "DesiredBass"), QStringList{"8"});

        // A speaker that reports another level is believed.
        speaker.overrideAction("GetBass", [](const SoapCall &) {
            return FakeSpeaker::soapReply(GuestHouse::renderingControl, "GetBass", {{"CurrentBass", "6"}});
        });
        session.setBass(0.85);
        rig.clock.advance(250ms);
        // 0.85 is sent as 7 but the speaker reports 6, so the shown value moves to (6 + 10) / 20 =
        // 0.8. This is now the confirmed level.
        QVERIFY(waitUntil([&] { return session.bass() == 0.8; }));

        // A read-back of 11 is a failure: the confirmed level comes back.
        speaker.overrideAction("GetBass", [](const SoapCall &) {
            return FakeSpeaker::soapReply(GuestHouse::renderingControl, "GetBass", {{"CurrentBass", "11"}});
        });
        session.setBass(0.1);
        QCOMPARE(session.bass(), 0.1);
        rig.clock.advance(250ms);
        QVERIFY(waitUntil([&] { return session.bassNote().has_value(); }));
        QCOMPARE(session.bassNote(), std::optional<QString>(kBassFailed));
        // The levels run from -10 to 10, so 11 cannot be used. The display returns to 0.8, the
        // last value a speaker confirmed, and not to the 0.1 that was set.
        QCOMPARE(session.bass(), 0.8);
        QVERIFY(!session.canAdjustBass());
        QCOMPARE(session.bassDetail(), QString("Same Wi-Fi"));
        // After the failure bass cannot be adjusted, so this change is ignored and 0.8 stays until
        // the control has been refreshed.
        session.setBass(0.5);
        QCOMPARE(session.bass(), 0.8);
    }

    void bassLevelsInPreview_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("bass");
        QTest::addColumn<QString>("detail");
        QTest::newRow("0.625") << 0.625 << 0.65 << "+3";
        // 0.375 gives -2.5, which becomes -3: halves are rounded away from zero on both sides. The
        // value shown is then (-3 + 10) / 20 = 0.35.
        QTest::newRow("0.375") << 0.375 << 0.35 << "-3";
        // 0.52 gives 0.4 and so level 0, which is written with a plus sign.
        QTest::newRow("0.52") << 0.52 << 0.5 << "+0";
        QTest::newRow("below 0") << -1.0 << 0.0 << "-10";
        QTest::newRow("above 1") << 1.7 << 1.0 << "+10";
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0.0 << "-10";
    }
    void bassLevelsInPreview()
    {
        QFETCH(double, value);
        QFETCH(double, bass);
        QFETCH(QString, detail);
        SessionRig rig;
        auto &session = rig.boot({.preview = true});
        QVERIFY(session.canAdjustBass());
        session.setBass(value);
        QCOMPARE(session.bass(), bass);
        QCOMPARE(session.bassDetail(), detail);
        rig.clock.advance(250ms);
        // The quiet time has passed and the log is still empty: in preview the change stays in the
        // session and nothing goes to the network, from boot on.
        QVERIFY(rig.transport->log().isEmpty());
    }

    void bassWaitsForTheChosenRoom()
    {
        FakeSpeaker speaker(QStringLiteral("RINCON_BASS0001400"), QStringLiteral("Living Room"));
        QVERIFY(speaker.start());
        SessionRig rig;
        QVERIFY(rig.startCloud(speaker.id(), QStringLiteral("wss://%1:1443/websocket/api").arg(speaker.host())));
        auto &session = rig.boot();
        awaitTask(session.refreshBassControl());
        speaker.clearCalls();
        session.setBass(0.75);
        // The room changes while the bass change still waits out its 250 ms. The change must be
        // dropped: sending it would alter a room the user has left, and sending it to the new room
        // would be wrong as well.
        session.choose("g2");
        rig.clock.advance(250ms);
        QVERIFY(rig.settle());
        QVERIFY(speaker.calls().isEmpty());
        QVERIFY(!session.canAdjustBass());
    }

    void bassSpeakerIsFound_data()
    {
        QTest::addColumn<bool>("announced");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("detail");
        QTest::newRow("found by Bonjour") << true << 2 << "+2";
        QTest::newRow("not on the network") << false << 0 << "Same Wi-Fi";
        // The speaker is found and does answer, but 11 lies outside -10 to 10, so the control ends
        // up just as if there were no speaker.
        QTest::newRow("level out of range") << true << 11 << "Same Wi-Fi";
    }
    void bassSpeakerIsFound()
    {
        QFETCH(bool, announced);
        QFETCH(int, level);
        QFETCH(QString, detail);
        FakeSpeaker speaker(QStringLiteral("RINCON_BASS0001400"), QStringLiteral("Living Room"));
        QVERIFY(speaker.start());
        speaker.state.bass = level;
        SessionRig rig;
        QVERIFY(rig.startCloud(speaker.id())); // the cloud record gives no local address
        // Bonjour entries are keyed by speaker id and room name, joined by "@". Without one, and
        // without an address from the cloud, the session has no way to reach the speaker.
        if (announced)
            rig.bonjour.insert(speaker.id() + QStringLiteral("@Living Room"), speaker.host());
        auto &session = rig.boot();
        awaitTask(session.refreshBassControl());
        QVERIFY(!session.findingBass());
        QCOMPARE(session.bassDetail(), detail);
        // The expected state follows from the one detail text: "Same Wi-Fi" means no control and a
        // note, while a level means a working control and no note.
        QCOMPARE(session.canAdjustBass(), detail != QLatin1String("Same Wi-Fi"));
        QCOMPARE(session.bassNote(), detail == QLatin1String("Same Wi-Fi") ? std::optional<QString>(kSameWiFi) : std::nullopt);
        // This separates the two failures that look alike: an unannounced speaker is never asked,
        // one with a bad level is asked once.
        QCOMPARE(speaker.callsOf("GetBass").size(), announced ? 1 : 0);
    }
};

// Runs the tests with an event loop but without a GUI, so no display is needed. The .moc file is
// included because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(HouseSessionVolumeTest)
#include "tst_house_session_volume.moc"
