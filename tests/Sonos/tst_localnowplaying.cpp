#include "Platform/Tasks.h"
#include "Sonos/LocalHouseConnection.h"
#include "support/AsyncTest.h"
#include "support/FakeSpeaker.h"
#include "support/RecordingTransport.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

// Service type for the scripted position replies. Volume belongs to another service, so the volume
// test spells out its own type instead of using this one.
const QString av = QStringLiteral("urn:schemas-upnp-org:service:AVTransport:1");

// Builds a full position reply in which the metadata is what a test varies. The default time
// 0:01:05 is 65 seconds, which is why trackMetadata expects 65000 ms without setting a position
// itself.
ScriptedReply positionReply(const QString &metadata, const QString &relTime = "0:01:05",
    const QString &duration = "0:03:30")
{
    return FakeSpeaker::soapReply(av, "GetPositionInfo",
        {{"Track", "1"}, {"TrackDuration", duration}, {"TrackMetaData", metadata}, {"RelTime", relTime}});
}

} // namespace

// Qt Test runs the slots one after another on a single object, while each slot builds its own
// FakeSpeaker. Speaker state therefore starts afresh each time, but the transport carries over.
class LocalNowPlayingTest : public QObject {
    Q_OBJECT

    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();

private slots:
    void readsWhatTheCoordinatorPlays()
    {
        FakeSpeaker speaker;
        QVERIFY(speaker.start());
        // The title and artist hold characters that XML must escape, so a reply escaped or decoded
        // once too often or too seldom would change them. The duration of 3723000 ms is 1:02:03,
        // which brings the hours part into play as well.
        speaker.state.title = "Fish & Chips <live>";
        speaker.state.artist = "The \"Band\"";
        speaker.state.positionMillis = 65000;
        speaker.state.durationMillis = 3723000;
        speaker.state.transportState = "PLAYING";
        speaker.state.volume = 23;

        const std::optional<GuestHouse::Now> now = awaitTask(GuestHouse::nowPlaying(speaker.host(), transport));
        QVERIFY(now);
        QCOMPARE(now->title, QStringLiteral("Fish & Chips <live>"));
        QCOMPARE(now->artist, QStringLiteral("The \"Band\""));
        QCOMPARE(now->positionMillis, qint64(65000));
        QCOMPARE(now->durationMillis, qint64(3723000));
        QVERIFY(now->playing);
        // Volume is an optional, so it is compared with a filled optional. An absent volume would
        // fail here instead of passing as zero.
        QCOMPARE(now->volume, std::optional<qint64>(23));
        QVERIFY(now->canSkip && now->canSkipBack && now->canSeek);

        // The four reads can be under way together, so their order of arrival is not fixed.
        // Sorting makes the comparison depend on which actions were called and how often, not on
        // timing.
        QStringList actions = speaker.actions();
        std::sort(actions.begin(), actions.end());
        QCOMPARE(actions,
            QStringList({"GetCurrentTransportActions", "GetPositionInfo", "GetTransportInfo", "GetVolume"}));
        for (const SoapCall &call : speaker.calls()) {
            // InstanceID has to be the first argument and not merely present. GetVolume carries a
            // Channel besides; the other three must send nothing more, hence the size check of 1.
            QCOMPARE(call.arguments.constFirst(), std::make_pair(QStringLiteral("InstanceID"), QStringLiteral("0")));
            if (call.action == "GetVolume")
                QCOMPARE(call.argument("Channel"), QStringLiteral("Master"));
            else
                QCOMPARE(call.arguments.size(), 1);
        }
    }

