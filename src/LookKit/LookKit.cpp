/*
 * Puts the application's look in place with one call and draws the single lines of text that
 * controls paint themselves. The family, font and palette lookups pass straight to LookBasics. In
 * DigitText, width() and paint() cut a text the same way, into single digits and runs of other
 * characters, so a size taken from one fits what the other draws. The painting functions use the
 * painter's current font and pen, which the caller sets first.
 */
#include "LookKit/LookKit.h"

#include "LookKit/Accessibility.h"
#include "LookKit/FocusKeeper.h"
#include "LookKit/FocusRing.h"
#include "LookKit/Hardware.h"
#include "LookKit/KitStyle.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace LookKit {

QString family(Design design) { return LookBasics::family(design); }

QFont font(int pixelSize, QFont::Weight weight, Design design) { return LookBasics::font(pixelSize, weight, design); }

// Rounded to whole pixels: 13 points give 15.6, so 16; 9 points give 10.8, so 11.
qreal symbolSize(qreal pointSize) { return std::round(pointSize * 1.2); }

QPalette palette() { return LookBasics::palette(); }

void apply()
{
    // A repeated call keeps the KitStyle already set; QApplication owns the style it is given.
    if (!qobject_cast<KitStyle *>(QApplication::style()))
        QApplication::setStyle(new KitStyle);
    const QPalette light = palette();
    QApplication::setPalette(light);
    // QToolTip keeps a palette and a font of its own, so both are set here besides the
    // application's.
    QToolTip::setPalette(light);
    QFont base = font(13);
    QApplication::setFont(base);
    QToolTip::setFont(font(12));
    FocusRing::install();
    FocusKeeper::install();
    Accessibility::install();
}

qreal paintText(QPainter &painter, QWidget *widget, const QRectF &rect, Qt::Alignment alignment, const QString &text)
{
    const QFontMetricsF metrics(painter.font());
    const QString shown = LookBasics::elide(widget, metrics, text, rect.width());
    painter.drawText(rect, int(alignment) | Qt::TextSingleLine, shown);
    return std::min(rect.width(), metrics.horizontalAdvance(shown));
}

} // namespace LookKit

namespace DigitText {

// Just the ten digits that digitCell() measures; digits of other scripts stay in the runs.
static bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

static qreal digitCell(const QFontMetricsF &metrics)
{
    qreal widest = 0;
    for (char digit = '0'; digit <= '9'; ++digit)
        widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(digit)));
    return widest;
}

// With a cell of 8 and a colon 3 wide, "1:05" measures 8 + 3 + 8 + 8 = 27.
qreal width(const QFont &font, const QString &text)
{
    const QFontMetricsF metrics(font);
    const qreal cell = digitCell(metrics);
    qreal total = 0;
    QString run;
    for (QChar c : text) {
        if (isDigit(c)) {
            total += metrics.horizontalAdvance(run);
            run.clear();
            total += cell;
        } else {
            run.append(c);
        }
    }
    return total + metrics.horizontalAdvance(run);
}

void paint(QPainter &painter, QWidget *widget, const QRectF &rect, Qt::Alignment alignment, const QString &text)
{
    const QFontMetricsF metrics(painter.font());
    const qreal cell = digitCell(metrics);
    const qreal total = width(painter.font(), text);
    if (total > rect.width() + 0.5)
        LookBasics::noteCut(widget, text);
    qreal x = rect.left();
    if (alignment & Qt::AlignHCenter)
        x = rect.center().x() - total / 2;
    else if (alignment & Qt::AlignRight)
        x = rect.right() - total;
    qreal baseline = rect.top() + metrics.ascent();
    // With the centre at 22, ascent 12 and descent 4, the baseline is 26 and the text spans 14 to
    // 30, evenly about the centre.
    if (alignment & Qt::AlignVCenter)
        baseline = rect.center().y() + (metrics.ascent() - metrics.descent()) / 2;
    else if (alignment & Qt::AlignBottom)
        baseline = rect.bottom() - metrics.descent();

    QString run;
    // Draws the pending run and moves x past it; it has to run before each digit and once after
    // the loop, or a run would land out of place or a trailing one be lost.
    auto flush = [&] {
        if (run.isEmpty())
            return;
        painter.drawText(QPointF(x, baseline), run);
        x += metrics.horizontalAdvance(run);
        run.clear();
    };
    for (QChar c : text) {
        if (!isDigit(c)) {
            run.append(c);
            continue;
        }
        flush();
        const qreal advance = metrics.horizontalAdvance(c);
        // The digit is centred in its cell: one 5 wide in a cell of 8 starts 1.5 in, and x still
        // moves on by 8.
        painter.drawText(QPointF(x + (cell - advance) / 2, baseline), QString(c));
        x += cell;
    }
    flush();
}

} // namespace DigitText
