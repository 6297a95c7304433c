// What the accessibility helper gives a screen reader to read: numbers as
// values in their range, "On"/"Off" and "Selected" as states read from the
// control itself, text values after the label, notes as notifications.
// (Qt sends the events that tell their changes only to a listening screen
// reader: tests/App/screen_reader_end_to_end.sh hears them on the bus.)
#include "LookKit/Accessibility.h"
#include "LookKit/ToggleSwitch.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

QAccessibleInterface *reader(QWidget *widget) { return QAccessible::queryAccessibleInterface(widget); }

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT
private slots:
    // A number that moves is a value in its range.
    void aNumberIsAValueInItsRange()
    {
        QPushButton pill;
        Accessibility::setRange(&pill, 0, 100);
        Accessibility::setValue(&pill, 28, QStringLiteral("28%"));
        Accessibility::setValue(&pill, 30, QStringLiteral("30%"));
        QAccessibleValueInterface *value = reader(&pill)->valueInterface();
        QVERIFY(value);
        QCOMPARE(value->currentValue().toDouble(), 30.0);
        QCOMPARE(value->minimumValue().toDouble(), 0.0);
        QCOMPARE(value->maximumValue().toDouble(), 100.0);
        QCOMPARE(reader(&pill)->role(), QAccessible::Slider);
        QCOMPARE(reader(&pill)->text(QAccessible::Value), QStringLiteral("30%"));
        QCOMPARE(reader(&pill)->text(QAccessible::Name), QString());
        // A number that does not read as shown (minutes of the day) keeps
        // its value and is also read as shown after the label.
        QPushButton time;
        Accessibility::setLabel(&time, QStringLiteral("Time"));
        Accessibility::setRange(&time, 0, 1439, Accessibility::Reading::shown);
        Accessibility::setValue(&time, 420, QStringLiteral("07:00"));
        QCOMPARE(reader(&time)->text(QAccessible::Name), QStringLiteral("Time, 07:00"));
        Accessibility::setValue(&time, 421, QStringLiteral("07:01"));
        QCOMPARE(reader(&time)->text(QAccessible::Name), QStringLiteral("Time, 07:01"));
        QCOMPARE(reader(&time)->valueInterface()->currentValue().toDouble(), 421.0);
        // A control without a range has no value interface.
        QPushButton plain;
        Accessibility::setValue(&plain, QStringLiteral("Kitchen"));
        QVERIFY(!reader(&plain)->valueInterface());
    }

    // "On"/"Off" is the checked state: of a toggle that is no checkable
    // button as last set; of a checkable button read from it, also when it
    // changed with its signals blocked.
    void onAndOffAreTheCheckedState()
    {
        QPushButton shuffle;
        Accessibility::setToggle(&shuffle, false);
        Accessibility::setToggle(&shuffle, true);
        Accessibility::setToggle(&shuffle, true);
        QVERIFY(reader(&shuffle)->state().checked);
        QCOMPARE(reader(&shuffle)->role(), QAccessible::CheckBox);

        ToggleSwitch enabled(QStringLiteral("Schedule enabled"));
        {
            const QSignalBlocker quiet(&enabled);
            enabled.setChecked(true);
        }
        QVERIFY(reader(&enabled)->state().checked);
        QCOMPARE(reader(&enabled)->text(QAccessible::Value), QStringLiteral("On"));
        QCOMPARE(reader(&enabled)->text(QAccessible::Name), QStringLiteral("Schedule enabled"));
    }

    // "Selected" is the selected state; tabs are page tabs of a page tab list.
    void selectedIsTheSelectedState()
    {
        QWidget list;
        auto *tab = new QPushButton(QStringLiteral("Apple Music"), &list);
        Accessibility::setPageTabList(&list);
        Accessibility::setPageTab(tab, true);
        QCOMPARE(reader(&list)->role(), QAccessible::PageTabList);
        QCOMPARE(reader(tab)->role(), QAccessible::PageTab);
        QVERIFY(reader(tab)->state().selected);
        Accessibility::setPageTab(tab, false);
        QVERIFY(!reader(tab)->state().selected);
    }

    // A text value is read after the label (AT-SPI sends no text value).
    void aTextValueIsReadAfterTheLabel()
    {
        QPushButton room;
        Accessibility::describe(&room, QStringLiteral("roomTitle"), QStringLiteral("Choose room"));
        Accessibility::setValue(&room, QStringLiteral("Kitchen"));
        QCOMPARE(reader(&room)->text(QAccessible::Name), QStringLiteral("Choose room, Kitchen"));
        // A state's words stay out of the name.
        QPushButton day(QStringLiteral("Mon"));
        Accessibility::setLabel(&day, QStringLiteral("Monday"));
        Accessibility::setValue(&day, QStringLiteral("Selected"));
        Accessibility::setSelected(&day, true);
        QCOMPARE(reader(&day)->text(QAccessible::Name), QStringLiteral("Monday"));
        // A chosen button is read as a checked check box.
        QCOMPARE(reader(&day)->role(), QAccessible::CheckBox);
        QVERIFY(reader(&day)->state().checked);
        QVERIFY(reader(&day)->state().selected);
        Accessibility::setSelected(&day, false);
        QVERIFY(!reader(&day)->state().checked);
    }

    // A note is a notification named by its text.
    void aNoteIsANotification()
    {
        QLabel note;
        note.setText(QStringLiteral("Could not connect to Sonos."));
        Accessibility::setNote(&note, note.text());
        QCOMPARE(reader(&note)->role(), QAccessible::Notification);
        QCOMPARE(reader(&note)->text(QAccessible::Name), QStringLiteral("Could not connect to Sonos."));
    }

    // A sentence nothing shows is a notification of no size that shows
    // while it has a text, and goes with an empty one.
    void anAnnouncementIsANotificationThatShows()
    {
        QWidget results;
        results.resize(200, 100);
        results.show();
        Accessibility::announce(&results, QString());
        QVERIFY(results.findChildren<QWidget *>().isEmpty());
        Accessibility::announce(&results, QStringLiteral("12 results"));
        const QList<QWidget *> notes = results.findChildren<QWidget *>();
        QCOMPARE(notes.size(), 1);
        QWidget *note = notes.first();
        QVERIFY(note->isVisible());
        QCOMPARE(note->size(), QSize(0, 0));
        QCOMPARE(reader(note)->role(), QAccessible::Notification);
        QCOMPARE(reader(note)->text(QAccessible::Name), QStringLiteral("12 results"));
        Accessibility::announce(&results, QString());
        QVERIFY(!note->isVisible());
        Accessibility::announce(&results, QStringLiteral("1 result"));
        QCOMPARE(results.findChildren<QWidget *>(), notes);
        QVERIFY(note->isVisible());
        QCOMPARE(reader(note)->text(QAccessible::Name), QStringLiteral("1 result"));
    }
};

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
