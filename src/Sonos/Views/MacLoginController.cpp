/*
 * Shows a login page in its own window and hands back, through a coroutine, the URL the flow ends
 * with. The constructor puts up a busy placeholder and wires the flow; the web view follows one
 * event loop turn later and passes navigation requests and load results to the flow. The flow's
 * signals come back to swap the placeholder for the page and, at the end, to silence the page,
 * close the window and delete it.
 */
#include "Sonos/Views/MacLoginController.h"

#include "Sonos/SonosLogin.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

// Hands every navigation decision to the flow while it listens.
class SonosLoginPage : public QWebEnginePage {
public:
    SonosLoginPage(SonosLoginFlow *flow, QObject *parent) : QWebEnginePage(parent), m_flow(flow) {}
    // From here on the page refuses every navigation, because a null flow answers false.
    void detach() { m_flow = nullptr; }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        return m_flow ? m_flow->decidePolicy(url) : false;
    }

private:
    // The flow and the web view are both children of the window, so the flow can be destroyed
    // first; the pointer then reads null.
    QPointer<SonosLoginFlow> m_flow;
};

MacLoginController::MacLoginController(QUrl start, QString redirectPrefix, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_flow(new SonosLoginFlow(std::move(start), std::move(redirectPrefix), nullptr, this))
    , m_cancelButton(new QPushButton(QStringLiteral("Cancel"), this))
    , m_loading(new QProgressBar(this))
    , m_loadingLabel(new QLabel(QStringLiteral("Loading Sonos sign-in…"), this))
{
    setWindowTitle(QStringLiteral("Roomwright"));
    setFixedSize(480, 640);
    setObjectName(QStringLiteral("sonosLoginWindow"));

    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    // No layout manager is used, so the button needs its size before layOut reads its geometry.
    m_cancelButton->adjustSize();
    connect(m_cancelButton, &QPushButton::clicked, m_flow, &SonosLoginFlow::cancel);

    // A busy indicator: no range, no text.
    m_loading->setObjectName(QStringLiteral("loadingIndicator"));
    m_loading->setRange(0, 0);
    m_loading->setTextVisible(false);
    m_loading->setFixedSize(120, 6);
    m_loadingLabel->setObjectName(QStringLiteral("loadingLabel"));
    m_loadingLabel->setTextFormat(Qt::PlainText);
    m_loadingLabel->adjustSize();

    connect(m_flow, &SonosLoginFlow::pageShown, this, &MacLoginController::showPage);
    connect(m_flow, &SonosLoginFlow::finished, this, &MacLoginController::tearDown);

    // The web view comes on the next turn, and only if the window is still
    // waiting by then.
    QTimer::singleShot(0, this, &MacLoginController::createWebView);
    layOut();
}

MacLoginController::~MacLoginController() = default;

QWebEngineView *MacLoginController::webView() const { return m_webView; }

QCoro::Task<QUrl> MacLoginController::present(QUrl start, QString redirectPrefix)
{
    // Made without a parent: tearDown's deleteLater is what frees it.
    auto *controller = new MacLoginController(std::move(start), std::move(redirectPrefix));
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = controller->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        controller->move(frame.topLeft());
    }
    controller->show();
    controller->raise();
    controller->activateWindow();
    // The controller may already be due for deletion when this resumes, so don't touch it
    // afterwards.
    QUrl url = co_await controller->flow()->result();
    co_return url;
}

void MacLoginController::createWebView()
{
    if (m_flow->isResumed())
        return;
    m_webView = new QWebEngineView(this);
    m_webView->setObjectName(QStringLiteral("loginWebView"));
    m_page = new SonosLoginPage(m_flow, m_webView);
    // Failed loads are reported, not shown as the engine's own error page.
    m_page->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    m_webView->setPage(m_page);
    m_webView->hide();

    // With the flow as context object, the connection ends with the flow, and tearDown can cut it
    // by disconnecting that receiver.
    connect(m_page, &QWebEnginePage::loadingChanged, m_flow, [this](const QWebEngineLoadingInfo &info) {
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            // The engine reports no separate commit; a loaded page has arrived.
            m_flow->navigationCommitted();
            m_flow->navigationFinished(m_page ? m_page->url() : info.url());
            break;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            m_flow->navigationFailed(info.url(), info.errorCode(), info.errorString());
            break;
        case QWebEngineLoadingInfo::LoadStartedStatus:
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            break;
        }
    });
    connect(m_page, &QWebEnginePage::renderProcessTerminated, m_flow, [this] { m_flow->webProcessEnded(); });

    layOut();
    // The flow hears of the load before the page can report anything about it.
    m_flow->loadStarted();
    m_page->load(m_flow->startURL());
}

void MacLoginController::showPage()
{
    m_loading->hide();
    m_loadingLabel->hide();
    if (m_webView)
        m_webView->show();
}

void MacLoginController::tearDown(bool closing)
{
    if (m_page) {
        // Detach and disconnect come before Stop, so that stopping sends no late event to a
        // finished flow.
        m_page->detach();
        m_page->disconnect(m_flow);
        m_page->triggerAction(QWebEnginePage::Stop);
    }
    // close() runs closeEvent, so the flow gets windowWillClose even after it has finished;
    // `closing` skips that second close.
    if (!closing)
        close();
    // Deferred because this runs inside a signal of the flow, a child that immediate deletion
    // would destroy while it is emitting.
    deleteLater();
}

void MacLoginController::closeEvent(QCloseEvent *event)
{
    m_flow->windowWillClose();
    event->accept();
}

void MacLoginController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void MacLoginController::layOut()
{
    m_cancelButton->move(16, 12);
    const QPoint centre = rect().center();
    m_loading->move(centre.x() - m_loading->width() / 2, centre.y() - m_loading->height() / 2);
    // bottom() is the last row inside the widget, hence the + 1 before the gap of 12. At 480 x 640
    // the centre is (239, 319), the bar sits at (179, 316) with bottom 321, and the label starts
    // at y 334.
    m_loadingLabel->move(centre.x() - m_loadingLabel->width() / 2, m_loading->geometry().bottom() + 1 + 12);
    if (m_webView) {
        const int top = m_cancelButton->geometry().bottom() + 1 + 8;
        m_webView->setGeometry(0, top, width(), height() - top);
    }
}
