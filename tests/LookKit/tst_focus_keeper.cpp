#include "LookKit/FocusRing.h"
#include "LookKit/LookKit.h"
#include "LookKit/PlainButton.h"
#include "LookKit/SheetHost.h"
#include "support/SeenOrderRoot.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

// The focus keeper: the focus waits near a control turned off or hidden and
// comes back to it; a closing sheet gives it back to its opener.
class FocusKeeperTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { LookKit::apply(); }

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
