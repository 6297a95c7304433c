// The Sonos library model: filters, scoping and the recently played history.
#include "support/FavoriteFixtures.h"
#include "Library/SonosBrowseModel.h"
#include "Platform/KeyValueStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>

using Mode = SonosBrowseModel::BrowseMode;
using Work = SonosBrowseModel::ClassicalWork;

namespace {

// Drives the browse model over a key-value store and checks three things side by side: what the
// model reports, which signals it sends and what the store holds. Filters live in the model alone,
// while the play history belongs to a household and is written to the store under that household's
// key. A household must be selected before a play is recorded. Tests usually do their setup first
// and create the signal counter afterwards, so that only the step under test is counted. The
// counts are compared as a whole map, so an unexpected signal fails a test just as a missing one
// does.
const QString historyPrefix = QStringLiteral("sonos.recentFavorites.v1.");

// Counts every change signal of one model.
class ChangeCounter {
public:
    // The spies connect here, so signals sent earlier are not counted. A signal added to the model
    // must be added to this list too, or the tests that expect silence will not notice it.
    explicit ChangeCounter(SonosBrowseModel &model)
    {
        add("service", model, &SonosBrowseModel::serviceChanged);
        add("mode", model, &SonosBrowseModel::modeChanged);
        add("composer", model, &SonosBrowseModel::composerChanged);
        add("work", model, &SonosBrowseModel::workChanged);
        add("recommendations", model, &SonosBrowseModel::recommendationsChanged);
        add("recommending", model, &SonosBrowseModel::recommendingChanged);
        add("hasRecommended", model, &SonosBrowseModel::hasRecommendedChanged);
        add("recommendedArtist", model, &SonosBrowseModel::recommendedArtistChanged);
        add("recentFavorites", model, &SonosBrowseModel::recentFavoritesChanged);
        add("historyHousehold", model, &SonosBrowseModel::historyHouseholdChanged);
    }
    // Names of the signals seen since the last call, with their counts.
    QMap<QString, int> take()
    {
        QMap<QString, int> seen;
        for (auto &[name, spy] : m_spies) {
            // Signals that were not sent are left out of the map, so comparing with an empty map
            // proves that nothing was sent.
            if (spy->count())
                seen.insert(name, int(spy->count()));
            spy->clear();
        }
        return seen;
    }

private:
    template <typename Signal>
    void add(const QString &name, SonosBrowseModel &model, Signal signal)
    {
        // A QSignalSpy is a QObject and can be neither copied nor moved, so the map holds it by
        // pointer.
        m_spies.emplace(name, std::make_unique<QSignalSpy>(&model, signal));
    }
    std::map<QString, std::unique_ptr<QSignalSpy>> m_spies;
};

QStringList storedIds(const KeyValueStore &store, const QString &household)
{
    const std::optional<QJsonValue> stored = store.json(KeyValueStore::scopedKey(historyPrefix, household));
    // A missing key and a value that is not a list both give this marker, so a test can tell them
    // from a stored list that is empty.
    if (!stored || !stored->isArray())
        return {"<no list>"};
    QStringList ids;
    // An entry without an id still adds an empty text, so the result has as many items as the
    // stored list.
    for (const QJsonValue &entry : stored->toArray())
        ids.append(entry.toObject().value("id").toString());
    return ids;
}

QStringList numbered(int from, int to)
{
    QStringList ids;
    // Counts down with both ends included, matching a history with the newest first: numbered(13,
    // 2) is f13 to f2, twelve ids.
    for (int i = from; i >= to; --i)
        ids.append(QString("f%1").arg(i));
    return ids;
}

} // namespace

class SonosBrowseModelTest : public QObject {
    Q_OBJECT
private slots:
    void startsUnscopedWithDefaultFilters()
    {
        // The model keeps using the store after construction, so the store is declared first and
        // thereby destroyed last.
        MemoryStore store;
        SonosBrowseModel model(store);
        QCOMPARE(model.service(), std::nullopt);
        QCOMPARE(model.mode(), Mode::all);
        QCOMPARE(model.composer(), std::nullopt);
        QCOMPARE(model.work(), Work::all);
        QVERIFY(model.recommendations().isEmpty());
        QVERIFY(!model.recommending());
        QVERIFY(!model.hasRecommended());
        QCOMPARE(model.recommendedArtist(), std::nullopt);
        QVERIFY(model.recentFavorites().isEmpty());
        QCOMPARE(model.historyHousehold(), std::nullopt);
    }

