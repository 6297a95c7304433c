/*
 * Checks the arithmetic behind the playback dial without building a widget: clock text, the 44
 * playback bars, the names of the control forms, and the geometry that turns pointer points into
 * volume or seek fractions and fractions back into knob positions. Expected values are fixed
 * numbers or formulas worked out here, so a changed constant in the tested code shows up as a
 * failing row. Points use Qt's downward y axis and fractions run from 0 to 1. A turning drag
 * carries state: startTurn makes it, and each result of turn is the input of the next call.
 */
#include "Controller/Atelier.h"
#include "Controller/DialModel.h"

#include <QTest>

#include <cmath>
#include <numbers>

// Qt Test pairs a slot with the one of the same name plus _data: the data slot fills the table,
// then the test slot runs once per row. The names and types in QFETCH must match those in
// addColumn, or the run aborts instead of failing to compile.
class DialModelTest : public QObject {
    Q_OBJECT
private slots:
    // Milliseconds are cut down to whole seconds, not rounded, so 59'999 stays at 0:59. The hours
    // field appears only from 3'600'000 on, and from there the minutes get two digits: 3'723'000
    // is 3600 + 120 + 3 seconds, hence 1:02:03. Negative times clamp to 0:00.
    void clock_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0:00";
        QTest::newRow("under a second") << qint64(999) << "0:00";
        QTest::newRow("under a minute") << qint64(59'999) << "0:59";
        QTest::newRow("a minute and one") << qint64(61'000) << "1:01";
        QTest::newRow("under an hour") << qint64(3'599'999) << "59:59";
        QTest::newRow("an hour") << qint64(3'600'000) << "1:00:00";
        QTest::newRow("hours, minutes, seconds") << qint64(3'723'000) << "1:02:03";
        QTest::newRow("ten hours") << qint64(36'000'000) << "10:00:00";
        QTest::newRow("negative") << qint64(-5'000) << "0:00";
        QTest::newRow("far negative") << qint64(-3'600'000) << "0:00";
    }

    void clock()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(Atelier::clock(ms), text);
    }

    void barsColourAndHeight_data()
    {
        QTest::addColumn<double>("energy");
        QTest::addColumn<double>("progress");
        QTest::addColumn<int>("lit");
        QTest::addColumn<double>("endHeight");
        QTest::addColumn<double>("middleHeight");
        // At rest every bar is 0.18 × envelope × 34, never under 3.
        const double restMiddle = 34 * (0.18 + 0.82 * std::pow(std::sin(std::numbers::pi * 21 / 43), 2)) * 0.18;
        // Playing at phase 0: the wave of bar i is 0.45 + 0.55 × |sin(0.41 i)|.
        const double playMiddle = 34 * (0.18 + 0.82 * std::pow(std::sin(std::numbers::pi * 21 / 43), 2))
            * (0.45 + 0.55 * std::abs(std::sin(0.41 * 21)));
        // The lit counts fit the rule that bar i is lit while i / 43 is at most the progress. At 0
        // that holds for bar 0 alone, and at 0.5 the limit is 21.5, so bars 0 to 21 make 22. Below
        // 0 not even bar 0 qualifies.
        QTest::newRow("progress 0 lights the first bar") << 0.0 << 0.0 << 1 << 3.0 << restMiddle;
        QTest::newRow("progress 1 lights all") << 0.0 << 1.0 << 44 << 3.0 << restMiddle;
        QTest::newRow("beyond 1 looks the same") << 0.0 << 1.7 << 44 << 3.0 << restMiddle;
        QTest::newRow("negative lights none") << 0.0 << -0.1 << 0 << 3.0 << restMiddle;
        QTest::newRow("half way") << 0.0 << 0.5 << 22 << 3.0 << restMiddle;
        // The middle bar has an envelope of about 0.999 and a wave of about 0.85, so it is near
        // 28.9 high. The first bar has 34 × 0.18 × 0.45 = 2.75, which the minimum raises to 3, the
        // same as at rest.
        QTest::newRow("playing") << 1.0 << 0.5 << 22 << 3.0 << playMiddle;
    }

    void barsColourAndHeight()
    {
        QFETCH(double, energy);
        QFETCH(double, progress);
        QFETCH(int, lit);
        QFETCH(double, endHeight);
        QFETCH(double, middleHeight);
        const double width = 292;
        const auto bars = PlaybackBarsDrawing::bars(width, 34, 0, energy, progress);
        QCOMPARE(bars.size(), 44);
        QCOMPARE(int(std::count_if(bars.begin(), bars.end(), [](const auto &bar) { return bar.lit; })), lit);
        // Lit bars are the leading ones.
        for (int i = 0; i < 44; ++i)
            QCOMPARE(bars[i].lit, i < lit);
        QVERIFY(std::abs(bars.first().rect.height() - endHeight) < 1e-9);
        // The last bar cannot share endHeight with the first. While playing, its wave is about
        // 0.97, giving 34 × 0.18 × 0.97 = 5.9, above the minimum of 3; at rest it falls back to 3.
        const double lastLevel = energy > 0 ? 0.45 + 0.55 * std::abs(std::sin(0.41 * 43)) : 0.18;
        QVERIFY(std::abs(bars.last().rect.height() - std::max(34 * 0.18 * lastLevel, 3.0)) < 1e-9);
        QVERIFY(std::abs(bars[21].rect.height() - middleHeight) < 1e-9);
        for (const auto &bar : bars) {
            QCOMPARE(bar.rect.width(), 2.0);
            QVERIFY(std::abs(bar.rect.center().y() - 17) < 1e-9); // grows from the middle
        }
        // The bars sit on an even pitch of 292 / 44, about 6.64, measured from left edge to left
        // edge and starting at 0. The 2 wide bar therefore leaves its gap on the right, after the
        // last bar too.
        QCOMPARE(bars[1].rect.left(), width / 44);
        QVERIFY(std::abs(bars[43].rect.left() - 43 * width / 44) < 1e-9);
    }

    void restHeightsMatchTheirExamples()
    {
        // With energy 0 the phase must have no effect, so an arbitrary 123.4 has to give the
        // resting heights. The middle bar comes to 34 × 0.999 × 0.18 = 6.11, within the 0.05
        // allowed around 6.1.
        const auto bars = PlaybackBarsDrawing::bars(292, 34, 123.4, 0, 0);
        QCOMPARE(bars.first().rect.height(), 3.0);
        QVERIFY(std::abs(bars[21].rect.height() - 6.1) < 0.05);
    }

    // Parsing is exact: neither case nor surrounding spaces are forgiven, and unknown text gives
    // an empty optional, not a default form.
    void formsFromText_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("form"); // -1: none
        QTest::newRow("Press") << "Press" << int(AudioControlForm::press);
        QTest::newRow("Turn") << "Turn" << int(AudioControlForm::turn);
        QTest::newRow("Slide") << "Slide" << int(AudioControlForm::slide);
        QTest::newRow("Play") << "Play" << int(AudioControlForm::play);
        QTest::newRow("lower case") << "press" << -1;
        QTest::newRow("padded") << " Play" << -1;
        QTest::newRow("empty") << "" << -1;
    }

