#include "LookKit/CapsuleButton.h"
#include "LookKit/FocusRing.h"
#include "LookKit/Hardware.h"
#include "LookKit/KitButton.h"
#include "LookKit/LookKit.h"
#include "LookKit/PlainButton.h"
#include "support/SeenOrderRoot.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>

namespace {
// An artwork's tile: light grey, its corners rounded as the artwork's.
class Tile : public QWidget {
public:
    explicit Tile(QWidget *parent) : QWidget(parent) { setFixedSize(44, 44); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xdd, 0xdd, 0xdd));
        painter.drawRoundedRect(QRectF(rect()), 7, 7);
    }
};

// A button its face draws.
class FaceButton : public KitButton {
public:
    using KitButton::KitButton;

protected:
    void paintEvent(QPaintEvent *) override {}
};
} // namespace

// The focus ring: drawn for the keyboard only, around the control whole and
// in view, never around a scroll view of controls.
class FocusRingTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { LookKit::apply(); }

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

    // A button drawn by the widgets its layout places (a row: a tile and a
    // title, a symbol at its end) keeps them the ring's room inside its
    // edge: no pixel of the ring comes within that room of their ink. A
    // face that is the button's shape fills it, the ring just outside.
    void aLaidOutFaceKeepsTheRingsRoom_data()
    {
        QTest::addColumn<QString>("face");
        QTest::newRow("a tile at the start of a row") << "tile";
        QTest::newRow("a title at the start of a row") << "title";
        QTest::newRow("a symbol at the end of a row") << "symbol";
    }
    void aLaidOutFaceKeepsTheRingsRoom()
    {
        QFETCH(QString, face);
        SeenOrderRoot window;
        window.setAutoFillBackground(true);
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(20, 20, 20, 20);
        auto *before = new PlainButton(&window);
        before->setLabelText(QStringLiteral("Before"));
        column->addWidget(before);
        auto *row = new FaceButton(&window);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        if (face == QLatin1String("tile")) {
            line->addWidget(new Tile(row));
        }
        if (face != QLatin1String("symbol"))
            line->addWidget(new QLabel(QStringLiteral("Lanterns on the Quay"), row));
        line->addStretch(1);
        if (face == QLatin1String("symbol"))
            line->addWidget(new QLabel(QStringLiteral("32%"), row));
        column->addWidget(row);
        window.resize(360, 160);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const QRect area = row->geometry().adjusted(-FocusRing::margin, -FocusRing::margin, FocusRing::margin,
            FocusRing::margin);
        const QImage bare = window.grab(area).toImage();
        before->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        QCOMPARE(FocusRing::current(), row);
        const QImage ringed = window.grab(area).toImage();

        // The ring: what the focus changed. The face's ink: what stands out
        // from the background inside the button.
        const QColor background = bare.pixelColor(0, 0);
        const QRect inside = QRect(QPoint(0, 0), area.size()).adjusted(FocusRing::margin, FocusRing::margin,
            -FocusRing::margin, -FocusRing::margin);
        auto differs = [](const QColor &a, const QColor &b) {
            return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())})
                > 24;
        };
        QList<QPoint> ring;
        QList<QPoint> ink;
        for (int y = 0; y < bare.height(); ++y) {
            for (int x = 0; x < bare.width(); ++x) {
                if (differs(ringed.pixelColor(x, y), bare.pixelColor(x, y)))
                    ring.append({x, y});
                if (inside.contains(x, y) && differs(bare.pixelColor(x, y), background))
                    ink.append({x, y});
            }
        }
        QVERIFY(!ring.isEmpty() && !ink.isEmpty());
        int nearest = 1000;
        for (const QPoint &r : std::as_const(ring)) {
            for (const QPoint &i : std::as_const(ink))
                nearest = std::min(nearest, std::max(std::abs(i.x() - r.x()), std::abs(i.y() - r.y())));
        }
        QVERIFY2(nearest > FocusRing::padding, qPrintable(QStringLiteral("ink %1 px from the ring").arg(nearest)));
    }

    // The ring shows beside what it goes around: orange beside a quiet
    // capsule, ink beside a solid orange one, where orange would melt into
    // the capsule.
    void theRingShowsBesideAnOrangeCapsule_data()
    {
        QTest::addColumn<bool>("orange");
        QTest::newRow("quiet capsule") << false;
        QTest::newRow("solid orange capsule") << true;
    }
    void theRingShowsBesideAnOrangeCapsule()
    {
        QFETCH(bool, orange);
        SeenOrderRoot window;
        auto *row = new QHBoxLayout(&window);
        auto *first = new PlainButton(&window);
        first->setLabelText(QStringLiteral("First"));
        auto *capsule = new CapsuleButton(QStringLiteral("Play"), orange ? CapsuleButton::Fill::Solid
                                                                          : CapsuleButton::Fill::Quiet, &window);
        if (orange)
            capsule->setColor(Hardware::orange());
        row->addWidget(first);
        row->addWidget(capsule);
        window.resize(300, 80);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        first->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(first, Qt::Key_Tab);
        QCOMPARE(FocusRing::current(), capsule);
        // Just above the capsule's middle, where the ring runs.
        const QImage ringed = window.grab(capsule->geometry().adjusted(0, -3, 0, 0)).toImage();
        const QColor edge = ringed.pixelColor(ringed.width() / 2, 1);
        const QColor expected = orange ? Hardware::ink() : Hardware::orange();
        QVERIFY2(std::abs(edge.red() - expected.red()) < 60 && std::abs(edge.green() - expected.green()) < 60
                && std::abs(edge.blue() - expected.blue()) < 60,
            qPrintable(edge.name()));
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

    // The focused control stays in view as the content above it grows (rows
    // made and measured after the focus came), until the user scrolls it out
    // of view: then it stays where they left it.
    void theFocusedControlStaysInViewUntilScrolledAway_data()
    {
        QTest::addColumn<bool>("scrolledAway");
        QTest::newRow("content grows") << false;
        QTest::newRow("scrolled away, then content grows") << true;
    }

    void theFocusedControlStaysInViewUntilScrolledAway()
    {
        QFETCH(bool, scrolledAway);
        SeenOrderRoot window;
        auto *column = new QVBoxLayout(&window);
        auto *first = new PlainButton(&window);
        first->setLabelText(QStringLiteral("First"));
        column->addWidget(first);
        auto *area = new QScrollArea(&window);
        area->setWidgetResizable(true);
        area->setFixedSize(220, 120);
        column->addWidget(area);
        auto *list = new QWidget;
        auto *listColumn = new QVBoxLayout(list);
        auto *above = new QWidget(list);
        above->setFixedHeight(40);
        listColumn->addWidget(above);
        auto *control = new PlainButton(list);
        control->setLabelText(QStringLiteral("Control"));
        control->setFixedHeight(30);
        listColumn->addWidget(control);
        listColumn->addSpacing(400);
        area->setWidget(list);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        first->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(first, Qt::Key_Tab);
        QCOMPARE(FocusRing::current(), control);
        const auto inView = [&] {
            const int ring = FocusRing::margin;
            const QRect shown(control->mapTo(area->viewport(), QPoint(0, 0)), control->size());
            return area->viewport()->rect().contains(shown.adjusted(-ring, -ring, ring, ring));
        };
        QVERIFY(inView());

        if (scrolledAway) {
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            QVERIFY(!inView());
        }
        const int scrolled = area->verticalScrollBar()->value();
        above->setFixedHeight(300);
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        QCOMPARE(inView(), !scrolledAway);
        if (scrolledAway)
            QCOMPARE(area->verticalScrollBar()->value(), scrolled);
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
};

QTEST_MAIN(FocusRingTest)
#include "tst_focus_ring.moc"