    void enumRawValues()
    {
        QStringList modes;
        for (Mode mode : SonosBrowseModel::allBrowseModes())
            modes.append(SonosBrowseModel::rawValue(mode));
        // Both the texts and their order are fixed here; changing either one fails the test.
        QCOMPARE(modes, QStringList({"All music", "Classical"}));
        QStringList works;
        for (Work work : SonosBrowseModel::allClassicalWorks())
            works.append(SonosBrowseModel::rawValue(work));
        QCOMPARE(works, QStringList({"All works", "Symphonies", "Concertos", "Sonatas", "Chamber music", "Opera & choral"}));
        QCOMPARE(SonosBrowseModel::classicalWork("Opera & choral"), std::optional<Work>(Work::vocal));
        // The lookup is exact about case, and an unknown text gives no value rather than a
        // default.
        QCOMPARE(SonosBrowseModel::classicalWork("opera & choral"), std::nullopt);
        QCOMPARE(SonosBrowseModel::browseMode("Classical"), std::optional<Mode>(Mode::classical));
    }

    void filtersNotifyOnlyWhenTheyChange()
    {
        MemoryStore store;
        SonosBrowseModel model(store);
        ChangeCounter changes(model);

        // Each of the four values differs from its default, so each setter has a real change to
        // report.
        model.setService(QString("Spotify"));
        model.setMode(Mode::classical);
        model.setComposer(QString("Bach"));
        model.setWork(Work::sonatas);
        const QMap<QString, int> once{{"service", 1}, {"mode", 1}, {"composer", 1}, {"work", 1}};
        QCOMPARE(changes.take(), once);

        // Equal values are stored without a notification.
        model.setService(QString("Spotify"));
        model.setMode(Mode::classical);
        model.setComposer(QString("Bach"));
        model.setWork(Work::sonatas);
        QCOMPARE(changes.take(), (QMap<QString, int>()));

        // Absent and the empty text are different values.
        model.setService(QString());
        model.setService(std::nullopt);
        // From "Spotify" to the empty text is one change, and from the empty text to absent is the
        // second.
        QCOMPARE(changes.take(), (QMap<QString, int>{{"service", 2}}));
        // Changing the service leaves the other filters as they were.
        QCOMPARE(model.composer(), std::optional<QString>("Bach"));
    }

    void repeatedPlayMovesToTheFront()
    {
        MemoryStore store;
        SonosBrowseModel model(store);
        model.selectHousehold("house");
        // The braces hold plain C strings; naming the type QString converts each one, which
        // toUpper() needs.
        for (const QString id : {"a", "b", "c"})
            model.recordPlayed(makeFavorite(id, id.toUpper()));
        QCOMPARE(idsOf(model.recentFavorites()), QStringList({"c", "b", "a"}));

        ChangeCounter changes(model);
        // The new snapshot of "a" replaces the old one.
        model.recordPlayed(makeFavorite("a", "A renamed"));
        // Entries are matched by id, not by name: the renamed "a" moves from last to first and the
        // list stays at three.
        QCOMPARE(idsOf(model.recentFavorites()), QStringList({"a", "c", "b"}));
        QCOMPARE(model.recentFavorites().first().name, QString("A renamed"));
        QCOMPARE(storedIds(store, "house"), QStringList({"a", "c", "b"}));
        QCOMPARE(changes.take(), (QMap<QString, int>{{"recentFavorites", 1}}));

        // Playing the front entry again changes nothing observable.
        model.recordPlayed(makeFavorite("a", "A renamed"));
        QCOMPARE(changes.take(), (QMap<QString, int>()));
        QCOMPARE(storedIds(store, "house"), QStringList({"a", "c", "b"}));
    }

