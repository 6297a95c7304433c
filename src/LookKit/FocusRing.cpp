#include "LookKit/FocusRing.h"

#include "LookKit/Hardware.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFocusFrame>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QScrollArea>

#include <algorithm>

namespace {

constexpr const char *shapeProperty = "focusRingShape";
constexpr const char *radiusProperty = "focusRingRadius";
constexpr const char *tabScopeProperty = "focusRingTabScope";

// What QFocusFrame asks its style: the ring stands above the control (so it
// lives in the nearest scroll view's viewport or in the window, not in the
// control's own parent, which may be just as big), `margin` outside it, with
// no mask.
class RingStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        if (metric == PM_FocusFrameHMargin || metric == PM_FocusFrameVMargin)
            return FocusRing::margin;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
        QStyleHintReturn *returnData) const override
    {
        if (hint == SH_FocusFrame_AboveWidget)
            return 1;
        if (hint == SH_FocusFrame_Mask)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QStyle *ringStyle()
{
    // Lives as long as the process: rings of any window use it.
    static QStyle *style = new RingStyle;
    return style;
}

// The ring around one control; QFocusFrame follows the control's moves,
// resizes, hides and shows.
class Ring : public QFocusFrame {
public:
    explicit Ring(QWidget *parent) : QFocusFrame(parent)
    {
        setStyle(ringStyle());
        setObjectName(QStringLiteral("focusRing"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QWidget *control = widget();
        if (!control)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Hardware::orange(), FocusRing::width));
        painter.setBrush(Qt::NoBrush);

        const qreal half = FocusRing::width / 2;
        const QRectF controlRect = QRectF(rect()).adjusted(FocusRing::margin, FocusRing::margin, -FocusRing::margin,
            -FocusRing::margin);
        // Where the viewport or the window would cut the ring off, it runs
        // just inside the control instead.
        const QRectF shown = QRectF(QRect(-pos(), parentWidget()->size())).adjusted(half, half, -half, -half);
        const qreal outside = FocusRing::margin - half - 0.5;
        QRectF ring = controlRect.adjusted(-outside, -outside, outside, outside).intersected(shown);
        if (ring.isEmpty())
            return;

        const auto shape = FocusRing::Shape(control->property(shapeProperty).toInt());
        switch (shape) {
        case FocusRing::Shape::Circle: {
            const qreal side = std::min(ring.width(), ring.height());
            QRectF circle(0, 0, side, side);
            circle.moveCenter(controlRect.center());
            painter.drawEllipse(circle);
            break;
        }
        case FocusRing::Shape::Capsule: {
            const qreal radius = std::min(ring.width(), ring.height()) / 2;
            painter.drawRoundedRect(ring, radius, radius);
            break;
        }
        case FocusRing::Shape::Rounded: {
            const QVariant stored = control->property(radiusProperty);
            const qreal radius = std::min((stored.isValid() ? stored.toReal() : 6.0) + outside,
                std::min(ring.width(), ring.height()) / 2);
            painter.drawRoundedRect(ring, radius, radius);
            break;
        }
        }
    }
};

// A control Tab can reach now.
bool reachable(const QWidget *widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy() && widget->isEnabled();
}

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
// the order they are seen.
void collect(QWidget *parent, QList<QWidget *> &into)
{
    QList<QWidget *> children;
    for (QObject *object : parent->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (child && !child->isWindow() && !child->isHidden())
            children.append(child);
    }
    for (QWidget *child : seenOrder(children)) {
        if (reachable(child))
            into.append(child);
        collect(child, into);
    }
}

// Where Tab goes round: the innermost overlay around `focus` that keeps the
// keyboard to itself (a sheet), else its window.
QWidget *tabScope(QWidget *window, QWidget *focus)
{
    for (QWidget *widget = focus; widget && widget != window; widget = widget->parentWidget()) {
        if (widget->property(tabScopeProperty).toBool())
            return widget;
    }
    return window;
}

class Tracker : public QObject {
public:
    using QObject::QObject;

    QWidget *current() const { return m_ring && m_ring->isVisible() ? m_ring->widget() : nullptr; }

    void show(QWidget *control)
    {
        m_keyboardTarget = control;
        if (!m_ring)
            m_ring = new Ring(control->window());
        m_ring->setWidget(control);
        m_ring->update();
    }

    void hide()
    {
        if (m_ring)
            m_ring->setWidget(nullptr);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Polish:
            // A scroll view is no Tab stop of its own (Qt makes every one
            // StrongFocus): Tab goes to the controls it holds.
            if (auto *scroll = qobject_cast<QScrollArea *>(watched); scroll && scroll->focusPolicy() == Qt::StrongFocus)
                scroll->setFocusPolicy(Qt::ClickFocus);
            break;
        case QEvent::FocusIn: {
            auto *widget = qobject_cast<QWidget *>(watched);
            if (!widget || widget->isWindow() || dynamic_cast<Ring *>(widget))
                break;
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            const bool byKeyboard = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
                || reason == Qt::ShortcutFocusReason;
            // Back from a menu or another window to the control the keyboard had.
            const bool returning = (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
                && widget == m_keyboardTarget;
            if (byKeyboard || returning) {
                show(widget);
            } else {
                m_keyboardTarget = nullptr;
                hide();
            }
            break;
        }
        case QEvent::FocusOut: {
            auto *widget = qobject_cast<QWidget *>(watched);
            if (!widget || !m_ring || m_ring->widget() != widget)
                break;
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                m_keyboardTarget = nullptr;
            hide();
            break;
        }
        case QEvent::KeyPress: {
            auto *key = static_cast<QKeyEvent *>(event);
            const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
            if (!tab || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
                break;
            auto *widget = qobject_cast<QWidget *>(watched);
            QWidget *focus = QApplication::focusWidget();
            if (!widget || (widget != focus && !(widget->isWindow() && !focus)))
                break;
            const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
            if (moveFocus(widget->window(), focus, forward))
                return true;
            break;
        }
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static bool moveFocus(QWidget *window, QWidget *focus, bool forward)
    {
        // Menus and other pop-ups walk their own items.
        if (window->windowType() == Qt::Popup)
            return false;
        QList<QWidget *> order;
        collect(tabScope(window, focus), order);
        if (order.isEmpty())
            return false;
        const qsizetype at = order.indexOf(focus);
        qsizetype next;
        if (at < 0)
            next = forward ? 0 : order.size() - 1;
        else
            next = (at + (forward ? 1 : order.size() - 1)) % order.size();
        QWidget *target = order.at(next);
        target->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        for (QWidget *parent = target->parentWidget(); parent; parent = parent->parentWidget()) {
            if (auto *scroll = qobject_cast<QScrollArea *>(parent))
                scroll->ensureWidgetVisible(target, 8, 8);
        }
        return true;
    }

    QPointer<Ring> m_ring;
    QPointer<QWidget> m_keyboardTarget;
};

QPointer<Tracker> &tracker()
{
    static QPointer<Tracker> value;
    return value;
}

} // namespace

namespace FocusRing {

void install()
{
    if (tracker() || !qApp)
        return;
    tracker() = new Tracker(qApp);
    qApp->installEventFilter(tracker());
}

void setShape(QWidget *control, Shape shape, qreal radius)
{
    control->setProperty(shapeProperty, int(shape));
    control->setProperty(radiusProperty, radius);
    if (tracker() && tracker()->current() == control)
        tracker()->show(control);
}

void keepTabWithin(QWidget *overlay) { overlay->setProperty(tabScopeProperty, true); }

QWidget *current() { return tracker() ? tracker()->current() : nullptr; }

} // namespace FocusRing
