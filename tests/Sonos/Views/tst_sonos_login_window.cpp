#include "Platform/HttpTransport.h"
#include "Sonos/SonosLogin.h"
#include "Sonos/Views/SonosLoginWindow.h"
#include "support/AsyncTest.h"
#include "support/FakeHttpServer.h"

#include <QApplication>
#include <QPointer>
#include <QAbstractButton>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

// The web engine's own code frees some objects with a mismatched size, which
// AddressSanitizer would report as ours.
extern "C" const char *__asan_default_options() { return "new_delete_type_mismatch=0"; }

namespace {
// How a sign-in window came out: the URL, or a name for its error.
QString outcome(QCoro::Task<QUrl> task)
{
    try {
        return awaitTask(std::move(task), 60s).toString();
    } catch (const CancellationError &) {
        return QStringLiteral("cancelled");
    } catch (const TransportError &error) {
        return QStringLiteral("transport: ") + error.description();
    }
}

int openWindows()
{
    int count = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        count += qobject_cast<SonosLoginWindow *>(widget) ? 1 : 0;
    return count;
}
} // namespace

class SonosLoginWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_server = std::make_unique<FakeHttpServer>();
        QVERIFY(server().listenOnLoopback());
    }
    void cleanup()
    {
        QVERIFY(waitUntil([] { return openWindows() == 0; }));
        m_server.reset();
    }

    void aRedirectEndsTheWindowOnce_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("server redirect") << "302";
        QTest::newRow("page script") << "script";
    }
    void aRedirectEndsTheWindowOnce()
    {
        QFETCH(QString, how);
        const QString prefix = server().baseUrl().toString() + "/done";
        const QByteArray redirect = (prefix + "?code=abc&state=S").toUtf8();
        if (how == "302") {
            server().route("GET", "/login", ScriptedReply::text("", 302).withHeader("Location", redirect));
        } else {
            server().route("GET", "/login",
                ScriptedReply::text("<html><body>Sign in<script>setTimeout(function(){location.href='" + redirect
                        + "'}, 50)</script></body></html>",
                    200, "text/html"));
        }
        server().route("GET", "/done", ScriptedReply::text("must not be fetched"));
        QSignalSpy closed(&SonosLogin::didCloseWindow(), &SonosLoginNotifier::RoomwrightLoginDidClose);

        QCOMPARE(outcome(SonosLoginWindow::present(server().baseUrl().resolved(QUrl("/login")), prefix)),
            QString::fromUtf8(redirect));
        QCOMPARE(server().requestsTo("/done").size(), 0);
        QTRY_COMPARE(closed.size(), 1);
        QVERIFY(waitUntil([] { return openWindows() == 0; }));
        QCoreApplication::processEvents(); // anything posted with it is delivered now
        QCOMPARE(closed.size(), 1);
    }

    void aPageThatCannotLoadFailsTheWindow()
    {
        server().route("GET", "/login", ScriptedReply::dropped());
        const QString result = outcome(
            SonosLoginWindow::present(server().baseUrl().resolved(QUrl("/login")), server().baseUrl().toString() + "/done"));
        QVERIFY2(result.startsWith("transport: "), qPrintable(result));
    }

    void cancelClosesTheWindow()
    {
        server().route("GET", "/login", ScriptedReply::text("<html><body>Sign in</body></html>", 200, "text/html"));
        QSignalSpy closed(&SonosLogin::didCloseWindow(), &SonosLoginNotifier::RoomwrightLoginDidClose);
        auto window = TaskHandle<QUrl>::start([this](CancelToken) {
            return SonosLoginWindow::present(server().baseUrl().resolved(QUrl("/login")), server().baseUrl().toString() + "/done");
        });
        SonosLoginWindow *controller = nullptr;
        QVERIFY(waitUntil([&] {
            for (QWidget *widget : QApplication::topLevelWidgets())
                controller = controller ? controller : qobject_cast<SonosLoginWindow *>(widget);
            return controller && controller->webView() && controller->webView()->isVisible();
        }, 30s));
        controller->findChild<QAbstractButton *>("cancelButton")->click();
        QCOMPARE(outcome(window.result()), QString("cancelled"));
        QTRY_COMPARE(closed.size(), 1);
        QVERIFY(waitUntil([] { return openWindows() == 0; }));
        QCOMPARE(closed.size(), 1);
    }

    // The engine draws the page in a widget of its own, the view's focus
    // proxy, which takes the focus before the page's fields: it carries the
    // page's name.
    void thePagesWidgetHasAName()
    {
        server().route("GET", "/login", ScriptedReply::text("<html><body>Sign in</body></html>", 200, "text/html"));
        auto window = TaskHandle<QUrl>::start([this](CancelToken) {
            return SonosLoginWindow::present(server().baseUrl().resolved(QUrl("/login")), server().baseUrl().toString() + "/done");
        });
        QPointer<SonosLoginWindow> controller;
        QVERIFY(waitUntil([&] {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (!controller)
                    controller = qobject_cast<SonosLoginWindow *>(widget);
            return controller && controller->webView() && controller->webView()->isVisible()
                && controller->webView()->focusProxy();
        }, 30s));
        QWidget *view = controller->webView();
        const QString viewName = view->accessibleName(), proxyName = view->focusProxy()->accessibleName();
        controller->findChild<QAbstractButton *>("cancelButton")->click();
        QCOMPARE(outcome(window.result()), QString("cancelled"));
        QTRY_COMPARE(openWindows(), 0);
        QCOMPARE(viewName, QString("Sonos sign-in page"));
        QCOMPARE(proxyName, QString("Sonos sign-in page"));
    }

    void closingBeforeTheWebViewExistsLoadsNothing()
    {
        QSignalSpy closed(&SonosLogin::didCloseWindow(), &SonosLoginNotifier::RoomwrightLoginDidClose);
        QPointer<SonosLoginWindow> controller =
            new SonosLoginWindow(server().baseUrl().resolved(QUrl("/login")), server().baseUrl().toString() + "/done");
        controller->show();
        controller->close();
        QCOMPARE(outcome(controller->flow()->result()), QString("cancelled"));
        // Only a web view loads pages, and a closed window never makes one.
        QVERIFY(!controller || !controller->webView());
        QVERIFY(waitUntil([&] { return controller.isNull(); }));
        QCOMPARE(server().requestCount(), 0);
        QCOMPARE(closed.size(), 1);
    }

private:
    FakeHttpServer &server() { return *m_server; }
    std::unique_ptr<FakeHttpServer> m_server;
};

int main(int argc, char *argv[])
{
    // The engine's sandbox cannot start as root or in most containers.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The window runs on the offscreen platform without any X server. With
    // one (./test runs Xvfb) both the xcb and the offscreen platform load the
    // GL driver through GLX, and the driver, unloaded before exit, leaves
    // allocations that LeakSanitizer reports from an unknown module, which no
    // suppression can name.
    qunsetenv("DISPLAY");
    QApplication app(argc, argv);
    SonosLoginWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sonos_login_window.moc"