    void thirteenPlaysKeepTwelve()
    {
        MemoryStore store;
        SonosBrowseModel model(store);
        model.selectHousehold("house");
        for (int i = 1; i <= 13; ++i)
            model.recordPlayed(makeFavorite(QString("f%1").arg(i), "Favourite"));
        // The limit is twelve, so the thirteenth play pushes out f1, the oldest, both in the model
        // and in the store.
        QCOMPARE(idsOf(model.recentFavorites()), numbered(13, 2));
        QCOMPARE(storedIds(store, "house"), numbered(13, 2));
    }

    void podcastsAreSkippedAndAppleMusicKept()
    {
        MemoryStore store;
        SonosBrowseModel model(store);
        model.selectHousehold("house");
        model.recordPlayed(appleMusicFavorite("apple", "Blue Train", "John Coltrane"));
        ChangeCounter changes(model);
        model.recordPlayed(podcastFavorite("pod", "Morning Talk"));
        // Here the service name marks the podcast, so the check has to find the word inside a
        // longer name and accept it in capitals.
        model.recordPlayed(makeFavorite("pod2", "Show", std::nullopt, "TuneIn PODCAST"));
        QCOMPARE(changes.take(), (QMap<QString, int>()));
        QCOMPARE(idsOf(model.recentFavorites()), QStringList({"apple"}));
        QCOMPARE(storedIds(store, "house"), QStringList({"apple"}));
    }

    void nothingIsRecordedWhileUnscoped()
    {
        MemoryStore store;
        SonosBrowseModel model(store);
        ChangeCounter changes(model);
        model.recordPlayed(makeFavorite("a", "A"));
        QVERIFY(model.recentFavorites().isEmpty());
        QCOMPARE(changes.take(), (QMap<QString, int>()));
        // These are the two keys a write without a household could have ended up under: the bare
        // prefix and the prefix scoped with an empty name.
        QVERIFY(!store.contains(historyPrefix));
        QVERIFY(!store.contains(KeyValueStore::scopedKey(historyPrefix, "")));
    }

    void previewHouseholdLivesInMemory()
    {
        MemoryStore store;
        const QString demoKey = historyPrefix + "demo";
        // An entry is put under the preview household's key beforehand, so that reading it would
        // show in the model and writing would replace it. Neither may happen: the model starts
        // empty, and "old" is still stored after the play.
        store.setJson(demoKey, QJsonArray{makeFavorite("old", "Old").toJson()});
        SonosBrowseModel model(store);
        model.selectHousehold("demo");
        QVERIFY(model.recentFavorites().isEmpty());
        QCOMPARE(model.historyHousehold(), std::optional<QString>("demo"));

        model.recordPlayed(makeFavorite("new", "New"));
        QCOMPARE(idsOf(model.recentFavorites()), QStringList({"new"}));
        QCOMPARE(storedIds(store, "demo"), QStringList({"old"}));
    }

    void unreadableHistoryLoadsEmpty_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not JSON") << "{garbage";
        QTest::newRow("an object") << R"({"id":"a","name":"A"})";
        QTest::newRow("a number") << "12";
        // The first entry is complete, yet the whole list is dropped because of the second;
        // readable entries are not rescued one by one.
        QTest::newRow("entry without a name") << R"([{"id":"a","name":"A"},{"id":"b"}])";
        QTest::newRow("entry with a null id") << R"([{"id":null,"name":"A"}])";
        // A service is stored as an object with its own fields, so a plain text in its place makes
        // the list unreadable.
        QTest::newRow("service of the wrong type") << R"([{"id":"a","name":"A","service":"Spotify"}])";
        QTest::newRow("entry that is a string") << R"(["a"])";
    }
    void unreadableHistoryLoadsEmpty()
    {
        QFETCH(QString, stored);
        MemoryStore store;
        const QString key = historyPrefix + "house";
        // The text is written as it stands rather than through setJson, which is how something
        // that is not JSON can get into the store.
        store.setValue(key, stored);
        SonosBrowseModel model(store);
        ChangeCounter changes(model);
        model.selectHousehold("house");
        QVERIFY(model.recentFavorites().isEmpty());
        // The list was empty before and is empty after the failed load, so only the household
        // reports a change.
        QCOMPARE(changes.take(), (QMap<QString, int>{{"historyHousehold", 1}}));
        // Left in place until the next play replaces it.
        QCOMPARE(store.value(key).toString(), stored);
        model.recordPlayed(makeFavorite("new", "New"));
        // The play starts from the empty list, so the entry "a" that some rows hold is gone for
        // good after this write.
        QCOMPARE(storedIds(store, "house"), QStringList({"new"}));
    }

