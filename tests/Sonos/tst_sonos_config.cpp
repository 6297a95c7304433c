#include "Platform/KeyValueStore.h"
#include "Sonos/SonosConfig.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
// A property list whose root dictionary holds the given string entries.
QByteArray plist(const QList<std::pair<QString, QString>> &entries)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                     "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                     "<plist version=\"1.0\">\n<dict>\n";
    for (const auto &[key, value] : entries)
        xml += "\t<key>" + key.toUtf8() + "</key>\n\t<string>" + value.toUtf8() + "</string>\n";
    return xml + "</dict>\n</plist>\n";
}

QByteArray complete(const QString &tag, const QString &redirect)
{
    return plist({{"ClientID", tag + "-id"}, {"ClientSecret", tag + "-secret"}, {"RedirectURI", redirect}});
}

void write(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}
} // namespace

class SonosConfigTest : public QObject {
    Q_OBJECT
private slots:
    void loadTakesTheFirstUsableFile_data()
    {
        QTest::addColumn<QByteArray>("secrets"); // empty: no file
        QTest::addColumn<QByteArray>("example");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("redirect");
        const QString fallback = SonosConfig::defaultRedirect();
        const QByteArray example = complete("example", "https://example.test/cb");

        QTest::newRow("secrets first") << complete("main", "https://main.test/cb") << example << "main-id"
                                       << "main-secret" << "https://main.test/cb";
        QTest::newRow("secrets lacks the secret: all of the example")
            << plist({{"ClientID", "main-id"}, {"RedirectURI", "https://main.test/cb"}}) << example << "example-id"
            << "example-secret" << "https://example.test/cb";
        QTest::newRow("secrets has an empty id") << plist({{"ClientID", ""}, {"ClientSecret", "s"}}) << example
                                                 << "example-id" << "example-secret" << "https://example.test/cb";
        QTest::newRow("empty redirect gives the default") << complete("main", "") << example << "main-id"
                                                          << "main-secret" << fallback;
        QTest::newRow("no redirect gives the default")
            << plist({{"ClientID", "main-id"}, {"ClientSecret", "main-secret"}}) << QByteArray() << "main-id"
            << "main-secret" << fallback;
        QTest::newRow("only the example") << QByteArray() << example << "example-id" << "example-secret"
                                          << "https://example.test/cb";
        QTest::newRow("no file at all") << QByteArray() << QByteArray() << "" << "" << fallback;
        QTest::newRow("a skipped file lends no redirect")
            << plist({{"ClientID", "main-id"}, {"RedirectURI", "https://main.test/cb"}}) << QByteArray() << "" << ""
            << fallback;
        QTest::newRow("malformed XML") << QByteArray("<plist><dict><key>ClientID</key>") << example << "example-id"
                                       << "example-secret" << "https://example.test/cb";
        QTest::newRow("root is a list")
            << QByteArray("<plist><array><string>ClientID</string><string>x</string></array></plist>") << example
            << "example-id" << "example-secret" << "https://example.test/cb";
        QTest::newRow("empty dictionary") << QByteArray("<plist><dict/></plist>") << example << "example-id"
                                          << "example-secret" << "https://example.test/cb";
        QTest::newRow("id of another type")
            << QByteArray("<plist><dict><key>ClientID</key><integer>7</integer>"
                          "<key>ClientSecret</key><string>s</string></dict></plist>")
            << example << "example-id" << "example-secret" << "https://example.test/cb";
        QTest::newRow("credentials only in a nested dictionary")
            << QByteArray("<plist><dict><key>Inner</key><dict><key>ClientID</key><string>i</string>"
                          "<key>ClientSecret</key><string>s</string></dict></dict></plist>")
            << QByteArray() << "" << "" << fallback;
        QTest::newRow("not XML at all") << QByteArray("ClientID=x\nClientSecret=y\n") << QByteArray() << "" << ""
                                        << fallback;
    }
    void loadTakesTheFirstUsableFile()
    {
        QFETCH(QByteArray, secrets);
        QFETCH(QByteArray, example);
        QTemporaryDir dir;
        if (!secrets.isEmpty())
            write(dir.filePath("SonosSecrets.plist"), secrets);
        if (!example.isEmpty())
            write(dir.filePath("SonosSecrets.example.plist"), example);
        const SonosConfig::Client client = SonosConfig::load(dir.path());
        QTEST(client.id, "id");
        QTEST(client.secret, "secret");
        QTEST(client.redirect, "redirect");
    }

