#include "LookKit/FocusRing.h"

#include "LookKit/Hardware.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>

#include <algorithm>

namespace {

constexpr const char *shapeProperty = "focusRingShape";
constexpr const char *radiusProperty = "focusRingRadius";
constexpr const char *aroundProperty = "focusRingAround";


// The ring around one control, drawn over the control's window. It follows
// the control: moved, resized, scrolled, shown or hidden, with every widget
// between the control and its window. It may stand out of the widgets
// around the control (a scroll view it fills the width of) by its own
// room, as far as the window allows; only where even that cuts it off does
// it run just inside the control.
class Ring : public QWidget {
public:
    explicit Ring(QWidget *window) : QWidget(window)
    {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

    QWidget *widget() const { return m_around; }

    void setWidget(QWidget *around)
    {
        for (const QPointer<QWidget> &watched : std::as_const(m_watched)) {
            if (watched)
                watched->removeEventFilter(this);
        }
        m_watched.clear();
        if (m_around)
            disconnect(m_around, &QObject::destroyed, this, nullptr);
        m_around = around;
        if (!around) {
            hide();
            return;
        }
        connect(around, &QObject::destroyed, this, &QWidget::hide);
        if (parentWidget() != around->window())
            setParent(around->window());
        for (QWidget *widget = around; widget; widget = widget->parentWidget()) {
            widget->installEventFilter(this);
            m_watched.append(widget);
            if (widget->isWindow())
                break;
        }
        place();
    }

    // Stands around the control as it is now.
    void place()
    {
        if (!m_around || !m_around->isVisible()) {
            hide();
            return;
        }
        QWidget *window = parentWidget();
        const QRect area(m_around->mapTo(window, QPoint(0, 0)), m_around->size());
        const int room = FocusRing::margin;
        QRect clip = window->rect();
        for (QWidget *widget = m_around->parentWidget(); widget && widget != window; widget = widget->parentWidget())
            clip &= QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()).adjusted(-room, -room, room, room);
        const QRect frame = area.adjusted(-room, -room, room, room);
        m_shown = clip.translated(-frame.topLeft());
        setGeometry(frame);
        raise();
        show();
        update();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
            place();
            break;
        default:
            break;
        }
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QWidget *control = m_around;
        if (!control)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Hardware::orange(), FocusRing::width));
        painter.setBrush(Qt::NoBrush);

        const qreal half = FocusRing::width / 2;
        const QRectF controlRect = QRectF(rect()).adjusted(FocusRing::margin, FocusRing::margin, -FocusRing::margin,
            -FocusRing::margin);
        // Where the scroll views or the window would cut the ring off, it
        // runs just inside the control instead.
        const QRectF shown = QRectF(m_shown).adjusted(half, half, -half, -half);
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

private:
    QPointer<QWidget> m_around;
    // The widgets whose moves move the control: it and its ancestors.
    QList<QPointer<QWidget>> m_watched;
    // Where the ring may show, in its own coordinates.
    QRect m_shown;
};

// A control Tab can reach now.
bool reachable(const QWidget *widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy() && widget->isEnabled();
}