    // TRANSITIONING counts as playing, so a speaker that is changing tracks is not shown as
    // stopped. The last row pins the comparison as case sensitive: "playing" gives false.
    void transportStates_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("playing");
        QTest::newRow("playing") << "PLAYING" << true;
        QTest::newRow("transitioning") << "TRANSITIONING" << true;
        QTest::newRow("paused") << "PAUSED_PLAYBACK" << false;
        QTest::newRow("stopped") << "STOPPED" << false;
        QTest::newRow("lower case") << "playing" << false;
    }
    void transportStates()
    {
        QFETCH(QString, state);
        QFETCH(bool, playing);
        FakeSpeaker speaker;
        QVERIFY(speaker.start());
        speaker.state.transportState = state;
        const auto now = awaitTask(GuestHouse::nowPlaying(speaker.host(), transport));
        QVERIFY(now);
        QCOMPARE(now->playing, playing);
    }

    // Each row pairs the speaker's comma-separated list with the three abilities read from it.
    // Names are matched whole: X_DLNA_SeekTime permits seeking, but X_DLNA_SeekTrackNr alone does
    // not, so a search for the substring "Seek" would fail the third row. "Previous,Seek" shows
    // that the blank after a comma is optional.
    void transportActions_data()
    {
        QTest::addColumn<QString>("actions");
        QTest::addColumn<bool>("skip");
        QTest::addColumn<bool>("skipBack");
        QTest::addColumn<bool>("seek");
        QTest::newRow("all") << "Set, Stop, Pause, Play, Seek, Next, Previous" << true << true << true;
        QTest::newRow("speaker's seek name")
            << "Set, Stop, Pause, Play, X_DLNA_SeekTime, Next, X_DLNA_SeekTrackNr" << true << false << true;
        QTest::newRow("seek by track number only") << "Play, X_DLNA_SeekTrackNr" << false << false << false;
        QTest::newRow("no blanks") << "Previous,Seek" << false << true << true;
        QTest::newRow("case matters") << "next, previous, seek" << false << false << false;
        QTest::newRow("empty") << "" << false << false << false;
    }
    void transportActions()
    {
        QFETCH(QString, actions);
        QFETCH(bool, skip);
        QFETCH(bool, skipBack);
        QFETCH(bool, seek);
        FakeSpeaker speaker;
        QVERIFY(speaker.start());
        speaker.state.transportActions = actions;
        const auto now = awaitTask(GuestHouse::nowPlaying(speaker.host(), transport));
        QVERIFY(now);
        QCOMPARE(now->canSkip, skip);
        QCOMPARE(now->canSkipBack, skipBack);
        QCOMPARE(now->canSeek, seek);
    }

    // A volume that is not a whole number must come out as absent, not as 0 or cut short: "23.5"
    // may not turn into 23.
    void volumeWithoutANumberLeavesTheRest_data()
    {
        QTest::addColumn<QString>("volume");
        QTest::newRow("empty") << "";
        QTest::newRow("word") << "loud";
        QTest::newRow("decimal") << "23.5";
    }
    void volumeWithoutANumberLeavesTheRest()
    {
        QFETCH(QString, volume);
        FakeSpeaker speaker;
        QVERIFY(speaker.start());
        speaker.state.title = "Song";
        speaker.state.transportState = "PLAYING";
        // Only this action's reply is replaced; the others are still answered from speaker.state.
        // That lets the title and playing checks below show that a bad volume does not spoil the
        // rest. The lambda holds its own copy of the text.
        speaker.overrideAction("GetVolume", [volume](const SoapCall &) {
            return FakeSpeaker::soapReply("urn:schemas-upnp-org:service:RenderingControl:1", "GetVolume",
                {{"CurrentVolume", volume}});
        });
        const auto now = awaitTask(GuestHouse::nowPlaying(speaker.host(), transport));
        QVERIFY(now);
        QVERIFY(!now->volume);
        QCOMPARE(now->title, QStringLiteral("Song"));
        QVERIFY(now->playing);
    }

    // The title is itself escaped inside the metadata, so "Blue &amp; Green" must end as "Blue &
    // Green" however deeply the metadata was wrapped.
    void trackMetadata_data()
    {
        QTest::addColumn<QString>("metadata"); // the element's text as the speaker holds it
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("artist");
        const QString didl = "<DIDL-Lite xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><item>"
                             "<dc:title>Blue &amp; Green</dc:title><dc:creator>Ana</dc:creator></item></DIDL-Lite>";
        QTest::newRow("escaped once") << didl << "Blue & Green" << "Ana";
        // Here one decoding still leaves escaped markup instead of elements, so the reading has to
        // decode once more before it can find the title.
        QTest::newRow("escaped twice") << FakeSpeaker::escape(didl) << "Blue & Green" << "Ana";
        QTest::newRow("unprefixed names") << "<item><title>Radio</title><creator>Host</creator></item>" << "Radio"
                                          << "Host";
        // Text that holds no elements gives an empty title and artist, yet the reading itself
        // still succeeds.
        QTest::newRow("not xml") << "NOT_IMPLEMENTED" << "" << "";
        QTest::newRow("empty") << "" << "" << "";
    }
    void trackMetadata()
    {
        QFETCH(QString, metadata);
        QFETCH(QString, title);
        QFETCH(QString, artist);
        FakeSpeaker speaker;
        QVERIFY(speaker.start());
        speaker.overrideAction("GetPositionInfo", [metadata](const SoapCall &) { return positionReply(metadata); });
        const auto now = awaitTask(GuestHouse::nowPlaying(speaker.host(), transport));
        QVERIFY(now);
        QCOMPARE(now->title, title);
        QCOMPARE(now->artist, artist);
        // The position comes from the same reply as the metadata, so this shows that unreadable
        // metadata does not take the times down with it.
        QCOMPARE(now->positionMillis, qint64(65000));
    }

    void missingTimesReadAsZero()
    {
        FakeSpeaker speaker;
        QVERIFY(speaker.start());
        // The reply is a successful one that lacks the duration, metadata and time elements. That
        // differs from a rejected call, which ends the reading altogether.
        speaker.overrideAction("GetPositionInfo", [](const SoapCall &) {
            return FakeSpeaker::soapReply(av, "GetPositionInfo", {{"Track", "1"}});
        });
        const auto now = awaitTask(GuestHouse::nowPlaying(speaker.host(), transport));
        QVERIFY(now);
        QCOMPARE(now->positionMillis, qint64(0));
        QCOMPARE(now->durationMillis, qint64(0));
    }

    // The other reads failing leave their fields at their defaults.
    void otherReadsFailing()
    {
        FakeSpeaker speaker;
        QVERIFY(speaker.start());
        speaker.state.title = "Song";
        speaker.state.transportState = "PLAYING";
        // Title and transport state are set on the speaker before the rejections. The title must
        // still arrive, while PLAYING must not show, because the call that would report it is
        // refused.
        for (const char *action : {"GetTransportInfo", "GetVolume", "GetCurrentTransportActions"})
            speaker.reject(action, 501);
        const auto now = awaitTask(GuestHouse::nowPlaying(speaker.host(), transport));
        QVERIFY(now);
        QCOMPARE(now->title, QStringLiteral("Song"));
        QVERIFY(!now->playing && !now->volume && !now->canSkip && !now->canSkipBack && !now->canSeek);
    }

    // Without the position there is no reading, and the reads still in
    // flight are cancelled rather than waited out.
    void failedPositionEndsTheReading()
    {
        FakeSpeaker speaker;
        QVERIFY(speaker.start());
        speaker.reject("GetPositionInfo", 500);
        for (const char *action : {"GetTransportInfo", "GetVolume", "GetCurrentTransportActions"})
            speaker.overrideAction(action, [](const SoapCall &) { return ScriptedReply::stalled(); });
        // The other three replies stall, so a reading that waited for them could not finish by
        // itself. The 2s limit is there to tell prompt cancelling from waiting.
        QVERIFY(!awaitTask(GuestHouse::nowPlaying(speaker.host(), transport), 2s));
    }

    void unreachableSpeakerGivesNoReading()
    {
        FakeSpeaker speaker;
        QVERIFY(speaker.start());
        // The host is taken while the speaker is still running, so the reading goes to an address
        // that was valid a moment before.
        const QString host = speaker.host();
        speaker.goOffline();
        QVERIFY(!awaitTask(GuestHouse::nowPlaying(host, transport), 5s));
    }

    // Join goes to the joining speaker, never to the coordinator.
    void joinSendsTheGroupURIToTheJoiningSpeaker()
    {
        // Two speakers with different ids and rooms make it visible which of them received the
        // call and whose id went into the URI.
        FakeSpeaker coordinator("RINCON_COORD01400", "Kitchen"), joining("RINCON_JOIN01400", "Den");
        QVERIFY(coordinator.start());
        QVERIFY(joining.start());
        const LocalHouseConnection connection = LocalHouseConnection::live(transport);
        QVERIFY(awaitTask(connection.join(coordinator.id(), joining.host(), {})));
        QVERIFY(coordinator.calls().isEmpty());
        QCOMPARE(joining.calls().size(), 1);
        const SoapCall call = joining.calls().constFirst();
        QCOMPARE(call.soapAction, QByteArray("urn:schemas-upnp-org:service:AVTransport:1#SetAVTransportURI"));
        QCOMPARE(call.path, QStringLiteral("/MediaRenderer/AVTransport/Control"));
        QCOMPARE(call.argument("CurrentURI"), QStringLiteral("x-rincon:RINCON_COORD01400"));
        // The whole body is compared with the shared envelope builder given empty metadata, so a
        // change in layout or in an extra argument shows even when CurrentURI is right.
        QCOMPARE(call.body, SpeakerSOAP::setURIEnvelope("x-rincon:RINCON_COORD01400", QString()).toUtf8());
        QCOMPARE(joining.state.currentURI, QStringLiteral("x-rincon:RINCON_COORD01400"));
    }

    void separateAndDelegate()
    {
        FakeSpeaker speaker("RINCON_S01400", "Den");
        QVERIFY(speaker.start());
        const LocalHouseConnection connection = LocalHouseConnection::live(transport);
        // Each command is awaited before the next is sent, so the recorded order is fixed and
        // calls().at(0) and at(1) can be relied on without sorting.
        QVERIFY(awaitTask(connection.separate(speaker.host(), {})));
        QVERIFY(awaitTask(connection.delegate("RINCON_NEW01400", speaker.host(), {})));
        QCOMPARE(speaker.actions(), QStringList({"BecomeCoordinatorOfStandaloneGroup", "DelegateGroupCoordinationTo"}));
        QCOMPARE(speaker.calls().at(0).argumentNames(), QStringList{"InstanceID"});
        QCOMPARE(speaker.calls().at(1).argument("NewCoordinator"), QStringLiteral("RINCON_NEW01400"));
        QCOMPARE(speaker.calls().at(1).argument("RejoinGroup"), QStringLiteral("0"));

        // The same commands are now refused with a SOAP error. Each has to report that as false,
        // so the caller can tell a refused change from one that was made.
        speaker.reject("BecomeCoordinatorOfStandaloneGroup", 800);
        speaker.reject("DelegateGroupCoordinationTo", 800);
        speaker.reject("SetAVTransportURI", 800);
        QVERIFY(!awaitTask(connection.separate(speaker.host(), {})));
        QVERIFY(!awaitTask(connection.delegate("RINCON_NEW01400", speaker.host(), {})));
        QVERIFY(!awaitTask(connection.join("RINCON_NEW01400", speaker.host(), {})));
    }

    void discoverAndNowPlayingUseTheirDependencies()
    {
        FakeSpeaker speaker("RINCON_S01400", "Den");
        QVERIFY(speaker.start());
        speaker.state.title = "Song";
        const QString host = speaker.host();
        // The search is passed in, so discovery finds this speaker without asking the network. The
        // host is captured by value, but a coroutine lambda keeps its captures in the closure and
        // not in the coroutine's frame, so the closure must live until the task has finished.
        const LocalHouseConnection connection = LocalHouseConnection::live(
            transport, [host]() -> QCoro::Task<SpeakerSearch> { co_return SpeakerSearch{{{"Sonos-S", host}}}; });
        const GuestHouse::Snapshot snapshot = awaitTask(connection.discover({}));
        QCOMPARE(snapshot.players.size(), 1);
        QCOMPARE(snapshot.players.constFirst().name, QStringLiteral("Den"));
        // The result maps the speaker's id to its host, and that host is what nowPlaying is given
        // next.
        QCOMPARE(snapshot.hosts.value("RINCON_S01400"), host);
        const auto now = awaitTask(connection.nowPlaying(host, {}));
        QVERIFY(now);
        QCOMPARE(now->title, QStringLiteral("Song"));
        // Every request the shared transport still lists must have gone to a loopback address, so
        // a call that reached a real device would fail here.
        QVERIFY(std::all_of(transport->requests().cbegin(), transport->requests().cend(),
            [](const HttpRequest &request) { return request.url.host().startsWith("127."); }));
    }

    // Cancelling the caller ends every read as a failure.
    void cancelledReadingGivesNothing()
    {
        FakeSpeaker speaker;
        QVERIFY(speaker.start());
        speaker.server().setHandler([](const RecordedRequest &) { return ScriptedReply::stalled(); });
        const LocalHouseConnection connection = LocalHouseConnection::live(transport);
        auto handle = TaskHandle<std::optional<GuestHouse::Now>>::start(
            [connection, host = speaker.host()](CancelToken token) { return connection.nowPlaying(host, token); });
        // Cancelling waits until all four requests have reached the server. Cancelled sooner, the
        // task might end before some reads had begun, and the test would not cover reads in
        // flight.
        QVERIFY(waitUntil([&] { return speaker.server().requestCount() == 4; }));
        handle.cancel();
        QVERIFY(!awaitTask(handle.result(), 2s));
    }
};

// Supplies a main with a QCoreApplication and no GUI. The moc file is included below it because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(LocalNowPlayingTest)
#include "tst_localnowplaying.moc"
