/*
 * Runs a news schedule controller against fake speakers and a fake bulletin service, and checks
 * the list it holds, the message it leaves and the actions that reached the speaker. Each test
 * builds its own NewsRig, puts the fakes into a situation, awaits the controller's tasks and reads
 * the state back. Alarms on the speakers' clocks are the stored schedules, which refresh reads and
 * save and delete change, while play sends volume and transport commands instead. The controller
 * acts only for the household it was last reset to, and a save also needs a list that has been
 * read, so the order is reset, refresh, save.
 */
#include "News/NewsScheduleController.h"
#include "News/Views/SessionNewsHouse.h"
#include "support/FakeAlarmClock.h"
#include "support/FakeNewsService.h"
#include "support/SessionRig.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// The same string is the speaker's id and the room id stored in an alarm, which is how a schedule
// finds the speaker it belongs to.
const QString kitchenID = QStringLiteral("RINCON_KITCHEN01400");
const QString denID = QStringLiteral("RINCON_DEN000001400");

// A guest house of two standalone speakers, Kitchen and Den, each with its
// alarm clock, the news-audio service with a bulletin an hour old, and a
// controller reset for the house's household.
struct NewsRig {
    // Members are destroyed in reverse order, so the controller goes before the clock, transport
    // and service it was given, and the alarm clocks go before the speakers they were built on.
    // Keep the house first.
    SessionRig house;
    FakeNewsService service;
    std::unique_ptr<FakeAlarmClock> kitchenAlarms;
    std::unique_ptr<FakeAlarmClock> denAlarms;
    std::shared_ptr<NewsScheduleController> controller;
    std::shared_ptr<NewsHouse> news;

    // The speakers, their topology and the bulletin are in place before the house boots, so the
    // session starts from a complete house.
    NewsRig()
    {
        FakeSpeaker &kitchen = house.addSpeaker(kitchenID, QStringLiteral("Kitchen"));
        FakeSpeaker &den = house.addSpeaker(denID, QStringLiteral("Den"));
        // Each inner list is one group, so two lists of one speaker make two standalone rooms.
        FakeSpeaker::shareTopology(house.allSpeakers(), FakeSpeaker::topology({{&kitchen}, {&den}}));
        kitchenAlarms = std::make_unique<FakeAlarmClock>(kitchen);
        denAlarms = std::make_unique<FakeAlarmClock>(den);
        service.start();
        // The bulletin's age counts from the house's fake clock, the one the controller gets too,
        // so the result doesn't depend on the time the test runs.
        service.publish(QStringLiteral("english"), house.clock.now().addSecs(-3600));
        house.boot({.guest = true});
        news = SessionNewsHouse::of(house.session.get());
        controller = NewsScheduleController::create({house.transport, &house.clock, service.base()});
        // Without this reset to the house's own household, refresh, save and play would return
        // without a call or a message, as actionsNeedTheCurrentHousehold shows.
        controller->reset(news->newsHouseholdID());
    }

    FakeSpeaker &kitchen() { return house.speaker(kitchenID); }
    FakeSpeaker &den() { return house.speaker(denID); }
    // Gives the address that marks an alarm as news. Only the language and category are filled in.
    // The comparison after a save relies on room, time, days and volume not being part of the
    // address, since the saved schedule has other values for them.
    QString uri(const QString &language = QStringLiteral("english")) const
    {
        return NewsSchedule{std::nullopt, {}, 0, 0, {}, 0, false, language, QStringLiteral("latest")}
            .audioURL(service.base())
            .toString();
    }

    // A complete schedule that passes the controller's checks. Its id stays unset, so saving it
    // creates an alarm rather than updating one.
    NewsSchedule schedule(const QString &room = kitchenID) const
    {
        NewsSchedule schedule;
        schedule.roomID = room;
        schedule.hour = 7;
        schedule.minute = 5;
        schedule.days = {1, 2, 3, 4, 5};
        schedule.volume = 30;
        schedule.enabled = true;
        schedule.language = QStringLiteral("english");
        schedule.category = QStringLiteral("latest");
        return schedule;
    }