    void formsFromText()
    {
        QFETCH(QString, raw);
        QFETCH(int, form);
        const auto parsed = audioControlForm(raw);
        // The -1 for "none" works only while no form has that integer value. For text that does
        // parse, rawValue has to give back the same string, so text and form convert both ways
        // without loss.
        QCOMPARE(parsed ? int(*parsed) : -1, form);
        if (parsed)
            QCOMPARE(rawValue(*parsed), raw);
    }

    void stripBounds_data()
    {
        QTest::addColumn<QPointF>("start");
        QTest::addColumn<bool>("onStrip");
        // w 300, H 124: the strip spans x 4...296 and y 16...60.
        QTest::newRow("left edge, top edge") << QPointF(4, 16) << true;
        QTest::newRow("right edge, bottom edge") << QPointF(296, 60) << true;
        // The strip's centre is y = (16 + 60) / 2 = 38, not the stage's own middle at 62. Both
        // edges count as inside, and the rows a tenth of a point beyond them pin that down.
        QTest::newRow("centre line") << QPointF(150, 38) << true;
        QTest::newRow("left of it") << QPointF(3.9, 38) << false;
        QTest::newRow("right of it") << QPointF(296.1, 38) << false;
        QTest::newRow("above it") << QPointF(150, 15.9) << false;
        QTest::newRow("below it") << QPointF(150, 60.1) << false;
    }

