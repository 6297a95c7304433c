/*
 * Keeps widgets just for the entries near the visible part of the scroll area and drops the
 * others. New entries, scroll bar signals and show or move events queue one place() through
 * schedulePlacement(), while a resize places at once. place() walks the entries from the top,
 * adding up heights, and makes, moves or drops each widget by comparing its slot with
 * wantedArea(). It records that area in m_covered, which paintEvent() checks to catch movement
 * that no signal told of.
 */
#include "Library/Views/LazyColumn.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QTimer>

LazyColumn::LazyColumn(int spacing, QWidget *parent) : QWidget(parent), m_spacing(spacing)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void LazyColumn::setEntries(QList<Entry> entries)
{
    // Keys must be unique, since m_made finds a widget by its key alone.
    QSet<QString> kept;
    for (const Entry &entry : std::as_const(entries))
        kept.insert(entry.key);
    for (auto it = m_made.begin(); it != m_made.end();) {
        if (!kept.contains(it.key())) {
            if (it.value()) {
                it.value()->hide();
                // Deferred, so that a widget whose own signal led here can finish its handler.
                it.value()->deleteLater();
            }
            it = m_made.erase(it);
        } else {
            ++it;
        }
    }
    m_entries = std::move(entries);
    // The new entries may have other heights at the same width, so the cached total no longer
    // holds.
    m_cachedWidth = -1;
    m_covered = QRect();
    updateGeometry();
    schedulePlacement();
}

QStringList LazyColumn::keys() const
{
    QStringList keys;
    for (const Entry &entry : m_entries)
        keys.append(entry.key);
    return keys;
}

QWidget *LazyColumn::widget(const QString &key) const
{
    return m_made.value(key).data();
}

QList<QWidget *> LazyColumn::madeWidgets() const
{
    QList<QWidget *> widgets;
    for (const Entry &entry : m_entries)
        if (QWidget *made = m_made.value(entry.key))
            widgets.append(made);
    return widgets;
}

int LazyColumn::heightForWidth(int width) const
{
    if (width == m_cachedWidth)
        return m_cachedHeight;
    int total = 0;
    for (const Entry &entry : m_entries)
        total += entry.height(width);
    // Spacing goes between entries only: three entries have two gaps, and an empty column has
    // none.
    if (!m_entries.isEmpty())
        total += m_spacing * int(m_entries.size() - 1);
    m_cachedWidth = width;
    m_cachedHeight = total;
    return total;
}

QSize LazyColumn::sizeHint() const
{
    const int w = width() > 0 ? width() : 400;
    return QSize(w, heightForWidth(w));
}

QSize LazyColumn::minimumSizeHint() const
{
    return QSize(0, 0);
}

QRect LazyColumn::wantedArea() const
{
    if (!m_area || !m_area->viewport() || !m_area->viewport()->isAncestorOf(this))
        return rect();
    QWidget *viewport = m_area->viewport();
    // In the column's own coordinates: scrolled down by 1000 in a viewport 600 high, the visible
    // part starts at 1000 and the wanted area runs from 400 to 2200.
    const QRect visible(mapFrom(viewport, QPoint(0, 0)), viewport->size());
    // A screenful above and below is made ahead of the scrolling.
    return visible.adjusted(0, -visible.height(), 0, visible.height()).intersected(rect());
}

void LazyColumn::followScrollArea()
{
    QAbstractScrollArea *area = nullptr;
    for (QWidget *ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto *candidate = qobject_cast<QAbstractScrollArea *>(ancestor)) {
            area = candidate;
            break;
        }
    }
    if (area == m_area)
        return;
    // Drops just the connections from the old bar to this column.
    if (m_area)
        m_area->verticalScrollBar()->disconnect(this);
    m_area = area;
    if (m_area) {
        connect(m_area->verticalScrollBar(), &QScrollBar::valueChanged, this, &LazyColumn::schedulePlacement);
        connect(m_area->verticalScrollBar(), &QScrollBar::rangeChanged, this, &LazyColumn::schedulePlacement);
    }
}

void LazyColumn::schedulePlacement()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    // The flag folds a burst of requests into one pass when the event loop next runs. With the
    // column as context, the call is dropped if the column is deleted first.
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        place();
    });
}

void LazyColumn::place()
{
    // A hidden column makes nothing; showEvent() asks again.
    if (!isVisible())
        return;
    followScrollArea();
    const QRect wanted = wantedArea();
    const int w = width();
    int y = 0;
    for (const Entry &entry : std::as_const(m_entries)) {
        const int h = entry.height(w);
        const QRect slot(0, y, w, h);
        const auto found = m_made.find(entry.key);
        QWidget *made = found != m_made.end() ? found->data() : nullptr;
        if (slot.intersects(wanted)) {
            // Also true when the widget was deleted elsewhere: its QPointer is null then, and the
            // entry is made anew.
            if (!made) {
                made = entry.make();
                made->setParent(this);
                m_made.insert(entry.key, made);
            }
            made->setGeometry(slot);
            made->show();
        } else if (found != m_made.end()) {
            if (made) {
                made->hide();
                made->deleteLater();
            }
            m_made.erase(found);
        }
        y += h + m_spacing;
    }
    m_covered = wanted;
}

void LazyColumn::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_covered = QRect();
    place();
}

void LazyColumn::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    schedulePlacement();
}

void LazyColumn::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    schedulePlacement();
}

void LazyColumn::paintEvent(QPaintEvent *)
{
    // A part coming into view that was not made yet (an ancestor moved).
    followScrollArea();
    if (!wantedArea().isEmpty() && !m_covered.contains(wantedArea()))
        schedulePlacement();
}
