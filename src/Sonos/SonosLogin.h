#pragma once

#include "Platform/Tasks.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>

class Clock;

// Posts "RoomwrightLoginDidClose" each time a sign-in window finishes,
// whatever the outcome, on a later turn of the event loop.
class SonosLoginNotifier : public QObject {
    Q_OBJECT
signals:
    void RoomwrightLoginDidClose();
};

namespace SonosLogin {
// Shows a sign-in window on `start` and returns the first redirect URL.
using Window = std::function<QCoro::Task<QUrl>(QUrl start, QString redirectPrefix)>;

// Shows the sign-in window on `loading` until the page goes to the redirect
// address, and returns that URL. Fails with CancellationError when the user
// cancels or closes the window, with SonosError::authorization() when the
// redirect carries "error", and with the page's error when loading fails.
// Without an installed window (a build without views) it fails with
// SonosError::missingCredentials().
QCoro::Task<QUrl> callback(QUrl loading, QString redirectPrefix);

// Installs the window `callback` shows (the application does at start).
void setWindow(Window window);

// The notification "RoomwrightLoginDidClose".
SonosLoginNotifier &didCloseWindow();

// True when `url` goes to the redirect address `prefix` (scheme and host
// ignoring case, the same port, the same path or one below it) and carries a
// non-empty "code" or "error".
bool isRedirect(const QUrl &url, const QString &prefix);
} // namespace SonosLogin

// The rules of one sign-in window, without the window: which navigation is
// the redirect, what the result is, and that the caller gets it exactly once.
// The window feeds it the web view's events and tears itself down on
// `finished`.
class SonosLoginFlow : public QObject {
    Q_OBJECT
public:
    // A redirect URL or an error.
    struct Result {
        QUrl url;
        std::exception_ptr error;
    };

    // The web view's code for a load that was cancelled (by a refused
    // navigation, for one); never reported as a failure.
    static constexpr int cancelledLoadCode = -3;

    SonosLoginFlow(QUrl startURL, QString redirectPrefix, Clock *clock = nullptr, QObject *parent = nullptr);
    ~SonosLoginFlow() override;

    QUrl startURL() const { return m_startURL; }
    QString redirectPrefix() const { return m_redirectPrefix; }
    bool isResumed() const { return m_resumed; }

    // Waits for the outcome: the redirect URL, or its error.
    QCoro::Task<QUrl> result() const;

    // A redirect that carries "error" is a failed sign-in; anything else is
    // the URL itself.
    static Result callbackResult(const QUrl &url);

    // The start URL is being loaded: the page has 30 seconds to arrive.
    void loadStarted();
    // The first page arrived: hide the spinner and show the page.
    void navigationCommitted();
    // Whether the web view may follow a navigation to `url`.
    bool decidePolicy(const QUrl &url);
    void navigationFinished(const QUrl &currentURL);
    void navigationFailed(const QUrl &failingURL, int code, const QString &description);
    void webProcessEnded();
    // The Cancel button.
    void cancel();
    // The window is closing by any means.
    void windowWillClose();

    // Delivers `result` once; later calls do nothing.
    void finish(Result result, bool closing);

signals:
    void pageShown();
    // The web view must stop and, unless `closing`, the window close.
    void finished(bool closing);

private:
    struct Outcome {
        Latch done;
        Result result;
    };

    void stopTimeout();

    QUrl m_startURL;
    QString m_redirectPrefix;
    Clock *m_clock;
    bool m_resumed = false;
    bool m_committed = false;
    std::shared_ptr<Outcome> m_outcome;
    TaskHandle<void> m_timeout;
};