    void stripBounds()
    {
        QFETCH(QPointF, start);
        QFETCH(bool, onStrip);
        QCOMPARE(DialMath::startsOnStrip(start, 300, 124), onStrip);
    }

    // The first movement chooses the form for the volume drag by comparing the sizes of x and y,
    // signs ignored: (-8, 8) is a tie and goes to the slide. When the dial is held open the
    // direction no longer matters and the result is a turn.
    void firstVolumeEvent_data()
    {
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<QPointF>("translation");
        QTest::addColumn<int>("form");
        QTest::newRow("sideways slides") << false << QPointF(12, 3) << int(AudioControlForm::slide);
        QTest::newRow("a tie slides") << false << QPointF(-8, 8) << int(AudioControlForm::slide);
        QTest::newRow("vertical turns") << false << QPointF(3, -12) << int(AudioControlForm::turn);
        QTest::newRow("held open, sideways turns") << true << QPointF(12, 0) << int(AudioControlForm::turn);
    }

    void firstVolumeEvent()
    {
        QFETCH(bool, expanded);
        QFETCH(QPointF, translation);
        QFETCH(int, form);
        QCOMPARE(int(DialMath::firstInteraction(expanded, translation)), form);
    }

    void drafts_data()
    {
        // The column move means different things by kind: a sideways distance for slide, a
        // vertical distance for vertical, and an absolute x position for seek. The seek rows carry
        // a start of 0 that is not read.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("move");
        QTest::addColumn<double>("expected");
        // Slides on a 300-point stage: 236 points span the range.
        QTest::newRow("slide a quarter") << "slide" << 0.5 << 59.0 << 0.75;
        QTest::newRow("slide the whole fader") << "slide" << 0.0 << 236.0 << 1.0;
        QTest::newRow("slide past the end") << "slide" << 0.9 << 100.0 << 1.0;
        QTest::newRow("slide past the start") << "slide" << 0.1 << -100.0 << 0.0;
        // The vertical drag needs 180 points for the whole range, and y grows downwards, so upward
        // movement is negative: 0.2 + 90 / 180 = 0.7.
        QTest::newRow("90 up adds a half") << "vertical" << 0.2 << -90.0 << 0.7;
        QTest::newRow("down lowers") << "vertical" << 0.5 << 45.0 << 0.25;
        QTest::newRow("down past 0") << "vertical" << 0.1 << 90.0 << 0.0;
        QTest::newRow("seek at the left edge") << "seek" << 0.0 << 4.0 << 0.0;
        QTest::newRow("seek at the right edge") << "seek" << 0.0 << 296.0 << 1.0;
        // Seeking uses the span from x 4 to 296, so the middle is (150 - 4) / 292 = 0.5. A point
        // left of the strip clamps to 0.
        QTest::newRow("seek in the middle") << "seek" << 0.0 << 150.0 << 0.5;
        QTest::newRow("seek outside") << "seek" << 0.0 << -20.0 << 0.0;
    }

    void drafts()
    {
        QFETCH(QString, kind);
        QFETCH(double, start);
        QFETCH(double, move);
        QFETCH(double, expected);
        double value = 0;
        if (kind == QLatin1String("slide"))
            value = DialMath::slideDraft(start, move, 300);
        else if (kind == QLatin1String("vertical"))
            value = DialMath::verticalDraft(start, move);
        else
            value = DialMath::seekFraction(move, 300);
        QVERIFY2(std::abs(value - expected) < 1e-9, qPrintable(QString::number(value)));
    }

    void turnStartsByDistance_data()
    {
        // Near the centre a small movement swings the angle widely, so a drag that starts there is
        // read as vertical movement. The two rows only fix that the switch lies between 25 and 35
        // points from the centre.
        QTest::addColumn<double>("distance");
        QTest::addColumn<bool>("vertical");
        QTest::newRow("25 from the centre") << 25.0 << true;
        QTest::newRow("35 from the centre") << 35.0 << false;
    }

