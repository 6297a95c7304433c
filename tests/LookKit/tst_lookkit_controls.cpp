// The look kit's form controls: capsule buttons, menu pickers, the time
// stepper, the toggle switch and digits of equal width.
#include "LookKit/Accessibility.h"
#include "LookKit/CapsuleButton.h"
#include "LookKit/ClampedLabel.h"
#include "LookKit/DigitLabel.h"
#include "LookKit/Hardware.h"
#include "LookKit/HardwareKey.h"
#include "LookKit/LookKit.h"
#include "LookKit/PickerButton.h"
#include "LookKit/PlainButton.h"
#include "LookKit/TimeStepper.h"
#include "LookKit/ToggleSwitch.h"
#include "Platform/LookBasics.h"

#include <QAccessible>
#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

namespace {

// Compares red, green and blue one by one and ignores alpha, so a translucent colour has to be
// blended first, as over() does. The tolerance is inclusive: with 8, a red of 100 matches 92 to
// 108.
bool near(const QColor &a, const QColor &b, int tolerance = 8)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Pixels of `image` inside `rect` that are close to `color`.
int count(const QImage &image, const QRect &rect, const QColor &color, int tolerance = 8)
{
    // The loops include bottom() and right() because QRect counts them as its last row and column.
    // An empty rect therefore counts 0, and the rect must lie inside the image, since pixelColor()
    // has no valid colour to give beyond it.
    int found = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            found += near(image.pixelColor(x, y), color, tolerance);
    return found;
}

// `color` drawn over the chassis, as it shows on the panel.
QColor over(const QColor &color)
{
    // Ordinary source-over blending with an opaque result. An ink at alpha 0.06 keeps 94 percent
    // of the chassis in each channel, which is the colour near() then meets in a rendered image.
    const QColor base = Hardware::chassis();
    const double a = color.alphaF();
    return QColor::fromRgbF(color.redF() * a + base.redF() * (1 - a), color.greenF() * a + base.greenF() * (1 - a),
        color.blueF() * a + base.blueF() * (1 - a));
}

// Paints the widget into an image whose pixels match widget coordinates one to one. The chassis
// goes in first and the flags leave out the widget's own window background, so translucent fills
// blend with the chassis exactly as over() computes. Tests that ask for cut texts call this first,
// because the answer is about a painted widget.
QImage render(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Hardware::chassis());
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot of the same name, which then runs once per row with fresh widgets.
class LookKitControlsTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test, so that every widget and font below is made with the kit
    // already applied.
    void initTestCase() { LookKit::apply(); }