// Scrolls every scroll view around `control`, the innermost first, until
// the control and its ring show whole.
void reveal(QWidget *control)
{
    constexpr int room = FocusRing::margin + 2;
    for (QWidget *parent = control->parentWidget(); parent && !parent->isWindow(); parent = parent->parentWidget()) {
        if (auto *scroll = qobject_cast<QScrollArea *>(parent))
            scroll->ensureWidgetVisible(control, room, room);
    }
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
// keyboard's focus changes, scrolls that control into view, and keeps the
// focus of a control turned off or hidden near it (see park()).
class Tracker : public QObject {
public:
    explicit Tracker(QObject *parent) : QObject(parent)
    {
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
            if (now != m_home)
                forgetParked();
            follow(now);
        });
    }

    QWidget *current() const { return m_ring && m_ring->isVisible() && m_ring->widget() ? m_control.data() : nullptr; }
    // The control the focus waits for, and where it waits (see park()).
    QWidget *parked() const { return m_parked; }
    QWidget *home() const { return m_home; }

    void follow(QWidget *focus)
    {
        if (!focus || focus->isWindow() || !(focus->focusPolicy() & Qt::TabFocus) || FocusRing::holdsControls(focus)
            || !focus->window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
            hide();
            return;
        }
        QWidget *around = FocusRing::framed(focus);
        reveal(around);
        if (!m_ring)
            m_ring = new Ring(focus->window());
        m_control = focus;
        m_ring->setWidget(around);
    }

    void hide()
    {
        m_control = nullptr;
        if (m_ring)
            m_ring->setWidget(nullptr);
    }

    // The focused `control` has been turned off or hidden: the focus waits
    // on the nearest container still shown (no ring there), and goes back
    // to the control when it is shown and on again, or to a control of the
    // same name that takes its place, unless it has moved on meanwhile.
    // Released, it only waits there, and Tab goes on from the control.
    void park(QWidget *control, bool comesBack = true)
    {
        QWidget *home = control->parentWidget();
        while (home && !home->isWindow() && !(home->isVisible() && home->isEnabled()))
            home = home->parentWidget();
        if (!home)
            return;
        const QPointer<QWidget> parked(control);
        const QString name = control->objectName();
        home->setFocus(Qt::OtherFocusReason);
        m_parked = parked;
        m_parkedName = name;
        m_home = home;
        m_comesBack = comesBack;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            // Only mouse presses (keys go their own way through Qt): the
            // mouse has taken over the window.
            if (watched->isWidgetType()) {
                QWidget *window = static_cast<QWidget *>(watched)->window();
                window->setAttribute(Qt::WA_KeyboardFocusChange, false);
                if (m_ring && m_ring->widget() && m_ring->widget()->window() == window)
                    hide();
            }
            break;
        case QEvent::EnabledChange:
        case QEvent::Show:
            if (m_home && m_comesBack && watched->isWidgetType())
                comeBack(static_cast<QWidget *>(watched));
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // The parked control, or one of its name, is shown and on again.
    void comeBack(QWidget *widget)
    {
        const bool same = widget == m_parked;
        const bool standIn = !m_parkedName.isEmpty() && widget->objectName() == m_parkedName;
        if (!(same || standIn) || !m_home->isAncestorOf(widget) || !reachable(widget) || !widget->isVisible()
            || m_home->window()->focusWidget() != m_home)
            return;
        forgetParked();
        widget->setFocus(Qt::OtherFocusReason);
    }

    void forgetParked()
    {
        m_parked = nullptr;
        m_parkedName.clear();
        m_home = nullptr;
    }

    QPointer<Ring> m_ring;
    // The focused control the ring shows for.
    QPointer<QWidget> m_control;
    QPointer<QWidget> m_parked;
    bool m_comesBack = true;
    QString m_parkedName;
    QPointer<QWidget> m_home;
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
    if (QWidget *ringed = current(); ringed && FocusRing::framed(ringed) == control)
        tracker()->follow(ringed);
}

bool holdsControls(const QWidget *widget)
{
    if (!qobject_cast<const QAbstractScrollArea *>(widget))
        return false;
    const QList<QWidget *> inside = widget->findChildren<QWidget *>();
    return std::any_of(inside.cbegin(), inside.cend(), [](const QWidget *child) {
        return reachable(child) && !child->isHidden();
    });
}

QWidget *framed(QWidget *control)
{
    auto *around = control->property(aroundProperty).value<QWidget *>();
    return around && around->isAncestorOf(control) ? around : control;
}

void drawAround(QWidget *control, QWidget *frame)
{
    control->setProperty(aroundProperty, QVariant::fromValue(frame));
}

void release(QWidget *control)
{
    if (tracker() && control->hasFocus())
        tracker()->park(control, false);
}

bool moveFocus(QWidget *root, bool forward)
{
    QWidget *focus = QApplication::focusWidget();
    // Qt asks for the next control when the focused one is turned off or
    // hidden (Tab never comes from such a control): the focus waits instead.
    if (focus && root->isAncestorOf(focus) && (!focus->isEnabled() || !focus->isVisible()) && tracker()) {
        tracker()->park(focus);
        return true;
    }
    // Parked, Tab goes on from the control the focus waits for.
    if (tracker() && focus && focus == tracker()->home() && tracker()->parked() && root->isAncestorOf(tracker()->parked()))
        focus = tracker()->parked();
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
    return true;
}

QWidget *current() { return tracker() ? tracker()->current() : nullptr; }

} // namespace FocusRing
