#include "LookKit/TabOrder.h"

#include "LookKit/FocusKeeper.h"
#include "LookKit/FocusRing.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QWidget>

#include <algorithm>

namespace {

// `widgets` (children of one parent) in the order they are seen: lines
// from top to bottom, each line from left to right. A widget joins a line
// when it starts above the middle of the line's first widget.
QList<QWidget *> seenOrder(QList<QWidget *> widgets)
{
    std::stable_sort(widgets.begin(), widgets.end(), [](const QWidget *a, const QWidget *b) {
        return a->geometry().top() < b->geometry().top();
    });
    QList<QWidget *> ordered;
    for (qsizetype start = 0; start < widgets.size();) {
        const QRect first = widgets.at(start)->geometry();
        qsizetype end = start + 1;
        while (end < widgets.size() && widgets.at(end)->geometry().top() < first.top() + first.height() / 2)
            ++end;
        QList<QWidget *> line = widgets.mid(start, end - start);
        std::stable_sort(line.begin(), line.end(), [](const QWidget *a, const QWidget *b) {
            return a->geometry().left() < b->geometry().left();
        });
        ordered += line;
        start = end;
    }
    return ordered;
}

// The controls under `parent` that Tab can reach, container by container in
// the order they are seen, and `focus` in its place even where Tab cannot
// reach it (turned off, say), so the walk goes on from there.
void collect(QWidget *parent, const QWidget *focus, QList<QWidget *> &into)
{
    QList<QWidget *> children;
    for (QObject *object : parent->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (child && !child->isWindow() && !child->isHidden())
            children.append(child);
    }
    for (QWidget *child : seenOrder(children)) {
        const qsizetype before = into.size();
        collect(child, focus, into);
        // A scroll view is a stop only when it holds no control: then the
        // keyboard scrolls it.
        const bool stop = TabOrder::reachable(child) && !(qobject_cast<QAbstractScrollArea *>(child) && into.size() > before);
        if (stop || child == focus)
            into.insert(before, child);
    }
}

} // namespace

namespace TabOrder {

bool reachable(const QWidget *widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy() && widget->isEnabled();
}

QWidget *first(QWidget *root)
{
    QList<QWidget *> order;
    collect(root, nullptr, order);
    return order.isEmpty() ? nullptr : order.constFirst();
}

bool moveFocus(QWidget *root, bool forward)
{
    QWidget *focus = QApplication::focusWidget();
    // Qt asks for the next control when the focused one is turned off (Tab
    // never comes from such a control): the focus keeper, told next, finds
    // the focus its place.
    const bool gone = focus && root->isAncestorOf(focus) && (!focus->isEnabled() || !focus->isVisible());
    if (gone && FocusKeeper::installed())
        return true;
    // Waiting, Tab goes on from the control the focus waits for.
    QWidget *awaited = FocusKeeper::awaited();
    if (focus && focus == FocusKeeper::waitingOn() && awaited && root->isAncestorOf(awaited))
        focus = awaited;
    QList<QWidget *> order;
    collect(root, focus, order);
    const qsizetype at = order.indexOf(focus);
    if (at >= 0 && !reachable(focus))
        order.removeAt(at);
    if (order.isEmpty())
        return false;
    qsizetype next;
    if (at < 0)
        next = forward ? 0 : order.size() - 1;
    else if (!reachable(focus))
        next = (forward ? at : at - 1 + order.size()) % order.size();
    else
        next = (at + (forward ? 1 : order.size() - 1)) % order.size();
    QWidget *target = order.at(next);
    if (target == focus) {
        // The only control: Tab stays on it, and the window learns, as Qt's
        // own chain tells it then, that the keyboard is in use.
        focus->window()->setAttribute(Qt::WA_KeyboardFocusChange);
        FocusRing::follow(focus);
        return true;
    }
    target->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace TabOrder
