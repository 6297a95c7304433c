#include "Sonos/Views/SonosLoginWindow.h"

#include "LookKit/CapsuleButton.h"
#include "Platform/HttpTransport.h"
#include "Sonos/SonosLogin.h"
#include "Sonos/Views/SignInWebView.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QShortcut>
#include <QTimer>

SonosLoginWindow::SonosLoginWindow(QUrl start, QString redirectPrefix, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_flow(new SonosLoginFlow(std::move(start), std::move(redirectPrefix), nullptr, this))
    , m_cancelButton(new CapsuleButton(QStringLiteral("Cancel"), CapsuleButton::Fill::Quiet, this))
    , m_loading(new QProgressBar(this))
    , m_loadingLabel(new QLabel(QStringLiteral("Loading Sonos sign-in…"), this))
{
    // The title says what the window is for as it opens.
    setWindowTitle(QStringLiteral("Sonos sign-in — Roomwright"));
    setFixedSize(480, 640);
    setObjectName(QStringLiteral("sonosLoginWindow"));

    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->adjustSize();
    connect(m_cancelButton, &QAbstractButton::clicked, m_flow, &SonosLoginFlow::cancel);
    // Escape gives up as Cancel does, wherever the focus is, the page too.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, m_flow, &SonosLoginFlow::cancel);

    // A busy indicator: no range, no text.
    m_loading->setObjectName(QStringLiteral("loadingIndicator"));
    m_loading->setRange(0, 0);
    m_loading->setTextVisible(false);
    m_loading->setFixedSize(120, 6);
    m_loadingLabel->setObjectName(QStringLiteral("loadingLabel"));
    m_loadingLabel->setTextFormat(Qt::PlainText);
    m_loadingLabel->adjustSize();

    connect(m_flow, &SonosLoginFlow::pageShown, this, &SonosLoginWindow::showPage);
    connect(m_flow, &SonosLoginFlow::finished, this, &SonosLoginWindow::tearDown);

    // The web view comes on the next turn, and only if the window is still
    // waiting by then.
    QTimer::singleShot(0, this, &SonosLoginWindow::createWebView);
    layOut();
}

SonosLoginWindow::~SonosLoginWindow() = default;

QWidget *SonosLoginWindow::webView() const { return m_webView; }

QCoro::Task<QUrl> SonosLoginWindow::present(QUrl start, QString redirectPrefix)
{
    auto *controller = new SonosLoginWindow(std::move(start), std::move(redirectPrefix));
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = controller->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        controller->move(frame.topLeft());
    }
    controller->show();
    controller->raise();
    controller->activateWindow();
    QUrl url = co_await controller->flow()->result();
    co_return url;
}

void SonosLoginWindow::createWebView()
{
    if (m_flow->isResumed())
        return;
    const QPointer<SonosLoginFlow> flow = m_flow;
    SignInWebView::Events events;
    events.decidePolicy = [flow](const QUrl &url) { return flow ? flow->decidePolicy(url) : false; };
    events.loaded = [flow](const QUrl &url) {
        if (!flow)
            return;
        // The engine reports no separate commit; a loaded page has arrived.
        flow->navigationCommitted();
        flow->navigationFinished(url);
    };
    events.failed = [flow](const QUrl &url, int code, const QString &description) {
        if (flow)
            flow->navigationFailed(url, code, description);
    };
    events.processEnded = [flow] {
        if (flow)
            flow->webProcessEnded();
    };
    QString error;
    m_view = SignInWebView::create(this, std::move(events), &error);
    if (!m_view) {
        m_flow->finish({QUrl(), std::make_exception_ptr(TransportError(TransportError::Kind::Network, error))}, false);
        return;
    }
    m_webView = m_view->widget();
    // Named before it shows: the engine's widget inside, which takes the
    // focus before the page's first field does, takes the same name.
    m_webView->setAccessibleName(QStringLiteral("Sonos sign-in page"));
    m_webView->hide();

    layOut();
    m_flow->loadStarted();
    m_view->load(m_flow->startURL());
}

void SonosLoginWindow::showPage()
{
    m_loading->hide();
    m_loadingLabel->hide();
    if (m_webView)
        m_webView->show();
}

void SonosLoginWindow::tearDown(bool closing)
{
    if (m_webView)
        m_view->stop();
    if (!closing)
        close();
    deleteLater();
}

void SonosLoginWindow::closeEvent(QCloseEvent *event)
{
    m_flow->windowWillClose();
    event->accept();
}

// Tab from Cancel goes on into the page, as a Tab inside the page does:
// the web view's own widget, which says nothing, is no stop of its own.
bool SonosLoginWindow::focusNextPrevChild(bool next)
{
    if (!next || !m_webView || !m_webView->isVisible() || !m_cancelButton->hasFocus())
        return QWidget::focusNextPrevChild(next);
    m_webView->setFocus(Qt::OtherFocusReason);
    QWidget *page = m_webView->focusProxy() ? m_webView->focusProxy() : m_webView.data();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QCoreApplication::sendEvent(page, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
    QCoreApplication::sendEvent(page, &release);
    return true;
}

void SonosLoginWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void SonosLoginWindow::layOut()
{
    m_cancelButton->move(16, 12);
    const QPoint centre = rect().center();
    m_loading->move(centre.x() - m_loading->width() / 2, centre.y() - m_loading->height() / 2);
    m_loadingLabel->move(centre.x() - m_loadingLabel->width() / 2, m_loading->geometry().bottom() + 1 + 12);
    if (m_webView) {
        const int top = m_cancelButton->geometry().bottom() + 1 + 8;
        m_webView->setGeometry(0, top, width(), height() - top);
    }
}
