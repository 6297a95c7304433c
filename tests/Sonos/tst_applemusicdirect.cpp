/*
 * Checks how Apple Music selections are loaded into a Sonos queue: the exact SOAP calls, the queue
 * they leave behind and the kind of failure when something goes wrong. A typical test starts a
 * fake speaker, sets its state or overrides an action, runs a load and compares short summaries of
 * the recorded calls with an expected list. Failures are turned into strings, so success and
 * failure are compared in the same way. The recording transport is shared by the tests and has to
 * be emptied before each one, because some look at its first request.
 */
#include "Platform/Tasks.h"
#include "Sonos/AppleMusicDirect.h"
#include "support/AsyncTest.h"
#include "support/FakeSpeaker.h"
#include "support/RecordingTransport.h"

#include <QRegularExpression>
#include <QTest>

using namespace std::chrono_literals;

// Lets a scripted reply be stored in a QVariant, which the table of requestFailures needs for its
// reply column.
Q_DECLARE_METATYPE(ScriptedReply)

namespace {

// The service type that the fake replies are built with and that the SOAPACTION header of each
// load action is compared with.
const QString av = QStringLiteral("urn:schemas-upnp-org:service:AVTransport:1");

// The catalog number is 1000 plus the argument, so song(2) is loaded as "song%3a1002" and can be
// recognised in the queue.
AppleSonosIdentity song(int number)
{
    return AppleSonosIdentity{AppleSonosIdentity::catalogKey("song", QString::number(1000 + number)),
        QStringLiteral("Song %1").arg(number), QStringLiteral("Artist"), QStringLiteral("song")};
}

// Numbering starts at 1 while list positions start at 0: the item at index 5 is song(6).
QList<AppleSonosIdentity> songs(int count)
{
    QList<AppleSonosIdentity> list;
    for (int i = 1; i <= count; ++i)
        list.append(song(i));
    return list;
}

const AppleSonosIdentity album{"catalog-album-555", "An Album", "Artist", "album"};
const AppleSonosIdentity playlist{"catalog-playlist-pl.u-mix", "A Mix", "Curator", "playlist"};

// Runs a call and names the way it ended, with "none" for no exception. A rejection includes its
// code, as in "rejected 701", so a test can tell the speaker's error codes apart. Exceptions of
// other types are not caught here and pass on to the caller.
QString failureOf(const std::function<void()> &run)
{
    try {
        run();
    } catch (const AppleMusicDirect::Failure &failure) {
        switch (failure.kind()) {
        case AppleMusicDirect::Failure::Kind::Rejected: return "rejected " + failure.code();
        case AppleMusicDirect::Failure::Kind::Unsupported: return "unsupported";
        case AppleMusicDirect::Failure::Kind::Network: return "network";
        case AppleMusicDirect::Failure::Kind::InvalidResponse: return "invalidResponse";
        }
    } catch (const CancellationError &) {
        return "cancelled";
    }
    return "none";
}

// What one call of the load sent, in short: the action and its arguments
// that matter for the order of the load.
QString summary(const SoapCall &call)
{
    // The update number is part of the text because it shows the revision chain: "Add 16 update 31
    // at 0 next 0" is a batch of 16 that names queue revision 31 and goes to the end of the queue.
    if (call.action == "AddMultipleURIsToQueue")
        return QStringLiteral("Add %1 update %2 at %3 next %4")
            .arg(call.argument("NumberOfURIs"), call.argument("UpdateID"),
                call.argument("DesiredFirstTrackNumberEnqueued"), call.argument("EnqueueAsNext"));
    if (call.action == "RemoveTrackRangeFromQueue")
        return QStringLiteral("Remove %1 from %2 update %3")
            .arg(call.argument("NumberOfTracks"), call.argument("StartingIndex"), call.argument("UpdateID"));
    if (call.action == "SetPlayMode")
        return "SetPlayMode " + call.argument("NewPlayMode");
    // Metadata is shown only as a trailing " +". The expected lists have no plus after the queue's
    // address, so they also check that the queue is selected without metadata.
    if (call.action == "SetAVTransportURI")
        return "SetAVTransportURI " + call.argument("CurrentURI") + (call.argument("CurrentURIMetaData").isEmpty() ? "" : " +");
    if (call.action == "Seek")
        return "Seek " + call.argument("Unit") + ' ' + call.argument("Target");
    if (call.action == "Play")
        return "Play " + call.argument("Speed");
    // Other actions, such as GetPositionInfo, appear by name alone; a new action whose arguments
    // matter needs its own branch above.
    return call.action;
}

// Calls in the order the speaker recorded them, so comparing two lists checks both the content and
// the sequence of a load.
QStringList summaries(const FakeSpeaker &speaker)
{
    QStringList lines;
    for (const SoapCall &call : speaker.calls())
        lines.append(summary(call));
    return lines;
}

QStringList uris(const FakeSpeaker &speaker)
{
    QStringList list;
    for (const auto &item : speaker.state.queue)
        list.append(item.uri);
    return list;
}

// Collects progress reports.
struct ProgressLog {
    QStringList reports;
    // Optional hook that runs after the report is logged; the cancellation test uses it to stop a
    // load at a chosen count.
    std::function<void(const AppleMusicDirect::Progress &)> also;
    AppleMusicDirect::ProgressHandler handler()
    {
        // The coroutine writes to this log through the captured pointer, so the log must outlive
        // the load that was given the handler.
        return [this](AppleMusicDirect::Progress progress) -> QCoro::Task<void> {
            reports.append(QStringLiteral("%1/%2").arg(progress.queued).arg(progress.total));
            if (also)
                also(progress);
            co_return;
        };
    }
};

} // namespace

