/*
 * Checks how an artist page is loaded into a profile and how the model publishes the result. The
 * first cases run the real web framework against a fake API held by Rig, from tokens through
 * requests to section titles. The load-order cases replace the loader with coroutines held by
 * latches, so the test decides which load ends first. The preview cases use a loader that counts
 * its calls, to show that demo content is built without it.
 */
#include "AppleMusic/AppleArtistModel.h"
#include "AppleMusic/AppleMusicWebFramework.h"
#include "Platform/KeyValueStore.h"
#include "Platform/Tasks.h"
#include "support/AsyncTest.h"
#include "support/FakeAppleMusicAPI.h"
#include "support/FakeSecretStore.h"

#include <QJsonArray>
#include <QTest>

namespace {

// A resource whose name equals its id, enough for cases that look at kinds and counts.
QJsonObject named(const QString &type, const QString &id) { return FakeAppleMusicAPI::resource(type, id, {{"name", id}}); }

// Reduces a profile to entries such as "Top Songs:2", so one comparison covers section order,
// titles and item counts.
QStringList titles(const AppleArtistProfile &profile)
{
    QStringList list;
    for (const AppleArtistSection &section : profile.sections)
        list.append(section.title + ":" + QString::number(section.items.size()));
    return list;
}

// Members are destroyed in reverse order, so the framework goes first, while the secrets and
// settings it points to still exist.
struct Rig {
    MemoryStore settings;
    FakeAppleMusicAPI api;
    FakeSecretStore secrets;
    std::unique_ptr<AppleMusicWebFramework> framework;

    explicit Rig(bool tokens = true)
    {
        // The API is started with the settings before the framework is built on that same store.
        api.start(settings);
        // Without tokens the secret store stays empty, which is how the "no access" row gets its
        // state.
        if (tokens) {
            secrets.items.insert("com.quon.app.applemusic/developerToken", "d");
            secrets.items.insert("com.quon.app.applemusic/musicUserToken", "u");
        }
        framework = std::make_unique<AppleMusicWebFramework>(
            AppleMusicWebFramework::Dependencies{std::make_shared<NetworkTransport>(), &secrets, &settings});
        // Waiting for ready() lets a case start its load on a framework that has finished setting
        // up.
        awaitTask(framework->ready());
    }
};

} // namespace