    void storedListLoadsWithoutPodcastsAndIsCutAtTheNextPlay()
    {
        MemoryStore store;
        QJsonArray stored;
        for (int i = 14; i >= 1; --i)
            stored.append(makeFavorite(QString("f%1").arg(i), "Favourite").toJson());
        // Position 3 lies between f12 and f11, so the podcast has to be taken out of the middle
        // without disturbing the order around it.
        stored.insert(3, podcastFavorite("pod", "Talk").toJson());
        store.setJson(historyPrefix + "house", stored);

        SonosBrowseModel model(store);
        ChangeCounter changes(model);
        model.selectHousehold("house");
        // Loaded whole, in stored order, without the podcast; one notification.
        QCOMPARE(idsOf(model.recentFavorites()), numbered(14, 1));
        QCOMPARE(changes.take(), (QMap<QString, int>{{"recentFavorites", 1}, {"historyHousehold", 1}}));

        model.recordPlayed(makeFavorite("f5", "Favourite"));
        // The played f5 moves to the front, followed by f14 to f6 (nine) and then f4 and f3 (two),
        // which makes twelve. f2 and f1 fall off, and the store loses the podcast as well.
        QStringList expected = {"f5"};
        expected += numbered(14, 6);
        expected += numbered(4, 3);
        QCOMPARE(idsOf(model.recentFavorites()), expected);
        QCOMPARE(storedIds(store, "house"), expected);
    }

    void storedFormLeavesAbsentFieldsOut()
    {
        MemoryStore store;
        SonosBrowseModel model(store);
        model.selectHousehold("house");
        // The arguments are id, name, description, service name and service id, as the stored
        // object compared below shows.
        SonosFavorite full = makeFavorite("full", "Full", "Detail", "Spotify", "9");
        full.imageUrl = QString("https://example.com/a.jpg");
        full.images = QList<SonosImage>{SonosImage{"https://example.com/b.jpg"}};
        model.recordPlayed(full);
        model.recordPlayed(makeFavorite("bare", "Bare", std::nullopt, "TuneIn"));

        const QString text = store.value(historyPrefix + "house").toString();
        // None of the texts used here contains this word, so finding it would mean that an absent
        // field was written as a JSON null.
        QVERIFY2(!text.contains("null"), qPrintable(text));
        const QJsonArray array = QJsonDocument::fromJson(text.toUtf8()).array();
        QCOMPARE(array.size(), 2);
        // The last play comes first, so the bare entry is at 0. Comparing whole objects also fails
        // on an extra key, such as an empty description or a service id.
        QCOMPARE(array[0].toObject(),
            (QJsonObject{{"id", "bare"}, {"name", "Bare"}, {"service", QJsonObject{{"name", "TuneIn"}}}}));
        QCOMPARE(array[1].toObject(),
            (QJsonObject{{"id", "full"}, {"name", "Full"}, {"description", "Detail"},
                {"imageUrl", "https://example.com/a.jpg"}, {"service", QJsonObject{{"id", "9"}, {"name", "Spotify"}}},
                {"images", QJsonArray{QJsonObject{{"url", "https://example.com/b.jpg"}}}}}));

        // Read back by a new model, every field survives.
        SonosBrowseModel reader(store);
        reader.selectHousehold("house");
        QCOMPARE(reader.recentFavorites(), model.recentFavorites());
    }

