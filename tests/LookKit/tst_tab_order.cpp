#include "LookKit/FocusRing.h"
#include "LookKit/LookKit.h"
#include "LookKit/PlainButton.h"
#include "LookKit/ScrollView.h"
#include "LookKit/SheetHost.h"
#include "support/NamedButton.h"
#include "support/SeenOrderRoot.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>

// The order Tab follows: the order the controls are seen, a widget that
// takes Tab keeping it.
class TabOrderTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { LookKit::apply(); }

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
        listColumn->addWidget(namedButton(QStringLiteral("listed"), listContent));
        list->setWidget(listContent);
        PlainButton *below = namedButton(QStringLiteral("below"), &window);
        PlainButton *right = namedButton(QStringLiteral("right"), &window);
        PlainButton *left = namedButton(QStringLiteral("left"), &window);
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
        PlainButton *ok = namedButton(QStringLiteral("ok"), sheet);
        PlainButton *cancel = namedButton(QStringLiteral("cancel"), sheet);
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

    // The kit's scroll view is never a Tab stop of its own, whether its
    // controls are made yet or not (rows made only as they come near): Tab
    // goes to its controls. One that takes Tab itself, a text to read, is.
    void aKitScrollViewIsNoStopOfItsOwn_data()
    {
        QTest::addColumn<bool>("controls");
        QTest::addColumn<bool>("reading");
        QTest::addColumn<QStringList>("stops");
        QTest::newRow("its controls made") << true << false << QStringList({"before", "listed", "after", "before"});
        QTest::newRow("none made yet") << false << false << QStringList({"before", "after", "before"});
        QTest::newRow("a text to read") << false << true << QStringList({"before", "scroll", "after", "before"});
    }
    void aKitScrollViewIsNoStopOfItsOwn()
    {
        QFETCH(bool, controls);
        QFETCH(bool, reading);
        QFETCH(QStringList, stops);
        SeenOrderRoot window;
        auto *column = new QVBoxLayout(&window);
        PlainButton *before = namedButton(QStringLiteral("before"), &window);
        column->addWidget(before);
        auto *scroll = new ScrollView(&window);
        scroll->setObjectName(QStringLiteral("scroll"));
        if (reading)
            scroll->setFocusPolicy(Qt::StrongFocus);
        auto *content = new QWidget;
        auto *contentColumn = new QVBoxLayout(content);
        contentColumn->addWidget(new QLabel(QStringLiteral("A line"), content));
        if (controls)
            contentColumn->addWidget(namedButton(QStringLiteral("listed"), content));
        scroll->setWidget(content);
        column->addWidget(scroll);
        column->addWidget(namedButton(QStringLiteral("after"), &window));
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        before->setFocus(Qt::OtherFocusReason);

        QStringList walked{QStringLiteral("before")};
        for (qsizetype i = 1; i < stops.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            walked << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(walked, stops);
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
};

QTEST_MAIN(TabOrderTest)
#include "tst_tab_order.moc"
