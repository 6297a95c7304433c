#include "App/ControllerPanel.h"

#include "App/X11Desktop.h"
#include "ChromeStyle/ChromeStyle.h"
#include "LookKit/TabOrder.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QWindow>
#include <qpa/qplatformwindow.h>

ControllerPanel::ControllerPanel(Clock &clock, QWidget *parent)
    // Above other windows through the window state it is marked with as it
    // shows (Qt would add a state of KDE's own that other window managers
    // complain of).
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_clock(clock)
{
    setWindowTitle(QStringLiteral("Roomwright"));
    setObjectName(QStringLiteral("controllerPanel"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    compositing = X11Desktop::compositing;
    resize(defaultContentSize);
}

ControllerPanel::~ControllerPanel() { m_answerWait.cancel(); }

void ControllerPanel::orderOut() { hide(); }

void ControllerPanel::orderFront()
{
    show();
    raise();
    activateWindow();
}

void ControllerPanel::setFrame(const QRect &frame)
{
    // Placed and sized in one request, then fixed at that size.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // Qt asks for no geometry the window has by its record; a window
    // manager that moves the window itself as the monitors change (KWin)
    // may leave that record behind its place, so a shown panel asks for
    // the place again.
    const bool recorded = geometry() == frame;
    setGeometry(frame);
    if (recorded && isVisible() && windowHandle() && windowHandle()->handle())
        windowHandle()->handle()->setGeometry(windowHandle()->handle()->geometry());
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
    if (!m_configureWatch && X11Desktop::available()) {
        m_configureWatch = new ConfigureWatch(winId(), this);
        connect(m_configureWatch, &ConfigureWatch::configured, this, &ControllerPanel::windowAnswered);
    }
    // The window maps at the size it was given last, and is drawn as it
    // maps.
    if (QWindow *window = windowHandle())
        window->installEventFilter(this);
    m_windowSize = size();
    m_answerWait.cancel();
    setUpdatesEnabled(true);
    cutRound();
    QWidget::showEvent(event);
}

void ControllerPanel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Nothing is held while hidden: shown again, the window maps at the
    // size the widget has.
    m_answerWait.cancel();
    setUpdatesEnabled(true);
    if (onVisibilityChange)
        onVisibilityChange(false);
}

void ControllerPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_content)
        m_content->setGeometry(rect());
    // The window system gives the window a new size a moment after it is
    // asked for it (a window manager has its say first, and may move it
    // before it resizes it, or give it another size). Until it answers,
    // nothing is painted for a size the window may never have, nor cut for
    // it.
    if (isVisible() && m_windowSize.isValid() && size() != m_windowSize)
        hold();
    else if (updatesEnabled())
        cutRound();
}

bool ControllerPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == windowHandle() && event->type() == QEvent::Resize) {
        m_windowSize = static_cast<QResizeEvent *>(event)->size();
        windowAnswered();
    }
    return QWidget::eventFilter(watched, event);
}

void ControllerPanel::windowAnswered()
{
    // Once Qt has taken the answer in (it paints nothing while it does).
    QMetaObject::invokeMethod(this, &ControllerPanel::takeAnswer, Qt::QueuedConnection);
}

void ControllerPanel::takeAnswer()
{
    if (updatesEnabled() || !isVisible())
        return;
    // Qt gives the widget the window's size from a resize event only, and
    // sends none when the window system leaves the window as it was after
    // a request for another size (a window manager that rounds the size
    // asked back to the one the window has): the widget would keep the
    // size asked. The window knows the size it has; the widget is told.
    QWindow *window = windowHandle();
    if (window && window->size() != size()) {
        QResizeEvent answer(window->size(), size());
        QCoreApplication::sendEvent(window, &answer);
    }
    // Unless a newer size has been asked for since.
    if (size() == m_windowSize)
        showWhole();
}

void ControllerPanel::hold()
{
    if (!updatesEnabled())
        return;
    setUpdatesEnabled(false);
    // A window system that never answers (or answers late) keeps the panel
    // from drawing no longer than this: then the content is drawn for the
    // size asked.
    m_answerWait = TaskHandle<void>::start([this](CancelToken token) -> QCoro::Task<void> {
        co_await m_clock.sleep(std::chrono::milliseconds(answerWaitMs), token);
        showWhole();
    });
}