// Qt Test runs the private slots as tests. A slot with the suffix _data fills the table for the
// slot of the same name, which then runs once for each row.
class AppleMusicDirectTest : public QObject {
    Q_OBJECT

    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
    // Members are initialised in the order of their declaration, so this one must stay below the
    // transport it is built from.
    AppleMusicDirect direct{AppleMusicDirect::live(transport)};

private slots:
    // Qt Test calls this before each test function and each table row. Without it, constFirst() on
    // the transport's requests would return a request of an earlier test.
    void init() { transport->clear(); }

    // Pins the request byte for byte: the path, the quoted SOAPACTION header and a body without
    // line breaks.
    void requestIsOneLineWithAQuotedAction()
    {
        FakeSpeaker speaker;
        QVERIFY(speaker.start());
        const QString reply = awaitTask(AppleMusicDirect::request(speaker.host(), "SetAVTransportURI",
            {{"CurrentURI", "x-sonos-http:a&b"}, {"CurrentURIMetaData", "&lt;it's&gt; \"q\""}}, transport));
        QVERIFY(reply.contains("SetAVTransportURIResponse"));
        const RecordedRequest request = speaker.server().requests().constFirst();
        QCOMPARE(request.path, QStringLiteral("/MediaRenderer/AVTransport/Control"));
        QCOMPARE(request.header("Content-Type").value_or(""), QByteArray("text/xml; charset=utf-8"));
        QCOMPARE(request.header("SOAPACTION").value_or(""),
            QByteArray("\"urn:schemas-upnp-org:service:AVTransport:1#SetAVTransportURI\""));
        // InstanceID comes first although the caller didn't pass it. Values are escaped exactly
        // once, even if they already hold entities: "&lt;" becomes "&amp;lt;" and a double quote
        // becomes "&quot;", while the apostrophe stays as it is.
        QCOMPARE(request.body,
            QByteArray("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                       "<u:SetAVTransportURI xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\">"
                       "<InstanceID>0</InstanceID><CurrentURI>x-sonos-http:a&amp;b</CurrentURI>"
                       "<CurrentURIMetaData>&amp;lt;it's&amp;gt; &quot;q&quot;</CurrentURIMetaData>"
                       "</u:SetAVTransportURI></s:Body></s:Envelope>"));
        // The speaker's decoding gives back the value that was passed in, so the escaping loses
        // nothing on the round trip.
        QCOMPARE(speaker.state.currentURI, QStringLiteral("x-sonos-http:a&b"));
    }

