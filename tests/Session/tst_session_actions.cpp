/*
 * Exercises pinned favourites, room regrouping and speaker host lookup without contacting a
 * speaker. The pin tests drive a store through household selection, toggling and reloading, then
 * check its ids, its change signals and what reached the settings underneath. The regrouping test
 * builds a change from a group and a selection, then applies it to a list of groups. The lookup
 * test runs once for each row of its data table. Each test builds its own stores and values, so
 * none depends on another having run.
 */
#include "Platform/KeyValueStore.h"
#include "Session/LocalBassConnection.h"
#include "Session/QuickPicksStore.h"
#include "Session/RoomMembershipChange.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The id doubles as the name, and the default service is one that is not filtered out as a
// podcast.
SonosFavorite favorite(const QString &id, const QString &service = QStringLiteral("Spotify"))
{
    SonosFavorite value;
    value.id = id;
    value.name = id;
    SonosService source;
    source.name = service;
    value.service = source;
    return value;
}

SonosPlayer player(const QString &id, const QString &name)
{
    SonosPlayer value;
    value.id = id;
    value.name = name;
    return value;
}

// The group starts out playing, so a test can tell it from a newly split-off group, which is idle.
SonosGroup room(const QString &id, const QString &coordinator, const QStringList &players)
{
    SonosGroup value;
    value.id = id;
    value.name = id;
    value.coordinatorId = coordinator;
    value.playbackState = QStringLiteral("PLAYBACK_STATE_PLAYING");
    value.playerIds = players;
    return value;
}
} // namespace

class SessionActionsTest : public QObject {
    Q_OBJECT
private slots:
    void pinsAreLimitedToSixAndKeptPerHousehold()
    {
        QTemporaryDir dir;
        SettingsStore settings(dir.filePath("settings.ini"));
        QuickPicksStore store(&settings);

        // Without a household nothing is pinned or written.
        store.toggle("x");
        QVERIFY(store.ids().isEmpty());
        // With no household selected, the scoped key would be the bare prefix, so that is the key
        // that must be absent.
        QVERIFY(!settings.contains("sonos.quickPicks."));

        store.selectHousehold("Sonos_A/1");
        for (int i = 1; i <= 7; ++i)
            store.toggle(QStringLiteral("fav-%1").arg(i));
        QCOMPARE(store.ids().size(), 6);
        QVERIFY(!store.ids().contains("fav-7"));
        // Unpinning fav-3 frees one of the six places. The fav-7 refused earlier now fits and goes
        // to the end of the list, not into the gap.
        store.toggle("fav-3");
        store.toggle("fav-7");
        QCOMPARE(store.ids(), (QStringList{"fav-1", "fav-2", "fav-4", "fav-5", "fav-6", "fav-7"}));

        store.selectHousehold("B");
        QVERIFY(store.ids().isEmpty());
        store.toggle("b-only");
        store.selectHousehold("Sonos_A/1");
        QCOMPARE(store.ids(), (QStringList{"fav-1", "fav-2", "fav-4", "fav-5", "fav-6", "fav-7"}));

        // A single pin survives a reload from the settings file.
        settings.sync();
        SettingsStore reopened(dir.filePath("settings.ini"));
        QuickPicksStore again(&reopened);
        again.selectHousehold("B");
        QCOMPARE(again.ids(), QStringList{"b-only"});

        // Clearing forgets the household but keeps what is stored.
        again.clear();
        QVERIFY(again.ids().isEmpty() && again.key().isEmpty());
        again.selectHousehold("B");
        QCOMPARE(again.ids(), QStringList{"b-only"});
    }

    void duplicatesGoTogetherAndBadStoredValuesReadAsEmpty()
    {
        MemoryStore settings;
        // One toggle of "a" must remove both copies, leaving only "b".
        settings.setJson(KeyValueStore::scopedKey("sonos.quickPicks.", "H"), QJsonArray{"a", "b", "a"});
        // A single element that is not a string makes the whole list read as empty; the valid "a"
        // is not salvaged.
        settings.setJson(KeyValueStore::scopedKey("sonos.quickPicks.", "bad"), QJsonArray{"a", 3});
        QuickPicksStore store(&settings);
        QSignalSpy changes(&store, &QuickPicksStore::idsChanged);
        store.selectHousehold("H");
        store.toggle("a");
        QCOMPARE(store.ids(), QStringList{"b"});
        // One change comes from loading the stored list on selection, the other from the toggle.
        QCOMPARE(changes.size(), 2);
        store.selectHousehold("bad");
        QVERIFY(store.ids().isEmpty());
    }

