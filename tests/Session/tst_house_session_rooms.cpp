// Choosing the room and regrouping it: over the local network in guest mode,
// through the Control API when signed in, and simulated in preview mode.
#include "Session/HouseSession.h"
#include "support/SessionRig.h"

#include <QJsonArray>
#include <QTest>

namespace {
// These ids also turn up as SOAP argument values: a join carries x-rincon: followed by the
// coordinator's id, and a delegation names the new coordinator by id.
const QString kA = QStringLiteral("RINCON_A01400");
const QString kB = QStringLiteral("RINCON_B01400");
const QString kC = QStringLiteral("RINCON_C01400");

// Finds a group by one of its members, because regrouping may give the group a new id. The pointer
// leads into the list passed in, so it holds only while that list is alive and unmodified; nullptr
// means that no group has the player.
const SonosGroup *groupHolding(const QList<SonosGroup> &groups, const QString &player)
{
    for (const auto &group : groups) {
        if (group.playerIds.contains(player))
            return &group;
    }
    return nullptr;
}

// A set makes the comparison independent of member order. A null group gives an empty set, so a
// missing group fails the comparison instead of crashing the test.
QSet<QString> membersOf(const SonosGroup *group)
{
    return group ? QSet<QString>(group->playerIds.begin(), group->playerIds.end()) : QSet<QString>();
}

// Sums over the whole rig, so that 0 means no speaker got the command, and 1 together with a count
// of 1 on one speaker means that no other got it.
int callsEverywhere(const SessionRig &rig, const QString &action)
{
    int count = 0;
    for (FakeSpeaker *speaker : rig.allSpeakers())
        count += int(speaker->callsOf(action).size());
    return count;
}

// How the fake Control API treats the regrouping request.
enum class CloudScript { apply, refuse, ignore, moveGroups };
} // namespace
// QFETCH and addColumn carry the value in a QVariant, which needs the type declared. The macro
// specialises a template in the global namespace, so it has to stand after the unnamed namespace
// closes.
Q_DECLARE_METATYPE(CloudScript)

class HouseSessionRoomsTest : public QObject {
    Q_OBJECT
private slots:
    // Both speakers start in one room and the selection drops A, which coordinates it. Removing A
    // therefore means passing the coordination on first, not just telling a member to leave.
    void guestRegroupHandsTheRoomToTheRemainingSpeaker()
    {
        SessionRig rig;
        FakeSpeaker &a = rig.addSpeaker(kA, QStringLiteral("Living Room"));
        FakeSpeaker &b = rig.addSpeaker(kB, QStringLiteral("Kitchen"));
        FakeSpeaker::shareTopology(rig.allSpeakers(), FakeSpeaker::topology({{&a, &b}}));
        // The topology changes only when the delegation arrives. The split groups checked at the
        // end can thus appear only if the session sent that command and then read the topology
        // again.
        a.onCall = [&](const SoapCall &call) {
            if (call.action == QLatin1String("DelegateGroupCoordinationTo"))
                FakeSpeaker::shareTopology(rig.allSpeakers(), FakeSpeaker::topology({{&b}, {&a}}));
        };
        HouseSession &session = rig.boot({.guest = true});
        QVERIFY(session.isGuest());
        QCOMPARE(membersOf(groupHolding(session.groups(), kA)), (QSet<QString>{kA, kB}));
        QCOMPARE(session.activeGroupID(), groupHolding(session.groups(), kA)->id);
        // Calls made while starting up are dropped here, so the counts below cover the regrouping
        // alone.
        a.clearCalls();
        b.clearCalls();

        QVERIFY(awaitTask(session.groupRooms({kB})));

        // The old coordinator hands the room to B and leaves it; nothing else
        // is sent to change the membership.
        const QList<SoapCall> delegations = a.callsOf(QStringLiteral("DelegateGroupCoordinationTo"));
        QCOMPARE(delegations.size(), 1);
        QCOMPARE(delegations.first().argument(QStringLiteral("NewCoordinator")), kB);
        QCOMPARE(delegations.first().argument(QStringLiteral("RejoinGroup")), QStringLiteral("0"));
        // A's own count is 1 already; a total of 1 shows that B was not asked to delegate as well.
        QCOMPARE(callsEverywhere(rig, QStringLiteral("DelegateGroupCoordinationTo")), 1);
        QCOMPARE(callsEverywhere(rig, QStringLiteral("BecomeCoordinatorOfStandaloneGroup")), 0);
        QCOMPARE(callsEverywhere(rig, QStringLiteral("SetAVTransportURI")), 0);

        // The chosen room is now the group that holds B.
        const SonosGroup *regrouped = groupHolding(session.groups(), kB);
        QVERIFY(regrouped);
        QCOMPARE(membersOf(regrouped), QSet<QString>{kB});
        QCOMPARE(session.activeGroupID(), regrouped->id);
        QCOMPARE(session.note(), std::nullopt);
        QVERIFY(!session.changingRooms());
        QVERIFY(rig.settle());
    }

