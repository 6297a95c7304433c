// Guest mode when speakers stop answering where the session knows them: the
// house is read again, at once and then less and less often, so a speaker at
// a new address is found by itself, and a write that a speaker does not take
// goes to it again there, or says so. Fake speakers on loopback, the Bonjour
// lookup scripted, time on the virtual clock.
#include "support/AsyncTest.h"
#include "support/SessionRig.h"

#include <QStandardPaths>
#include <QTest>

using namespace std::chrono_literals;

namespace {
const QString kLiving = QStringLiteral("RINCON_LIVING01400");
const QString kKitchen = QStringLiteral("RINCON_KITCHEN01400");
const QString kDen = QStringLiteral("RINCON_DEN01400");
const QString kUnreachable =
    QStringLiteral("Could not reach this room. Check that your speakers are on the same Wi-Fi network.");
const QString kEverySpeaker =
    QStringLiteral("Volume could not change in every speaker. Refresh the room before trying again.");

// The writes to speakers: the group volume, the conversation volume and
// mute of the chosen room, and one speaker's own volume.
enum class Control { groupVolume, conversation, mute, speakerVolume };
// A member of the room that does not take a write where the session knows
// it: it answers at a new address, answers nothing, or answers but refuses
// the write.
enum class Member { moved, silent, refusing };

// A guest house: the living room, led by its own speaker with the kitchen's
// as a member, plays "Tide"; the den is a room of its own. The living room
// is chosen and polling is off.
struct House {
    SessionRig rig;
    FakeSpeaker *living = nullptr;
    FakeSpeaker *kitchen = nullptr;
    FakeSpeaker *den = nullptr;
    HouseSession *session = nullptr;

    // The den joins the living room, or stays a room of its own.
    bool denJoins = false;

    bool start(qint64 volume = 30)
    {
        living = &rig.addSpeaker(kLiving, QStringLiteral("Living Room"));
        kitchen = &rig.addSpeaker(kKitchen, QStringLiteral("Kitchen"));
        den = &rig.addSpeaker(kDen, QStringLiteral("Den"));
        for (FakeSpeaker *speaker : {living, kitchen, den})
            speaker->state.volume = volume;
        living->state.title = QStringLiteral("Tide");
        living->state.transportState = QStringLiteral("PLAYING");
        living->state.durationMillis = 200000;
        shareTopology();
        session = &rig.boot({.guest = true});
        for (const SonosGroup &room : session->groups()) {
            if (room.coordinatorId == kLiving)
                session->choose(room.id);
        }
        return rig.settle() && session->isGuest() && session->title() == QLatin1String("Tide")
            && !session->note();
    }

    void shareTopology()
    {
        FakeSpeaker::shareTopology({living, kitchen, den},
            denJoins ? FakeSpeaker::topology({{living, kitchen, den}})
                     : FakeSpeaker::topology({{living, kitchen}, {den}}));
    }

    // The volume each speaker's row shows, in the order living room,
    // kitchen, den; -1 where it shows none.
    QList<double> rows() const
    {
        QList<double> shown;
        for (const QString &id : {kLiving, kKitchen, kDen})
            shown.append(session->playerVolumes().value(id, -1));
        return shown;
    }

    // From now on `speaker` answers at another loopback address (the one it
    // had answers no more), and Bonjour and the zone group state say so.
    FakeSpeaker &move(FakeSpeaker *&speaker)
    {
        auto moved = std::make_unique<FakeSpeaker>(speaker->id(), speaker->state.roomName);
        moved->state = speaker->state;
        if (!moved->start())
            throw std::runtime_error("no loopback address left");
        rig.bonjour.insert(speaker->id() + QLatin1Char('@') + speaker->state.roomName, moved->host());
        speaker->goOffline();
        speaker = moved.get();
        rig.speakers.push_back(std::move(moved));
        shareTopology();
        return *speaker;
    }

    // The living room's speaker answers no more, and a read of the room
    // finds so.
    bool loseTheRoom()
    {
        living->goOffline();
        awaitTask(session->refreshPlayback());
        return rig.settle() && session->note() == kUnreachable;
    }