void ControllerPanel::showWhole()
{
    m_answerWait.cancel();
    if (updatesEnabled() || !isVisible())
        return;
    // The new cut first, then the pixels drawn whole for it, sent in this
    // order and together: the X server carries out one client's requests
    // in order, so the new picture is never clipped by the old cut (which
    // would leave what a grown window gained undrawn until it is exposed
    // again). Nothing beyond this window is held meanwhile.
    cutRound();
    setUpdatesEnabled(true);
    repaint();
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
    // The root view's least height changes with what it shows (a screen
    // that comes, a notice that goes): a short window lays it out anew.
    m_hosting->installEventFilter(this);
    m_scroll->setWidget(m_document);
    m_document->setAutoFillBackground(false);
    updateScrollBars();
    updateDocumentSize();
}

QScrollArea *ControllerGlassHost::scrollView() const { return m_scroll; }

void ControllerGlassHost::setPreferredContentSize(QSizeF size, QSize frame)
{
    m_preferredContentSize = size;
    m_frameSize = frame;
    updateScrollBars();
    updateDocumentSize();
}

void ControllerGlassHost::updateDocumentSize()
{
    QSize size = m_preferredContentSize.toSize();
    if (m_preferredContentSize.isNull() || size.isEmpty())
        size = ControllerPanel::defaultContentSize;
    // A window manager may round the window to its resize step (a point
    // less at a fractional display scale): the content fits the window it
    // got as it would have fitted the size asked, with no scroll bar for
    // the difference. Hidden, the surface takes the window's size as it
    // shows.
    const bool shown = window()->isVisible();
    if (m_frameSize.isValid() && shown)
        size += this->size() - m_frameSize;
    // A window shorter than the content (a short screen): the content gives
    // up the room it can spare, down to its least height, and scrolls by
    // what it cannot.
    const QSize room = shown ? this->size() : m_frameSize;
    if (room.isValid() && room.height() < size.height())
        size.setHeight(std::max(room.height(), m_hosting->minimumSizeHint().height()));
    m_document->resize(size);
    m_hosting->setGeometry(QRect(QPoint(0, 0), size));
}

bool ControllerGlassHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_hosting && event->type() == QEvent::LayoutRequest)
        updateDocumentSize();
    return QWidget::eventFilter(watched, event);
}

void ControllerGlassHost::setAllowsScrolling(bool allows)
{
    m_allowsScrolling = allows;
    m_scroll->allowsScrolling = allows;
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
    // None while the panel walks to a new size. A content taller than the
    // window keeps its bar, also where the wheel does not scroll (the
    // playing screen turns the volume with it): the mouse's way to what lies
    // below. One across only where the screen is narrower than the content:
    // the window takes the content's width otherwise.
    const bool narrowed = m_frameSize.isValid() && m_frameSize.width() < qRound(m_preferredContentSize.width());
    m_scroll->setVerticalScrollBarPolicy(m_resizing ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    m_scroll->setHorizontalScrollBarPolicy(
        m_resizing || !narrowed ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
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
    updateDocumentSize();
}

ControllerScrollView::ControllerScrollView(QWidget *parent) : ScrollView(parent)
{
    setObjectName(QStringLiteral("controllerScroll"));
    verticalScrollBar()->setObjectName(QStringLiteral("controllerScrollBar"));
    horizontalScrollBar()->setObjectName(QStringLiteral("controllerHorizontalScrollBar"));
    // Over the screens' edge, which they keep clear: a screen keeps the
    // panel's width whether or not its bar shows. It runs between the
    // panel's round corners.
    ChromeStyle::setBarsOverContent(this);
    for (const Qt::Alignment end : {Qt::AlignTop, Qt::AlignBottom}) {
        auto *corner = new QWidget;
        corner->setFixedSize(ChromeStyle::scrollBarWidth, int(ControllerGlassHost::cornerRadius));
        addScrollBarWidget(corner, end);
    }
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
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
