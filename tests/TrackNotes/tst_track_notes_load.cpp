/*
 * Drives the track notes model against scripted HTTP fakes and checks which services it asks, in
 * what order, and what state it ends in. A loading test builds its own Services, scripts the
 * replies first, runs a load, then compares the model's properties with the request counts of the
 * fakes. Lyrics are sought at LRCLIB, then NetEase, then KuGou, while iTunes supplies album, cover
 * and a localised title for a second lyrics pass. Waiting is done on a fake clock, so tests that
 * need time to pass must advance it themselves.
 */
#include "LyricsServiceFakes.h"

#include <QSignalSpy>
#include <QTest>

using namespace LyricsFakes;
using namespace std::chrono_literals;

namespace {
// Has to equal the time at which the fake clock begins, because the first test expects the retry
// time to be exactly this plus 120 seconds.
const QDateTime start(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);

// How one fake lyrics service answers in a table row.
enum class Answer { nothing, busy, down, lyrics, instrumental, serverError, malformed };

// Gives one fixed reply, since LRCLIB delivers the lyrics text in the search hit itself and needs
// no second request.
ScriptedReply lrclibAnswer(Answer answer)
{
    switch (answer) {
    case Answer::busy:
        return ScriptedReply::json("{}", 429).withHeader("Retry-After", "120");
    case Answer::down:
        return ScriptedReply::dropped();
    case Answer::lyrics:
        // The length in a hit is in seconds, so 200 here matches the 200000 milliseconds that the
        // tests pass to load.
        return ScriptedReply::json(compact(QJsonArray{hit("Song", "Band", 200, "[00:01.00]from lrclib")}));
    case Answer::instrumental: {
        QJsonObject instrumental = hit("Song", "Band", 200, QString());
        instrumental.insert("instrumental", true);
        return ScriptedReply::json(compact(QJsonArray{instrumental}));
    }
    case Answer::serverError:
        return ScriptedReply::json("{}", 500).withHeader("Retry-After", "120");
    case Answer::malformed:
        // Valid JSON with status 200, but the track name is a number and the other fields are
        // absent, so the failure can only come from reading the hit.
        return ScriptedReply::json(R"([{"trackName":1}])");
    case Answer::nothing:
        break;
    }
    return ScriptedReply::json("[]");
}

// Shared by NetEase and KuGou. Busy and instrumental have no branch here and fall to the default,
// so a table row using them for these two services would get the same reply as nothing.
void answer(FakeHttpServer &server, Answer how, std::function<ScriptedReply(const RecordedRequest &)> found,
    const ScriptedReply &nothing)
{
    // The captures are copies because the handler runs long after this call returns, when the
    // temporary passed as the nothing reply is gone.
    server.setHandler([how, found, nothing](const RecordedRequest &request) {
        switch (how) {
        case Answer::down:
            return ScriptedReply::dropped();
        case Answer::serverError:
            return ScriptedReply::json("{}", 503);
        case Answer::malformed:
            // One body serves both services: it carries result as an array and candidates as an
            // object. The table expects this to count as a failure, not as an empty search.
            return ScriptedReply::json(R"({"code":200,"status":200,"result":[],"candidates":{}})");
        case Answer::lyrics:
            return found(request);
        default:
            return nothing;
        }
    });
}

// Finding lyrics here takes two requests, a search and then a fetch of the text, so the handler
// picks the reply by path.
void answerNetease(Services &f, Answer how)
{
    answer(f.netease, how,
        [](const RecordedRequest &request) {
            if (request.path == QLatin1String("/api/song/lyric"))
                return ScriptedReply::json(neteaseLyric(QStringLiteral("[00:01.00]from netease")));
            return ScriptedReply::json(neteaseSearch({neteaseSong(9, "Song", 200000, {"Band"})}));
        },
        ScriptedReply::json(neteaseSearch({})));
}

// Works like the NetEase version, with the text fetched from /download and any other path treated
// as the search.
void answerKugou(Services &f, Answer how)
{
    answer(f.kugou, how,
        [](const RecordedRequest &request) {
            if (request.path == QLatin1String("/download"))
                return ScriptedReply::json(kugouLyric("[00:01.00]from kugou\n[00:02.00]more"));
            return ScriptedReply::json(kugouSearch({kugouCandidate("k", "Song", "Band", 200000)}));
        },
        ScriptedReply::json(kugouSearch({})));
}

QByteArray itunesResults(const QList<QJsonObject> &songs)
{
    QJsonArray array;
    for (const QJsonObject &song : songs)
        array.append(song);
    return compact(QJsonObject{{"results", array}});
}

// Without millis the length key is left out altogether, which is how a song of unknown length is
// scripted. The artwork test is for a null string, so an empty but non-null one would still be
// inserted.
QJsonObject itunesSong(qint64 id, const QString &name, const QString &artist, std::optional<qint64> millis,
    const QString &artwork = QString())
{
    QJsonObject song{{"trackId", id}, {"trackName", name}, {"artistName", artist}, {"collectionName", "Album"}};
    if (millis)
        song.insert("trackTimeMillis", *millis);
    if (!artwork.isNull())
        song.insert("artworkUrl100", artwork);
    return song;
}
} // namespace