    void turnStartsByDistance()
    {
        QFETCH(double, distance);
        QFETCH(bool, vertical);
        const QPointF centre(150, 92);
        QCOMPARE(DialMath::usesVertical(centre + QPointF(0, -distance), centre), vertical);
    }

    void turnByAngle_data()
    {
        // Angles follow the screen: 0 is 3 o'clock, -90 is 12 o'clock, and a growing angle goes
        // clockwise because y points down. The full range takes 270°, so a quarter turn adds 90 /
        // 270, a third.
        QTest::addColumn<double>("fromDegrees");
        QTest::addColumn<double>("toDegrees");
        QTest::addColumn<double>("toRadius");
        QTest::addColumn<double>("change"); // NaN: the event is ignored
        const double perDegree = 1.0 / 270;
        QTest::newRow("a quarter turn clockwise") << -90.0 << 0.0 << 60.0 << 90 * perDegree;
        QTest::newRow("anticlockwise lowers") << 0.0 << -45.0 << 60.0 << -45 * perDegree;
        // The raw difference from 179 to -179 is -358, which would throw the volume to 0. It has
        // to be wrapped to the short way round, +2°.
        QTest::newRow("across 9 o'clock clockwise") << 179.0 << -179.0 << 60.0 << 2 * perDegree;
        QTest::newRow("across 9 o'clock anticlockwise") << -179.0 << 179.0 << 60.0 << -2 * perDegree;
        // Closer than 20 points to the centre the event yields no new drag, and the caller keeps
        // its old one. At exactly 20 it counts again.
        QTest::newRow("inside the dead zone") << 0.0 << 90.0 << 19.0 << qQNaN();
        QTest::newRow("at the dead zone's edge") << 0.0 << 90.0 << 20.0 << 90 * perDegree;
    }

    void turnByAngle()
    {
        QFETCH(double, fromDegrees);
        QFETCH(double, toDegrees);
        QFETCH(double, toRadius);
        QFETCH(double, change);
        const QPointF c(150, 92);
        auto at = [&](double degrees, double radius) {
            const double a = degrees * std::numbers::pi / 180;
            return c + QPointF(radius * std::cos(a), radius * std::sin(a));
        };
        // Starting from 0.5 keeps the largest change, a third, inside 0 to 1 in both directions,
        // so clamping cannot hide a wrong angle here.
        const VolumeDialDrag start = DialMath::startTurn(0.5, at(fromDegrees, 60), c);
        const auto next = DialMath::turn(start, at(toDegrees, toRadius), c);
        if (std::isnan(change)) {
            QVERIFY(!next);
            return;
        }
        QVERIFY(next);
        QVERIFY2(std::abs(next->value - (0.5 + change)) < 1e-9, qPrintable(QString::number(next->value)));
    }

    void aFullSweepSpansTheRangeAndClamps()
    {
        const QPointF c(100, 100);
        VolumeDialDrag drag = DialMath::startTurn(0, c + QPointF(-50, 0), c); // 9 o'clock
        // 270° clockwise in 10° steps: 9 → 12 → 3 → 6 o'clock.
        for (int step = 1; step <= 27; ++step) {
            // The sweep goes in small steps because each call compares only with the previous
            // angle. A single jump of 270° ends at the same point as 90° the other way and could
            // not be told apart.
            const double a = (180 + step * 10) * std::numbers::pi / 180;
            drag = *DialMath::turn(drag, c + QPointF(50 * std::cos(a), 50 * std::sin(a)), c);
        }
        QVERIFY(std::abs(drag.value - 1) < 1e-9);
        // One more step of 10° would make 280 / 270 = 1.04, so the value has to stop at 1.
        const double a = (180 + 280) * std::numbers::pi / 180;
        drag = *DialMath::turn(drag, c + QPointF(50 * std::cos(a), 50 * std::sin(a)), c);
        QCOMPARE(drag.value, 1.0);
    }

