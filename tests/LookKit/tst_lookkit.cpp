#include "Controller/PreviewConnectionNotice.h"
#include "LookKit/Accessibility.h"
#include "LookKit/ClampedLabel.h"
#include "LookKit/ControllerSurface.h"
#include "LookKit/FocusRing.h"
#include "LookKit/Hardware.h"
#include "LookKit/HardwareKey.h"
#include "LookKit/KitStyle.h"
#include "LookKit/LookKit.h"
#include "LookKit/PlainButton.h"
#include "LookKit/SheetHost.h"
#include "LookKit/Spinner.h"
#include "Platform/Icons.h"
#include "support/SeenOrderRoot.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>

static bool near(int actual, int expected, int tolerance = 3) { return std::abs(actual - expected) <= tolerance; }

class LookKitTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { LookKit::apply(); }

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
        QCOMPARE(color.spec(), QColor::Rgb);
        QVERIFY(std::abs(color.redF() - red) < 1e-4);
        QVERIFY(std::abs(color.greenF() - green) < 1e-4);
        QVERIFY(std::abs(color.blueF() - blue) < 1e-4);
        QVERIFY(std::abs(color.alphaF() - alpha) < 1e-4);
    }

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

    void typeStyles()
    {
        QFETCH(QFont, font);
        QFETCH(int, size);
        QFETCH(int, weight);
        QCOMPARE(font.pixelSize(), size);
        QCOMPARE(int(font.weight()), weight);
        QCOMPARE(font.family(), LookKit::family(LookKit::Design::Default));
    }

    void familiesResolveToInstalledFonts()
    {
        const QStringList installed = QFontDatabase::families();
        for (auto design : {LookKit::Design::Default, LookKit::Design::Monospaced, LookKit::Design::Rounded})
            QVERIFY2(installed.contains(LookKit::family(design)), qPrintable(LookKit::family(design)));
        // ./test installs the fonts; the fallback is only for machines without them.
        if (installed.contains(QStringLiteral("Inter")))
            QCOMPARE(LookKit::family(LookKit::Design::Default), QStringLiteral("Inter"));
        auto *style = qobject_cast<KitStyle *>(QApplication::style());
        QVERIFY(style);
        QCOMPARE(style->baseStyle()->name().toLower(), QStringLiteral("fusion"));
        QCOMPARE(QApplication::palette().color(QPalette::Window), Hardware::chassis());
    }

    void equalCellDigits()
    {
        const QFont font = LookKit::font(12);
        QCOMPARE(DigitText::width(font, QStringLiteral("11:11")), DigitText::width(font, QStringLiteral("88:88")));
        QCOMPARE(DigitText::width(font, QStringLiteral("1%")), DigitText::width(font, QStringLiteral("7%")));
    }

    void hardwareKeyGlyph_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<double>("opacity");
        QTest::newRow("at rest") << true << false << 0.85;
        QTest::newRow("pressed") << true << true << 0.85 * 0.55;
        QTest::newRow("disabled") << false << false << 0.25;
    }

    void hardwareKeyGlyph()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, pressed);
        QFETCH(double, opacity);
        // A blue backdrop shows whatever the key itself paints.
        QWidget backdrop;
        backdrop.setAutoFillBackground(true);
        QPalette blue = backdrop.palette();
        blue.setColor(QPalette::Window, QColor(0, 0, 255));
        backdrop.setPalette(blue);
        auto *key = new HardwareKey(QStringLiteral("plus"), enabled, QStringLiteral("Next"), [] {}, &backdrop);
        backdrop.resize(120, HardwareKey::keyHeight);
        key->resize(120, HardwareKey::keyHeight);
        key->setDown(pressed);
        const QImage image = backdrop.grab().toImage();
        // The plus sign's bars cross at the key's centre: ink over blue.
        const QColor centre = image.pixelColor(60, 28);
        const double ink = Hardware::ink().redF() * 255;
        QVERIFY2(near(centre.red(), int(std::round(ink * opacity))), qPrintable(QString::number(centre.red())));
        QVERIFY2(near(centre.blue(), int(std::round(255 * (1 - opacity) + ink * opacity))), qPrintable(QString::number(centre.blue())));
        // No background of its own, neither around the glyph nor in the frame.
        QCOMPARE(image.pixelColor(60, 10), QColor(0, 0, 255));
        QCOMPARE(image.pixelColor(3, 3), QColor(0, 0, 255));
        QCOMPARE(key->accessibleName(), QStringLiteral("Next"));
        QCOMPARE(key->toolTip(), QStringLiteral("Next"));
    }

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
        auto *key = new HardwareKey(QStringLiteral("forward.fill"), enabled, QStringLiteral("Next"), [&] { ++presses; });
        layout->addWidget(key);
        row.resize(200, 80);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        // The key takes the offered width and exactly 56 points of height.
        QCOMPARE(key->size(), QSize(200, HardwareKey::keyHeight));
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

    void previewNotice()
    {
        QFETCH(bool, connecting);
        QFETCH(bool, withExit);
        int connects = 0;
        int exits = 0;
        std::function<void()> exit;
        if (withExit)
            exit = [&] { ++exits; };
        PreviewConnectionNotice notice(connecting, [&] { ++connects; }, exit);
        notice.resize(320, 32);
        notice.show();
        QVERIFY(QTest::qWaitForWindowExposed(&notice));

        auto *title = notice.findChild<QLabel *>(QStringLiteral("previewTitle"));
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("Preview"));
        QCOMPARE(title->textFormat(), Qt::PlainText);
        QCOMPARE(title->accessibleDescription(), QStringLiteral("Speakers are not connected"));

        auto *connect = notice.findChild<PlainButton *>(QStringLiteral("connectSonos"));
        auto *spinner = notice.findChild<Spinner *>(QStringLiteral("previewConnecting"));
        QVERIFY(connect && spinner);
        QCOMPARE(connect->labelText(), QStringLiteral("Connect Sonos"));
        QCOMPARE(connect->color(), Hardware::orange());
        QCOMPARE(connect->isVisible(), !connecting);
        QCOMPARE(spinner->isVisible(), connecting);

        auto *close = notice.findChild<PlainButton *>(QStringLiteral("exitPreview"));
        QCOMPARE(close != nullptr, withExit);
        if (close) {
            QCOMPARE(close->accessibleName(), QStringLiteral("Exit preview"));
            QCOMPARE(close->toolTip(), QStringLiteral("Exit preview"));
            QCOMPARE(close->symbol(), QStringLiteral("xmark"));
            QCOMPARE(close->size(), QSize(32, 32));
            QTest::mouseClick(close, Qt::LeftButton);
            QCOMPARE(exits, 1);
        }
        if (!connecting) {
            QTest::mouseClick(connect, Qt::LeftButton);
            QCOMPARE(connects, 1);
        }
        // The host flips the state; the row follows.
        notice.setConnecting(!connecting);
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
        QCOMPARE(pixmap.size(), QSize(int(16 * ratio), int(16 * ratio)));
        const QImage image = pixmap.toImage();
        const int column = image.width() / 2;
        const int first = int(7 * ratio);
        const int last = int(9 * ratio) - 1;
        for (int row = first; row <= last; ++row)
            QCOMPARE(image.pixelColor(column, row).alpha(), 255);
        QCOMPARE(image.pixelColor(column, first - 1).alpha(), 0);
        QCOMPARE(image.pixelColor(column, last + 1).alpha(), 0);
    }

    void everyIconDrawsInsideItsSquareInItsTint()
    {
        const QColor tint = Hardware::orange(0.5);
        const QStringList names = Icons::names();
        for (const char *name : {"play.fill", "pause.fill", "backward.fill", "forward.fill", "xmark", "plus", "minus",
                                    "chevron.right", "music.note", "heart.fill", "checkmark.circle.fill", "circle"})
            QVERIFY2(names.contains(QLatin1String(name)), name);
        for (const QString &name : names) {
            const QImage image = Icons::pixmap(name, tint, 32, 1).toImage();
            int inked = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    if (pixel.alpha() == 0)
                        continue;
                    ++inked;
                    QVERIFY2(pixel.alpha() <= 128, qPrintable(name));
                    if (pixel.alpha() > 64)
                        QVERIFY2(near(pixel.red(), tint.red(), 6) && near(pixel.green(), tint.green(), 6), qPrintable(name));
                }
            }
            // Something drawn, and not a filled square.
            QVERIFY2(inked > 20 && inked < 32 * 32 * 0.8, qPrintable(name));
        }
        QVERIFY(Icons::pixmap(QStringLiteral("no.such.symbol"), tint, 16, 1).isNull());
        QVERIFY(!Icons::exists(QStringLiteral("../resources")));
    }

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

        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(pill);
        QVERIFY(iface);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Volume"));
        QCOMPARE(iface->text(QAccessible::Description), QStringLiteral("Tap to open"));
        QCOMPARE(iface->text(QAccessible::Value), QStringLiteral("35%"));
        QCOMPARE(pill->objectName(), QStringLiteral("sound-Volume"));
        QCOMPARE(pill->toolTip(), QStringLiteral("Volume"));
        Accessibility::setValue(pill, QStringLiteral("36%"));
        QCOMPARE(Accessibility::value(pill), QStringLiteral("36%"));

        QVERIFY(Accessibility::trigger(pill, QAccessibleActionInterface::increaseAction()));
        QVERIFY(Accessibility::trigger(pill, QAccessibleActionInterface::increaseAction()));
        QVERIFY(Accessibility::trigger(pill, QAccessibleActionInterface::decreaseAction()));
        QCOMPARE(steps, 2);
        QVERIFY(Accessibility::trigger(pill, QStringLiteral("Unpin")));
        QCOMPARE(unpins, 1);
        QVERIFY(!Accessibility::trigger(pill, QStringLiteral("Nothing")));
        // A disabled control does nothing.
        pill->setEnabled(false);
        Accessibility::trigger(pill, QStringLiteral("Unpin"));
        QCOMPARE(unpins, 1);

        QAccessibleInterface *checkable = QAccessible::queryAccessibleInterface(toggle);
        QVERIFY(checkable->state().checkable);
        QVERIFY(checkable->state().checked);
        QCOMPARE(checkable->text(QAccessible::Value), QStringLiteral("On"));
        Accessibility::setToggle(toggle, false);
        QVERIFY(!checkable->state().checked);
        QCOMPARE(Accessibility::value(toggle), QStringLiteral("Off"));
    }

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
        const QStringList shown = label.layoutLines(140);
        QCOMPARE(shown.size(), lines);
        QCOMPARE(shown.last().endsWith(QStringLiteral("…")), elided);
        if (!elided)
            QCOMPARE(shown.join(QLatin1Char('\n')), text);
        QCOMPARE(label.accessibleName(), text);
        QVERIFY(label.heightForWidth(140) >= lines * QFontMetrics(ControllerType::body()).lineSpacing() - 1);
        QCOMPARE(menuSafeText(QStringLiteral("Tom & Jerry")), QStringLiteral("Tom && Jerry"));
    }

    void sheetHostGrowsAndRestores()
    {
        auto *content = new QWidget;
        content->setMinimumSize(200, 100);
        content->resize(200, 100);
        SheetHost host(content);
        host.resize(200, 100);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const QSize resting = host.sizeHint();

        int closed = 0;
        auto *sheet = new QWidget;
        sheet->setMinimumSize(260, 300);
        QList<bool> presenting;
        connect(&host, &SheetHost::presentingChanged, this, [&](bool value) { presenting.append(value); });
        host.present(sheet, [&] { ++closed; });
        QVERIFY(host.isPresenting());
        QCOMPARE(host.sizeHint(), resting.expandedTo(QSize(260, 300)));
        QPointer<QWidget> guard(sheet);

        QTest::keyClick(&host, Qt::Key_Escape);
        QVERIFY(!host.isPresenting());
        QCOMPARE(closed, 1);
        QCOMPARE(host.sizeHint(), resting);
        QCOMPARE(presenting, (QList<bool>{true, false}));
        QVERIFY(!host.dismiss());
        QTRY_VERIFY(guard.isNull());
    }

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
        QVERIFY(spinner->isAnimating());
        spinner->hide();
        QVERIFY(!spinner->isAnimating());
    }

    // The ring follows keyboard focus only: Tab shows it around the control;
    // a click that focuses a control shows none, nor does focus that moves
    // after a click (a click that turns off the focused control leaves the
    // focus waiting in its place, and Tab goes on from there).
    void focusRingShowsForTheKeyboardOnly()
    {
        SeenOrderRoot window;
        auto *row = new QHBoxLayout(&window);
        auto *first = new PlainButton(&window);
        first->setLabelText(QStringLiteral("First"));
        auto *slider = new QSlider(Qt::Horizontal, &window);
        auto *apply = new PlainButton(&window);
        apply->setLabelText(QStringLiteral("Apply"));
        QObject::connect(apply, &QAbstractButton::clicked, slider, [slider] { slider->setEnabled(false); });
        auto *last = new PlainButton(&window);
        last->setLabelText(QStringLiteral("Last"));
        row->addWidget(first);
        row->addWidget(slider);
        row->addWidget(apply);
        row->addWidget(last);
        window.resize(400, 80);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const QRect around = slider->geometry().adjusted(-4, -4, 4, 4);
        const QImage plain = window.grab(around).toImage();

        first->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(first, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), slider);
        QCOMPARE(FocusRing::current(), slider);
        QVERIFY(window.grab(around).toImage() != plain);
        // An orange ring just outside the slider.
        const QImage ringed = window.grab(slider->geometry().adjusted(-3, -3, 3, 3)).toImage();
        const QColor edge = ringed.pixelColor(ringed.width() / 2, 1);
        QVERIFY2(edge.red() > 200 && edge.blue() < 120, qPrintable(edge.name()));

        slider->clearFocus();
        QVERIFY(!FocusRing::current());
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(4, slider->height() / 2));
        QCOMPARE(QApplication::focusWidget(), slider);
        QVERIFY(!FocusRing::current());

        QTest::mouseClick(apply, Qt::LeftButton);
        QVERIFY(!slider->isEnabled());
        QCOMPARE(QApplication::focusWidget(), &window);
        QVERIFY(!FocusRing::current());

        QTest::keyClick(&window, Qt::Key_Tab);
        QCOMPARE(FocusRing::current(), apply);
    }

    // The focus has a home: a focused control that is turned off or hidden
    // leaves it waiting on the container around it (no ring), and gets it
    // back, ring and all, when it is on and shown again, or a control of its
    // name that takes its place does; unless the keyboard moved on meanwhile.
    void theFocusWaitsForAControlTurnedOffOrHidden_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("tabMeanwhile");
        QTest::addColumn<QString>("focusAfter");
        QTest::newRow("turned off, then on") << "enable" << false << "control";
        QTest::newRow("hidden, then shown") << "show" << false << "control";
        QTest::newRow("replaced by one of its name") << "replace" << false << "control";
        QTest::newRow("Tab meanwhile goes on from its place") << "enable" << true << "after";
    }
    void theFocusWaitsForAControlTurnedOffOrHidden()
    {
        QFETCH(QString, change);
        QFETCH(bool, tabMeanwhile);
        QFETCH(QString, focusAfter);
        SeenOrderRoot window;
        auto *column = new QVBoxLayout(&window);
        auto make = [](const QString &name, QWidget *parent) {
            auto *button = new PlainButton(parent);
            button->setObjectName(name);
            button->setLabelText(name);
            return button;
        };
        column->addWidget(make(QStringLiteral("before"), &window));
        auto *box = new QWidget(&window);
        box->setObjectName(QStringLiteral("box"));
        auto *row = new QHBoxLayout(box);
        PlainButton *control = make(QStringLiteral("control"), box);
        row->addWidget(control);
        row->addWidget(make(QStringLiteral("after"), box));
        column->addWidget(box);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QWidget *before = window.findChild<QWidget *>(QStringLiteral("before"));
        before->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        QCOMPARE(FocusRing::current(), control);

        if (change == QLatin1String("enable"))
            control->setEnabled(false);
        else
            control->hide();
        QCOMPARE(QApplication::focusWidget(), box);
        QVERIFY(!FocusRing::current());
        if (tabMeanwhile) {
            QTest::keyClick(box, Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("after"));
        }

        if (change == QLatin1String("enable")) {
            control->setEnabled(true);
        } else if (change == QLatin1String("show")) {
            control->show();
        } else {
            delete control;
            auto *standIn = make(QStringLiteral("control"), box);
            row->insertWidget(0, standIn);
            standIn->show();
        }
        QCOMPARE(QApplication::focusWidget()->objectName(), focusAfter);
        QCOMPARE(FocusRing::current(), QApplication::focusWidget());
    }

    // Tab scrolls the control it goes to whole into view, with room for its
    // ring, in every scroll view around it.
    void tabScrollsTheFocusedControlWhollyIntoView()
    {
        SeenOrderRoot window;
        auto *column = new QVBoxLayout(&window);
        auto *outer = new QScrollArea(&window);
        outer->setFixedSize(220, 160);
        column->addWidget(outer);
        auto *page = new QWidget;
        auto *pageColumn = new QVBoxLayout(page);
        auto *first = new PlainButton(page);
        first->setLabelText(QStringLiteral("First"));
        pageColumn->addWidget(first);
        pageColumn->addSpacing(240);
        auto *inner = new QScrollArea(page);
        inner->setFixedSize(180, 90);
        pageColumn->addWidget(inner);
        auto *list = new QWidget;
        auto *listColumn = new QVBoxLayout(list);
        listColumn->addSpacing(200);
        auto *deep = new PlainButton(list);
        deep->setLabelText(QStringLiteral("Deep"));
        deep->setFixedHeight(30);
        listColumn->addWidget(deep);
        inner->setWidget(list);
        outer->setWidget(page);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        first->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(first, Qt::Key_Tab);
        QCOMPARE(FocusRing::current(), deep);
        // Whole, with its ring, inside both viewports.
        const int ring = FocusRing::margin;
        for (QScrollArea *area : {inner, outer}) {
            const QRect shown(deep->mapTo(area->viewport(), QPoint(0, 0)), deep->size());
            QVERIFY2(area->viewport()->rect().contains(shown.adjusted(-ring, -ring, ring, ring)),
                qPrintable(QStringLiteral("%1 %2 %3 %4").arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())));
        }
    }

    // A scroll view of controls may hold the focus (a click into it gives
    // it), but it is no control: it never shows the ring. One of text does.
    void aScrollViewShowsTheRingOnlyWithoutControls_data()
    {
        QTest::addColumn<bool>("controls");
        QTest::newRow("of controls") << true;
        QTest::newRow("of text") << false;
    }
    void aScrollViewShowsTheRingOnlyWithoutControls()
    {
        QFETCH(bool, controls);
        SeenOrderRoot window;
        auto *column = new QVBoxLayout(&window);
        auto *area = new QScrollArea(&window);
        column->addWidget(area);
        auto *content = new QWidget;
        auto *contentColumn = new QVBoxLayout(content);
        if (controls)
            contentColumn->addWidget(new PlainButton(content));
        else
            contentColumn->addWidget(new QLabel(QStringLiteral("A line to read"), content));
        area->setWidget(content);
        auto *outside = new PlainButton(&window);
        column->addWidget(outside);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        outside->setFocus(Qt::OtherFocusReason);
        window.setAttribute(Qt::WA_KeyboardFocusChange);
        area->setFocus(Qt::OtherFocusReason);
        QCOMPARE(QApplication::focusWidget(), area);
        QCOMPARE(FocusRing::current() == area, !controls);
    }

    // Focus given in code keeps the ring when the keyboard started it: a
    // sheet opened from the keyboard rings its first control, and the ring
    // goes back to the opener when the sheet closes. Opened by a click, the
    // sheet's first control takes the focus without a ring.
    void aSheetOpenedFromTheKeyboardRingsItsFirstControl()
    {
        SeenOrderRoot window;
        auto *column = new QVBoxLayout(&window);
        auto *opener = new PlainButton(&window);
        opener->setLabelText(QStringLiteral("Open"));
        column->addWidget(opener);
        auto *host = new SheetHost(new QWidget);
        host->setFixedSize(240, 120);
        column->addWidget(host);
        PlainButton *cancel = nullptr;
        QObject::connect(opener, &QAbstractButton::clicked, host, [host, &cancel] {
            auto *sheet = new QWidget;
            auto *sheetRow = new QHBoxLayout(sheet);
            cancel = new PlainButton(sheet);
            cancel->setLabelText(QStringLiteral("Cancel"));
            auto *ok = new PlainButton(sheet);
            ok->setLabelText(QStringLiteral("OK"));
            sheetRow->addWidget(cancel);
            sheetRow->addWidget(ok);
            host->present(sheet);
        });
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QTest::keyClick(&window, Qt::Key_Tab);
        QCOMPARE(FocusRing::current(), opener);
        QTest::keyClick(opener, Qt::Key_Space);
        QVERIFY(host->isPresenting());
        QCOMPARE(QApplication::focusWidget(), cancel);
        QCOMPARE(FocusRing::current(), cancel);
        QTest::keyClick(cancel, Qt::Key_Escape);
        QVERIFY(!host->isPresenting());
        QCOMPARE(QApplication::focusWidget(), opener);
        QCOMPARE(FocusRing::current(), opener);

        QTest::mouseClick(opener, Qt::LeftButton);
        QVERIFY(host->isPresenting());
        QCOMPARE(QApplication::focusWidget(), cancel);
        QVERIFY(!FocusRing::current());
    }

    // A sheet closed from the keyboard gives the focus back to its opener
    // below the fold of a scroll view, and the opener stays in view: nothing
    // scrolls to the first control on the way.
    void closingASheetLeavesItsOpenerInView()
    {
        SeenOrderRoot window;
        auto *column = new QVBoxLayout(&window);
        auto *scroll = new QScrollArea(&window);
        scroll->setFixedSize(260, 160);
        scroll->setWidgetResizable(true);
        column->addWidget(scroll);
        auto *content = new QWidget;
        auto *contentColumn = new QVBoxLayout(content);
        auto *top = new PlainButton(content);
        top->setLabelText(QStringLiteral("Top"));
        contentColumn->addWidget(top);
        contentColumn->addSpacing(400);
        auto *opener = new PlainButton(content);
        opener->setLabelText(QStringLiteral("Open"));
        contentColumn->addWidget(opener);
        auto *host = new SheetHost(content);
        host->setMinimumHeight(500);
        scroll->setWidget(host);
        QObject::connect(opener, &QAbstractButton::clicked, host, [host] {
            auto *sheet = new QWidget;
            auto *sheetRow = new QHBoxLayout(sheet);
            auto *cancel = new PlainButton(sheet);
            cancel->setLabelText(QStringLiteral("Cancel"));
            sheetRow->addWidget(cancel);
            host->present(sheet);
        });
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        top->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(top, Qt::Key_Tab);
        QCOMPARE(FocusRing::current(), opener);
        QTest::keyClick(opener, Qt::Key_Return);
        QVERIFY(host->isPresenting());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!host->isPresenting());
        QCOMPARE(FocusRing::current(), opener);
        const QRect shown(opener->mapTo(scroll->viewport(), QPoint(0, 0)), opener->size());
        QVERIFY(scroll->viewport()->rect().contains(shown));
    }

    // Tab walks the controls in the order they are seen, whatever order
    // they were made in, and stays on a sheet while one shows. A scroll
    // view of controls is no stop of its own; a scroll view of text is one,
    // and the arrow and page keys scroll it.
    void tabFollowsTheOrderSeen()
    {
        SeenOrderRoot window;
        auto *column = new QVBoxLayout(&window);
        auto *top = new QHBoxLayout;
        column->addLayout(top);
        auto make = [](const QString &name, QWidget *parent) {
            auto *button = new PlainButton(parent);
            button->setObjectName(name);
            button->setLabelText(name);
            return button;
        };
        // Made bottom first, right before left.
        auto *text = new QScrollArea(&window);
        text->setObjectName(QStringLiteral("text"));
        auto *lines = new QLabel(QStringList(40, QStringLiteral("A line of lyrics")).join(QLatin1Char('\n')));
        text->setWidget(lines);
        text->setFixedHeight(60);
        auto *list = new QScrollArea(&window);
        list->setObjectName(QStringLiteral("list"));
        auto *listContent = new QWidget;
        auto *listColumn = new QVBoxLayout(listContent);
        listColumn->addWidget(make(QStringLiteral("listed"), listContent));
        list->setWidget(listContent);
        PlainButton *below = make(QStringLiteral("below"), &window);
        PlainButton *right = make(QStringLiteral("right"), &window);
        PlainButton *left = make(QStringLiteral("left"), &window);
        top->addWidget(left);
        top->addWidget(right);
        column->addWidget(below);
        column->addWidget(list);
        column->addWidget(text);
        auto *host = new SheetHost(new QWidget);
        host->setFixedSize(200, 120);
        column->addWidget(host);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QStringList walked;
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_Tab);
            walked << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(walked, QStringList({"left", "right", "below", "listed", "text", "left"}));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("text"));
        QCOMPARE(FocusRing::current(), text);
        QTest::keyClick(text, Qt::Key_Down);
        const int afterArrow = text->verticalScrollBar()->value();
        QVERIFY(afterArrow > 0);
        QTest::keyClick(text, Qt::Key_PageDown);
        QVERIFY(text->verticalScrollBar()->value() > afterArrow);

        auto *sheet = new QWidget;
        auto *sheetRow = new QHBoxLayout(sheet);
        PlainButton *ok = make(QStringLiteral("ok"), sheet);
        PlainButton *cancel = make(QStringLiteral("cancel"), sheet);
        sheetRow->addWidget(cancel);
        sheetRow->addWidget(ok);
        host->present(sheet);
        walked.clear();
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            walked << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(walked, QStringList({"ok", "cancel", "ok"}));
    }

    // A widget that takes Tab itself keeps it: a text editor types a tab, a
    // table goes to its next cell, also under a root that walks the order
    // seen.
    void widgetsThatTakeTabKeepIt()
    {
        SeenOrderRoot window;
        auto *column = new QVBoxLayout(&window);
        auto *button = new PlainButton(&window);
        button->setLabelText(QStringLiteral("First"));
        auto *editor = new QPlainTextEdit(&window);
        auto *table = new QTableWidget(2, 2, &window);
        column->addWidget(button);
        column->addWidget(editor);
        column->addWidget(table);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        editor->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(editor, Qt::Key_Tab);
        QCOMPARE(editor->toPlainText(), QStringLiteral("\t"));
        QCOMPARE(QApplication::focusWidget(), editor);

        table->setFocus(Qt::MouseFocusReason);
        table->setCurrentCell(0, 0);
        QTest::keyClick(table, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), table);
        QCOMPARE(table->currentColumn(), 1);
    }

    // Not a check: a picture of the kit for a reviewer, in the build folder.
    void savesAPictureOfTheKit()
    {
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
            QPainter painter(&strip);
            for (int i = 0; i < names.size(); ++i)
                Icons::paint(painter, QRectF(i * 24, 0, 24, 24), names[i], Hardware::ink(0.85), 18);
        }
        icons->setPixmap(strip);
        column->addWidget(icons);
        surface.resize(qMax(360, strip.width() + 32), 320);
        surface.show();
        QVERIFY(QTest::qWaitForWindowExposed(&surface));
        const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("lookkit.png"));
        QVERIFY(surface.grab().save(path));
    }
};

QTEST_MAIN(LookKitTest)
#include "tst_lookkit.moc"
