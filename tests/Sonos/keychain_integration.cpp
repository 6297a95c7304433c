/*
 * Takes one Sonos login token through its life in the desktop's Secret Service. A sign-in against
 * a loopback login server stores the token, a second login object restores it from there, and a
 * sign-out deletes it. The login objects come from one factory and share the keychain, settings,
 * clock and config folder, so the steps depend on each other and must run in this order.
 */
#include "Platform/SecretStore.h"
#include "Sonos/SonosAuth.h"
#include "Sonos/SonosTokenStore.h"
#include "support/AsyncTest.h"
#include "support/FakeHttpServer.h"
#include "support/VirtualClock.h"

#include "Platform/HttpTransport.h"
#include "Platform/KeyValueStore.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

// Runs inside with-keyring.sh: every secret goes to a throw-away
// gnome-keyring through the production KeychainSecretStore.
class KeychainIntegrationTest : public QObject {
    Q_OBJECT
private slots:
    void theTokenIsStoredReadAndDeletedInTheSecretService()
    {
        KeychainSecretStore &keychain = KeychainSecretStore::shared();
        // The keychain object is owned elsewhere, so the shared pointer gets a deleter that does
        // nothing; the default one would delete an object this test doesn't own.
        std::shared_ptr<SecretStore> secrets(&keychain, [](SecretStore *) {});
        // Start from an empty slot, or a token left by an earlier run could satisfy the later
        // reads without a sign-in.
        awaitTask(keychain.remove(SonosTokenStore::service(), SonosTokenStore::key()));
        QVERIFY(!awaitTask(keychain.read(SonosTokenStore::service(), SonosTokenStore::key())));

        QTemporaryDir dir;
        QFile config(dir.filePath("SonosSecrets.plist"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("<plist><dict><key>ClientID</key><string>client-id</string>"
                     "<key>ClientSecret</key><string>client-secret</string></dict></plist>");
        // Closing writes the buffered bytes to disk, so the login object can read the whole file
        // from the folder.
        config.close();
        FakeHttpServer login;
        QVERIFY(login.listenOnLoopback());
        login.enqueue(ScriptedReply::json(R"({"access_token":"access-1","refresh_token":"refresh-1","expires_in":3600})"));
        MemoryStore settings;
        settings.setValue("services/sonosLogin", login.baseUrl().toString());
        VirtualClock clock;

        auto makeAuth = [&] {
            SonosAuth::Dependencies dependencies;
            dependencies.transport = std::make_shared<NetworkTransport>();
            dependencies.clock = &clock;
            dependencies.secrets = secrets;
            dependencies.settings = &settings;
            dependencies.configFolder = dir.path();
            dependencies.signInWindow = [](QUrl start, QString prefix) -> QCoro::Task<QUrl> {
                // This plays the part of the browser: the redirect carries back the state value
                // from the start address, which ties the answer to this sign-in.
                const QUrl redirect(prefix + "?code=c&state=" + QUrlQuery(start).queryItemValue("state"));
                // The redirect is worked out before the coroutine starts and passed by value, so
                // the coroutine's frame holds its own copy and needs nothing from the enclosing
                // lambda.
                return [](QUrl url) -> QCoro::Task<QUrl> { co_return url; }(redirect);
            };
            return std::make_unique<SonosAuth>(dependencies);
        };

        // Stored by a sign-in ...
        auto auth = makeAuth();
        awaitTask(auth->authorize());
        const auto item = awaitTask(keychain.read(SonosTokenStore::service(), SonosTokenStore::key()));
        QVERIFY(item);
        const QJsonObject json = QJsonDocument::fromJson(*item).object();
        QCOMPARE(json.value("access").toString(), QString("access-1"));
        QCOMPARE(json.value("refresh").toString(), QString("refresh-1"));
        // The expiry is an absolute time: the clock's time plus the reply's 3600 seconds. The
        // exact comparison works because the virtual clock still shows the time of the sign-in.
        QCOMPARE(json.value("expiry").toDouble(), secondsSinceReferenceDate(clock.now().addSecs(3600)));

        // ... read back by a new login object ...
        auto restored = makeAuth();
        QVERIFY(awaitTask(restored->restore()));
        QCOMPARE(awaitTask(restored->validToken()), QString("access-1"));
        // Still one request, the sign-in's: restoring an unexpired token and asking for it needed
        // no call to the login server.
        QCOMPARE(login.requestCount(), 1);

        // ... and deleted on sign-out (the read queues behind the deletion).
        restored->signOut();
        QVERIFY(!awaitTask(keychain.read(SonosTokenStore::service(), SonosTokenStore::key())));
        auto afterSignOut = makeAuth();
        QVERIFY(!awaitTask(afterSignOut->restore()));
    }
};

QTEST_GUILESS_MAIN(KeychainIntegrationTest)
#include "keychain_integration.moc"
