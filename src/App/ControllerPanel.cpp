#include "App/ControllerPanel.h"

#include "App/X11Desktop.h"
#include "LookKit/TabOrder.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QWindow>

namespace {
const QSize defaultContentSize(340, 620);
}

ControllerPanel::ControllerPanel(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("Roomwright"));
    setObjectName(QStringLiteral("controllerPanel"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    compositing = X11Desktop::compositing;
    resize(defaultContentSize);
}

void ControllerPanel::orderOut() { hide(); }

void ControllerPanel::orderFront()
{
    show();
    raise();
    activateWindow();
}

void ControllerPanel::setFrame(const QRect &frame)
{
    m_askedSize = frame.size();
    // Placed and sized in one request, then fixed at that size.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setGeometry(frame);
    setFixedSize(frame.size());
}

void ControllerPanel::setContent(QWidget *widget)
{
    m_content = widget;
    widget->setParent(this);
    widget->setGeometry(rect());
    widget->show();
}

void ControllerPanel::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (!onEscape || !onEscape())
            orderOut();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ControllerPanel::focusNextPrevChild(bool next)
{
    return TabOrder::moveFocus(this, next) || QWidget::focusNextPrevChild(next);
}

void ControllerPanel::showEvent(QShowEvent *event)
{
    // Before the window is mapped, so the window manager reads the states
    // when it takes the window.
    X11Desktop::markPanelWindow(this);
    // The window maps at the size it was given last.
    if (QWindow *window = windowHandle())
        window->installEventFilter(this);
    m_windowSize = size();
    cutRound();
    QWidget::showEvent(event);
}

void ControllerPanel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Shown again, the window maps at the size the content has.
    fitWindow();
    if (onVisibilityChange)
        onVisibilityChange(false);
}

void ControllerPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_content)
        m_content->setGeometry(rect());
    fitWindow();
}

bool ControllerPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == windowHandle() && event->type() == QEvent::Resize) {
        m_windowSize = static_cast<QResizeEvent *>(event)->size();
        fitWindow();
    }
    return QWidget::eventFilter(watched, event);
}

void ControllerPanel::fitWindow()
{
    // The window system gives the window a new size a moment after it is
    // asked for it (a window manager has its say first, and may move it
    // before it resizes it). Until then the window goes on showing what it
    // showed, as it was cut: nothing is painted for a size the window does
    // not have yet, nor cut for it.
    const QSize wanted = m_askedSize.isValid() ? m_askedSize : size();
    if (isVisible() && m_windowSize.isValid() && (size() != m_windowSize || wanted != m_windowSize)) {
        setUpdatesEnabled(false);
        return;
    }
    if (updatesEnabled()) {
        cutRound();
        return;
    }
    if (!isVisible()) {
        setUpdatesEnabled(true);
        cutRound();
        return;
    }
    // Drawn whole for the size the window has and cut to it, shown at once,
    // once Qt has taken in the window's new size (it paints nothing while
    // it does).
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (updatesEnabled() || !isVisible() || size() != m_windowSize)
                return;
            X11Desktop::atOnce([this] {
                setUpdatesEnabled(true);
                repaint();
                cutRound();
            });
        },
        Qt::QueuedConnection);
}

void ControllerPanel::cutRound()
{
    // Without a compositor a translucent window cannot be round: cut it.
    if (compositing()) {
        clearMask();
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), ControllerGlassHost::cornerRadius, ControllerGlassHost::cornerRadius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

ControllerGlassHost::ControllerGlassHost(QWidget *rootView, QWidget *parent)
    : QWidget(parent), m_scroll(new ControllerScrollView(this)), m_document(new QWidget), m_hosting(rootView)
{
    setObjectName(QStringLiteral("controllerSurface"));
    m_hosting->setParent(m_document);
    m_hosting->move(0, 0);
    m_scroll->setWidget(m_document);
    m_document->setAutoFillBackground(false);
    updateDocumentSize();
}

QScrollArea *ControllerGlassHost::scrollView() const { return m_scroll; }

void ControllerGlassHost::setPreferredContentSize(QSizeF size)
{
    m_preferredContentSize = size;
    updateDocumentSize();
}

void ControllerGlassHost::updateDocumentSize()
{
    QSize size = m_preferredContentSize.toSize();
    if (m_preferredContentSize.isNull() || size.isEmpty())
        size = defaultContentSize;
    m_document->resize(size);
    m_hosting->setGeometry(QRect(QPoint(0, 0), size));
}

void ControllerGlassHost::setAllowsScrolling(bool allows)
{
    m_allowsScrolling = allows;
    m_scroll->allowsScrolling = allows;
    updateScrollBars();
    if (!allows) {
        m_scroll->verticalScrollBar()->setValue(0);
        m_scroll->horizontalScrollBar()->setValue(0);
    }
}

void ControllerGlassHost::setResizing(bool resizing)
{
    m_resizing = resizing;
    updateScrollBars();
}

void ControllerGlassHost::updateScrollBars()
{
    const auto policy = m_allowsScrolling && !m_resizing ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    m_scroll->setVerticalScrollBarPolicy(policy);
    m_scroll->setHorizontalScrollBarPolicy(policy);
}

void ControllerGlassHost::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0.97, 0.97, 0.97, 1.0));
    painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
}

void ControllerGlassHost::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_scroll->setGeometry(rect());
}

ControllerScrollView::ControllerScrollView(QWidget *parent) : ScrollView(parent)
{
    setObjectName(QStringLiteral("controllerScroll"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The surface behind shows through.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // Never the focus's home, even for a click on the panel's background:
    // the screens keep it, so that their keys (Space on the playing screen)
    // work; keys the focused control leaves still come here to scroll.
    setFocusPolicy(Qt::NoFocus);
}

void ControllerScrollView::wheelEvent(QWheelEvent *event)
{
    if (allowsScrolling)
        QScrollArea::wheelEvent(event);
    else
        event->accept();
}

void ControllerScrollView::keyPressEvent(QKeyEvent *event)
{
    if (allowsScrolling)
        QScrollArea::keyPressEvent(event);
    else
        event->ignore();
}
