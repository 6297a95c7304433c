// The news screen and its editor, offscreen, on a guest session over fake
// speakers with their alarm clocks and the fake news-audio service.
#include "LookKit/Accessibility.h"
#include "LookKit/FocusRing.h"
#include "LookKit/LookKit.h"
#include "LookKit/PickerButton.h"
#include "LookKit/TimeStepper.h"
#include "News/Views/NewsScheduleView.h"
#include "support/FakeAlarmClock.h"
#include "support/FakeNewsService.h"
#include "support/SeenOrderRoot.h"
#include "support/SessionRig.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSlider>
#include <QTest>

namespace {

const QString kitchenID = QStringLiteral("RINCON_KITCHEN01400");
const QString denID = QStringLiteral("RINCON_DEN000001400");

// Handlers run in one round can queue more work, so a few rounds are made. It doesn't wait for
// replies that haven't arrived; idle() does that.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// A guest house of Kitchen (the chosen room) and Den, standalone, with
// their alarm clocks, the news service with a fresh English bulletin, and
// the screen shown, as its own window or inside `window`.
struct ScreenRig {
    SessionRig house;
    // Held by pointer so that a test can destroy the service in the middle of a request.
    std::unique_ptr<FakeNewsService> service = std::make_unique<FakeNewsService>();
    std::unique_ptr<FakeAlarmClock> alarms;
    std::unique_ptr<FakeAlarmClock> denAlarms;
    // Declared before the view so that it is destroyed after it. The other way round, the window
    // would delete the view as its child and the view's own pointer would delete it again.
    std::unique_ptr<QWidget> window;
    std::unique_ptr<NewsScheduleView> view;
    int closes = 0;

    // The callback runs once the speakers, clocks and service are up but before the house boots
    // and the screen exists. Alarms set there are part of the first list the screen reads, and
    // uri() already works, but `view` is still null.
    explicit ScreenRig(const std::function<void(ScreenRig &)> &before = {}, bool inWindow = false)
    {
        FakeSpeaker &kitchen = house.addSpeaker(kitchenID, QStringLiteral("Kitchen"));
        FakeSpeaker &den = house.addSpeaker(denID, QStringLiteral("Den"));
        FakeSpeaker::shareTopology(house.allSpeakers(), FakeSpeaker::topology({{&kitchen}, {&den}}));
        alarms = std::make_unique<FakeAlarmClock>(kitchen);
        denAlarms = std::make_unique<FakeAlarmClock>(den);
        service->start();
        service->publish(QStringLiteral("english"), house.clock.now().addSecs(-3600));
        if (before)
            before(*this);
        house.boot({.guest = true});
        // A group's id comes from the session, so Kitchen's group is found by its coordinator. It
        // is chosen before the screen is made, and the blank draft then starts with Kitchen as its
        // room.
        for (const SonosGroup &group : house.session->groups()) {
            if (group.coordinatorId == kitchenID)
                house.session->choose(group.id);
        }
        house.settle();
        if (inWindow)
            window = std::make_unique<SeenOrderRoot>();
        // Without a window the parent is null and the screen is a window of its own.
        view = std::make_unique<NewsScheduleView>(house.session.get(), [this] { ++closes; }, window.get(),
            NewsScheduleController::Dependencies{house.transport, &house.clock, service->base()});
        view->resize(460, 680);
        view->show();
        // A child widget appears only when its window does, so showing the view alone isn't enough
        // here.
        if (window)
            window->show();
        // Waits for the screen's first read of the schedules, so tests start with a loaded list
        // and an idle controller.
        idle();
    }

