#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QWidget>

class CapsuleButton;
class QLabel;
class QProgressBar;
class SignInWebView;
class SonosLoginFlow;

// The Sonos sign-in window: the login service's page in a web view (from the
// roomwright-signin module, see SignInWebView), a Cancel button, and a spinner
// until the page arrives. The redirect is caught in the page's navigation
// decision; every rule about it lives in SonosLoginFlow.
// The window deletes itself once the flow has finished.
class SonosLoginWindow : public QWidget {
    Q_OBJECT
public:
    SonosLoginWindow(QUrl start, QString redirectPrefix, QWidget *parent = nullptr);
    ~SonosLoginWindow() override;

    // Opens a window on `start`, brings it to the front and waits for its
    // result (see SonosLogin::callback).
    static QCoro::Task<QUrl> present(QUrl start, QString redirectPrefix);

    SonosLoginFlow *flow() const { return m_flow; }
    // The web view, once made.
    QWidget *webView() const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void createWebView();
    void showPage();
    void tearDown(bool closing);
    void layOut();

    SonosLoginFlow *m_flow;
    CapsuleButton *m_cancelButton;
    QProgressBar *m_loading;
    QLabel *m_loadingLabel;
    // The module's view and its widget, which this window owns as a child.
    SignInWebView *m_view = nullptr;
    QPointer<QWidget> m_webView;
};