// Lets Answer be stored in a QVariant, which QTest's data columns need. It must stand at global
// scope and before the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(Answer)

class TrackNotesLoadTest : public QObject {
    Q_OBJECT
private slots:
    // A 429 with Retry-After: 120 closes LRCLIB for all tracks until that time, while NetEase and
    // KuGou go on being asked. The state stays serviceBusy for a later track even though LRCLIB
    // was not contacted for it.
    void lrclibBackOffIsHonouredAcrossTracks()
    {
        Services f;
        f.lrclib.enqueue(ScriptedReply::json("{}", 429).withHeader("Retry-After", "120"));
        f.load(QStringLiteral("Song"), QStringLiteral("Band"), 200000);
        // One request, then on to NetEase and KuGou at once.
        QCOMPARE(f.lrclib.requestCount(), 1);
        QCOMPARE(f.netease.requestCount(), 1);
        QCOMPARE(f.kugou.requestCount(), 1);
        QCOMPARE(f.notes->lyricsState(), TrackLyricsState::serviceBusy);
        QCOMPARE(f.notes->lyricsRetryAfter(), std::optional<QDateTime>(start.addSecs(120)));

        // One second short of the limit: LRCLIB stays at one request while NetEase rises to two,
        // so the second track did load.
        f.clock.advance(119s);
        f.load(QStringLiteral("Next"), QStringLiteral("Band"), 200000);
        QCOMPARE(f.lrclib.requestCount(), 1);
        QCOMPARE(f.netease.requestCount(), 2);
        QCOMPARE(f.notes->lyricsState(), TrackLyricsState::serviceBusy);

        // Now exactly 120 seconds have passed, and the limit itself already counts as open. The
        // queued 429 was used up by the first load, so this request finds nothing and the state
        // becomes unavailable.
        f.clock.advance(1s);
        f.load(QStringLiteral("Third"), QStringLiteral("Band"), 200000);
        QCOMPARE(f.lrclib.requestCount(), 2);
        QCOMPARE(f.notes->lyricsState(), TrackLyricsState::unavailable);
    }

