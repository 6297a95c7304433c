/*
 * Breaks a plain text into a limited number of lines, elides the last and paints them one by one.
 * layOut() does the breaking and keeps its last four results; heightForWidth() asks it with the
 * full line limit, while painting and the tool tip go through shown(), which lowers the limit to
 * the lines the current height holds. Results are found again by width and line limit alone, so a
 * change of text or font must call forgetLayout() first, or old lines would be shown.
 */
#include "LookKit/ClampedLabel.h"

#include "LookKit/Accessibility.h"

#include "Platform/LookBasics.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QHelpEvent>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>

#include <cmath>

ClampedLabel::ClampedLabel(const QFont &font, const QColor &color, int maxLines, QWidget *parent)
    : QWidget(parent), m_color(color), m_maxLines(qMax(1, maxLines))
{
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    Accessibility::setStaticText(this);
}

void ClampedLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    forgetLayout();
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ClampedLabel::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void ClampedLabel::setMaxLines(int lines)
{
    // Raised to 1 before the comparison, so 0 on a one-line label counts as no change.
    lines = qMax(1, lines);
    if (lines == m_maxLines)
        return;
    m_maxLines = lines;
    forgetLayout();
    updateGeometry();
    update();
}

void ClampedLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    // Only paintEvent() uses the alignment, so lines and sizes stay valid.
    update();
}

void ClampedLabel::forgetLayout()
{
    m_laidOut = {};
    m_naturalWidth = -1;
}

QStringList ClampedLabel::layoutLines(int width) const { return layOut(width, m_maxLines).lines; }

ClampedLabel::LaidOut ClampedLabel::layOut(int width, int maxLines) const
{
    // An unused slot has maxLines 0 and callers ask for at least 1, so it matches no request,
    // whatever the width.
    for (const LaidOut &laidOut : m_laidOut) {
        if (laidOut.width == width && laidOut.maxLines == maxLines)
            return laidOut;
    }
    LaidOut result{width, maxLines, {}, false};
    // No lines, and nothing stored; heightForWidth() still counts one line.
    if (m_text.isEmpty() || width <= 0)
        return result;
    // Line breaks of the text count; tabs and other controls show as spaces.
    QString text = m_text;
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    // Must come before the lone "\r" is replaced, or each "\r\n" would make two line breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // QTextLayout breaks a line at this character, not at "\n".
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);

    const QFontMetricsF metrics(font());
    QStringList &lines = result.lines;
    QTextLayout layout(text, font());
    QTextOption option;
    // A word wider than the label breaks inside instead of running out of it.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width settles where this line ends, and so its textLength() and the start of the
        // next one.
        line.setLineWidth(width);
        if (lines.size() == maxLines - 1) {
            // The last allowed line takes the rest, elided.
            const QString rest = text.mid(line.textStart());
            const qsizetype lineBreak = rest.indexOf(QChar::LineSeparator);
            if (lineBreak < 0) {
                // Trimmed before the comparison below, so spaces at the end do not count as a cut.
                const QString whole = rest.trimmed();
                lines.append(metrics.elidedText(whole, Qt::ElideRight, width));
                result.cut = lines.last() != whole;
            } else {
                // More lines follow: the last shown one ends in "…" either way.
                const QString shown = rest.left(lineBreak).trimmed() + QStringLiteral("…");
                lines.append(metrics.horizontalAdvance(shown) <= width
                                 ? shown
                                 : metrics.elidedText(rest.left(lineBreak).trimmed(), Qt::ElideRight, width));
                // Text after the break is left out even if this line fits: "One\nTwo" on one line,
                // with room, gives "One…".
                result.cut = true;
            }
            break;
        }
        // The line's length can take in its separator and the spaces it wrapped at; neither is
        // drawn.
        lines.append(text.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator).trimmed());
    }
    layout.endLayout();
    // The slots are filled in a ring, 0 to 3 and back to 0, so the oldest result goes first.
    m_laidOut[m_nextLaidOut] = result;
    m_nextLaidOut = (m_nextLaidOut + 1) % m_laidOut.size();
    return result;
}

int ClampedLabel::heightForWidth(int width) const
{
    const QFontMetricsF metrics(font());
    const QMargins margins = contentsMargins();
    // One line at most is always one line high: no layout needed.
    const int lines =
        m_maxLines == 1 ? 1 : qMax(1, int(layoutLines(width - margins.left() - margins.right()).size()));
    // Rounded up once, after multiplying: 3 lines of 17.2 need 52, not 3 times 18.
    return int(std::ceil(lines * metrics.lineSpacing())) + margins.top() + margins.bottom();
}