    // The room picks the speaker whose alarm list is read, which matters when an alarm is put on
    // one clock only. Blocks until the task is done.
    void refresh(const QString &room = kitchenID) { awaitTask(controller->refresh(news, room)); }
    // Turns a missing message into a visible text, so a data row can expect "(none)" like any
    // other message.
    QString message() const { return controller->message().value_or(QStringLiteral("(none)")); }
    // Keeps the controller's order, which the sorting test depends on. A schedule without an id
    // shows up as an empty string instead of being left out.
    QStringList ids() const
    {
        QStringList list;
        for (const NewsSchedule &schedule : controller->schedules())
            list.append(schedule.id.value_or(QString()));
        return list;
    }
};

} // namespace

class NewsScheduleControllerTest : public QObject {
    Q_OBJECT

private slots:
    // Sorts by time, then room, then id as text. 06:30 puts "2" first. Of the three at 07:00,
    // RINCON_A's "4" precedes RINCON_B's pair, where "10" comes before "9" because the character 1
    // sorts before 9. "3" at 18:05 is last, and music alarm "1" is left out.
    void refreshSortsByTimeRoomAndIdText()
    {
        NewsRig rig;
        const QString uri = rig.uri();
        rig.kitchenAlarms->alarms = {FakeAlarmClock::newsAlarm("9", "RINCON_B", uri, "07:00:00"),
            FakeAlarmClock::newsAlarm("10", "RINCON_B", uri, "07:00:00"),
            FakeAlarmClock::musicAlarm("1", "RINCON_A"),
            FakeAlarmClock::newsAlarm("4", "RINCON_A", uri, "07:00:00"),
            FakeAlarmClock::newsAlarm("2", "RINCON_C", uri, "06:30:00"),
            FakeAlarmClock::newsAlarm("3", "RINCON_A", uri, "18:05:00")};
        rig.refresh();
        QCOMPARE(rig.ids(), QStringList({"2", "4", "10", "9", "3"}));
        QVERIFY(rig.controller->loaded());
        QCOMPARE(rig.message(), QStringLiteral("(none)"));
        QVERIFY(!rig.controller->failed());
        QVERIFY(!rig.controller->busy());

        // The spy starts after the first read, so it counts only the second, which finds the same
        // alarms and must not announce a change.
        QSignalSpy changes(rig.controller.get(), &NewsScheduleController::schedulesChanged);
        rig.refresh();
        QCOMPARE(changes.count(), 0);
    }

