// The lyrics panel and its placeholder, offscreen.
#include "Controller/HardwareLyrics.h"
#include "LookKit/LookKit.h"
#include "LookKit/PlainButton.h"
#include "LookKit/Spinner.h"
#include "Platform/KeyValueStore.h"
#include "Platform/ReduceMotion.h"
#include "support/SeenOrderRoot.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

namespace {

QList<TrackLine> sample()
{
    return {{0, -1, QStringLiteral("Intro")}, {1, 1000, QStringLiteral("One")}, {2, 5000, QStringLiteral("Two")},
        {3, 5000, QStringLiteral("Three")}};
}

// Many timed lines, one a second, so the column is taller than the panel.
QList<TrackLine> longSong()
{
    QList<TrackLine> lines;
    for (int i = 0; i < 60; ++i)
        lines.append({i, i * 1000, QStringLiteral("Line %1").arg(i)});
    return lines;
}

// Returns null when no label has the name, which the tests use to ask whether there is a current
// line. The label of the current line is named currentLyric in place of its lyric-N name, so a
// pointer has to be looked up again after each setPosition.
QLabel *line(HardwareLyrics &panel, const QString &identifier) { return panel.findChild<QLabel *>(identifier); }

// Reads the alpha of the text colour, which is how the panel dims a line; no widget opacity is
// involved.
double opacity(QLabel *label) { return label->palette().color(QPalette::WindowText).alphaF(); }

// Delivers both events straight to the widget before returning, so the caller can check the result
// on its next line. The release names the left button as the one that changed but lists none as
// held, as a real release does.
void click(QWidget *widget)
{
    const QPointF at = widget->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

} // namespace

class HardwareLyricsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { LookKit::apply(); }
    // Runs after each test function and each data row, even when a check failed and returned
    // early, so a Reduce Motion override cannot leak into the next test.
    void cleanup() { ReduceMotion::setOverride(std::nullopt); }