    void aGuestRegroupFollowsTheRoomWhenItsGroupIdChanges()
    {
        // Speakers give a group a new id when its members change; the chosen
        // room must stay the regrouped one, not whichever room comes first.
        SessionRig rig;
        FakeSpeaker &a = rig.addSpeaker(kA, QStringLiteral("Living Room"));
        FakeSpeaker &b = rig.addSpeaker(kB, QStringLiteral("Kitchen"));
        FakeSpeaker &c = rig.addSpeaker(kC, QStringLiteral("Den"));
        FakeSpeaker::shareTopology(rig.allSpeakers(), FakeSpeaker::topology({{&a}, {&c}, {&b}}));
        // A join is sent to the speaker that joins, so it is B's handler that publishes the merged
        // group. The new topology lists C first: a session that fell back to the first room would
        // end up on C and fail the last check.
        b.onCall = [&](const SoapCall &call) {
            if (call.action == QLatin1String("SetAVTransportURI"))
                FakeSpeaker::shareTopology(rig.allSpeakers(), FakeSpeaker::topology({{&c}, {&a, &b}}));
        };
        HouseSession &session = rig.boot({.guest = true});
        // The id is copied as a string, since the regrouping changes the list that the group was
        // found in.
        const QString before = groupHolding(session.groups(), kA)->id;
        QCOMPARE(session.activeGroupID(), before);

        QVERIFY(awaitTask(session.groupRooms({kA, kB})));

        const SonosGroup *regrouped = groupHolding(session.groups(), kA);
        // Without a changed id the test would pass while proving nothing about following the room,
        // so the difference is checked too.
        QVERIFY(regrouped && regrouped->id != before);
        QCOMPARE(membersOf(regrouped), (QSet<QString>{kA, kB}));
        QCOMPARE(session.activeGroupID(), regrouped->id);
        QCOMPARE(session.note(), std::nullopt);
        QVERIFY(rig.settle());
    }