    void shortBackOffIsWaitedOnce_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("429 without Retry-After") << 429;
        QTest::newRow("503") << 503;
    }
    // With no Retry-After given, the load sleeps one second and asks LRCLIB once more before
    // moving on. The load must run detached, because it cannot end until the test advances the
    // clock.
    void shortBackOffIsWaitedOnce()
    {
        QFETCH(int, status);
        Services f;
        f.lrclib.enqueue(ScriptedReply::json("{}", status));
        auto load = startDetached([&](CancelToken) {
            return f.notes->load(QStringLiteral("Song"), QStringLiteral("Band"), std::nullopt, 200000);
        });
        // Advancing the clock before the load has gone to sleep would leave it waiting for a
        // second that never comes, so the sleeper has to be seen first.
        QVERIFY(waitUntil([&] { return f.clock.sleepers() == 1; }));
        QCOMPARE(f.lrclib.requestCount(), 1);
        // NetEase is still untouched, which shows that the wait holds up the whole chain of
        // services.
        QCOMPARE(f.netease.requestCount(), 0);
        f.clock.advance(1s);
        awaitTask(load.result());
        QCOMPARE(f.lrclib.requestCount(), 2);
        QCOMPARE(f.netease.requestCount(), 1);
        QCOMPARE(f.notes->lyricsState(), TrackLyricsState::unavailable);
    }

    // Only LRCLIB's back-off is remembered across tracks. A 503 from NetEase makes the load fail
    // but sets no retry time, and LRCLIB is asked again for the next track, giving two requests.
    void errorOfAnotherHostDoesNotBlockLrclib()
    {
        Services f;
        answerNetease(f, Answer::serverError);
        f.load(QStringLiteral("Song"), QStringLiteral("Band"), 200000);
        QCOMPARE(f.notes->lyricsState(), TrackLyricsState::failed);
        QVERIFY(!f.notes->lyricsRetryAfter());
        f.load(QStringLiteral("Next"), QStringLiteral("Band"), 200000);
        QCOMPARE(f.lrclib.requestCount(), 2);
    }

    // When no service has lyrics, the earliest error in the order LRCLIB, NetEase, KuGou sets the
    // state: busy followed by a KuGou error gives serviceBusy, not failed. Lyrics found later in
    // the chain override any earlier error.
    void firstErrorDecides_data()
    {
        QTest::addColumn<Answer>("lrclib");
        QTest::addColumn<Answer>("netease");
        QTest::addColumn<Answer>("kugou");
        QTest::addColumn<TrackLyricsState>("state");
        QTest::addColumn<QString>("line");
        QTest::newRow("nothing anywhere") << Answer::nothing << Answer::nothing << Answer::nothing
                                          << TrackLyricsState::unavailable << QString();
        QTest::newRow("LRCLIB busy, NetEase down") << Answer::busy << Answer::down << Answer::nothing
                                                   << TrackLyricsState::serviceBusy << QString();
        QTest::newRow("LRCLIB down, NetEase busy-like 503") << Answer::down << Answer::serverError << Answer::nothing
                                                            << TrackLyricsState::failed << QString();
        QTest::newRow("LRCLIB busy, KuGou fails") << Answer::busy << Answer::nothing << Answer::serverError
                                                  << TrackLyricsState::serviceBusy << QString();
        QTest::newRow("KuGou alone fails") << Answer::nothing << Answer::nothing << Answer::down
                                           << TrackLyricsState::failed << QString();
        QTest::newRow("LRCLIB busy, KuGou finds") << Answer::busy << Answer::nothing << Answer::lyrics
                                                  << TrackLyricsState::available << QStringLiteral("from kugou");
        QTest::newRow("LRCLIB malformed, NetEase finds") << Answer::malformed << Answer::lyrics << Answer::nothing
                                                         << TrackLyricsState::available << QStringLiteral("from netease");
        QTest::newRow("NetEase malformed, KuGou finds") << Answer::nothing << Answer::malformed << Answer::lyrics
                                                        << TrackLyricsState::available << QStringLiteral("from kugou");
        QTest::newRow("KuGou malformed") << Answer::nothing << Answer::nothing << Answer::malformed
                                         << TrackLyricsState::failed << QString();
        QTest::newRow("LRCLIB finds") << Answer::lyrics << Answer::down << Answer::down << TrackLyricsState::available
                                      << QStringLiteral("from lrclib");
        // Instrumental counts as found although it has no lines: the later services are not asked,
        // and the result gets a source and a cache entry.
        QTest::newRow("instrumental") << Answer::instrumental << Answer::down << Answer::down
                                      << TrackLyricsState::instrumental << QString();
    }
    void firstErrorDecides()
    {
        QFETCH(Answer, lrclib);
        QFETCH(Answer, netease);
        QFETCH(Answer, kugou);
        QFETCH(TrackLyricsState, state);
        QFETCH(QString, line);
        Services f;
        const ScriptedReply lrclibReply = lrclibAnswer(lrclib);
        // A handler, unlike a queued reply, answers the same way however often LRCLIB is asked, so
        // a repeated request cannot change the row's outcome.
        f.lrclib.setHandler([lrclibReply](const RecordedRequest &) { return lrclibReply; });
        answerNetease(f, netease);
        answerKugou(f, kugou);
        f.load(QStringLiteral("Song"), QStringLiteral("Band"), 200000);
        QCOMPARE(f.notes->lyricsState(), state);
        // first() must not be called on an empty list, so rows without lyrics compare an empty
        // string instead.
        QCOMPARE(f.notes->lines().isEmpty() ? QString() : f.notes->lines().first().text, line);
        const bool found = state == TrackLyricsState::available || state == TrackLyricsState::instrumental;
        QCOMPARE(f.notes->lyricsSource().has_value(), found);
        // Only found results enter the cache. Caching an error or an empty search would keep a
        // later load from asking again.
        QCOMPARE(f.notes->cachedLyrics().size(), found ? 1 : 0);
        // A hit at LRCLIB ends the chain. In these rows the other two services are scripted as
        // down, and they must not be contacted at all.
        if (lrclib == Answer::lyrics || lrclib == Answer::instrumental)
            QCOMPARE(f.netease.requestCount() + f.kugou.requestCount(), 0);
    }

    // The middle load of another track makes the model drop the first one's lines, so their return
    // must come from the cache and not from leftover state.
    void cacheAnswersATrackThatComesBack()
    {
        Services f;
        // Echoes the requested title as the lyrics text, so the final line shows which track the
        // lyrics belong to.
        f.lrclib.setHandler([](const RecordedRequest &request) {
            const QString track = request.query.queryItemValue(QStringLiteral("track_name"));
            return ScriptedReply::json(compact(QJsonArray{hit(track, "Band", 200, "[00:01.00]" + track)}));
        });
        f.load(QStringLiteral("Song"), QStringLiteral("Band"), 200000);
        f.load(QStringLiteral("Other"), QStringLiteral("Band"), 200000);
        const int lyricsBefore = f.lyricsRequests();
        const int itunesBefore = f.itunes.requestCount();
        // Another artwork makes another load, but the lyrics key is the same.
        f.load(QStringLiteral("Song"), QStringLiteral("Band"), 200000, QUrl(QStringLiteral("http://127.0.0.1:9/none.jpg")));
        QCOMPARE(f.lyricsRequests(), lyricsBefore);
        // The catalogue search is not covered by the lyrics cache: it runs again and accounts for
        // the one extra request.
        QCOMPARE(f.itunes.requestCount(), itunesBefore + 1);
        QCOMPARE(f.notes->lyricsState(), TrackLyricsState::available);
        // The time tag [00:01.00] becomes 1000 milliseconds, the middle field.
        QCOMPARE(describe(f.notes->lines()), QStringList{QStringLiteral("0|1000|Song")});
        QCOMPARE(f.notes->lyricsSource(), std::optional<TrackLyricsSource>(TrackLyricsSource::lrclib()));
    }

    void cacheHoldsTwentyKeys()
    {
        Services f;
        QSignalSpy changes(f.notes.get(), &TrackNotes::cachedLyricsChanged);
        const TrackNotes::LyricsResult result{{{0, 1000, QStringLiteral("la")}}, false, TrackLyricsSource::kugou()};
        // Starts at 1, so the keys are "1" to "20". That makes "5" a present key and "21" a new
        // one below.
        for (int i = 1; i <= 20; ++i)
            f.notes->cacheLyrics(result, QString::number(i));
        QCOMPARE(f.notes->cachedLyrics().size(), 20);
        QCOMPARE(changes.count(), 20);
        // An equal result under a present key: stored again, noticed, no clearing.
        f.notes->cacheLyrics(result, QStringLiteral("5"));
        QCOMPARE(f.notes->cachedLyrics().size(), 20);
        QCOMPARE(changes.count(), 21);
        // The 21st distinct key empties the cache first.
        f.notes->cacheLyrics(result, QStringLiteral("21"));
        QCOMPARE(f.notes->cachedLyrics().keys(), QStringList{QStringLiteral("21")});
        // Emptying the cache and storing the new entry each give a notice, so 21 becomes 23.
        QCOMPARE(changes.count(), 23);
    }

    // The key is the folded title, one line per folded artist, then the length. Folding turns
    // traditional characters into simplified ones, drops the bracketed part, lowers case and
    // removes spaces, so "A B" becomes "ab". With no artists there is no artist line at all, hence
    // "song\n0".
    void lyricsKeyFoldsTitleAndArtists()
    {
        QCOMPARE(TrackNotes::lyricsKey(QStringLiteral(u"愛過 (主題曲)"), {QStringLiteral(u"張學友"), QStringLiteral("A B")}, 1),
            QStringLiteral(u"爱过\n张学友\nab\n1"));
        QCOMPARE(TrackNotes::lyricsKey(QStringLiteral("Song"), {}, 0), QStringLiteral("song\n0"));
    }

    void supersededLoadWritesNothing_data()
    {
        QTest::addColumn<QString>("newTitle");
        QTest::newRow("by a newer track") << QStringLiteral("New");
        QTest::newRow("by an empty title") << QString();
    }
    // Starts a load whose replies are all held back, lets a second load run to its end, then
    // releases the replies. The old load must then change no property and send no notice, yet its
    // lyrics still go into the cache.
    void supersededLoadWritesNothing()
    {
        QFETCH(QString, newTitle);
        Services f;
        // Everything the old load asks for is answered only after the new load.
        const auto oldReplies = ReplyHold::create();
        f.lrclib.setHandler([oldReplies](const RecordedRequest &request) {
            const QString track = request.query.queryItemValue(QStringLiteral("track_name"));
            ScriptedReply reply = ScriptedReply::json(compact(QJsonArray{hit(track, "Band", 200, "[00:01.00]" + track)}));
            // Only the old track is held. Holding the new one too would keep the second load from
            // finishing.
            if (track == QLatin1String("Old"))
                reply.heldBy(oldReplies);
            return reply;
        });
        f.itunes.setHandler([oldReplies](const RecordedRequest &request) {
            // The only song on offer is "Old", so the new track finds no match and its album stays
            // empty. An album appearing later could only come from the old load.
            ScriptedReply reply = ScriptedReply::json(itunesResults({itunesSong(1, "Old", "Band", 200000)}));
            if (request.query.queryItemValue(QStringLiteral("term")).startsWith(QLatin1String("Old")))
                reply.heldBy(oldReplies);
            return reply;
        });
        f.itunes.route("GET", QStringLiteral("/old.jpg"), ScriptedReply::text("OLD", 200, "image/jpeg").heldBy(oldReplies));
        const QUrl artwork = f.itunes.baseUrl().resolved(QUrl(QStringLiteral("/old.jpg")));
        auto old = startDetached([&](CancelToken) {
            return f.notes->load(QStringLiteral("Old"), QStringLiteral("Band"), artwork, 200000);
        });
        // Waits until lyrics search, catalogue search and artwork download are all under way, the
        // last two both counted by the iTunes fake. Superseding earlier might leave some of them
        // unsent and the test would prove less.
        QVERIFY(waitUntil([&] { return f.lrclib.requestCount() == 1 && f.itunes.requestCount() == 2; }));
        // The spies are made after the old load has started, so its own opening notices are not
        // counted.
        QSignalSpy lines(f.notes.get(), &TrackNotes::linesChanged);
        QSignalSpy album(f.notes.get(), &TrackNotes::albumChanged);
        QSignalSpy state(f.notes.get(), &TrackNotes::lyricsStateChanged);
        QSignalSpy cover(f.notes.get(), &TrackNotes::coverChanged);
        f.load(newTitle, QStringLiteral("Band"), 200000);
        const QStringList newLines = describe(f.notes->lines());
        const TrackLyricsState newState = f.notes->lyricsState();
        // Taken before the release, so that any notice after it must stem from the old load.
        const int notices = int(lines.count() + album.count() + state.count() + cover.count());

        oldReplies->release();
        awaitTask(old.result());
        QCOMPARE(describe(f.notes->lines()), newLines);
        QCOMPARE(f.notes->lyricsState(), newState);
        QCOMPARE(int(lines.count() + album.count() + state.count() + cover.count()), notices);
        QVERIFY(f.notes->album().isEmpty());
        QVERIFY(!f.notes->cover() && !f.notes->picture());
        // What the stale load found is still kept for later.
        QVERIFY(f.notes->cachedLyrics().contains(TrackNotes::lyricsKey(QStringLiteral("Old"), {QStringLiteral("Band")}, 200000)));
        // The stale load never finished, so the same track loads again.
        const int before = f.itunes.requestCount();
        f.load(QStringLiteral("Old"), QStringLiteral("Band"), 200000, artwork);
        // Two requests: the search and the artwork. The lyrics come from the cache, so no second
        // pass with its lookup is needed.
        QCOMPARE(f.itunes.requestCount(), before + 2);
        QCOMPARE(f.notes->picture(), std::optional<QByteArray>("OLD"));
        QCOMPARE(describe(f.notes->lines()), QStringList{QStringLiteral("0|1000|Old")});
    }

    // A cancelled load stops where it is: the state stays loading and the next service is not
    // asked. Its key is not marked as finished, so the same track can be loaded again.
    void cancelledLoadStopsAndRunsAgain()
    {
        Services f;
        f.lrclib.enqueue(ScriptedReply::stalled());
        const CancelToken token = CancelToken::create();
        auto load = startDetached([&](CancelToken) {
            // The token is the test's own, handed to load directly, so cancelling reaches the
            // model's load and not just the detached wrapper.
            return f.notes->load(QStringLiteral("Song"), QStringLiteral("Band"), std::nullopt, 200000, token);
        });
        QVERIFY(waitUntil([&] { return f.lrclib.requestCount() == 1; }));
        token.cancel();
        awaitTask(load.result(), 5s);
        QCOMPARE(f.notes->lyricsState(), TrackLyricsState::loading);
        QCOMPARE(f.netease.requestCount(), 0);
        f.load(QStringLiteral("Song"), QStringLiteral("Band"), 200000);
        QCOMPARE(f.lrclib.requestCount(), 2);
        QCOMPARE(f.notes->lyricsState(), TrackLyricsState::unavailable);
    }

    // Both the lyrics and the catalogue request hang for ever here, so only destruction can end
    // the load.
    void destroyingTheModelStopsItsLoad()
    {
        Services f;
        f.lrclib.enqueue(ScriptedReply::stalled());
        f.itunes.setHandler([](const RecordedRequest &) { return ScriptedReply::stalled(); });
        auto load = startDetached([&](CancelToken) {
            return f.notes->load(QStringLiteral("Song"), QStringLiteral("Band"), std::nullopt, 200000);
        });
        QVERIFY(waitUntil([&] { return f.lrclib.requestCount() == 1 && f.itunes.requestCount() == 1; }));
        f.notes.reset();
        // Checked without any waiting: the load has to be over by the time the destructor returns,
        // or it would go on using a dead model.
        QVERIFY(load.isFinished());
    }

    // Finding nothing also counts as finished. The same track, artwork and length then cause no
    // request and no state notice, until an empty title clears the key along with everything else.
    void finishedKeyDoesNothing()
    {
        Services f;
        f.load(QStringLiteral("Song"), QStringLiteral("Band"), 200000);
        QCOMPARE(f.notes->lyricsState(), TrackLyricsState::unavailable);
        const int requests = int(f.transport->urls.size());
        QSignalSpy state(f.notes.get(), &TrackNotes::lyricsStateChanged);
        f.load(QStringLiteral("Song"), QStringLiteral("Band"), 200000);
        QCOMPARE(int(f.transport->urls.size()), requests);
        QCOMPARE(state.count(), 0);
        // An empty title resets everything; then the track loads anew.
        f.load(QString(), QStringLiteral("Band"), 200000);
        QCOMPARE(f.notes->lyricsState(), TrackLyricsState::idle);
        f.load(QStringLiteral("Song"), QStringLiteral("Band"), 200000);
        QVERIFY(int(f.transport->urls.size()) > requests);
    }

    // The first pass with the track's own title finds nothing, so the match's id is looked up for
    // the localised title and LRCLIB is asked again with it. The hit is written in traditional
    // characters and the query in simplified ones, so it is accepted only because both are folded
    // before comparing.
    void secondPassUsesTheLocalisedTitle()
    {
        Services f;
        f.itunes.setHandler([](const RecordedRequest &request) {
            if (request.path == QLatin1String("/lookup"))
                return ScriptedReply::json(itunesResults({itunesSong(5, QStringLiteral(u"爱过"), QStringLiteral(u"张学友"), 200000)}));
            return ScriptedReply::json(itunesResults({itunesSong(5, "Love Past", "Jacky", 200000)}));
        });
        f.lrclib.setHandler([](const RecordedRequest &request) {
            // Fully decoded, so the comparison is with plain characters and not with
            // percent-encoded ones.
            if (request.query.queryItemValue(QStringLiteral("track_name"), QUrl::FullyDecoded) == QStringLiteral(u"爱过"))
                return ScriptedReply::json(compact(QJsonArray{hit(QStringLiteral(u"愛過"), QStringLiteral(u"張學友"), 200, "[00:01.00]la")}));
            return ScriptedReply::json("[]");
        });
        f.load(QStringLiteral("Love Past"), QStringLiteral("Jacky"), 200000);
        QCOMPARE(f.notes->lyricsState(), TrackLyricsState::available);
        QCOMPARE(f.notes->catalogSongID(), std::optional<QString>(QStringLiteral("5")));
        QCOMPARE(f.notes->album(), QStringLiteral("Album"));
        QCOMPARE(f.lrclib.requestCount(), 2);
        QCOMPARE(f.lrclib.requests().at(1).query.queryItemValue(QStringLiteral("artist_name"), QUrl::FullyDecoded),
            QStringLiteral(u"张学友"));
        // Cached under the track's own title: a replay asks no lyrics service.
        f.load(QStringLiteral("Other"), QStringLiteral("Jacky"), 200000);
        const int before = f.lyricsRequests();
        f.load(QStringLiteral("Love Past"), QStringLiteral("Jacky"), 200000);
        QCOMPARE(f.lyricsRequests(), before);
        QCOMPARE(describe(f.notes->lines()), QStringList{QStringLiteral("0|1000|la")});
    }

    // A second pass runs only if it would ask something new: another length, a title that is not
    // exactly equal, or an artist that still differs after folding. So "song" for "Song" gives two
    // LRCLIB searches, while "BÄND" for "Band" gives one.
    void secondPassDecision_data()
    {
        QTest::addColumn<qint64>("durationMillis");
        QTest::addColumn<QByteArray>("lookup");
        QTest::addColumn<int>("lrclibSearches");
        QTest::addColumn<QString>("kugouDuration");
        // Leaves out the length, so in the first row 201000 can only have come from the search
        // match.
        const QByteArray same = itunesResults({itunesSong(5, "Song", "Band", {})});
        QTest::newRow("unknown length takes the match's") << qint64(0) << same << 2 << QStringLiteral("201000");
        QTest::newRow("lookup finds nothing") << qint64(200000) << itunesResults({}) << 1 << QStringLiteral("200000");
        QTest::newRow("artist differs only in folding") << qint64(200000)
                                                        << itunesResults({itunesSong(5, "Song", QStringLiteral(u"BÄND"), 200000)})
                                                        << 1 << QStringLiteral("200000");
        QTest::newRow("title differs in case") << qint64(200000) << itunesResults({itunesSong(5, "song", "Band", 200000)})
                                               << 2 << QStringLiteral("200000");
    }
    void secondPassDecision()
    {
        QFETCH(qint64, durationMillis);
        QFETCH(QByteArray, lookup);
        QFETCH(int, lrclibSearches);
        QFETCH(QString, kugouDuration);
        Services f;
        f.itunes.setHandler([lookup](const RecordedRequest &request) {
            if (request.path == QLatin1String("/lookup"))
                return ScriptedReply::json(lookup);
            return ScriptedReply::json(itunesResults({itunesSong(5, "Song", "Band", 201000)}));
        });
        f.load(QStringLiteral("Song"), QStringLiteral("Band"), durationMillis);
        QCOMPARE(f.lrclib.requestCount(), lrclibSearches);
        // The last request belongs to the second pass where there is one. A known length of 200000
        // is kept even though the match says 201000; only a length of 0 is replaced.
        QCOMPARE(f.kugou.requests().last().query.queryItemValue(QStringLiteral("duration")), kugouDuration);
        QCOMPARE(f.notes->lyricsState(), TrackLyricsState::unavailable);
    }

    void artworkAndMatchCover()
    {
        Services f;
        const QUrl art = f.itunes.baseUrl().resolved(QUrl(QStringLiteral("/art/100x100bb.jpg")));
        // Only the 600x600 address is served, while the match names the 100x100 one, so the
        // picture arrives only if the size in the address was rewritten.
        f.itunes.route("GET", QStringLiteral("/art/600x600bb.jpg"), ScriptedReply::text("COVER", 200, "image/jpeg"));
        f.itunes.route("GET", QStringLiteral("/search"),
            ScriptedReply::json(itunesResults({itunesSong(5, "Song", "Band", 200000, art.toString())})));
        // The given artwork fails to download: the match's cover takes its place.
        const QUrl missing = f.itunes.baseUrl().resolved(QUrl(QStringLiteral("/missing.jpg")));
        f.itunes.route("GET", QStringLiteral("/missing.jpg"), ScriptedReply::text("gone", 404));
        f.load(QStringLiteral("Song"), QStringLiteral("Band"), 200000, missing);
        QCOMPARE(f.notes->cover(), std::optional<QUrl>(f.itunes.baseUrl().resolved(QUrl(QStringLiteral("/art/600x600bb.jpg")))));
        QCOMPARE(f.notes->picture(), std::optional<QByteArray>("COVER"));
        QCOMPARE(f.notes->album(), QStringLiteral("Album"));
    }

    // With no match to fall back on, the given address stays as the cover even when its download
    // fails, and only the picture is missing.
    void artworkWithoutMatch()
    {
        Services f;
        const QUrl missing = f.itunes.baseUrl().resolved(QUrl(QStringLiteral("/missing.jpg")));
        f.itunes.route("GET", QStringLiteral("/missing.jpg"), ScriptedReply::text("gone", 404));
        f.load(QStringLiteral("Song"), QStringLiteral("Band"), 200000, missing);
        QCOMPARE(f.notes->cover(), std::optional<QUrl>(missing));
        QVERIFY(!f.notes->picture());
        QVERIFY(f.notes->album().isEmpty());
        QVERIFY(!f.notes->catalogSongID());

        // A local file as artwork is never read.
        const QUrl file(QStringLiteral("file:///etc/hostname"));
        f.load(QStringLiteral("Other"), QStringLiteral("Band"), 200000, file);
        QCOMPARE(f.notes->cover(), std::optional<QUrl>(file));
        QVERIFY(!f.notes->picture());
        // The transport records every address it is asked for, so this shows that the file was not
        // even requested.
        QVERIFY(!f.transport->urls.contains(file));
    }
};

// The tests need an event loop but no display, so a core application is enough. The moc output is
// included after it because a Q_OBJECT class defined in a .cpp file has its meta-object code
// compiled in that same file.
QTEST_GUILESS_MAIN(TrackNotesLoadTest)
#include "tst_track_notes_load.moc"
