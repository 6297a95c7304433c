/*
 * Checks how a song's like state is loaded, changed and reported, judging by the requests sent,
 * the shown state, the note and the busy flags. Rig runs the model through the web framework
 * against a local fake API; Scripted swaps in lambdas, so that a test can set access and count
 * prompts. Replies are queued before the call that uses them and are consumed in order. A change
 * needs an earlier load of the same song and reads the rating again before it writes. Tests that
 * interrupt work hold a reply back, wait until it is held, and then act.
 */
#include "AppleMusic/AppleMusicSongFavorite.h"
#include "AppleMusic/AppleMusicWebFramework.h"
#include "Platform/KeyValueStore.h"
#include "Platform/Tasks.h"
#include "support/AsyncTest.h"
#include "support/FakeAppleMusicAPI.h"
#include "support/FakeSecretStore.h"
#include "support/RecordingTransport.h"

#include <QTest>

using namespace std::chrono_literals;

using Replies = QList<std::pair<int, QByteArray>>;

namespace {

const QString kService = QStringLiteral("com.quon.app.applemusic");
const QString kSong = QStringLiteral("1440857781");
const QString kPath = QStringLiteral("/v1/me/ratings/songs/1440857781");

// The value is 1 for a like and -1 for a dislike. The id in the body stays the same whichever song
// is asked for, so one body can also answer a read of song 77.
QByteArray rating(int value)
{
    return QStringLiteral(R"({"data":[{"id":"1440857781","type":"ratings","attributes":{"value":%1}}]})")
        .arg(value)
        .toUtf8();
}

// A song favourite over the web Apple Music layer and the loopback web API,
// with both tokens stored (access granted).
struct Rig {
    // Declaration order matters: members are destroyed in reverse, so the model and the framework
    // go before the settings, secrets and API they were given by pointer or reference.
    MemoryStore settings;
    FakeAppleMusicAPI api;
    FakeSecretStore secrets;
    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
    std::shared_ptr<AppleMusicWebFramework> framework;
    std::unique_ptr<AppleMusicSongFavorite> favorite;

    Rig()
    {
        api.start(settings);
        // Secrets are filed under service, slash and name. Both must be in place before the
        // framework is built and awaited below, so that each test starts with access already
        // granted.
        secrets.items.insert(kService + "/developerToken", "dev-token");
        secrets.items.insert(kService + "/musicUserToken", "user-token");
        framework = std::make_shared<AppleMusicWebFramework>(
            AppleMusicWebFramework::Dependencies{transport, &secrets, &settings});
        awaitTask(framework->ready());
        AppleMusicSongFavorite::Operations operations = AppleMusicSongFavorite::Operations::over(framework);
        operations.settings = &settings;
        favorite = std::make_unique<AppleMusicSongFavorite>(operations);
    }

    void answer(int status, const QByteArray &body)
    {
        api.enqueue(ScriptedReply::json(body, status));
    }
    // Gives one "METHOD path" string per request in arrival order, for example "GET
    // /v1/me/ratings/songs/1440857781", so a whole exchange can be compared as a list.
    QStringList methods() const
    {
        QStringList sent;
        for (const RecordedRequest &request : api.requests())
            sent.append(QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path);
        return sent;
    }
};

// Scripted operations: no network, access as the test says.
struct Scripted {
    bool access = false;
    bool grant = false;
    int prompts = 0;
    QList<HttpRequest> sent;
    QList<std::pair<int, QByteArray>> replies;

    // The lambdas capture this, so the Scripted object has to stay in place and outlive any model
    // built from them. The tests declare it before the model for that reason.
    AppleMusicSongFavorite::Operations operations()
    {
        AppleMusicSongFavorite::Operations ops;
        ops.authorized = [this] { return access; };
        ops.authorize = [this]() -> QCoro::Task<bool> {
            ++prompts;
            // Access becomes what the prompt returned, so after a grant the authorized lambda
            // agrees with the answer.
            access = grant;
            co_return grant;
        };
        ops.send = [this](HttpRequest request) -> QCoro::Task<QByteArray> {
            sent.append(request);
            // An exhausted script answers 404, which the model takes as "not rated" on a read. An
            // unexpected extra request therefore shows up in the count of sent requests rather
            // than as a crash.
            const auto reply = replies.isEmpty() ? std::pair<int, QByteArray>{404, {}} : replies.takeFirst();
            // Any status but 200 is thrown here, 204 included, so a scripted write has to be
            // answered with 200 to count as a success.
            if (reply.first != 200)
                throw AppleMusicRequestError::withStatus(reply.first);
            co_return reply.second;
        };
        return ops;
    }
};

} // namespace