    // Three single rooms are to become one. B joins, C refuses, and the result must be false with
    // A and B left together: the real state lies between the start and the wish.
    void guestJoinThatFailsStopsAndShowsTheRealGroup()
    {
        SessionRig rig;
        FakeSpeaker &a = rig.addSpeaker(kA, QStringLiteral("Living Room"));
        FakeSpeaker &b = rig.addSpeaker(kB, QStringLiteral("Kitchen"));
        FakeSpeaker &c = rig.addSpeaker(kC, QStringLiteral("Den"));
        FakeSpeaker::shareTopology(rig.allSpeakers(), FakeSpeaker::topology({{&a}, {&b}, {&c}}));
        // B's success is published at once, so reading the speakers after the failure gives {A, B}
        // and {C}, which neither the old list nor the requested one would show.
        b.onCall = [&](const SoapCall &call) {
            if (call.action == QLatin1String("SetAVTransportURI"))
                FakeSpeaker::shareTopology(rig.allSpeakers(), FakeSpeaker::topology({{&a, &b}, {&c}}));
        };
        // The test relies on B being asked before C. Were C asked first, its refusal would stop
        // the run and the count of joins sent to B would be 0.
        c.reject(QStringLiteral("SetAVTransportURI"), 800);
        HouseSession &session = rig.boot({.guest = true});
        QCOMPARE(session.activeGroupID(), groupHolding(session.groups(), kA)->id);

        QVERIFY(!awaitTask(session.groupRooms({kA, kB, kC})));

        // Both joins name the old coordinator; the first stays done, and
        // nothing follows the one that failed.
        QCOMPARE(b.callsOf(QStringLiteral("SetAVTransportURI")).size(), 1);
        QCOMPARE(b.callsOf(QStringLiteral("SetAVTransportURI")).first().argument(QStringLiteral("CurrentURI")),
            QStringLiteral("x-rincon:") + kA);
        QCOMPARE(c.callsOf(QStringLiteral("SetAVTransportURI")).size(), 1);
        QCOMPARE(c.callsOf(QStringLiteral("SetAVTransportURI")).first().argument(QStringLiteral("CurrentURI")),
            QStringLiteral("x-rincon:") + kA);
        // The join that worked is not undone: no speaker is told to leave and no coordination is
        // handed over after the failure.
        QCOMPARE(callsEverywhere(rig, QStringLiteral("BecomeCoordinatorOfStandaloneGroup")), 0);
        QCOMPARE(callsEverywhere(rig, QStringLiteral("DelegateGroupCoordinationTo")), 0);

        QCOMPARE(session.note(),
            std::optional<QString>(QStringLiteral("Rooms could not be grouped. Could not connect to the server.")));
        // The list shows the group as the speakers now hold it.
        QCOMPARE(membersOf(groupHolding(session.groups(), kA)), (QSet<QString>{kA, kB}));
        QCOMPARE(membersOf(groupHolding(session.groups(), kC)), QSet<QString>{kC});
        QCOMPARE(session.activeGroupID(), groupHolding(session.groups(), kA)->id);
        QVERIFY(!session.changingRooms());
        QVERIFY(rig.settle());
    }

