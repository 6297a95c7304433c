// The chosen room's playback reads and the transport commands of the house
// session, against the fake Control API and fake speakers on loopback.
#include "support/AsyncTest.h"
#include "support/SessionRig.h"

#include <QJsonDocument>
#include <QStandardPaths>
#include <QTest>

using namespace std::chrono_literals;

namespace {
// Both strings serve several tests. kNotFound is only the second half of a note: the rows that use
// it put a sentence in front, naming the room or the house that failed.
const QString kPlaying = QStringLiteral("PLAYBACK_STATE_PLAYING");
const QString kNotFound = QStringLiteral("This room or saved item is no longer available. Refresh Sonos and select it again.");

// Builds the body of a playback status reply. Play modes are left out, so a test that needs them
// inserts the key itself, as cloudReadRunsThreeRequestsTogether does.
QJsonObject status(const QString &state, qint64 position, bool canSkip, bool canSkipBack, bool canSeek)
{
    return QJsonObject{{"playbackState", state}, {"positionMillis", position},
        {"availablePlaybackActions",
            QJsonObject{{"canSkip", canSkip}, {"canSkipBack", canSkipBack}, {"canSeek", canSeek}}}};
}

// Builds a metadata reply whose title tells a test which reply was applied. The artist is fixed
// and there is no album, so the fallback from artist to album needs a reply written by hand.
QJsonObject track(const QString &name, qint64 duration)
{
    return QJsonObject{{"currentItem",
        QJsonObject{{"track", QJsonObject{{"name", name}, {"durationMillis", duration},
                                  {"artist", QJsonObject{{"name", "The Band"}}}}}}}};
}

// Parsing lets a test compare contents without depending on key order or spacing. A body that is
// not JSON gives an empty object, so it fails a comparison instead of stopping the test.
QJsonObject body(const RecordedRequest &request) { return QJsonDocument::fromJson(request.body).object(); }

// The commands the fake Control API received on `path`.
QList<RecordedRequest> posts(SessionRig &rig, const QString &path)
{
    QList<RecordedRequest> found;
    // The server filters by path alone, so reads of the same path have to be dropped here. The
    // order is kept, which lets callers take value(0) or at(1) as the first or second command.
    for (const auto &request : rig.api.server().requestsTo(path)) {
        if (request.method == "POST")
            found.append(request);
    }
    return found;
}

// Runs a read of the chosen room as a task the test can wait for.
TaskHandle<void> startRead(HouseSession &session)
{
    // The session is captured by reference and must outlive the task. The token comes from the
    // task, so the read runs under the task's own cancellation.
    return TaskHandle<void>::start([&session](CancelToken token) { return session.refreshPlayback(token); });
}

QString path(const QString &group, const QString &rest) { return SessionRig::groupPath(group, rest); }

} // namespace

