#include "LookKit/FocusRing.h"
#include "LookKit/LookKit.h"
#include "LookKit/PlainButton.h"
#include "LookKit/ScrollView.h"
#include "LookKit/SheetHost.h"
#include "support/NamedButton.h"
#include "support/SeenOrderRoot.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

// The focus keeper: the focus waits near a control turned off or hidden and
// comes back to it; a closing sheet gives it back to its opener.
class FocusKeeperTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { LookKit::apply(); }

    // The focus has a home: a focused control that is turned off, hidden
    // or deleted, itself or with its container, leaves it waiting on the
    // nearest container still shown and on (no ring), and gets it back, ring
    // and all, when it is on and shown again, or a control of its name that
    // takes its place does; also after the window was hidden and shown; not
    // when the keyboard moved on meanwhile.
    void theFocusWaitsForAControlTurnedOffOrHidden_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("tabMeanwhile");
        QTest::addColumn<bool>("windowAgain");
        QTest::addColumn<QString>("waitsOn");
        QTest::addColumn<QString>("focusAfter");
        QTest::newRow("turned off, then on") << "enable" << false << false << "box" << "control";
        QTest::newRow("hidden, then shown") << "show" << false << false << "box" << "control";
        QTest::newRow("deleted, one of its name in its place") << "replace" << false << false << "box" << "control";
        QTest::newRow("its container turned off, then on") << "container" << false << false << "window" << "control";
        QTest::newRow("the window hidden and shown meanwhile") << "enable" << false << true << "box" << "control";
        QTest::newRow("Tab meanwhile goes on from its place") << "enable" << true << false << "box" << "after";
    }
    void theFocusWaitsForAControlTurnedOffOrHidden()
    {
        QFETCH(QString, change);
        QFETCH(bool, tabMeanwhile);
        QFETCH(bool, windowAgain);
        QFETCH(QString, waitsOn);
        QFETCH(QString, focusAfter);
        SeenOrderRoot window;
        window.setObjectName(QStringLiteral("window"));
        auto *column = new QVBoxLayout(&window);
        column->addWidget(namedButton(QStringLiteral("before"), &window));
        auto *box = new QWidget(&window);
        box->setObjectName(QStringLiteral("box"));
        auto *row = new QHBoxLayout(box);
        PlainButton *control = namedButton(QStringLiteral("control"), box);
        row->addWidget(control);
        row->addWidget(namedButton(QStringLiteral("after"), box));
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
        else if (change == QLatin1String("container"))
            box->setEnabled(false);
        else if (change == QLatin1String("show"))
            control->hide();
        else
            delete control;
        QCoreApplication::processEvents();
        QVERIFY(window.focusWidget());
        QCOMPARE(window.focusWidget()->objectName(), waitsOn);
        QVERIFY(!FocusRing::current());
        if (tabMeanwhile) {
            QTest::keyClick(box, Qt::Key_Tab);
            QCOMPARE(window.focusWidget()->objectName(), QStringLiteral("after"));
        }
        if (windowAgain) {
            window.hide();
            QCoreApplication::processEvents();
            window.show();
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
            QCOMPARE(window.focusWidget()->objectName(), waitsOn);
        }

        if (change == QLatin1String("enable")) {
            control->setEnabled(true);
        } else if (change == QLatin1String("container")) {
            box->setEnabled(true);
        } else if (change == QLatin1String("show")) {
            control->show();
        } else {
            auto *standIn = namedButton(QStringLiteral("control"), box);
            row->insertWidget(0, standIn);
            standIn->show();
        }
        QCOMPARE(window.focusWidget()->objectName(), focusAfter);
        // A window shown again starts without the keyboard's ring.
        QCOMPARE(FocusRing::current(), windowAgain ? nullptr : window.focusWidget());
    }

    // A window closed while the focus waits in it leaves nothing behind:
    // in the next window, a focus cleared by its container turned off waits
    // there.
    void aWaitInAClosedWindowIsForgotten()
    {
        auto *first = new SeenOrderRoot;
        auto *firstColumn = new QVBoxLayout(first);
        auto *box = new QWidget(first);
        firstColumn->addWidget(box);
        auto *boxRow = new QHBoxLayout(box);
        auto *waited = new PlainButton(box);
        boxRow->addWidget(waited);
        first->show();
        first->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(first));
        waited->setFocus(Qt::TabFocusReason);
        waited->setEnabled(false);
        QCOMPARE(QApplication::focusWidget(), box);
        delete first;

        SeenOrderRoot second;
        auto *column = new QVBoxLayout(&second);
        auto *panel = new QWidget(&second);
        column->addWidget(panel);
        auto *panelRow = new QHBoxLayout(panel);
        auto *control = new PlainButton(panel);
        panelRow->addWidget(control);
        second.show();
        second.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&second));
        control->setFocus(Qt::TabFocusReason);
        panel->setEnabled(false);
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::focusWidget(), &second);
        panel->setEnabled(true);
        QCOMPARE(QApplication::focusWidget(), control);
    }

    // A focused control partly out of view that is turned off (a "Load
    // more" at the foot of a long list while it loads) leaves the view where
    // it was, the focus waiting on the list, and has the focus back when it
    // is on again, scrolled just into view with its ring.
    void aControlTurnedOffScrollsNothing()
    {
        SeenOrderRoot window;
        auto *column = new QVBoxLayout(&window);
        auto *scroll = new ScrollView(&window);
        scroll->setFixedSize(240, 200);
        column->addWidget(scroll);
        auto *list = new QWidget;
        list->setObjectName(QStringLiteral("list"));
        auto *listColumn = new QVBoxLayout(list);
        for (int i = 0; i < 60; ++i) {
            auto *row = new PlainButton(list);
            row->setLabelText(QStringLiteral("Row %1").arg(i));
            listColumn->addWidget(row);
        }
        auto *more = new PlainButton(list);
        more->setLabelText(QStringLiteral("Load more"));
        listColumn->addWidget(more);
        listColumn->addSpacing(20);
        scroll->setWidget(list);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QScrollBar *bar = scroll->verticalScrollBar();
        QVERIFY(bar->maximum() > 1000);
        // Focused by the keyboard, then scrolled so that it is cut at the foot.
        window.setAttribute(Qt::WA_KeyboardFocusChange);
        more->setFocus(Qt::TabFocusReason);
        QCOMPARE(FocusRing::current(), more);
        bar->setValue(more->y() + more->height() / 2 - scroll->viewport()->height());
        const int at = bar->value();

        more->setEnabled(false);
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::focusWidget(), list);
        QVERIFY(!FocusRing::current());
        QVERIFY2(std::abs(bar->value() - at) <= 3, qPrintable(QString::number(bar->value() - at)));

        more->setEnabled(true);
        QCOMPARE(QApplication::focusWidget(), more);
        QCOMPARE(FocusRing::current(), more);
        const QRect shown(more->mapTo(scroll->viewport(), QPoint(0, 0)), more->size());
        QVERIFY(scroll->viewport()->rect().contains(shown.adjusted(0, 0, 0, FocusRing::margin)));
        QVERIFY2(bar->value() - at <= more->height(), qPrintable(QString::number(bar->value() - at)));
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
};

QTEST_MAIN(FocusKeeperTest)
#include "tst_focus_keeper.moc"
