/*
 * Provides the fonts, labels and small widgets of the news screen: rows for saved schedules,
 * weekday chips with the grid that wraps them, and a button pair that stacks when space is short.
 * Rows and chips keep a copy of what they display, which the owner pushes in through show() and
 * setSelectedDay(); pressing is left to their button base. Their wording comes from static helpers
 * of NewsScheduleView, whose header only forward-declares these classes, so the include runs one
 * way. Both containers pick their arrangement from their width on each resize.
 */
#pragma once

// The pieces the news screen and its editor are built from.
#include "LookKit/Accessibility.h"
#include "LookKit/FocusRing.h"
#include "LookKit/Hardware.h"
#include "LookKit/KitButton.h"
#include "LookKit/LookKit.h"
#include "LookKit/ViewLabels.h"
#include "News/NewsSchedule.h"
#include "News/Views/NewsScheduleView.h"
#include "Platform/Icons.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <vector>

namespace NewsLook {

// The platform's text styles at the sizes of the desktop this screen
// comes from.
enum class TextStyle { title2, headline, subheadline, footnote, caption };
// Headline is bold whatever weight is passed; the other styles honour the argument. Footnote and
// caption give the same font.
inline QFont textFont(TextStyle style, QFont::Weight weight = QFont::Normal)
{
    switch (style) {
    case TextStyle::title2:
        return LookKit::font(17, weight);
    case TextStyle::headline:
        return LookKit::font(13, QFont::Bold);
    case TextStyle::subheadline:
        return LookKit::font(11, weight);
    case TextStyle::footnote:
        return LookKit::font(10, weight);
    case TextStyle::caption:
        return LookKit::font(10, weight);
    }
    // Reached only by a value outside the enumerators, since each of those returns above.
    return LookKit::font(13, weight);
}

inline QColor secondary() { return Hardware::ink(0.55); }
// The platform's red: failures and the destructive action.
inline QColor destructive() { return QColor::fromRgbF(0.86, 0.16, 0.16); }

// Lowers the rest of each word as well, so "US news" becomes "Us News". Repeated spaces survive,
// because the empty words between them are kept and joined again.
inline QString titleCase(const QString &text)
{
    QStringList words = text.split(QLatin1Char(' '));
    for (QString &word : words) {
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    }
    return words.join(QLatin1Char(' '));
}

inline const QString legacyLabel = QStringLiteral("Weekly podcast · In design");
inline const QString bilingual = QStringLiteral("bilingual");

// The match is exact and case-sensitive: "bilingual" gives the fixed label, while "Bilingual"
// would just be title-cased.
inline QString languageLabel(const QString &language)
{
    return language == bilingual ? legacyLabel : titleCase(language);
}

} // namespace NewsLook


namespace NewsViewParts {
using namespace NewsLook;

// One saved schedule: its state symbol, time and room, language, category
// and state, on a rounded background that marks the schedule being edited.
class ScheduleRow : public KitButton {
public:
    explicit ScheduleRow(QWidget *parent) : KitButton(parent)
    {
        FocusRing::setShape(this, FocusRing::Shape::Rounded, 12);
        auto *row = new QHBoxLayout(this);
        // 12 inside its edge, the ring's room included.
        const int inset = 12 - FocusRing::padding;
        row->setContentsMargins(inset, inset, inset, inset);
        row->setSpacing(12);
        m_symbol = new QLabel(this);
        // Mouse events pass through the symbol, and through both text labels below, so a press on
        // them reaches the row and counts as a press of the button.
        m_symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(m_symbol, 0, Qt::AlignVCenter);
        auto *lines = new QVBoxLayout;
        lines->setSpacing(4);
        m_first = plainTextLabel(QString(), textFont(TextStyle::subheadline, QFont::Medium), Hardware::ink(), this);
        m_second = plainTextLabel(QString(), textFont(TextStyle::caption), secondary(), this);
        for (QLabel *label : {m_first, m_second}) {
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            lines->addWidget(label);
        }
        row->addLayout(lines, 1);
        row->addWidget(symbolLabel(QStringLiteral("chevron.right"), Hardware::ink(0.5), 10, this), 0, Qt::AlignVCenter);
    }

    // Fills the row and can be called again to refresh it. The name hides QWidget::show() on a
    // ScheduleRow, so use setVisible(true) to make one visible.
    void show(const NewsSchedule &schedule, const QString &first, bool highlighted)
    {
        this->schedule = schedule;
        const qreal side = LookKit::symbolSize(13);
        m_symbol->setPixmap(Icons::pixmap(schedule.enabled ? QStringLiteral("alarm") : QStringLiteral("pause.circle"),
            Hardware::ink(), side, devicePixelRatioF()));
        m_symbol->setFixedSize(int(side), int(side));
        m_first->setText(first);
        m_second->setText(NewsScheduleView::rowDetail(schedule));
        // Reads the second line back from its label, so it has to follow the setText() calls;
        // otherwise the accessible name would describe the previous schedule.
        setAccessibleName(first + QStringLiteral(", ") + m_second->text());
        // The labels repaint themselves when their text changes; only the background, drawn in
        // paintEvent(), needs an explicit update.
        if (m_highlighted != highlighted) {
            m_highlighted = highlighted;
            update();
        }
    }
    QString firstLine() const { return m_first->text(); }
    bool highlighted() const { return m_highlighted; }
    // The content sits in child labels rather than in the button's own text, so the layout
    // supplies the size, margins included.
    QSize sizeHint() const override { return layout()->totalSizeHint(); }