    // The house starts as one group g1 with A and B, so selecting B alone means removing A. The
    // column sent says whether the service must receive the change, and refreshed whether the list
    // of households must be read again afterwards.
    void cloudRegrouping_data()
    {
        QTest::addColumn<QStringList>("selection");
        QTest::addColumn<CloudScript>("script");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("active");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("refreshed");

        const QString refused = QStringLiteral("Rooms could not be grouped. ");
        QTest::newRow("coordinator leaves") << QStringList{"B"} << CloudScript::apply << true << QString() << "g1"
                                            << true << false;
        // After the change B is in g7 and A in g8. The session must go to g7, because the room is
        // followed by the speaker that was kept and not by its old name or id.
        QTest::newRow("room follows the anchor") << QStringList{"B"} << CloudScript::moveGroups << true << QString()
                                                 << "g7" << true << false;
        // The selection equals the present members, so the task succeeds without a request.
        QTest::newRow("already so") << QStringList{"A", "B"} << CloudScript::apply << true << QString() << "g1" << false
                                    << false;
        QTest::newRow("service refuses")
            << QStringList{"B"} << CloudScript::refuse << false
            << refused + QStringLiteral("Sonos rejected the request (500). Try again.") << "g1" << true << true;
        // The service accepts the request but the members stay A and B, so success has to be
        // judged by the groups read afterwards and not by the reply. Unlike the other failures
        // here, this one does not read the list of households again.
        QTest::newRow("change not applied")
            << QStringList{"B"} << CloudScript::ignore << false
            << QStringLiteral("Some rooms could not join. The list shows the current group; choose rooms and try again.")
            << "g1" << true << false;
        // An empty selection is turned down before anything is sent, since a group cannot be left
        // without a speaker.
        QTest::newRow("empty selection") << QStringList{} << CloudScript::apply << false
                                         << refused + QStringLiteral("Keep at least one room selected.") << "g1"
                                         << false << true;
        // Z is no player of this house. One unknown id rejects the whole selection, although A is
        // known.
        QTest::newRow("unknown speaker")
            << QStringList{"A", "Z"} << CloudScript::apply << false
            << refused + QStringLiteral("One of these rooms is no longer available. Refresh Rooms and try again.")
            << "g1" << false << true;
    }
    void cloudRegrouping()
    {
        QFETCH(QStringList, selection);
        QFETCH(CloudScript, script);
        QFETCH(bool, expected);
        QFETCH(QString, note);
        QFETCH(QString, active);
        QFETCH(bool, sent);
        QFETCH(bool, refreshed);

        SessionRig rig;
        rig.addHousehold();
        rig.api.addPlayer("H1", "A", "Living Room");
        rig.api.addPlayer("H1", "B", "Kitchen");
        rig.api.addGroup("H1", "g1", "Living Room", {"A", "B"}, "PLAYBACK_STATE_PLAYING");
        HouseSession &session = rig.boot();
        QCOMPARE(session.activeGroupID(), std::optional<QString>("g1"));
        // Start-up reads the households too. Clearing the record makes a later entry for them
        // proof of a refresh caused by the regrouping.
        rig.api.commands.clear();
        rig.api.reads.clear();

        bool modified = false;
        // The flag orders two steps: the change is still addressed to g1, and only a groups read
        // that comes after it finds g7 and g8. It also tells the checks below whether the request
        // was sent at all.
        QObject::connect(&rig.api.server(), &FakeHttpServer::requestReceived, &rig.api.server(),
            [&](const RecordedRequest &request) {
                if (request.path.endsWith(QLatin1String("/modifyGroupMembers")))
                    modified = true;
                // After the change the service names the groups anew: B
                // coordinates a new group and A is alone.
                if (script == CloudScript::moveGroups && modified
                    && request.path.endsWith(QLatin1String("/households/H1/groups"))) {
                    rig.api.houses["H1"].groups = QJsonArray{
                        QJsonObject{{"id", "g7"}, {"name", "Kitchen"}, {"coordinatorId", "B"},
                            {"playerIds", QJsonArray{"B"}}},
                        QJsonObject{{"id", "g8"}, {"name", "Living Room"}, {"coordinatorId", "A"},
                            {"playerIds", QJsonArray{"A"}}}};
                }
            });
        // The scripted reply is queued after boot, so that the regrouping request takes it and not
        // one of the start-up reads.
        if (script == CloudScript::refuse)
            rig.api.server().enqueue(ScriptedReply::json("{}", 500));
        if (script == CloudScript::ignore)
            rig.api.server().enqueue(ScriptedReply::json("{}"));

        const QSet<QString> wanted(selection.begin(), selection.end());
        QCOMPARE(awaitTask(session.groupRooms(wanted)), expected);
        // The rows write an empty string for no note, so a missing note is turned into one before
        // the comparison.
        QCOMPARE(session.note().value_or(QString()), note);
        QCOMPARE(session.activeGroupID(), std::optional<QString>(active));
        QVERIFY(!session.changingRooms());
        QCOMPARE(modified, sent);
        // The recorded command is examined in the rows where the fake handles the request itself.
        // For refuse and ignore a queued reply answers instead, and the flag alone shows that the
        // request arrived.
        if (sent && script != CloudScript::refuse && script != CloudScript::ignore) {
            const auto changes = rig.commandsEndingWith(QStringLiteral("groups/modifyGroupMembers"));
            QCOMPARE(changes.size(), 1);
            QCOMPARE(changes.first().path, QStringLiteral("groups/g1/groups/modifyGroupMembers"));
            // The body holds the difference and not the wanted list: from {A, B} to {B} there is
            // nothing to add and A to remove. The empty array is sent as well.
            QCOMPARE(changes.first().body,
                (QJsonObject{{"playerIdsToAdd", QJsonArray{}}, {"playerIdsToRemove", QJsonArray{"A"}}}));
        }
        // A failure re-reads the whole house before its note.
        QCOMPARE(rig.api.reads.contains(QStringLiteral("households")), refreshed);
        // The row that needs no change is left out, because there B still shares its group with A.
        if (expected && sent)
            QCOMPARE(membersOf(groupHolding(session.groups(), "B")), QSet<QString>{"B"});
        QVERIFY(rig.settle());
    }