// Each test builds its own SessionRig, scripts the fake replies it needs and then calls boot(),
// which returns with the first read already applied. From there a test steers timing itself:
// hold() keeps matching requests unanswered until release(), rig.clock moves only when advanced,
// and settle() waits until nothing is outstanding. Counts taken from the transport log prove what
// was sent, and also what was not.
class HouseSessionPlaybackTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test and points Qt's standard paths at test locations, so a run
    // leaves the user's own settings and data alone.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Buffering counts as playing. Every other state here, an unknown word or a missing key
    // included, reads as not playing and sets no note.
    void statusStateDecidesPlaying_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("playing");
        QTest::newRow("playing") << "PLAYBACK_STATE_PLAYING" << true;
        QTest::newRow("buffering") << "PLAYBACK_STATE_BUFFERING" << true;
        QTest::newRow("idle") << "PLAYBACK_STATE_IDLE" << false;
        QTest::newRow("paused") << "PLAYBACK_STATE_PAUSED" << false;
        QTest::newRow("unknown word") << "PLAYBACK_STATE_SOMETHING" << false;
        QTest::newRow("absent") << "" << false;
    }
    void statusStateDecidesPlaying()
    {
        QFETCH(QString, state);
        QFETCH(bool, playing);
        SessionRig rig;
        QVERIFY(rig.startCloud());
        // The position is in every row, so the check for 5000 proves that the reply was applied
        // even where the expected result is simply "not playing".
        QJsonObject reply{{"positionMillis", 5000}};
        if (!state.isEmpty())
            reply.insert("playbackState", state);
        rig.api.playback["g1"] = reply;
        // The checks below need no wait, because boot() has finished the first read by the time it
        // returns.
        auto &session = rig.boot();
        QCOMPARE(session.activeGroupID(), std::optional<QString>("g1"));
        QCOMPARE(session.isPlaying(), playing);
        QCOMPARE(session.positionMillis(), 5000);
        QVERIFY(!session.note());
    }

    // One read sends the status, metadata and group-volume requests together;
    // metadata and volume apply as they arrive, the status when it comes.
    void cloudReadRunsThreeRequestsTogether()
    {
        SessionRig rig;
        QVERIFY(rig.startCloud());
        // The session boots before the replies below are set. What the test sees later can
        // therefore come only from the read it starts itself.
        auto &session = rig.boot();
        QJsonObject playing = status(kPlaying, 61000, true, false, true);
        // Only shuffle is given. The missing repeat keys must read as off, which the last check on
        // this read confirms.
        playing.insert("playModes", QJsonObject{{"shuffle", true}});
        rig.api.playback["g1"] = playing;
        rig.api.metadata["g1"] = QJsonObject{{"currentItem",
            QJsonObject{{"track", QJsonObject{{"name", "Blue in Green"}, {"durationMillis", 337000},
                                      {"album", QJsonObject{{"name", "Kind of Blue"}}},
                                      {"service", QJsonObject{{"name", "Apple Music"}}},
                                      {"imageUrl", "http://127.0.0.1/art.jpg"}}}}}};
        rig.api.groupVolumes["g1"] = QJsonObject{{"volume", 44}, {"muted", true}};
        // Drops the requests of the boot, so that the counts below begin at zero.
        rig.transport->clearLog();

        auto held = rig.transport->hold("GET", path("g1", "playback"));
        auto read = startRead(session);
        // This wait can only succeed if the three requests go out side by side. If the other two
        // were sent after the status reply, they would never be answered while that reply is held.
        QVERIFY(waitUntil([&] {
            return held->arrived == 1 && rig.transport->answered("GET", path("g1", "playbackMetadata")) == 1
                && rig.transport->answered("GET", path("g1", "groupVolume")) == 1;
        }));
        QCOMPARE(session.title(), QString("Blue in Green"));
        QCOMPARE(session.artist(), QString("Kind of Blue")); // the album stands in for a missing artist
        QCOMPARE(session.serviceName(), QString("Apple Music"));
        QCOMPARE(session.artwork(), std::optional<QUrl>(QUrl("http://127.0.0.1/art.jpg")));
        QCOMPARE(session.durationMillis(), 337000);
        QCOMPARE(session.volume(), 44.0);
        QVERIFY(session.muted());
        // The status is still held, so the playing state must be unchanged although title and
        // volume have already moved on.
        QVERIFY(!session.isPlaying());

        // Only the status reply is missing now, so the read can end as soon as it is let through.
        rig.transport->release(held);
        awaitTask(read.result());
        QVERIFY(session.isPlaying());
        QCOMPARE(session.positionMillis(), 61000);
        QVERIFY(session.canSkip() && !session.canSkipBack() && session.canSeek());
        QVERIFY(session.shuffle());
        QVERIFY(!session.repeats());

        // A poll while a current read is in flight sends nothing.
        held = rig.transport->hold("GET", path("g1", "playback"));
        read = startRead(session);
        QVERIFY(waitUntil([&] { return held->arrived == 1; }));
        // This call has to finish while the first read is still held. If it waited for that read,
        // the test would hang here, since the release comes afterwards.
        awaitTask(session.refreshPlayback());
        // The two are the read at the top of the test and the one held now; the extra call added
        // none.
        QCOMPARE(rig.transport->sent("GET", path("g1", "playback")), 2);
        rig.transport->release(held);
        awaitTask(read.result());
    }

    // A read overtaken by a skip or a room choice applies none of its replies.
    void overtakenReadChangesNothing_data()
    {
        QTest::addColumn<bool>("chooseRoom");
        QTest::newRow("skip") << false;
        QTest::newRow("room choice") << true;
    }
    void overtakenReadChangesNothing()
    {
        QFETCH(bool, chooseRoom);
        SessionRig rig;
        QVERIFY(rig.startCloud());
        rig.api.playback["g1"] = status(kPlaying, 1000, true, true, true);
        rig.api.metadata["g1"] = track("First", 200000);
        rig.api.groupVolumes["g1"] = QJsonObject{{"volume", 30}};
        rig.api.groupVolumes["g2"] = QJsonObject{{"volume", 15}};
        auto &session = rig.boot();
        QCOMPARE(session.title(), QString("First"));

        // Each value differs from the first set: paused, 9000 ms, "Second", volume 55 and a fixed
        // volume. Whichever old reply slips through, one of the checks below will show it.
        rig.api.playback["g1"] = status("PLAYBACK_STATE_PAUSED", 9000, false, false, false);
        rig.api.metadata["g1"] = track("Second", 100000);
        rig.api.groupVolumes["g1"] = QJsonObject{{"volume", 55}, {"fixed", true}};
        // All three replies are held, so nothing of this read has been applied when it is
        // overtaken.
        const QList<std::shared_ptr<GatedTransport::Hold>> holds{rig.transport->hold("GET", path("g1", "playback")),
            rig.transport->hold("GET", path("g1", "playbackMetadata")),
            rig.transport->hold("GET", path("g1", "groupVolume"))};
        auto read = startRead(session);
        // The requests must be out before the skip or the room choice. Otherwise nothing would be
        // overtaken and the test would pass without proving anything.
        QVERIFY(waitUntil([&] {
            return std::all_of(holds.cbegin(), holds.cend(), [](const auto &hold) { return hold->arrived == 1; });
        }));

        if (chooseRoom) {
            session.choose("g2");
            QVERIFY(waitUntil([&] { return !session.choosingRoom(); }));
            // The replies for g1 arrive after g2 is in place. The title is empty because no
            // metadata was set for g2, and 15 is its own volume; "Second", 55 or a fixed volume
            // would mean that the old read got through.
            for (const auto &hold : holds)
                rig.transport->release(hold);
            awaitTask(read.result());
            QCOMPARE(session.title(), QString());
            QCOMPARE(session.volume(), 15.0);
            QVERIFY(!session.volumeFixed());
            return;
        }

        // The skip renews the read id; its own read 0.4 s later finds the
        // room changed again. The old replies, let through only after the
        // skip is done, must not show up even for a moment.
        QStringList titles;
        // Records each title as it changes. Comparing only the final title would miss an old one
        // that was shown briefly and then replaced.
        connect(&session, &HouseSession::titleChanged, &session, [&] { titles.append(session.title()); });
        session.skip(HouseSession::SkipDirection::next);
        // One sleeper on the fake clock means that the skip has been answered and the session is
        // waiting out its pause. The replies for the new read must be in place before the clock
        // moves.
        QVERIFY(waitUntil([&] { return rig.clock.sleepers() == 1; }));
        rig.api.playback["g1"] = status(kPlaying, 4000, true, true, true);
        rig.api.metadata["g1"] = track("Third", 100000);
        rig.api.groupVolumes["g1"] = QJsonObject{{"volume", 60}};
        rig.clock.advance(400ms);
        QVERIFY(!session.sendingPlaybackCommand());
        // The same holds catch the new read's requests too, so each has now seen two: one from the
        // overtaken read and one from the read after the skip.
        QVERIFY(waitUntil([&] {
            return std::all_of(holds.cbegin(), holds.cend(), [](const auto &hold) { return hold->arrived == 2; });
        }));
        QCOMPARE(session.title(), QString("First"));
        // Volume and metadata first, while the old read still waits for its
        // status: only its stale id keeps them out.
        for (auto hold = holds.crbegin(); hold != holds.crend(); ++hold)
            rig.transport->release(*hold);
        awaitTask(read.result());
        // The awaited task is only the old read. The read started by the skip is a separate one,
        // and settle() waits for it.
        QVERIFY(rig.settle());
        QCOMPARE(session.title(), QString("Third"));
        // Exactly one change, from "First" to "Third". Had the old metadata been applied, "Second"
        // would be in the list as well.
        QCOMPARE(titles, QStringList{"Third"});
        QCOMPARE(session.volume(), 60.0);
        QVERIFY(!session.volumeFixed());
        QCOMPARE(session.positionMillis(), 4000);
    }

    void failedReadSetsNote_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("note");
        QTest::newRow("404") << 404 << QStringLiteral("Could not reach this room. ") + kNotFound;
        QTest::newRow("500") << 500 << "Could not reach this room. Sonos rejected the request (500). Try again.";
        // For 429 the whole note is replaced, without the opening about the room, since the limit
        // concerns the account's cloud requests and not one speaker.
        QTest::newRow("rate limit") << 429
                                    << "Sonos is temporarily limiting cloud requests. Your connection is saved; "
                                       "updates will resume automatically.";
    }
    void failedReadSetsNote()
    {
        QFETCH(int, status);
        QFETCH(QString, note);
        SessionRig rig;
        QVERIFY(rig.startCloud());
        auto &session = rig.boot();
        // The body and header are the same for each row, so only the HTTP status decides the
        // wording.
        rig.api.server().route("GET", path("g1", "playback"),
            ScriptedReply::json(R"({"errorCode":"ERROR"})", status).withHeader("Retry-After", "1"));
        awaitTask(session.refreshPlayback());
        QCOMPARE(session.note(), std::optional<QString>(note));
        QVERIFY(!session.isPlaying());

        // The next good read withdraws the note.
        rig.clock.advance(2s);
        // The clock has moved 2 s, past the one second named in Retry-After, so in the 429 row the
        // wait the server asked for is over before this read.
        rig.api.server().route("GET", path("g1", "playback"), ScriptedReply::json(R"({"playbackState":"PLAYBACK_STATE_PLAYING"})"));
        awaitTask(session.refreshPlayback());
        QVERIFY(!session.note());
        QVERIFY(session.isPlaying());
    }

    void readNoteIsWithdrawnOnlyWhileShown()
    {
        SessionRig rig;
        QVERIFY(rig.startCloud());
        auto &session = rig.boot();
        rig.api.server().route("GET", path("g1", "playback"), ScriptedReply::json("{}", 404));
        awaitTask(session.refreshPlayback());
        QVERIFY(session.note());
        // The skip is turned down without a request, and its note replaces that of the failed read
        // before the call returns, which is why it can be fetched on the next line.
        session.skip(HouseSession::SkipDirection::next); // the room offers no next track
        const auto skipNote = session.note();
        QCOMPARE(skipNote, std::optional<QString>(
            "Sonos cannot skip forward for this source or queue. Choose an album or playlist in Browse."));
        // A successful reply with no fields still counts as reaching the room. It would withdraw
        // the read's own note, but a different one is showing now and must stay.
        rig.api.server().route("GET", path("g1", "playback"), ScriptedReply::json("{}"));
        awaitTask(session.refreshPlayback());
        QCOMPARE(session.note(), skipNote);
    }

    // The note of a read that could not reach the room goes with the next
    // read that does, in either mode; a note set since then stays.
    void aRoomThatAnswersAgainLosesItsNote_data()
    {
        QTest::addColumn<bool>("guest");
        // In guest mode: the position reply comes cut short (its length
        // matching), else it is refused.
        QTest::addColumn<bool>("cutShort");
        QTest::addColumn<QString>("unreachable");
        const QString guestNote = "Could not reach this room. Check that your speakers are on the same Wi-Fi network.";
        QTest::newRow("guest") << true << false << guestNote;
        QTest::newRow("guest, reply cut short") << true << true << guestNote;
        QTest::newRow("signed in") << false << false
                                   << "Could not reach this room. Sonos rejected the request (500). Try again.";
    }
    void aRoomThatAnswersAgainLosesItsNote()
    {
        QFETCH(bool, guest);
        QFETCH(bool, cutShort);
        QFETCH(QString, unreachable);
        SessionRig rig;
        // Set only in guest mode and null in the signed-in row. The helper below therefore tests
        // guest before it touches the speaker.
        FakeSpeaker *speaker = nullptr;
        if (guest) {
            speaker = &rig.addSpeaker(QStringLiteral("RINCON_A000001400"), QStringLiteral("Living Room"));
            speaker->state.title = QStringLiteral("Tide");
        } else {
            QVERIFY(rig.startCloud());
            rig.api.metadata["g1"] = track("Tide", 200000);
        }
        auto &session = rig.boot({.guest = guest});
        QCOMPARE(session.title(), QString("Tide"));
        // Takes the room down or brings it back in either mode. The order of the branches matters:
        // the cut-short case must come before the plain refusal, which would otherwise catch it,
        // and bringing a guest room back removes whichever override was set.
        auto unreachableRoom = [&](bool down) {
            if (guest && down && cutShort) {
                // Starts from the speaker's real answer and halves only the body, so the failure
                // has to be noticed from the incomplete contents, not from a refusal.
                speaker->overrideAction("GetPositionInfo", [speaker](const SoapCall &call) {
                    ScriptedReply reply = speaker->defaultReply(call);
                    reply.body.truncate(reply.body.size() / 2);
                    return reply;
                });
            } else if (guest && down)
                speaker->reject("GetPositionInfo", 701);
            else if (guest)
                speaker->clearOverride("GetPositionInfo");
            else
                rig.api.server().route("GET", path("g1", "playback"),
                    down ? ScriptedReply::json("{}", 500)
                         : ScriptedReply::json(QJsonDocument(status(kPlaying, 0, false, false, false)).toJson()));
        };

        // In guest mode a failed read also has the house read again, with a
        // read of its own: the reads have ended when everything is answered.
        auto read = [&] {
            awaitTask(session.refreshPlayback());
            // The result is returned and checked by the caller, because QVERIFY leaves its
            // function with a plain return, which does not fit a lambda that returns bool.
            return rig.settle();
        };

        unreachableRoom(true);
        QVERIFY(read());
        QCOMPARE(session.note(), std::optional<QString>(unreachable));
        // Still down: the note stays.
        QVERIFY(read());
        QCOMPARE(session.note(), std::optional<QString>(unreachable));
        unreachableRoom(false);
        QVERIFY(read());
        QCOMPARE(session.note(), std::nullopt);
        QCOMPARE(session.title(), QString("Tide"));

        // Another note put up after the failed read is not the read's to take.
        unreachableRoom(true);
        QVERIFY(read());
        // Stands for a note from elsewhere in the session. It replaces the read's note, so the
        // next good read finds nothing of its own to withdraw.
        session.setNote(QStringLiteral("Keeping your new volume."));
        unreachableRoom(false);
        QVERIFY(read());
        QCOMPARE(session.note(), std::optional<QString>("Keeping your new volume."));
    }

    void failedPlayRollsBack_data()
    {
        QTest::addColumn<QString>("room");
        QTest::addColumn<QString>("note");
        QTest::newRow("refused") << "g1"
                                 << "Could not play in Living Room. Sonos denied this command. Check the account and "
                                    "music-service connection in the Sonos app.";
        // A chosen room the house no longer lists is named by the household.
        QTest::newRow("room gone") << "g9" << QStringLiteral("Could not play in Maple House. ") + kNotFound;
    }
    void failedPlayRollsBack()
    {
        QFETCH(QString, room);
        QFETCH(QString, note);
        SessionRig rig;
        QVERIFY(rig.startCloud());
        // The 403 is scripted for g1 only. A play sent to g9 misses this route and gets the fake's
        // own answer, which leads to the same wording as the 404 in failedReadSetsNote.
        rig.api.server().route("POST", path("g1", "playback/play"), ScriptedReply::json(R"({"errorCode":"X"})", 403));
        auto &session = rig.boot();
        session.setActiveGroupID(room);
        // Any read caused by the change of room must be over before the reads are counted, or it
        // would be mistaken for one caused by the failed play.
        QVERIFY(rig.settle());
        const int reads = rig.transport->sent("GET", path(room, "playback"));

        // The session shows playing at once, before any reply, and marks the command as being
        // sent. When the refusal arrives, the flag drops and the playing state goes back.
        session.toggle();
        QVERIFY(session.isPlaying());
        QVERIFY(session.sendingPlaybackCommand());
        QVERIFY(waitUntil([&] { return !session.sendingPlaybackCommand(); }));
        QVERIFY(!session.isPlaying());
        QCOMPARE(session.note(), std::optional<QString>(note));
        QCOMPARE(rig.transport->sent("POST", path(room, "playback/play")), 1);
        // A failed play only restores the earlier state and does not read the room again, unlike a
        // failed skip.
        QCOMPARE(rig.transport->sent("GET", path(room, "playback")), reads);
    }

    // A failure below HTTP is told as a sentence of its own after the note's.
    void aTransportFailureIsASentence()
    {
        SessionRig rig;
        QVERIFY(rig.startCloud());
        auto &session = rig.boot();
        // The address is changed after boot, so the first read still succeeds and only the play
        // command meets the refused connection.
        rig.defaults.setValue("services/sonosControl", "http://127.0.0.1:1"); // nothing listens there
        session.toggle();
        QVERIFY(waitUntil([&] { return !session.sendingPlaybackCommand(); }));
        QCOMPARE(session.note(), std::optional<QString>("Could not play in Living Room. Connection refused."));
    }

    void playReReadsAtOnce()
    {
        SessionRig rig;
        QVERIFY(rig.startCloud());
        auto &session = rig.boot();
        const int reads = rig.transport->sent("GET", path("g1", "playback"));
        session.toggle();
        QVERIFY(waitUntil([&] { return rig.transport->sent("GET", path("g1", "playback")) == reads + 1; }));
        // After a play the read follows directly, with no pause on the clock, whereas a successful
        // skip waits 0.4 s first.
        QCOMPARE(rig.clock.sleepers(), 0);
        QVERIFY(rig.settle());
        // The new read has been applied by now, so this is the room's own answer and not just the
        // state that toggle() showed in advance.
        QVERIFY(session.isPlaying());
        QVERIFY(!session.sendingPlaybackCommand());
        QVERIFY(!session.note());
    }

    // A refusal that arrives after the user chose another room changes nothing.
    void playReplyAfterRoomChangeIsDropped()
    {
        SessionRig rig;
        QVERIFY(rig.startCloud());
        rig.api.server().route("POST", path("g1", "playback/play"), ScriptedReply::json(R"({"errorCode":"X"})", 403));
        // The second room is playing on purpose. If the late refusal were still rolled back, it
        // would turn this room's playing state off and the checks below would notice.
        rig.api.playback["g2"] = status(kPlaying, 0, false, false, false);
        auto &session = rig.boot();
        auto held = rig.transport->hold("POST", path("g1", "playback/play"));
        session.toggle();
        QVERIFY(waitUntil([&] { return held->arrived == 1; }));
        session.choose("g2");
        // Choosing a room ends the command's hold on the controls at once, though its reply is
        // still outstanding.
        QVERIFY(!session.sendingPlaybackCommand());
        QVERIFY(waitUntil([&] { return !session.choosingRoom(); }));
        QVERIFY(session.isPlaying());
        const int before = int(rig.transport->log().size());

        // The checks follow directly because release() delivers the reply before it returns;
        // failedSkipReReadsBeforeItsNote finds its note in the same way.
        rig.transport->release(held);
        QVERIFY(!session.note());
        QVERIFY(session.isPlaying());
        QCOMPARE(int(rig.transport->log().size()), before);
    }

    void skipBackRestartsAfterThreeSeconds_data()
    {
        // The limit is strict: at 3000 ms the session goes to the previous track, at 3001 ms it
        // seeks to 0. The seek does not need a previous track, so only the row with 3000 ms and
        // none available sends nothing.
        QTest::addColumn<qint64>("position");
        QTest::addColumn<bool>("canSkipBack");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("3000 ms") << qint64(3000) << true << "playback/skipToPreviousTrack" << QByteArray("{}");
        QTest::newRow("3001 ms") << qint64(3001) << true << "playback/seek" << QByteArray(R"({"positionMillis":0})");
        QTest::newRow("3001 ms, no previous") << qint64(3001) << false << "playback/seek"
                                              << QByteArray(R"({"positionMillis":0})");
        QTest::newRow("3000 ms, no previous") << qint64(3000) << false << "" << QByteArray();
    }
    void skipBackRestartsAfterThreeSeconds()
    {
        QFETCH(qint64, position);
        QFETCH(bool, canSkipBack);
        QFETCH(QString, command);
        QFETCH(QByteArray, sent);
        SessionRig rig;
        QVERIFY(rig.startCloud());
        rig.api.playback["g1"] = status(kPlaying, position, true, canSkipBack, true);
        auto &session = rig.boot();
        QCOMPARE(session.positionMillis(), position);
        // Going back is offered if either way is open: 3001 ms without a previous track gives
        // true, 3000 ms without one gives false.
        QCOMPARE(session.canGoBack(), canSkipBack || position > 3000);
        rig.transport->clearLog();
        // Counts everything the server has received, the reads of the boot included. Clearing the
        // transport log does not reset it, so the later check compares for equality and not with
        // zero.
        const int commands = int(rig.api.server().requests().size());

        session.skip(HouseSession::SkipDirection::previous);
        // The session refuses by itself here: the note is there as soon as skip() returns, and no
        // request follows even after everything has settled.
        if (command.isEmpty()) {
            QCOMPARE(session.note(),
                std::optional<QString>("Sonos cannot go to a previous track for this source or queue."));
            QVERIFY(!session.sendingPlaybackCommand());
            QVERIFY(rig.settle());
            QCOMPARE(int(rig.api.server().requests().size()), commands);
            return;
        }
        QVERIFY(waitUntil([&] { return rig.transport->answered("POST", path("g1", command)) == 1; }));
        QCOMPARE(posts(rig, path("g1", command)).value(0).body, sent);
        QCOMPARE(rig.transport->log().size(), 1);

        // The room is read again 0.4 s after the reply, once.
        QVERIFY(waitUntil([&] { return rig.clock.sleepers() == 1; }));
        // The flag stays up through the pause, not just until the reply. It drops when the 0.4 s
        // are over, without waiting for the read that starts then.
        QVERIFY(session.sendingPlaybackCommand());
        // Stops one millisecond short, to show that the read does not start early; the next step
        // reaches exactly 400 ms.
        rig.clock.advance(399ms);
        QCOMPARE(rig.transport->log().size(), 1);
        rig.clock.advance(1ms);
        QVERIFY(!session.sendingPlaybackCommand());
        QVERIFY(waitUntil([&] { return rig.transport->sent("GET", path("g1", "playback")) == 1; }));
        QVERIFY(rig.settle());
        QCOMPARE(rig.transport->log().size(), 4); // the command and one read of three requests
        QVERIFY(!session.note());
    }

    void failedSkipReReadsBeforeItsNote()
    {
        SessionRig rig;
        QVERIFY(rig.startCloud());
        // Skipping must be allowed here, or the session would refuse it locally and the 503 would
        // never be reached.
        rig.api.playback["g1"] = status(kPlaying, 0, true, true, true);
        rig.api.server().route("POST", path("g1", "playback/skipToNextTrack"), ScriptedReply::json("{}", 503));
        auto &session = rig.boot();
        // Set after boot, so it catches only the read that follows the failed skip.
        auto held = rig.transport->hold("GET", path("g1", "playback"));
        session.skip(HouseSession::SkipDirection::next);
        QVERIFY(waitUntil([&] { return held->arrived == 1; }));
        // A failed skip reads the room without the 0.4 s pause. The command already counts as
        // finished, but the note is held back until this read has ended.
        QCOMPARE(rig.clock.sleepers(), 0);
        QVERIFY(!session.note());
        QVERIFY(!session.sendingPlaybackCommand());
        rig.transport->release(held);
        QCOMPARE(session.note(), std::optional<QString>("Could not play the next song in Living Room. The speaker "
                                                        "cannot reach the music service. Check its connection in the "
                                                        "Sonos app."));
    }

    void seekShuffleAndRepeatInCloudMode()
    {
        SessionRig rig;
        QVERIFY(rig.startCloud());
        rig.api.playback["g1"] = status(kPlaying, 0, true, true, true);
        rig.api.metadata["g1"] = track("Long", 200000);
        auto &session = rig.boot();

        session.seek(0.5);
        // Half of 200000 ms is 100000 ms. It is shown before the speaker has answered, and so are
        // both modes below.
        QCOMPARE(session.positionMillis(), 100000);
        session.toggleShuffle();
        session.toggleRepeat();
        QVERIFY(session.shuffle() && session.repeats());
        QVERIFY(rig.settle());
        QCOMPARE(body(posts(rig, path("g1", "playback/seek")).value(0)),
            QJsonObject({{"positionMillis", 100000}}));
        const auto modes = posts(rig, path("g1", "playback/playMode"));
        QCOMPARE(modes.size(), 2);
        QCOMPARE(modes.at(0).body, QByteArray(R"({"playModes":{"shuffle":true}})"));
        // Turning repeat on also sends repeatOne as false. Each command carries only the modes it
        // changes, so shuffle is not repeated here.
        QCOMPARE(body(modes.at(1)), QJsonObject({{"playModes", QJsonObject{{"repeat", true}, {"repeatOne", false}}}}));
        QVERIFY(!session.note());

        // Failures keep what the user chose and ask to try again.
        rig.api.server().route("POST", path("g1", "playback/seek"), ScriptedReply::json("{}", 500));
        rig.api.server().route("POST", path("g1", "playback/playMode"), ScriptedReply::json("{}", 500));
        session.seek(1.7);
        // A fraction above 1 is limited to the end of the track: 1.7 gives 200000 ms, not 340000.
        QCOMPARE(session.positionMillis(), 200000);
        QVERIFY(waitUntil([&] { return session.note() == std::optional<QString>("Try again."); }));
        // Both failures give the same text, so the first note has to go before the second can be
        // waited for.
        session.setNote(std::nullopt);
        session.toggleShuffle();
        QVERIFY(waitUntil([&] { return session.note() == std::optional<QString>("Try again."); }));
        // Shuffle was on, so the toggle turned it off, and it stays off although the command
        // failed. A failed play, by contrast, is rolled back.
        QVERIFY(!session.shuffle());
        QCOMPARE(session.positionMillis(), 200000);
    }

    // Bass levels from -10 to 10 map evenly onto 0 to 1, as (level + 10) / 20: level 0 gives 10 /
    // 20 = 0.5.
    void guestReadShowsTheCoordinator_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<double>("bass");
        QTest::newRow("-10") << -10 << 0.0;
        QTest::newRow("0") << 0 << 0.5;
        QTest::newRow("10") << 10 << 1.0;
    }
    void guestReadShowsTheCoordinator()
    {
        QFETCH(int, level);
        QFETCH(double, bass);
        SessionRig rig;
        const SessionRig::DenHouse local = rig.startDenHouse();
        QVERIFY(local.started);
        local.den.state.title = QStringLiteral("Tide");
        local.den.state.artist = QStringLiteral("Harbour");
        local.den.state.transportState = QStringLiteral("PLAYING");
        local.den.state.positionMillis = 65000;
        local.den.state.durationMillis = 200000;
        local.den.state.volume = 35;
        local.den.state.bass = level;
        auto &session = rig.boot({.guest = true});
        QVERIFY(session.isGuest());
        QCOMPARE(session.activeGroupID(), std::optional<QString>("den-room"));
        QCOMPARE(session.title(), QString("Tide"));
        QCOMPARE(session.artist(), QString("Harbour"));
        QCOMPARE(session.serviceName(), QString());
        QVERIFY(session.isPlaying());
        QCOMPARE(session.positionMillis(), 65000);
        QCOMPARE(session.durationMillis(), 200000);
        QCOMPARE(session.volume(), 35.0);
        QCOMPARE(session.bass(), bass);
        QVERIFY(session.canSkip() && session.canSkipBack() && session.canSeek());
        QVERIFY(!session.note());
    }

    void guestCommandsGoToTheCoordinator()
    {
        SessionRig rig;
        const SessionRig::DenHouse local = rig.startDenHouse();
        QVERIFY(local.started);
        // The room must be playing at boot, so that the first toggle sends Pause. The duration is
        // needed to turn the seek fraction into a time.
        local.den.state.transportState = QStringLiteral("PLAYING");
        local.den.state.durationMillis = 200000;
        auto &session = rig.boot({.guest = true});

        session.toggle();
        QVERIFY(rig.settle());
        QCOMPARE(local.den.callsOf("Pause").size(), 1);
        QVERIFY(!session.isPlaying());

        session.seek(0.5);
        QVERIFY(rig.settle());
        // Half of 200000 ms is 100 s, which the speaker is sent as hours, minutes and seconds:
        // 0:01:40.
        QCOMPARE(local.den.callsOf("Seek").value(0).argument("Target"), QString("0:01:40"));

        // Both flags go in one play mode, as they stand.
        const QStringList expected{"SHUFFLE_NOREPEAT", "SHUFFLE", "REPEAT_ALL", "NORMAL"};
        // The four steps trace the list: shuffle alone, shuffle with repeat, repeat alone,
        // neither. Settling after each one keeps the commands in order and lets the next start
        // from the state just reached.
        session.toggleShuffle();
        QVERIFY(rig.settle());
        session.toggleRepeat();
        QVERIFY(rig.settle());
        session.toggleShuffle();
        QVERIFY(rig.settle());
        session.toggleRepeat();
        QVERIFY(rig.settle());
        QStringList sent;
        for (const auto &call : local.den.callsOf("SetPlayMode"))
            sent.append(call.argument("NewPlayMode"));
        QCOMPARE(sent, expected);

        // A refused skip re-reads the room, then says so.
        local.den.reject("Next", 701);
        session.skip(HouseSession::SkipDirection::next);
        // The flag drops before the room has been read again, so settle() is still needed before
        // the note can be checked.
        QVERIFY(waitUntil([&] { return !session.sendingPlaybackCommand(); }));
        QVERIFY(rig.settle());
        QCOMPARE(session.note(), std::optional<QString>("Could not play the next song in Den. Could not connect to the server."));
        // The other speaker of the room is only asked whether it is muted.
        QStringList farActions = local.far.actions();
        farActions.removeAll("GetMute");
        QCOMPARE(farActions, QStringList());
    }

    void guestRoomWithoutAddress()
    {
        SessionRig rig;
        const SessionRig::DenHouse local = rig.startDenHouse();
        QVERIFY(local.started);
        auto &session = rig.boot({.guest = true});
        session.choose("attic-room");
        QVERIFY(waitUntil([&] { return !session.choosingRoom(); }));
        QCOMPARE(session.note(),
            std::optional<QString>("Could not reach this room. Check that your speakers are on the same Wi-Fi network."));
        // Counted after the room choice has finished, so that anything extra could only come from
        // the toggle below.
        const int requests = int(rig.transport->log().size());

        // With no address there is nothing to send to, so the command fails inside the call. The
        // old state and the note can be checked at once, with no wait for a reply.
        session.toggle();
        QVERIFY(!session.isPlaying());
        QVERIFY(!session.sendingPlaybackCommand());
        QCOMPARE(session.note(), std::optional<QString>("Could not play in Attic. Could not connect to the server."));
        QCOMPARE(int(rig.transport->log().size()), requests);
    }
};

// Runs the tests with a core application and no GUI, which still gives the event loop that the
// waits and signals need. The moc file is included below because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(HouseSessionPlaybackTest)
#include "tst_house_session_playback.moc"
