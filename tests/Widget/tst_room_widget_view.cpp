// The widget's small and medium faces drawn offscreen: which links they
// offer, the playing bar and how long texts are cut.
#include "Widget/RoomWidgetView.h"

#include "Platform/LookBasics.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using Family = RoomWidgetView::Family;

namespace {
const QDateTime now(QDate(2026, 12, 17), QTime(5, 40, 0), Qt::UTC);

// Picks are numbered from 1, as "id1" with "Pick 1", and a count of 0 gives none. The update time
// lies 300 s before now, which relativeLineOnlyForWrittenRecords() relies on for its "5 min ago".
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

// Reads the accessible names because a chip's visible text may be cut, while the spoken name is
// compared in full.
QStringList chipNames(const RoomWidgetView &view)
{
    QStringList names;
    for (const QPushButton *chip : view.findChildren<QPushButton *>(QStringLiteral("pick")))
        names.append(chip->accessibleName());
    return names;
}
} // namespace

// Each test builds a view from an entry and finds its parts by object name, so "pick",
// "openController", "playingBar", "title", "room" and "updated" are a contract with the view:
// renaming one there breaks the lookups here. Clicks are observed through linkActivated, and
// colours by grabbing the drawn widget. The width and line-cutting rules are also tested directly
// through static functions, without a view.
class RoomWidgetViewTest : public QObject {
    Q_OBJECT
private slots:
    void links_data()
    {
        QTest::addColumn<int>("picks");
        // The family travels as an int and is cast back in links(), which spares registering the
        // enum as a meta type.
        QTest::addColumn<int>("family");
        QTest::addColumn<QStringList>("chips");

        // Five picks still give three chips, in the order of the record; with two picks the list
        // is simply shorter.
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
        // Chips and the controller button exclude each other: the button is there exactly when no
        // chip is, be it for want of picks or because the face is small.
        QCOMPARE(open != nullptr, chips.isEmpty());
        if (open) {
            QCOMPARE(open->accessibleName(), QStringLiteral("Open controller"));
            // The spy has to exist before the click, since the signal is emitted during click()
            // and is not kept for later listeners.
            QSignalSpy opened(&view, &RoomWidgetView::linkActivated);
            open->click();
            QCOMPARE(opened.size(), 1);
            QCOMPARE(opened.first().first().toUrl(), controllerLink());
        }
    }

    void chipOpensItsFavourite()
    {
        RoomEntry entry = entryWithPicks(0);
        // This id holds a space, "&" and "#", which would break the query if the view pasted it
        // into a link unencoded.
        entry.snapshot.picks = {{QStringLiteral("FV:2/12 a&b#c"), QStringLiteral("Odd")}};
        RoomWidgetView view(entry, Family::Medium);
        QSignalSpy opened(&view, &RoomWidgetView::linkActivated);
        view.findChild<QPushButton *>(QStringLiteral("pick"))->click();
        QCOMPARE(opened.size(), 1);
        const QUrl link = opened.first().first().toUrl();
        QCOMPARE(link, favoriteLink(QStringLiteral("FV:2/12 a&b#c")));
        // Comparing with favoriteLink() alone would miss a fault shared by both sides, so the id
        // is also decoded independently by QUrlQuery.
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
        // geometry() is relative to the bar's parent, yet it indexes the image of the whole view.
        // This holds while that parent shares the view's origin and the grab has one image pixel
        // per widget pixel.
        const QColor colour = image.pixelColor(bar->geometry().center());
        // The margin of 60 keeps greys out: a grey of 120 gives 120 > 180, which is false, while
        // red 50 with green 200 gives 200 > 110.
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
        // The break is part of the label's text, so one newline means exactly two lines.
        QCOMPARE(title.count(QLatin1Char('\n')), 1);
        // 0x2026 is the single ellipsis character, not three dots.
        QVERIFY(title.endsWith(QChar(0x2026)));
        const QString room = view.findChild<QLabel *>(QStringLiteral("room"))->text();
        QVERIFY(!room.contains(QLatin1Char('\n')));
        QVERIFY(room.endsWith(QChar(0x2026)));
    }

    void shortTitleIsWhole()
    {
        // Text that fits comes back untouched, with neither a break nor an ellipsis.
        QCOMPARE(RoomWidgetView::cutToLines(QStringLiteral("Song"), QFont(), 138, 2), QStringLiteral("Song"));
    }

    void relativeLineOnlyForWrittenRecords()
    {
        RoomWidgetView written(entryWithPicks(0), Family::Small);
        // The same label is read again after setNow(), so the view must update it in place;
        // replacing it would leave this pointer dangling.
        auto *line = written.findChild<QLabel *>(QStringLiteral("updated"));
        QVERIFY(line);
        QCOMPARE(line->text(), QStringLiteral("5 min ago"));
        written.setNow(now.addSecs(3600));
        // The record is now 300 + 3600 = 3900 s old, that is 65 minutes, and the five odd minutes
        // are dropped.
        QCOMPARE(line->text(), QStringLiteral("1 hr ago"));

        RoomWidgetView empty({now, emptyWidgetSnapshot()}, Family::Small);
        // Without a written record the label is not created at all, rather than left blank.
        QVERIFY(!empty.findChild<QLabel *>(QStringLiteral("updated")));
    }