    void currentLine_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("current"); // -1: none
        QTest::newRow("before the first timed line") << qint64(999) << qint64(-1);
        QTest::newRow("exactly at a line") << qint64(1000) << qint64(1);
        QTest::newRow("just before the next") << qint64(4999) << qint64(1);
        QTest::newRow("equal times: the later line") << qint64(5000) << qint64(3);
        QTest::newRow("long after") << qint64(900000) << qint64(3);
    }
    void currentLine()
    {
        QFETCH(qint64, position);
        QFETCH(qint64, current);
        QCOMPARE(HardwareLyrics::currentLine(sample(), position).value_or(-1), current);
        // Lyrics without times never have a current line, however far the track has played.
        QVERIFY(!HardwareLyrics::currentLine({{0, -1, "a"}, {1, -1, "b"}}, position));
    }

    void emphasisFollowsThePosition()
    {
        HardwareLyrics panel;
        panel.resize(320, 400);
        panel.setLines(sample());
        // 500 comes before the first timed line at 1000. The untimed "Intro" must not be taken as
        // current, and with nothing to emphasise no line is dimmed.
        panel.setPosition(500);
        // No current line: every line at full ink, none emphasised.
        QVERIFY(!line(panel, "currentLyric"));
        for (const QString &name : {"lyric-0", "lyric-1", "lyric-2", "lyric-3"})
            QCOMPARE(opacity(line(panel, name)), 1.0);

        panel.setPosition(5000);
        QCOMPARE(line(panel, "currentLyric")->text(), QStringLiteral("Three"));
        QCOMPARE(line(panel, "currentLyric")->font().weight(), QFont::DemiBold);
        QCOMPARE(line(panel, "lyric-1")->font().weight(), QFont::Normal);
        QVERIFY(qAbs(opacity(line(panel, "lyric-1")) - 0.6) < 0.01);

        // Seeking back moves the emphasis back.
        panel.setPosition(1200);
        QCOMPARE(line(panel, "currentLyric")->text(), QStringLiteral("One"));
        // Once the emphasis has moved from "Three" to "One", the old line has to answer to lyric-3
        // again and lose its heavier weight.
        QVERIFY(line(panel, "lyric-3"));
        QCOMPARE(line(panel, "lyric-3")->font().weight(), QFont::Normal);
        // Left to itself, a QLabel guesses whether its text is rich text, so lyrics holding tags
        // would be rendered as markup. Plain text shows them as they were written.
        for (QLabel *label : panel.findChildren<QLabel *>())
            QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    void theCurrentLineIsCentred()
    {
        HardwareLyrics panel;
        panel.resize(320, 300);
        panel.setLines(longSong());
        panel.setPosition(30000);
        panel.show();
        QScrollBar *bar = panel.findChild<QScrollArea *>()->verticalScrollBar();
        QLabel *current = line(panel, "currentLyric");
        // The scroll value that puts the middle of the label on the middle of the viewport. It
        // captures current by reference, so assigning the new label below is enough for the next
        // check.
        const auto centred = [&] {
            return bar->value() == current->y() + current->height() / 2 - panel.findChild<QScrollArea *>()->viewport()->height() / 2;
        };
        // The first show jumps.
        QVERIFY(bar->value() > 0);
        QVERIFY(centred());

        // A later change eases over 0.25 s, so it is not there at once...
        panel.setPosition(40000);
        current = line(panel, "currentLyric");
        QVERIFY(!centred());
        // ...unless Reduce Motion is on.
        ReduceMotion::setOverride(true);
        panel.setPosition(45000);
        current = line(panel, "currentLyric");
        QVERIFY(centred());
    }

    // The lyrics hold no control: their scroll view is a Tab stop of its
    // own, and the arrow and page keys scroll them.
    void theKeyboardReachesAndScrollsTheLyrics()
    {
        SeenOrderRoot window;
        auto *column = new QVBoxLayout(&window);
        auto *before = new PlainButton(&window);
        before->setLabelText(QStringLiteral("Before"));
        column->addWidget(before);
        auto *panel = new HardwareLyrics(&window);
        panel->setFixedSize(320, 300);
        panel->setLines(longSong());
        column->addWidget(panel);
        window.show();
        window.activateWindow();
        // Keyboard focus is only reported for an active window, so the Tab check below depends on
        // this wait.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto *scroll = panel->findChild<QScrollArea *>();
        before->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), scroll);
        QScrollBar *bar = scroll->verticalScrollBar();
        // No position was set, so there is no current line to scroll to. Each key is then measured
        // against the value the one before it left.
        const int top = bar->value();
        QTest::keyClick(scroll, Qt::Key_Down);
        QVERIFY(bar->value() > top);
        const int down = bar->value();
        QTest::keyClick(scroll, Qt::Key_PageDown);
        QVERIFY(bar->value() > down);
        QTest::keyClick(scroll, Qt::Key_End);
        QCOMPARE(bar->value(), bar->maximum());
        QTest::keyClick(scroll, Qt::Key_Home);
        QCOMPARE(bar->value(), bar->minimum());
    }

    // The panel shown again keeps the lyrics where the reader scrolled
    // them, unless the current line moved, or was still being followed,
    // while it was hidden.
    void aWindowShownAgain_data()
    {
        QTest::addColumn<qint64>("hiddenAt"); // the position set while hidden; -1: none
        QTest::addColumn<bool>("midFollow");  // hidden while following a new line
        QTest::addColumn<bool>("centred");    // else where the reader left it
        QTest::newRow("the same line") << qint64(-1) << false << false;
        QTest::newRow("a new line while hidden") << qint64(40000) << false << true;
        QTest::newRow("hidden while following") << qint64(-1) << true << true;
    }
    void aWindowShownAgain()
    {
        QFETCH(qint64, hiddenAt);
        QFETCH(bool, midFollow);
        QFETCH(bool, centred);
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *panel = new HardwareLyrics(&window);
        panel->setFixedSize(320, 300);
        panel->setLines(longSong());
        panel->setPosition(30000);
        column->addWidget(panel);
        window.show();
        auto *scroll = panel->findChild<QScrollArea *>();
        QScrollBar *bar = scroll->verticalScrollBar();
        bar->setValue(0);
        if (midFollow)
            panel->setPosition(35000);
        window.hide();
        if (hiddenAt >= 0)
            panel->setPosition(hiddenAt);
        window.show();
        QLabel *current = line(*panel, "currentLyric");
        const int middle = current->y() + current->height() / 2 - scroll->viewport()->height() / 2;
        QCOMPARE(bar->value(), centred ? middle : 0);
    }

    // A base address that is not a web address falls back to the service's
    // own, so the link never opens anything but the web.
    void theSourceLinksOnlyToTheWeb_data()
    {
        QTest::addColumn<QString>("base"); // the LRCLIB address setting
        QTest::addColumn<QString>("opened");
        QTest::newRow("https") << "https://lyrics.example" << "https://lyrics.example";
        QTest::newRow("file") << "file:///etc" << "https://lrclib.net";
        QTest::newRow("javascript") << "javascript:alert(1)" << "https://lrclib.net";
    }
    void theSourceLinksOnlyToTheWeb()
    {
        QFETCH(QString, base);
        // Declared before the panel, which gets a pointer to it, so it is destroyed after the
        // panel.
        MemoryStore settings;
        settings.setValue(QStringLiteral("services/lrclib"), base);
        HardwareLyrics panel;
        QList<QUrl> asked;
        // Replaces the opening of links with a recorder, so the test sees the address asked for
        // and no browser starts.
        panel.setLinkOpener([&asked](const QUrl &url) { asked.append(url); });
        panel.setLines(sample());
        panel.setSource(TrackLyricsSource::lrclib(), &settings);
        panel.show();
        QLabel *link = panel.findChild<QLabel *>("lyricsSource");
        QVERIFY(link && link->isVisibleTo(&panel));
        QCOMPARE(link->text(), QStringLiteral("LRCLIB"));
        click(link);
        QCOMPARE(asked.size(), 1);
        // Trailing slashes are stripped first, so an address with or without its final slash
        // compares equal.
        QTEST(asked.constFirst().toString(QUrl::StripTrailingSlash), "opened");

        // Without a source the link is hidden but not deleted: the pointer found earlier is used
        // again on the next line.
        panel.setSource(std::nullopt);
        QVERIFY(!link->isVisibleTo(&panel));
    }

    void placeholder_data()
    {
        QTest::addColumn<TrackLyricsState>("state");
        QTest::addColumn<bool>("spinning");
        // Loading is the only state that spins. The other four, a busy service among them, share
        // one notice.
        QTest::newRow("loading") << TrackLyricsState::loading << true;
        QTest::newRow("idle") << TrackLyricsState::idle << false;
        QTest::newRow("unavailable") << TrackLyricsState::unavailable << false;
        QTest::newRow("instrumental") << TrackLyricsState::instrumental << false;
        QTest::newRow("service busy") << TrackLyricsState::serviceBusy << false;
    }
    void placeholder()
    {
        QFETCH(TrackLyricsState, state);
        QFETCH(bool, spinning);
        TrackLyricsPlaceholder placeholder;
        placeholder.setState(state);
        // The placeholder is never shown here, so isVisible would be false throughout. isVisibleTo
        // asks whether the child would appear if its parent did.
        QCOMPARE(placeholder.findChild<Spinner *>()->isVisibleTo(&placeholder), spinning);
        QLabel *notice = placeholder.findChild<QLabel *>("lyricsNotice");
        QCOMPARE(notice->isVisibleTo(&placeholder), !spinning);
        QCOMPARE(notice->text(), QStringLiteral("Lyrics not available for this song."));
    }
};

QTEST_MAIN(HardwareLyricsTest)
#include "tst_hardware_lyrics.moc"