    void choosingARoomReadsItOnce()
    {
        SessionRig rig;
        rig.addHousehold();
        rig.api.addPlayer("H1", "A", "Living Room");
        rig.api.addPlayer("H1", "B", "Kitchen");
        rig.api.addGroup("H1", "g1", "Living Room", {"A"}, "PLAYBACK_STATE_PLAYING");
        rig.api.addGroup("H1", "g2", "Kitchen", {"B"});
        rig.api.metadata["g1"] = QJsonObject{{"currentItem", QJsonObject{{"track", QJsonObject{{"name", "Song"}}}}}};
        HouseSession &session = rig.boot();
        QCOMPARE(session.title(), QStringLiteral("Song"));
        session.setNote(QStringLiteral("old"));
        rig.api.reads.clear();

        // The checks up to the wait run before control returns to the event loop. They show that
        // choosing switches the id and clears the old title and note inside the call, while the
        // new room is still being read.
        session.choose("g2");
        QCOMPARE(session.activeGroupID(), std::optional<QString>("g2"));
        QVERIFY(session.choosingRoom());
        QVERIFY(session.musicQueueBusy());
        QCOMPARE(session.title(), QString());
        QCOMPARE(session.note(), std::nullopt);
        QVERIFY(waitUntil([&] { return !session.choosingRoom(); }));
        QVERIFY(rig.settle());
        QVERIFY(rig.api.reads.contains(QStringLiteral("groups/g2/playback")));

        // The chosen room again, or a room the house does not have: nothing.
        rig.api.reads.clear();
        session.choose("g2");
        session.choose("g9");
        QVERIFY(!session.choosingRoom());
        QCOMPARE(session.activeGroupID(), std::optional<QString>("g2"));
        QVERIFY(rig.settle());
        QVERIFY(rig.api.reads.isEmpty());
    }

    void previewRoomsChangeWithoutTheNetwork()
    {
        SessionRig rig;
        // The rig is declared before the session, so the session is destroyed first and does not
        // outlive the dependencies it was given.
        HouseSession session(true, rig.dependencies({}));
        QCOMPARE(session.activeGroupID(), std::optional<QString>("downstairs"));

        // Keeping only living puts kitchen in a group of its own, while the room keeps the id
        // downstairs. The chosen id therefore stays valid without the session having to follow
        // anything.
        QVERIFY(awaitTask(session.groupRooms({"living"})));
        QCOMPARE(session.groups().size(), 3);
        QCOMPARE(session.groups().first().playerIds, QStringList{"living"});
        QCOMPARE(membersOf(groupHolding(session.groups(), "kitchen")), QSet<QString>{"kitchen"});
        QCOMPARE(session.activeGroupID(), std::optional<QString>("downstairs"));

        session.choose("bedroom-group");
        QCOMPARE(session.householdName(), QStringLiteral("Bedroom"));
        QVERIFY(!session.choosingRoom());
        // No request received and none in flight: both the regrouping and the choice were carried
        // out in memory.
        QCOMPARE(rig.api.server().requestCount(), 0);
        QCOMPARE(rig.transport->inFlight(), 0);
    }
};

// The test needs an event loop but no display. The moc file is included below because the class
// with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(HouseSessionRoomsTest)
#include "tst_house_session_rooms.moc"
