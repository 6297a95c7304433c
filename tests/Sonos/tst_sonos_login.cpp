/*
 * Drives a login flow without a web view or a server: the tests call its page and window events
 * directly, then read its signals, its awaited result and the sleepers left on a virtual clock. A
 * flow settles once, by a redirect, a failure, a timeout, a cancel or a closing window, and later
 * events change nothing. The closing notification goes through a notifier shared by all flows and
 * arrives on a later turn of the event loop, so the queue is emptied before and after each test.
 * Further tables cover redirect matching, and the last test covers the replaceable window function
 * behind callback().
 */
#include "Platform/HttpTransport.h"
#include "Sonos/SonosError.h"
#include "Sonos/SonosLogin.h"
#include "support/AsyncTest.h"
#include "support/VirtualClock.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {
const QString prefix = QStringLiteral("https://app.test/done");

// How a flow's result came out: the URL, or a name for its error.
QString outcome(SonosLoginFlow &flow)
{
    auto task = flow.result();
    try {
        return awaitTask(std::move(task), 2s).toString();
    } catch (const CancellationError &) {
        return QStringLiteral("cancelled");
    } catch (const SonosError &error) {
        // Of the Sonos errors, just the authorization kind is told apart, because it is the one
        // the tests expect from a flow.
        return error.kind() == SonosError::Kind::Authorization ? QStringLiteral("authorization")
                                                               : QStringLiteral("other sonos error");
    } catch (const TransportError &error) {
        return QStringLiteral("transport: ") + error.description();
    } catch (const std::runtime_error &) {
        // The general handler has to stand last. Further up it would catch any of the types above
        // that derive from std::runtime_error and report them as "still waiting".
        return QStringLiteral("still waiting");
    }
}

// One flow and the signals around it.
struct FlowFixture {
    // The order of the members matters: the flow keeps a pointer to the clock and the spies watch
    // the flow. Members are destroyed in reverse, so the spies go first, then the flow, and the
    // clock last.
    VirtualClock clock;
    SonosLoginFlow flow{QUrl("https://login.test/start"), prefix, &clock};
    QSignalSpy finished{&flow, &SonosLoginFlow::finished};
    QSignalSpy shown{&flow, &SonosLoginFlow::pageShown};
    // This spy listens to the shared notifier and not to the flow above, so it also counts a
    // notification that another flow left in the queue.
    QSignalSpy closed{&SonosLogin::didCloseWindow(), &SonosLoginNotifier::RoomwrightLoginDidClose};
};
} // namespace

class SonosLoginTest : public QObject {
    Q_OBJECT
private slots:
    // Notifications still queued from an earlier test are delivered first.
    void init() { QCoreApplication::processEvents(); }
    // Runs after the fixture is gone, so a notification posted by its flow is delivered here and
    // not to a spy of the next test.
    void cleanup() { QCoreApplication::processEvents(); }

