// The per-household links from Apple Music items to Sonos favourites.
#include "support/FavoriteFixtures.h"
#include "AppleMusic/AppleMusicSonosBridge.h"
#include "Platform/KeyValueStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using Reference = AppleMusicSonosBridge::Reference;

namespace {

// Full keys are this prefix plus the escaped household id, so each household has a single JSON
// object of its own.
const QString linksPrefix = QStringLiteral("sonos.appleMusicReferences.");

// A memory store that counts its writes.
class RecordingStore : public MemoryStore {
public:
    // Counts calls, not changes: storing an equal value still adds one. Tests reset the counter
    // after their set-up so that only the step under test is measured.
    void setValue(const QString &key, const QVariant &value) override
    {
        ++writes;
        MemoryStore::setValue(key, value);
    }
    void remove(const QString &key) override
    {
        ++writes;
        MemoryStore::remove(key);
    }
    int writes = 0;
};

// Counting starts at construction, so a Spies object made after a selection does not see that
// selection's signals.
struct Spies {
    explicit Spies(AppleMusicSonosBridge &bridge)
        : references(&bridge, &AppleMusicSonosBridge::referencesChanged),
          scope(&bridge, &AppleMusicSonosBridge::scopeChanged),
          preview(&bridge, &AppleMusicSonosBridge::previewHouseholdChanged)
    {
    }
    // references, scope, previewHousehold notifications since the last call
    QList<int> take()
    {
        // Counts are copied before the spies are cleared, so each call reports just the signals
        // since the previous one, in the order references, scope, preview.
        const QList<int> counts{int(references.count()), int(scope.count()), int(preview.count())};
        references.clear();
        scope.clear();
        preview.clear();
        return counts;
    }
    QSignalSpy references;
    QSignalSpy scope;
    QSignalSpy preview;
};

// The last field is the second dash-separated part of the key: "catalog-album-1577502911" gives
// "album" and "library-song-i.AbC" gives "song". Title and subtitle may stay empty, because links
// depend on the key.
AppleSonosIdentity item(const QString &key, const QString &title = QString(), const QString &subtitle = QString())
{
    return AppleSonosIdentity{key, title, subtitle, key.section('-', 1, 1)};
}

// A missing key or a value that is not an object yields an empty object, so size() is 0 in both
// cases and callers need no separate check.
QJsonObject storedObject(const KeyValueStore &store, const QString &household)
{
    return store.json(KeyValueStore::scopedKey(linksPrefix, household)).value_or(QJsonValue()).toObject();
}

} // namespace