class AppleArtistModelTest : public QObject {
    Q_OBJECT

private slots:
    void profileFromOneRequest()
    {
        Rig rig;
        QJsonObject artist = FakeAppleMusicAPI::resource("artists", "178", {{"name", "Juniper Vale"}},
            {{"station", FakeAppleMusicAPI::data({named("stations", "ra.178")})}});
        // The views cover three situations: filled, empty (featured-albums) and left out of the
        // reply (singles, for instance). Neither of the last two may produce a section. Album 1 is
        // in two views and is counted in both, giving "Latest Release:1" and "Albums:2".
        artist.insert("views",
            QJsonObject{{"latest-release", FakeAppleMusicAPI::data({named("albums", "1")})},
                {"top-songs", FakeAppleMusicAPI::data({named("songs", "5"), named("songs", "6")})},
                {"featured-albums", FakeAppleMusicAPI::data({})},
                {"full-albums", FakeAppleMusicAPI::data({named("albums", "1"), named("albums", "2")})},
                {"similar-artists", FakeAppleMusicAPI::data({named("artists", "9")})}});
        rig.api.reply("/v1/catalog/gb/artists/178", FakeAppleMusicAPI::data({artist}));

        const AppleArtistProfile profile =
            awaitTask(AppleArtistProfile::load(rig.framework.get(), "juniper", QString("178")));
        QCOMPARE(profile.artist.name, QStringLiteral("Juniper Vale"));
        QCOMPARE(profile.artist.kind, AppleCatalogItem::Kind::artist);
        QCOMPARE(titles(profile),
            (QStringList{"Latest Release:1", "Top Songs:2", "Albums:2", "Stations:1", "Similar Artists:1"}));
        // Index 3 is the Stations section. It comes from the station relationship, not from a
        // view, yet is placed before Similar Artists.
        QCOMPARE(profile.sections.at(3).items.first().kind, AppleCatalogItem::Kind::station);
        // The id is looked up once, then the artist is loaded once with every view.
        const QList<RecordedRequest> asked = rig.api.requestsTo("/v1/catalog/gb/artists/178");
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.last().target,
            QByteArray("/v1/catalog/gb/artists/178?include=station&views=latest-release,top-songs,featured-albums,"
                       "full-albums,featured-playlists,singles,appears-on-albums,similar-artists"));
    }

    // An empty error text means that a profile is expected. The request column is compared with
    // the fake API's total count, so 0 for "no access" shows that the load stops before it reaches
    // the network.
    void modelOutcomes_data()
    {
        QTest::addColumn<bool>("tokens");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("needsAccess");
        QTest::addColumn<int>("requests");
        QTest::newRow("no access") << false << true
                                   << "Connect Apple Music to browse artist pages, playlists and stations." << true << 0;
        QTest::newRow("no such artist") << true << false
                                        << "Apple Music couldn’t load. Check your connection and try again." << false << 2;
        QTest::newRow("artist without sections") << true << true << "" << false << 3;
    }
    void modelOutcomes()
    {
        QFETCH(bool, tokens);
        QFETCH(bool, found);
        QFETCH(QString, error);
        QFETCH(bool, needsAccess);
        QFETCH(int, requests);
        Rig rig(tokens);
        // With no reply registered for the artist, the lookup fails and the model reports the
        // general loading error.
        if (found)
            rig.api.reply("/v1/catalog/gb/artists/178", FakeAppleMusicAPI::data({named("artists", "178")}));
        AppleMusicWebFramework *layer = rig.framework.get();
        // The loader copies the framework pointer; the Rig declared above keeps the framework
        // alive for as long as the model.
        AppleArtistModel model([layer](QString name, std::optional<QString> id, CancelToken cancel) {
            return AppleArtistProfile::load(layer, name, id, cancel);
        });
        awaitTask(model.load("Juniper", QString("178"), false));
        QCOMPARE(model.error().value_or(QString()), error);
        QCOMPARE(model.needsAccess(), needsAccess);
        // Profile and error exclude each other: a row has a profile exactly when its error text is
        // empty.
        QCOMPARE(model.profile().has_value(), error.isEmpty());
        if (model.profile())
            QVERIFY(model.profile()->sections.isEmpty());
        QVERIFY(!model.loading());
        QCOMPARE(rig.api.requestCount(), requests);
    }

    // Starts "old" first and keeps it waiting, then lets "new" run to its end. When "old" finishes
    // afterwards, its result must be dropped and loading must still end as false.
    void newestLoadWins()
    {
        auto first = std::make_shared<Latch>();
        AppleArtistModel model([first](QString name, std::optional<QString>, CancelToken) -> QCoro::Task<AppleArtistProfile> {
            if (name == "old")
                co_await *first;
            co_return AppleArtistProfile::demo(name);
        });
        auto old = TaskHandle<void>::start([&](CancelToken cancel) { return model.load("old", std::nullopt, false, cancel); });
        auto fresh = std::make_shared<Latch>();
        // The second load waits on its own latch, so it enters the model only after "old" is
        // already under way.
        auto second = TaskHandle<void>::start([&, fresh](CancelToken cancel) -> QCoro::Task<void> {
            co_await *fresh;
            co_await model.load("new", std::nullopt, false, cancel);
        });
        fresh->fire();
        // Checked without running the event loop: firing the latch resumes the second task in
        // place, and the loader for "new" has nothing to wait for.
        QCOMPARE(model.profile()->artist.name, QStringLiteral("new"));
        first->fire();
        awaitTask(old.result());
        awaitTask(second.result());
        QCOMPARE(model.profile()->artist.name, QStringLiteral("new"));
        QVERIFY(!model.loading());
    }

    void cancelledLoadPublishesNothing()
    {
        // The loader ignores its cancel token and still returns a profile once the latch opens, so
        // it is the model that must discard the result.
        auto held = std::make_shared<Latch>();
        AppleArtistModel model([held](QString name, std::optional<QString>, CancelToken) -> QCoro::Task<AppleArtistProfile> {
            co_await *held;
            co_return AppleArtistProfile::demo(name);
        });
        auto load = TaskHandle<void>::start([&](CancelToken cancel) { return model.load("x", std::nullopt, false, cancel); });
        // Already true here because the task runs up to its first wait as soon as it is started.
        QVERIFY(model.loading());
        load.cancel();
        held->fire();
        awaitTask(load.result());
        QVERIFY(!model.profile());
        // Cancellation is not reported as an error; the model simply returns to not loading, with
        // no profile.
        QCOMPARE(model.error(), std::nullopt);
        QVERIFY(!model.loading());
    }

    // The id column shows that "Juniper Vale" has an id of its own, while a name the preview does
    // not know shares "demo-artist" with the catalogue's artist.
    void preview_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("sections");
        QTest::newRow("the catalogue's artist")
            << "Marlowe Finch" << "demo-artist"
            << QStringList{"Latest Release:1", "Top Songs:1", "Essential Albums:1", "Albums:1", "Artist Playlists:1",
                   "Similar Artists:1"};
        QTest::newRow("the house's artist")
            << "Juniper Vale" << "demo-house-artist"
            << QStringList{"Latest Release:1", "Top Songs:2", "Essential Albums:1", "Albums:1", "Artist Playlists:1",
                   "Similar Artists:1"};
        // Nobody else's songs or albums on the page of an artist the preview does not know.
        QTest::newRow("another artist") << "Odd Name" << "demo-artist"
                                        << QStringList{"Artist Playlists:1", "Similar Artists:1"};
    }
    void preview()
    {
        QFETCH(QString, name);
        QFETCH(QString, id);
        QFETCH(QStringList, sections);
        // Stays at 0 because the third argument of load, the preview flag, bypasses the loader.
        int calls = 0;
        AppleArtistModel model([&](QString, std::optional<QString>, CancelToken) -> QCoro::Task<AppleArtistProfile> {
            ++calls;
            co_return AppleArtistProfile{};
        });
        awaitTask(model.load(name, std::nullopt, true));
        QCOMPARE(calls, 0);
        QVERIFY(model.profile());
        QCOMPARE(model.profile()->artist.name, name);
        QCOMPARE(model.profile()->artist.catalogID, id);
        QCOMPARE(titles(*model.profile()), sections);
        const AppleArtistProfile profile = *model.profile();
        for (const AppleArtistSection &section : profile.sections) {
            for (const AppleCatalogItem &item : section.items) {
                // Only songs and albums have to carry the page's artist; playlists and similar
                // artists are left out of this check.
                if (item.kind == AppleCatalogItem::Kind::song || item.kind == AppleCatalogItem::Kind::album)
                    QCOMPARE(item.artist, name);
            }
        }
    }
};

QTEST_GUILESS_MAIN(AppleArtistModelTest)
#include "tst_appleartistmodel.moc"