    void loadReadsTheFileAnewEachTime()
    {
        QTemporaryDir dir;
        write(dir.filePath("SonosSecrets.plist"), complete("first", "https://first.test/cb"));
        QCOMPARE(SonosConfig::load(dir.path()).id, QString("first-id"));
        write(dir.filePath("SonosSecrets.plist"), complete("second", "https://second.test/cb"));
        QCOMPARE(SonosConfig::load(dir.path()).redirect, QString("https://second.test/cb"));
        QFile::remove(dir.filePath("SonosSecrets.plist"));
        QCOMPARE(SonosConfig::load(dir.path()).id, QString());
    }

    void serviceAddressesFollowTheSettings()
    {
        MemoryStore settings;
        QCOMPARE(SonosConfig::authorizeURL(&settings), QUrl("https://api.sonos.com/login/v3/oauth"));
        QCOMPARE(SonosConfig::tokenURL(&settings), QUrl("https://api.sonos.com/login/v3/oauth/access"));
        settings.setValue("services/sonosLogin", "http://127.0.0.9:8123");
        QCOMPARE(SonosConfig::authorizeURL(&settings), QUrl("http://127.0.0.9:8123/login/v3/oauth"));
        QCOMPARE(SonosConfig::tokenURL(&settings), QUrl("http://127.0.0.9:8123/login/v3/oauth/access"));
        QCOMPARE(SonosConfig::apiRoot(&settings).path(), QString("/control/api/v1"));
    }

    void authorizationCode_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expectedState");
        QTest::addColumn<QString>("code"); // null: none
        const QString cb = "https://app.test/cb?";
        QTest::newRow("matching state") << cb + "code=abc&state=S1" << "S1" << "abc";
        QTest::newRow("state first") << cb + "state=S1&code=abc" << "S1" << "abc";
        QTest::newRow("different state") << cb + "code=abc&state=S2" << "S1" << QString();
        QTest::newRow("state differs in case") << cb + "code=abc&state=s1" << "S1" << QString();
        QTest::newRow("no state") << cb + "code=abc" << "S1" << QString();
        QTest::newRow("state twice, right one second") << cb + "state=bad&code=abc&state=S1" << "S1" << QString();
        QTest::newRow("state twice, right one first") << cb + "state=S1&code=abc&state=bad" << "S1" << "abc";
        QTest::newRow("code twice, first empty") << cb + "code=&state=S1&code=abc" << "S1" << QString();
        QTest::newRow("code empty") << cb + "code=&state=S1" << "S1" << QString();
        QTest::newRow("code without value") << cb + "code&state=S1" << "S1" << QString();
        QTest::newRow("no code") << cb + "state=S1&error=denied" << "S1" << QString();
        QTest::newRow("state without value is not an empty state") << cb + "state&code=abc" << "" << QString();
        QTest::newRow("empty state") << cb + "state=&code=abc" << "" << "abc";
        QTest::newRow("percent-decoded, plus kept") << cb + "code=a%2Fb+c&state=S%201" << "S 1" << "a/b+c";
        QTest::newRow("no query") << "https://app.test/cb" << "S1" << QString();
        QTest::newRow("empty query") << "https://app.test/cb?" << "S1" << QString();
    }
    void authorizationCode()
    {
        QFETCH(QString, url);
        QFETCH(QString, expectedState);
        QFETCH(QString, code);
        const auto found = SonosConfig::authorizationCode(QUrl(url), expectedState);
        if (code.isNull())
            QVERIFY2(!found, qPrintable(found.value_or(QString())));
        else
            QCOMPARE(found.value_or("<none>"), code);
    }
};

QTEST_GUILESS_MAIN(SonosConfigTest)
#include "tst_sonos_config.moc"
