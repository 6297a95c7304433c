#include "LookKit/FocusRing.h"

#include "LookKit/Hardware.h"
#include "LookKit/TabOrder.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>

namespace {

constexpr const char *shapeProperty = "focusRingShape";
constexpr const char *radiusProperty = "focusRingRadius";
constexpr const char *aroundProperty = "focusRingAround";
constexpr const char *accentProperty = "focusRingOnAccent";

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

// Whether `widget` moves because a scroll view scrolls it: the content a
// scroll view holds.
bool scrolledContent(const QWidget *widget)
{
    const QWidget *viewport = widget->parentWidget();
    const auto *scroll = viewport ? qobject_cast<const QScrollArea *>(viewport->parentWidget()) : nullptr;
    return scroll && scroll->widget() == widget;
}

// The ring around one control, drawn over the control's window. It follows
// the control: moved, resized, scrolled, shown or hidden, with every widget
// between the control and its window. The control is scrolled whole into
// view as the ring goes to it, and again whenever the content around it is
// laid out anew (rows made and measured, a window that shrinks), until the
// user scrolls it out of view. It always stands outside the control,
// clear of what the control draws: it may stand out of the widgets around
// the control (a scroll view it fills the width of) by its own room, as far
// as the window allows, and where they cut the control off (scrolled in part
// out of view) they cut the ring off there too.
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
        m_keepInView = true;
        revealControl();
        place();
    }

    // Stands around the control as it is now.
    void place()
    {
        if (!m_around || !m_around->isVisible()) {
            m_whole = false;
            hide();
            return;
        }
        QWidget *window = parentWidget();
        const QRect area(m_around->mapTo(window, QPoint(0, 0)), m_around->size());
        const int room = FocusRing::margin;
        // A widget around the control lets the ring out by its room on each
        // side where the control shows whole in it.
        QRect clip = window->rect();
        for (QWidget *widget = m_around->parentWidget(); widget && widget != window; widget = widget->parentWidget()) {
            const QRect around(widget->mapTo(window, QPoint(0, 0)), widget->size());
            clip &= QRect(QPoint(area.left() >= around.left() ? around.left() - room : around.left(),
                              area.top() >= around.top() ? around.top() - room : around.top()),
                QPoint(area.right() <= around.right() ? around.right() + room : around.right(),
                    area.bottom() <= around.bottom() ? around.bottom() + room : around.bottom()));
        }
        const QRect frame = area.adjusted(-room, -room, room, room);
        m_whole = clip.contains(frame);
        m_shown = clip.translated(-frame.topLeft());
        setGeometry(frame);
        raise();
        show();
        update();
    }

private:
    void revealControl()
    {
        const QScopedValueRollback<bool> revealing(m_revealing, true);
        reveal(m_around);
    }

    // Once the scroll views have taken in their content's new size.
    void revealLater()
    {
        if (m_revealScheduled)
            return;
        m_revealScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_revealScheduled = false;
            if (m_keepInView && m_around) {
                revealControl();
                place();
            }
        });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            place();
            if (event->type() == QEvent::Move && scrolledContent(static_cast<QWidget *>(watched))) {
                // Scrolled: by the user, it stays in view only as long as
                // they leave it there.
                if (!m_revealing)
                    m_keepInView = m_keepInView && m_whole;
            } else if (m_keepInView) {
                // Laid out anew.
                revealLater();
            }
            break;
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
        const bool onAccent = control->property(accentProperty).toBool();
        painter.setPen(QPen(onAccent ? Hardware::ink() : Hardware::orange(), FocusRing::width));
        painter.setBrush(Qt::NoBrush);

        const qreal half = FocusRing::width / 2;
        const QRectF controlRect = QRectF(rect()).adjusted(FocusRing::margin, FocusRing::margin, -FocusRing::margin,
            -FocusRing::margin);
        // Outside the control, never over it: where the scroll views or the
        // window cut the control off, the ring is cut off with it.
        const qreal outside = FocusRing::margin - half - 0.5;
        const QRectF ring = controlRect.adjusted(-outside, -outside, outside, outside);
        painter.setClipRect(m_shown);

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
    // The control showed whole when last placed.
    bool m_whole = false;
    // It is scrolled back into view when the content around it moves it.
    bool m_keepInView = false;
    bool m_revealing = false;
    bool m_revealScheduled = false;
};

// Draws the ring around the focused control while its window tracks the
// keyboard's focus changes, and scrolls that control into view.
class Follower : public QObject {
public:
    explicit Follower(QObject *parent) : QObject(parent)
    {
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { follow(now); });
    }

    QWidget *current() const { return m_ring && m_ring->isVisible() && m_ring->widget() ? m_control.data() : nullptr; }

    void follow(QWidget *focus)
    {
        if (!focus || focus->isWindow() || !(focus->focusPolicy() & Qt::TabFocus) || FocusRing::holdsControls(focus)
            || !focus->window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
            hide();
            return;
        }
        QWidget *around = FocusRing::framed(focus);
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
    // The focused control the ring shows for.
    QPointer<QWidget> m_control;
};

QPointer<Follower> &follower()
{
    static QPointer<Follower> value;
    return value;
}

} // namespace

namespace FocusRing {

void install()
{
    if (follower() || !qApp)
        return;
    follower() = new Follower(qApp);
    qApp->installEventFilter(follower());
}

void setShape(QWidget *control, Shape shape, qreal radius)
{
    control->setProperty(shapeProperty, int(shape));
    control->setProperty(radiusProperty, radius);
    if (QWidget *ringed = current(); ringed && FocusRing::framed(ringed) == control)
        follower()->follow(ringed);
}

void setOnAccent(QWidget *control, bool onAccent)
{
    control->setProperty(accentProperty, onAccent);
    if (QWidget *ringed = current(); ringed && FocusRing::framed(ringed) == control)
        follower()->follow(ringed);
}

void follow(QWidget *focus)
{
    if (follower())
        follower()->follow(focus);
}

bool holdsControls(const QWidget *widget)
{
    if (!qobject_cast<const QAbstractScrollArea *>(widget))
        return false;
    const QList<QWidget *> inside = widget->findChildren<QWidget *>();
    return std::any_of(inside.cbegin(), inside.cend(), [](const QWidget *child) {
        return TabOrder::reachable(child) && !child->isHidden();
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

QWidget *current() { return follower() ? follower()->current() : nullptr; }

} // namespace FocusRing