    void isRedirect_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("redirect");
        QTest::newRow("scheme and host in other case") << prefix << "HTTPS://APP.Test/done?code=abc" << true;
        // The prefix matches whole path segments: /done/extra lies below /done, while /doneX
        // merely begins with the same letters.
        QTest::newRow("path below") << prefix << "https://app.test/done/extra?code=abc" << true;
        QTest::newRow("longer name") << prefix << "https://app.test/doneX?code=abc" << false;
        QTest::newRow("path above") << prefix << "https://app.test/?code=abc" << false;
        // A matching address is not enough: it also needs a code with a value, or an error as in
        // the "error only" row.
        QTest::newRow("empty code") << prefix << "https://app.test/done?code=" << false;
        QTest::newRow("code without value") << prefix << "https://app.test/done?code" << false;
        QTest::newRow("state only") << prefix << "https://app.test/done?state=S" << false;
        QTest::newRow("no query") << prefix << "https://app.test/done" << false;
        QTest::newRow("error only") << prefix << "https://app.test/done?error=access_denied" << true;
        QTest::newRow("other scheme") << prefix << "http://app.test/done?code=abc" << false;
        QTest::newRow("other host") << prefix << "https://app.test.evil/done?code=abc" << false;
        // Ports are compared as written. 443 is the default for https, but a port on one side and
        // none on the other still do not match.
        QTest::newRow("port where the prefix has none") << prefix << "https://app.test:443/done?code=abc" << false;
        QTest::newRow("no port where the prefix has one") << "https://app.test:8443/done"
                                                          << "https://app.test/done?code=abc" << false;
        QTest::newRow("same port") << "http://127.0.0.1:8080/cb" << "http://127.0.0.1:8080/cb?code=1" << true;
        QTest::newRow("prefix with trailing slash") << "https://app.test/done/" << "https://app.test/done/x?code=1"
                                                    << true;
        // A prefix without a path accepts any path on the same scheme, host and port.
        QTest::newRow("prefix without path") << "http://localhost:9000" << "http://localhost:9000/any?code=1" << true;
        QTest::newRow("prefix not a URL") << "not a url" << "https://app.test/done?code=abc" << false;
        QTest::newRow("empty prefix") << "" << "https://app.test/done?code=abc" << false;
    }
    void isRedirect()
    {
        // The fetched variable hides the file-wide constant of the same name, so the rows can
        // bring prefixes of their own.
        QFETCH(QString, prefix);
        QFETCH(QString, url);
        QTEST(SonosLogin::isRedirect(QUrl(url), prefix), "redirect");
    }

    void callbackResult_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("authorizationError");
        QTest::newRow("code") << "https://app.test/done?code=abc&state=S" << false;
        // An error outweighs a code in the same address. The next row shows that the bare key is
        // enough, even without a value.
        QTest::newRow("code and error") << "https://app.test/done?code=abc&error=x" << true;
        QTest::newRow("error without value") << "https://app.test/done?code=abc&error" << true;
    }
    void callbackResult()
    {
        QFETCH(QString, url);
        QFETCH(bool, authorizationError);
        const auto result = SonosLoginFlow::callbackResult(QUrl(url));
        if (!authorizationError) {
            QCOMPARE(result.url, QUrl(url));
            QVERIFY(!result.error);
            return;
        }
        QVERIFY(result.error);
        // The error is held as an exception pointer, so its type can be checked only by throwing
        // it again.
        QVERIFY_THROWS_EXCEPTION(SonosError, std::rethrow_exception(result.error));
    }

    void cancelThenCloseFinishesOnce()
    {
        FlowFixture f;
        // The first call settles the flow. The close and the second cancel must neither emit
        // finished again nor turn its argument from false to true.
        f.flow.cancel();
        f.flow.windowWillClose();
        f.flow.cancel();
        QCOMPARE(f.finished.size(), 1);
        QCOMPARE(f.finished.at(0).at(0).toBool(), false); // the window still has to close itself
        QCOMPARE(outcome(f.flow), QString("cancelled"));
        // The notification comes on a later turn, once.
        QTRY_COMPARE(f.closed.size(), 1);
        QCoreApplication::processEvents(); // anything posted with it is delivered now
        QCOMPARE(f.closed.size(), 1);
        // Once settled, the flow refuses even an ordinary login page, which it would let through
        // while waiting.
        QVERIFY(!f.flow.decidePolicy(QUrl("https://login.test/next")));
    }

    void closingBeforeThePageLoadedCreatesNothingMore()
    {
        FlowFixture f;
        f.flow.windowWillClose();
        QCOMPARE(f.finished.size(), 1);
        QCOMPARE(f.finished.at(0).at(0).toBool(), true); // already closing
        QVERIFY(f.flow.isResumed()); // the window makes no web view now
        // Page events that arrive late must not start the load timeout or announce a page, hence
        // no sleeper and no pageShown below.
        f.flow.loadStarted();
        f.flow.navigationCommitted();
        QCOMPARE(f.clock.sleepers(), 0);
        QCOMPARE(f.shown.size(), 0);
        QCOMPARE(outcome(f.flow), QString("cancelled"));
        QTRY_COMPARE(f.closed.size(), 1);
    }

    void aRedirectInThePolicyDecisionIsRefusedAndDelivered()
    {
        FlowFixture f;
        f.flow.loadStarted();
        // Pages that are not the redirect are let through and leave the flow waiting, even /doneX
        // with a code in its query.
        QVERIFY(f.flow.decidePolicy(QUrl("https://login.test/step2")));
        QVERIFY(f.flow.decidePolicy(QUrl("https://app.test/doneX?code=abc")));
        QVERIFY(!f.flow.isResumed());
        const QUrl redirect("https://app.test/done?code=abc&state=S");
        // Returning false keeps the redirect page from being loaded. The same call settles the
        // flow with that address.
        QVERIFY(!f.flow.decidePolicy(redirect));
        // The refused navigation's own cancellation, and anything later, is ignored.
        f.flow.navigationFailed(redirect, SonosLoginFlow::cancelledLoadCode, "net::ERR_ABORTED");
        f.flow.navigationFailed(QUrl("https://login.test/x"), -102, "net::ERR_CONNECTION_REFUSED");
        f.flow.webProcessEnded();
        f.flow.windowWillClose();
        // Four more events followed the redirect, yet finished was emitted once.
        QCOMPARE(f.finished.size(), 1);
        QCOMPARE(outcome(f.flow), redirect.toString());
        QCOMPARE(f.clock.sleepers(), 0); // the load timeout is gone
        QTRY_COMPARE(f.closed.size(), 1);
    }

    void pageEventsDecideTheResult_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("result"); // empty: still waiting
        QTest::newRow("load failed") << "failed" << "https://login.test/start" << -102
                                     << "transport: net::ERR_CONNECTION_REFUSED";
        // A cancelled load is no failure of the login, since refusing a navigation in
        // decidePolicy() causes one as well. The flow goes on waiting.
        QTest::newRow("cancelled load is ignored") << "failed" << "https://login.test/start"
                                                   << SonosLoginFlow::cancelledLoadCode << "";
        // The code is in the address, so the redirect counts even if its page cannot be loaded.
        // The address has to be checked before the load error is reported.
        QTest::newRow("failed load of the redirect") << "failed" << "https://app.test/done?code=xyz" << -105
                                                     << "https://app.test/done?code=xyz";
        QTest::newRow("failed load of an error redirect")
            << "failed" << "https://app.test/done?error=access_denied" << -105 << "authorization";
        QTest::newRow("finished on the redirect") << "finished" << "https://app.test/done/sub?code=xyz" << 0
                                                  << "https://app.test/done/sub?code=xyz";
        QTest::newRow("finished elsewhere") << "finished" << "https://login.test/form" << 0 << "";
        QTest::newRow("web process ended") << "ended" << "" << 0 << "transport: The network connection was lost.";
    }
    void pageEventsDecideTheResult()
    {
        QFETCH(QString, event);
        QFETCH(QString, url);
        QFETCH(int, code);
        QFETCH(QString, result);
        FlowFixture f;
        // The error text is the same for each failed load, so the expected result names it
        // whatever the number is. The code column matters to this branch alone.
        if (event == "failed")
            f.flow.navigationFailed(QUrl(url), code, "net::ERR_CONNECTION_REFUSED");
        else if (event == "finished")
            f.flow.navigationFinished(QUrl(url));
        else
            f.flow.webProcessEnded();
        // An open flow is checked by its state, because awaiting a result that is not due would
        // just use up the waiting time.
        if (result.isEmpty()) {
            QVERIFY(!f.flow.isResumed());
            QCOMPARE(f.finished.size(), 0);
            return;
        }
        QCOMPARE(f.finished.size(), 1);
        QCOMPARE(outcome(f.flow), result);
    }

    void theFirstPageHasThirtySeconds()
    {
        FlowFixture f;
        f.flow.loadStarted();
        // 29999 ms plus 1 ms is exactly 30 s: the flow must still wait just before the limit and
        // give up when it is reached.
        f.clock.advance(29999ms);
        QVERIFY(!f.flow.isResumed());
        f.clock.advance(1ms);
        QCOMPARE(outcome(f.flow), QString("transport: The request timed out."));
        QCOMPARE(f.finished.size(), 1);
    }

    void aShownPageNoLongerTimesOut()
    {
        FlowFixture f;
        f.flow.loadStarted();
        f.clock.advance(10s);
        f.flow.navigationCommitted();
        f.flow.navigationCommitted();
        // Two commits announce the page once.
        QCOMPARE(f.shown.size(), 1);
        // The clock now stands at 70 s, far past the limit of 30 s, so the first commit must have
        // ended the timeout.
        f.clock.advance(60s);
        QVERIFY(!f.flow.isResumed());
        f.flow.cancel();
        QCOMPARE(outcome(f.flow), QString("cancelled"));
    }

    void aFlowDestroyedWhileWaitingAnswersItsCaller()
    {
        QSignalSpy closed(&SonosLogin::didCloseWindow(), &SonosLoginNotifier::RoomwrightLoginDidClose);
        // Held by a pointer so that the test can destroy the flow while a caller is still waiting
        // for it.
        auto flow = std::make_unique<SonosLoginFlow>(QUrl("https://login.test/start"), prefix);
        // The lambda refers to `flow` itself, so result() has to be reached before the reset on
        // the next line.
        auto waiting = TaskHandle<QUrl>::start([&flow](CancelToken) { return flow->result(); });
        flow.reset();
        // No turn of the event loop lies between the reset and this check: destroying the flow
        // answers the waiting caller on the spot.
        QVERIFY(waiting.isFinished());
        QVERIFY_THROWS_EXCEPTION(CancellationError, awaitTask(waiting.result()));
        QTRY_COMPARE(closed.size(), 1);
    }

    void callbackUsesTheInstalledWindow()
    {
        // An empty function means that no window is installed, and callback() then fails with a
        // SonosError instead of waiting.
        SonosLogin::setWindow({});
        QVERIFY_THROWS_EXCEPTION(SonosError, awaitTask(SonosLogin::callback(QUrl("https://login.test/"), prefix)));
        QList<std::pair<QUrl, QString>> shown;
        SonosLogin::setWindow([&shown](QUrl start, QString redirectPrefix) -> QCoro::Task<QUrl> {
            shown.append({start, redirectPrefix});
            // The outer lambda is an ordinary function that records its arguments and returns the
            // inner one's task. The inner coroutine captures nothing, so it does not depend on a
            // lambda object that is gone by the time it runs.
            return []() -> QCoro::Task<QUrl> { co_return QUrl("https://app.test/done?code=1"); }();
        });
        QCOMPARE(awaitTask(SonosLogin::callback(QUrl("https://login.test/"), prefix)),
            QUrl("https://app.test/done?code=1"));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.at(0).second, prefix);
        // The installed function refers to the local list `shown`, so it has to be removed before
        // that list goes out of scope.
        SonosLogin::setWindow({});
    }
};

QTEST_GUILESS_MAIN(SonosLoginTest)
#include "tst_sonos_login.moc"
