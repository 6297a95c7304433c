/*
 * Runs a browser sign-in up to the redirect that carries its outcome. callback() hands the start
 * address to the installed window, and a SonosLoginFlow judges the web view's events for such a
 * window. Whichever event comes first, be it a redirect, a failure, the time limit or a
 * cancellation, goes through finish(), which stores one result and releases the coroutine waiting
 * in result(). m_resumed guards that single delivery, and the destructor covers a flow that ends
 * without any of them.
 */
#include "Sonos/SonosLogin.h"

#include "Platform/Clock.h"
#include "Platform/HttpTransport.h"
#include "Sonos/QueryItems.h"
#include "Sonos/SonosError.h"

#include <QPointer>

using namespace std::chrono_literals;

namespace {
// Created on first use and empty until setWindow() fills it; callback() reads the same object.
SonosLogin::Window &installedWindow()
{
    static SonosLogin::Window window;
    return window;
}

// A path as compared for redirects: one trailing "/" does not count, except
// for the root path itself.
QString comparablePath(QString path)
{
    if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// The queued call captures nothing of the flow, so it can still be delivered after the flow is
// destroyed.
void postDidClose()
{
    QMetaObject::invokeMethod(
        &SonosLogin::didCloseWindow(), [] { emit SonosLogin::didCloseWindow().RoomwrightLoginDidClose(); },
        Qt::QueuedConnection);
}
} // namespace

QCoro::Task<QUrl> SonosLogin::callback(QUrl loading, QString redirectPrefix)
{
    // A copy, so that setWindow() called during the wait does not destroy the function whose
    // coroutine is still running.
    Window window = installedWindow();
    if (!window)
        throw SonosError::missingCredentials();
    QUrl url = co_await window(loading, redirectPrefix);
    co_return url;
}

void SonosLogin::setWindow(Window window) { installedWindow() = std::move(window); }

SonosLoginNotifier &SonosLogin::didCloseWindow()
{
    static SonosLoginNotifier notifier;
    return notifier;
}

bool SonosLogin::isRedirect(const QUrl &url, const QString &prefix)
{
    if (prefix.isEmpty())
        return false;
    const QUrl base(prefix, QUrl::StrictMode);
    if (!base.isValid() || !url.isValid())
        return false;
    if (url.scheme().compare(base.scheme(), Qt::CaseInsensitive) != 0)
        return false;
    if (url.host().compare(base.host(), Qt::CaseInsensitive) != 0)
        return false;
    // A port that is not written reads as -1, so both addresses must name the same port or both
    // leave it out.
    if (url.port() != base.port())
        return false;
    const QString path = comparablePath(url.path());
    const QString basePath = comparablePath(base.path());
    if (path != basePath && !path.startsWith(basePath + QLatin1Char('/')))
        return false;
    for (const QueryItem &item : queryItems(url)) {
        if ((item.name == QLatin1String("code") || item.name == QLatin1String("error")) && item.value
            && !item.value->isEmpty())
            return true;
    }
    return false;
}

// Without a clock the system clock is used. A clock passed in is not owned and must outlive the
// flow.
SonosLoginFlow::SonosLoginFlow(QUrl startURL, QString redirectPrefix, Clock *clock, QObject *parent)
    : QObject(parent)
    , m_startURL(std::move(startURL))
    , m_redirectPrefix(std::move(redirectPrefix))
    , m_clock(clock ? clock : &Clock::system())
    , m_outcome(std::make_shared<Outcome>())
{
}

SonosLoginFlow::~SonosLoginFlow()
{
    stopTimeout();
    // A window that goes away without finishing still answers its caller.
    if (!m_resumed) {
        // Does the work of finish() except for emitting `finished`, since the flow is already
        // being destroyed.
        m_resumed = true;
        postDidClose();
        auto outcome = m_outcome;
        outcome->result.error = std::make_exception_ptr(CancellationError());
        outcome->done.fire();
    }
}

QCoro::Task<QUrl> SonosLoginFlow::result() const
{
    // The coroutine holds its own share of the outcome and does not touch the flow after the wait,
    // because the flow may be gone by then.
    auto outcome = m_outcome;
    co_await outcome->done;
    if (outcome->result.error)
        std::rethrow_exception(outcome->result.error);
    QUrl url = outcome->result.url;
    co_return url;
}

// An "error" item wins wherever it stands: "?code=x&error=denied" is a failed sign-in.
SonosLoginFlow::Result SonosLoginFlow::callbackResult(const QUrl &url)
{
    for (const QueryItem &item : queryItems(url)) {
        if (item.name == QLatin1String("error"))
            return {QUrl(), std::make_exception_ptr(SonosError::authorization())};
    }
    return {url, nullptr};
}

namespace {
QCoro::Task<void> expireLoad(QPointer<SonosLoginFlow> flow, Clock *clock, CancelToken cancel)
{
    co_await clock->sleep(30s, cancel);
    // The QPointer becomes null when the flow is destroyed during the sleep, so a late wake-up
    // does nothing.
    if (flow && !flow->isResumed())
        flow->finish({QUrl(), std::make_exception_ptr(TransportError(TransportError::Kind::Timeout, QString()))},
            false);
}
} // namespace

void SonosLoginFlow::loadStarted()
{
    // A repeated start while the limit is running does not extend it.
    if (m_resumed || m_committed || m_timeout.isValid())
        return;
    QPointer<SonosLoginFlow> self(this);
    Clock *clock = m_clock;
    m_timeout = TaskHandle<void>::start([self, clock](CancelToken cancel) { return expireLoad(self, clock, cancel); });
}

// Once a page has arrived the limit is lifted, so the user may take any time to sign in. Later
// pages do not emit pageShown() again.
void SonosLoginFlow::navigationCommitted()
{
    if (m_resumed || m_committed)
        return;
    m_committed = true;
    stopTimeout();
    emit pageShown();
}

// The redirect itself is refused: its URL is already the result, so the page behind it need not
// load. After the outcome every navigation is refused.
bool SonosLoginFlow::decidePolicy(const QUrl &url)
{
    if (m_resumed)
        return false;
    if (SonosLogin::isRedirect(url, m_redirectPrefix)) {
        finish(callbackResult(url), false);
        return false;
    }
    return true;
}

void SonosLoginFlow::navigationFinished(const QUrl &currentURL)
{
    if (!m_resumed && SonosLogin::isRedirect(currentURL, m_redirectPrefix))
        finish(callbackResult(currentURL), false);
}

void SonosLoginFlow::navigationFailed(const QUrl &failingURL, int code, const QString &description)
{
    if (m_resumed)
        return;
    // Checked before the error code, because a redirect address with no server behind it fails to
    // load although its URL carries the result.
    if (SonosLogin::isRedirect(failingURL, m_redirectPrefix)) {
        finish(callbackResult(failingURL), false);
        return;
    }
    if (code == cancelledLoadCode)
        return;
    finish({QUrl(), std::make_exception_ptr(TransportError(TransportError::Kind::Network, description))}, false);
}

void SonosLoginFlow::webProcessEnded()
{
    finish({QUrl(),
               std::make_exception_ptr(TransportError(
                   TransportError::Kind::Network, QStringLiteral("The network connection was lost.")))},
        false);
}

void SonosLoginFlow::cancel() { finish({QUrl(), std::make_exception_ptr(CancellationError())}, false); }

// Passes true because the window is already closing and must not be told to close again.
void SonosLoginFlow::windowWillClose() { finish({QUrl(), std::make_exception_ptr(CancellationError())}, true); }

void SonosLoginFlow::finish(Result result, bool closing)
{
    if (m_resumed)
        return;
    // Set before any signal goes out, so a slot on `finished` that calls cancel() or
    // windowWillClose() returns at the guard above.
    m_resumed = true;
    stopTimeout();
    emit finished(closing);
    postDidClose();
    // Resuming the caller comes last: it may run on and let this flow go.
    auto outcome = m_outcome;
    outcome->result = std::move(result);
    outcome->done.fire();
}

void SonosLoginFlow::stopTimeout()
{
    // The member is emptied before the cancellation, so code that runs because of it finds no
    // active limit.
    auto timeout = std::exchange(m_timeout, {});
    timeout.cancel();
}