    // Adding to the queue may take 60 seconds; the other two actions in the table get 10.
    void requestTimeouts_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("seconds");
        QTest::newRow("add") << "AddMultipleURIsToQueue" << 60;
        QTest::newRow("play") << "Play" << 10;
        QTest::newRow("remove") << "RemoveTrackRangeFromQueue" << 10;
    }
    void requestTimeouts()
    {
        QFETCH(QString, action);
        QFETCH(int, seconds);
        FakeSpeaker speaker;
        QVERIFY(speaker.start());
        // A fixed reply lets each action succeed whatever the speaker's state is, since only the
        // timeout of the request matters here.
        speaker.overrideAction(action, [](const SoapCall &) { return ScriptedReply::xml("<ok/>"); });
        awaitTask(AppleMusicDirect::request(speaker.host(), action, {}, transport));
        QCOMPARE(transport->requests().constFirst().timeout, std::chrono::milliseconds(seconds * 1000));
    }

    // Each row gives the raw HTTP reply and the way the request must end. The body counts as well
    // as the status: an error code in it decides first, then a status other than 200 is a
    // rejection, and a 200 must still hold complete XML.
    void requestFailures_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<QString>("failure");
        // A status of 200 doesn't hide the error: the code in the body wins, and the blanks around
        // it are dropped.
        QTest::newRow("error code in a 200 reply")
            << ScriptedReply::xml("<s:Envelope><s:Body><UPnPError><errorCode> 701 </errorCode></UPnPError></s:Body></s:Envelope>")
            << "rejected 701";
        QTest::newRow("fault") << FakeSpeaker::fault(1028) << "rejected 1028";
        // Without an error code in the body the HTTP status takes its place, so this gives
        // "rejected 500".
        QTest::newRow("500 without a code") << ScriptedReply::text("oops", 500) << "rejected 500";
        // A well-formed body doesn't help here: 201 is treated as a rejection although it is in
        // the success range.
        QTest::newRow("201") << ScriptedReply::xml("<ok/>", 201) << "rejected 201";
        QTest::newRow("dropped") << ScriptedReply::dropped() << "network";
        // Five MiB of blanks is over the size limit for a reply. That counts as a network failure,
        // not as an invalid response, although the blanks are no XML either.
        QTest::newRow("too large") << ScriptedReply::xml(QByteArray(5 * 1024 * 1024, ' ')) << "network";
        // The byte 0xFF is not valid UTF-8, yet the request succeeds: a bad character in a text
        // doesn't spoil an otherwise complete reply.
        QTest::newRow("200") << ScriptedReply::xml("<r>\xff</r>") << "none";
        QTest::newRow("200 cut short")
            << ScriptedReply::xml("<s:Envelope><s:Body><u:PlayResponse></u:PlayResponse></s:Body></s:Env")
            << "invalidResponse";
        // The value itself arrived whole, but the elements around it were never closed. A reply
        // that was cut off is refused even if the wanted field could be read from it.
        QTest::newRow("200 cut after its value")
            << ScriptedReply::xml("<s:Envelope><s:Body><u:AddURIToQueueResponse><NewUpdateID>5</NewUpdateID>")
            << "invalidResponse";
    }
    void requestFailures()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(QString, failure);
        FakeSpeaker speaker;
        QVERIFY(speaker.start());
        // The handler replaces the speaker's own answers at the HTTP level, so replies that are no
        // proper SOAP can be sent too.
        speaker.server().setHandler([reply](const RecordedRequest &) { return reply; });
        QCOMPARE(failureOf([&] { awaitTask(AppleMusicDirect::request(speaker.host(), "Play", {{"Speed", "1"}}, transport)); }),
            failure);
    }

    // A host that doesn't form a valid address fails before the transport is used, and the caller
    // sees the same kind of failure as for an unreachable speaker.
    void unformableAddressesAreNetworkFailures()
    {
        QCOMPARE(failureOf([&] { awaitTask(AppleMusicDirect::request("host/../x", "Play", {}, transport)); }),
            QStringLiteral("network"));
        QVERIFY(transport->requests().isEmpty());
    }

    void cancellingTheRequest()
    {
        FakeSpeaker speaker;
        QVERIFY(speaker.start());
        speaker.server().enqueue(ScriptedReply::stalled());
        // The host and the transport are captured by value, so the task doesn't depend on the
        // lifetime of the test's own objects.
        auto handle = TaskHandle<QString>::start([host = speaker.host(), t = transport](CancelToken token) {
            return AppleMusicDirect::request(host, "Play", {}, t, token);
        });
        // Cancel only when the server has the request; an earlier cancel would test a request that
        // was never sent.
        QVERIFY(waitUntil([&] { return speaker.server().requestCount() == 1; }));
        handle.cancel();
        // The stalled reply never completes and Play would time out after 10 seconds, so an end
        // within 2 seconds can only come from the cancellation.
        QCOMPARE(failureOf([&] { awaitTask(handle.result(), 2s); }), QStringLiteral("cancelled"));
    }

    // The kind column is a number that the test maps to a factory: 0 is rejected, 1 unsupported, 2
    // network and 3 an invalid response. Only a rejection uses the code column.
    void sentences_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("1028") << 0 << "1028"
                              << "The Sonos queue changed while songs were being added. Queued music will keep playing; "
                                 "try the selection again to replace it.";
        QTest::newRow("other code") << 0 << "701"
                                    << QString::fromUtf8("Sonos couldn\u2019t load this Apple Music item (701). Check "
                                                         "that Apple Music is connected in the Sonos app and the item is "
                                                         "available in your account.");
        // The code is compared and printed exactly as given. With a trailing blank it no longer
        // equals "1028", so the general sentence is used and shows "(1028 )".
        QTest::newRow("1028 with a blank is another code") << 0 << "1028 "
                                                           << QString::fromUtf8("Sonos couldn\u2019t load this Apple Music "
                                                                                "item (1028 ). Check that Apple Music is "
                                                                                "connected in the Sonos app and the item "
                                                                                "is available in your account.");
        QTest::newRow("unsupported") << 1 << ""
                                     << QString::fromUtf8("This item has no playable Apple Music catalog link. Uploaded "
                                                          "files and some private collections aren\u2019t available to "
                                                          "Sonos.");
        QTest::newRow("network") << 2 << ""
                                 << QString::fromUtf8("Sonos is unreachable on this local network. If a VPN is active, "
                                                      "enable its approved local-network access. Also make sure the "
                                                      "Avahi daemon is running and your firewall lets mDNS (UDP 5353) "
                                                      "and the speakers\u2019 port 1400 through.");
        QTest::newRow("invalid") << 3 << ""
                                 << QString::fromUtf8("Sonos didn\u2019t confirm the queue update. Refresh the room "
                                                      "before trying again.");
    }
    void sentences()
    {
        QFETCH(int, kind);
        QFETCH(QString, code);
        QFETCH(QString, sentence);
        const AppleMusicDirect::Failure failure = kind == 0 ? AppleMusicDirect::Failure::rejected(code)
            : kind == 1                                     ? AppleMusicDirect::Failure::unsupported()
            : kind == 2                                     ? AppleMusicDirect::Failure::network()
                                                            : AppleMusicDirect::Failure::invalidResponse();
        QCOMPARE(failure.description(), sentence);
        // The text has typographic apostrophes, so what() has to deliver UTF-8 for the sentence to
        // survive the conversion back.
        QCOMPARE(QString::fromUtf8(failure.what()), sentence);
        // Read through the base class as well, because code that only knows DescribedError must
        // get the same sentence.
        const DescribedError &described = failure;
        QCOMPARE(described.description(), sentence);
    }

    // Expected address and metadata for each kind of item. A song's address is its bare id, while
    // albums and playlists get a container address; in all of them the colon in the id is written
    // as %3a. The comparison is exact, so a change in the order or spacing of the metadata fails
    // too.
    void resources_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("uri"); // empty: unsupported
        QTest::addColumn<QString>("metadata");
        const QString head = "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
                             "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                             "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">";
        const QString desc = "<desc id=\"cdudn\" nameSpace=\"urn:schemas-rinconnetworks-com:metadata-1-0/\">"
                             "SA_RINCON52231_X_#Svc52231-0-Token</desc></item></DIDL-Lite>";
        // The title holds quotes, an ampersand and angle brackets, to show that it is escaped
        // inside the metadata.
        QTest::newRow("song") << "catalog-song-123" << "song" << "Say \"Hi\" & <Go>" << "song%3a123"
                              << head + "<item id=\"10032020song%3a123\" parentID=\"-1\" restricted=\"true\">"
                                        "<dc:title>Say &quot;Hi&quot; &amp; &lt;Go&gt;</dc:title>"
                                        "<upnp:class>object.item.audioItem.musicTrack</upnp:class>" + desc;
        // The prefix of the item id in the metadata differs from the one in the address for an
        // album, but is the same for a playlist, so one can't be derived from the other in
        // general.
        QTest::newRow("album") << "catalog-album-456" << "album" << "LP" << "x-rincon-cpcontainer:1004206calbum%3a456"
                               << head + "<item id=\"00040000album%3a456\" parentID=\"-1\" restricted=\"true\">"
                                         "<dc:title>LP</dc:title><upnp:class>object.container.album.musicAlbum</upnp:class>"
                                  + desc;
        QTest::newRow("playlist") << "catalog-playlist-pl.abc" << "playlist" << "Mix"
                                  << "x-rincon-cpcontainer:1006206cplaylist%3apl.abc"
                                  << head + "<item id=\"1006206cplaylist%3apl.abc\" parentID=\"-1\" restricted=\"true\">"
                                            "<dc:title>Mix</dc:title>"
                                            "<upnp:class>object.container.playlistContainer</upnp:class>" + desc;
        // Stations and artists have no queue address, and neither has an item with a library key,
        // even when its kind is "song".
        QTest::newRow("station") << "catalog-station-ra.1" << "station" << "Radio" << "" << "";
        QTest::newRow("artist") << "catalog-artist-12" << "artist" << "Band" << "" << "";
        QTest::newRow("library song") << "library-song-i.abc" << "song" << "Mine" << "" << "";
    }
    void resources()
    {
        QFETCH(QString, key);
        QFETCH(QString, kind);
        QFETCH(QString, title);
        QFETCH(QString, uri);
        QFETCH(QString, metadata);
        const AppleSonosIdentity item{key, title, "Artist", kind};
        // An empty address in the table stands for an item that must be refused, so there is no
        // metadata to compare.
        if (uri.isEmpty()) {
            QCOMPARE(failureOf([&] { AppleMusicDirect::resource(item); }), QStringLiteral("unsupported"));
            return;
        }
        const AppleMusicDirect::Resource resource = AppleMusicDirect::resource(item);
        QCOMPARE(resource.uri, uri);
        QCOMPARE(resource.metadata, metadata);
    }

    // A revision is a whole number from 1 to 4294967295, the largest 32-bit value, with at most
    // one plus sign in front. It is handed on as text, so "+7" stays "+7" and only the blanks
    // around it are removed.
    void revisions_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("revision"); // empty: invalid
        QTest::newRow("plain") << "<NewUpdateID>42</NewUpdateID>" << "42";
        QTest::newRow("plus kept") << "<NewUpdateID>+7</NewUpdateID>" << "+7";
        QTest::newRow("trimmed") << "<NewUpdateID> 9\n</NewUpdateID>" << "9";
        QTest::newRow("largest") << "<NewUpdateID>4294967295</NewUpdateID>" << "4294967295";
        // Zero is not accepted as a revision in a reply, although a load sends UpdateID 0 with its
        // first batch.
        QTest::newRow("zero") << "<NewUpdateID>0</NewUpdateID>" << "";
        // One more than the largest value; cut to 32 bits it would turn into 0.
        QTest::newRow("overflow") << "<NewUpdateID>4294967296</NewUpdateID>" << "";
        // Twenty nines don't even fit into 64 bits, so this also covers an overflow while the
        // number is being read.
        QTest::newRow("long overflow") << "<NewUpdateID>99999999999999999999</NewUpdateID>" << "";
        QTest::newRow("negative") << "<NewUpdateID>-5</NewUpdateID>" << "";
        QTest::newRow("letters") << "<NewUpdateID>7a</NewUpdateID>" << "";
        QTest::newRow("two signs") << "<NewUpdateID>++7</NewUpdateID>" << "";
        QTest::newRow("empty") << "<NewUpdateID></NewUpdateID>" << "";
        QTest::newRow("missing") << "<Other>1</Other>" << "";
    }
    void revisions()
    {
        QFETCH(QString, reply);
        QFETCH(QString, revision);
        if (revision.isEmpty())
            QCOMPARE(failureOf([&] { AppleMusicDirect::revision(reply); }), QStringLiteral("invalidResponse"));
        else
            QCOMPARE(AppleMusicDirect::revision(reply), revision);
    }

    // The check answers false instead of throwing, whatever goes wrong: another id, a malformed
    // host, an HTTP error or a speaker that is gone. The id is compared with regard to case, so
    // the lower-case spelling doesn't match.
    void coordinatorCheck()
    {
        FakeSpeaker speaker("RINCON_ABC01400");
        QVERIFY(speaker.start());
        QVERIFY(awaitTask(AppleMusicDirect::isCoordinator("RINCON_ABC01400", speaker.host(), transport)));
        QCOMPARE(transport->requests().constFirst().timeout, std::chrono::milliseconds(3000));
        QVERIFY(!awaitTask(AppleMusicDirect::isCoordinator("rincon_abc01400", speaker.host(), transport)));
        QVERIFY(!awaitTask(AppleMusicDirect::isCoordinator("RINCON_OTHER", speaker.host(), transport)));
        QVERIFY(!awaitTask(AppleMusicDirect::isCoordinator("RINCON_ABC01400", "bad host", transport)));
        speaker.state.descriptionStatus = 500;
        QVERIFY(!awaitTask(AppleMusicDirect::isCoordinator("RINCON_ABC01400", speaker.host(), transport)));
        // Taken while the speaker is still up, so that the last check asks the address where it
        // used to answer.
        const QString host = speaker.host();
        speaker.goOffline();
        QVERIFY(!awaitTask(AppleMusicDirect::isCoordinator("RINCON_ABC01400", host, transport)));
    }

    // Forty songs go out in batches of 1, 16, 16 and 7. Playback starts after the first song,
    // before the others are added.
    void playingFortySongs()
    {
        FakeSpeaker speaker("RINCON_COORD01400");
        QVERIFY(speaker.start());
        speaker.state.queueRevision = 30;
        ProgressLog progress;
        awaitTask(direct.play(songs(40), speaker.host(), speaker.id(), AppleMusicAction::play, progress.handler()));

        // The first batch sends update 0 and raises the revision from 30 to 31. Each later batch
        // names the revision from the reply before it, hence 31, 32 and 33. There is no Remove
        // because the queue was empty.
        QCOMPARE(summaries(speaker),
            QStringList({"SetPlayMode NORMAL", "Add 1 update 0 at 0 next 0",
                "SetAVTransportURI x-rincon-queue:RINCON_COORD01400#0", "Seek TRACK_NR 1", "Play 1",
                "Add 16 update 31 at 0 next 0", "Add 16 update 32 at 0 next 0", "Add 7 update 33 at 0 next 0"}));
        // One report follows each batch, with the running total: 1, 1+16, 17+16 and 33+7.
        QCOMPARE(progress.reports, QStringList({"1/40", "17/40", "33/40", "40/40"}));
        QStringList expected;
        for (const auto &item : songs(40))
            expected.append(AppleMusicDirect::resource(item).uri);
        QCOMPARE(uris(speaker), expected);
        // Index 5 is the sixth song, which came with the second batch; this shows that addresses
        // and metadata stay paired inside a batch.
        QCOMPARE(speaker.state.queue.at(5).metadata, AppleMusicDirect::resource(song(6)).metadata);
        QCOMPARE(speaker.state.transportState, QStringLiteral("PLAYING"));
        QCOMPARE(speaker.state.track, 1);
        // Every action is written by the queue request writer.
        for (const SoapCall &call : speaker.calls())
            QCOMPARE(call.soapAction, '"' + (av + '#' + call.action).toUtf8() + '"');
        // Index 1 is the second Add, the first one with 16 songs. It starts with song 2, because
        // song 1 was sent alone.
        const SoapCall batch = speaker.callsOf("AddMultipleURIsToQueue").at(1);
        QCOMPARE(batch.argumentNames(), QStringList({"InstanceID", "UpdateID", "NumberOfURIs", "EnqueuedURIs",
                                            "EnqueuedURIsMetaData", "ContainerURI", "ContainerMetaData",
                                            "DesiredFirstTrackNumberEnqueued", "EnqueueAsNext"}));
        // A blank separates the addresses in a batch, so an address must not contain one itself.
        QCOMPARE(batch.argument("EnqueuedURIs").split(' ').size(), 16);
        QCOMPARE(batch.argument("EnqueuedURIs").split(' ').first(), QStringLiteral("song%3a1002"));
    }

    // After "Play" a failed batch leaves what is queued playing.
    void batchWithMissingTracksFails()
    {
        // Song 10 is in the second batch, which holds songs 2 to 17. The speaker takes 15 of those
        // 16, so the reply doesn't match the request and the load ends without a third batch. The
        // queue keeps 1+15 tracks.
        FakeSpeaker speaker("RINCON_COORD01400");
        QVERIFY(speaker.start());
        const QString missing = AppleMusicDirect::resource(song(10)).uri;
        speaker.state.tracksFor = [missing](const QString &uri) { return uri == missing ? 0 : 1; };
        ProgressLog progress;
        QCOMPARE(failureOf([&] {
            awaitTask(direct.play(songs(40), speaker.host(), speaker.id(), AppleMusicAction::play, progress.handler()));
        }),
            QStringLiteral("invalidResponse"));
        // The failed batch isn't reported, although most of its songs did reach the queue.
        QCOMPARE(progress.reports, QStringList({"1/40"}));
        QCOMPARE(speaker.callsOf("AddMultipleURIsToQueue").size(), 2);
        QCOMPARE(speaker.state.transportState, QStringLiteral("PLAYING"));
        QCOMPARE(speaker.state.queue.size(), 16);
    }

    // The new tracks are added behind the old ones first, and only then are the old ones removed
    // from the front. If the Add fails, the old queue is therefore still there.
    void albumReplacesAFiveTrackQueue()
    {
        FakeSpeaker speaker("RINCON_COORD01400");
        QVERIFY(speaker.start());
        for (int i = 0; i < 5; ++i)
            speaker.state.queue.append({QStringLiteral("old%1").arg(i), QString()});
        speaker.state.queueRevision = 41;
        speaker.state.tracksFor = [](const QString &uri) { return uri.startsWith("x-rincon-cpcontainer:") ? 12 : 1; };
        ProgressLog progress;
        awaitTask(direct.play({album}, speaker.host(), speaker.id(), AppleMusicAction::play, progress.handler()));
        // The Add raises the revision from 41 to 42, which the Remove has to name. After the five
        // old tracks are gone the album starts at track 1, so the Seek goes there. A load of a
        // single item sets the play mode again once the queue is selected.
        QCOMPARE(summaries(speaker),
            QStringList({"SetPlayMode NORMAL", "Add 1 update 0 at 0 next 0", "Remove 5 from 1 update 42",
                "SetAVTransportURI x-rincon-queue:RINCON_COORD01400#0", "SetPlayMode NORMAL", "Seek TRACK_NR 1",
                "Play 1"}));
        // The two numbers count different things: 12 tracks are queued, but 1 item was asked for.
        // For containers the first can exceed the second.
        QCOMPARE(progress.reports, QStringList({"12/1"}));
        QCOMPARE(speaker.state.queue.size(), 12);
        QVERIFY(speaker.state.queue.constFirst().uri.startsWith("x-rincon-cpcontainer:1004206calbum%3a555"));
    }

    // The removal changes the queue too: the Add moves the revision from 5 to 6 and the Remove
    // moves it to 7. The second batch must name 7, not the 6 from the last Add.
    void songsIntoAFullQueueCarryTheRemovalsRevision()
    {
        FakeSpeaker speaker("RINCON_COORD01400");
        QVERIFY(speaker.start());
        speaker.state.queue = {{"old1", {}}, {"old2", {}}};
        speaker.state.queueRevision = 5;
        awaitTask(direct.play(songs(3), speaker.host(), speaker.id(), AppleMusicAction::play));
        QCOMPARE(summaries(speaker),
            QStringList({"SetPlayMode NORMAL", "Add 1 update 0 at 0 next 0", "Remove 2 from 1 update 6",
                "SetAVTransportURI x-rincon-queue:RINCON_COORD01400#0", "Seek TRACK_NR 1", "Play 1",
                "Add 2 update 7 at 0 next 0"}));
        // Two old tracks, plus one, minus two, plus the remaining two songs.
        QCOMPARE(speaker.state.queue.size(), 3);
    }

    // The new item goes one place behind the playing track, so track 3 gives position 4. Without a
    // readable track number it goes to position 1, the front of the queue.
    void nextInsertsAfterThePlayingTrack_data()
    {
        QTest::addColumn<QString>("track"); // the Track element's text; empty: missing
        QTest::addColumn<QString>("position");
        QTest::newRow("track 3") << "3" << "4";
        QTest::newRow("not a number") << "NOT_IMPLEMENTED" << "1";
        QTest::newRow("missing") << "" << "1";
    }
    void nextInsertsAfterThePlayingTrack()
    {
        QFETCH(QString, track);
        QFETCH(QString, position);
        FakeSpeaker speaker("RINCON_COORD01400");
        QVERIFY(speaker.start());
        for (int i = 0; i < 5; ++i)
            speaker.state.queue.append({QStringLiteral("old%1").arg(i), QString()});
        speaker.state.transportState = "PLAYING";
        // The override lets the reply hold a text that is no number, or no Track element at all.
        speaker.overrideAction("GetPositionInfo", [track](const SoapCall &) {
            return FakeSpeaker::soapReply(av, "GetPositionInfo",
                track.isEmpty() ? QList<std::pair<QString, QString>>{{"RelTime", "0:00:10"}}
                                : QList<std::pair<QString, QString>>{{"Track", track}});
        });
        ProgressLog progress;
        awaitTask(direct.play({playlist}, speaker.host(), speaker.id(), AppleMusicAction::next, progress.handler()));
        // Only the position is asked for and one Add is sent: playing next leaves the play mode,
        // the other tracks and the transport untouched.
        QCOMPARE(summaries(speaker), QStringList({"GetPositionInfo", QStringLiteral("Add 1 update 0 at %1 next 1").arg(position)}));
        QVERIFY(progress.reports.isEmpty());
        // Queue positions on the wire start at 1 and the list index at 0, so position 4 is found
        // at index 3.
        QCOMPARE(speaker.state.queue.at(position.toInt() - 1).uri,
            QStringLiteral("x-rincon-cpcontainer:1006206cplaylist%3apl.u-mix"));
    }

    // Position 0 means the end of the queue. Appending needs no position query, sends no progress
    // report and doesn't start a stopped speaker.
    void appendLeavesPlaybackAlone()
    {
        FakeSpeaker speaker("RINCON_COORD01400");
        QVERIFY(speaker.start());
        speaker.state.queue = {{"old", {}}};
        ProgressLog progress;
        awaitTask(direct.play({song(1)}, speaker.host(), speaker.id(), AppleMusicAction::append, progress.handler()));
        QCOMPARE(summaries(speaker), QStringList({"Add 1 update 0 at 0 next 0"}));
        QVERIFY(progress.reports.isEmpty());
        QCOMPARE(speaker.state.transportState, QStringLiteral("STOPPED"));
        QCOMPARE(uris(speaker), QStringList({"old", "song%3a1001"}));
    }

    // A single container can't be shuffled before it is sent, since its tracks are known only to
    // the speaker. The mode is therefore switched after the queue is selected and before Seek and
    // Play.
    void shufflingOnePlaylist()
    {
        FakeSpeaker speaker("RINCON_COORD01400");
        QVERIFY(speaker.start());
        speaker.state.tracksFor = [](const QString &) { return 20; };
        awaitTask(direct.play({playlist}, speaker.host(), speaker.id(), AppleMusicAction::shuffle));
        QCOMPARE(summaries(speaker),
            QStringList({"SetPlayMode NORMAL", "Add 1 update 0 at 0 next 0",
                "SetAVTransportURI x-rincon-queue:RINCON_COORD01400#0", "SetPlayMode SHUFFLE_NOREPEAT",
                "Seek TRACK_NR 1", "Play 1"}));
    }

    // A list of songs is shuffled here before it is sent, with an injected random source so that
    // the draws can be checked.
    void shufflingSongsUsesTheRandomSource()
    {
        FakeSpeaker speaker("RINCON_COORD01400");
        QVERIFY(speaker.start());
        QList<quint64> bounds;
        // Always drawing 0 is within each bound and makes the order repeatable, while still
        // differing from the original one.
        const AppleMusicDirect shuffled(AppleMusicDirect::live(transport), [&bounds](quint64 bound) {
            bounds.append(bound);
            return quint64(0);
        });
        awaitTask(shuffled.play(songs(20), speaker.host(), speaker.id(), AppleMusicAction::shuffle));
        QList<quint64> expectedBounds;
        // A shuffle of 20 songs draws 19 times, with the bounds 20 down to 2. The last remaining
        // song leaves no choice, so there is no draw with bound 1.
        for (quint64 bound = 20; bound >= 2; --bound)
            expectedBounds.append(bound);
        QCOMPARE(bounds, expectedBounds);
        QStringList original;
        for (const auto &item : songs(20))
            original.append(AppleMusicDirect::resource(item).uri);
        QStringList queued = uris(speaker);
        QVERIFY(queued != original);
        // Equal after sorting means that the shuffle only moved songs and neither lost nor doubled
        // one.
        std::sort(queued.begin(), queued.end());
        std::sort(original.begin(), original.end());
        QCOMPARE(queued, original);
        // With several songs the speaker's own shuffle mode is switched on at the very end, after
        // the last batch. The mode stays NORMAL while the queue is being filled.
        QCOMPARE(summaries(speaker).last(), QStringLiteral("SetPlayMode SHUFFLE_NOREPEAT"));
        QCOMPARE(summaries(speaker).first(), QStringLiteral("SetPlayMode NORMAL"));
        QCOMPARE(speaker.callsOf("SetPlayMode").size(), 2);
    }

    // A selection is checked as a whole before the first action. More than one item is accepted
    // only for songs that are played or shuffled; next and append take a single item.
    void unloadableSelectionsSendNothing_data()
    {
        QTest::addColumn<QList<AppleSonosIdentity>>("items");
        QTest::addColumn<int>("action");
        QTest::newRow("empty") << QList<AppleSonosIdentity>() << int(AppleMusicAction::play);
        QTest::newRow("two songs next") << songs(2) << int(AppleMusicAction::next);
        QTest::newRow("two songs append") << songs(2) << int(AppleMusicAction::append);
        QTest::newRow("song and album") << QList<AppleSonosIdentity>({song(1), album}) << int(AppleMusicAction::play);
        QTest::newRow("station") << QList<AppleSonosIdentity>({{"catalog-station-ra.1", "R", "", "station"}})
                                 << int(AppleMusicAction::play);
        // The first song alone could be loaded, but the one in the middle can't, so nothing is
        // sent instead of a partial selection.
        QTest::newRow("an unplayable song among many")
            << QList<AppleSonosIdentity>({song(1), {"library-song-i.x", "Mine", "", "song"}, song(2)})
            << int(AppleMusicAction::shuffle);
    }
    void unloadableSelectionsSendNothing()
    {
        QFETCH(QList<AppleSonosIdentity>, items);
        QFETCH(int, action);
        FakeSpeaker speaker;
        QVERIFY(speaker.start());
        QCOMPARE(failureOf([&] {
            awaitTask(direct.play(items, speaker.host(), speaker.id(), AppleMusicAction(action)));
        }),
            QStringLiteral("unsupported"));
        // Not even the SetPlayMode that begins a normal load may have reached the speaker.
        QVERIFY(speaker.calls().isEmpty());
    }

    // Each row replaces the speaker's reply to an Add. The figures must make sense together: at
    // least one track added, a queue no shorter than that, and a first track number of 1 or more.
    void replyChecks_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("values"); // NumTracksAdded,NewQueueLength,FirstTrackNumberEnqueued,NewUpdateID
        QTest::addColumn<QString>("failure");
        QTest::newRow("queue shorter than added") << 1 << "3,2,1,5" << "invalidResponse";
        QTest::newRow("nothing added") << 1 << "0,0,1,5" << "invalidResponse";
        QTest::newRow("no first track") << 1 << "1,1,,5" << "invalidResponse";
        QTest::newRow("first track zero") << 1 << "1,1,0,5" << "invalidResponse";
        QTest::newRow("length not a number") << 1 << "1,x,1,5" << "invalidResponse";
        // The revision is needed only to send another batch. One song has no further batch, so its
        // absence does no harm; with two songs, as in the next row, the same reply ends the load.
        QTest::newRow("last reply without revision") << 1 << "1,1,1," << "none";
        QTest::newRow("revision needed by the next batch") << 2 << "1,1,1," << "invalidResponse";
    }
    void replyChecks()
    {
        QFETCH(int, count);
        QFETCH(QString, values);
        QFETCH(QString, failure);
        FakeSpeaker speaker("RINCON_COORD01400");
        QVERIFY(speaker.start());
        // Empty parts are kept by the split, so "1,1,1," still gives four parts and the loop can
        // read all of them. Each row therefore needs exactly three commas.
        const QStringList parts = values.split(',');
        speaker.overrideAction("AddMultipleURIsToQueue", [parts](const SoapCall &) {
            QList<std::pair<QString, QString>> reply;
            const char *names[] = {"NumTracksAdded", "NewQueueLength", "FirstTrackNumberEnqueued", "NewUpdateID"};
            for (int i = 0; i < 4; ++i) {
                // An empty part leaves the element out of the reply altogether, instead of sending
                // it empty.
                if (!parts.at(i).isEmpty())
                    reply.append({names[i], parts.at(i)});
            }
            return FakeSpeaker::soapReply(av, "AddMultipleURIsToQueue", reply);
        });
        QCOMPARE(failureOf([&] {
            awaitTask(direct.play(songs(count), speaker.host(), speaker.id(), AppleMusicAction::play));
        }),
            failure);
    }

    // A later batch's reply must show exactly what this load added.
    void foreignTracksInTheQueueFail()
    {
        FakeSpeaker speaker("RINCON_COORD01400");
        QVERIFY(speaker.start());
        int adds = 0;
        speaker.overrideAction("AddMultipleURIsToQueue", [&speaker, &adds](const SoapCall &call) {
            // Another track slips in just before the second batch is handled. The queue then holds
            // 1+1+2 = 4 tracks where this load accounts for 3, and the load must stop.
            if (++adds == 2)
                speaker.state.queue.append(FakeSpeaker::QueueItem{"someone else's", {}});
            // The default reply also changes the speaker's queue, so its figures include the added
            // track.
            return speaker.defaultReply(call);
        });
        QCOMPARE(failureOf([&] {
            awaitTask(direct.play(songs(3), speaker.host(), speaker.id(), AppleMusicAction::play));
        }),
            QStringLiteral("invalidResponse"));
    }

    // Seek comes after the first song is queued and the queue is selected. Its rejection must
    // prevent both Play and the batch with the other four songs.
    void rejectionEndsTheLoad()
    {
        FakeSpeaker speaker("RINCON_COORD01400");
        QVERIFY(speaker.start());
        speaker.reject("Seek", 711);
        QCOMPARE(failureOf([&] {
            awaitTask(direct.play(songs(5), speaker.host(), speaker.id(), AppleMusicAction::play));
        }),
            QStringLiteral("rejected 711"));
        QCOMPARE(speaker.actions().last(), QStringLiteral("Seek"));
    }

    // An exception from the progress handler ends the load and reaches the caller unchanged. The
    // first report comes after the first batch, so just one Add is sent.
    void progressErrorsEndTheLoad()
    {
        FakeSpeaker speaker("RINCON_COORD01400");
        QVERIFY(speaker.start());
        auto failing = [](AppleMusicDirect::Progress) -> QCoro::Task<void> {
            throw AppleMusicDirect::Failure::network();
            // Never reached, but its presence makes the lambda a coroutine: the exception is then
            // kept in the task and thrown when the load awaits it, not by the call itself.
            co_return;
        };
        QCOMPARE(failureOf([&] {
            awaitTask(direct.play(songs(20), speaker.host(), speaker.id(), AppleMusicAction::play, failing));
        }),
            QStringLiteral("network"));
        QCOMPARE(speaker.callsOf("AddMultipleURIsToQueue").size(), 1);
    }

    // The report of 17 songs, 1+16, cancels the load from inside its own handler. The third batch
    // isn't sent, and what is queued by then stays and keeps playing.
    void cancellingAfterTheSecondBatch()
    {
        FakeSpeaker speaker("RINCON_COORD01400");
        QVERIFY(speaker.start());
        ProgressLog progress;
        const CancelToken token = CancelToken::create();
        // The captured token is a copy, but it shares its state with the one given to the load, so
        // cancelling it here reaches the load.
        progress.also = [token](const AppleMusicDirect::Progress &report) {
            if (report.queued == 17)
                token.cancel();
        };
        QCOMPARE(failureOf([&] {
            awaitTask(direct.play(songs(40), speaker.host(), speaker.id(), AppleMusicAction::play, progress.handler(), token));
        }),
            QStringLiteral("cancelled"));
        QCOMPARE(speaker.callsOf("AddMultipleURIsToQueue").size(), 2);
        QCOMPARE(speaker.state.queue.size(), 17);
        QCOMPARE(speaker.state.transportState, QStringLiteral("PLAYING"));
    }

    // An action in flight when the caller is cancelled still runs to its end.
    void cancellingDuringAnAction()
    {
        FakeSpeaker speaker("RINCON_COORD01400");
        QVERIFY(speaker.start());
        int adds = 0;
        const auto secondAdd = ReplyHold::create();
        speaker.overrideAction("AddMultipleURIsToQueue", [&speaker, &adds, secondAdd](const SoapCall &call) {
            // The speaker handles the batch at once and only the reply is held back. Its queue
            // therefore has 17 tracks already while the load is still waiting.
            ScriptedReply reply = speaker.defaultReply(call);
            if (++adds == 2)
                reply.heldBy(secondAdd);
            return reply;
        });
        AppleMusicDirect loader = direct;
        auto handle = TaskHandle<void>::start([loader, host = speaker.host(), id = speaker.id()](CancelToken token) {
            return loader.play(songs(40), host, id, AppleMusicAction::play, {}, token);
        });
        // Wait until the reply is really being held, so that the cancel falls into the middle of
        // the second Add.
        QVERIFY(waitUntil([&] { return secondAdd->held() == 1; }));
        handle.cancel();
        // Gives the cancellation a chance to take effect; the load must still be waiting for its
        // action afterwards.
        QCoreApplication::processEvents();
        QVERIFY(!handle.isFinished());
        secondAdd->release();
        // Once the reply is released the load notices the cancellation and ends with it, without
        // sending a third batch.
        QCOMPARE(failureOf([&] { awaitTask(handle.result(), 5s); }), QStringLiteral("cancelled"));
        // The reply arrived before the load ended: the action was not cut off.
        QCOMPARE(transport->requests().size(), speaker.calls().size());
        QCOMPARE(speaker.callsOf("AddMultipleURIsToQueue").size(), 2);
        QCOMPARE(speaker.state.queue.size(), 17);
        QCOMPARE(speaker.actions().last(), QStringLiteral("AddMultipleURIsToQueue"));
    }

    // A token that is cancelled beforehand stops the load ahead of its first action, so the
    // speaker's queue and play mode stay as they were.
    void cancelledBeforeAnythingIsSent()
    {
        FakeSpeaker speaker;
        QVERIFY(speaker.start());
        const CancelToken token = CancelToken::create();
        token.cancel();
        QCOMPARE(failureOf([&] {
            awaitTask(direct.play(songs(2), speaker.host(), speaker.id(), AppleMusicAction::play, {}, token));
        }),
            QStringLiteral("cancelled"));
        QVERIFY(speaker.calls().isEmpty());
    }

    // The send operation is the one road to the speaker.
    void everyActionGoesThroughSend()
    {
        QStringList sent;
        // This send operation needs no speaker: it notes the host and the action and gives the
        // same reply to each call. The reply has the three figures that an Add must return and
        // leaves out the revision, which a single batch doesn't need.
        const AppleMusicDirect scripted([&sent](QString host, QString action, AppleMusicDirect::Fields) -> QCoro::Task<QString> {
            sent.append(host + ' ' + action);
            co_return QStringLiteral("<FirstTrackNumberEnqueued>1</FirstTrackNumberEnqueued><NumTracksAdded>1</NumTracksAdded>"
                                     "<NewQueueLength>1</NewQueueLength>");
        });
        awaitTask(scripted.play({song(1)}, "10.0.0.9", "RINCON_X", AppleMusicAction::play));
        // The full sequence for a single item and an empty queue, including the second SetPlayMode
        // after the queue is selected.
        QCOMPARE(sent, QStringList({"10.0.0.9 SetPlayMode", "10.0.0.9 AddMultipleURIsToQueue",
                           "10.0.0.9 SetAVTransportURI", "10.0.0.9 SetPlayMode", "10.0.0.9 Seek", "10.0.0.9 Play"}));
    }
};

// Creates a QCoreApplication without a GUI, which the network code and the event loop need. The
// moc output is included below because the class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(AppleMusicDirectTest)
#include "tst_applemusicdirect.moc"
