/*
 * Checks the look kit's colours, fonts, icons and widgets as a Qt Test program. A slot whose name
 * ends in _data fills a table, and Qt Test then runs the slot of the same name once per row, which
 * reads its columns with QFETCH. Painting is checked by grabbing widgets or pixmaps into images
 * and reading single pixels; behaviour is checked through simulated clicks and keys, signals and
 * accessibility interfaces. Widgets are built afresh inside each test, while the application's
 * style and the log of screen reader events are shared and set up once in initTestCase. The last
 * test writes a picture to disk instead of comparing anything.
 */
#include "Controller/PreviewConnectionNotice.h"
#include "LookKit/Accessibility.h"
#include "LookKit/ClampedLabel.h"
#include "LookKit/ControllerSurface.h"
#include "LookKit/Hardware.h"
#include "LookKit/HardwareKey.h"
#include "LookKit/KitStyle.h"
#include "LookKit/LookKit.h"
#include "LookKit/PlainButton.h"
#include "LookKit/SheetHost.h"
#include "LookKit/Spinner.h"
#include "Platform/Icons.h"
#include "support/ScreenReaderEvents.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>

// Compares colour channels from 0 to 255 with the tolerance included: against 26, the default
// accepts 23 to 29. The slack takes up rounding when translucent colours are blended.
static bool near(int actual, int expected, int tolerance = 3) { return std::abs(actual - expected) <= tolerance; }

class LookKitTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the other slots. The tests rely on both calls: previewNotice
    // reads the event log, and the font, palette and style checks expect the kit to be applied to
    // the application.
    void initTestCase()
    {
        ScreenReaderEvents::listen();
        LookKit::apply();
    }

    // Channels are given as fractions from 0 to 1, alpha included. The last row checks that an
    // opacity passed to ink changes alpha alone.
    void paletteValues_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<double>("red");
        QTest::addColumn<double>("green");
        QTest::addColumn<double>("blue");
        QTest::addColumn<double>("alpha");
        QTest::newRow("chassis") << Hardware::chassis() << 0.97 << 0.97 << 0.96 << 1.0;
        QTest::newRow("plate") << Hardware::plate() << 1.0 << 1.0 << 1.0 << 0.72;
        QTest::newRow("orange") << Hardware::orange() << 0.95 << 0.44 << 0.16 << 1.0;
        QTest::newRow("ink") << Hardware::ink() << 0.12 << 0.12 << 0.12 << 1.0;
        QTest::newRow("ink at 0.85") << Hardware::ink(0.85) << 0.12 << 0.12 << 0.12 << 0.85;
    }

    void paletteValues()
    {
        QFETCH(QColor, color);
        QFETCH(double, red);
        QFETCH(double, green);
        QFETCH(double, blue);
        QFETCH(double, alpha);
        // A colour held in another model, such as HSV, would still answer redF() through a
        // conversion, so the model is checked on its own.
        QCOMPARE(color.spec(), QColor::Rgb);
        // The tolerance is finer than one 8-bit step. A red of 0.97 is kept in 16 bits as
        // 63569/65535, about 0.970001, and passes; the same value rounded to 247/255 is about
        // 0.9686 and fails.
        QVERIFY(std::abs(color.redF() - red) < 1e-4);
        QVERIFY(std::abs(color.greenF() - green) < 1e-4);
        QVERIFY(std::abs(color.blueF() - blue) < 1e-4);
        QVERIFY(std::abs(color.alphaF() - alpha) < 1e-4);
    }

    // Weights are cast to int because the column is declared as int, and QFETCH must name the same
    // type as the column.
    void typeStyles_data()
    {
        QTest::addColumn<QFont>("font");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("weight");
        QTest::newRow("title") << ControllerType::title() << 22 << int(QFont::DemiBold);
        QTest::newRow("heading") << ControllerType::heading() << 26 << int(QFont::DemiBold);
        QTest::newRow("label") << ControllerType::label() << 13 << int(QFont::Medium);
        QTest::newRow("body") << ControllerType::body() << 13 << int(QFont::Normal);
        QTest::newRow("caption") << ControllerType::caption() << 12 << int(QFont::Normal);
    }

    // Sizes must be set in pixels: a font given a point size reports a pixelSize() of -1 and fails
    // here. All five styles must also share the family of the default design.
    void typeStyles()
    {
        QFETCH(QFont, font);
        QFETCH(int, size);
        QFETCH(int, weight);
        QCOMPARE(font.pixelSize(), size);
        QCOMPARE(int(font.weight()), weight);
        QCOMPARE(font.family(), LookKit::family(LookKit::Design::Default));
    }

    // Each design must resolve to a family the font database really lists; otherwise Qt would
    // silently substitute another font and text would be measured and drawn differently.
    void familiesResolveToInstalledFonts()
    {
        const QStringList installed = QFontDatabase::families();
        for (auto design : {LookKit::Design::Default, LookKit::Design::Monospaced, LookKit::Design::Rounded})
            QVERIFY2(installed.contains(LookKit::family(design)), qPrintable(LookKit::family(design)));
        // ./test installs the fonts; the fallback is only for machines without them.
        if (installed.contains(QStringLiteral("Inter")))
            QCOMPARE(LookKit::family(LookKit::Design::Default), QStringLiteral("Inter"));
        // The cast gives null when the application's style is not a KitStyle. QVERIFY then leaves
        // the test before baseStyle() is called on it.
        auto *style = qobject_cast<KitStyle *>(QApplication::style());
        QVERIFY(style);
        // The name is lowered first so that the spelling of capitals doesn't matter.
        QCOMPARE(style->baseStyle()->name().toLower(), QStringLiteral("fusion"));
        QCOMPARE(QApplication::palette().color(QPalette::Window), Hardware::chassis());
    }

    // In a proportional font a 1 is often narrower than an 8. Equal widths for both mean that a
    // changing time or percentage doesn't shift the text beside it.
    void equalCellDigits()
    {
        const QFont font = LookKit::font(12);
        QCOMPARE(DigitText::width(font, QStringLiteral("11:11")), DigitText::width(font, QStringLiteral("88:88")));
        QCOMPARE(DigitText::width(font, QStringLiteral("1%")), DigitText::width(font, QStringLiteral("7%")));
    }

    // The opacity column is how strongly the ink covers the backdrop. Pressing multiplies the
    // resting value, 0.85 * 0.55 = 0.4675, while a disabled key has a fixed 0.25.
    void hardwareKeyGlyph_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<double>("opacity");
        QTest::newRow("at rest") << true << false << 0.85;
        QTest::newRow("pressed") << true << true << 0.85 * 0.55;
        QTest::newRow("disabled") << false << false << 0.25;
    }

    // Works out the glyph's opacity from one blended pixel: the expected colour is ink laid over
    // pure blue at the row's opacity, and pixels away from the glyph must still be pure blue.
    void hardwareKeyGlyph()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, pressed);
        QFETCH(double, opacity);
        // A blue backdrop shows whatever the key itself paints.
        QWidget backdrop;
        // A plain child or window widget fills itself with its palette's Window colour only when
        // asked to, so the blue depends on this flag as well as on the palette.
        backdrop.setAutoFillBackground(true);
        QPalette blue = backdrop.palette();
        blue.setColor(QPalette::Window, QColor(0, 0, 255));
        backdrop.setPalette(blue);
        auto *key = new HardwareKey(QStringLiteral("plus"), enabled, QStringLiteral("Next"), [] {}, &backdrop);
        backdrop.resize(120, HardwareKey::keyHeight);
        key->resize(120, HardwareKey::keyHeight);
        // Sets the pressed look directly, without a mouse press, so the key's action isn't
        // involved.
        key->setDown(pressed);
        // grab() renders the widget and its children without showing a window. The fixed pixel
        // positions below match widget coordinates at a device pixel ratio of 1.
        const QImage image = backdrop.grab().toImage();
        // The plus sign's bars cross at the key's centre: ink over blue.
        const QColor centre = image.pixelColor(60, 28);
        // Ink is 0.12 * 255 = 30.6. At rest the red is 30.6 * 0.85, about 26, since the backdrop
        // has no red; the blue is 255 * 0.15 + 26, about 64. Pressed, they come to about 14 and
        // 150; disabled, to about 8 and 199.
        const double ink = Hardware::ink().redF() * 255;
        QVERIFY2(near(centre.red(), int(std::round(ink * opacity))), qPrintable(QString::number(centre.red())));
        QVERIFY2(near(centre.blue(), int(std::round(255 * (1 - opacity) + ink * opacity))), qPrintable(QString::number(centre.blue())));
        // No background of its own, neither around the glyph nor in the frame.
        QCOMPARE(image.pixelColor(60, 10), QColor(0, 0, 255));
        QCOMPARE(image.pixelColor(3, 3), QColor(0, 0, 255));
        QCOMPARE(key->accessibleName(), QStringLiteral("Next"));
        QCOMPARE(key->toolTip(), QStringLiteral("Next"));
    }

    // Two points lie just inside opposite corners of the 200 by 56 key, so the whole frame must
    // react and not only the glyph. The disabled row clicks the same spot as the first row, so
    // only the enabled flag differs.
    void hardwareKeyHitArea_data()
    {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("fires");
        QTest::newRow("glyph") << QPoint(100, 28) << true << true;
        QTest::newRow("top left of the frame") << QPoint(1, 1) << true << true;
        QTest::newRow("bottom right of the frame") << QPoint(198, 54) << true << true;
        QTest::newRow("disabled") << QPoint(100, 28) << false << false;
    }

    void hardwareKeyHitArea()
    {
        QFETCH(QPoint, point);
        QFETCH(bool, enabled);
        QFETCH(bool, fires);
        QWidget row;
        auto *layout = new QHBoxLayout(&row);
        layout->setContentsMargins(0, 0, 0, 0);
        int presses = 0;
        // The key is made without a parent; adding it to the layout makes it a child of the row,
        // which deletes it.
        auto *key = new HardwareKey(QStringLiteral("forward.fill"), enabled, QStringLiteral("Next"), [&] { ++presses; });
        layout->addWidget(key);
        // The row is taller than the key on purpose: 80 points are offered, and the size check
        // shows that the key doesn't stretch beyond its own height.
        row.resize(200, 80);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        // The key takes the offered width and exactly 56 points of height.
        QCOMPARE(key->size(), QSize(200, HardwareKey::keyHeight));
        // The point is in the key's own coordinates, wherever the layout has placed it in the row.
        QTest::mouseClick(key, Qt::LeftButton, {}, point);
        QCOMPARE(presses, fires ? 1 : 0);
    }

    void previewNotice_data()
    {
        QTest::addColumn<bool>("connecting");
        QTest::addColumn<bool>("withExit");
        QTest::newRow("idle with exit") << false << true;
        QTest::newRow("connecting with exit") << true << true;
        QTest::newRow("idle without exit") << false << false;
    }

    // Follows one notice through its life: what it announces on showing, which parts are visible,
    // what its buttons call, and how it changes when the connecting state is flipped.
    void previewNotice()
    {
        QFETCH(bool, connecting);
        QFETCH(bool, withExit);
        int connects = 0;
        int exits = 0;
        // Stays empty in the row without an exit, and an empty function must make the notice leave
        // out its close button, as checked below.
        std::function<void()> exit;
        if (withExit)
            exit = [&] { ++exits; };
        // The log is shared by the whole program. Clearing it before the notice exists leaves only
        // this notice's events, and the comparison with a one-entry list also fails if the note is
        // told twice.
        ScreenReaderEvents::clear();
        PreviewConnectionNotice notice(connecting, [&] { ++connects; }, exit);
        notice.resize(320, 32);
        notice.show();
        QVERIFY(QTest::qWaitForWindowExposed(&notice));
        // The note is told as it shows.
        QCOMPARE(ScreenReaderEvents::told(), QStringList{QStringLiteral("Preview. Speakers are not connected")});

        auto *title = notice.findChild<QLabel *>(QStringLiteral("previewTitle"));
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("Preview"));
        // Plain text keeps the label from reading its text as markup.
        QCOMPARE(title->textFormat(), Qt::PlainText);
        QCOMPARE(title->accessibleDescription(), QStringLiteral("Speakers are not connected"));

        auto *connect = notice.findChild<PlainButton *>(QStringLiteral("connectSonos"));
        auto *spinner = notice.findChild<Spinner *>(QStringLiteral("previewConnecting"));
        QVERIFY(connect && spinner);
        QCOMPARE(connect->labelText(), QStringLiteral("Connect Sonos"));
        QCOMPARE(connect->color(), Hardware::orange());
        // isVisible() is true only if the ancestors are visible too, so these checks need the
        // notice shown first. Button and spinner take turns: exactly one of them is visible.
        QCOMPARE(connect->isVisible(), !connecting);
        QCOMPARE(spinner->isVisible(), connecting);

        auto *close = notice.findChild<PlainButton *>(QStringLiteral("exitPreview"));
        // The button must not exist at all without an exit; a hidden one would still be found
        // here.
        QCOMPARE(close != nullptr, withExit);
        if (close) {
            QCOMPARE(close->accessibleName(), QStringLiteral("Exit preview"));
            QCOMPARE(close->toolTip(), QStringLiteral("Exit preview"));
            QCOMPARE(close->symbol(), QStringLiteral("xmark"));
            QCOMPARE(close->size(), QSize(32, 32));
            QTest::mouseClick(close, Qt::LeftButton);
            QCOMPARE(exits, 1);
        }
        // While connecting, the button is hidden, so the click is tried only in the idle rows.
        if (!connecting) {
            QTest::mouseClick(connect, Qt::LeftButton);
            QCOMPARE(connects, 1);
        }
        // The host flips the state; the row follows.
        notice.setConnecting(!connecting);
        // The expected values are swapped against the first check because the state was flipped: a
        // row that began as connecting now shows the button. No events are processed in between,
        // so the switch has to happen within the call.
        QCOMPARE(connect->isVisible(), connecting);
        QCOMPARE(spinner->isVisible(), !connecting);
    }

    void iconsAreSharpAtDevicePixelRatio_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("1x") << 1.0;
        QTest::newRow("2x") << 2.0;
    }

    void iconsAreSharpAtDevicePixelRatio()
    {
        QFETCH(qreal, ratio);
        // "minus" is a bar from 14 to 18 of its 32 units: at 16 points that
        // is rows 7 to 9 at 1× and 14 to 17 at 2×, with clean edges.
        const QPixmap pixmap = Icons::pixmap(QStringLiteral("minus"), Qt::black, 16, ratio);
        QCOMPARE(pixmap.devicePixelRatio(), ratio);
        // The pixmap holds device pixels: 16 points make 16 pixels at 1x and 32 at 2x.
        QCOMPARE(pixmap.size(), QSize(int(16 * ratio), int(16 * ratio)));
        const QImage image = pixmap.toImage();
        const int column = image.width() / 2;
        // Bounds for the solid rows: the bar's end is exclusive, so it covers rows 7 and 8 at 1x
        // and 14 to 17 at 2x. The rows next to it, 6 and 9 or 13 and 18, must be fully clear; a
        // blurred or scaled-up icon would leave partial alpha there.
        const int first = int(7 * ratio);
        const int last = int(9 * ratio) - 1;
        for (int row = first; row <= last; ++row)
            QCOMPARE(image.pixelColor(column, row).alpha(), 255);
        QCOMPARE(image.pixelColor(column, first - 1).alpha(), 0);
        QCOMPARE(image.pixelColor(column, last + 1).alpha(), 0);
    }

    // Uses a half-transparent tint so that the alpha shows how often a pixel was painted, which an
    // opaque tint would hide.
    void everyIconDrawsInsideItsSquareInItsTint()
    {
        const QColor tint = Hardware::orange(0.5);
        const QStringList names = Icons::names();
        for (const char *name : {"play.fill", "pause.fill", "backward.fill", "forward.fill", "xmark", "plus", "minus",
                                    "chevron.right", "music.note", "heart.fill", "checkmark.circle.fill", "circle"})
            QVERIFY2(names.contains(QLatin1String(name)), name);
        for (const QString &name : names) {
            const QImage image = Icons::pixmap(name, tint, 32, 1).toImage();
            // Counts pixels with any alpha. Of the 1024 in the square, between 21 and 819 may be
            // inked, which rules out both an empty icon and a filled block.
            int inked = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    if (pixel.alpha() == 0)
                        continue;
                    ++inked;
                    // Half of 255 rounds to 128, the most a single coat can give. Where two shapes
                    // of one icon overlapped and each was tinted separately, the alpha would rise
                    // to about 192 and fail.
                    QVERIFY2(pixel.alpha() <= 128, qPrintable(name));
                    // Faint edge pixels are left out of the colour check, since channels recovered
                    // from a low premultiplied alpha are rounded too coarsely to compare.
                    if (pixel.alpha() > 64)
                        QVERIFY2(near(pixel.red(), tint.red(), 6) && near(pixel.green(), tint.green(), 6), qPrintable(name));
                }
            }
            // Something drawn, and not a filled square.
            QVERIFY2(inked > 20 && inked < 32 * 32 * 0.8, qPrintable(name));
        }
        // An unknown name must give a null pixmap, and a name that reads like a path must not
        // count as an icon.
        QVERIFY(Icons::pixmap(QStringLiteral("no.such.symbol"), tint, 16, 1).isNull());
        QVERIFY(!Icons::exists(QStringLiteral("../resources")));
    }

    // Describes two ordinary buttons through the helper, then reads them back through Qt's
    // accessibility interface, as a screen reader would.
    void accessibilityHelper()
    {
        QWidget window;
        auto *pill = new QPushButton(&window);
        auto *toggle = new QPushButton(&window);
        int steps = 0;
        int unpins = 0;
        Accessibility::describe(pill, QStringLiteral("sound-Volume"), QStringLiteral("Volume"), QStringLiteral("Tap to open"));
        Accessibility::setValue(pill, QStringLiteral("35%"));
        Accessibility::setAdjustable(pill, [&] { steps += 2; }, [&] { steps -= 2; });
        Accessibility::addAction(pill, QStringLiteral("Unpin"), [&] { ++unpins; });
        Accessibility::setToggle(toggle, true);

        // The interface belongs to Qt's accessibility cache, so the test must not delete it.
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(pill);
        QVERIFY(iface);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Volume"));
        QCOMPARE(iface->text(QAccessible::Description), QStringLiteral("Tap to open"));
        QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("35%"));
        QCOMPARE(pill->objectName(), QStringLiteral("sound-Volume"));
        QCOMPARE(pill->toolTip(), QStringLiteral("Volume"));
        // Setting a value again must replace the old one, not add to it.
        Accessibility::setValue(pill, QStringLiteral("36%"));
        QCOMPARE(Accessibility::value(pill), QStringLiteral("36%"));

        // Two increases and one decrease leave 2 + 2 - 2 = 2, so a swapped or skipped callback
        // changes the total.
        QVERIFY(Accessibility::trigger(pill, QAccessibleActionInterface::increaseAction()));
        QVERIFY(Accessibility::trigger(pill, QAccessibleActionInterface::increaseAction()));
        QVERIFY(Accessibility::trigger(pill, QAccessibleActionInterface::decreaseAction()));
        QCOMPARE(steps, 2);
        QVERIFY(Accessibility::trigger(pill, QStringLiteral("Unpin")));
        QCOMPARE(unpins, 1);
        // An action that was never added must be reported as not triggered.
        QVERIFY(!Accessibility::trigger(pill, QStringLiteral("Nothing")));
        // A disabled control does nothing.
        pill->setEnabled(false);
        // The result of the call isn't checked here, only that the count stays at 1.
        Accessibility::trigger(pill, QStringLiteral("Unpin"));
        QCOMPARE(unpins, 1);

        QAccessibleInterface *checkable = QAccessible::queryAccessibleInterface(toggle);
        QVERIFY(checkable->state().checkable);
        QVERIFY(checkable->state().checked);
        QCOMPARE(checkable->text(QAccessible::Value), QStringLiteral("On"));
        // The interface fetched before the change must report the new state, so the state has to
        // be read live and not kept from the first query.
        Accessibility::setToggle(toggle, false);
        QVERIFY(!checkable->state().checked);
        QCOMPARE(Accessibility::value(toggle), QStringLiteral("Off"));
    }

    // The lines column is how many lines are shown, and elided says whether the last one ends in
    // an ellipsis. In the row with three short lines each would fit the width, but the third is
    // dropped, so the second must still carry the mark.
    void clampedLabel_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("elided");
        const QString longText = QStringLiteral("The quick brown fox jumps over the lazy dog and keeps running far away");
        QTest::newRow("fits") << QStringLiteral("Kitchen") << 1 << 1 << false;
        QTest::newRow("one line, cut") << longText << 1 << 1 << true;
        QTest::newRow("two lines, cut") << longText << 2 << 2 << true;
        QTest::newRow("line breaks kept within the limit") << QStringLiteral("a\nb") << 2 << 2 << false;
        QTest::newRow("line breaks beyond the limit") << QStringLiteral("a\nb\nc") << 2 << 2 << true;
        QTest::newRow("markup stays text") << QStringLiteral("<b>Bold</b> & co") << 1 << 1 << false;
    }

    void clampedLabel()
    {
        QFETCH(QString, text);
        QFETCH(int, maxLines);
        QFETCH(int, lines);
        QFETCH(bool, elided);
        ClampedLabel label(ControllerType::body(), Hardware::ink(), maxLines);
        label.setText(text);
        // Lays the text out for a width of 140 without showing the label.
        const QStringList shown = label.layoutLines(140);
        QCOMPARE(shown.size(), lines);
        QCOMPARE(shown.last().endsWith(QStringLiteral("…")), elided);
        if (!elided)
            QCOMPARE(shown.join(QLatin1Char('\n')), text);
        // The full text stays available to a screen reader even when the visible lines are cut.
        QCOMPARE(label.accessibleName(), text);
        // One pixel is allowed for rounding between the font's line spacing and the label's
        // height.
        QVERIFY(label.heightForWidth(140) >= lines * QFontMetrics(ControllerType::body()).lineSpacing() - 1);
        // Qt menus take a single ampersand as the mark of a shortcut letter and show a doubled one
        // as itself.
        QCOMPARE(menuSafeText(QStringLiteral("Tom & Jerry")), QStringLiteral("Tom && Jerry"));
    }

    // Presents a sheet larger than the content and closes it with Escape, checking that the size
    // hint grows and returns, that the callback runs once and that the sheet is deleted.
    void sheetHostGrowsAndRestores()
    {
        auto *content = new QWidget;
        content->setMinimumSize(200, 100);
        content->resize(200, 100);
        SheetHost host(content);
        host.resize(200, 100);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Taken before the sheet is presented, as the size to which the host must return.
        const QSize resting = host.sizeHint();

        int closed = 0;
        auto *sheet = new QWidget;
        sheet->setMinimumSize(260, 300);
        QList<bool> presenting;
        connect(&host, &SheetHost::presentingChanged, this, [&](bool value) { presenting.append(value); });
        host.present(sheet, [&] { ++closed; });
        QVERIFY(host.isPresenting());
        // expandedTo takes the larger value of each dimension: a resting hint of 200 by 100 would
        // become 260 by 300.
        QCOMPARE(host.sizeHint(), resting.expandedTo(QSize(260, 300)));
        // A QPointer turns null when its widget is deleted, so it can be asked safely after the
        // sheet is gone.
        QPointer<QWidget> guard(sheet);

        QTest::keyClick(&host, Qt::Key_Escape);
        QVERIFY(!host.isPresenting());
        QCOMPARE(closed, 1);
        QCOMPARE(host.sizeHint(), resting);
        // Exactly one signal for opening and one for closing; a repeated signal would make the
        // list longer.
        QCOMPARE(presenting, (QList<bool>{true, false}));
        // With no sheet left, dismiss() has to report that it closed nothing. The deletion is then
        // awaited, since it may happen only once the event loop runs.
        QVERIFY(!host.dismiss());
        QTRY_VERIFY(guard.isNull());
    }

    // A sheet smaller than the panel stands on a plate with the panel's
    // round corners: at each corner the dimmed content shows, as just
    // outside the sheet, and the plate fills the sheet's edges between.
    void aSheetIsRoundAsThePanel()
    {
        // Evenly white content gives one dimmed colour everywhere around the sheet, so a single
        // sampled pixel can stand for all four corners.
        auto *content = new QWidget;
        content->setAutoFillBackground(true);
        QPalette white = content->palette();
        white.setColor(QPalette::Window, Qt::white);
        content->setPalette(white);
        SheetHost host(content);
        host.resize(400, 400);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        auto *sheet = new QWidget;
        sheet->setMinimumSize(200, 160);
        host.present(sheet);
        const QRect frame = sheet->geometry();
        // The sheet must leave room on the host; otherwise there would be no dimmed content beside
        // it to sample.
        QVERIFY(frame.width() < host.width() && frame.height() < host.height());

        const QImage shown = host.grab().toImage();
        const QColor dimmed = shown.pixelColor(frame.topLeft() - QPoint(3, 3));
        QVERIFY(dimmed != Hardware::chassis());
        // QRect's corners are the last pixels inside the rectangle: a 200 by 160 sheet at 100, 120
        // ends at 299, 279. Dimmed content there means the plate doesn't reach into its corners.
        for (const QPoint corner : {frame.topLeft(), frame.topRight(), frame.bottomLeft(), frame.bottomRight()})
            QCOMPARE(shown.pixelColor(corner), dimmed);
        const QPoint centre = frame.center();
        // Compared through rgb() because grabbed pixels have 8 bits per channel, while a QColor
        // made from fractions keeps 16 and would not compare equal.
        for (const QPoint edge : {QPoint(centre.x(), frame.top()), QPoint(centre.x(), frame.bottom()),
                 QPoint(frame.left(), centre.y()), QPoint(frame.right(), centre.y())})
            QCOMPARE(shown.pixelColor(edge).rgb(), Hardware::chassis().rgb());
    }

    // Stopping when hidden spares the timer and repaints nobody sees. Both ways of hiding are
    // tried: through the window and on the spinner alone while its window stays visible.
    void spinnerRunsOnlyWhileVisible()
    {
        QWidget window;
        auto *spinner = new Spinner(Spinner::Size::Small, &window);
        QCOMPARE(spinner->size(), QSize(16, 16));
        QVERIFY(!spinner->isAnimating());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(spinner->isAnimating());
        window.hide();
        QVERIFY(!spinner->isAnimating());
        window.show();
        // Checked straight after show(), with no wait, so the animation has to restart as part of
        // showing.
        QVERIFY(spinner->isAnimating());
        spinner->hide();
        QVERIFY(!spinner->isAnimating());
    }

    // Not a check: a picture of the kit for a reviewer, in the build folder.
    void savesAPictureOfTheKit()
    {
        // The widgets below are made without a parent and pass to the surface through its layout,
        // which deletes them with it.
        ControllerSurface surface;
        auto *column = new QVBoxLayout(&surface);
        column->setContentsMargins(16, 16, 16, 16);
        auto *title = new QLabel(QStringLiteral("Kitchen"));
        title->setFont(ControllerType::title());
        column->addWidget(title);
        auto *caption = new ClampedLabel(ControllerType::caption(), Hardware::ink(0.6), 1);
        caption->setText(QStringLiteral("A caption that is far too long to fit on one line of this picture"));
        column->addWidget(caption);
        auto *keys = new QHBoxLayout;
        keys->addWidget(new HardwareKey(QStringLiteral("backward.fill"), true, QStringLiteral("Previous song"), [] {}));
        auto *pressed = new HardwareKey(QStringLiteral("play.fill"), true, QStringLiteral("Play"), [] {});
        pressed->setDown(true);
        keys->addWidget(pressed);
        keys->addWidget(new HardwareKey(QStringLiteral("forward.fill"), false, QStringLiteral("Next"), [] {}));
        column->addLayout(keys);
        column->addWidget(new PreviewConnectionNotice(false, [] {}, [] {}));
        column->addWidget(new PreviewConnectionNotice(true, [] {}, {}));
        auto *icons = new QLabel;
        const QStringList names = Icons::names();
        QPixmap strip(int(names.size()) * 24, 24);
        strip.fill(Qt::transparent);
        {
            // The inner block ends the painter before the strip is handed to the label; a pixmap
            // should not be copied while a painter is still active on it.
            QPainter painter(&strip);
            for (int i = 0; i < names.size(); ++i)
                Icons::paint(painter, QRectF(i * 24, 0, 24, 24), names[i], Hardware::ink(0.85), 18);
        }
        icons->setPixmap(strip);
        column->addWidget(icons);
        // Wide enough for all icons at 24 points each plus the layout's two margins of 16, and
        // never narrower than 360.
        surface.resize(qMax(360, strip.width() + 32), 320);
        surface.show();
        QVERIFY(QTest::qWaitForWindowExposed(&surface));
        // The name is fixed, so each run replaces the previous picture. The test fails if the
        // picture can't be saved.
        const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("lookkit.png"));
        QVERIFY(surface.grab().save(path));
    }
};

// Creates the QApplication the widgets need and runs the slots. The moc output is included after
// the class because it needs the full definition, which exists only in this source file.
QTEST_MAIN(LookKitTest)
#include "tst_lookkit.moc"
