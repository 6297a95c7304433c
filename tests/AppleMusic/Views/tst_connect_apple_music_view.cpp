/*
 * Runs the token sheet for Apple Music over a real AppleMusicWebFramework, with the API and the
 * secret store faked. Rig starts an authorization request that stays open while the sheet is up;
 * the tests fill in the two tokens, then connect, cancel or dismiss, and read the outcome from
 * that same request. Stored secrets and the API's request count show what happened behind the
 * view.
 */
#include "AppleMusic/AppleMusicWebFramework.h"
#include "AppleMusic/Views/ConnectAppleMusicView.h"
#include "LookKit/Accessibility.h"
#include "LookKit/SheetHost.h"
#include "Platform/KeyValueStore.h"
#include "Platform/Tasks.h"
#include "support/AsyncTest.h"
#include "support/FakeAppleMusicAPI.h"
#include "support/FakeSecretStore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using Status = AppleMusicFramework::AuthorizationStatus;

namespace {

// Member order matters: the framework is given pointers to settings and secrets, so they are
// declared first and destroyed after it. The host and its view go before the framework, and the
// request goes first of all.
struct Rig {
    MemoryStore settings;
    FakeAppleMusicAPI api;
    FakeSecretStore secrets;
    std::unique_ptr<AppleMusicWebFramework> framework;
    // The host owns its content.
    SheetHost host{new QWidget};
    TaskHandle<Status> request;

    Rig()
    {
        api.start(settings);
        framework = std::make_unique<AppleMusicWebFramework>(
            AppleMusicWebFramework::Dependencies{std::make_shared<NetworkTransport>(), &secrets, &settings});
        awaitTask(framework->ready());
        // Attaching comes before the request so that the view is there to present the sheet when
        // the framework asks for tokens.
        ConnectAppleMusicView::attach(&host, framework.get());
        host.resize(400, 400);
        host.show();
        AppleMusicWebFramework *layer = framework.get();
        request = TaskHandle<Status>::start([layer](CancelToken) { return layer->requestAuthorization(); });
    }

    template <typename T> T *find(const char *name) { return host.findChild<T *>(QString::fromLatin1(name)); }
    void fill(const QString &developer, const QString &user)
    {
        find<QLineEdit>("appleMusicDeveloperToken")->setText(developer);
        find<QLineEdit>("appleMusicUserToken")->setText(user);
    }
};

} // namespace

class ConnectAppleMusicViewTest : public QObject {
    Q_OBJECT

private slots:
    void connectingStoresThePairAndCloses()
    {
        Rig rig;
        QVERIFY(qobject_cast<ConnectAppleMusicView *>(rig.host.topSheet()));
        QLineEdit *developer = rig.find<QLineEdit>("appleMusicDeveloperToken");
        QCOMPARE(developer->echoMode(), QLineEdit::Password);
        QCOMPARE(developer->accessibleName(), QStringLiteral("Developer token"));
        rig.fill("dev", "user");
        // Closing the sheet may delete this field. QPointer then turns null, so the last check
        // accepts a field that is gone or one that has been emptied.
        QPointer<QLineEdit> user = rig.find<QLineEdit>("appleMusicUserToken");
        rig.find<QAbstractButton>("connectAppleMusic")->click();

        QCOMPARE(awaitTask(rig.request.result()), Status::authorized);
        QVERIFY(waitUntil([&] { return !rig.host.isPresenting(); }));
        QCOMPARE(rig.secrets.items.value("com.quon.app.applemusic/developerToken"), QByteArray("dev"));
        QCOMPARE(rig.secrets.items.value("com.quon.app.applemusic/musicUserToken"), QByteArray("user"));
        QVERIFY(!user || user->text().isEmpty());
    }

    void refusedTokensSayWhyAndCancelEndsTheRequest()
    {
        Rig rig;
        // Queued before the click, so the 401 answers the token check that the click sets off.
        rig.api.enqueue(ScriptedReply::json("{}", 401));
        rig.fill("dev", "user");
        rig.find<QAbstractButton>("connectAppleMusic")->click();
        QLabel *message = rig.find<QLabel>("connectAppleMusicMessage");
        QVERIFY(waitUntil([&] { return !message->isHidden(); }));
        QCOMPARE(message->text(), QStringLiteral("Apple Music didn’t accept these tokens. Check both and try again."));
        QCOMPARE(message->textFormat(), Qt::PlainText);
        // A refusal stores nothing and leaves the sheet up; the request is still open until the
        // cancel below ends it.
        QVERIFY(rig.secrets.items.isEmpty());
        QVERIFY(rig.host.isPresenting());

        QLineEdit *developer = rig.find<QLineEdit>("appleMusicDeveloperToken");
        QLineEdit *user = rig.find<QLineEdit>("appleMusicUserToken");
        rig.find<QAbstractButton>("cancelConnectAppleMusic")->click();
        QVERIFY(developer->text().isEmpty());
        QVERIFY(user->text().isEmpty());
        QCOMPARE(awaitTask(rig.request.result()), Status::notDetermined);
        QVERIFY(!rig.host.isPresenting());
    }

    void escapeClosesTheOverlayAndEndsTheRequest()
    {
        Rig rig;
        rig.fill("dev", "user");
        // Calls dismiss() directly instead of sending a key press. The tokens were filled in but
        // never submitted, hence the count of 0 requests.
        QVERIFY(rig.host.dismiss());
        QCOMPARE(awaitTask(rig.request.result()), Status::notDetermined);
        QCOMPARE(rig.api.requestCount(), 0);
    }
};

QTEST_MAIN(ConnectAppleMusicViewTest)
#include "tst_connect_apple_music_view.moc"