    void actionsNeedTheCurrentHousehold_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::newRow("no scope") << "";
        QTest::newRow("another household") << "local:elsewhere";
    }
    // The three actions are expected to do nothing and say nothing: no call to the speaker, no
    // loaded list and no message, not even a failure.
    void actionsNeedTheCurrentHousehold()
    {
        NewsRig rig;
        QFETCH(QString, scope);
        // Replaces the household set by the rig. The empty string in the data row stands for no
        // household.
        rig.controller->reset(scope.isEmpty() ? std::nullopt : std::optional<QString>(scope));
        // Booting the house has already called the speaker, so the record is emptied before
        // counting.
        rig.kitchen().clearCalls();
        rig.refresh();
        QCOMPARE(awaitTask(rig.controller->save(rig.schedule(), rig.news)), std::nullopt);
        awaitTask(rig.controller->play(rig.schedule(), rig.news));
        QVERIFY(rig.kitchen().calls().isEmpty());
        QVERIFY(!rig.controller->loaded());
        QCOMPARE(rig.message(), QStringLiteral("(none)"));
    }

    void saveCreatesTheAlarmAndReadsTheListAgain()
    {
        NewsRig rig;
        // Sets the id the fake clock gives to the next alarm it creates, so the test knows it
        // beforehand.
        rig.kitchenAlarms->nextID = 40;
        rig.refresh();
        const auto id = awaitTask(rig.controller->save(rig.schedule(), rig.news));
        QCOMPARE(id, QStringLiteral("40"));
        QCOMPARE(rig.message(), QStringLiteral("Saved on Sonos. News will play even with the app closed."));
        QVERIFY(!rig.controller->failed());
        QVERIFY(rig.controller->loaded());
        // The clock was empty before, so "40" can only come from the alarm just written.
        QCOMPARE(rig.ids(), QStringList{"40"});
        QCOMPARE(rig.controller->bulletin()->title, QStringLiteral("Morning headlines"));
        QCOMPARE(rig.kitchenAlarms->attribute("40", "ProgramURI"), rig.uri());
    }

    void saveOutcomes_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("returnsID");
        QTest::newRow("no bulletin")
            << "no bulletin" << "News audio is unavailable for this language and category. Try another source or refresh later." << false;
        QTest::newRow("paused skips the bulletin") << "paused" << "Schedule saved and paused." << true;
        QTest::newRow("list not read back") << "no read back" << "Saved on Sonos. Refresh to check the latest schedule list." << true;
        QTest::newRow("not loaded") << "not loaded" << "Choose a room, time, news source and at least one day." << false;
        QTest::newRow("stale schedule")
            << "stale" << "This schedule changed or was removed in Sonos. Refresh schedules before editing it." << false;
        QTest::newRow("household gone while writing") << "sign out" << "(none)" << false;
    }
    // Starts from one stored alarm, "5" at 06:00, and tries to save a new schedule for 07:05, with
    // one thing changed per situation.
    void saveOutcomes()
    {
        QFETCH(QString, situation);
        NewsRig rig;
        rig.kitchenAlarms->alarms = {FakeAlarmClock::newsAlarm("5", kitchenID, rig.uri(), "06:00:00")};
        if (situation != "not loaded")
            rig.refresh();
        NewsSchedule schedule = rig.schedule();
        if (situation == "no bulletin")
            rig.service.bulletins.clear();
        if (situation == "paused")
            schedule.enabled = false;
        // Overridden after the refresh above, so the list counts as loaded and only the read that
        // follows the write fails.
        if (situation == "no read back")
            rig.kitchen().overrideAction("ListAlarms", [](const SoapCall &) { return FakeSpeaker::fault(501); });
        // No alarm has the id 77, as if the schedule had been removed after it was opened.
        if (situation == "stale")
            schedule.id = QStringLiteral("77");
        // Signs out as the speaker receives CreateAlarm, in the middle of the save. The controller
        // then gives neither an id nor a message, because the household it worked for is gone.
        if (situation == "sign out")
            rig.kitchen().onCall = [&rig](const SoapCall &call) {
                if (call.action == "CreateAlarm")
                    rig.house.session->signOut();
            };
        rig.kitchen().clearCalls();

        const auto id = awaitTask(rig.controller->save(schedule, rig.news));
        QFETCH(QString, message);
        QCOMPARE(rig.message(), message);
        // Works from the wording in the table: the success messages there begin with "S" ("Saved",
        // "Schedule saved"), the failures with "N", "C" or "T". No message is no failure either.
        QCOMPARE(rig.controller->failed(), message != "(none)" && !message.startsWith("S"));
        QFETCH(bool, returnsID);
        QCOMPARE(id.has_value(), returnsID);
        const QStringList actions = rig.kitchen().actions();
        // Both refusals come before the speaker is contacted. A missing bulletin leaves the loaded
        // list as it was.
        if (situation == "no bulletin" || situation == "not loaded") {
            QVERIFY(actions.isEmpty());
            QCOMPARE(rig.controller->loaded(), situation != "not loaded");
        }
        // The list is read to look for the id before writing, and the save stops there when it is
        // missing.
        if (situation == "stale")
            QCOMPARE(actions, QStringList{"ListAlarms"});
        // A paused schedule plays nothing, so it is saved without asking the service for a
        // bulletin.
        if (situation == "paused") {
            QCOMPARE(rig.service.queries(), 0);
            QVERIFY(!rig.controller->bulletin());
        }
        // The alarm was written but the list couldn't be read, so the controller adds the new
        // schedule to the list it had. "5" at 06:00 stays ahead of the new one at 07:05. The id is
        // set here, as the returnsID check above has passed.
        if (situation == "no read back") {
            QVERIFY(!rig.controller->loaded());
            QCOMPARE(rig.ids(), QStringList({"5", *id}));
        }
    }

    void deleteOutcomes_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("actions");
        const QString changed = "This schedule changed or was removed in Sonos. Refresh schedules before editing it.";
        // One ListAlarms before DestroyAlarm and none after it: the controller drops the deleted
        // schedule from its own list without reading again.
        QTest::newRow("stored") << "stored" << "Schedule deleted from Sonos." << QStringList{"ListAlarms", "DestroyAlarm"};
        // Without an id there is nothing to look up, so no call is made.
        QTest::newRow("no id") << "no id" << changed << QStringList{};
        QTest::newRow("gone already") << "gone" << changed << QStringList{"ListAlarms"};
    }
    void deleteOutcomes()
    {
        QFETCH(QString, situation);
        NewsRig rig;
        rig.kitchenAlarms->alarms = {FakeAlarmClock::newsAlarm("5", kitchenID, rig.uri())};
        rig.refresh();
        // Copied out before the alarm is removed, so it stands for what a screen still shows.
        // value(0) gives a blank schedule if the list is empty, where an index would be out of
        // range.
        NewsSchedule schedule = rig.controller->schedules().value(0);
        if (situation == "no id")
            schedule.id.reset();
        if (situation == "gone")
            rig.kitchenAlarms->alarms.clear();
        rig.kitchen().clearCalls();
        const bool deleted = awaitTask(rig.controller->deleteSchedule(schedule, rig.news));
        QFETCH(QString, message);
        QCOMPARE(rig.message(), message);
        QCOMPARE(deleted, situation == "stored");
        QFETCH(QStringList, actions);
        QCOMPARE(rig.kitchen().actions(), actions);
        if (deleted) {
            QVERIFY(rig.kitchenAlarms->alarms.isEmpty());
            QVERIFY(rig.controller->schedules().isEmpty());
        }
    }

    // The alarm names a room that isn't in the house, so no speaker matches it and the delete
    // falls back to the first one. Which speaker is first isn't assumed: the alarm goes on that
    // one's clock only, and asking the other would find nothing to delete.
    void deleteAsksTheFirstSpeakerWhenTheRoomIsUnknown()
    {
        NewsRig rig;
        const QString first = rig.news->playerIDs().first();
        FakeAlarmClock &alarms = first == kitchenID ? *rig.kitchenAlarms : *rig.denAlarms;
        alarms.alarms = {FakeAlarmClock::newsAlarm("5", "RINCON_GONE01400", rig.uri())};
        rig.refresh(first);
        QVERIFY(awaitTask(rig.controller->deleteSchedule(rig.controller->schedules().value(0), rig.news)));
        QVERIFY(alarms.alarms.isEmpty());
    }

    void playNowStartsTheBulletinInAStandaloneRoom()
    {
        NewsRig rig;
        // Starts loud and muted, so that the schedule's volume of 30 and the unmuting show up as
        // changes.
        rig.kitchen().state.volume = 60;
        rig.kitchen().state.muted = true;
        rig.kitchen().clearCalls();
        QSignalSpy sending(rig.house.session.get(), &HouseSession::sendingPlaybackCommandChanged);
        awaitTask(rig.controller->play(rig.schedule(), rig.news));
        QCOMPARE(rig.message(), QStringLiteral("Playing Morning headlines."));
        QStringList commands = rig.kitchen().actions();
        // Reads of the grouping may fall anywhere between the commands and are taken out. What is
        // left must keep its order: volume and mute are set before the address and Play, so the
        // bulletin doesn't start at the old level.
        commands.removeAll("GetZoneGroupState");
        QCOMPARE(commands, QStringList({"SetVolume", "SetMute", "SetPlayMode", "SetAVTransportURI", "Play"}));
        QCOMPARE(rig.kitchen().state.volume, 30);
        QVERIFY(!rig.kitchen().state.muted);
        QCOMPARE(rig.kitchen().state.currentURI, rig.service.base().toString() + "/sonos/audio/english/Nw5_bulletn.mp3");
        QCOMPARE(rig.kitchen().state.transportState, QStringLiteral("PLAYING"));
        // Two changes, on and then off again, so the flag is held once over the whole sequence and
        // doesn't flicker between commands.
        QCOMPARE(sending.count(), 2);
        QVERIFY(!rig.house.session->sendingPlaybackCommand());
    }

    void playNowRefusals_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("message");
        QTest::newRow("grouped") << "grouped"
                                 << "Ungroup this room in Rooms before using Play now. Scheduled news plays only in the chosen room.";
        QTest::newRow("session busy") << "busy" << "Wait for the current Sonos action to finish.";
        QTest::newRow("no bulletin")
            << "no bulletin" << "News audio is unavailable for this language and category. Try another source or refresh later.";
        QTest::newRow("volume refused") << "volume refused"
                                        << "Connect to the same Wi-Fi as your Sonos, and make sure the Avahi daemon is "
                                           "running and your firewall lets mDNS (UDP 5353) and the speakers’ port 1400 "
                                           "through.";
    }
    void playNowRefusals()
    {
        QFETCH(QString, situation);
        NewsRig rig;
        // Regrouped after boot, when the session has already seen Kitchen standing alone.
        if (situation == "grouped")
            FakeSpeaker::shareTopology(rig.house.allSpeakers(), FakeSpeaker::topology({{&rig.den(), &rig.kitchen()}}));
        if (situation == "busy")
            rig.house.session->setSendingPlaybackCommand(true);
        if (situation == "no bulletin")
            rig.service.bulletins.clear();
        // SetVolume is the first command of the sequence, so refusing it must keep the rest, Play
        // included, from being sent.
        if (situation == "volume refused")
            rig.kitchen().reject("SetVolume", 701);
        rig.kitchen().clearCalls();
        awaitTask(rig.controller->play(rig.schedule(), rig.news));
        QFETCH(QString, message);
        QCOMPARE(rig.message(), message);
        QVERIFY(rig.controller->failed());
        // The flag set by the test belongs to another action, and the refused play must leave it
        // on. In the other situations it has to be off again at the end.
        QCOMPARE(rig.house.session->sendingPlaybackCommand(), situation == "busy");
        QVERIFY(!rig.kitchen().actions().contains("Play"));
        // The other refusals are decided before the first command, so the room's volume stays
        // untouched.
        if (situation != "volume refused")
            QVERIFY(!rig.kitchen().actions().contains("SetVolume"));
    }

    // Dropping the rig's pointer stands for a closed screen. The running task keeps the controller
    // alive until the bulletin plays, then lets go of it, which the QPointer shows by turning
    // null.
    void playNowOutlivesItsScreen()
    {
        NewsRig rig;
        QPointer<NewsScheduleController> watched(rig.controller.get());
        auto task = rig.controller->play(rig.schedule(), rig.news);
        // Already set when play returns its unfinished task, so a second action can't slip in
        // before the first reply.
        QVERIFY(rig.house.session->sendingPlaybackCommand());
        rig.controller.reset();
        QVERIFY(watched);
        awaitTask(std::move(task));
        QVERIFY(!watched);
        QVERIFY(!rig.house.session->sendingPlaybackCommand());
        QCOMPARE(rig.kitchen().state.transportState, QStringLiteral("PLAYING"));
    }

    // The refresh is started but not awaited, so the controller is still busy when the save
    // arrives. Resetting to the same household in between must not let the save through to
    // CreateAlarm.
    void anActionWhileAnotherRunsIsDropped()
    {
        NewsRig rig;
        auto refreshing = rig.controller->refresh(rig.news, kitchenID);
        QVERIFY(rig.controller->busy());
        rig.controller->reset(rig.news->newsHouseholdID());
        QCOMPARE(awaitTask(rig.controller->save(rig.schedule(), rig.news)), std::nullopt);
        awaitTask(std::move(refreshing));
        QVERIFY(rig.kitchen().callsOf("CreateAlarm").isEmpty());
        QVERIFY(!rig.controller->busy());
    }
};

// No widgets are used here, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(NewsScheduleControllerTest)
#include "tst_news_schedule_controller.moc"
