/*
 * Places widgets in a column by hand and remembers each row's height together with the width it
 * was measured for. setRows() and resizes place the rows at once, whereas a layout request from a
 * row drops its cached height and queues a single placement for the next turn of the event loop.
 */
#include "Library/Views/StackedRows.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>

StackedRows::StackedRows(int spacing, QWidget *parent) : QWidget(parent), m_spacing(spacing)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

StackedRows::~StackedRows()
{
    // The rows go with the widget; they no longer report back to it.
    for (QWidget *row : std::as_const(m_known)) {
        row->removeEventFilter(this);
        // Child widgets are deleted by the base class, after the members here are gone; a
        // connection still in place would let the destroyed handler touch them.
        disconnect(row, nullptr, this, nullptr);
    }
}

void StackedRows::setRows(const QList<QWidget *> &rows)
{
    for (QWidget *row : rows) {
        if (!m_known.contains(row)) {
            m_known.insert(row);
            if (row->parentWidget() != this)
                row->setParent(this);
            row->installEventFilter(this);
            // The pointer serves only as a key here, because the row is already being destroyed.
            connect(row, &QObject::destroyed, this, [this, row] {
                m_known.remove(row);
                m_heights.remove(row);
                m_rows.removeAll(row);
            });
        }
    }
    const QSet<QWidget *> shown(rows.begin(), rows.end());
    // Rows left out stay children with their cached heights, so they can return without being
    // measured again.
    for (QWidget *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (!shown.contains(child))
            child->hide();
    m_rows = rows;
    // Placing before showing keeps new rows from appearing at an old position.
    placeRows();
    for (QWidget *row : rows)
        row->show();
    updateGeometry();
}

int StackedRows::rowHeight(QWidget *row, int width) const
{
    const auto cached = m_heights.constFind(row);
    if (cached != m_heights.cend() && cached->first == width)
        return cached->second;
    const int height = row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height();
    // One width is kept per row, and a new width replaces it. A hint of 20 with a minimum of 30 is
    // stored as 30.
    m_heights.insert(row, {width, qMax(height, row->minimumSizeHint().height())});
    return m_heights.value(row).second;
}

int StackedRows::heightForWidth(int width) const
{
    int height = 0;
    for (QWidget *row : m_rows)
        height += rowHeight(row, width);
    // Gaps lie only between rows: three rows of 40 with spacing 12 give 120 + 24 = 144, and no
    // rows give 0.
    if (!m_rows.isEmpty())
        height += m_spacing * int(m_rows.size() - 1);
    return height;
}

QSize StackedRows::sizeHint() const
{
    const int width = qMax(this->width(), 200);
    return QSize(width, heightForWidth(width));
}

QSize StackedRows::minimumSizeHint() const
{
    return QSize(0, 0);
}

void StackedRows::placeRows()
{
    m_placementScheduled = false;
    const int width = this->width();
    int y = 0;
    for (QWidget *row : std::as_const(m_rows)) {
        const int height = rowHeight(row, width);
        row->setGeometry(0, y, width, height);
        y += height + m_spacing;
    }
}

void StackedRows::schedulePlacement()
{
    if (m_placementScheduled)
        return;
    m_placementScheduled = true;
    QTimer::singleShot(0, this, [this] {
        placeRows();
        updateGeometry();
    });
}

void StackedRows::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeRows();
}

bool StackedRows::eventFilter(QObject *watched, QEvent *event)
{
    // A row whose content changed is measured again.
    if (event->type() == QEvent::LayoutRequest) {
        m_heights.remove(static_cast<QWidget *>(watched));
        schedulePlacement();
    }
    return QWidget::eventFilter(watched, event);
}
