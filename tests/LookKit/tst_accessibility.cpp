// What the accessibility helper gives a screen reader to read: numbers as
// values in their range (a time of day as a spin box of the time shown),
// "On"/"Off" and "Selected" as states read from the control itself, text
// values after the label; and what it tells: each sentence once, as a
// notification that shows, never again as a window or page shows again,
// nothing empty; a field's caret move before its focus held back. The events
// are read here as Qt hands them to its AT-SPI bridge;
// tests/App/screen_reader_end_to_end.sh hears them on the bus.
#include "LookKit/Accessibility.h"
#include "LookKit/ToggleSwitch.h"
#include "support/ScreenReaderEvents.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace {

QAccessibleInterface *reader(QWidget *widget) { return QAccessible::queryAccessibleInterface(widget); }

using ScreenReaderEvents::told;

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // What Qt sends is heard through the helper's hold on early caret moves.
        ScreenReaderEvents::listen();
        QVERIFY(QAccessible::isActive());
        Accessibility::install();
    }
    void init() { ScreenReaderEvents::clear(); }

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
        QVERIFY(!reader(&pill)->textInterface());
        // A control without a range has no value interface.
        QPushButton plain;
        Accessibility::setValue(&plain, QStringLiteral("Kitchen"));
        QVERIFY(!reader(&plain)->valueInterface());
    }

    // A number that does not read as shown (minutes of the day) is a spin
    // box whose text is the time shown, told as its value changes; its name
    // stays its label.
    void aTimeIsASpinBoxOfTheTimeShown()
    {
        QPushButton time;
        Accessibility::setLabel(&time, QStringLiteral("Time"));
        Accessibility::setRange(&time, 0, 1439, Accessibility::Reading::shown);
        Accessibility::setValue(&time, 420, QStringLiteral("07:00"));
        QCOMPARE(reader(&time)->role(), QAccessible::SpinBox);
        QAccessibleTextInterface *text = reader(&time)->textInterface();
        QVERIFY(text);
        QCOMPARE(text->text(0, text->characterCount()), QStringLiteral("07:00"));
        ScreenReaderEvents::clear();
        Accessibility::setValue(&time, 421, QStringLiteral("07:01"));
        QCOMPARE(text->text(0, -1), QStringLiteral("07:01"));
        QCOMPARE(text->text(3, 5), QStringLiteral("01"));
        QCOMPARE(reader(&time)->valueInterface()->currentValue().toDouble(), 421.0);
        QCOMPARE(reader(&time)->text(QAccessible::Name), QStringLiteral("Time"));
        QVERIFY(ScreenReaderEvents::of(&time).contains(QAccessible::ValueChanged));
        QVERIFY(!ScreenReaderEvents::of(&time).contains(QAccessible::NameChanged));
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
        // A chosen button is read as a checked check box, and a change is
        // told once, as the check box's.
        QCOMPARE(reader(&day)->role(), QAccessible::CheckBox);
        QVERIFY(reader(&day)->state().checked);
        QVERIFY(reader(&day)->state().selected);
        ScreenReaderEvents::clear();
        Accessibility::setSelected(&day, false);
        QVERIFY(!reader(&day)->state().checked);
        QCOMPARE(ScreenReaderEvents::of(&day), QList<QAccessible::Event>{QAccessible::StateChanged});
    }

    // A sentence told is a notification that shows once with its words: a
    // new object for each (a screen reader asks for the words a moment
    // later, and keeps what it read of an object), hidden at once, so that
    // the window showing again tells nothing; nothing empty, nothing while
    // the window is hidden.
    void aSentenceIsToldOnce()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *button = new QPushButton(QStringLiteral("Pause"));
        layout->addWidget(button);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ScreenReaderEvents::clear();
        Accessibility::tell(button, QStringLiteral("Paused"));
        Accessibility::tell(button, QStringLiteral("Playing"));
        Accessibility::tell(button, QStringLiteral("Paused"));
        Accessibility::tell(button, QString());
        QCOMPARE(told(), (QStringList{QStringLiteral("Paused"), QStringLiteral("Playing"), QStringLiteral("Paused")}));
        QSet<const QObject *> notes;
        for (const ScreenReaderEvents::Event &event : ScreenReaderEvents::heard())
            if (event.type == QAccessible::ObjectShow && event.role == QAccessible::Notification)
                notes << event.object;
        QCOMPARE(notes.size(), 3);
        // No name of a notification is ever changed.
        for (const ScreenReaderEvents::Event &event : ScreenReaderEvents::heard())
            QVERIFY(!(event.type == QAccessible::NameChanged && event.role == QAccessible::Notification));
        // What was told shows no more: nothing is told again with the window.
        window.hide();
        ScreenReaderEvents::clear();
        Accessibility::tell(button, QStringLiteral("Muted"));
        // Nor is a notification kept for it, with its time to go.
        for (QWidget *child : window.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            QAccessibleInterface *note = QAccessible::queryAccessibleInterface(child);
            QVERIFY(!(note && note->role() == QAccessible::Notification
                && note->text(QAccessible::Name) == QStringLiteral("Muted")));
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(told(), QStringList());
        // A burst loses no words: each notification still answers with its
        // own when the screen reader asks a moment later.
        ScreenReaderEvents::clear();
        QStringList burst;
        for (int i = 0; i < 10; ++i)
            burst << QString::number(i);
        for (const QString &words : std::as_const(burst))
            Accessibility::tell(button, words);
        QCoreApplication::processEvents();
        QCOMPARE(told(), burst);
        QStringList answered;
        for (QWidget *child : window.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            QAccessibleInterface *note = QAccessible::queryAccessibleInterface(child);
            if (note && note->role() == QAccessible::Notification && burst.contains(note->text(QAccessible::Name)))
                answered << note->text(QAccessible::Name);
        }
        QCOMPARE(answered, burst);
    }

    // A note in a label is told as it appears or changes while the label
    // shows, or as the label shows with a note not yet told; never again as
    // the label shows again with it (a page coming back).
    void aNoteIsToldAsItAppears()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *note = new QLabel;
        layout->addWidget(note);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto setNote = [note](const QString &text) {
            note->setText(text);
            Accessibility::setNote(note, text);
        };
        ScreenReaderEvents::clear();
        setNote(QStringLiteral("Could not connect to Sonos."));
        QCOMPARE(told(), QStringList{QStringLiteral("Could not connect to Sonos.")});
        QCOMPARE(reader(note)->role(), QAccessible::StaticText);
        QCOMPARE(reader(note)->text(QAccessible::Name), QStringLiteral("Could not connect to Sonos."));
        // The page goes and comes back with it.
        note->hide();
        note->show();
        window.hide();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(told().size(), 1);
        // A new note, and the same one after the note went away.
        setNote(QStringLiteral("Try again."));
        setNote(QString());
        setNote(QStringLiteral("Try again."));
        QCOMPARE(told().mid(1), (QStringList{QStringLiteral("Try again."), QStringLiteral("Try again.")}));
        // Set while hidden, it is told as it shows.
        note->hide();
        ScreenReaderEvents::clear();
        setNote(QStringLiteral("Searching Apple Music…"));
        QCOMPARE(told(), QStringList());
        note->show();
        QCOMPARE(told(), QStringList{QStringLiteral("Searching Apple Music…")});
    }

    // A sentence nothing shows (results that arrived) is told when it
    // changes while its widget shows; an empty one tells nothing and lets the
    // next be told anew.
    void anAnnouncementIsToldWhenItChanges()
    {
        QWidget results;
        results.resize(200, 100);
        results.show();
        QVERIFY(QTest::qWaitForWindowExposed(&results));
        ScreenReaderEvents::clear();
        Accessibility::announce(&results, QString());
        Accessibility::announce(&results, QStringLiteral("12 results"));
        Accessibility::announce(&results, QStringLiteral("12 results"));
        Accessibility::announce(&results, QString());
        Accessibility::announce(&results, QStringLiteral("12 results"));
        Accessibility::announce(&results, QStringLiteral("1 result"));
        QCOMPARE(told(), (QStringList{QStringLiteral("12 results"), QStringLiteral("12 results"), QStringLiteral("1 result")}));
    }

    // A field's caret move that comes before its focus (a QLineEdit's as it
    // takes the focus) is held back; the moves after it are not.
    void aCaretMoveBeforeTheFocusIsHeldBack()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *other = new QPushButton(QStringLiteral("Close"));
        auto *field = new QLineEdit;
        layout->addWidget(other);
        layout->addWidget(field);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        other->setFocus(Qt::TabFocusReason);
        ScreenReaderEvents::clear();
        field->setFocus(Qt::TabFocusReason);
        QVERIFY(field->hasFocus());
        QList<QAccessible::Event> ofField = ScreenReaderEvents::of(field);
        ofField.removeIf([](QAccessible::Event type) { return type != QAccessible::Focus && type != QAccessible::TextCaretMoved; });
        QVERIFY(!ofField.isEmpty());
        QCOMPARE(ofField.first(), QAccessible::Focus);
        ScreenReaderEvents::clear();
        QTest::keyClicks(field, QStringLiteral("ab"));
        QTest::keyClick(field, Qt::Key_Left);
        QVERIFY(ScreenReaderEvents::of(field).contains(QAccessible::TextCaretMoved));
    }
};

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
