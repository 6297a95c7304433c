/*
 * Stacks keyed entries in a column but makes widgets only for those near the visible area, plus
 * any that holds the focus. New entries, scrolling, moving and changed content lead to
 * schedulePlacement(), which merges requests into one place(); that pass makes, measures,
 * positions and drops widgets from top to bottom. m_heights remembers a height per key and width,
 * first as the entry's own figure and later, for estimated entries, as the measured one. The
 * column's total height is cached for one width and must be reset through m_cachedWidth whenever a
 * height changes. m_covered is the area of the last placement, which painting compares with what
 * is wanted now.
 */
#include "BrowserKit/LazyColumn.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QScrollBar>
#include <QSet>
#include <QTimer>

LazyColumn::LazyColumn(int spacing, QWidget *parent) : QWidget(parent), m_spacing(spacing)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

LazyColumn::~LazyColumn()
{
    // The made widgets go with the column; they no longer report back to it.
    for (const QPointer<QWidget> &made : std::as_const(m_made)) {
        // QWidget's destructor deletes the children after this class's members are gone, so the
        // destroyed handler would otherwise reach a dead m_keyOf.
        if (made) {
            made->removeEventFilter(this);
            disconnect(made, nullptr, this, nullptr);
        }
    }
}

// Widgets and heights are carried over by key: an entry whose key stays keeps its widget even if
// its make function is new, and remake() is the way to replace that. Keys must be unique, since
// both maps hold one item per key.
void LazyColumn::setEntries(QList<Entry> entries)
{
    QSet<QString> kept;
    for (const Entry &entry : std::as_const(entries))
        kept.insert(entry.key);
    for (auto it = m_made.begin(); it != m_made.end();) {
        if (!kept.contains(it.key())) {
            drop(it.value());
            it = m_made.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_heights.begin(); it != m_heights.end();)
        it = kept.contains(it.key()) ? std::next(it) : m_heights.erase(it);
    m_entries = std::move(entries);
    m_focusOrderStale = true;
    // No real width equals -1, so the next heightForWidth() adds up afresh. The empty m_covered
    // likewise makes the next paint ask for a placement.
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

// Walks the entries, not m_made, to give the widgets in column order; orderFocus() relies on that.
QList<QWidget *> LazyColumn::madeWidgets() const
{
    QList<QWidget *> widgets;
    for (const Entry &entry : m_entries)
        if (QWidget *made = m_made.value(entry.key))
            widgets.append(made);
    return widgets;
}

// The new widget is not made here but in the next placement, and only if the entry is then near
// the view or still due for some other reason.
void LazyColumn::remake(const QString &key)
{
    const auto found = m_made.find(key);
    if (found != m_made.end()) {
        drop(found.value());
        m_made.erase(found);
    }
    m_heights.remove(key);
    heightsChanged();
    m_covered = QRect();
    schedulePlacement();
}

void LazyColumn::forgetHeights()
{
    m_heights.clear();
    heightsChanged();
    m_covered = QRect();
    schedulePlacement();
}

// Works for entries without a widget too. With heights 40 and 60 and a spacing of 8, the third
// entry starts at 40 + 8 + 60 + 8 = 116. An unknown key gives a null rectangle.
QRect LazyColumn::entryRect(const QString &key) const
{
    const int w = width();
    int y = 0;
    for (const Entry &entry : m_entries) {
        const int h = entryHeight(entry, w);
        if (entry.key == key)
            return QRect(0, y, w, h);
        y += h + m_spacing;
    }
    return QRect();
}

int LazyColumn::entryHeight(const Entry &entry, int width) const
{
    const auto known = m_heights.constFind(entry.key);
    if (known != m_heights.cend() && known->width == width)
        return known->height;
    // Suppose 72 was measured at width 400 and a layout asks about 300: the entry's own figure is
    // returned but not stored, so a return to 400 still finds 72.
    const int height = entry.height(width);
    // A measured height stays for its width while a layout tries others.
    if (known == m_heights.cend() || !known->measured)
        m_heights.insert(entry.key, {width, height, false});
    return height;
}

// The minimum size hint is the floor: a widget that asks for 30 but needs at least 44 gets 44.
int LazyColumn::measure(QWidget *made, int width) const
{
    const int height = made->hasHeightForWidth() ? made->heightForWidth(width) : made->sizeHint().height();
    return qMax(height, made->minimumSizeHint().height());
}

void LazyColumn::adopt(const QString &key, QWidget *made, bool measured)
{
    made->setParent(this);
    if (measured)
        made->installEventFilter(this);
    m_made.insert(key, made);
    m_keyOf.insert(made, key);
    // If something else deletes the widget, its address must leave m_keyOf; m_made needs no such
    // care, as its guarded pointer turns null.
    connect(made, &QObject::destroyed, this, [this](QObject *gone) { m_keyOf.remove(gone); });
}

// Detaches the widget first, so nothing it still emits comes back here. It is hidden at once but
// deleted later, because the call may come from within one of its own events. The callers remove
// it from m_made.
void LazyColumn::drop(QWidget *made)
{
    if (!made)
        return;
    made->removeEventFilter(this);
    disconnect(made, nullptr, this, nullptr);
    m_keyOf.remove(made);
    made->hide();
    made->deleteLater();
}

void LazyColumn::heightsChanged()
{
    m_cachedWidth = -1;
    updateGeometry();
}

// The spacing goes between entries only: three of 40 with a spacing of 8 make 120 + 16 = 136. An
// empty column is 0 high, where the formula without the test would go negative.
int LazyColumn::heightForWidth(int width) const
{
    if (width == m_cachedWidth)
        return m_cachedHeight;
    int total = 0;
    for (const Entry &entry : m_entries)
        total += entryHeight(entry, width);
    if (!m_entries.isEmpty())
        total += m_spacing * int(m_entries.size() - 1);
    m_cachedWidth = width;
    m_cachedHeight = total;
    return total;
}

QSize LazyColumn::sizeHint() const
{
    // Before the first layout there is no width, and 400 stands in so that heights can be worked
    // out.
    const int w = width() > 0 ? width() : 400;
    return QSize(w, heightForWidth(w));
}

QSize LazyColumn::minimumSizeHint() const
{
    return QSize(0, 0);
}

QRect LazyColumn::wantedArea() const
{
    QRect visible;
    if (m_area && m_area->viewport() && m_area->viewport()->isAncestorOf(this)) {
        QWidget *viewport = m_area->viewport();
        // The viewport in the column's own coordinates. With a viewport 600 high scrolled down by
        // 1000, this starts at 1000 and the result below runs from 400 to 2200; at the very top it
        // is cut to 0 to 1200.
        visible = QRect(mapFrom(viewport, QPoint(0, 0)), viewport->size());
    } else {
        // Outside a scroll area, the window clips what shows.
        QWidget *top = window();
        visible = top == this ? rect() : QRect(mapFrom(top, QPoint(0, 0)), top->size());
    }
    // A screenful above and below is made ahead of the scrolling. The column
    // may not have grown yet to rows measured taller than their estimates:
    // those below its end are made too if they would show.
    return visible.adjusted(0, -visible.height(), 0, visible.height())
        .intersected(QRect(0, 0, width(), QWIDGETSIZE_MAX));
}

// Takes the nearest scroll area above the column. It is looked up again at each placement and
// paint, since the column can be moved to another parent; the old scroll bar is disconnected
// before the new one is connected.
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
    QTimer::singleShot(0, this, [this] {
        // Cleared before place(), so that a request made during the pass is not lost but leads to
        // another one.
        m_scheduled = false;
        place();
    });
}

void LazyColumn::place()
{
    // A hidden column makes nothing; showEvent() asks for the placement again.
    if (!isVisible())
        return;
    followScrollArea();
    const QRect wanted = wantedArea();
    const int w = width();
    const QWidget *focus = QApplication::focusWidget();
    bool measuredAnew = false;
    int y = 0;
    for (const Entry &entry : std::as_const(m_entries)) {
        int h = entryHeight(entry, w);
        const auto found = m_made.find(entry.key);
        QWidget *made = found != m_made.end() ? found->data() : nullptr;
        // A widget with the keyboard focus is kept even when scrolled far away; dropping it would
        // take the focus from the user.
        const bool focused = made && focus && (made == focus || made->isAncestorOf(focus));
        if (QRect(0, y, w, h).intersects(wanted) || focused) {
            const bool fresh = !made;
            if (fresh) {
                made = entry.make();
                adopt(entry.key, made, entry.estimated);
                m_focusOrderStale = true;
            }
            if (entry.estimated) {
                Height &known = m_heights[entry.key];
                // Measures on creation, after a width change, or when earlier attempts gave
                // nothing.
                if (fresh || !known.measured || known.width != w) {
                    // A widget whose parts are not shown yet measures nothing;
                    // it is measured when it asks for its layout.
                    if (const int real = measure(made, w); real > 0) {
                        // The comparison has to come before h is overwritten. From here on the
                        // real height counts, so an estimate of 50 that measures 72 puts the
                        // following rows 22 lower within this same pass.
                        measuredAnew = measuredAnew || real != h;
                        known = {w, real, true};
                        h = real;
                    }
                }
            }
            made->setGeometry(0, y, w, h);
            made->show();
        } else if (found != m_made.end()) {
            drop(made);
            m_made.erase(found);
        }
        y += h + m_spacing;
    }
    m_covered = wanted;
    if (m_focusOrderStale)
        orderFocus();
    // Told once after the loop, so several new measurements cause a single request for a new
    // layout.
    if (measuredAnew)
        heightsChanged();
}

void LazyColumn::orderFocus()
{
    // A widget joins the focus chain at the end of its window's when it is
    // made; its parts that take Tab are put back in entry order, after the
    // last one before the column.
    m_focusOrderStale = false;
    QWidget *previous = nullptr;
    // Goes backwards through the window's focus chain, skipping the column's own parts. The chain
    // is a ring, so reaching the column again means that nothing before it takes Tab.
    for (QWidget *before = previousInFocusChain(); before && before != this; before = before->previousInFocusChain()) {
        if (!isAncestorOf(before) && (before->focusPolicy() & Qt::TabFocus)) {
            previous = before;
            break;
        }
    }
    for (QWidget *made : madeWidgets()) {
        QList<QWidget *> parts = made->findChildren<QWidget *>();
        parts.prepend(made);
        for (QWidget *part : std::as_const(parts)) {
            if (!(part->focusPolicy() & Qt::TabFocus))
                continue;
            if (previous)
                QWidget::setTabOrder(previous, part);
            // Each part is linked behind the one before, which carries the chain from one entry's
            // last part to the next entry's first.
            previous = part;
        }
    }
}

void LazyColumn::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_covered = QRect();
    // Places at once and not through the timer, so the rows take the new width before the column
    // is painted.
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
    // Painting merely asks for a placement; making and moving widgets happens outside the paint
    // event.
    if (!wantedArea().isEmpty() && !m_covered.contains(wantedArea()))
        schedulePlacement();
}

bool LazyColumn::eventFilter(QObject *watched, QEvent *event)
{
    // A made widget of an estimated entry is measured again when its content
    // changed.
    if (event->type() == QEvent::LayoutRequest) {
        const auto key = m_keyOf.constFind(watched);
        const int w = width();
        // A key that is gone or a measurement of 0 counts as no answer, and the height known so
        // far stays.
        const int real = key != m_keyOf.cend() ? measure(static_cast<QWidget *>(watched), w) : 0;
        if (real > 0) {
            const Height known = m_heights.value(*key);
            // Acts on a real difference only. Placing a row can bring another layout request, and
            // without this test the two could set each other off endlessly.
            if (!known.measured || known.width != w || known.height != real) {
                m_heights.insert(*key, {w, real, true});
                heightsChanged();
                schedulePlacement();
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}
