/*
 * Builds the widget's face once, in the constructor, from a copy of one entry, at a fixed size for
 * its family. Text is cut to its pixel width before a label or chip gets it, while the accessible
 * name keeps the whole text. Afterwards only the relative-time line changes, through setNow.
 * Chips, the controller link and a click elsewhere on the face all end in linkActivated; the view
 * opens nothing itself. The static helpers work from their arguments alone.
 */
#include "Widget/RoomWidgetView.h"

#include "Platform/LookBasics.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

namespace {
constexpr int padding = 16;
constexpr int chipPadding = 8;
constexpr int chipSpacing = 8;

// The look of the application: its fonts and colours.
QColor secondary() { return LookBasics::withOpacity(LookBasics::ink(), 0.55); }
QColor tertiary() { return LookBasics::withOpacity(LookBasics::ink(), 0.3); }
QFont caption(QFont::Weight weight = QFont::Normal) { return LookBasics::font(12, weight); }

// Changes a copy of the widget's palette so that its other roles stay as they are. Both text roles
// are set, so the colour holds for labels and for buttons.
void setTextColour(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

// The text is elided here, once, for `width`; the label does not cut it again if its size changes.
QLabel *oneLine(const QString &text, const QFont &font, int width, const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    // Plain text keeps a name that looks like markup literal; a label's default format would guess
    // and might render it as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setText(QFontMetrics(font).elidedText(text, Qt::ElideRight, width));
    label->setAccessibleName(text);
    return label;
}

// A link of the widget: its text on a capsule (a chip) or bare. Like the
// desktop's widgets it takes no keyboard focus (the host's window never
// does): it is clicked, or invoked through accessibility.
QPushButton *linkButton(const QString &text, const QFont &font, const QColor &colour, bool capsule, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFont(font);
    button->setFocusPolicy(Qt::NoFocus);
    // The height of a capsule: one line of text with padding above and below. Half of it as corner
    // radius makes the ends round, so a font 15 pixels high gives 31 and a radius of 15.
    const int height = QFontMetrics(font).height() + 2 * chipPadding;
    // HexArgb carries the opacity into the style sheet. The text colour below goes through plain
    // name(), which drops alpha, so a translucent `colour` would come out opaque.
    const QString fill = capsule ? LookBasics::withOpacity(LookBasics::ink(), 0.06).name(QColor::HexArgb)
                                 : QStringLiteral("transparent");
    button->setStyleSheet(QStringLiteral("QPushButton { padding: %1px; border: none; border-radius: %2px;"
                                         " background: %3; color: %4; text-align: %5; }")
                              .arg(capsule ? chipPadding : 0)
                              .arg(capsule ? height / 2 : 0)
                              .arg(fill, colour.name(), capsule ? QStringLiteral("center") : QStringLiteral("left")));
    return button;
}
} // namespace

RoomWidgetView::RoomWidgetView(const RoomEntry &entry, Family family, QWidget *parent)
    : QWidget(parent), m_entry(entry)
{
    setObjectName(QStringLiteral("roomWidget"));
    setFixedSize(familySize(family));
    setCursor(Qt::PointingHandCursor);
    setFont(caption());
    // The children inherit this palette, so a label that sets no colour of its own, like the
    // title, is drawn in ink.
    setTextColour(this, LookBasics::ink());
    const ControllerWidgetSnapshot &record = entry.snapshot;
    // The width left for text: 170 - 32 = 138 pixels in the small family, 364 - 32 = 332 in the
    // medium one.
    const int width = familySize(family).width() - 2 * padding;

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(padding, padding, padding, padding);
    stack->setSpacing(10);

    auto *header = new QHBoxLayout;
    // The 24 pixels held back are the bar's 12 and another 12 for the gap before it.
    QLabel *room = oneLine(record.room, caption(QFont::Medium), width - 24, QStringLiteral("room"), this);
    setTextColour(room, secondary());
    header->addWidget(room);
    header->addStretch(1);
    // A label, so that a screen reader reads it as one.
    auto *bar = new QLabel(this);
    bar->setObjectName(QStringLiteral("playingBar"));
    bar->setAccessibleName(record.playing ? QStringLiteral("Playing") : QStringLiteral("Not playing"));
    bar->setFixedSize(12, 4);
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(record.playing ? QStringLiteral("background: rgb(52, 199, 89); border-radius: 2px;")
                                      : QStringLiteral("background: rgba(128, 128, 128, 0.3); border-radius: 2px;"));
    header->addWidget(bar);
    stack->addLayout(header);

    const QFont headline = LookBasics::font(15, QFont::DemiBold);
    auto *title = new QLabel(this);
    title->setObjectName(QStringLiteral("title"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(headline);
    // The label does not wrap by itself, so the "\n" put in by cutToLines is what makes the second
    // line.
    title->setText(cutToLines(record.title, headline, width, 2));
    title->setAccessibleName(record.title);
    stack->addWidget(title);

    QLabel *artist = oneLine(record.artist, caption(), width, QStringLiteral("artist"), this);
    setTextColour(artist, secondary());
    stack->addWidget(artist);
    // Takes the spare height, which keeps the links and the time line at the bottom whatever the
    // title needs.
    stack->addStretch(1);

    auto *links = new QHBoxLayout;
    links->setSpacing(chipSpacing);
    // The small family, and a medium one without picks, get the controller link instead of chips.
    if (family == Family::Medium && !record.picks.isEmpty()) {
        const QList<ControllerWidgetSnapshot::Pick> shown = record.picks.mid(0, 3);
        const QFontMetrics metrics(caption());
        // Whole widths: the text, the padding on both sides and one spare pixel. A text of 60
        // gives 77, and taking the padding off again leaves 61, so a chip at its whole width is
        // not elided.
        QList<int> natural;
        for (const ControllerWidgetSnapshot::Pick &pick : shown)
            natural.append(metrics.horizontalAdvance(QStringLiteral("▶ ") + pick.name) + 2 * chipPadding + 1);
        // The gaps between chips are taken off first: three chips share 332 - 2 * 8 = 316 pixels.
        const QList<int> widths = chipWidths(natural, width - chipSpacing * int(shown.size() - 1));
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const ControllerWidgetSnapshot::Pick &pick = shown.at(i);
            const QString text = metrics.elidedText(QStringLiteral("▶ ") + pick.name, Qt::ElideRight,
                widths.at(i) - 2 * chipPadding);
            QPushButton *chip = linkButton(text, caption(), LookBasics::ink(), true, this);
            chip->setObjectName(QStringLiteral("pick"));
            chip->setFixedWidth(widths.at(i));
            chip->setAccessibleName(QStringLiteral("Open Roomwright and play ") + pick.name);
            // Captured by value, because `pick` refers into a local list that is gone when the
            // chip is clicked.
            const QUrl link = favoriteLink(pick.id);
            connect(chip, &QPushButton::clicked, this, [this, link] { emit linkActivated(link); });
            links->addWidget(chip);
        }
    } else {
        QPushButton *open = linkButton(QStringLiteral("Open controller ↗"), caption(QFont::Medium),
            LookBasics::orange(), false, this);
        open->setObjectName(QStringLiteral("openController"));
        open->setAccessibleName(QStringLiteral("Open controller"));
        connect(open, &QPushButton::clicked, this, [this] { emit linkActivated(controllerLink()); });
        links->addWidget(open);
    }
    links->addStretch(1);
    stack->addLayout(links);

    // A record dated distantPast gets no time line; m_updated then stays null and setNow does
    // nothing.
    if (record.updated != ControllerWidgetSnapshot::distantPast()) {
        m_updated = new QLabel(this);
        m_updated->setObjectName(QStringLiteral("updated"));
        m_updated->setTextFormat(Qt::PlainText);
        m_updated->setFont(LookBasics::font(9));
        setTextColour(m_updated, tertiary());
        stack->addWidget(m_updated);
        // The first text is measured from the entry's own date, not from the clock.
        setNow(entry.date);
    }
}

// With {50, 200, 120} in 316 pixels, 50 is below the share of 105 and stays; 120 is below the new
// share of 133 and stays; the last chip gets the remaining 146. The result is {50, 146, 120}.
QList<int> RoomWidgetView::chipWidths(const QList<int> &natural, int available)
{
    // Narrow chips keep their whole width; the room they leave is shared
    // out evenly among the wider ones, which are cut to it.
    QList<qsizetype> order(natural.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts indices, not widths, so each result lands at its chip's own place. The narrow chips
    // must come first, since what they leave raises the share of the wider ones.
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return natural.at(a) < natural.at(b); });
    QList<int> widths(natural.size());
    int left = std::max(available, 0);
    qsizetype remaining = natural.size();
    for (qsizetype index : order) {
        // `remaining` is at least 1 here, because it starts at the number of chips and drops by
        // one a pass. Pixels lost in the division stay in `left`: three chips of 200 in 316 get
        // 105, 105 and 106.
        const int share = int(left / remaining);
        widths[index] = std::min(natural.at(index), share);
        left -= widths.at(index);
        --remaining;
    }
    return widths;
}

QSize RoomWidgetView::familySize(Family family)
{
    return family == Family::Small ? QSize(170, 170) : QSize(364, 170);
}

// Lets QTextLayout find the line breaks and copies each line out of `text`. `lines` must be at
// least 1, or the test for the last line never matches and nothing is cut.
QString RoomWidgetView::cutToLines(const QString &text, const QFont &font, int width, int lines)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList shown;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width decides how much text the line takes, so it must be set before the line's
        // length is read or the next line is created.
        line.setLineWidth(width);
        if (shown.size() == lines - 1) {
            // The last line shown takes the rest of the text, elided.
            const QString rest = text.mid(line.textStart()).simplified();
            // simplified() turns line breaks within the rest into spaces, so that it stays a
            // single line.
            shown.append(QFontMetrics(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        shown.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return shown.join(QLatin1Char('\n'));
}

// Units are rounded down: 3599 seconds are "59 min ago" and 3600 are "1 hr ago". A record up to 59
// seconds ahead of `now` still reads "now"; from 60 on it is "in the future".
QString RoomWidgetView::relativeText(const QDateTime &updated, const QDateTime &now)
{
    const qint64 seconds = updated.secsTo(now);
    if (seconds < 60)
        return seconds < -59 ? QStringLiteral("in the future") : QStringLiteral("now");
    if (seconds < 3600)
        return QStringLiteral("%1 min ago").arg(seconds / 60);
    if (seconds < 86400)
        return QStringLiteral("%1 hr ago").arg(seconds / 3600);
    const qint64 days = seconds / 86400;
    return days == 1 ? QStringLiteral("1 day ago") : QStringLiteral("%1 days ago").arg(days);
}

void RoomWidgetView::setNow(const QDateTime &now)
{
    if (m_updated)
        m_updated->setText(relativeText(m_entry.snapshot.updated, now));
}

// Keeps the press in global coordinates, because a drag moves the window along with the pointer
// and the local position would hardly change. A press of another button forgets the earlier one.
void RoomWidgetView::mousePressEvent(QMouseEvent *event)
{
    m_pressedAt = event->button() == Qt::LeftButton ? std::optional<QPointF>(event->globalPosition()) : std::nullopt;
    QWidget::mousePressEvent(event);
}

void RoomWidgetView::mouseReleaseEvent(QMouseEvent *event)
{
    // A click opens the controller; a press that moved was a drag.
    const bool click = event->button() == Qt::LeftButton && m_pressedAt
        && (event->globalPosition() - *m_pressedAt).manhattanLength() < 4;
    // Cleared before the signal, so one press yields at most one click. A move of 2 right and 1
    // down counts 3 and is still a click; 2 and 2 make 4, a drag.
    m_pressedAt.reset();
    if (click)
        emit linkActivated(controllerLink());
    QWidget::mouseReleaseEvent(event);
}

// Paints just the rounded plate; the corners outside it stay unpainted, so whatever lies behind
// the view shows there.
void RoomWidgetView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(LookBasics::chassis());
    painter.drawRoundedRect(rect(), 20, 20);
}
