// The rooms pane, offscreen, on a real session: in preview, on fake
// speakers in guest mode, and signed out.
#include "Controller/RoomControlPane.h"
#include "LookKit/Accessibility.h"
#include "LookKit/CapsuleButton.h"
#include "LookKit/FocusRing.h"
#include "LookKit/LookKit.h"
#include "LookKit/PickerButton.h"
#include "LookKit/SheetHost.h"
#include "support/AsyncTest.h"
#include "support/ScreenReaderEvents.h"
#include "support/SessionRig.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>

namespace {

// Handling one posted event can post another, such as a layout after a text change, so a single
// pass may leave work behind. Five passes wait for no timer and no clock.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Returns null when nothing of that name and type exists. The warning puts the name in the log
// before a caller that uses the pointer unchecked comes to grief.
template <typename T = QWidget>
T *find(QWidget *root, const QString &name)
{
    T *found = root->findChild<T *>(name);
    if (!found)
        qWarning("no control named %s", qPrintable(name));
    return found;
}

// The pane inside a sheet host, shown at the panel's width.
struct Shown {
    // The pane's close callback captures this object, so a Shown must stay at the address where it
    // was built. closingMidApplyIsSafe holds one by pointer in order to destroy it early.
    QWidget window;
    SheetHost *host = nullptr;
    RoomControlPane *pane = nullptr;
    int closes = 0;

    explicit Shown(HouseSession *session)
    {
        pane = new RoomControlPane(session, [this] { ++closes; });
        host = new SheetHost(pane, &window);
        window.resize(420, 900);
        host->resize(420, 900);
        window.show();
        // Lets the events posted by building and showing run, so that a test starts from a
        // laid-out pane.
        settle();
    }
    // A const method sees a const window, while find needs a mutable root. The cast lets the const
    // helpers below share this one lookup.
    template <typename T = QWidget>
    T *control(const QString &name) const { return find<T>(const_cast<QWidget *>(&window), name); }
    // A failed QVERIFY here leaves just this function. The calling test is marked as failed but
    // runs on with its next line.
    void click(const QString &name) const
    {
        auto *button = control<QAbstractButton>(name);
        QVERIFY(button);
        QVERIFY(button->isEnabled());
        button->click();
        settle();
    }
    // isVisibleTo asks whether the control would show if the window did, so the answer does not
    // depend on the window being on screen. A control that does not exist reads as not visible,
    // with a warning in the log.
    bool visible(const QString &name) const
    {
        QWidget *widget = control(name);
        return widget && widget->isVisibleTo(&window);
    }
    // isEnabled also takes in the parents: a control inside a disabled container reads as off.
    bool enabled(const QString &name) const { return control(name) && control(name)->isEnabled(); }
};

// A guest house of standalone fake speakers "RINCON_<n>" named Room <n>;
// joining a speaker to another makes the fake topology follow.
struct GuestHouseRig {
    // The groups list is the rig's own picture of the house. The first id in each inner list is
    // the coordinator, which a join names as its target. After changing the list by hand, call
    // share() so that the speakers report the new layout.
    SessionRig house;
    QList<QList<QString>> groups;

