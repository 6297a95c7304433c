/*
 * Checks how Sonos client keys are chosen from two property lists in one folder, how a cached
 * reader notices changes on disk, and how addresses and authorization codes are worked out. The
 * file tests write into a fresh temporary directory, so they see just the files they created
 * themselves, and then compare the loaded keys and the reported problem. In the table-driven tests
 * a slot ending in _data fills the rows, and Qt Test runs the slot of the same name once per row.
 * Columns are matched by name and type, so both sides have to change together.
 */
#include "Platform/KeyValueStore.h"
#include "Sonos/SonosConfig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
// A property list whose root dictionary holds the given string entries.
QByteArray plist(const QList<std::pair<QString, QString>> &entries)
{
    // The entries are pasted in without XML escaping, so keys and values must be free of "<" and
    // "&". An empty list still gives a well-formed, empty dictionary.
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
    // The tag marks where a value came from: "main" gives "main-id" and "main-secret", "example"
    // gives "example-id", so a compared id shows which file was used.
    return plist({{"ClientID", tag + "-id"}, {"ClientSecret", tag + "-secret"}, {"RedirectURI", redirect}});
}

// A failing QVERIFY returns from this helper alone; the test is marked as failed but the caller
// goes on. The file is closed when `file` leaves scope, so the content can be read back as soon as
// the helper returns.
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
        QTest::addColumn<SonosConfig::Keys::Problem>("problem");
        using Problem = SonosConfig::Keys::Problem;
        // Taken from the code under test, so the rows hold whatever the default is. Each row that
        // ends in a problem expects it together with an empty id and secret.
        const QString fallback = SonosConfig::defaultRedirect();
        const QByteArray example = complete("example", "https://example.test/cb");

        QTest::newRow("secrets first") << complete("main", "https://main.test/cb") << example << "main-id"
                                       << "main-secret" << "https://main.test/cb" << Problem::none;
        QTest::newRow("empty redirect gives the default") << complete("main", "") << example << "main-id"
                                                          << "main-secret" << fallback << Problem::none;
        QTest::newRow("no redirect gives the default")
            << plist({{"ClientID", "main-id"}, {"ClientSecret", "main-secret"}}) << QByteArray() << "main-id"
            << "main-secret" << fallback << Problem::none;
        QTest::newRow("only the example") << QByteArray() << example << "example-id" << "example-secret"
                                          << "https://example.test/cb" << Problem::none;
        QTest::newRow("no file at all") << QByteArray() << QByteArray() << "" << "" << fallback << Problem::missing;
        // The id that is present is not handed out alone: without its secret, both come back
        // empty.
        QTest::newRow("an incomplete example") << QByteArray() << plist({{"ClientID", "example-id"}}) << "" << ""
                                               << fallback << Problem::missing;

        // Once the user's own file is there, the example's placeholders are
        // never taken in its place.
        QTest::newRow("secrets lacks the secret")
            << plist({{"ClientID", "main-id"}, {"RedirectURI", "https://main.test/cb"}}) << example << "" << ""
            << fallback << Problem::missing;
        // An empty string counts the same as an absent key.
        QTest::newRow("secrets has an empty id") << plist({{"ClientID", ""}, {"ClientSecret", "s"}}) << example << ""
                                                 << "" << fallback << Problem::missing;
        QTest::newRow("empty dictionary") << QByteArray("<plist><dict/></plist>") << example << "" << "" << fallback
                                          << Problem::missing;
        QTest::newRow("id of another type")
            << QByteArray("<plist><dict><key>ClientID</key><integer>7</integer>"
                          "<key>ClientSecret</key><string>s</string></dict></plist>")
            << example << "" << "" << fallback << Problem::missing;
        // Keys are looked up directly in the root dictionary, not at deeper levels.
        QTest::newRow("credentials only in a nested dictionary")
            << QByteArray("<plist><dict><key>Inner</key><dict><key>ClientID</key><string>i</string>"
                          "<key>ClientSecret</key><string>s</string></dict></dict></plist>")
            << example << "" << "" << fallback << Problem::missing;
        // Cutting 40 bytes removes the closing tags and the last 13 characters of the redirect.
        // The id and the secret stand complete before the cut, yet nothing is taken from such a
        // file.
        QTest::newRow("half-written") << complete("main", "https://main.test/cb").chopped(40) << example << "" << ""
                                      << fallback << Problem::unreadable;
        QTest::newRow("malformed XML") << QByteArray("<plist><dict><key>ClientID</key>") << example << "" << ""
                                       << fallback << Problem::unreadable;
        // Well-formed XML is not enough: a root other than a dictionary is unreadable, while an
        // empty dictionary is readable and merely lacks the keys.
        QTest::newRow("root is a list")
            << QByteArray("<plist><array><string>ClientID</string><string>x</string></array></plist>") << example
            << "" << "" << fallback << Problem::unreadable;
        QTest::newRow("not XML at all") << QByteArray("ClientID=x\nClientSecret=y\n") << example << "" << ""
                                        << fallback << Problem::unreadable;
        QTest::newRow("empty file") << QByteArray("") << example << "" << "" << fallback << Problem::unreadable;
    }
    void loadTakesTheFirstUsableFile()
    {
        QFETCH(QByteArray, secrets);
        QFETCH(QByteArray, example);
        QTemporaryDir dir;
        // Empty bytes mean "write no file", so the row that needs a file of zero bytes is
        // recognised by its tag. Renaming the row without changing this string would leave the
        // file out, and the example would be loaded instead.
        if (!secrets.isEmpty() || QByteArray(QTest::currentDataTag()) == "empty file")
            write(dir.filePath("SonosSecrets.plist"), secrets);
        if (!example.isEmpty())
            write(dir.filePath("SonosSecrets.example.plist"), example);
        const SonosConfig::Keys keys = SonosConfig::load(dir.path());
        // QTEST compares with the current row's column of the given name, so these four columns
        // need no QFETCH.
        QTEST(keys.client.id, "id");
        QTEST(keys.client.secret, "secret");
        QTEST(keys.client.redirect, "redirect");
        QTEST(keys.problem, "problem");
    }

    // The files are read once, and again when asked to or when either of
    // them changed.
    void aKeyFileReadsAgainOnlyAfterAChange()
    {
        QTemporaryDir dir;
        write(dir.filePath("SonosSecrets.plist"), complete("first", "https://first.test/cb"));
        SonosConfig::KeyFile keys(dir.path());
        QCOMPARE(keys.current().client.id, QString("first-id"));
        QCOMPARE(keys.current().client.id, QString("first-id"));
        // Two calls have cost one read, so the second was answered from memory.
        QCOMPARE(keys.reads(), quint64(1));

        // "second" is one letter longer than "first" and occurs three times, so the file grows by
        // three bytes and differs in size even if both writes carry the same modification time.
        write(dir.filePath("SonosSecrets.plist"), complete("second", "https://second.test/cb"));
        QCOMPARE(keys.current().client.redirect, QString("https://second.test/cb"));
        QCOMPARE(keys.current().client.id, QString("second-id"));
        QCOMPARE(keys.reads(), quint64(2));

        // A removal counts as a change and causes the third read. The example file appearing
        // afterwards causes the fourth.
        QFile::remove(dir.filePath("SonosSecrets.plist"));
        QCOMPARE(keys.current().problem, SonosConfig::Keys::Problem::missing);
        write(dir.filePath("SonosSecrets.example.plist"), complete("example", ""));
        QCOMPARE(keys.current().client.id, QString("example-id"));
        QCOMPARE(keys.reads(), quint64(4));

        // The count rises from 4 to 5 with no call to current() in between, so reload() reads at
        // once, even though neither file changed.
        keys.reload();
        QCOMPARE(keys.reads(), quint64(5));
    }

    void theFolderIsNamedAsTheUserKnowsIt()
    {
        // The home directory is shortened to "~" and a closing slash is added. The next path
        // already ends in a slash and must not get a second one.
        QCOMPARE(SonosConfig::shownFolder(QDir::homePath() + "/.local/share/Roomwright"),
            QString("~/.local/share/Roomwright/"));
        QCOMPARE(SonosConfig::shownFolder("/srv/data/Roomwright/"), QString("/srv/data/Roomwright/"));
        // With a home of /home/u this is /home/ux/Roomwright, which shares the first letters but
        // lies outside the home directory, so it stays in full.
        QCOMPARE(SonosConfig::shownFolder(QDir::homePath() + "x/Roomwright"), QString(QDir::homePath() + "x/Roomwright/"));
    }

    void serviceAddressesFollowTheSettings()
    {
        MemoryStore settings;
        QCOMPARE(SonosConfig::authorizeURL(&settings), QUrl("https://api.sonos.com/login/v3/oauth"));
        QCOMPARE(SonosConfig::tokenURL(&settings), QUrl("https://api.sonos.com/login/v3/oauth/access"));
        // The same store now gives other addresses, so the setting is looked up on each call. It
        // replaces the scheme, host and port, while the path stays as it was.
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
        // The first state in the query decides. A matching one further on does not help, and in
        // the next row a wrong one further on does no harm.
        QTest::newRow("state twice, right one second") << cb + "state=bad&code=abc&state=S1" << "S1" << QString();
        QTest::newRow("state twice, right one first") << cb + "state=S1&code=abc&state=bad" << "S1" << "abc";
        // The first code decides too: it is empty, so the later "abc" is not used.
        QTest::newRow("code twice, first empty") << cb + "code=&state=S1&code=abc" << "S1" << QString();
        QTest::newRow("code empty") << cb + "code=&state=S1" << "S1" << QString();
        QTest::newRow("code without value") << cb + "code&state=S1" << "S1" << QString();
        QTest::newRow("no code") << cb + "state=S1&error=denied" << "S1" << QString();
        // "state" without "=" is not equal to an expected empty state, whereas "state=" in the
        // next row is.
        QTest::newRow("state without value is not an empty state") << cb + "state&code=abc" << "" << QString();
        QTest::newRow("empty state") << cb + "state=&code=abc" << "" << "abc";
        // %2F becomes a slash and %20 a space, but "+" stays a plus sign instead of turning into a
        // space as in form data.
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
        // Null and empty strings differ here: QString() in a row means that no code may be found
        // at all.
        if (code.isNull())
            QVERIFY2(!found, qPrintable(found.value_or(QString())));
        else
            QCOMPARE(found.value_or("<none>"), code);
    }
};

QTEST_GUILESS_MAIN(SonosConfigTest)
#include "tst_sonos_config.moc"