    void backgroundClickOpensController()
    {
        RoomWidgetView view(entryWithPicks(0), Family::Small);
        view.show();
        QSignalSpy opened(&view, &RoomWidgetView::linkActivated);
        // The point is given explicitly, as a null position would mean the centre. Press and
        // release together must open a single link.
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(150, 150));
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().first().toUrl(), controllerLink());
    }

    // The available width already excludes the gaps between chips: 332 for one, 324 for two and
    // 316 for three, 8 less for each further chip.
    void chipWidths_data()
    {
        QTest::addColumn<QList<int>>("natural");
        QTest::addColumn<int>("available");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("one chip with room to spare") << QList<int>{120} << 332 << QList<int>{120};
        // The sum is 300, so 16 stay unused: chips are not stretched to fill the row.
        QTest::newRow("three that fit") << QList<int>{90, 100, 110} << 316 << QList<int>{90, 100, 110};
        // An even share would be 162 each. The first chip needs just 60, so the second gets 324 -
        // 60 = 264 instead of being held to 162.
        QTest::newRow("a narrow chip leaves its room to the wide") << QList<int>{60, 300} << 324 << QList<int>{60, 264};
        // 316 does not divide by three: 105 each leaves one pixel over, which goes to the middle
        // chip, and the sum is again 316.
        QTest::newRow("all wide: even shares") << QList<int>{200, 300, 250} << 316 << QList<int>{105, 106, 105};
        // A negative width must give zeros, never negative sizes.
        QTest::newRow("no room") << QList<int>{50, 60} << -4 << QList<int>{0, 0};
    }
    void chipWidths()
    {
        QFETCH(QList<int>, natural);
        QFETCH(int, available);
        QFETCH(QList<int>, expected);
        QCOMPARE(RoomWidgetView::chipWidths(natural, available), expected);
    }

    // A chip keeps its whole name while the row has room for it, and the
    // row never runs past the widget.
    void chipsUseTheRowsRoom_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<bool>>("whole");
        const QString longName = QStringLiteral("Music for the Longest Night of the Year, Part Two");
        QTest::newRow("one pick") << QStringList{QStringLiteral("Night Window")} << QList<bool>{true};
        QTest::newRow("three short picks")
            << QStringList{QStringLiteral("Jazz"), QStringLiteral("Morning"), QStringLiteral("Radio 3")}
            << QList<bool>{true, true, true};
        // Shows in the drawn row what chipWidths() does in numbers: the short name stays whole and
        // the long one alone is cut.
        QTest::newRow("a short and a long pick") << QStringList{QStringLiteral("Jazz"), longName}
                                                 << QList<bool>{true, false};
        QTest::newRow("three long picks") << QStringList{longName, longName, longName}
                                          << QList<bool>{false, false, false};
    }
    void chipsUseTheRowsRoom()
    {
        QFETCH(QStringList, names);
        QFETCH(QList<bool>, whole);
        RoomEntry entry = entryWithPicks(0);
        for (const QString &name : names)
            entry.snapshot.picks.append({name, name});
        RoomWidgetView view(entry, Family::Medium);
        view.show();
        const QList<QPushButton *> chips = view.findChildren<QPushButton *>(QStringLiteral("pick"));
        QCOMPARE(chips.size(), names.size());
        // Chips and names are matched by index, so the chips must be found in the order of the
        // picks.
        for (qsizetype i = 0; i < chips.size(); ++i) {
            const QString text = chips.at(i)->text();
            QCOMPARE(text == QStringLiteral("▶ ") + names.at(i), whole.at(i));
            // The play sign, its space and the ellipsis make three characters, so a size above 4
            // means that at least two characters of the name are left.
            if (!whole.at(i))
                QVERIFY2(text.endsWith(QChar(0x2026)) && text.size() > 4, qPrintable(text));
            // The row keeps 16 pixels free at the left and right edges; the height is not
            // narrowed.
            QVERIFY(view.rect().adjusted(16, 0, -16, 0).contains(chips.at(i)->geometry()));
            // Measured in the chip's own font, the text must leave 16 pixels of the width free, or
            // the button would clip it despite the ellipsis.
            QVERIFY(QFontMetrics(chips.at(i)->font()).horizontalAdvance(text) <= chips.at(i)->width() - 16);
        }
    }

    // The widget draws in the application's fonts, its link in the accent.
    void theApplicationsLook()
    {
        // With two picks the medium face has chips and the small one the controller button, so the
        // fonts of both kinds of button are checked.
        for (const Family family : {Family::Small, Family::Medium}) {
            RoomWidgetView view(entryWithPicks(2), family);
            view.show();
            for (const QWidget *child : view.findChildren<QWidget *>()) {
                // Plain widgets such as the playing bar show no text, so their font is not looked
                // at.
                if (qobject_cast<const QLabel *>(child) || qobject_cast<const QPushButton *>(child))
                    QCOMPARE(child->font().family(), LookBasics::family(LookBasics::Design::Default));
            }
        }
        RoomWidgetView view(entryWithPicks(0), Family::Small);
        view.show();
        auto *open = view.findChild<QPushButton *>(QStringLiteral("openController"));
        QCOMPARE(open->text(), QStringLiteral("Open controller ↗"));
        const QImage image = open->grab().toImage();
        // One matching pixel is enough, because smoothed letter edges blend with the background
        // and few pixels carry the full colour. The ranges describe an orange: white fails on
        // green, and a pure red fails for having too little of it.
        bool accent = false;
        for (int y = 0; y < image.height() && !accent; ++y) {
            for (int x = 0; x < image.width() && !accent; ++x) {
                const QColor pixel = image.pixelColor(x, y);
                accent = pixel.red() > 200 && pixel.green() > 80 && pixel.green() < 160 && pixel.blue() < 90;
            }
        }
        QVERIFY2(accent, "the link is not drawn in the accent colour");
    }
};

// Widgets need a full QApplication, so this test cannot use the guiless main.
QTEST_MAIN(RoomWidgetViewTest)
#include "tst_room_widget_view.moc"
