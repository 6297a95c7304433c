// The roomwright-signin module: the sign-in window's web view on QtWebEngine.
// Only this module links the web engine; the program loads it on first use.
#include "Sonos/Views/SignInWebView.h"

#include <QChildEvent>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {
// Hands every navigation decision to the events while they listen.
class SonosLoginPage : public QWebEnginePage {
public:
    SonosLoginPage(const SignInWebView::Events *events, QObject *parent) : QWebEnginePage(parent), m_events(events) {}
    void detach() { m_events = nullptr; }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        return m_events ? m_events->decidePolicy(url) : false;
    }

private:
    const SignInWebView::Events *m_events;
};

class SonosLoginWebView : public QWebEngineView, public SignInWebView {
public:
    SonosLoginWebView(QWidget *parent, Events events)
        : QWebEngineView(parent)
        , m_events(std::move(events))
        , m_page(new SonosLoginPage(&m_events, this))
    {
        setObjectName(QStringLiteral("loginWebView"));
        // Failed loads are reported, not shown as the engine's own error page.
        m_page->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        setPage(m_page);

        connect(m_page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
            if (m_stopped)
                return;
            switch (info.status()) {
            case QWebEngineLoadingInfo::LoadSucceededStatus:
                m_events.loaded(m_page->url());
                break;
            case QWebEngineLoadingInfo::LoadFailedStatus:
                m_events.failed(info.url(), info.errorCode(), info.errorString());
                break;
            case QWebEngineLoadingInfo::LoadStartedStatus:
            case QWebEngineLoadingInfo::LoadStoppedStatus:
                break;
            }
        });
        connect(m_page, &QWebEnginePage::renderProcessTerminated, this, [this] {
            if (!m_stopped)
                m_events.processEnded();
        });
    }

    ~SonosLoginWebView() override { m_page->detach(); }

    QWidget *widget() override { return this; }
    void load(const QUrl &url) override { m_page->load(url); }
    void stop() override
    {
        m_stopped = true;
        m_page->detach();
        m_page->triggerAction(QWebEnginePage::Stop);
    }

protected:
    // The engine draws the page in a widget of its own, the view's focus
    // proxy, which takes the focus before the page's fields do; a new one may
    // come as pages load or a render process starts. Each is given the
    // view's name as it is polished, on its first show, so that focus is
    // never nameless (the engine's popups, children too, keep their own).
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::ChildPolished) {
            QObject *child = static_cast<QChildEvent *>(event)->child();
            if (child == focusProxy())
                focusProxy()->setAccessibleName(accessibleName());
        }
        return QWebEngineView::event(event);
    }

private:
    Events m_events;
    SonosLoginPage *m_page;
    bool m_stopped = false;
};
} // namespace

extern "C" Q_DECL_EXPORT SignInWebView *roomwrightCreateSignInWebView(QWidget *parent, SignInWebView::Events events)
{
    return new SonosLoginWebView(parent, std::move(events));
}