QSize ClampedLabel::sizeHint() const
{
    const QFontMetricsF metrics(font());
    if (m_naturalWidth < 0) {
        // Measured as the lines are laid out (kerning and all), which can
        // be a little wider than the font metrics' advance: a text given
        // its natural width must stay on one line.
        QString oneLine = m_text;
        oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
        QTextLayout layout(oneLine, font());
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid())
            line.setLineWidth(1e6);
        layout.endLayout();
        // The larger of both measures, since layOut() wraps by the text layout but elides by the
        // font metrics: 80.2 and 79.9 give 81.
        m_naturalWidth = int(std::ceil(std::max(line.isValid() ? line.naturalTextWidth() : 0.0,
            metrics.horizontalAdvance(oneLine))));
    }
    return QSize(m_naturalWidth, int(std::ceil(metrics.lineSpacing()))).grownBy(contentsMargins());
}

QSize ClampedLabel::minimumSizeHint() const
{
    const QFontMetricsF metrics(font());
    const QSize least(int(std::ceil(metrics.horizontalAdvance(QStringLiteral("…")))), int(std::ceil(metrics.lineSpacing())));
    return least.grownBy(contentsMargins());
}

qreal ClampedLabel::firstGlyphsEnd() const
{
    // A line's glyphs sit in the middle of its line spacing.
    const QFontMetricsF metrics(font());
    // With a line spacing of 20 and glyphs 16 high, 2 lie above them and they end at 18.
    return (metrics.lineSpacing() + metrics.height()) / 2;
}

int ClampedLabel::oneLineHeight() const
{
    const QMargins margins = contentsMargins();
    // The half pixel let go here is the one shown() allows, so a label of this height holds its
    // first line.
    return int(std::ceil(firstGlyphsEnd() - 0.5)) + margins.top() + margins.bottom();
}

ClampedLabel::LaidOut ClampedLabel::shown() const
{
    // The lines whose glyphs the height holds whole (a line's glyphs sit in
    // the middle of its line spacing), at least one.
    const QFontMetricsF metrics(font());
    const QRect room = contentsRect();
    // With spacing 20 and first glyphs ending at 18, the second line's end at 38: a height of 38
    // gives 1 + floor(20.5 / 20) = 2 lines, 37 gives 1.
    const int fit = std::max(1, 1 + int(std::floor((room.height() + 0.5 - firstGlyphsEnd()) / metrics.lineSpacing())));
    return layOut(room.width(), std::min(m_maxLines, fit));
}

bool ClampedLabel::event(QEvent *event)
{
    // A cut text shows whole in a tool tip, as plain text; otherwise the
    // tool tip is the widget's own, or its parent's.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && !m_text.isEmpty() && shown().cut) {
        // QToolTip would read text that looks like markup as rich text, hence the conversion.
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), Qt::convertFromPlainText(m_text), this);
        return true;
    }
    return QWidget::event(event);
}

void ClampedLabel::paintEvent(QPaintEvent *)
{
    const QFontMetricsF metrics(font());
    const LaidOut laidOut = shown();
    const QStringList &lines = laidOut.lines;
    if (lines.isEmpty())
        return;
    if (laidOut.cut)
        LookBasics::noteCut(this, m_text);
    QPainter painter(this);
    painter.setPen(m_color);
    painter.setFont(font());
    const QRect room = contentsRect();
    const qreal lineHeight = metrics.lineSpacing();
    // This can exceed the room by the blank part of the spacing: two lines of 20 in a height of
    // 38, centred, start at -1, and their glyphs still fit.
    const qreal total = lines.size() * lineHeight;
    qreal y = room.top();
    if (m_alignment & Qt::AlignVCenter)
        y += (room.height() - total) / 2;
    else if (m_alignment & Qt::AlignBottom)
        y += room.height() - total;
    // The vertical part is already in y; within its own strip each line is centred.
    const Qt::Alignment horizontal = m_alignment & Qt::AlignHorizontal_Mask;
    for (const QString &line : lines) {
        painter.drawText(QRectF(room.left(), y, room.width(), lineHeight), int(horizontal | Qt::AlignVCenter) | Qt::TextSingleLine,
            line);
        y += lineHeight;
    }
}

void ClampedLabel::changeEvent(QEvent *event)
{
    // Stored lines and widths were measured in the old font.
    if (event->type() == QEvent::FontChange) {
        forgetLayout();
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

// Apply it once, where the text is handed over: "R&B" becomes "R&&B", but a second pass makes
// "R&&&&B", which shows as "R&&B".
QString menuSafeText(const QString &text)
{
    QString result = text;
    result.replace(QLatin1Char('&'), QLatin1String("&&"));
    return result;
}