    explicit GuestHouseRig(int speakers)
    {
        for (int i = 1; i <= speakers; ++i) {
            FakeSpeaker &speaker = house.addSpeaker(id(i), QStringLiteral("Room %1").arg(i));
            groups.append({speaker.id()});
            // Example with two speakers: groups are {1} and {2}, and speaker 2 is told
            // "x-rincon:RINCON_1". It is taken out of its own group, added to the one led by 1,
            // and the emptied list is dropped, leaving {1, 2}. Taking it out first keeps a speaker
            // from standing in two groups.
            speaker.onCall = [this, &speaker](const SoapCall &call) {
                const QString uri = call.argument("CurrentURI");
                if (call.action == "SetAVTransportURI" && uri.startsWith("x-rincon:")) {
                    for (auto &group : groups)
                        group.removeAll(speaker.id());
                    for (auto &group : groups) {
                        // The prefix "x-rincon:" is 9 characters, so mid(9) is the target's id.
                        // value(0) gives an empty string for a group just emptied, where at(0)
                        // would be out of range.
                        if (group.value(0) == uri.mid(9))
                            group.append(speaker.id());
                    }
                    groups.removeAll(QList<QString>{});
                    share();
                }
            };
        }
        // Shared before boot, so the session finds a complete house the first time it asks.
        share();
        house.boot({.guest = true});
    }
    static QString id(int n) { return QStringLiteral("RINCON_%1").arg(n); }
    void share()
    {
        // Turns the ids into the speaker objects that topology() takes, keeping the order within a
        // group so that the coordinator stays first.
        QList<QList<const FakeSpeaker *>> layout;
        for (const auto &group : groups) {
            QList<const FakeSpeaker *> members;
            for (const QString &member : group)
                members.append(&house.speaker(member));
            layout.append(members);
        }
        FakeSpeaker::shareTopology(house.allSpeakers(), FakeSpeaker::topology(layout));
    }
    HouseSession *session() { return house.session.get(); }
    // Looks the group up by its coordinator, as tests know speaker ids but not group ids. If
    // speaker n does not lead a group, nothing is chosen.
    void activate(int n)
    {
        for (const SonosGroup &group : session()->groups()) {
            if (group.coordinatorId == id(n))
                session()->choose(group.id);
        }
        // The session's work comes first, then the widget events that it caused.
        house.settle();
        settle();
    }
    // The result runs speaker by speaker, not in order of time, so first() says something about
    // order just when a single call is expected.
    QList<SoapCall> calls(const QString &action)
    {
        QList<SoapCall> all;
        for (FakeSpeaker *speaker : house.allSpeakers())
            all += speaker->callsOf(action);
        return all;
    }
    void clearCalls()
    {
        for (FakeSpeaker *speaker : house.allSpeakers())
            speaker->clearCalls();
    }
};

// Builds a set because the pane's selection is compared without regard to order.
QSet<QString> ids(std::initializer_list<const char *> list)
{
    QSet<QString> set;
    for (const char *id : list)
        set.insert(QString::fromLatin1(id));
    return set;
}

} // namespace

class RoomControlPaneTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the tests, so the listener and the look are in place before the first pane
    // is built.
    void initTestCase()
    {
        ScreenReaderEvents::listen();
        LookKit::apply();
    }

    void editsAgainstTheBaseline()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Shown shown(&session);
        RoomControlPane *pane = shown.pane;
        // The preview house starts with Living Room and Kitchen grouped. That group is the
        // baseline, and the selection starts as a copy of it.
        QCOMPARE(pane->baseline(), ids({"living", "kitchen"}));
        QCOMPARE(pane->selected(), pane->baseline());
        QVERIFY(!shown.visible("applyRoomGroup"));
        QVERIFY(shown.enabled("roomPlayback") && shown.enabled("roomMute") && shown.enabled("sound-Group volume"));

        shown.click("Bedroom");
        QCOMPARE(pane->selected(), ids({"living", "kitchen", "bedroom"}));
        QVERIFY(shown.visible("applyRoomGroup"));
        QCOMPARE(shown.control<QLabel>("selectedRoomCount")->text(), QStringLiteral("3 rooms"));
        QCOMPARE(Accessibility::value(shown.control("selectedRoomCount")), QStringLiteral("3"));
        // While the selection differs from the baseline, the group controls are off: they would
        // act on the old group, not on the one being put together.
        QVERIFY(!shown.enabled("roomPlayback") && !shown.enabled("roomMute") && !shown.enabled("sound-Group volume"));

        // The second click brings the selection back to the baseline. Apply goes away because the
        // two sets are equal again, even though there were two clicks.
        shown.click("Bedroom");
        QVERIFY(!shown.visible("applyRoomGroup"));
        QVERIFY(shown.enabled("roomPlayback"));

        // A new source drops the edit.
        shown.click("Bedroom");
        // The selection held Living Room, Kitchen and Bedroom here. Both sets become the new group
        // alone, so nothing of the edit is carried over to the new source.
        session.choose("bedroom-group");
        settle();
        QCOMPARE(pane->baseline(), ids({"bedroom"}));
        QCOMPARE(pane->selected(), ids({"bedroom"}));
        QCOMPARE(Accessibility::value(shown.control("roomSource")), QStringLiteral("Bedroom"));

        // The source picker: the chosen room chosen again drops the edit
        // too; another room becomes the source.
        shown.click("Kitchen");
        QCOMPARE(pane->selected(), ids({"bedroom", "kitchen"}));
        auto *source = shown.control<PickerButton>("roomSource");
        // The menu that buildMenu returns belongs to the caller, so the test holds it in a
        // unique_ptr.
        std::unique_ptr<QMenu> menu(source->buildMenu());
        QCOMPARE(source->currentText(), QStringLiteral("Bedroom"));
        // Triggers the entry that is already current. The active group does not change by this, so
        // the pane has to drop the edit on the choice itself and not on a change of group.
        menu->actions().at(source->currentIndex())->trigger();
        settle();
        QCOMPARE(pane->selected(), ids({"bedroom"}));
        // Picks some entry that is not the current one, without relying on the order of the menu.
        const int other = source->currentIndex() == 0 ? 1 : 0;
        const QString otherName = source->itemText(other);
        menu->actions().at(other)->trigger();
        settle();
        QCOMPARE(Accessibility::value(shown.control("roomSource")), otherName);
        // The item's data is the group id that the session takes up; its text is just the name
        // shown.
        QCOMPARE(session.activeGroupID(), std::optional<QString>(source->itemData(other)));
    }

    // What a screen reader hears of the grouping: the apply row as it comes
    // in its words, each new count, then the rooms Apply grouped, with the
    // keyboard's focus gone on from Apply to the source menu.
    void whatGroupingTells()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Shown shown(&session);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        // Drops what building and showing the pane told, so that the next comparison sees the
        // click alone.
        ScreenReaderEvents::clear();
        shown.click("Bedroom");
        // The selection goes from two rooms to three and the apply row appears, so the count and
        // the button's name come as one message.
        QCOMPARE(ScreenReaderEvents::told(), QStringList{QStringLiteral("3 rooms. Apply room group")});
        ScreenReaderEvents::clear();
        shown.click("Kitchen");
        // Living Room and Bedroom remain. That is two rooms, as in the baseline, but not the same
        // two, so the apply row stays and just the new count is told.
        QCOMPARE(ScreenReaderEvents::told(), QStringList{QStringLiteral("2 rooms")});
        ScreenReaderEvents::clear();
        shown.click("Kitchen");
        QCOMPARE(ScreenReaderEvents::told(), QStringList{QStringLiteral("3 rooms")});
        auto *apply = shown.control<QAbstractButton>("applyRoomGroup");
        // A widget has the keyboard focus only in an active window, so this must come before
        // setFocus.
        shown.window.activateWindow();
        apply->setFocus(Qt::TabFocusReason);
        QVERIFY(apply->hasFocus());
        ScreenReaderEvents::clear();
        shown.click("applyRoomGroup");
        // Applying ends asynchronously. The message and the focus are checked after it is over.
        QVERIFY(waitUntil([&] { return !shown.pane->isApplying(); }));
        settle();
        const QString grouped = QStringLiteral("Grouped: Living Room, Kitchen, Bedroom");
        // The whole list is compared, so a count told in passing or a second message would fail
        // here too.
        QCOMPARE(ScreenReaderEvents::told(), QStringList{grouped});
        QCOMPARE(QApplication::focusWidget(), shown.control("roomSource"));
    }

    void theLastSelectedRoomStays()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        session.choose("bedroom-group");
        Shown shown(&session);
        // The button is enabled, which click() verifies, and the press is still refused: the pane
        // turns the change down and gives the reason in the accessible description.
        shown.click("Bedroom");
        QCOMPARE(shown.pane->selected(), ids({"bedroom"}));
        QCOMPARE(shown.control("Bedroom")->accessibleDescription(), QStringLiteral("At least one room must remain selected."));
        QCOMPARE(Accessibility::value(shown.control("Bedroom")), QStringLiteral("Selected"));
        QCOMPARE(Accessibility::value(shown.control("Kitchen")), QStringLiteral("Not selected"));
        shown.click("Kitchen");
        QCOMPARE(shown.control<QLabel>("selectedRoomCount")->text(), QStringLiteral("2 rooms"));
        // With two rooms selected either may go, so the reason is gone from both rows.
        for (const char *room : {"Bedroom", "Kitchen"})
            QCOMPARE(shown.control(room)->accessibleDescription(), QStringLiteral("Double tap to change selection"));
        shown.click("Kitchen");
        // Kitchen was just taken out, which makes Bedroom the last room again. The rule follows
        // the present selection and not the room that was chosen first.
        shown.click("Bedroom");
        QCOMPARE(shown.pane->selected(), ids({"bedroom"}));
    }

    void shortcutsWithoutASource()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        Shown shown(&session);
        // Clears the source after the pane is shown, so the pane must follow the change while it
        // is open.
        session.setActiveGroupID(std::nullopt);
        settle();
        QVERIFY(shown.pane->selected().isEmpty() && shown.pane->baseline().isEmpty());
        QCOMPARE(Accessibility::value(shown.control("roomSource")), QStringLiteral("Choose a room"));
        shown.click("selectAllRooms");
        QCOMPARE(shown.pane->selected(), ids({"living", "kitchen", "bedroom"}));
        // This shortcut goes back to the source alone. Without a source that means no rooms, so
        // the selection can be empty here although a click on the last room is refused.
        shown.click("selectSourceRoom");
        QVERIFY(shown.pane->selected().isEmpty());
        // An empty selection cannot be applied.
        QVERIFY(!shown.enabled("applyRoomGroup"));
    }

    // Clicks show no focus ring, also where the focus moves on by itself
    // after them (Apply turns itself off while it works); the keyboard
    // brings the ring.
    void clicksShowNoFocusRing()
    {
        GuestHouseRig rig(3);
        rig.activate(1);
        Shown shown(rig.session());
        shown.window.activateWindow();
        // The ring is tied to the keyboard focus, which needs an active window. Without this wait
        // the checks for no ring could pass for the wrong reason.
        QVERIFY(QTest::qWaitForWindowActive(&shown.window));
        rig.house.settle();
        settle();
        // The order counts: selecting all rooms makes the edit that turns Apply on for the second
        // round.
        for (const QString name : {QStringLiteral("selectAllRooms"), QStringLiteral("applyRoomGroup")}) {
            auto *button = shown.control<QAbstractButton>(name);
            QVERIFY(button && button->isEnabled());
            // Real mouse events, not click() as elsewhere, since click() would not move the focus
            // in the way a press of the mouse does.
            QTest::mouseClick(button, Qt::LeftButton);
            settle();
            QVERIFY2(!FocusRing::current(), qPrintable(name));
        }
        // Apply is still at work and so turned off, which means the focus has already moved on.
        // Tab is pressed from wherever it went.
        QVERIFY(shown.pane->isApplying());
        QVERIFY(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(FocusRing::current());
        QCOMPARE(FocusRing::current(), QApplication::focusWidget());
        // Lets the regrouping end before the rig is taken down.
        QVERIFY(waitUntil([&] { return !shown.pane->isApplying(); }));
    }

    void applyRegroupsTheSpeakers()
    {
        GuestHouseRig rig(3);
        rig.activate(1);
        Shown shown(rig.session());
        rig.house.settle();
        settle();
        QCOMPARE(shown.pane->baseline(), QSet<QString>{GuestHouseRig::id(1)});
        shown.click("Room 2");
        // Cleared just before the press, so the joins counted below come from Apply alone.
        rig.clearCalls();
        shown.click("applyRoomGroup");
        // At the press: every control that waits for the regrouping is off.
        QVERIFY(shown.pane->isApplying());
        // The count still shows the rooms asked for while the speakers are being moved.
        QCOMPARE(Accessibility::value(shown.control("selectedRoomCount")), QStringLiteral("2"));
        QVERIFY(!shown.enabled("Room 3") && !shown.enabled("sound-Room 3 volume") && !shown.enabled("applyRoomGroup"));
        QVERIFY(!shown.enabled("selectAllRooms"));
        // Apply itself shows the spinner and says so.
        auto *apply = shown.control<CapsuleButton>("applyRoomGroup");
        QVERIFY(apply->isBusy());
        QCOMPARE(apply->text(), QStringLiteral("Applying…"));
        // The text changes to "Applying…" but the accessible name stays the same, so a screen
        // reader still finds the button under one name.
        QCOMPARE(apply->accessibleName(), QStringLiteral("Apply room group"));

        QVERIFY(waitUntil([&] { return !shown.pane->isApplying(); }));
        rig.house.settle();
        settle();
        QVERIFY(!apply->isBusy());
        QCOMPARE(apply->text(), QStringLiteral("Apply"));
        const QList<SoapCall> joins = rig.calls("SetAVTransportURI");
        // Speaker 1 leads the group already and needs no call. Just speaker 2 joins, and its
        // handler in the rig moves it over, so the topology read afterwards shows both.
        QCOMPARE(joins.size(), 1);
        QCOMPARE(joins.first().argument("CurrentURI"), "x-rincon:" + GuestHouseRig::id(1));
        QCOMPARE(shown.pane->baseline(), (QSet<QString>{GuestHouseRig::id(1), GuestHouseRig::id(2)}));
        // The baseline has caught up with the selection, so there is nothing left to apply and the
        // button hides.
        QCOMPARE(shown.pane->selected(), shown.pane->baseline());
        QVERIFY(!shown.visible("applyRoomGroup"));
    }

    // The panel is only ordered out and in: an unapplied edit stays and the
    // rooms are not read again. The pane itself leaving and coming back
    // starts from the group as it is, with one refresh of the rooms.
    void hidingTheWindowKeepsTheEdit_data()
    {
        // The two columns agree in both rows but mean different things: what is hidden, and
        // whether the edit should outlive it.
        QTest::addColumn<bool>("window"); // else the pane is hidden
        QTest::addColumn<bool>("kept");
        QTest::newRow("the window") << true << true;
        QTest::newRow("the pane") << false << false;
    }
    void hidingTheWindowKeepsTheEdit()
    {
        QFETCH(bool, window);
        QFETCH(bool, kept);
        GuestHouseRig rig(2);
        rig.activate(1);
        Shown shown(rig.session());
        rig.house.settle();
        settle();
        shown.click("Room 2");
        rig.clearCalls();
        // Both arms need one type for the conditional, hence the cast.
        QWidget *hidden = window ? &shown.window : static_cast<QWidget *>(shown.pane);
        hidden->hide();
        settle();
        hidden->show();
        rig.house.settle();
        settle();
        const QSet<QString> edit{GuestHouseRig::id(1), GuestHouseRig::id(2)};
        // The edit was speakers 1 and 2. After the pane itself was hidden, the selection is back
        // to speaker 1, the group as the house has it.
        QCOMPARE(shown.pane->selected(), kept ? edit : QSet<QString>{GuestHouseRig::id(1)});
        QCOMPARE(shown.visible("applyRoomGroup"), kept);
        // GetVolume stands for the refresh: reading the rooms again asks the speakers for their
        // volumes, so no such call means no refresh.
        QCOMPARE(rig.calls("GetVolume").isEmpty(), kept);
    }

    void closingMidApplyIsSafe()
    {
        GuestHouseRig rig(2);
        rig.activate(1);
        // Held by pointer so that the test can destroy the pane and its window while the session
        // lives on.
        auto shown = std::make_unique<Shown>(rig.session());
        rig.house.settle();
        shown->click("Room 2");
        shown->click("applyRoomGroup");
        // The regrouping belongs to the session and is still running here. It must end without
        // calling back into the pane that is gone.
        shown.reset();
        QVERIFY(waitUntil([&] { return !rig.session()->changingRooms(); }));
        rig.house.settle();
        // The join that was begun is still sent, and sent once.
        QCOMPARE(rig.calls("SetAVTransportURI").size(), 1);
    }

    void groupDragCommitsOnceAtRelease()
    {
        GuestHouseRig rig(1);
        rig.house.speaker(GuestHouseRig::id(1)).state.volume = 20;
        // The volume was set on the fake speaker behind the session's back. This makes the session
        // read it before the pane is built.
        awaitTask(rig.session()->refreshRoomControls());
        rig.activate(1);
        Shown shown(rig.session());
        rig.house.settle();
        settle();
        rig.clearCalls();
        auto *slider = shown.control<QSlider>("sound-Group volume");
        // The slider counts in tenths of a percent, so a volume of 20 is 200.
        QCOMPARE(slider->value(), 200);
        slider->setSliderDown(true);
        // Eight steps from 250 to 600. The text follows at once, from 25% to 60%, while nothing
        // has been sent yet.
        for (int value = 250; value <= 600; value += 50) {
            slider->setValue(value);
            settle();
            QCOMPARE(shown.control<QLabel>("groupVolumeText")->text(), QString::number(value / 10) + "%");
        }
        // The session treats the drag as one open adjustment from press to release, which is why
        // the settled house has still seen no SetVolume.
        QVERIFY(rig.session()->adjustingGroupVolume());
        rig.house.settle();
        QVERIFY(rig.calls("SetVolume").isEmpty());
        slider->setSliderDown(false);
        rig.house.settle();
        QVERIFY(!rig.session()->adjustingGroupVolume());
        QCOMPARE(rig.calls("SetVolume").size(), 1);
        // Of the eight values just the last is sent: 600 in tenths is 60.
        QCOMPARE(rig.calls("SetVolume").first().argument("DesiredVolume"), QStringLiteral("60"));

        // A key press is a whole edit too.
        rig.clearCalls();
        slider->setFocus();
        // One press moves the slider by one percent, from 600 to 610, and has no release of its
        // own to wait for, so it has to commit by itself.
        QTest::keyClick(slider, Qt::Key_Right);
        rig.house.settle();
        QCOMPARE(rig.calls("SetVolume").size(), 1);
        QCOMPARE(rig.calls("SetVolume").first().argument("DesiredVolume"), QStringLiteral("61"));
    }

    void sessionChangesSendNothing()
    {
        GuestHouseRig rig(2);
        rig.activate(1);
        Shown shown(rig.session());
        rig.house.settle();
        settle();
        rig.clearCalls();
        rig.house.speaker(GuestHouseRig::id(2)).state.volume = 47;
        // Brings a change made at the speaker into the session. The pane's sliders then move
        // because the session changed and not by the user's hand.
        awaitTask(rig.session()->refreshRoomControls());
        rig.session()->setVolume(33.7);
        settle();
        // A send that was put off would fall due within this second, so the empty list below also
        // rules out a late one.
        rig.house.clock.advanceSeconds(1);
        rig.house.settle();
        QCOMPARE(shown.control<QSlider>("sound-Room 2 volume")->value(), 470);
        // The text cuts the fraction, so 33.7 reads 33%, while the slider keeps the tenth and
        // stands at 337.
        QCOMPARE(shown.control<QLabel>("groupVolumeText")->text(), QStringLiteral("33%"));
        QCOMPARE(shown.control<QSlider>("sound-Group volume")->value(), 337);
        QVERIFY(rig.calls("SetVolume").isEmpty());
    }

    void speakerSliderAndWheel()
    {
        GuestHouseRig rig(5);
        rig.activate(1);
        Shown shown(rig.session());
        rig.house.settle();
        settle();
        auto *list = shown.control<QScrollArea>("roomList");
        // Five rows would take 5 × 116 = 580, but the list stops at three rows, 348. That leaves
        // something to scroll, which the wheel check below needs.
        QCOMPARE(list->height(), 348);
        auto *slider = shown.control<QSlider>("sound-Room 4 volume");
        QVERIFY(slider->isEnabled());
        const int before = slider->value();
        // One notch downwards, given as an angle with no pixel delta, at a point over the slider.
        QWheelEvent wheel(QPointF(10, 10), slider->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider, &wheel);
        settle();
        // The wheel over a slider must pass on to the list, or scrolling through the rooms would
        // change volumes on the way.
        QCOMPARE(slider->value(), before);
        QVERIFY(list->verticalScrollBar()->value() > 0);

        // A speaker outside the selection keeps its own slider. Its row shows
        // the whole number that the speaker is sent.
        rig.clearCalls();
        // 696 is 69.6 percent. Speakers take whole numbers, so 70 is sent, and the session and the
        // row hold 70 too, not the fraction.
        slider->setValue(696);
        // Moves the virtual clock on so that a send that waits for the slider to rest can go out.
        rig.house.clock.advanceSeconds(1);
        rig.house.settle();
        settle();
        QCOMPARE(rig.session()->playerVolumes().value(GuestHouseRig::id(4)), 70.0);
        QCOMPARE(rig.calls("SetVolume").size(), 1);
        QCOMPARE(rig.calls("SetVolume").at(0).argument("DesiredVolume"), QStringLiteral("70"));
        QStringList rowTexts;
        for (QLabel *label : shown.control<QAbstractButton>("Room 4")->findChildren<QLabel *>())
            rowTexts.append(label->text());
        QVERIFY2(rowTexts.contains(QStringLiteral("70%")), qPrintable(rowTexts.join(", ")));
    }

    // A group drag while one speaker of the room is away: the rows of the
    // speakers that took it read the new volume, the one away keeps its own,
    // and the status row says that not every speaker changed.
    void rowsAfterAGroupDragOneSpeakerMissed()
    {
        GuestHouseRig rig(3);
        // Replaces the separate groups made by the constructor with one group led by speaker 1.
        // share() and the refresh below bring it to the speakers and then to the session.
        rig.groups = {{GuestHouseRig::id(1), GuestHouseRig::id(2), GuestHouseRig::id(3)}};
        rig.share();
        for (FakeSpeaker *speaker : rig.house.allSpeakers())
            speaker->state.volume = 15;
        awaitTask(rig.session()->refreshRoomControls());
        rig.activate(1);
        Shown shown(rig.session());
        rig.house.settle();
        settle();
        // The volume text of a speaker's row.
        auto rowText = [&](int n) {
            // A row holds several labels; the volume is the one that ends in a percent sign. An
            // empty string means that none was found.
            for (QLabel *label : shown.control<QAbstractButton>(QStringLiteral("Room %1").arg(n))->findChildren<QLabel *>()) {
                if (label->text().endsWith(QLatin1Char('%')))
                    return label->text();
            }
            return QString();
        };
        QCOMPARE(rowText(3), QStringLiteral("15%"));
        QVERIFY(!shown.visible("roomStatus"));

        // Goes away after the pane has read the group, so the session still counts speaker 3 as a
        // member when the drag is sent.
        rig.house.speaker(GuestHouseRig::id(3)).goOffline();
        auto *slider = shown.control<QSlider>("sound-Group volume");
        slider->setSliderDown(true);
        slider->setValue(630);
        slider->setSliderDown(false);
        rig.house.settle();
        settle();
        // 630 on the slider is 63 percent. Speaker 2 is checked at the speaker itself, and the
        // rows are checked after that.
        QCOMPARE(rig.house.speaker(GuestHouseRig::id(2)).state.volume, 63);
        QCOMPARE(rowText(1), QStringLiteral("63%"));
        QCOMPARE(rowText(2), QStringLiteral("63%"));
        // The row must not show 63% for a speaker that did not take it, so it stays at the last
        // volume read, 15.
        QCOMPARE(rowText(3), QStringLiteral("15%"));
        QVERIFY(shown.visible("roomStatus"));
        QCOMPARE(rig.session()->note(), std::optional<QString>(QStringLiteral(
            "Volume could not change in every speaker. Refresh the room before trying again.")));
    }

    void listHeights_data()
    {
        QTest::addColumn<int>("speakers");
        QTest::addColumn<int>("height");
        QTest::newRow("none") << 0 << 0;
        // A row is 116 high. The height grows with the rows up to three, 3 × 116 = 348, and then
        // stays, so five speakers give the same.
        QTest::newRow("one") << 1 << 116;
        QTest::newRow("three") << 3 << 348;
        QTest::newRow("five") << 5 << 348;
    }
    void listHeights()
    {
        QFETCH(int, speakers);
        QFETCH(int, height);
        QCOMPARE(RoomControlPane::roomListHeight(speakers), height);
        // With no speakers just the calculation is checked. From one speaker on, the real list
        // must come out at the same height.
        if (speakers == 0)
            return;
        GuestHouseRig rig(speakers);
        Shown shown(rig.session());
        rig.house.settle();
        settle();
        QCOMPARE(shown.control("roomList")->height(), height);
    }

    void optionsMenu_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("connect");
        QTest::addColumn<bool>("signOut");
        // In preview there is no sign-out to offer. An account already in use turns the first
        // entry from "Connect" into "Reconnect".
        QTest::newRow("preview") << "preview" << "Connect Sonos account" << false;
        QTest::newRow("guest") << "guest" << "Connect Sonos account" << true;
        QTest::newRow("cloud") << "cloud" << "Reconnect Sonos account" << true;
    }
    void optionsMenu()
    {
        QFETCH(QString, mode);
        // The rigs are declared outside the branches because session points into one of them and
        // must stay valid to the end. The guest rig is built for the other modes too, just without
        // speakers.
        SessionRig preview;
        GuestHouseRig guest(mode == "guest" ? 1 : 0);
        SessionRig cloud;
        HouseSession *session = nullptr;
        if (mode == "preview")
            session = &preview.make({.preview = true});
        else if (mode == "guest")
            session = guest.session();
        else {
            // One household with one player and one group, so that the signed-in session has a
            // room to find.
            cloud.addHousehold();
            cloud.api.addPlayer("H1", "A", "Living Room");
            cloud.api.addGroup("H1", "g1", "Living Room", {"A"});
            session = &cloud.boot();
        }
        Shown shown(session);
        auto *menu = shown.window.findChild<QMenu *>("roomOptionsMenu");
        QVERIFY(menu);
        QFETCH(QString, connect);
        QFETCH(bool, signOut);
        QAction *connectItem = menu->findChild<QAction *>("reconnectSonos");
        QCOMPARE(connectItem->text(), connect);
        QAction *signOutItem = nullptr;
        for (QAction *action : menu->actions()) {
            if (action->text() == "Sign out")
                signOutItem = action;
        }
        // A missing entry and a hidden one count alike as no sign-out.
        QCOMPARE(signOutItem && signOutItem->isVisible(), signOut);
        if (signOut) {
            signOutItem->trigger();
            // Signing out also calls the close callback, once, so the sheet does not stay open
            // over a signed-out session.
            QCOMPARE(shown.closes, 1);
            QCOMPARE(session->phase(), Phase::signedOut);
        }
    }

    void emptyStatesAndStatus()
    {
        SessionRig h;
        // Made without preview and not booted, so there are no rooms and the pane shows its empty
        // state.
        HouseSession &session = h.make();
        session.setNote(QStringLiteral("Sonos speakers were not found on this network."));
        Shown shown(&session);
        h.settle();
        settle();
        QCOMPARE(shown.control<QLabel>("roomsEmptyTitle")->text(), QStringLiteral("No rooms found"));
        QCOMPARE(shown.control<QAbstractButton>("findLocalRooms")->text(), QStringLiteral("Find Sonos on Wi-Fi"));
        // The one note feeds the empty state, the status row and the message behind it, so they
        // are compared with the session and not with a copied text.
        QCOMPARE(shown.control<QLabel>("roomsEmptyNote")->text(), *session.note());
        QVERIFY(shown.visible("roomStatus"));

        shown.click("roomStatus");
        QVERIFY(shown.pane->isShowingStatus());
        QCOMPARE(shown.control<QLabel>("roomStatusMessage")->text(), *session.note());
        shown.click("roomStatusOK");
        QVERIFY(!shown.pane->isShowingStatus());

        // The latch holds the search open so that the passing state can be looked at. It has to be
        // in place before the click that starts the search.
        h.discoveryGate = std::make_shared<Latch>();
        shown.click("findLocalRooms");
        QVERIFY(session.isDiscovering());
        QCOMPARE(shown.control<QLabel>("roomsEmptyTitle")->text(), QStringLiteral("Finding rooms…"));
        QCOMPARE(shown.control<QAbstractButton>("findLocalRooms")->text(), QStringLiteral("Finding rooms…"));
        // Off while searching, so a second search cannot be started from here.
        QVERIFY(!shown.enabled("findLocalRooms"));
        QVERIFY(shown.visible("roomsUpdating"));
        h.discoveryGate->fire();
        QVERIFY(waitUntil([&] { return !session.isDiscovering(); }));
        settle();
        // The house has no speakers, so the search finds nothing and the first title comes back.
        QCOMPARE(shown.control<QLabel>("roomsEmptyTitle")->text(), QStringLiteral("No rooms found"));
    }
};

QTEST_MAIN(RoomControlPaneTest)
#include "tst_room_control_pane.moc"
