#include "Widget/RoomWidgetView.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

namespace {
constexpr int padding = 16;

QLabel *oneLine(const QString &text, const QFont &font, int width, const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setText(QFontMetrics(font).elidedText(text, Qt::ElideRight, width));
    label->setAccessibleName(text);
    return label;
}

QFont captionFont(QWidget *widget, bool medium = false)
{
    QFont font = widget->font();
    font.setPointSizeF(10);
    if (medium)
        font.setWeight(QFont::Medium);
    return font;
}
} // namespace

RoomWidgetView::RoomWidgetView(const RoomEntry &entry, Family family, QWidget *parent)
    : QWidget(parent), m_entry(entry)
{
    setObjectName(QStringLiteral("roomWidget"));
    setFixedSize(familySize(family));
    setCursor(Qt::PointingHandCursor);
    const ControllerWidgetSnapshot &record = entry.snapshot;
    const int width = familySize(family).width() - 2 * padding;

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(padding, padding, padding, padding);
    stack->setSpacing(10);

    auto *header = new QHBoxLayout;
    QLabel *room = oneLine(record.room, captionFont(this, true), width - 24, QStringLiteral("room"), this);
    room->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 0.55);"));
    header->addWidget(room);
    header->addStretch(1);
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("playingBar"));
    bar->setAccessibleName(record.playing ? QStringLiteral("Playing") : QStringLiteral("Not playing"));
    bar->setFixedSize(12, 4);
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(record.playing ? QStringLiteral("background: rgb(52, 199, 89); border-radius: 2px;")
                                      : QStringLiteral("background: rgba(128, 128, 128, 0.3); border-radius: 2px;"));
    header->addWidget(bar);
    stack->addLayout(header);

    QFont headline = font();
    headline.setPointSizeF(12);
    headline.setWeight(QFont::DemiBold);
    auto *title = new QLabel(this);
    title->setObjectName(QStringLiteral("title"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(headline);
    title->setText(cutToLines(record.title, headline, width, 2));
    title->setAccessibleName(record.title);
    stack->addWidget(title);

    QLabel *artist = oneLine(record.artist, captionFont(this), width, QStringLiteral("artist"), this);
    artist->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 0.55);"));
    stack->addWidget(artist);
    stack->addStretch(1);

    auto *links = new QHBoxLayout;
    if (family == Family::Medium && !record.picks.isEmpty()) {
        const int chipWidth = (width - 2 * 6) / 3 - 16;
        for (const ControllerWidgetSnapshot::Pick &pick : record.picks.mid(0, 3)) {
            auto *chip = new QPushButton(this);
            chip->setObjectName(QStringLiteral("pick"));
            chip->setFont(captionFont(this));
            chip->setText(QFontMetrics(chip->font()).elidedText(QStringLiteral("▶ ") + pick.name, Qt::ElideRight, chipWidth));
            chip->setAccessibleName(QStringLiteral("Open Roomwright and play ") + pick.name);
            chip->setStyleSheet(QStringLiteral("QPushButton { padding: 8px; border: none; border-radius: 12px;"
                                               " background: rgba(0, 0, 0, 0.06); color: black; }"));
            const QUrl link = favoriteLink(pick.id);
            connect(chip, &QPushButton::clicked, this, [this, link] { emit linkActivated(link); });
            links->addWidget(chip);
        }
    } else {
        auto *open = new QPushButton(QStringLiteral("Open controller ↗"), this);
        open->setObjectName(QStringLiteral("openController"));
        open->setAccessibleName(QStringLiteral("Open controller"));
        open->setFont(captionFont(this));
        open->setFlat(true);
        open->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; color: rgb(0, 122, 255); }"));
        connect(open, &QPushButton::clicked, this, [this] { emit linkActivated(controllerLink()); });
        links->addWidget(open);
    }
    links->addStretch(1);
    stack->addLayout(links);

    if (record.updated != ControllerWidgetSnapshot::distantPast()) {
        QFont small = font();
        small.setPointSizeF(9);
        m_updated = new QLabel(this);
        m_updated->setObjectName(QStringLiteral("updated"));
        m_updated->setTextFormat(Qt::PlainText);
        m_updated->setFont(small);
        m_updated->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 0.3);"));
        stack->addWidget(m_updated);
        setNow(entry.date);
    }
}

QSize RoomWidgetView::familySize(Family family)
{
    return family == Family::Small ? QSize(170, 170) : QSize(364, 170);
}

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
        line.setLineWidth(width);
        if (shown.size() == lines - 1) {
            // The last line shown takes the rest of the text, elided.
            const QString rest = text.mid(line.textStart()).simplified();
            shown.append(QFontMetrics(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        shown.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return shown.join(QLatin1Char('\n'));
}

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
    m_pressedAt.reset();
    if (click)
        emit linkActivated(controllerLink());
    QWidget::mouseReleaseEvent(event);
}

void RoomWidgetView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0.97f, 0.97f, 0.96f));
    painter.drawRoundedRect(rect(), 20, 20);
}
