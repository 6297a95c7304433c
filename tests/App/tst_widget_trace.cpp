// The debug trace's keyboard lines, with the trace on as the README tells:
// a menu opened from the keyboard is a window of its own, and a control
// its scroll view cuts reads "cut".
#include "App/WidgetTrace.h"
#include "LookKit/ScrollView.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

namespace {
QStringList *traced = nullptr;

void keep(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (traced)
        traced->append(message);
}

// Runs the turns the trace waits for and gives the lines that begin with
// `start`.
QStringList linesOf(const QStringList &lines, const QString &start)
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QStringList found;
    for (const QString &line : lines)
        if (line.startsWith(start))
            found.append(line);
    return found;
}
} // namespace

class TestWidgetTrace : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("com.quon.app.ui.debug=true"));
        WidgetTrace::installIfEnabled(qApp);
    }

    void init()
    {
        m_lines.clear();
        traced = &m_lines;
        m_previous = qInstallMessageHandler(keep);
    }

    void cleanup()
    {
        qInstallMessageHandler(m_previous);
        traced = nullptr;
    }

    // The "…" menu opened from the keyboard, then Down and Tab in it: the
    // menu's parent is the button in the panel's window, and the line is
    // about the menu's own window.
    void aMenuOpenedFromTheKeyboardIsTracedInItsOwnWindow()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *button = new QPushButton(QStringLiteral("…"));
        button->setObjectName(QStringLiteral("options"));
        layout->addWidget(button);
        auto *menu = new QMenu(button);
        menu->addAction(QStringLiteral("Refresh"));
        menu->addAction(QStringLiteral("Quit"));
        QObject::connect(button, &QPushButton::clicked, menu, [button, menu] {
            menu->popup(button->mapToGlobal(QPoint(0, button->height())));
        });
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        button->setFocus();

        QTest::keyClick(button, Qt::Key_Space);
        QTRY_VERIFY(menu->isVisible());
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Tab);

        QTRY_VERIFY(QApplication::focusWidget() == menu);
        const QStringList lines = linesOf(m_lines, QStringLiteral("(QMenu) has the keyboard"));
        QVERIFY2(!lines.isEmpty(), qPrintable(m_lines.join(u'\n')));
        QCOMPARE(lines.last(), QStringLiteral("(QMenu) has the keyboard at 0 0 %1 %2, whole, no ring, widget %3")
                                   .arg(menu->width())
                                   .arg(menu->height())
                                   .arg(quintptr(menu), 0, 16));
        menu->close();
    }

    // A button half scrolled out of its scroll view is cut; one in view is
    // whole. In a scroll view that is a Tab stop of its own, it is inside
    // that stop.
    void aControlItsScrollViewCutsReadsCut_data()
    {
        QTest::addColumn<int>("scrolled");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<QString>("shows");
        QTest::newRow("in view") << 0 << false << QStringLiteral("whole");
        QTest::newRow("half out") << 30 << false << QStringLiteral("cut");
        QTest::newRow("in a view that is a stop") << 0 << true << QStringLiteral("whole");
    }

    void aControlItsScrollViewCutsReadsCut()
    {
        QFETCH(int, scrolled);
        QFETCH(bool, stop);
        QFETCH(QString, shows);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *scroll = new ScrollView;
        if (stop)
            scroll->setFocusPolicy(Qt::StrongFocus);
        scroll->setFixedSize(200, 100);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *column = new QWidget;
        column->setFixedSize(200, 400);
        auto *button = new QPushButton(QStringLiteral("Play"), column);
        button->setObjectName(QStringLiteral("play"));
        button->setGeometry(10, 0, 100, 40);
        scroll->setWidget(column);
        layout->addWidget(scroll);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        scroll->verticalScrollBar()->setValue(scrolled);

        button->setFocus();
        QTRY_VERIFY(button->hasFocus());
        const QStringList lines = linesOf(m_lines, QStringLiteral("play has the keyboard"));
        QVERIFY2(!lines.isEmpty(), qPrintable(m_lines.join(u'\n')));
        const QString inside = stop ? QStringLiteral(", inside %1").arg(quintptr(scroll), 0, 16) : QString();
        QVERIFY2(lines.last().endsWith(
                     QStringLiteral(", %1, no ring, widget %2%3").arg(shows).arg(quintptr(button), 0, 16).arg(inside)),
            qPrintable(lines.last()));
    }

private:
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

QTEST_MAIN(TestWidgetTrace)
#include "tst_widget_trace.moc"
