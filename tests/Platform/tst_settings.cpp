/*
 * Checks that settings survive being stored and read back, and that service addresses can be
 * overridden by them. The first test goes through a settings file in a temporary directory, with
 * two store objects on one path; the others use a MemoryStore, which needs no file.
 */
#include "Platform/KeyValueStore.h"
#include "Platform/Services.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

class SettingsTest : public QObject {
    Q_OBJECT
private slots:
    void scopedKeysRoundTripThroughTheSettingsFile_data()
    {
        QTest::addColumn<QString>("household");
        QTest::newRow("slash") << "Sonos_abc/def";
        QTest::newRow("backslash") << "a\\b";
        QTest::newRow("percent and space") << "50% off here";
        QTest::newRow("non-ASCII") << "Küche.家";
    }
    void scopedKeysRoundTripThroughTheSettingsFile()
    {
        QFETCH(QString, household);
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.ini");
        const QString key = KeyValueStore::scopedKey("sonos.quickPicks.", household);
        // This household differs from the first by one last character, so keys that were cut short
        // or merged would let "other" replace the favourites.
        const QString otherKey = KeyValueStore::scopedKey("sonos.quickPicks.", household + "x");
        {
            SettingsStore store(path);
            store.setJson(key, QJsonArray{"fav-1", "fav-2"});
            store.setJson(otherKey, QJsonArray{"other"});
            // The store is synced and leaves its scope before a second one opens the same path, so
            // the checks below do not read through the object that wrote.
            store.sync();
        }
        SettingsStore reopened(path);
        QCOMPARE(reopened.json(key), std::optional<QJsonValue>(QJsonArray{"fav-1", "fav-2"}));
        QCOMPARE(reopened.json(otherKey), std::optional<QJsonValue>(QJsonArray{"other"}));
        QVERIFY(!reopened.contains("sonos.quickPicks."));
    }

    void jsonValuesOfEveryShape()
    {
        MemoryStore store;
        store.setJson("object", QJsonObject{{"id", "1"}, {"n", 2}});
        store.setJson("string", QString("text"));
        store.setJson("number", 2.5);
        QCOMPARE(store.json("object")->toObject().value("n").toInt(), 2);
        QCOMPARE(store.json("string")->toString(), QString("text"));
        QCOMPARE(store.json("number")->toDouble(), 2.5);
        QVERIFY(!store.json("missing"));
        store.setValue("broken", QString("{not json"));
        QVERIFY(!store.json("broken"));
        // JSON text holds a single value: "1,2" begins with a valid number, but the rest makes the
        // whole unreadable.
        store.setValue("two", QString("1,2"));
        QVERIFY(!store.json("two"));
    }

    void serviceAddressesComeFromSettings()
    {
        MemoryStore store;
        QCOMPARE(Services::base("lrclib", "https://lrclib.net", &store), QUrl("https://lrclib.net"));
        store.setValue("services/lrclib", "http://127.0.0.5:8080");
        QCOMPARE(Services::url("lrclib", "https://lrclib.net", "api/get", &store), QUrl("http://127.0.0.5:8080/api/get"));
        store.setValue("services/control", "http://127.0.0.5/control/api/v1");
        // The encoded slash must stay encoded: as RINCON/1 the id would become two path segments.
        // The fully encoded form is compared so that the difference shows.
        QCOMPARE(Services::url("control", "https://x", "groups/RINCON%2F1/playback", &store).toString(QUrl::FullyEncoded),
            QString("http://127.0.0.5/control/api/v1/groups/RINCON%2F1/playback"));
        // An unusable setting falls back to the real service.
        store.setValue("services/lrclib", "not a url");
        QCOMPARE(Services::base("lrclib", "https://lrclib.net", &store), QUrl("https://lrclib.net"));
    }
};

QTEST_GUILESS_MAIN(SettingsTest)
#include "tst_settings.moc"
