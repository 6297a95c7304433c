// The widget's small and medium faces drawn offscreen: which links they
// offer, the playing bar and how long texts are cut.
#include "Widget/RoomWidgetView.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using Family = RoomWidgetView::Family;

namespace {
const QDateTime now(QDate(2026, 12, 17), QTime(5, 40, 0), Qt::UTC);

RoomEntry entryWithPicks(int count)
{
    ControllerWidgetSnapshot record;
    record.room = QStringLiteral("Kitchen");
    record.title = QStringLiteral("Song");
    record.artist = QStringLiteral("Band");
    record.updated = now.addSecs(-300);
    for (int i = 1; i <= count; ++i)
        record.picks.append({QStringLiteral("id%1").arg(i), QStringLiteral("Pick %1").arg(i)});
    return {now, record};
}

QStringList chipNames(const RoomWidgetView &view)
{
    QStringList names;
    for (const QPushButton *chip : view.findChildren<QPushButton *>(QStringLiteral("pick")))
        names.append(chip->accessibleName());
    return names;
}
} // namespace

class RoomWidgetViewTest : public QObject {
    Q_OBJECT
private slots:
    void links_data()
    {
        QTest::addColumn<int>("picks");
        QTest::addColumn<int>("family");
        QTest::addColumn<QStringList>("chips");

        const QStringList firstThree = {QStringLiteral("Open Roomwright and play Pick 1"),
                                        QStringLiteral("Open Roomwright and play Pick 2"),
                                        QStringLiteral("Open Roomwright and play Pick 3")};
        QTest::newRow("medium, five picks") << 5 << int(Family::Medium) << firstThree;
        QTest::newRow("medium, two picks") << 2 << int(Family::Medium) << firstThree.mid(0, 2);
        QTest::newRow("medium, no picks") << 0 << int(Family::Medium) << QStringList();
        QTest::newRow("small, five picks") << 5 << int(Family::Small) << QStringList();
    }

    void links()
    {
        QFETCH(int, picks);
        QFETCH(int, family);
        QFETCH(QStringList, chips);
        RoomWidgetView view(entryWithPicks(picks), Family(family));
        view.show();
        QCOMPARE(chipNames(view), chips);
        auto *open = view.findChild<QPushButton *>(QStringLiteral("openController"));
        QCOMPARE(open != nullptr, chips.isEmpty());
        if (open) {
            QCOMPARE(open->accessibleName(), QStringLiteral("Open controller"));
            QSignalSpy opened(&view, &RoomWidgetView::linkActivated);
            open->click();
            QCOMPARE(opened.size(), 1);
            QCOMPARE(opened.first().first().toUrl(), controllerLink());
        }
    }

    void chipOpensItsFavourite()
    {
        RoomEntry entry = entryWithPicks(0);
        entry.snapshot.picks = {{QStringLiteral("FV:2/12 a&b#c"), QStringLiteral("Odd")}};
        RoomWidgetView view(entry, Family::Medium);
        QSignalSpy opened(&view, &RoomWidgetView::linkActivated);
        view.findChild<QPushButton *>(QStringLiteral("pick"))->click();
        QCOMPARE(opened.size(), 1);
        const QUrl link = opened.first().first().toUrl();
        QCOMPARE(link, favoriteLink(QStringLiteral("FV:2/12 a&b#c")));
        QCOMPARE(QUrlQuery(link).queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded),
                 QStringLiteral("FV:2/12 a&b#c"));
    }

    void playingBarColour_data()
    {
        QTest::addColumn<bool>("playing");
        QTest::addColumn<bool>("green");
        QTest::newRow("playing") << true << true;
        QTest::newRow("paused") << false << false;
    }

    void playingBarColour()
    {
        QFETCH(bool, playing);
        QFETCH(bool, green);
        RoomEntry entry = entryWithPicks(0);
        entry.snapshot.playing = playing;
        RoomWidgetView view(entry, Family::Small);
        view.show();
        const QImage image = view.grab().toImage();
        const QWidget *bar = view.findChild<QWidget *>(QStringLiteral("playingBar"));
        const QColor colour = image.pixelColor(bar->geometry().center());
        QCOMPARE(colour.green() > colour.red() + 60, green);
    }

    void titleIsCutAtTwoLines()
    {
        RoomEntry entry = entryWithPicks(0);
        entry.snapshot.title = QStringLiteral("A very long title that goes on and on well past what two lines "
                                              "of a small widget can hold, and then some more words");
        entry.snapshot.room = QStringLiteral("A room with a name far too long for one line of the widget");
        RoomWidgetView view(entry, Family::Small);
        view.show();
        const QString title = view.findChild<QLabel *>(QStringLiteral("title"))->text();
        QCOMPARE(title.count(QLatin1Char('\n')), 1);
        QVERIFY(title.endsWith(QChar(0x2026)));
        const QString room = view.findChild<QLabel *>(QStringLiteral("room"))->text();
        QVERIFY(!room.contains(QLatin1Char('\n')));
        QVERIFY(room.endsWith(QChar(0x2026)));
    }

    void shortTitleIsWhole()
    {
        QCOMPARE(RoomWidgetView::cutToLines(QStringLiteral("Song"), QFont(), 138, 2), QStringLiteral("Song"));
    }

    void relativeLineOnlyForWrittenRecords()
    {
        RoomWidgetView written(entryWithPicks(0), Family::Small);
        auto *line = written.findChild<QLabel *>(QStringLiteral("updated"));
        QVERIFY(line);
        QCOMPARE(line->text(), QStringLiteral("5 min ago"));
        written.setNow(now.addSecs(3600));
        QCOMPARE(line->text(), QStringLiteral("1 hr ago"));

        RoomWidgetView empty({now, emptyWidgetSnapshot()}, Family::Small);
        QVERIFY(!empty.findChild<QLabel *>(QStringLiteral("updated")));
    }

    void backgroundClickOpensController()
    {
        RoomWidgetView view(entryWithPicks(0), Family::Small);
        view.show();
        QSignalSpy opened(&view, &RoomWidgetView::linkActivated);
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(150, 150));
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().first().toUrl(), controllerLink());
    }
};

QTEST_MAIN(RoomWidgetViewTest)
#include "tst_room_widget_view.moc"