    // Copy of the schedule last passed to show(), default-constructed until then.
    NewsSchedule schedule;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Dims the background only: the labels are child widgets and paint themselves with their
        // own painters.
        painter.setOpacity(isEnabled() ? 1.0 : 0.5);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(shape, Hardware::ink(m_highlighted ? 0.08 : 0.04));
    }

private:
    QLabel *m_symbol;
    QLabel *m_first;
    QLabel *m_second;
    bool m_highlighted = false;
};

// One weekday of the repeat section.
class DayChip : public KitButton {
public:
    DayChip(int day, QWidget *parent) : KitButton(parent), day(day)
    {
        setText(NewsScheduleView::weekdayName(day, false));
        setFont(textFont(TextStyle::caption, QFont::Medium));
        setMinimumHeight(44);
        FocusRing::setShape(this, FocusRing::Shape::Rounded, 10);
        Accessibility::describe(this, QStringLiteral("newsDay-%1").arg(day), NewsScheduleView::weekdayName(day, true));
    }
    void setSelectedDay(bool selected)
    {
        // Set before the early return on purpose: a new chip already has m_selected false, so a
        // first call with false would otherwise leave its accessible value unset.
        Accessibility::setValue(this, selected ? QStringLiteral("Selected") : QStringLiteral("Off"));
        Accessibility::setSelected(this, selected);
        if (m_selected == selected)
            return;
        m_selected = selected;
        update();
    }
    bool selectedDay() const { return m_selected; }
    QSize sizeHint() const override { return QSize(56, 44); }

    // Numbered as weekdayName() expects, with 0 for Sunday; it also ends the accessibility
    // identifier, as in "newsDay-0".
    const int day;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Disabled takes precedence over pressed.
        painter.setOpacity(!isEnabled() ? 0.4 : isDown() ? 0.55 : 1.0);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(shape, m_selected ? Hardware::ink() : Hardware::ink(0.06));
        painter.setPen(m_selected ? QColor(Qt::white) : Hardware::ink());
        painter.setFont(font());
        LookKit::paintText(painter, this, QRectF(rect()), Qt::AlignCenter, text());
    }

private:
    bool m_selected = false;
};

// The day chips in as many columns of at least 44 points as the width
// allows, 8 points apart: all seven on one row at the screen's width.
class DayChipGrid : public QWidget {
public:
    explicit DayChipGrid(QWidget *parent) : QWidget(parent)
    {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // Stores the pointer without reparenting or placing the chip. The chip should already be a
    // child of this grid, as its geometry is set in grid coordinates, and it gets its place at the
    // next resize.
    void add(DayChip *chip) { m_chips.push_back(chip); }

    // n columns need n * 44 + (n - 1) * 8, so adding one gap to the width allows a plain division
    // by 52. Width 356 gives 364 / 52 = 7, width 355 gives 6. The floor of 1 covers very narrow
    // widths.
    static int columns(int width) { return std::max(1, (width + spacing) / (minimumWidth + spacing)); }
    int columnCount() const { return std::min(int(m_chips.size()), columns(width())); }
    bool hasHeightForWidth() const override { return true; }
    // Rounds the row count up: at width 300 there are 5 columns, so 7 chips take (7 + 4) / 5 = 2
    // rows and 2 * 44 + 8 = 96 in height. With no chips the height is 0. Row height and gap must
    // match those in resizeEvent(), or chips would be cut off.
    int heightForWidth(int width) const override
    {
        const int perRow = std::min(int(m_chips.size()), columns(width));
        const int rows = perRow == 0 ? 0 : (int(m_chips.size()) + perRow - 1) / perRow;
        return rows * 44 + std::max(0, rows - 1) * spacing;
    }
    QSize sizeHint() const override { return QSize(7 * (minimumWidth + spacing), heightForWidth(7 * (minimumWidth + spacing))); }
    QSize minimumSizeHint() const override { return QSize(minimumWidth, 44); }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // columnCount() is 0 while the grid is empty, and the next line divides by this.
        const int perRow = std::max(1, columnCount());
        // Whole-pixel division leaves any remainder at the right edge: at width 300, five chips of
        // 53 with four gaps fill 297. The sixth chip then starts the second row at y 52.
        const int chipWidth = (width() - (perRow - 1) * spacing) / perRow;
        for (size_t i = 0; i < m_chips.size(); ++i) {
            const int row = int(i) / perRow;
            const int column = int(i) % perRow;
            m_chips[i]->setGeometry(column * (chipWidth + spacing), row * (44 + spacing), chipWidth, 44);
        }
    }

private:
    static constexpr int minimumWidth = 44;
    static constexpr int spacing = 8;
    std::vector<DayChip *> m_chips;
};

// Save and Play now side by side when they fit, else stacked.
class ButtonRow : public QWidget {
public:
    // Adding the buttons to this widget's layout makes them its children, so the row deletes them
    // with itself. The closing stretch takes up the spare space and keeps them together at the
    // start in either direction.
    ButtonRow(QWidget *first, QWidget *second, QWidget *parent) : QWidget(parent), m_first(first), m_second(second)
    {
        m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(12);
        m_layout->addWidget(first, 0, Qt::AlignLeft);
        m_layout->addWidget(second, 0, Qt::AlignLeft);
        m_layout->addStretch(1);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // The 12 repeats the layout spacing and must change with it. Hints of 100 and 120 need
        // 232; at 231 the buttons stack. Only width is tested, so the extra height of stacking
        // cannot flip the choice back.
        const bool fits = m_first->sizeHint().width() + 12 + m_second->sizeHint().width() <= width();
        m_layout->setDirection(fits ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    }

private:
    QWidget *m_first;
    QWidget *m_second;
    QBoxLayout *m_layout;
};

} // namespace NewsViewParts
