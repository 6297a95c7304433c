/*
 * Lays widgets out in rows by hand, without a QLayout. placements() does the row breaking for both
 * heightForWidth() and resizeEvent(), so the height reported and the positions used agree.
 * setChips() deletes the chips that are dropped, adopts the new ones and places them at once.
 */
#include "Library/Views/ChipFlow.h"

#include <algorithm>

ChipFlow::ChipFlow(int spacing, int rowHeight, QWidget *parent)
    : QWidget(parent), m_spacing(spacing), m_rowHeight(rowHeight)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ChipFlow::setChips(const QList<QWidget *> &chips)
{
    for (QWidget *old : std::as_const(m_chips))
        if (!chips.contains(old))
            delete old;
    m_chips = chips;
    for (QWidget *chip : chips) {
        chip->setParent(this);
        chip->show();
    }
    updateGeometry();
    // The size may stay as it was, so no resize event need follow; the handler ignores its
    // argument.
    resizeEvent(nullptr);
}

QList<QRect> ChipFlow::placements(int width) const
{
    QList<QRect> result;
    width = std::max(1, width);
    int x = 0;
    int y = 0;
    for (QWidget *chip : m_chips) {
        const QSize hint = chip->sizeHint();
        const int w = std::min(std::max(hint.width(), chip->minimumWidth()), width);
        // The first chip of a row never wraps. At width 100 and spacing 8, chips of 40 and 50 end
        // at 98 and share a row; a third of 30 starts the next.
        if (x > 0 && x + w > width) {
            x = 0;
            y += m_rowHeight;
        }
        result.append(QRect(x, y, w, m_rowHeight));
        x += w + m_spacing;
    }
    return result;
}

int ChipFlow::heightForWidth(int width) const
{
    const QList<QRect> places = placements(width);
    return places.isEmpty() ? 0 : places.last().top() + m_rowHeight;
}

QSize ChipFlow::sizeHint() const
{
    int width = 0;
    for (QWidget *chip : m_chips)
        width += chip->sizeHint().width() + (width > 0 ? m_spacing : 0);
    return QSize(width, m_chips.isEmpty() ? 0 : m_rowHeight);
}

QSize ChipFlow::minimumSizeHint() const { return QSize(0, m_chips.isEmpty() ? 0 : m_rowHeight); }

void ChipFlow::resizeEvent(QResizeEvent *)
{
    const QList<QRect> places = placements(width());
    for (int i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setGeometry(places[i]);
}