    void shownNumbers_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("litTicks");
        QTest::newRow("0") << 0.0 << 0 << 1;
        QTest::newRow("0.379") << 0.379 << 37 << 19;
        // 29 / 100.0 times 100 is 28.999999999999996 in doubles, and plain truncation would show
        // 28; 57 behaves alike. Yet 0.379 must still give 37, so rounding to the nearest number is
        // no substitute.
        QTest::newRow("29 of 100") << 29 / 100.0 << 29 << 15;
        QTest::newRow("57 of 100") << 57 / 100.0 << 57 << 29;
        QTest::newRow("0.4") << 0.4 << 40 << 21;
        QTest::newRow("1") << 1.0 << 100 << 51;
    }

    void shownNumbers()
    {
        QFETCH(double, fraction);
        QFETCH(int, number);
        QFETCH(int, litTicks);
        QCOMPARE(DialMath::wholePercent(fraction), number);
        int lit = 0;
        // There are 51 ticks, 0 to 50, each worth 2 percent, and tick i is lit while i / 50 is at
        // most the fraction. For 0.379 the limit is 18.95, so ticks 0 to 18 make 19. Tick 0 stays
        // lit at zero.
        for (int i = 0; i <= 50; ++i)
            lit += DialMath::tickLit(i, fraction) ? 1 : 0;
        QCOMPARE(lit, litTicks);
        QCOMPARE(DialMath::percent(29 / 100.0), 29.0);
    }

    void knobPositions_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QPointF>("offset");
        // w 300, H 124, diameter 184: the turn knob runs on radius 65.
        const double r = 184 / 2.0 - 27;
        // The turn knob travels from 140° left of the top to 140° right of it. This 280° arc is
        // where the knob is drawn and is separate from the 270° of pointer movement that covers
        // the range.
        const double a = 140 * std::numbers::pi / 180;
        // Offsets are measured from the stage's centre. At rest the knob sits 33 from the left
        // edge and 33 from the bottom: x is 33 - 150 = -117 and y is 62 - 33 = 29. The amount
        // plays no part.
        QTest::newRow("play") << int(AudioControlForm::play) << 0.5 << QPointF(33 - 150, 62 - 33);
        QTest::newRow("press") << int(AudioControlForm::press) << 0.5 << QPointF(33 - 150, 62 - 33);
        QTest::newRow("turn at 0") << int(AudioControlForm::turn) << 0.0 << QPointF(-r * std::sin(a), -r * std::cos(a));
        QTest::newRow("turn at 1") << int(AudioControlForm::turn) << 1.0 << QPointF(r * std::sin(a), -r * std::cos(a));
        QTest::newRow("turn at half") << int(AudioControlForm::turn) << 0.5 << QPointF(0, -r);
        // The slide runs 118 to either side of the centre, together the same 236 points that
        // slideDraft divides by. Change one without the other and the knob no longer keeps pace
        // with the pointer.
        QTest::newRow("slide at 0") << int(AudioControlForm::slide) << 0.0 << QPointF(-118, 0);
        QTest::newRow("slide at 1") << int(AudioControlForm::slide) << 1.0 << QPointF(118, 0);
    }

    void knobPositions()
    {
        QFETCH(int, form);
        QFETCH(double, amount);
        QFETCH(QPointF, offset);
        const auto f = AudioControlForm(form);
        const QPointF p = DialMath::dotPosition(f, 300, DialMath::stageHeight(f, false, 184), amount, 184);
        QVERIFY2(std::abs(p.x() - offset.x()) < 1e-9 && std::abs(p.y() - offset.y()) < 1e-9,
                 qPrintable(QStringLiteral("%1, %2").arg(p.x()).arg(p.y())));
    }

    void stageHeights()
    {
        QCOMPARE(DialMath::stageHeight(AudioControlForm::turn, true, 184), 184.0);
        QCOMPARE(DialMath::stageHeight(AudioControlForm::play, true, 184), 66.0);
        QCOMPARE(DialMath::stageHeight(AudioControlForm::slide, false, 184), 124.0);
        // At zero the fill keeps a width of 2 instead of vanishing; at 1 it reaches the full 236
        // points of the slide.
        QCOMPARE(DialMath::faderFill(0, 300), 2.0);
        QCOMPARE(DialMath::faderFill(1, 300), 236.0);
    }
};

// A core application is enough here, since only values and geometry are computed. A test that
// creates a widget would need QTEST_MAIN.
QTEST_GUILESS_MAIN(DialModelTest)
#include "tst_dial_model.moc"