    void capsuleButtonShowsItsText_data()
    {
        QTest::addColumn<int>("fill");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<int>("checked"); // -1: not checkable
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("text");
        // The fill travels through the table as an int and is cast back when the button is
        // constructed.
        const int solid = int(CapsuleButton::Fill::Solid);
        const int quiet = int(CapsuleButton::Fill::Quiet);
        QTest::newRow("solid") << solid << true << false << -1 << QString() << Hardware::orange()
                               << QColor(Qt::white);
        QTest::newRow("quiet") << quiet << true << false << -1 << QString() << over(Hardware::ink(0.06))
                               << Hardware::ink();
        // A disabled solid button is expected to look like a quiet one with fainter text: the
        // background gives up its orange and the ink drops to 0.4.
        QTest::newRow("disabled solid") << solid << false << false << -1 << QString() << over(Hardware::ink(0.06))
                                        << over(Hardware::ink(0.4));
        // Busy (and so disabled) keeps its colours: the spinner says why.
        QTest::newRow("busy solid") << solid << false << true << -1 << QString() << Hardware::orange()
                                    << QColor(Qt::white);
        QTest::newRow("symbol") << solid << true << false << -1 << QStringLiteral("play.fill") << Hardware::orange()
                                << QColor(Qt::white);
        // A tab: solid while checked, quiet otherwise, whatever its fill.
        QTest::newRow("checked tab") << quiet << true << false << 1 << QString() << Hardware::ink()
                                     << QColor(Qt::white);
        // The fill here is solid on purpose: being checkable and unchecked has to win over it and
        // give the quiet look.
        QTest::newRow("unchecked tab") << solid << true << false << 0 << QString() << over(Hardware::ink(0.06))
                                       << Hardware::ink();
    }
    void capsuleButtonShowsItsText()
    {
        QFETCH(int, fill);
        QFETCH(bool, enabled);
        QFETCH(bool, busy);
        QFETCH(int, checked);
        QFETCH(QString, symbol);
        QFETCH(QColor, background);
        QFETCH(QColor, text);
        CapsuleButton button(QStringLiteral("Find Sonos on Wi-Fi"), CapsuleButton::Fill(fill));
        // Orange is given only to solid buttons that are not tabs. Both tab rows get ink, which is
        // why the checked tab expects an ink background and the unchecked one ink text.
        button.setColor(fill == int(CapsuleButton::Fill::Solid) && checked < 0 ? Hardware::orange() : Hardware::ink());
        button.setEnabled(enabled);
        button.setBusy(busy);
        button.setSymbol(symbol);
        // Checkable has to come before checked, since a button that is not checkable ignores
        // setChecked(). For the rows with -1 both calls amount to false.
        button.setCheckable(checked >= 0);
        button.setChecked(checked == 1);
        // The size is taken after text, symbol and busy state are all set, as each of them can
        // change the width the button asks for.
        button.resize(button.sizeHint());
        QCOMPARE(button.height(), CapsuleButton::standardHeight);
        const QImage image = render(button);
        // Its natural size shows the whole text (spinner and all).
        QCOMPARE(LookBasics::cutTexts(&button), QStringList());
        // Leaves out 20 pixels at either side and 8 above and below, so that the round ends and
        // the chassis showing past them do not enter the counts.
        const QRect middle(20, 8, button.width() - 40, button.height() - 16);
        // A third is enough, because text, symbol or spinner and their smoothed edges cover part
        // of the background. The text gets the wider tolerance of 40 for the same smoothed edges.
        QVERIFY(count(image, middle, background) > middle.width() * middle.height() / 3);
        QVERIFY2(count(image, middle, text, 40) > 40, "the text shows");
        if (!symbol.isEmpty()) {
            // The symbol stands in the square before the text.
            const int side = qRound(LookKit::symbolSize(button.font().pixelSize()));
            QVERIFY2(count(image, QRect(18, 8, side, button.height() - 16), text, 40) > 10, "the symbol shows");
        }
        // The accessible value stays empty in every row, also for a checked tab and a busy button.
        QCOMPARE(Accessibility::value(&button), QString());

        // A few points less, and the text is cut, and says so.
        button.resize(button.width() - 6, button.height());
        render(button);
        // The report holds the button's full text, not the shortened form that was painted.
        QCOMPARE(LookBasics::cutTexts(&button), QStringList{button.text()});
    }