class AppleMusicSonosBridgeTest : public QObject {
    Q_OBJECT
private slots:
    void linksAreStoredPerHouseholdWithoutNulls()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.ini");
        const SonosFavorite album = makeFavorite("fav-album", "Blue Train", std::nullopt, "Apple Music");
        const SonosFavorite song = appleMusicFavorite("fav-song", "Moment's Notice", "John Coltrane");
        {
            // The inner scope destroys the first bridge and store, so what is read afterwards
            // comes from the file and not from memory.
            SettingsStore store(path);
            AppleMusicSonosBridge bridge(store);
            bridge.selectHousehold("Sonos_abc/def");
            // The slash in the household id is escaped as %2F within the key.
            QCOMPARE(bridge.scope(), QString("sonos.appleMusicReferences.Sonos_abc%2Fdef"));
            bridge.link(item("catalog-album-1577502911"), album);
            bridge.link(item("library-song-i.AbC"), song);
            store.sync();

            // Absent optionals must be left out rather than written as null. The album has neither
            // detail nor service id and is stored with two fields, while the song has all four.
            const QString text = store.value(bridge.scope()).toString();
            QVERIFY2(!text.contains("null"), qPrintable(text));
            QCOMPARE(QJsonDocument::fromJson(text.toUtf8()).object(),
                (QJsonObject{
                    {"catalog-album-1577502911", QJsonObject{{"favoriteID", "fav-album"}, {"name", "Blue Train"}}},
                    {"library-song-i.AbC", QJsonObject{{"favoriteID", "fav-song"}, {"name", "Moment's Notice"},
                                               {"detail", "John Coltrane"}, {"serviceID", "52231"}}},
                }));
        }
        SettingsStore reopened(path);
        AppleMusicSonosBridge bridge(reopened);
        // "Sonos_abc" is the start of the linked household's id, so an empty result shows that the
        // match is on the whole id and not on a prefix.
        bridge.selectHousehold("Sonos_abc");
        QVERIFY(bridge.references().isEmpty());
        bridge.selectHousehold("Sonos_abc/def");
        QCOMPARE(bridge.references().size(), 2);
        QCOMPARE(bridge.references().value("library-song-i.AbC"), Reference::from(song));
        QCOMPARE(bridge.favorite(item("catalog-album-1577502911"), {song, album}), std::optional<SonosFavorite>(album));
        QCOMPARE(bridge.favorite(item("library-song-i.AbC"), {song, album}), std::optional<SonosFavorite>(song));
        // The key was never linked, so nothing is found even though both favourites are on offer.
        QCOMPARE(bridge.favorite(item("catalog-album-2"), {song, album}), std::nullopt);
    }

    void unreadableStoredLinks_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("links");
        QTest::newRow("not JSON") << "{\"a\":" << 0;
        QTest::newRow("an array") << R"([{"favoriteID":"f","name":"n"}])" << 0;
        QTest::newRow("a link that is not an object") << R"({"a":"f"})" << 0;
        QTest::newRow("favoriteID of the wrong type") << R"({"a":{"favoriteID":7,"name":"n"}})" << 0;
        // Reading is all or nothing: link "a" is valid, but "b" has no name, so neither is kept.
        QTest::newRow("name missing in one of two") << R"({"a":{"favoriteID":"f","name":"n"},"b":{"favoriteID":"g"}})"
                                                     << 0;
        QTest::newRow("detail of the wrong type") << R"({"a":{"favoriteID":"f","name":"n","detail":3}})" << 0;
        // Nulls are accepted on reading although they are not written: the optional fields simply
        // come back absent.
        QTest::newRow("null optionals are read") << R"({"a":{"favoriteID":"f","name":"n","detail":null,"serviceID":null}})"
                                                 << 1;
        QTest::newRow("unknown keys are ignored") << R"({"a":{"favoriteID":"f","name":"n","extra":[1]}})" << 1;
    }
    void unreadableStoredLinks()
    {
        QFETCH(QString, stored);
        QFETCH(int, links);
        MemoryStore store;
        const QString key = linksPrefix + "house";
        store.setValue(key, stored);
        AppleMusicSonosBridge bridge(store);
        bridge.selectHousehold("house");
        QCOMPARE(bridge.references().size(), links);
        if (links)
            QCOMPARE(bridge.references().value("a"), (Reference{"f", "n", std::nullopt, std::nullopt}));
        else
            QCOMPARE(store.value(key).toString(), stored); // left until the next write

        // The next link writes the whole map again. Unreadable text is replaced by an object with
        // one link, while a readable one grows from 1 to 2.
        bridge.link(item("catalog-song-1"), appleMusicFavorite("fav", "Song"));
        QCOMPARE(storedObject(store, "house").size(), links + 1);
        QVERIFY(storedObject(store, "house").contains("catalog-song-1"));
    }

    void previewHouseholdLivesInMemory()
    {
        RecordingStore store;
        const QString demoKey = linksPrefix + "demo";
        // A link is planted under the preview household's own key, to prove that it is not read.
        // The counter is reset afterwards so that planting it does not count as a write.
        store.setJson(demoKey, QJsonObject{{"catalog-song-1", QJsonObject{{"favoriteID", "old"}, {"name", "Old"}}}});
        store.writes = 0;
        AppleMusicSonosBridge bridge(store);
        bridge.selectHousehold("demo");
        QVERIFY(bridge.previewHousehold());
        QVERIFY(bridge.references().isEmpty());

        const SonosFavorite favorite = appleMusicFavorite("new", "New");
        // Linking, lookup and unlinking work as usual for the "demo" household, but against memory
        // alone, so the write count stays 0 throughout.
        bridge.link(item("catalog-song-1"), favorite);
        QCOMPARE(bridge.favorite(item("catalog-song-1"), {favorite}), std::optional<SonosFavorite>(favorite));
        bridge.unlink(item("catalog-song-1"));
        bridge.link(item("catalog-song-2"), favorite);
        QCOMPARE(store.writes, 0);

        // Preview links are gone with the next household.
        bridge.selectHousehold("house");
        QVERIFY(!bridge.previewHousehold());
        QVERIFY(bridge.references().isEmpty());
        QCOMPARE(store.writes, 0);
    }

    void linksAreDeclinedWithoutHouseholdOrForOtherServices()
    {
        RecordingStore store;
        AppleMusicSonosBridge bridge(store);
        Spies spies(bridge);
        // With no household selected there is no key to file the link under, so the call is
        // dropped.
        bridge.link(item("catalog-song-1"), appleMusicFavorite("fav", "Song"));
        QVERIFY(bridge.references().isEmpty());

        bridge.selectHousehold("house");
        // Discards the signals of the selection, so the zeros below speak for the declined links
        // alone.
        spies.take();
        bridge.link(item("catalog-song-1"), makeFavorite("spotify", "Song", std::nullopt, "Spotify"));
        // The service name has to match as a whole: "Apple Music Podcasts" starts with the right
        // words and is still declined, as is a favourite with no service.
        bridge.link(item("catalog-song-1"), makeFavorite("pod", "Song", std::nullopt, "Apple Music Podcasts"));
        bridge.link(item("catalog-song-1"), makeFavorite("none", "Song"));
        QVERIFY(bridge.references().isEmpty());
        // A declined link returns before assigning anything, so not even referencesChanged is
        // emitted, unlike an unlink that finds nothing.
        QCOMPARE(spies.take(), QList<int>({0, 0, 0}));
        QCOMPARE(store.writes, 0);
    }

    void linksAreFiledByKeyAlone()
    {
        MemoryStore store;
        AppleMusicSonosBridge bridge(store);
        bridge.selectHousehold("house");
        const SonosFavorite favorite = appleMusicFavorite("fav", "Blue Train");
        bridge.link(item("catalog-album-1", "Blue Train", "John Coltrane"), favorite);
        // The item now has another title and an empty subtitle, yet the link is found, because the
        // item's key is what counts. The unlink below relies on the same rule.
        QCOMPARE(bridge.favorite(item("catalog-album-1", "Another title", ""), {favorite}),
            std::optional<SonosFavorite>(favorite));
        bridge.unlink(item("catalog-album-1", "Yet another"));
        QVERIFY(bridge.references().isEmpty());
    }

    void linkingTheSameKeyAgainKeepsTheSecond()
    {
        MemoryStore store;
        AppleMusicSonosBridge bridge(store);
        bridge.selectHousehold("house");
        const SonosFavorite first = appleMusicFavorite("first", "Blue Train");
        const SonosFavorite second = appleMusicFavorite("second", "Blue Train (Remastered)");
        bridge.link(item("catalog-album-1"), first);
        bridge.link(item("catalog-album-1"), second);
        QCOMPARE(bridge.references().size(), 1);
        // Both favourites are on offer, so getting the second shows that the link was replaced and
        // not that the first had gone.
        QCOMPARE(bridge.favorite(item("catalog-album-1"), {first, second}), std::optional<SonosFavorite>(second));
        QCOMPARE(storedObject(store, "house").value("catalog-album-1").toObject().value("favoriteID").toString(),
            QString("second"));
    }

    // A link stores the favourite's id, name, detail and service id as they were when it was made.
    // Lookup returns a favourite only while these still agree, so an id that now stands for
    // something else is not matched.
    void lookupNeedsTheLinkedSnapshot_data()
    {
        QTest::addColumn<SonosFavorite>("linked");
        QTest::addColumn<SonosFavorite>("current");
        QTest::addColumn<bool>("found");
        const SonosFavorite linked = appleMusicFavorite("fav", "Blue Train", "John Coltrane");
        SonosFavorite renamed = linked;
        renamed.name = "Blue Train (Live)";
        SonosFavorite redescribed = linked;
        redescribed.detail = "Coltrane";
        SonosFavorite otherServiceId = linked;
        otherServiceId.service->id = "99";
        // Id, name, detail and service id equal the linked ones; just the service name differs, so
        // this row fails on the Apple Music check alone.
        SonosFavorite moved = makeFavorite("fav", "Blue Train", "John Coltrane", "Spotify", "52231");
        SonosFavorite newArtwork = linked;
        // Artwork is not among the stored fields, so a new image leaves the link usable.
        newArtwork.imageUrl = "https://example.com/new.jpg";
        QTest::newRow("unchanged") << linked << linked << true;
        QTest::newRow("new artwork only") << linked << newArtwork << true;
        QTest::newRow("renamed") << linked << renamed << false;
        QTest::newRow("new description") << linked << redescribed << false;
        QTest::newRow("other service id") << linked << otherServiceId << false;
        QTest::newRow("moved to another service") << linked << moved << false;
        const SonosFavorite noDetail = makeFavorite("fav", "Blue Train", std::nullopt, "Apple Music");
        QTest::newRow("absent detail matches absent")
            << noDetail << noDetail << true;
        // An absent detail and an empty string are different values: std::nullopt does not equal
        // "".
        QTest::newRow("absent detail does not match empty")
            << noDetail << makeFavorite("fav", "Blue Train", "", "Apple Music") << false;
        // The service name is compared without regard to case, and two absent service ids count as
        // equal.
        QTest::newRow("service without id on both sides")
            << noDetail << makeFavorite("fav", "Blue Train", std::nullopt, "apple music") << true;
    }
    void lookupNeedsTheLinkedSnapshot()
    {
        QFETCH(SonosFavorite, linked);
        QFETCH(SonosFavorite, current);
        QFETCH(bool, found);
        MemoryStore store;
        AppleMusicSonosBridge bridge(store);
        bridge.selectHousehold("house");
        bridge.link(item("catalog-album-1"), linked);
        const SonosFavorite unrelated = appleMusicFavorite("other", "Other");
        // The unrelated favourite comes first, so a lookup that took the first Apple Music entry
        // would fail here. The result is the current favourite, with its new artwork, not a copy
        // rebuilt from the link.
        const std::optional<SonosFavorite> result = bridge.favorite(item("catalog-album-1"), {unrelated, current});
        QCOMPARE(result.has_value(), found);
        if (found)
            QCOMPARE(*result, current);
        // The link itself stays stored either way.
        QCOMPARE(bridge.references().size(), 1);
        QCOMPARE(storedObject(store, "house").size(), 1);
    }

    void unlinkRewritesOnlyAScopedHousehold()
    {
        RecordingStore store;
        AppleMusicSonosBridge bridge(store);
        Spies spies(bridge);
        // Unscoped: memory only, and every assignment notifies.
        bridge.unlink(item("catalog-song-1"));
        QCOMPARE(spies.take(), QList<int>({1, 0, 0}));
        QCOMPARE(store.writes, 0);

        bridge.selectHousehold("house");
        bridge.link(item("catalog-song-1"), appleMusicFavorite("a", "A"));
        bridge.link(item("catalog-song-2"), appleMusicFavorite("b", "B"));
        store.writes = 0;
        // Removing one link stores the remaining map in a single write, so the other link survives
        // both in memory and in the store.
        bridge.unlink(item("catalog-song-1"));
        QCOMPARE(store.writes, 1);
        QCOMPARE(storedObject(store, "house").keys(), QStringList({"catalog-song-2"}));
        QCOMPARE(bridge.references().keys(), QStringList({"catalog-song-2"}));
    }

    void clearUnscopesWithoutTouchingTheStore()
    {
        RecordingStore store;
        AppleMusicSonosBridge bridge(store);
        bridge.selectHousehold("demo");
        bridge.link(item("catalog-song-1"), appleMusicFavorite("a", "A"));
        // Created after the selection and the link, so it records the signals of clear() alone:
        // one for references, one for scope and none for the preview flag.
        Spies spies(bridge);
        bridge.clear();
        QCOMPARE(bridge.scope(), QString());
        QVERIFY(bridge.references().isEmpty());
        QVERIFY(bridge.previewHousehold()); // left as it was
        QCOMPARE(spies.take(), QList<int>({1, 1, 0}));

        bridge.selectHousehold("house");
        bridge.link(item("catalog-song-1"), appleMusicFavorite("a", "A"));
        store.writes = 0;
        // Clearing forgets the links in memory but does not write the empty map, so the
        // household's stored link is there when it is selected again.
        bridge.clear();
        QCOMPARE(store.writes, 0);
        QCOMPARE(storedObject(store, "house").size(), 1);
        // No link can be made until a household is selected again.
        bridge.link(item("catalog-song-2"), appleMusicFavorite("b", "B"));
        QVERIFY(bridge.references().isEmpty());
        QCOMPARE(store.writes, 0);
    }

    void scopeNotifiesOnChangeAndReferencesOnEveryAssignment()
    {
        MemoryStore store;
        AppleMusicSonosBridge bridge(store);
        Spies spies(bridge);
        bridge.selectHousehold("house");
        // The scope changes from empty to the household's key. The preview flag was already false,
        // so it stays silent.
        QCOMPARE(spies.take(), QList<int>({1, 1, 0}));
        bridge.selectHousehold("house");
        // Selecting the same household loads its links again, so references notify although the
        // scope does not change.
        QCOMPARE(spies.take(), QList<int>({1, 0, 0}));
        bridge.selectHousehold("demo");
        QCOMPARE(spies.take(), QList<int>({1, 1, 1}));
        bridge.selectHousehold("demo");
        QCOMPARE(spies.take(), QList<int>({1, 0, 0}));
        bridge.link(item("catalog-song-1"), appleMusicFavorite("a", "A"));
        bridge.unlink(item("catalog-song-9"));
        // The link and the unlink of an unknown key each assign the map, hence 2 and not 1.
        QCOMPARE(spies.take(), QList<int>({2, 0, 0}));
        bridge.selectHousehold("house");
        QCOMPARE(spies.take(), QList<int>({1, 1, 1}));
    }

    void candidatesRankByTitleThenSubtitleThenName()
    {
        // The input order is mixed on purpose, so that no expected result matches it by accident.
        // The Spotify and Podcasts entries carry the best title and subtitle but must not appear
        // at all.
        const QList<SonosFavorite> favorites = {
            appleMusicFavorite("g", "a love supreme"),
            appleMusicFavorite("e", "Track 10"),
            makeFavorite("spotify", "Blue Train", "John Coltrane", "Spotify"),
            appleMusicFavorite("b", "Blue Train", "Lee Morgan"),
            appleMusicFavorite("d", "Giant Steps", "JOHN COLTRANE"),
            appleMusicFavorite("f", "Track 2"),
            appleMusicFavorite("c", "BLUE TRAIN!"),
            appleMusicFavorite("a", "Blue Train", "John Coltrane"),
            makeFavorite("pod", "Blue Train", "John Coltrane", "Apple Music Podcasts"),
        };
        // Scores: a 3; b and c 2; d 1; the rest 0, by name with digit runs
        // compared by value.
        const auto candidates = [&](const QString &title, const QString &subtitle) {
            return idsOf(AppleMusicSonosBridge::candidates(item("catalog-album-1", title, subtitle), favorites));
        };
        // A title match counts 2 and a subtitle match 1, both ignoring case. At 2 points "Blue
        // Train" (b) sorts before "BLUE TRAIN!" (c), and at 0 "Track 2" (f) comes before "Track
        // 10" (e), because 2 is less than 10.
        QCOMPARE(candidates("Blue Train", "John Coltrane"),
            QStringList({"a", "b", "c", "d", "g", "f", "e"}));
        // Without a subtitle only the title counts (0 or 2); equal names keep
        // their given order.
        const QStringList titleOnly = {"b", "a", "c", "g", "d", "f", "e"};
        QCOMPARE(candidates("Blue Train", ""), titleOnly);
        // Punctuation is ignored in matching, so "blue-train" equals "Blue Train", and a subtitle
        // of just a dash and spaces counts as no subtitle.
        QCOMPARE(candidates("blue-train", " — "), titleOnly);
        QVERIFY(AppleMusicSonosBridge::candidates(item("catalog-album-1", "Blue Train", ""), {}).isEmpty());
    }
};

// These tests need no windows, so a QCoreApplication is enough and no display is required.
QTEST_GUILESS_MAIN(AppleMusicSonosBridgeTest)
#include "tst_applemusicsonosbridge.moc"