    // A refused seventh pin still writes the (unchanged) list; writing an
    // equal list or key announces nothing.
    void aFullListIsStoredAgainAndEqualWritesAreSilent()
    {
        MemoryStore settings;
        QuickPicksStore store(&settings);
        QSignalSpy ids(&store, &QuickPicksStore::idsChanged);
        QSignalSpy key(&store, &QuickPicksStore::keyChanged);
        store.selectHousehold("H");
        store.selectHousehold("H");
        QCOMPARE(key.size(), 1);
        // Nothing is stored for H, so selecting it replaces an empty list with an empty one and
        // ids stay silent.
        QCOMPARE(ids.size(), 0);

        const QStringList six{"1", "2", "3", "4", "5", "6"};
        store.setIds(six);
        store.setIds(six);
        QCOMPARE(ids.size(), 1);
        const QString stored = KeyValueStore::scopedKey("sonos.quickPicks.", "H");
        // setIds changes only the list in memory; the write to settings happens in toggle.
        QVERIFY(!settings.contains(stored));
        store.toggle("7");
        QCOMPARE(store.ids(), six);
        QCOMPARE(ids.size(), 1);
        QCOMPARE(settings.json(stored), std::optional<QJsonValue>(QJsonArray::fromStringList(six)));
    }

    void itemsSkipPodcastsAndUnknownIds()
    {
        MemoryStore settings;
        QuickPicksStore store(&settings);
        store.selectHousehold("H");
        // toggle accepts ids without checking them against any favourites, so "pod" and "gone"
        // take up places too.
        for (const char *id : {"pod", "gone", "song", "radio"})
            store.toggle(id);
        const QList<SonosFavorite> favorites{favorite("radio", "TuneIn"), favorite("pod", "Apple Podcasts"),
            favorite("song", "Apple Music")};
        const auto items = store.items(favorites);
        QCOMPARE(items.size(), 2);
        // Items follow pin order, not the order of the favourites passed in, where radio comes
        // before song.
        QCOMPARE(items.at(0).id, QString("song"));
        QCOMPARE(items.at(1).id, QString("radio"));
        // Filtering affects only the returned items; the hidden pins stay in the list.
        QCOMPARE(store.ids().size(), 4);
    }

    void membershipChanges()
    {
        const QList<SonosPlayer> players{player("A", "Kitchen"), player("B", "Den"), player("C", "Hall")};
        const SonosGroup ab = room("g1", "A", {"A", "B"});
        const RoomMembershipChange change(ab, {"C", "B"}, players);
        // The selection was given as C, B, so its order does not carry over to the members.
        QCOMPARE(change.members, (QStringList{"B", "C"}));
        QCOMPARE(change.added, QStringList{"C"});
        QCOMPARE(change.removed, QStringList{"A"});

        // C moves into g1, which empties g2 and drops it from the result. A leaves g1, so B takes
        // over as coordinator and A gets a group of its own, named after the player.
        const QList<SonosGroup> after = change.simulatedGroups({ab, room("g2", "C", {"C"})}, players);
        QCOMPARE(after.size(), 2);
        QCOMPARE(after.at(0).playerIds, (QStringList{"B", "C"}));
        QCOMPARE(after.at(0).coordinatorId, QString("B"));
        QCOMPARE(after.at(1).id, QString("solo-A"));
        QCOMPARE(after.at(1).name, QString("Kitchen"));
        QCOMPARE(after.at(1).playbackState, std::optional<QString>("PLAYBACK_STATE_IDLE"));

        try {
            // The constructor itself must throw; if it returns, QFAIL ends the test as failed.
            RoomMembershipChange(ab, {}, players);
            QFAIL("an empty selection was accepted");
        } catch (const RoomMembershipChange::SelectionError &error) {
            QCOMPARE(error.description(), QString("Keep at least one room selected."));
        }
        try {
            // A is valid, so this shows that one unknown id is enough to reject the whole
            // selection.
            RoomMembershipChange(ab, {"A", "Z"}, players);
            QFAIL("an unknown speaker was accepted");
        } catch (const RoomMembershipChange::SelectionError &error) {
            QCOMPARE(error.kind(), RoomMembershipChange::SelectionError::Kind::roomUnavailable);
        }
    }

    void bassHostsAreFoundByDeviceID_data()
    {
        QTest::addColumn<QString>("playerID");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain device id") << "RINCON_000E58A1B2C301400" << "10.0.0.2";
        QTest::newRow("lower case") << "rincon_000e58a1b2c301400" << "10.0.0.2";
        QTest::newRow("inside other text") << "x:RINCON_000E58A1B2C301400:y" << "10.0.0.2";
        // "kitchen" before the colon matches "Kitchen" before the @ in the host key, ignoring
        // case.
        QTest::newRow("text before @ and :") << "kitchen:5" << "10.0.0.9";
        // An empty expected value stands for no host, since the test turns a missing result into
        // an empty string.
        QTest::newRow("no match") << "RINCON_FFFF" << "";
    }
    void bassHostsAreFoundByDeviceID()
    {
        QFETCH(QString, playerID);
        QFETCH(QString, expected);
        const SpeakerHostMap hosts{{"RINCON_000E58A1B2C301400@Living Room", "10.0.0.2"}, {"Kitchen@Back", "10.0.0.9"}};
        QCOMPARE(LocalBassConnection::host(playerID, hosts).value_or(QString()), expected);
    }
};

QTEST_GUILESS_MAIN(SessionActionsTest)
#include "tst_session_actions.moc"