class AppleMusicSongFavoriteTest : public QObject {
    Q_OBJECT

private slots:
    // Rows pair a reply with the expected outcome. A dislike, an empty list and a 404 are all
    // plain "not liked" without a note, while a failed or unreadable answer leaves the state
    // unknown and sets the failure note.
    void loading_data()
    {
        QTest::addColumn<QString>("songID");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("requests");
        QTest::addColumn<std::optional<bool>>("liked");
        QTest::addColumn<std::optional<QString>>("note");

        const std::optional<QString> none;
        const std::optional<QString> failed = AppleMusicSongFavorite::checkFailed;
        QTest::newRow("liked") << kSong << 200 << rating(1) << 1 << std::optional(true) << none;
        QTest::newRow("disliked") << kSong << 200 << rating(-1) << 1 << std::optional(false) << none;
        QTest::newRow("no ratings") << kSong << 200 << QByteArray(R"({"data":[]})") << 1 << std::optional(false)
                                    << none;
        QTest::newRow("never rated") << kSong << 404 << QByteArray("{}") << 1 << std::optional(false) << none;
        QTest::newRow("server error") << kSong << 500 << QByteArray("{}") << 1 << std::optional<bool>() << failed;
        QTest::newRow("value of the wrong type")
            << kSong << 200 << QByteArray(R"({"data":[{"attributes":{"value":"1"}}]})") << 1
            << std::optional<bool>() << failed;
        // Ids that are not plain ASCII digits are turned down before a request is made, so the
        // queued 200 stays unused and the request count is 0. This keeps something like "1/../2"
        // from altering the request path.
        QTest::newRow("letter in the id") << QStringLiteral("14408a") << 200 << rating(1) << 0
                                          << std::optional<bool>() << failed;
        QTest::newRow("empty id") << QString() << 200 << rating(1) << 0 << std::optional<bool>() << failed;
        QTest::newRow("non-ASCII digits") << QStringLiteral("١٢٣") << 200 << rating(1) << 0
                                          << std::optional<bool>() << failed;
        QTest::newRow("path in the id") << QStringLiteral("1/../2") << 200 << rating(1) << 0
                                        << std::optional<bool>() << failed;
    }
    void loading()
    {
        QFETCH(QString, songID);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, requests);
        QFETCH(std::optional<bool>, liked);
        QFETCH(std::optional<QString>, note);
        Rig rig;
        rig.answer(status, body);
        awaitTask(rig.favorite->load(songID, false));
        QCOMPARE(rig.api.requestCount(), requests);
        QCOMPARE(rig.favorite->isFavorite(), liked);
        QCOMPARE(rig.favorite->note(), note);
        QVERIFY(!rig.favorite->isLoading());
        // Rows that expect no request must skip this block, because first() needs a non-empty
        // list.
        if (requests) {
            const RecordedRequest &read = rig.api.requests().first();
            QCOMPARE(read.method, QByteArray("GET"));
            QCOMPARE(read.path, kPath);
            // The timeout is not part of what the API receives, so it is read from the recording
            // transport instead.
            QCOMPARE(rig.transport->requests().first().timeout, std::chrono::milliseconds(15s));
        }
    }

    void loadingSendsNothingWithoutAnIdInPreviewOrWithoutAccess_data()
    {
        QTest::addColumn<std::optional<QString>>("songID");
        QTest::addColumn<bool>("preview");
        QTest::addColumn<bool>("access");
        QTest::newRow("no id") << std::optional<QString>() << false << true;
        QTest::newRow("preview") << std::optional(kSong) << true << true;
        QTest::newRow("no access") << std::optional(kSong) << false << false;
    }
    // Each row has one reason to send nothing. The outcome is neither a failure nor "not liked":
    // the state stays unknown, there is no note, and a load without access does not prompt.
    void loadingSendsNothingWithoutAnIdInPreviewOrWithoutAccess()
    {
        QFETCH(std::optional<QString>, songID);
        QFETCH(bool, preview);
        QFETCH(bool, access);
        Scripted script;
        script.access = access;
        AppleMusicSongFavorite favorite(script.operations());
        awaitTask(favorite.load(songID, preview));
        QVERIFY(script.sent.isEmpty());
        QCOMPARE(script.prompts, 0);
        QCOMPARE(favorite.isFavorite(), std::optional<bool>());
        QCOMPARE(favorite.note(), std::optional<QString>());
    }

    // Replies are used in this order: the load's read, the second read made by toggle, then the
    // write. The second read decides the direction, so a disliked song (-1) is liked with PUT and
    // a liked one is unliked with DELETE.
    void changing_data()
    {
        QTest::addColumn<Replies>("replies");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<std::optional<bool>>("liked");
        QTest::addColumn<std::optional<QString>>("note");

        const QString get = QStringLiteral("GET ") + kPath;
        const QString put = QStringLiteral("PUT ") + kPath;
        const QString remove = QStringLiteral("DELETE ") + kPath;
        QTest::newRow("never rated: like") << Replies{{404, "{}"}, {404, "{}"}, {204, ""}}
                                           << QStringList{get, get, put} << std::optional(true)
                                           << std::optional(AppleMusicSongFavorite::added);
        // The write's body is deliberately not JSON: a successful status is enough, and the body
        // is not parsed.
        QTest::newRow("disliked: like") << Replies{{200, rating(-1)}, {200, rating(-1)}, {200, "not json"}}
                                        << QStringList{get, get, put} << std::optional(true)
                                        << std::optional(AppleMusicSongFavorite::added);
        // Shown as not liked, but liked meanwhile elsewhere: the change
        // follows the service and unlikes.
        QTest::newRow("liked elsewhere: unlike") << Replies{{200, R"({"data":[]})"}, {200, rating(1)}, {200, "<html>"}}
                                                 << QStringList{get, get, remove} << std::optional(false)
                                                 << std::optional(AppleMusicSongFavorite::removed);
        QTest::newRow("like refused") << Replies{{404, "{}"}, {404, "{}"}, {500, "{}"}}
                                      << QStringList{get, get, put} << std::optional<bool>()
                                      << std::optional(AppleMusicSongFavorite::updateFailed);
        // The load showed a like, but the second read gives 503. No write follows, and the state
        // becomes unknown instead of keeping the earlier true.
        QTest::newRow("read fails") << Replies{{200, rating(1)}, {503, "{}"}} << QStringList{get, get}
                                    << std::optional<bool>() << std::optional(AppleMusicSongFavorite::updateFailed);
    }
    void changing()
    {
        // The alias is needed because QFETCH is a macro: the comma inside std::pair<int,
        // QByteArray> would split its type argument in two.
        QFETCH(Replies, replies);
        QFETCH(QStringList, sent);
        QFETCH(std::optional<bool>, liked);
        QFETCH(std::optional<QString>, note);
        Rig rig;
        for (const auto &reply : replies)
            rig.answer(reply.first, reply.second);
        awaitTask(rig.favorite->load(kSong, false));
        awaitTask(rig.favorite->toggle(kSong, false));
        QCOMPARE(rig.methods(), sent);
        QCOMPARE(rig.favorite->isFavorite(), liked);
        QCOMPARE(rig.favorite->note(), note);
        QVERIFY(!rig.favorite->isSaving());

        // In the "read fails" row the last request is a GET, so the header and timeout checks
        // cover reads as well as writes.
        const RecordedRequest &change = rig.api.requests().last();
        QCOMPARE(change.header("Authorization"), std::optional<QByteArray>("Bearer dev-token"));
        QCOMPARE(change.header("Music-User-Token"), std::optional<QByteArray>("user-token"));
        QCOMPARE(rig.transport->requests().last().timeout, std::chrono::milliseconds(15s));
        if (change.method == "PUT") {
            QCOMPARE(change.header("Content-Type"), std::optional<QByteArray>("application/json"));
            QCOMPARE(change.body, QByteArray(R"({"type":"ratings","attributes":{"value":1}})"));
            QCOMPARE(change.body.size(), 43);
        }
        if (change.method == "DELETE")
            QVERIFY(change.body.isEmpty());
    }

    void changesAreRefusedWhileBusyOrForAnotherSong()
    {
        // Access is granted so that a missing permission cannot be what stops the calls below.
        Scripted script;
        script.access = true;
        AppleMusicSongFavorite favorite(script.operations());
        // Before any load.
        awaitTask(favorite.toggle(kSong, false));
        QVERIFY(script.sent.isEmpty());

        script.replies = {{200, rating(1)}};
        awaitTask(favorite.load(kSong, false));
        QCOMPARE(script.sent.size(), 1);
        // The model holds song 1440857781, so a toggle for 999 is ignored, and so is a preview
        // toggle for the right song. Both leave the count at 1 and the like as loaded.
        awaitTask(favorite.toggle(QStringLiteral("999"), false));
        awaitTask(favorite.toggle(kSong, true));
        QCOMPARE(script.sent.size(), 1);
        QCOMPARE(favorite.isFavorite(), std::optional(true));
    }

    void aLoadDuringAChangeEndsItAndDropsItsOutcome()
    {
        Rig rig;
        rig.answer(404, "{}");
        awaitTask(rig.favorite->load(kSong, false));
        auto hold = ReplyHold::create();
        rig.api.enqueue(ScriptedReply::json("{}", 404));
        // The write would succeed once released, so without the check for a newer load the old
        // change would show "liked" and the added note on the next track.
        rig.api.enqueue(ScriptedReply::json("{}", 204).heldBy(hold));
        AppleMusicSongFavorite *favorite = rig.favorite.get();
        auto change = startDetached([favorite](CancelToken) { return favorite->toggle(kSong, false); });
        // Holds without any wait: toggle runs up to its first suspension inside startDetached, and
        // marks itself as saving before that.
        QVERIFY(favorite->isSaving());
        // The write must have taken its held reply before the next one is queued; otherwise the
        // new load could receive the held reply and hang.
        QVERIFY(waitUntil([&] { return hold->held() == 1; }));

        // The next track: a new load resets everything at once.
        rig.answer(200, rating(-1));
        auto load = startDetached([favorite](CancelToken) { return favorite->load(QStringLiteral("77"), false); });
        QVERIFY(!favorite->isSaving());
        QVERIFY(favorite->isLoading());
        awaitTask(load.result());
        QCOMPARE(favorite->isFavorite(), std::optional(false));

        // The old change now completes normally, yet the dislike loaded for song 77 must survive
        // with no note.
        hold->release();
        awaitTask(change.result());
        QCOMPARE(favorite->isFavorite(), std::optional(false));
        QCOMPARE(favorite->note(), std::optional<QString>());
        QVERIFY(!favorite->isSaving());
    }

    void aCancelledLoadShowsNothing()
    {
        Rig rig;
        auto hold = ReplyHold::create();
        rig.api.enqueue(ScriptedReply::json(rating(1)).heldBy(hold));
        AppleMusicSongFavorite *favorite = rig.favorite.get();
        auto load = startDetached([favorite](CancelToken cancel) { return favorite->load(kSong, false, cancel); });
        QVERIFY(waitUntil([&] { return hold->held() == 1; }));
        load.cancel();
        // The load has to finish while its reply is still held, which shows that cancelling does
        // not wait for the server. It also leaves no failure note, unlike a request that fails.
        awaitTask(load.result());
        hold->release();
        QCOMPARE(favorite->isFavorite(), std::optional<bool>());
        QCOMPARE(favorite->note(), std::optional<QString>());
        QVERIFY(!favorite->isLoading());
    }

    void theFirstChangeAsksForAccess_data()
    {
        QTest::addColumn<bool>("grant");
        QTest::addColumn<std::optional<bool>>("liked");
        QTest::addColumn<std::optional<QString>>("note");
        QTest::addColumn<int>("requests");
        QTest::newRow("refused") << false << std::optional<bool>() << std::optional(AppleMusicSongFavorite::accessNeeded)
                                 << 0;
        // Two requests follow the prompt: the read (404, not rated) and the write (200). The load
        // before them sends nothing because access is still missing.
        QTest::newRow("granted") << true << std::optional(true) << std::optional(AppleMusicSongFavorite::added) << 2;
    }
    void theFirstChangeAsksForAccess()
    {
        QFETCH(bool, grant);
        QFETCH(std::optional<bool>, liked);
        QFETCH(std::optional<QString>, note);
        QFETCH(int, requests);
        Scripted script;
        script.grant = grant;
        script.replies = {{404, {}}, {200, {}}};
        AppleMusicSongFavorite favorite(script.operations());
        awaitTask(favorite.load(kSong, false));
        QCOMPARE(script.prompts, 0);
        awaitTask(favorite.toggle(kSong, false));
        QCOMPARE(script.prompts, 1);
        QCOMPARE(script.sent.size(), requests);
        QCOMPARE(favorite.isFavorite(), liked);
        QCOMPARE(favorite.note(), note);
        QVERIFY(!favorite.isSaving());
    }

    void theModelMayGoAwayDuringAChange()
    {
        Rig rig;
        rig.answer(404, "{}");
        awaitTask(rig.favorite->load(kSong, false));
        auto hold = ReplyHold::create();
        rig.api.enqueue(ScriptedReply::json("{}", 404).heldBy(hold));
        AppleMusicSongFavorite *favorite = rig.favorite.get();
        auto change = startDetached([favorite](CancelToken) { return favorite->toggle(kSong, false); });
        QVERIFY(waitUntil([&] { return hold->held() == 1; }));
        // The model is destroyed while toggle waits for its second read. The resumed coroutine
        // must still finish without using it, and the count of 2 (the load's read and toggle's
        // read) shows that no write followed.
        rig.favorite.reset();
        hold->release();
        awaitTask(change.result());
        QCOMPARE(rig.api.requestCount(), 2);
    }
};

// The Q_OBJECT class lives in this .cpp, so its moc output has to be included after the class
// definition.
QTEST_MAIN(AppleMusicSongFavoriteTest)
#include "tst_applemusicsongfavorite.moc"
