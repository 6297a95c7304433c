#include "LookKit/Hardware.h"
#include "LookKit/KitStyle.h"
#include "LookKit/LookKit.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolTip>

#include <cmath>

namespace {

// WCAG's relative luminance of an opaque colour.
double luminance(const QColor &color)
{
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool close(const QColor &actual, const QColor &expected, int tolerance = 12)
{
    return std::abs(actual.red() - expected.red()) <= tolerance && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// The darkest pixel of `rect` in `image`, by lightness.
int darkest(const QImage &image, const QRect &rect)
{
    int least = 255;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            least = std::min(least, image.pixelColor(x, y).lightness());
    return least;
}

} // namespace

class KitStyleTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { LookKit::apply(); }

    // A menu is a white plate with rounded corners; the item under the
    // pointer sits on orange, a chosen item carries the kit's check mark
    // and an item not chosen shows nothing in its place (no check box).
    void menusAreDrawnByTheKit()
    {
        QMenu menu;
        QAction *chosen = menu.addAction(QStringLiteral("Kitchen"));
        QAction *pointed = menu.addAction(QStringLiteral("Bedroom"));
        QAction *other = menu.addAction(QStringLiteral("Hall"));
        for (QAction *action : {chosen, pointed, other})
            action->setCheckable(true);
        chosen->setChecked(true);
        menu.popup(QPoint(100, 100));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        menu.setActiveAction(pointed);

        const QRegion mask = menu.mask();
        QVERIFY(!mask.isEmpty());
        for (const QPoint corner : {QPoint(0, 0), QPoint(menu.width() - 1, 0), QPoint(0, menu.height() - 1),
                 QPoint(menu.width() - 1, menu.height() - 1)})
            QVERIFY2(!mask.contains(corner), "a menu's corners are cut round");
        QVERIFY(mask.contains(QPoint(menu.width() / 2, 0)));
        QVERIFY(mask.contains(QPoint(0, menu.height() / 2)));

        const QImage picture = menu.grab().toImage();
        const QColor plate = picture.pixelColor(menu.width() / 2, 3);
        QVERIFY2(close(plate, Qt::white, 2), qPrintable(plate.name()));

        const QRect pointedRow = menu.actionGeometry(pointed);
        const QColor fill = picture.pixelColor(pointedRow.left() + 3, pointedRow.center().y());
        QVERIFY2(close(fill, Hardware::orange()), qPrintable(fill.name()));

        // The check column: the first 28 points of a row.
        const auto checkColumn = [](const QRect &row) { return QRect(row.left() + 2, row.top() + 2, 26, row.height() - 4); };
        QVERIFY2(darkest(picture, checkColumn(menu.actionGeometry(chosen))) < 110, "the chosen item is checked in ink");
        QVERIFY2(darkest(picture, checkColumn(menu.actionGeometry(other))) > 245, "an item not chosen shows no box");
        menu.close();
    }

    // A tooltip is a plate with rounded corners and ink text.
    void tooltipsAreDrawnByTheKit()
    {
        QLabel anchor(QStringLiteral("anchor"));
        anchor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&anchor));
        QToolTip::showText(anchor.mapToGlobal(QPoint(4, 4)), QStringLiteral("Exit preview"), &anchor);
        QWidget *tip = nullptr;
        QTRY_VERIFY((tip = [] {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (widget->inherits("QTipLabel") && widget->isVisible())
                    return widget;
            return static_cast<QWidget *>(nullptr);
        }()));
        const QRegion mask = tip->mask();
        QVERIFY(!mask.isEmpty());
        QVERIFY(!mask.contains(QPoint(0, 0)));
        QVERIFY(mask.contains(QPoint(tip->width() / 2, 0)));
        const QImage picture = tip->grab().toImage();
        QVERIFY2(close(picture.pixelColor(3, tip->height() / 2), Qt::white, 2), "a white plate");
        QVERIFY2(darkest(picture, picture.rect().adjusted(3, 3, -3, -3)) < 110, "ink text");
        QToolTip::hideText();
    }

    // A scroll bar is thin: no arrows, no track, a thumb in ink that stands
    // out from the chassis by at least 3:1.
    void scrollBarsAreThinAndInInk()
    {
        QScrollArea area;
        QPalette colors = area.palette();
        colors.setColor(QPalette::Window, Hardware::chassis());
        area.setPalette(colors);
        area.setFrameShape(QFrame::NoFrame);
        area.viewport()->setAutoFillBackground(false);
        auto *content = new QWidget;
        content->setFixedSize(180, 900);
        area.setWidget(content);
        area.resize(200, 300);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QScrollBar *bar = area.verticalScrollBar();
        QVERIFY(bar->isVisible());
        QVERIFY2(bar->width() <= 10, qPrintable(QString::number(bar->width())));

        const QImage picture = area.grab().toImage();
        const QRect shown = QRect(bar->mapTo(&area, QPoint(0, 0)), bar->size());
        // The thumb starts at the top: its middle is ink, the bar's far end
        // (where an arrow would be) is the chassis.
        const QPoint thumb(shown.center().x(), shown.top() + 20);
        const QColor ink = picture.pixelColor(thumb);
        const QColor chassis = picture.pixelColor(shown.center().x(), shown.bottom() - 3);
        QVERIFY2(close(chassis, Hardware::chassis(), 2), qPrintable(chassis.name()));
        QVERIFY2(contrast(ink, chassis) >= 3, qPrintable(QStringLiteral("%1 on %2").arg(ink.name(), chassis.name())));
        // The thumb is round at its ends and keeps off the bar's sides.
        QVERIFY(close(picture.pixelColor(shown.left(), thumb.y()), Hardware::chassis(), 2));
        QVERIFY(close(picture.pixelColor(shown.left() + 2, shown.top() + 2), Hardware::chassis(), 24));
    }

    // The focus ring alone shows the focus: where Fusion draws a focus
    // rectangle inside a control (around a check box's label), the style
    // draws none, so the label looks the same with the keyboard's focus.
    void noFocusRectangleInsideTheRing()
    {
        QCheckBox box(QStringLiteral("Shuffle"));
        box.resize(box.sizeHint());
        const QStyle *style = QApplication::style();
        QStyleOptionButton option;
        option.initFrom(&box);
        option.text = box.text();
        option.state = QStyle::State_Enabled | QStyle::State_Off;
        auto draw = [&](QStyle::State focus) {
            QStyleOptionButton drawn = option;
            drawn.state |= focus;
            QImage canvas(box.size(), QImage::Format_ARGB32);
            canvas.fill(Qt::white);
            QPainter painter(&canvas);
            style->drawControl(QStyle::CE_CheckBox, &drawn, &painter, &box);
            return canvas;
        };
        const QRect indicator = style->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
        const QRect label(indicator.right() + 1, 0, box.width() - indicator.right() - 1, box.height());
        const QImage plain = draw({}).copy(label);
        QVERIFY2(darkest(plain, plain.rect()) < 110, "the label is drawn");
        QCOMPARE(draw(QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange).copy(label), plain);
    }
};

QTEST_MAIN(KitStyleTest)
#include "tst_kit_style.moc"