    void householdsHoldingSlashesStayTheirOwnKeys()
    {
        // The directory is removed when this object is destroyed; being declared first, it
        // outlives both stores that use the file.
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.ini");
        {
            // The inner block ends the first store and model before the file is opened again, so
            // what is read below comes from the file and not from memory.
            SettingsStore store(path);
            SonosBrowseModel model(store);
            model.selectHousehold("Sonos_abc/def");
            model.recordPlayed(makeFavorite("slash", "Slash"));
            // This name is the beginning of the two others, so a key cut at the slash or the
            // backslash would mix their lists.
            model.selectHousehold("Sonos_abc");
            model.recordPlayed(makeFavorite("plain", "Plain"));
            model.selectHousehold("Sonos_abc\\def");
            model.recordPlayed(makeFavorite("backslash", "Backslash"));
            store.sync();
        }
        SettingsStore reopened(path);
        SonosBrowseModel model(reopened);
        model.selectHousehold("Sonos_abc/def");
        QCOMPARE(idsOf(model.recentFavorites()), QStringList({"slash"}));
        model.selectHousehold("Sonos_abc");
        QCOMPARE(idsOf(model.recentFavorites()), QStringList({"plain"}));
        model.selectHousehold("Sonos_abc\\def");
        QCOMPARE(idsOf(model.recentFavorites()), QStringList({"backslash"}));
        // One letter longer than a stored name: a household is found by its whole name, not by a
        // shared beginning.
        model.selectHousehold("Sonos_abc/defx");
        QVERIFY(model.recentFavorites().isEmpty());
    }

    void selectingAgainReloadsFromTheStore()
    {
        MemoryStore store;
        SonosBrowseModel model(store);
        SonosBrowseModel other(store);
        model.selectHousehold("house");
        model.recordPlayed(makeFavorite("a", "A"));
        // The second model loads "a" before it plays "b", so it stores both. The first model still
        // holds only "a" in memory until it selects the household again.
        other.selectHousehold("house");
        other.recordPlayed(makeFavorite("b", "B"));

        ChangeCounter changes(model);
        model.selectHousehold("house");
        QCOMPARE(idsOf(model.recentFavorites()), QStringList({"b", "a"}));
        // The household is the same as before, so only the list reports a change; selecting it
        // again must still read the store.
        QCOMPARE(changes.take(), (QMap<QString, int>{{"recentFavorites", 1}}));

        // Another household starts from its own (empty) list.
        model.selectHousehold("elsewhere");
        QVERIFY(model.recentFavorites().isEmpty());
        // Switching households leaves the list of the one left behind untouched in the store.
        QCOMPARE(storedIds(store, "house"), QStringList({"b", "a"}));
    }

    void clearResetsStateButNotTheStore()
    {
        MemoryStore store;
        SonosBrowseModel model(store);
        model.selectHousehold("house");
        model.recordPlayed(makeFavorite("a", "A"));
        model.setService(QString("Spotify"));
        model.setMode(Mode::classical);
        model.setWork(Work::vocal);

        ChangeCounter changes(model);
        model.clear();
        // Only what changed notifies: composer and the suggestion state were
        // already at their defaults.
        QCOMPARE(changes.take(), (QMap<QString, int>{{"service", 1}, {"mode", 1}, {"work", 1},
                                     {"recentFavorites", 1}, {"historyHousehold", 1}}));
        QCOMPARE(model.service(), std::nullopt);
        QCOMPARE(model.mode(), Mode::all);
        QCOMPARE(model.work(), Work::all);
        QVERIFY(model.recentFavorites().isEmpty());
        QCOMPARE(model.historyHousehold(), std::nullopt);
        // Clearing empties the list in memory only; if the empty list were saved, the household's
        // history would be lost.
        QCOMPARE(storedIds(store, "house"), QStringList({"a"}));

        model.clear();
        // Everything is at its default by now, so a second clear sends nothing.
        QCOMPARE(changes.take(), (QMap<QString, int>()));
        // Unscoped again: plays are not recorded.
        model.recordPlayed(makeFavorite("b", "B"));
        QVERIFY(model.recentFavorites().isEmpty());
        QCOMPARE(storedIds(store, "house"), QStringList({"a"}));
    }
};

// The tests need no window, so the program runs on a QCoreApplication. The moc file is included
// below because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(SonosBrowseModelTest)
#include "tst_sonosbrowsemodel.moc"
