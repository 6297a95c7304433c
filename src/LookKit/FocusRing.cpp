#include "LookKit/FocusRing.h"

#include "LookKit/Hardware.h"

#include <QApplication>
#include <QFocusFrame>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>

#include <algorithm>

namespace {

constexpr const char *shapeProperty = "focusRingShape";
constexpr const char *radiusProperty = "focusRingRadius";

// The ring around one control; QFocusFrame follows the control's moves,
// resizes, hides and shows, and asks the application's style (KitStyle)
// where to stand.
class Ring : public QFocusFrame {
public:
    explicit Ring(QWidget *parent) : QFocusFrame(parent)
    {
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
        const bool stop = reachable(child) && !(qobject_cast<QAbstractScrollArea *>(child) && into.size() > before);
        if (stop || child == focus)
            into.insert(before, child);
    }
}

// Draws the ring around the focused control while its window tracks the
// keyboard's focus changes.
class Tracker : public QObject {
public:
    explicit Tracker(QObject *parent) : QObject(parent)
    {
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { follow(now); });
    }

    QWidget *current() const { return m_ring && m_ring->isVisible() ? m_ring->widget() : nullptr; }

    void follow(QWidget *focus)
    {
        if (!focus || focus->isWindow() || !(focus->focusPolicy() & Qt::TabFocus)
            || !focus->window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
            hide();
            return;
        }
        if (!m_ring)
            m_ring = new Ring(focus->window());
        m_ring->setWidget(focus);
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
        // Only mouse presses (keys go their own way through Qt): the mouse
        // has taken over the window.
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
            QWidget *window = static_cast<QWidget *>(watched)->window();
            window->setAttribute(Qt::WA_KeyboardFocusChange, false);
            if (m_ring && m_ring->widget() && m_ring->widget()->window() == window)
                hide();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<Ring> m_ring;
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
        tracker()->follow(control);
}

bool moveFocus(QWidget *root, bool forward)
{
    QWidget *focus = QApplication::focusWidget();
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
        if (tracker())
            tracker()->follow(focus);
        return true;
    }
    target->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    for (QWidget *parent = target->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto *scroll = qobject_cast<QScrollArea *>(parent))
            scroll->ensureWidgetVisible(target, 8, 8);
    }
    return true;
}

QWidget *current() { return tracker() ? tracker()->current() : nullptr; }

} // namespace FocusRing
