/*
 * Gives the application its look and lays out text whose digits all take the same width. apply
 * installs the style, palette and fonts; font asks family for a name, and family runs resolve once
 * per design and keeps the answer, so a font installed while the program runs is not picked up. In
 * DigitText, width and paint both take the digit width from digitCell and split the text the same
 * way. They must be changed together, or centred and right-aligned text would shift.
 */
#include "Controller/LookKit.h"

#include "Controller/Hardware.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyleFactory>
#include <QToolTip>

#include <algorithm>

namespace LookKit {

// The fallback is returned without checking that it is installed; Qt then substitutes a font of
// its own if need be. The warning appears once per design, because family caches the result.
static QString resolve(const QString &wanted, const QString &fallback)
{
    if (QFontDatabase::families().contains(wanted))
        return wanted;
    qWarning("Font family %s is not installed; using %s", qPrintable(wanted), qPrintable(fallback));
    return fallback;
}

QString family(Design design)
{
    switch (design) {
    case Design::Monospaced: {
        static const QString value = resolve(QStringLiteral("JetBrains Mono"), QStringLiteral("DejaVu Sans Mono"));
        return value;
    }
    case Design::Rounded: {
        static const QString value = resolve(QStringLiteral("Quicksand"), QStringLiteral("DejaVu Sans"));
        return value;
    }
    case Design::Default:
        break;
    }
    static const QString value = resolve(QStringLiteral("Inter"), QStringLiteral("DejaVu Sans"));
    return value;
}

QFont font(int pixelSize, QFont::Weight weight, Design design)
{
    QFont result(family(design));
    // Qt refuses pixel sizes of 0 or less, so 1 is the smallest passed on.
    result.setPixelSize(std::max(1, pixelSize));
    result.setWeight(weight);
    if (design == Design::Monospaced)
        result.setStyleHint(QFont::Monospace);
    return result;
}

// Rounds to a whole number: 15 becomes 18, and 13 gives 15.6 and so 16.
qreal symbolSize(qreal pointSize) { return std::round(pointSize * 1.2); }

QPalette palette()
{
    const QColor ink = Hardware::ink();
    QPalette p;
    p.setColor(QPalette::Window, Hardware::chassis());
    p.setColor(QPalette::WindowText, ink);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, Hardware::chassis());
    p.setColor(QPalette::Text, ink);
    p.setColor(QPalette::Button, Hardware::chassis());
    p.setColor(QPalette::ButtonText, ink);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, Hardware::orange());
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, Qt::white);
    p.setColor(QPalette::ToolTipText, ink);
    p.setColor(QPalette::PlaceholderText, Hardware::ink(0.4));
    p.setColor(QPalette::Link, Hardware::orange());
    p.setColor(QPalette::LinkVisited, Hardware::orange());
    p.setColor(QPalette::Light, Qt::white);
    p.setColor(QPalette::Midlight, QColor::fromRgbF(0.93f, 0.93f, 0.92f));
    p.setColor(QPalette::Mid, QColor::fromRgbF(0.75f, 0.75f, 0.74f));
    p.setColor(QPalette::Dark, QColor::fromRgbF(0.55f, 0.55f, 0.54f));
    p.setColor(QPalette::Shadow, QColor::fromRgbF(0.2f, 0.2f, 0.2f));
    // Must come after the settings above: setColor without a group writes the disabled group too
    // and would undo these fainter inks.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, Hardware::ink(0.35));
    return p;
}

void apply()
{
    // create returns null if the style is not available, and the current style then stays.
    // QApplication takes ownership of the new one.
    if (auto *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    const QPalette light = palette();
    QApplication::setPalette(light);
    // Tooltips have a palette and font of their own, set separately from the application's.
    QToolTip::setPalette(light);
    QFont base = font(13);
    QApplication::setFont(base);
    QToolTip::setFont(font(12));
}

} // namespace LookKit

namespace DigitText {

// Only ASCII digits count, matching the ten that digitCell measures; QChar::isDigit would also
// accept digits of other scripts.
static bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// The widest of the ten digits serves as the cell for all of them, so a running time such as 1:11
// takes as much room as 4:44 and does not jitter.
static qreal digitCell(const QFontMetricsF &metrics)
{
    qreal widest = 0;
    for (char digit = '0'; digit <= '9'; ++digit)
        widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(digit)));
    return widest;
}

qreal width(const QFont &font, const QString &text)
{
    const QFontMetricsF metrics(font);
    const qreal cell = digitCell(metrics);
    // Text between digits is measured as a whole run, which keeps its kerning: "3:45" is three
    // cells plus the advance of ":".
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

void paint(QPainter &painter, const QRectF &rect, Qt::Alignment alignment, const QString &text)
{
    const QFontMetricsF metrics(painter.font());
    const qreal cell = digitCell(metrics);
    const qreal total = width(painter.font(), text);
    // Left and top apply when no other alignment flag is given.
    qreal x = rect.left();
    if (alignment & Qt::AlignHCenter)
        x = rect.center().x() - total / 2;
    else if (alignment & Qt::AlignRight)
        x = rect.right() - total;
    // drawText places text by its baseline. For vertical centring with ascent 12, descent 4 and a
    // centre at 20, the baseline is 24 and the text spans 12 to 28.
    qreal baseline = rect.top() + metrics.ascent();
    if (alignment & Qt::AlignVCenter)
        baseline = rect.center().y() + (metrics.ascent() - metrics.descent()) / 2;
    else if (alignment & Qt::AlignBottom)
        baseline = rect.bottom() - metrics.descent();

    QString run;
    // Draws the collected text and moves x past it, so it has to run before each digit is placed.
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
        // Centres the digit in its cell: an advance of 5 in a cell of 8 starts 1.5 further right.
        painter.drawText(QPointF(x + (cell - advance) / 2, baseline), QString(c));
        x += cell;
    }
    // Draws what follows the last digit, such as the sign in "40%".
    flush();
}

} // namespace DigitText