    // The accessible name is the title, also after the title changes.
    void capsuleButtonIsNamedByItsTitle()
    {
        CapsuleButton button(QStringLiteral("Connect to Sonos"), CapsuleButton::Fill::Solid);
        // The interface is fetched once and kept across setText(), so the second comparison shows
        // that the name follows the title and is not a copy from the first query. QAccessible owns
        // the interface, so the test does not delete it.
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&button);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Connect to Sonos"));
        button.setText(QStringLiteral("Connecting…"));
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Connecting…"));
    }

    void capsuleButtonTakesClicksInItsCapsule()
    {
        CapsuleButton button(QStringLiteral("Play now"), CapsuleButton::Fill::Quiet);
        int pressed = 0;
        button.setAction([&] { ++pressed; });
        button.resize(120, 40);
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(60, 20));
        // The point is inside the widget's rectangle but not its shape: with a round end of radius
        // 20 centred at (20, 20), (1, 1) lies about 27 away. Only the click in the middle may
        // count.
        QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));   // outside the round end
        QCOMPARE(pressed, 1);
    }

    void pickerSetsQuietlyAndAnnouncesChoices()
    {
        PickerButton picker;
        // The spy is in place before setOptions(), so a signal sent while filling the picker would
        // be caught by the check for 0 below.
        QSignalSpy changes(&picker, &PickerButton::currentIndexChanged);
        // Each option is a text, its data and, optionally, whether it can be chosen. The last
        // argument selects by data: "k" finds Kitchen at index 1.
        picker.setOptions({{"Choose a room", ""}, {"Kitchen", "k"}, {"Den", "d"}, {"Old", "o", false}}, "k");
        QCOMPARE(picker.currentIndex(), 1);
        QCOMPARE(picker.currentText(), QStringLiteral("Kitchen"));
        QCOMPARE(Accessibility::value(&picker), QStringLiteral("Kitchen"));
        QCOMPARE(changes.size(), 0);

        picker.setCurrentIndex(picker.findData("d"));
        QCOMPARE(changes.size(), 1);
        QCOMPARE(picker.currentData(), QStringLiteral("d"));
        // Den is already at index 2, so setting it again must stay silent and the count remains 1.
        picker.setCurrentIndex(2);
        QCOMPARE(changes.size(), 1);

        // The menu checks the chosen option, shows the one that cannot be
        // chosen disabled, and a choice in it is announced.
        std::unique_ptr<QMenu> menu(picker.buildMenu());
        // The menu belongs to the test through the unique_ptr. Being declared after the picker, it
        // is destroyed before it, so the picker is still alive for as long as the actions can
        // reach it.
        const QList<QAction *> actions = menu->actions();
        QCOMPARE(actions.size(), 4);
        QVERIFY(actions[2]->isChecked());
        QVERIFY(!actions[3]->isEnabled());
        // Triggering the action stands in for a click in the menu: the index goes from 2 to 0 and
        // brings the second change.
        actions[0]->trigger();
        QCOMPARE(picker.currentText(), QStringLiteral("Choose a room"));
        QCOMPARE(changes.size(), 2);

        // A value no option holds chooses none.
        picker.setOptions({{"Kitchen", "k"}}, "gone");
        QCOMPARE(picker.currentIndex(), -1);
        QCOMPARE(picker.currentText(), QString());
    }

    void pickerShowsItsChoice_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<bool>("active");
        // The text the picker paints, which is the title if there is one and otherwise the chosen
        // option. It is checked through the cut report once the picker is made too narrow.
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QColor>("ink");
        QTest::newRow("choice") << QString() << QString() << false << "Japanese" << Hardware::ink();
        // A filter's own title in place of the choice, orange while in use.
        QTest::newRow("title") << "All languages spoken" << QString() << true << "All languages spoken"
                               << Hardware::orange();
        QTest::newRow("symbol") << QString() << "hifispeaker.fill" << false << "Japanese" << Hardware::ink();
    }
    void pickerShowsItsChoice()
    {
        QFETCH(QString, title);
        QFETCH(QString, symbol);
        QFETCH(bool, active);
        QFETCH(QString, shown);
        QFETCH(QColor, ink);
        PickerButton picker;
        picker.setOptions({{"Japanese", "japanese"}}, "japanese");
        picker.setTitle(title);
        picker.setActive(active);
        if (!symbol.isEmpty())
            picker.setSymbol(symbol, Hardware::orange());
        picker.resize(picker.sizeHint());
        const QImage image = render(picker);
        // Its natural size shows the whole text, and narrower it is cut.
        QCOMPARE(LookBasics::cutTexts(&picker), QStringList());
        QVERIFY2(count(image, picker.rect(), ink, 60) > 30, "the text shows");
        // In the symbol row the text is ink and only the symbol is orange, so orange pixels in the
        // leftmost 20 columns can be told from the text.
        if (!symbol.isEmpty())
            QVERIFY2(count(image, QRect(0, 0, 20, picker.height()), Hardware::orange(), 60) > 10, "the symbol shows");
        picker.resize(picker.width() - 6, picker.height());
        render(picker);
        QCOMPARE(LookBasics::cutTexts(&picker), QStringList{shown});
    }

    // Announced as the combo box it behaves as; every choice in the menu is
    // told, also the one already chosen (a room chosen again).
    void pickerIsAComboBox()
    {
        PickerButton picker;
        picker.setOptions({{"Kitchen", "k"}, {"Den", "d"}}, "k");
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&picker);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::ComboBox);
        QCOMPARE(accessible->text(QAccessible::Value), QStringLiteral("Kitchen"));
        QSignalSpy changes(&picker, &PickerButton::currentIndexChanged);
        // The two signals differ when the current option is picked again. Triggering index 0 while
        // Kitchen is current gives an activation and no change, and index 1 then gives both: one
        // change and two activations in all.
        QSignalSpy activations(&picker, &PickerButton::activated);
        std::unique_ptr<QMenu> menu(picker.buildMenu());
        menu->actions().at(0)->trigger();
        menu->actions().at(1)->trigger();
        QCOMPARE(changes.size(), 1);
        QCOMPARE(activations.size(), 2);
        // The activation carries the index of the option, here 0 for the room that was already
        // chosen.
        QCOMPARE(activations.at(0).at(0).toInt(), 0);
    }

    void timeStepperKeys_data()
    {
        QTest::addColumn<QTime>("start");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QTime>("result");
        // u/d step, l/r choose the part, digits type.
        QTest::newRow("hour wraps up, minute stays") << QTime(23, 59) << "u" << QTime(0, 59);
        QTest::newRow("hour wraps down") << QTime(0, 15) << "d" << QTime(23, 15);
        QTest::newRow("minute wraps, hour stays") << QTime(7, 59) << "ru" << QTime(7, 0);
        QTest::newRow("minute down") << QTime(7, 0) << "rd" << QTime(7, 59);
        // No hour starts with 6 and has a second digit, so 6 is complete at once and the next
        // digits go to the minute: 3, then 30.
        QTest::newRow("one digit hour hands over") << QTime(7, 0) << "630" << QTime(6, 30);
        // A 1 can still grow, so the hour waits for the 5 and becomes 15. Only then do 4 and 5 go
        // to the minute.
        QTest::newRow("two digit hour") << QTime(7, 0) << "1545" << QTime(15, 45);
        // 27 is no hour, so the 7 replaces the 2 and the result is 7:00 again. As start and result
        // are equal, this row does not ask for a change signal.
        QTest::newRow("a second digit too large starts again") << QTime(7, 0) << "27" << QTime(7, 0);
        QTest::newRow("left goes back to the hour") << QTime(7, 5) << "rlu" << QTime(8, 5);
    }
    void timeStepperKeys()
    {
        QFETCH(QTime, start);
        QFETCH(QString, keys);
        QFETCH(QTime, result);
        TimeStepper stepper;
        stepper.setTime(start);
        QSignalSpy changes(&stepper, &TimeStepper::timeChanged);
        for (QChar key : keys) {
            // Anything but the four letters is taken as a digit. The key codes from Key_0 to Key_9
            // follow one another, so adding the digit's value gives its key.
            const Qt::Key code = key == 'u' ? Qt::Key_Up
                : key == 'd'               ? Qt::Key_Down
                : key == 'l'               ? Qt::Key_Left
                : key == 'r'               ? Qt::Key_Right
                                           : Qt::Key(Qt::Key_0 + key.digitValue());
            QTest::keyClick(&stepper, code);
        }
        QCOMPARE(stepper.time(), result);
        QCOMPARE(Accessibility::value(&stepper), result.toString("HH:mm"));
        // Asks for at least one signal rather than a number, because typing several digits may
        // pass through times in between.
        if (start != result)
            QVERIFY(!changes.isEmpty());
    }

    void timeStepperMouse()
    {
        TimeStepper stepper;
        stepper.setTime(QTime(7, 30));
        stepper.resize(stepper.sizeHint());
        // Points are measured from the size the stepper asks for: just left of the middle falls on
        // the minute, and 10 pixels in from the right edge falls on the stepper, upper half near
        // the top and lower half near the bottom.
        const int w = stepper.width();
        const int h = stepper.height();
        // The minute, then the stepper's upper and lower halves.
        QTest::mouseClick(&stepper, Qt::LeftButton, {}, QPoint(w / 2 - 4, h / 2));
        QCOMPARE(stepper.chosenPart(), TimeStepper::Part::minute);
        QTest::mouseClick(&stepper, Qt::LeftButton, {}, QPoint(w - 10, 6));
        QCOMPARE(stepper.time(), QTime(7, 31));
        QTest::mouseClick(&stepper, Qt::LeftButton, {}, QPoint(w - 10, h - 6));
        QTest::mouseClick(&stepper, Qt::LeftButton, {}, QPoint(w - 10, h - 6));
        // Up once from 7:30 gives 7:31, and down twice gives 7:29. The minute is the part that
        // moves because the first click chose it.
        QCOMPARE(stepper.time(), QTime(7, 29));
        // The accessible action works on the chosen part too, taking the minute from 29 back to
        // 30.
        QVERIFY(Accessibility::trigger(&stepper, QStringLiteral("Increase")));
        QCOMPARE(stepper.time(), QTime(7, 30));
    }

    void toggleSwitch()
    {
        ToggleSwitch toggle(QStringLiteral("Schedule enabled"));
        toggle.resize(toggle.sizeHint());
        QSignalSpy changes(&toggle, &QAbstractButton::toggled);
        QCOMPARE(Accessibility::value(&toggle), QStringLiteral("Off"));
        // The track is taken to be the last 36 pixels on the right, which keeps the title out of
        // the counts. While off it must show no orange at all.
        const QRect track(toggle.width() - 36, 0, 36, toggle.height());
        QCOMPARE(count(render(toggle), track, Hardware::orange()), 0);
        QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(4, toggle.height() / 2));   // on the title
        QVERIFY(toggle.isChecked());
        QCOMPARE(Accessibility::value(&toggle), QStringLiteral("On"));
        QVERIFY(count(render(toggle), track, Hardware::orange()) > 100);
        QTest::keyClick(&toggle, Qt::Key_Space);
        QVERIFY(!toggle.isChecked());
        // One signal for the click on the title and one for Space, so neither toggled twice nor
        // went unnoticed.
        QCOMPARE(changes.size(), 2);
    }

    // Every kit button takes Space, Return and Enter as a click, the same
    // way on every screen; a key held with another modifier is not a press,
    // nor is a key held down (it clicks once).
    void kitButtonsPressOnSpaceReturnAndEnter_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("autoRepeat");
        QTest::addColumn<int>("clicks");
        QTest::newRow("capsule, Return") << "capsule" << int(Qt::Key_Return) << int(Qt::NoModifier) << false << 1;
        // Qt marks keypad keys with KeypadModifier, so this one modifier must not stop the press
        // as Shift does below.
        QTest::newRow("capsule, Enter on the keypad") << "capsule" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << false << 1;
        QTest::newRow("capsule, Space") << "capsule" << int(Qt::Key_Space) << int(Qt::NoModifier) << false << 1;
        QTest::newRow("plain, Return") << "plain" << int(Qt::Key_Return) << int(Qt::NoModifier) << false << 1;
        QTest::newRow("toggle, Return") << "toggle" << int(Qt::Key_Return) << int(Qt::NoModifier) << false << 1;
        QTest::newRow("key, Enter") << "key" << int(Qt::Key_Enter) << int(Qt::NoModifier) << false << 1;
        QTest::newRow("plain, Shift+Return") << "plain" << int(Qt::Key_Return) << int(Qt::ShiftModifier) << false << 0;
        QTest::newRow("plain, Return held down") << "plain" << int(Qt::Key_Return) << int(Qt::NoModifier) << true << 0;
    }
    void kitButtonsPressOnSpaceReturnAndEnter()
    {
        QFETCH(QString, control);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, autoRepeat);
        QFETCH(int, clicks);
        std::unique_ptr<QAbstractButton> button;
        if (control == QLatin1String("capsule"))
            button = std::make_unique<CapsuleButton>(QStringLiteral("Apply"), CapsuleButton::Fill::Solid);
        else if (control == QLatin1String("plain"))
            button = std::make_unique<PlainButton>();
        else if (control == QLatin1String("toggle"))
            button = std::make_unique<ToggleSwitch>(QStringLiteral("Enabled"));
        else
            button = std::make_unique<HardwareKey>(QStringLiteral("forward.fill"), true, QStringLiteral("Next"), [] {});
        QSignalSpy clicked(button.get(), &QAbstractButton::clicked);
        // The events are built by hand to be able to set the auto-repeat flag. Both press and
        // release are sent because Space clicks a Qt button on release; the count of 1 also shows
        // that no key clicks on both.
        QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), QString(), autoRepeat);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::KeyboardModifiers(modifiers), QString(), autoRepeat);
        QApplication::sendEvent(button.get(), &press);
        QApplication::sendEvent(button.get(), &release);
        QCOMPARE(clicked.size(), clicks);
    }

    // Return on a picker opens its options, as a click does.
    void pickerOpensOnReturn()
    {
        PickerButton picker;
        picker.setOptions({{"Kitchen", "k"}, {"Den", "d"}}, "k");
        picker.resize(picker.sizeHint());
        picker.show();
        QTest::keyClick(&picker, Qt::Key_Return);
        // Control is back here while the menu is still open, so the picker must open it without
        // blocking until a choice is made.
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 2);
        // An open popup would keep taking the input, so it is closed before the next test.
        menu->close();
    }

    void clampedLabelFitsItsNaturalWidthOnOneLine()
    {
        // Kerning can make the laid-out line wider than the metrics' advance.
        QFont font = LookKit::font(12);
        font.setUnderline(true);
        // The texts hold pairs such as AV, WA and To, which kerning moves. Two lines are allowed,
        // so a width hint that is even slightly short would show as a second line in the layout.
        for (const QString text : {"Wolfgang Amadeus Mozart", "Johann Sebastian Bach", "AVAVAVAV Tokyo WAVE"}) {
            ClampedLabel label(font, Hardware::orange(), 2);
            label.setText(text);
            QCOMPARE(label.layoutLines(label.sizeHint().width()), QStringList{text});
        }
    }

    // Given less height than its lines need, a label shows the whole lines
    // that fit, the last one cut with "…", and says it cut.
    void clampedLabelShowsTheWholeLinesItsHeightHolds()
    {
        ClampedLabel label(LookKit::font(12), Hardware::ink(), 5);
        label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label.setText(QStringLiteral("Could not connect to Sonos. Sonos sign-in is not configured. Put the keys in "
                                     "the folder named in the guide."));
        const int width = 200;
        const int lines = int(label.layoutLines(width).size());
        // Guards what follows: with at least 2 lines one remains after the last is dropped, and
        // with fewer than 5 the limit on lines is not what cuts the text.
        QVERIFY(lines >= 2 && lines < 5);
        label.resize(width, label.heightForWidth(width));
        render(label);
        QCOMPARE(LookBasics::cutTexts(&label), QStringList());

        // Four pixels short is enough to leave no room for the whole last line. The earlier cut
        // record is then cleared, so that the report comes from this rendering alone.
        label.resize(width, label.heightForWidth(width) - 4);
        LookBasics::forgetCuts(&label);
        const QImage image = render(label);
        QCOMPARE(LookBasics::cutTexts(&label), QStringList{label.text()});
        // Nothing of the last line: the rows of pixels below the others stay blank.
        const int shown = qCeil((lines - 1) * QFontMetricsF(label.font()).lineSpacing());
        QCOMPARE(count(image, QRect(0, shown, width, label.height() - shown), Hardware::ink(), 120), 0);
    }

    // Contents margins keep the text in: its lines are laid out for the
    // width between them, its height and hints hold them, and nothing is
    // painted on them. A word longer than the line breaks anywhere.
    void aClampedLabelKeepsItsTextInsideItsMargins()
    {
        ClampedLabel label(LookKit::font(12), Hardware::ink(), 8);
        label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The repeated word is 66 letters without a space, far too long for one line, so it can
        // only fit by breaking inside the word.
        label.setText(QStringLiteral("No library results for “") + QStringLiteral("nightwindow").repeated(6)
            + QStringLiteral("”."));
        // Left and right differ, 10 and 6, so mixing them up would put ink on a margin. Together
        // they take 16 from the width, and top and bottom take 32 from the height.
        const QMargins margins(10, 16, 6, 16);
        label.setContentsMargins(margins);
        const int width = 200;
        // layoutLines() takes the width of the text itself, so the margins are subtracted here,
        // while heightForWidth() below takes the full width of the label.
        const QStringList lines = label.layoutLines(width - 16);
        QVERIFY(lines.size() >= 3);
        // Joined again, the lines must give the whole text, with no letter lost and no "…" added.
        // Spaces are left out on both sides because a break can swallow one.
        QCOMPARE(lines.join(QString()).remove(QLatin1Char(' ')), QString(label.text()).remove(QLatin1Char(' ')));
        const int spacing = qCeil(lines.size() * QFontMetricsF(label.font()).lineSpacing());
        QCOMPARE(label.heightForWidth(width), spacing + 32);
        // At a width of 10000 the text needs no wrapping, so the natural height is that of the
        // unwrapped text plus its margins.
        QCOMPARE(label.sizeHint().height(), label.heightForWidth(10000));
        QVERIFY(label.minimumSizeHint().width() > 16);
        label.resize(width, label.heightForWidth(width));
        const QImage image = render(label);
        QCOMPARE(LookBasics::cutTexts(&label), QStringList());
        QCOMPARE(count(image, QRect(0, 0, width, 16), Hardware::ink(), 120), 0);
        QCOMPARE(count(image, QRect(0, label.height() - 16, width, 16), Hardware::ink(), 120), 0);
        QCOMPARE(count(image, QRect(0, 0, 10, label.height()), Hardware::ink(), 120), 0);
        QCOMPARE(count(image, QRect(width - 6, 0, 6, label.height()), Hardware::ink(), 120), 0);
        // The four blank strips would also pass if nothing were painted, so this makes sure that
        // the text is there between them.
        QVERIFY(count(image, QRect(10, 16, width - 16, label.height() - 32), Hardware::ink(), 120) > 0);
    }

    // A cut text shows whole, as plain text, in a tool tip; a text that
    // fits leaves the tool tip to the parent.
    void aCutLabelShowsItsWholeTextAsATip_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("tip");
        QTest::newRow("cut") << 80 << true;
        QTest::newRow("whole") << 600 << false;
    }
    void aCutLabelShowsItsWholeTextAsATip()
    {
        QFETCH(int, width);
        QFETCH(bool, tip);
        QWidget parent;
        parent.setToolTip(QStringLiteral("The row"));
        auto *label = new ClampedLabel(LookKit::font(12), Hardware::ink(), 1, &parent);
        // The text holds a tag and an ampersand on purpose: they must reach the reader as typed
        // and not turn into bold type.
        label->setText(QStringLiteral("Keys in <b>~/Roomwright</b> & elsewhere"));
        label->setGeometry(0, 0, width, label->heightForWidth(width));
        parent.resize(width, 40);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        // The help event is sent directly, without waiting for the mouse to rest. If the label
        // leaves it unaccepted, QApplication passes it up to the parent, whose own tip then
        // appears.
        QHelpEvent event(QEvent::ToolTip, QPoint(2, 2), label->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(label, &event);
        QTRY_VERIFY(QToolTip::isVisible());
        if (tip) {
            // The tip may hold escaped markup, so it is read as HTML and turned back into plain
            // text. Had the tag been left unescaped, it would vanish here and the texts would
            // differ.
            QTextDocument shown;
            shown.setHtml(QToolTip::text());
            QCOMPARE(shown.toPlainText(), label->text());
        } else {
            QCOMPARE(QToolTip::text(), QStringLiteral("The row"));
        }
        QToolTip::hideText();
    }

    void digitLabelKeepsItsWidth()
    {
        DigitLabel label(ControllerType::caption(), Hardware::ink());
        label.setText(QStringLiteral("11%"));
        // In many fonts 1 is narrower than 8, so "11%" and "88%" ask for the same width only if
        // every digit is given equal room.
        const int narrow = label.sizeHint().width();
        label.setText(QStringLiteral("88%"));
        QCOMPARE(label.sizeHint().width(), narrow);
        // The family is still the kit's default, so the equal widths do not come from switching to
        // another typeface.
        QCOMPARE(label.font().family(), LookKit::family(LookKit::Design::Default));
    }
};

// Supplies main() with the application object the widgets need. The moc file is included after it
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(LookKitControlsTest)
#include "tst_lookkit_controls.moc"