    // Makes the write: 40 for the group, 12 for conversation, mute, or 55
    // for the speaker `speaker` alone. Answers what the write leaves in a
    // speaker that took it.
    std::function<bool(const FakeSpeaker &)> write(Control control, const QString &speaker)
    {
        switch (control) {
        case Control::groupVolume:
            session->setVolume(40);
            session->commitGroupVolume();
            return [](const FakeSpeaker &taken) { return taken.state.volume == 40; };
        case Control::conversation:
            awaitTask(session->toggleConversation());
            return [](const FakeSpeaker &taken) { return taken.state.volume == 12; };
        case Control::mute:
            session->toggleMute();
            return [](const FakeSpeaker &taken) { return taken.state.muted; };
        case Control::speakerVolume:
            session->setPlayerVolume(speaker, 55);
            rig.clock.advance(400ms);
            return [](const FakeSpeaker &taken) { return taken.state.volume == 55; };
        }
        return {};
    }

    // Runs the clock on in steps of a poll tick, letting every request end.
    bool advance(std::chrono::milliseconds duration)
    {
        for (auto passed = 0ms; passed < duration; passed += 500ms) {
            rig.clock.advance(500ms);
            if (!rig.settle())
                return false;
        }
        return true;
    }
};

} // namespace
Q_DECLARE_METATYPE(Control)
Q_DECLARE_METATYPE(Member)

class HouseSessionLostSpeakersTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The room's speaker gets a new address: the next poll cannot reach it,
    // the house is read again at once and the room is shown from the new
    // address, without the rooms pane opening. The note of the failed read
    // stays up meanwhile and goes with the read that answers.
    void aCoordinatorAtANewAddressIsFoundByItself()
    {
        House house;
        QVERIFY(house.start());
        HouseSession &session = *house.session;
        session.setPollingEnabled(true);
        QVERIFY(house.rig.settle());
        const int discoveries = house.rig.discoveries;
        QList<std::optional<QString>> notes;
        QObject::connect(&session, &HouseSession::noteChanged, [&] { notes.append(session.note()); });

        FakeSpeaker &moved = house.move(house.living);
        moved.state.title = QStringLiteral("Second tide");
        QVERIFY(house.advance(3s));

        QCOMPARE(house.rig.discoveries, discoveries + 1);
        QCOMPARE(session.title(), QStringLiteral("Second tide"));
        QCOMPARE(notes, (QList<std::optional<QString>>{kUnreachable, std::nullopt}));
        // Commands go to the new address.
        session.toggle();
        QVERIFY(house.rig.settle());
        QCOMPARE(moved.callsOf(QStringLiteral("Pause")).size(), 1);
        QVERIFY(!session.note());
        // Found again, the house is not read any more.
        QVERIFY(house.advance(60s));
        QCOMPARE(house.rig.discoveries, discoveries + 1);
    }

    // A house, or a room's speaker, that does not answer is looked for at
    // once, then after 2, 4, 8 and 16 s, then every 30 s, however often the
    // polls fail meanwhile; the note never goes while it is lost, also when
    // the rest of the house is found. When the speakers come back, at new
    // addresses, the next of those reads finds them.
    void aHouseThatIsGoneIsAskedLessAndLessOften_data()
    {
        QTest::addColumn<bool>("wholeHouse");
        QTest::newRow("the whole house") << true;
        QTest::newRow("the room's speaker") << false;
    }
    void aHouseThatIsGoneIsAskedLessAndLessOften()
    {
        QFETCH(bool, wholeHouse);
        House house;
        QVERIFY(house.start());
        HouseSession &session = *house.session;
        QList<qint64> asked;
        const QDateTime start = house.rig.clock.now();
        house.rig.onLookup = [&] { asked.append(start.secsTo(house.rig.clock.now())); };
        bool noteWent = false;
        QObject::connect(&session, &HouseSession::noteChanged, [&] { noteWent = noteWent || !session.note(); });
        const QList<FakeSpeaker **> gone = wholeHouse
            ? QList<FakeSpeaker **>{&house.living, &house.kitchen, &house.den}
            : QList<FakeSpeaker **>{&house.living};
        for (FakeSpeaker **speaker : gone)
            (*speaker)->goOffline();

        session.setPollingEnabled(true);
        QVERIFY(house.rig.settle());
        QVERIFY(house.advance(120s));
        QCOMPARE(asked, (QList<qint64>{0, 2, 6, 14, 30, 60, 90, 120}));
        QVERIFY(session.note());
        QVERIFY(!noteWent);

        for (FakeSpeaker **speaker : gone)
            house.move(*speaker);
        QVERIFY(house.advance(30s));
        QCOMPARE(asked.size(), 9);
        QCOMPARE(session.title(), QStringLiteral("Tide"));
        QVERIFY(!session.note());
        QVERIFY(house.advance(120s));
        QCOMPARE(asked.size(), 9);
    }

    // Speakers back where they were answer the next poll, which takes the
    // note away, also the one a failed search of the house put up.
    void aHouseBackWhereItWasIsShownWithItsFirstReading()
    {
        House house;
        QVERIFY(house.start());
        HouseSession &session = *house.session;
        QList<qint64> asked;
        const QDateTime start = house.rig.clock.now();
        house.rig.onLookup = [&] { asked.append(start.secsTo(house.rig.clock.now())); };
        QList<QString> hosts;
        for (FakeSpeaker *speaker : {house.living, house.kitchen, house.den}) {
            hosts.append(speaker->host());
            speaker->goOffline();
        }
        session.setPollingEnabled(true);
        QVERIFY(house.rig.settle());
        // The search at 14 s finds nothing, a second before a poll.
        QVERIFY(house.advance(14s));
        QCOMPARE(asked.constLast(), 14);
        QCOMPARE(session.note(), std::optional<QString>(QStringLiteral(
            "Could not find your rooms. Check the Wi-Fi connection, make sure the Avahi daemon is running and your "
            "firewall lets mDNS (UDP 5353) and the speakers’ port 1400 through, then refresh.")));

        const QList<FakeSpeaker *> speakers{house.living, house.kitchen, house.den};
        for (qsizetype i = 0; i < speakers.size(); ++i)
            QVERIFY(speakers[i]->server().listen(QHostAddress(hosts[i]), 1400));
        QVERIFY(house.advance(1s));
        QVERIFY(!session.note());
        QCOMPARE(session.title(), QStringLiteral("Tide"));
        QCOMPARE(asked.size(), 4);
        // Found so, the house is not looked for any more.
        QVERIFY(house.advance(60s));
        QCOMPARE(asked.size(), 4);
    }

    // While a read of the house waits for its answer, failing polls and a
    // write that a speaker does not take start no second one: they wait for
    // it.
    void oneReadOfTheHouseAtATime()
    {
        House house;
        QVERIFY(house.start());
        HouseSession &session = *house.session;
        const int discoveries = house.rig.discoveries;
        house.rig.discoveryGate = std::make_shared<Latch>();
        house.living->goOffline();

        session.setPollingEnabled(true);
        QVERIFY(house.rig.settle());
        QVERIFY(house.advance(10s));
        session.setVolume(40);
        session.commitGroupVolume();
        QVERIFY(house.advance(10s));
        QCOMPARE(house.rig.discoveries, discoveries + 1);
        QCOMPARE(session.note(), std::optional<QString>(kUnreachable));

        // The house as it is now: the living room's speaker has not come
        // back, so the write is not sent again, and says so.
        house.rig.discoveryGate->fire();
        QVERIFY(house.rig.settle());
        QCOMPARE(house.rig.discoveries, discoveries + 1);
        QCOMPARE(session.note(), std::optional<QString>(kEverySpeaker));
        QCOMPARE(house.kitchen->state.volume, 40);
    }

    // Signing out, signing in or opening the preview stops looking for the
    // local house.
    void leavingTheHouseEndsTheSearch_data()
    {
        QTest::addColumn<QString>("leaving");
        QTest::newRow("signing out") << "sign out";
        QTest::newRow("signing in") << "sign in";
        QTest::newRow("opening the preview") << "preview";
    }
    void leavingTheHouseEndsTheSearch()
    {
        QFETCH(QString, leaving);
        House house;
        QVERIFY(house.start());
        HouseSession &session = *house.session;
        QVERIFY(house.loseTheRoom());
        QCOMPARE(house.rig.clock.sleepers(), 1);
        const int discoveries = house.rig.discoveries;

        if (leaving == "sign out") {
            session.signOut();
        } else if (leaving == "sign in") {
            QVERIFY(house.rig.startCloud());
            awaitTask(session.connect());
            QVERIFY(house.rig.settle());
            QVERIFY(!session.isGuest());
        } else {
            session.previewController();
        }
        QCOMPARE(house.rig.clock.sleepers(), 0);
        QVERIFY(house.advance(60s));
        QCOMPARE(house.rig.discoveries, discoveries);
    }

    // A member of the room that does not take a write where it was: each
    // write still reaches the rest of the room, the house is read again
    // once, and a member found at a new address gets the write there; one
    // that stays silent or refuses is told. After a write to the room, the
    // row of a member that refuses shows the volume it holds.
    void aWriteThatAMemberDoesNotTake_data()
    {
        QTest::addColumn<Control>("control");
        QTest::addColumn<Member>("member");
        QTest::addColumn<QString>("failureNote");
        const std::tuple<const char *, Control, QString> controls[] = {
            {"group volume", Control::groupVolume, kEverySpeaker},
            {"conversation volume", Control::conversation, kEverySpeaker},
            {"mute", Control::mute,
                QStringLiteral("Could not mute every speaker in Living Room. Check the speakers’ Wi-Fi connection.")},
            {"speaker volume", Control::speakerVolume,
                QStringLiteral("Could not change this room’s volume. Check the speaker’s Wi-Fi connection.")}};
        for (const auto &[name, control, note] : controls) {
            QTest::addRow("%s, member at a new address", name) << control << Member::moved << QString();
            QTest::addRow("%s, member silent", name) << control << Member::silent << note;
            QTest::addRow("%s, member refusing", name) << control << Member::refusing << note;
        }
    }
    void aWriteThatAMemberDoesNotTake()
    {
        QFETCH(Control, control);
        QFETCH(Member, member);
        QFETCH(QString, failureNote);
        House house;
        QVERIFY(house.start());
        HouseSession &session = *house.session;
        const int discoveries = house.rig.discoveries;
        const bool moved = member == Member::moved;
        switch (member) {
        case Member::moved:
            house.move(house.kitchen);
            break;
        case Member::silent:
            house.kitchen->goOffline();
            break;
        case Member::refusing:
            house.kitchen->reject(QStringLiteral("SetVolume"), 501);
            house.kitchen->reject(QStringLiteral("SetMute"), 501);
            break;
        }

        const auto took = house.write(control, kKitchen);
        if (control == Control::conversation)
            QCOMPARE(session.conversationActive(), moved);
        QVERIFY(house.rig.settle());

        QCOMPARE(house.rig.discoveries, discoveries + 1);
        QCOMPARE(took(*house.kitchen), moved);
        if (control != Control::speakerVolume)
            QVERIFY(took(*house.living));
        QCOMPARE(session.note(), moved ? std::nullopt : std::optional<QString>(failureNote));
        if (member == Member::refusing)
            QCOMPARE(house.rows().value(1), control == Control::speakerVolume ? 55.0 : 30.0);
    }

    // A write that the room's speaker does not take while it cannot be
    // reached puts up the write's own note, and the house is still looked
    // for: the speaker, moved meanwhile, is read at its new address by the
    // next round, which sends it the write it missed there; the note stays
    // up until then. The conversation volume, which failed as a whole, is
    // not sent again: the speaker holds what it held, so its note stays.
    void aWriteThatFailsLeavesTheSearchOn_data()
    {
        QTest::addColumn<Control>("control");
        QTest::addColumn<QString>("writeNote");
        QTest::newRow("group volume") << Control::groupVolume << kEverySpeaker;
        QTest::newRow("conversation volume") << Control::conversation << kEverySpeaker;
        QTest::newRow("mute") << Control::mute
                              << QStringLiteral("Could not mute every speaker in Living Room. Check the speakers’ "
                                                "Wi-Fi connection.");
        QTest::newRow("speaker volume")
            << Control::speakerVolume
            << QStringLiteral("Could not change this room’s volume. Check the speaker’s Wi-Fi connection.");
    }
    void aWriteThatFailsLeavesTheSearchOn()
    {
        QFETCH(Control, control);
        QFETCH(QString, writeNote);
        House house;
        QVERIFY(house.start());
        HouseSession &session = *house.session;
        QVERIFY(house.loseTheRoom());

        const auto took = house.write(control, kLiving);
        QVERIFY(house.rig.settle());
        QCOMPARE(session.note(), std::optional<QString>(writeNote));
        const int discoveries = house.rig.discoveries;
        int noteChanges = 0;
        QObject::connect(&session, &HouseSession::noteChanged, [&] { ++noteChanges; });

        FakeSpeaker &moved = house.move(house.living);
        QVERIFY(house.advance(30s));
        QVERIFY(house.rig.discoveries > discoveries);
        QVERIFY(!moved.callsOf(QStringLiteral("GetPositionInfo")).isEmpty());
        QCOMPARE(session.title(), QStringLiteral("Tide"));
        const bool sentAgain = control != Control::conversation;
        QCOMPARE(took(moved), sentAgain);
        if (control != Control::mute)
            QCOMPARE(house.rows().value(0), sentAgain ? double(moved.state.volume) : 30.0);
        // The note stayed up until then.
        QCOMPARE(session.note(), sentAgain ? std::nullopt : std::optional<QString>(writeNote));
        QCOMPARE(noteChanges, sentAgain ? 1 : 0);
        // Found, the house is not looked for any more.
        const int found = house.rig.discoveries;
        QVERIFY(house.advance(120s));
        QCOMPARE(house.rig.discoveries, found);
    }

    // The room's speaker stops answering through five presses of the group
    // volume and then answers again where it was: the panel shows the
    // volume it holds, each row its own speaker's, and the note says that
    // the presses did not reach every speaker, poll after poll, until a
    // press that every speaker takes.
    void aCoordinatorThatAnswersAgainIsShownAsItIs()
    {
        House house;
        house.denJoins = true;
        QVERIFY(house.start(17));
        HouseSession &session = *house.session;
        session.setPollingEnabled(true);
        QVERIFY(house.rig.settle());
        house.living->goOffline();
        QVERIFY(house.advance(3s));
        QCOMPARE(session.note(), std::optional<QString>(kUnreachable));
        for (int volume = 19; volume <= 27; volume += 2) {
            session.setVolume(volume);
            session.commitGroupVolume();
        }
        QVERIFY(house.rig.settle());
        QCOMPARE(house.kitchen->state.volume, 27);
        QCOMPARE(house.den->state.volume, 27);
        QCOMPARE(session.note(), std::optional<QString>(kEverySpeaker));
        // The next poll still finds no answer, and says so.
        QVERIFY(house.advance(3s));
        QCOMPARE(session.note(), std::optional<QString>(kUnreachable));

        QVERIFY(house.living->comeBackOnline());
        QVERIFY(house.advance(3s));
        QCOMPARE(session.volume(), 17.0);
        QCOMPARE(house.rows(), (QList<double>{17, 27, 27}));
        QCOMPARE(session.note(), std::optional<QString>(kEverySpeaker));
        QVERIFY(house.advance(6s));
        QCOMPARE(session.note(), std::optional<QString>(kEverySpeaker));

        session.setVolume(30);
        session.commitGroupVolume();
        QVERIFY(house.rig.settle());
        QCOMPARE(house.rows(), (QList<double>{30, 30, 30}));
        QVERIFY(!session.note());
        QVERIFY(house.advance(3s));
        QCOMPARE(session.volume(), 30.0);
        QVERIFY(!session.note());
    }

    // A member that missed a press answers again where it was, holding the
    // volume it had: its row shows that and the note stays, until a later
    // write or read finds the room's speakers as the user set them, or the
    // member leaves the room.
    void aMemberBackAfterAMissedPress_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QList<double>>("rows");
        QTest::newRow("a later press every speaker takes") << "press" << QList<double>{45, 45};
        QTest::newRow("the member's own volume set to the room's") << "row" << QList<double>{40, 40};
        QTest::newRow("the member set to it elsewhere, then read") << "read" << QList<double>{40, 40};
        QTest::newRow("the member taken out of the room elsewhere") << "leave" << QList<double>{40, 30};
    }
    void aMemberBackAfterAMissedPress()
    {
        QFETCH(QString, how);
        QFETCH(QList<double>, rows);
        House house;
        QVERIFY(house.start());
        HouseSession &session = *house.session;
        house.kitchen->goOffline();
        session.setVolume(40);
        session.commitGroupVolume();
        QVERIFY(house.rig.settle());
        QCOMPARE(session.note(), std::optional<QString>(kEverySpeaker));

        QVERIFY(house.kitchen->comeBackOnline());
        awaitTask(session.refreshPlayback());
        QVERIFY(house.rig.settle());
        QCOMPARE(session.volume(), 40.0);
        QCOMPARE(house.rows().mid(0, 2), (QList<double>{40, 30}));
        QCOMPARE(session.note(), std::optional<QString>(kEverySpeaker));

        if (how == "press") {
            session.setVolume(45);
            session.commitGroupVolume();
        } else if (how == "row") {
            session.setPlayerVolume(kKitchen, 40);
            house.rig.clock.advance(400ms);
        } else if (how == "read") {
            house.kitchen->state.volume = 40;
            awaitTask(session.refreshPlayback());
        } else {
            FakeSpeaker::shareTopology({house.living, house.kitchen, house.den},
                FakeSpeaker::topology({{house.living}, {house.kitchen}, {house.den}}));
            awaitTask(session.refreshRoomControls());
        }
        QVERIFY(house.rig.settle());
        QCOMPARE(house.rows().mid(0, 2), rows);
        QVERIFY(!session.note());
        awaitTask(session.refreshPlayback());
        QVERIFY(house.rig.settle());
        QVERIFY(!session.note());
    }

    // Conversation volume while a member is away reaches the coordinator
    // and stops there; once the member is back a press lowers every
    // speaker, and the next one puts each back where the user had it, also
    // the coordinator that was lowered before.
    void conversationWithAMemberAwayKeepsTheUsersVolume_data()
    {
        QTest::addColumn<bool>("movesMeanwhile");
        QTest::newRow("back where it was") << false;
        QTest::newRow("back at a new address") << true;
    }
    void conversationWithAMemberAwayKeepsTheUsersVolume()
    {
        QFETCH(bool, movesMeanwhile);
        House house;
        house.denJoins = true;
        QVERIFY(house.start());
        HouseSession &session = *house.session;
        house.den->state.volume = 24;
        house.kitchen->goOffline();

        awaitTask(session.toggleConversation());
        QVERIFY(house.rig.settle());
        QCOMPARE(house.living->state.volume, 12);
        QCOMPARE(house.den->state.volume, 24);
        QVERIFY(!session.conversationActive());
        QCOMPARE(session.note(), std::optional<QString>(kEverySpeaker));

        if (movesMeanwhile)
            house.move(house.kitchen);
        else
            QVERIFY(house.kitchen->comeBackOnline());
        awaitTask(session.toggleConversation());
        QVERIFY(house.rig.settle());
        QCOMPARE(house.living->state.volume, 12);
        QCOMPARE(house.kitchen->state.volume, 12);
        QCOMPARE(house.den->state.volume, 12);
        QVERIFY(session.conversationActive());
        QVERIFY(!session.note());

        awaitTask(session.toggleConversation());
        QVERIFY(house.rig.settle());
        QCOMPARE(house.living->state.volume, 30);
        QCOMPARE(house.kitchen->state.volume, 30);
        QCOMPARE(house.den->state.volume, 24);
        QVERIFY(!session.conversationActive());
        QVERIFY(!session.note());
        QCOMPARE(session.volume(), 30.0);
    }

    // A member that missed a write because it answered nowhere, and is
    // found at a new address by a later round of the search, gets the write
    // it missed there; the note goes once it holds it.
    void aMemberBackAtANewAddressGetsTheWriteItMissed_data()
    {
        QTest::addColumn<Control>("control");
        QTest::newRow("group volume") << Control::groupVolume;
        QTest::newRow("mute") << Control::mute;
        QTest::newRow("speaker volume") << Control::speakerVolume;
    }
    void aMemberBackAtANewAddressGetsTheWriteItMissed()
    {
        QFETCH(Control, control);
        House house;
        QVERIFY(house.start());
        HouseSession &session = *house.session;
        house.kitchen->goOffline();
        const auto took = house.write(control, kKitchen);
        QVERIFY(house.rig.settle());
        QVERIFY(session.note());
        QVERIFY(!took(*house.kitchen));

        FakeSpeaker &moved = house.move(house.kitchen);
        QVERIFY(house.advance(30s));
        QVERIFY(took(moved));
        QVERIFY(!session.note());
        // Found, the house is not looked for any more.
        const int found = house.rig.discoveries;
        QVERIFY(house.advance(120s));
        QCOMPARE(house.rig.discoveries, found);
    }

    // A mute that a member missed is settled by a read that finds the
    // member muted (by another controller): the note goes.
    void aMissedMuteIsSettledByARead()
    {
        House house;
        QVERIFY(house.start());
        HouseSession &session = *house.session;
        house.kitchen->goOffline();
        session.toggleMute();
        QVERIFY(house.rig.settle());
        QCOMPARE(session.note(), std::optional<QString>(QStringLiteral(
            "Could not mute every speaker in Living Room. Check the speakers’ Wi-Fi connection.")));

        QVERIFY(house.kitchen->comeBackOnline());
        awaitTask(session.refreshPlayback());
        QVERIFY(house.rig.settle());
        QCOMPARE(session.note(), std::optional<QString>(QStringLiteral(
            "Could not mute every speaker in Living Room. Check the speakers’ Wi-Fi connection.")));
        house.kitchen->state.muted = true;
        awaitTask(session.refreshPlayback());
        QVERIFY(house.rig.settle());
        QVERIFY(session.muted());
        QVERIFY(!session.note());
    }

    // The rooms pane refreshed while the Avahi daemon was away: its note
    // stays while the room plays on, and goes by itself once a search works
    // again.
    void theAvahiNoteGoesWhenTheDaemonIsBack()
    {
        House house;
        QVERIFY(house.start());
        HouseSession &session = *house.session;
        const QString noAvahi = QStringLiteral(
            "Can’t look for Sonos speakers: the Avahi daemon is not running. Start it, then refresh rooms.");
        house.rig.bonjourFailure = DiscoveryFailure::daemonNotRunning;
        awaitTask(session.refreshRoomControls());
        QVERIFY(house.rig.settle());
        QCOMPARE(session.note(), std::optional<QString>(noAvahi));
        awaitTask(session.refreshPlayback());
        QCOMPARE(session.note(), std::optional<QString>(noAvahi));
        const int discoveries = house.rig.discoveries;
        QVERIFY(house.advance(2s));
        QCOMPARE(house.rig.discoveries, discoveries + 1);
        QCOMPARE(session.note(), std::optional<QString>(noAvahi));

        house.rig.bonjourFailure.reset();
        QVERIFY(house.advance(4s));
        QCOMPARE(house.rig.discoveries, discoveries + 2);
        QVERIFY(!session.note());
        QCOMPARE(session.title(), QStringLiteral("Tide"));
    }
};

QTEST_GUILESS_MAIN(HouseSessionLostSpeakersTest)
#include "tst_house_session_lost_speakers.moc"