    FakeSpeaker &kitchen() { return house.speaker(kitchenID); }
    // The blank schedule is English and Latest, so alarms with this address are listed under those
    // names. The empty room makes no difference to the address.
    QString uri() const
    {
        NewsSchedule schedule = NewsScheduleView::blankSchedule(QString());
        return schedule.audioURL(service->base()).toString();
    }
    // Until the controller and the session are done.
    void idle()
    {
        // A view that a test has destroyed counts as idle. The controller comes first, since its
        // last step can start work in the session, and the widgets catch up at the end.
        waitUntil([this] { return !view || !view->model()->busy(); });
        house.settle();
        settle();
    }
    // Finds a descendant of the view by object name and type, and gives null when there is none or
    // when the type doesn't match.
    template <typename T = QWidget>
    T *control(const QString &name) { return view->findChild<T *>(name); }
    // Qt ignores a click on a disabled button, so that is reported as a failure here. A failed
    // check leaves only this helper and the test runs on. It doesn't wait for the action it
    // starts; call idle() for the result.
    void click(const QString &name)
    {
        auto *button = control<QAbstractButton>(name);
        QVERIFY2(button, qPrintable(name));
        QVERIFY2(button->isEnabled(), qPrintable(name));
        button->click();
        settle();
    }
    // Judged relative to the view, so a control counts as shown even while the window around it is
    // hidden, but not inside a hidden part of the screen.
    bool shown(const QString &name) { return control(name) && control(name)->isVisibleTo(view.get()); }
    // Looks through the parents up to the window, so a control inside a disabled editor counts as
    // disabled.
    bool enabled(const QString &name) { return control(name) && control(name)->isEnabledTo(nullptr); }
    QString status() { return shown("newsStatus") ? control<QLabel>("newsStatus")->text() : QStringLiteral("(none)"); }
};

} // namespace

class NewsScheduleViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The tests compare day names and other texts in English, so the machine's own locale must
        // not reach them. Both calls come before the first widget is made.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        LookKit::apply();
    }

    void previewShowsTheConnectLabelOnly()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        // There is a note to show, so its label being hidden is due to the preview and not to an
        // empty text.
        session.setNote(QStringLiteral("A note"));
        NewsScheduleView view(&session, [] {});
        view.show();
        settle();
        QVERIFY(view.findChild<QLabel *>("newsConnectLabel")->isVisibleTo(&view));
        QVERIFY(!view.findChild<QWidget *>("newsFindSonos")->isVisibleTo(&view));
        QVERIFY(!view.findChild<QWidget *>("newsSessionNote")->isVisibleTo(&view));
        QVERIFY(!view.findChild<QWidget *>("refreshNewsSchedules")->isVisibleTo(&view));
        QVERIFY(!view.findChild<QWidget *>("saveNewsSchedule")->isEnabled());
        QVERIFY(!view.findChild<QWidget *>("playNewsNow")->isEnabled());
    }

    void listsTheHouseholdsSchedules()
    {
        ScreenRig rig([](ScreenRig &r) {
            // Given in the wrong order on purpose: "9" at 06:30 has to be listed before "4" at
            // 07:05. The "0" at the end makes it paused, and its room isn't in the house.
            r.alarms->alarms = {FakeAlarmClock::newsAlarm("4", kitchenID, r.uri(), "07:05:00"),
                FakeAlarmClock::newsAlarm("9", "RINCON_GONE01400", r.uri(), "06:30:00", "WEEKENDS", "20", "0")};
        });
        QVERIFY(!rig.shown("newsConnectLabel"));
        QVERIFY(!rig.shown("newsNoSchedules"));
        auto *first = rig.control<QAbstractButton>("newsSchedule-9");
        auto *second = rig.control<QAbstractButton>("newsSchedule-4");
        QVERIFY(first && second);
        QCOMPARE(first->accessibleName(), QStringLiteral("06:30 · Unavailable room, English · Latest · Paused"));
        QCOMPARE(second->accessibleName(), QStringLiteral("07:05 · Kitchen, English · Latest · On"));
        // Reading the list selects nothing: the editor holds a new schedule for the chosen room,
        // so there is nothing to delete yet.
        QCOMPARE(rig.view->draft(), NewsScheduleView::blankSchedule(kitchenID));
        QCOMPARE(rig.control<QLabel>("newsEditorTitle")->text(), QStringLiteral("New schedule"));
        QVERIFY(!rig.shown("newNewsSchedule") && !rig.shown("deleteNewsSchedule"));

        rig.click("newsSchedule-9");
        QCOMPARE(rig.view->draft().id, QStringLiteral("9"));
        QCOMPARE(rig.control<QLabel>("newsEditorTitle")->text(), QStringLiteral("Edit schedule"));
        QCOMPARE(rig.control<PickerButton>("newsRoom")->currentText(), QStringLiteral("Unavailable room"));
        QCOMPARE(rig.control<QAbstractButton>("saveNewsSchedule")->text(), QStringLiteral("Save changes"));
        QVERIFY(!rig.enabled("saveNewsSchedule"));
        auto *room = rig.control<PickerButton>("newsRoom");
        room->setCurrentIndex(room->findData(denID));
        settle();
        QCOMPARE(rig.view->draft().roomID, denID);
        QCOMPARE(room->findText("Unavailable room"), -1);
        QVERIFY(rig.enabled("saveNewsSchedule"));
    }

    void noSchedulesYet()
    {
        // The clocks hold no alarms, so the first read succeeds with an empty list.
        ScreenRig rig;
        QVERIFY(rig.shown("newsNoSchedules"));
        QCOMPARE(rig.control<QLabel>("newsNoSchedules")->text(), QStringLiteral("No morning news schedules yet."));
    }

    void saveOutcomes_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("status");
        QTest::newRow("new")
            << "new" << "Saved on Sonos. News will play even with the app closed.";
        QTest::newRow("not read back") << "no read back" << "Saved on Sonos. Refresh to check the latest schedule list.";
        QTest::newRow("paused") << "paused" << "Schedule saved and paused.";
        QTest::newRow("no bulletin")
            << "no bulletin" << "News audio is unavailable for this language and category. Try another source or refresh later.";
    }
    void saveOutcomes()
    {
        QFETCH(QString, situation);
        ScreenRig rig;
        // Sets the id the speaker will give, which the draft must have taken over after the save.
        rig.alarms->nextID = 31;
        // The rig has already read the list once, so only the read after the write fails.
        if (situation == "no read back")
            rig.kitchen().overrideAction("ListAlarms", [](const SoapCall &) { return FakeSpeaker::fault(501); });
        // A blank schedule starts enabled, so one click pauses it.
        if (situation == "paused")
            rig.click("newsEnabled");
        if (situation == "no bulletin")
            rig.service->bulletins.clear();
        rig.kitchen().clearCalls();
        rig.click("saveNewsSchedule");
        rig.idle();
        QFETCH(QString, status);
        QCOMPARE(rig.status(), status);
        // A missing bulletin is found out before anything is written to the speaker, so
        // CreateAlarm isn't sent and the draft stays without an id.
        const bool written = situation != "no bulletin";
        QCOMPARE(rig.kitchen().callsOf("CreateAlarm").size(), written ? 1 : 0);
        // The draft takes the new id even when the list couldn't be read back. The editor then
        // holds a stored schedule, with Save changes and Delete, and no longer a new one.
        QCOMPARE(rig.view->draft().id, written ? std::optional<QString>("31") : std::nullopt);
        if (written) {
            QCOMPARE(rig.control<QAbstractButton>("saveNewsSchedule")->text(), QStringLiteral("Save changes"));
            QVERIFY(rig.shown("newNewsSchedule") && rig.shown("deleteNewsSchedule"));
        }
        if (situation == "new") {
            QVERIFY(rig.shown("newsBulletinTitle"));
            QCOMPARE(rig.control<QLabel>("newsBulletinTitle")->text(), QStringLiteral("Morning headlines"));
            // The time comes from the blank schedule, 7:00, which nothing here has changed.
            QCOMPARE(rig.alarms->attribute("31", "StartTime"), QStringLiteral("07:00:00"));
        }
        // The list no longer counts as loaded, so saving is off until a refresh, although the
        // draft itself is complete.
        if (situation == "no read back")
            QVERIFY(!rig.enabled("saveNewsSchedule"));
    }

    // Saved from the keyboard, the editor turned off while it saves: the
    // focus stays in the news screen meanwhile and is back, ringed, when
    // the schedule is saved.
    void keyboardSaveKeepsTheFocus()
    {
        ScreenRig rig({}, true);
        rig.window->resize(460, 680);
        rig.window->activateWindow();
        // Qt reports a focus widget only for an active window, so the checks below would fail
        // without this wait.
        QVERIFY(QTest::qWaitForWindowActive(rig.window.get()));
        auto *save = rig.control<QAbstractButton>("saveNewsSchedule");
        // Reached from the keyboard.
        rig.window->setAttribute(Qt::WA_KeyboardFocusChange);
        save->setFocus(Qt::TabFocusReason);
        QCOMPARE(FocusRing::current(), save);

        QTest::keyClick(save, Qt::Key_Return);
        // Only settle() here: idle() would wait until the save is over and miss the moment being
        // tested.
        settle();
        QVERIFY(rig.view->model()->busy());
        // Qt moves the focus away from a widget that gets disabled. Which widget holds it during
        // the save is left open, as long as it is inside the news screen.
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus && rig.view->isAncestorOf(focus));
        rig.idle();
        QCOMPARE(rig.status(), QStringLiteral("Saved on Sonos. News will play even with the app closed."));
        // Asked again because the focus may have moved when the editor was turned back on. The
        // ring must be on the widget that has it now.
        focus = QApplication::focusWidget();
        QVERIFY(focus && rig.view->isAncestorOf(focus));
        QCOMPARE(FocusRing::current(), focus);
    }

    void staleScheduleIsNotUpdated()
    {
        ScreenRig rig([](ScreenRig &r) { r.alarms->alarms = {FakeAlarmClock::newsAlarm("4", kitchenID, r.uri())}; });
        rig.click("newsSchedule-4");
        // Removed behind the screen's back: the list and the draft still hold "4" while the
        // speaker no longer does. Saving must notice this and send no UpdateAlarm.
        rig.alarms->alarms.clear();
        rig.kitchen().clearCalls();
        rig.click("saveNewsSchedule");
        rig.idle();
        QCOMPARE(rig.status(), QStringLiteral("This schedule changed or was removed in Sonos. Refresh schedules before editing it."));
        QVERIFY(rig.kitchen().callsOf("UpdateAlarm").isEmpty());
    }

    void deleteThroughTheConfirmation()
    {
        ScreenRig rig([](ScreenRig &r) { r.alarms->alarms = {FakeAlarmClock::newsAlarm("4", kitchenID, r.uri())}; });
        rig.click("newsSchedule-4");
        // This click only opens the confirmation. The alarm is deleted by the second click, on
        // newsDeleteConfirm.
        rig.click("deleteNewsSchedule");
        QVERIFY(rig.view->isDeleting());
        QVERIFY(rig.shown("newsDeleteConfirmation"));
        rig.click("newsDeleteConfirm");
        rig.idle();
        QVERIFY(!rig.view->isDeleting());
        QCOMPARE(rig.status(), QStringLiteral("Schedule deleted from Sonos."));
        QVERIFY(rig.alarms->alarms.isEmpty());
        // The row may be destroyed or merely hidden; either will do.
        QVERIFY(!rig.control("newsSchedule-4") || !rig.shown("newsSchedule-4"));
        // With its schedule gone the editor goes back to a new one for the chosen room, so a later
        // save can't refer to the deleted id.
        QCOMPARE(rig.view->draft(), NewsScheduleView::blankSchedule(kitchenID));
    }

    void playNow_data()
    {
        QTest::addColumn<bool>("grouped");
        QTest::addColumn<QString>("status");
        QTest::newRow("standalone") << false << "Playing Morning headlines.";
        QTest::newRow("grouped") << true
                                 << "Ungroup this room in Rooms before using Play now. Scheduled news plays only in the chosen room.";
    }
    void playNow()
    {
        QFETCH(bool, grouped);
        ScreenRig rig;
        // The grouping changes after the screen is up, so the play has to notice it although the
        // room was standalone at the start.
        if (grouped) {
            FakeSpeaker &den = rig.house.speaker(denID);
            FakeSpeaker::shareTopology(rig.house.allSpeakers(), FakeSpeaker::topology({{&den, &rig.kitchen()}}));
        }
        rig.kitchen().clearCalls();
        rig.click("playNewsNow");
        rig.idle();
        QFETCH(QString, status);
        QCOMPARE(rig.status(), status);
        QStringList sent;
        // Reads are left out, and the arguments of SetMute and SetPlayMode are added: "SetMute 0"
        // unmutes, and NORMAL takes the room out of shuffle or repeat. The order counts, with Play
        // last.
        for (const SoapCall &call : rig.kitchen().calls()) {
            if (call.action.startsWith("Set") || call.action == "Play")
                sent.append(call.action + (call.action == "SetMute" ? " " + call.argument("DesiredMute") : QString())
                    + (call.action == "SetPlayMode" ? " " + call.argument("NewPlayMode") : QString()));
        }
        QCOMPARE(sent, grouped ? QStringList()
                               : QStringList({"SetVolume", "SetMute 0", "SetPlayMode NORMAL", "SetAVTransportURI", "Play"}));
        QVERIFY(!rig.house.session->sendingPlaybackCommand());
    }

    void closingMidPlayClearsTheSendingFlag()
    {
        ScreenRig rig;
        // The service takes the request but doesn't answer, which holds the play at its bulletin
        // lookup.
        rig.service->server().setHandler([](const RecordedRequest &) { return ScriptedReply::stalled(); });
        rig.click("playNewsNow");
        QVERIFY(rig.view->model()->busy());
        QVERIFY(rig.shown("newsBusy"));
        // One control of each kind stands for the editor, which is turned off while an action
        // runs.
        QVERIFY(!rig.enabled("newsVolume") && !rig.enabled("newsDay-1"));
        QVERIFY(rig.house.session->sendingPlaybackCommand());
        // The screen goes while its play is waiting, then the service with the request still open.
        // The session outlives both, and a flag left on would make it refuse later plays as busy.
        rig.view.reset();
        rig.service.reset();
        // Waited for rather than read at once, since the flag needn't fall the moment the screen
        // is gone.
        QVERIFY(waitUntil([&] { return !rig.house.session->sendingPlaybackCommand(); }));
        // The room's playback is read once more after Play now, whatever its outcome.
        rig.house.settle();
    }

    void editorControls()
    {
        ScreenRig rig;
        QStringList chips;
        QList<int> lefts;
        // The week is shown from Monday, while Sunday is day 0 in the schedule, so it comes last
        // here.
        for (int day : {1, 2, 3, 4, 5, 6, 0}) {
            auto *chip = rig.control<QAbstractButton>(QStringLiteral("newsDay-%1").arg(day));
            chips.append(chip->text() + "/" + chip->accessibleName() + "/" + Accessibility::value(chip));
            // Packs the position into one number that sorts by row and then by column: y 400 and x
            // 300 give 4000300. It works while x stays under 10000, far above the screen's width
            // of 460, and dividing by 10000 gives the row back.
            lefts.append(chip->mapTo(rig.view.get(), QPoint()).y() * 10000 + chip->mapTo(rig.view.get(), QPoint()).x());
        }
        QCOMPARE(chips.first(), QStringLiteral("Mon/Monday/Selected"));
        QCOMPARE(chips.last(), QStringLiteral("Sun/Sunday/Off"));
        QVERIFY(std::is_sorted(lefts.cbegin(), lefts.cend()));
        // All seven on one row at the screen's width.
        QCOMPARE(lefts.first() / 10000, lefts.last() / 10000);

        // The blank schedule has Monday to Friday selected, so these clicks turn the days off one
        // by one. Without a day there is nothing to save, and Play now is off as well.
        for (int day : {1, 2, 3, 4, 5})
            rig.click(QStringLiteral("newsDay-%1").arg(day));
        QVERIFY(rig.view->draft().days.empty());
        QVERIFY(!rig.enabled("saveNewsSchedule") && !rig.enabled("playNewsNow"));
        rig.click("newsDay-0");
        QCOMPARE(rig.view->draft().days, std::set<int>{0});
        QVERIFY(rig.enabled("saveNewsSchedule") && rig.enabled("playNewsNow"));

        // Set on the widgets and read from the draft, which shows that each control writes its
        // change through at once.
        rig.control<TimeStepper>("newsTime")->setTime(QTime(6, 30));
        rig.control<QSlider>("newsVolume")->setValue(37);
        settle();
        QCOMPARE(rig.view->draft().hour, 6);
        QCOMPARE(rig.view->draft().minute, 30);
        QCOMPARE(rig.view->draft().volume, 37);
        QCOMPARE(rig.control<QLabel>("newsVolumeText")->text(), QStringLiteral("37%"));

        // A language change drops the bulletin line; other edits keep it.
        rig.click("playNewsNow");
        rig.idle();
        QVERIFY(rig.shown("newsBulletinTitle"));
        // Differs from the 37 set above, because a slider set to the value it has reports no
        // change and the check would prove nothing.
        rig.control<QSlider>("newsVolume")->setValue(40);
        settle();
        QVERIFY(rig.shown("newsBulletinTitle"));
        auto *language = rig.control<PickerButton>("newsLanguage");
        language->setCurrentIndex(language->findData("japanese"));
        settle();
        // The title belonged to the English bulletin, so it would be wrong beside Japanese.
        QVERIFY(!rig.shown("newsBulletinTitle"));
        QCOMPARE(rig.view->draft().language, QStringLiteral("japanese"));
    }

    // The panel is only ordered out and in: a window hidden and shown again
    // keeps the draft and the list, without reading the list again. The
    // screen itself leaving and coming back starts it anew.
    void hidingTheWindowKeepsTheDraft_data()
    {
        QTest::addColumn<bool>("inWindow");
        QTest::addColumn<QString>("hidden");
        QTest::addColumn<bool>("kept");
        QTest::newRow("the screen as its own window") << false << "view" << true;
        QTest::newRow("the window around the screen") << true << "window" << true;
        // Only here does the screen itself leave while its window stays, so it comes back with a
        // blank draft and reads the list again.
        QTest::newRow("the screen inside its window") << true << "view" << false;
    }
    void hidingTheWindowKeepsTheDraft()
    {
        QFETCH(bool, inWindow);
        QFETCH(QString, hidden);
        QFETCH(bool, kept);
        ScreenRig rig([](ScreenRig &r) { r.alarms->alarms = {FakeAlarmClock::newsAlarm("4", kitchenID, r.uri())}; },
            inWindow);
        // Adds Saturday to the weekdays of the blank schedule. With the time of 8:01 the draft now
        // differs from a blank one in days, hour and minute.
        rig.click("newsDay-6");
        rig.control<TimeStepper>("newsTime")->setTime(QTime(8, 1));
        settle();
        // Counted after the first read, so what is added later comes from showing the screen
        // again: no read if the draft is kept, one if it starts anew.
        const qsizetype reads = rig.kitchen().callsOf("ListAlarms").size();

        QWidget *target = hidden == "window" ? rig.window.get() : rig.view.get();
        target->hide();
        settle();
        target->show();
        // Waits for a read that showing the screen may have started. Checking sooner could count
        // too few.
        rig.idle();
        QVERIFY(rig.shown("newsSchedule-4"));
        const NewsSchedule draft = rig.view->draft();
        if (kept) {
            QCOMPARE(draft.days, (std::set<int>{1, 2, 3, 4, 5, 6}));
            QCOMPARE(draft.hour, 8);
            QCOMPARE(draft.minute, 1);
            QCOMPARE(rig.kitchen().callsOf("ListAlarms").size(), reads);
        } else {
            QCOMPARE(draft, NewsScheduleView::blankSchedule(kitchenID));
            QCOMPARE(rig.kitchen().callsOf("ListAlarms").size(), reads + 1);
        }
    }

    void legacyBilingualSchedule()
    {
        ScreenRig rig([](ScreenRig &r) {
            // Takes the blank schedule and changes only its language, so the address is built just
            // as for a real schedule.
            NewsSchedule legacy = NewsScheduleView::blankSchedule(QString());
            legacy.language = "bilingual";
            r.alarms->alarms = {FakeAlarmClock::newsAlarm("8", kitchenID, legacy.audioURL(r.service->base()).toString(),
                "07:00:00", "DAILY", "20", "1")};
        });
        QCOMPARE(rig.control<QAbstractButton>("newsSchedule-8")->accessibleName(),
            QStringLiteral("07:00 · Kitchen, Weekly podcast · In design · Latest · On"));
        rig.click("newsSchedule-8");
        QCOMPARE(rig.control<PickerButton>("newsLanguage")->currentText(), QStringLiteral("Weekly podcast · In design"));
        // The old language has no categories to choose from, so the category picker repeats its
        // name.
        QCOMPARE(rig.control<PickerButton>("newsCategory")->currentText(), QStringLiteral("Weekly podcast · In design"));
        QVERIFY(rig.control<QLabel>("newsProgrammeNote")->text().startsWith("The weekly podcast is still in design"));
        QVERIFY(!rig.enabled("saveNewsSchedule") && !rig.enabled("playNewsNow"));
        // The alarm came in enabled, so this click pauses it. A paused schedule of this kind may
        // be saved, which lets the user switch an old one off, but it still can't be played.
        rig.click("newsEnabled");
        QVERIFY(rig.enabled("saveNewsSchedule"));
        QVERIFY(!rig.enabled("playNewsNow"));
    }

    void texts_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        // Part minutes are dropped, not rounded: 599 seconds are 9 minutes and 59 seconds and give
        // 9, while 720 are exactly 12.
        QTest::newRow("599 s") << qint64(599) << "AI-written and narrated · 9 minutes";
        QTest::newRow("720 s") << qint64(720) << "AI-written and narrated · 12 minutes";
    }
    void texts()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(NewsScheduleView::bulletinDetail(seconds), text);
    }
};

// The screen is made of widgets, so this needs the full application object, unlike a test of the
// controller alone.
QTEST_MAIN(NewsScheduleViewTest)
#include "tst_news_schedule_view.moc"
