// When a view comes on the screen inside its window and leaves it, told
// apart from its window being shown and hidden.
#include "LookKit/ScreenPresence.h"

#include <QTest>
#include <QWidget>

#include <memory>

class ScreenPresenceTest : public QObject {
    Q_OBJECT
private slots:
    // Each step is the widget ("window", "page" between them, "view") and
    // what is done to it, "+" for a show and "-" for a hide; the log is what
    // the view was told, "+" for appeared and "-" for disappeared.
    void comingAndGoing_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("log");
        QTest::newRow("shown with its window") << QStringList{"window+"} << "+";
        QTest::newRow("the window hidden and shown again") << QStringList{"window+", "window-", "window+"} << "+";
        QTest::newRow("its page hidden and shown") << QStringList{"window+", "page-", "page+"} << "+-+";
        QTest::newRow("itself hidden and shown") << QStringList{"window+", "view-", "view+"} << "+-+";
        QTest::newRow("its page hidden while the window is")
            << QStringList{"window+", "window-", "page-", "window+", "page+"} << "+-+";
        QTest::newRow("first shown while the window is hidden")
            << QStringList{"page-", "window+", "window-", "page+", "window+"} << "+";
        QTest::newRow("hidden and shown again while the window is")
            << QStringList{"window+", "window-", "view-", "view+", "window+"} << "+-+";
        QTest::newRow("its own window hidden and shown") << QStringList{"view+", "view-", "view+"} << "+";
    }
    void comingAndGoing()
    {
        QFETCH(QStringList, steps);
        QString log;
        auto window = std::make_unique<QWidget>();
        auto *page = new QWidget(window.get());
        // A view that is its own window stands alone.
        const bool ownWindow = !steps.join(QString()).contains(QLatin1String("window"));
        std::unique_ptr<QWidget> alone;
        QWidget *view = ownWindow ? (alone = std::make_unique<QWidget>()).get() : new QWidget(page);
        auto *presence = new ScreenPresence(view);
        connect(presence, &ScreenPresence::appeared, this, [&] { log += QLatin1Char('+'); });
        connect(presence, &ScreenPresence::disappeared, this, [&] { log += QLatin1Char('-'); });
        for (const QString &step : steps) {
            QWidget *widget = step.startsWith(QLatin1String("window")) ? window.get()
                : step.startsWith(QLatin1String("page"))               ? page
                                                                       : view;
            widget->setVisible(step.endsWith(QLatin1Char('+')));
        }
        QTEST(log, "log");
        QCOMPARE(presence->isPresent(), log.endsWith(QLatin1Char('+')));
    }
};

QTEST_MAIN(ScreenPresenceTest)
#include "tst_screen_presence.moc"
