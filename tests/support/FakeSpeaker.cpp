/*
 * Imitates a speaker's HTTP control interface: it serves a device description and answers SOAP
 * calls from a changeable `state`. handle() parses a POST into a SoapCall, records it and checks
 * it before an override or defaultReply() answers. Calls that set a value change `state` and calls
 * that get one read it back, so a client sees the effect of what it sent. Queue edits also raise a
 * revision number, by which edits based on an old view of the queue are refused.
 */
#include "support/FakeSpeaker.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

const QString avTransport = QStringLiteral("urn:schemas-upnp-org:service:AVTransport:1");
const QString renderingControl = QStringLiteral("urn:schemas-upnp-org:service:RenderingControl:1");
const QString zoneGroupTopology = QStringLiteral("urn:schemas-upnp-org:service:ZoneGroupTopology:1");
const QString alarmClock = QStringLiteral("urn:schemas-upnp-org:service:AlarmClock:1");

// Maps a control path to the service type that calls on it must name. An empty result makes
// handle() answer 404.
QString serviceAt(const QString &path)
{
    if (path == QLatin1String("/MediaRenderer/AVTransport/Control"))
        return avTransport;
    if (path == QLatin1String("/MediaRenderer/RenderingControl/Control"))
        return renderingControl;
    if (path == QLatin1String("/ZoneGroupTopology/Control"))
        return zoneGroupTopology;
    // Answered by a FakeAlarmClock attached to the speaker.
    if (path == QLatin1String("/AlarmClock/Control"))
        return alarmClock;
    return QString();
}

// "h:mm:ss" as a speaker writes it.
QString timeText(qint64 millis)
{
    // Negative times count as zero and part seconds are dropped: 3,725,900 ms is 3725 s, written
    // "1:02:05".
    const qint64 seconds = std::max<qint64>(millis, 0) / 1000;
    return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
        static_cast<long long>((seconds % 3600) / 60), static_cast<long long>(seconds % 60));
}

// Folds the pieces from the left in base 60, so "1:02:05" gives 1, then 62, then 3725 seconds.
// Fewer pieces work as well: "2:05" is 125 seconds. A piece that is not a number counts as zero.
qint64 parseTime(const QString &text)
{
    qint64 total = 0;
    for (const QString &piece : text.split(QLatin1Char(':')))
        total = total * 60 + piece.toLongLong();
    return total * 1000;
}

// The DIDL-Lite documents of a space-separated metadata list.
QStringList splitMetadata(const QString &text)
{
    QStringList documents;
    // The documents contain spaces themselves, so the list cannot be split at spaces. The match is
    // lazy, to stop at the first closing tag instead of joining two documents, and the dot also
    // matches line breaks.
    static const QRegularExpression document(QStringLiteral("<DIDL-Lite\\b.*?</DIDL-Lite>"),
        QRegularExpression::DotMatchesEverythingOption);
    auto matches = document.globalMatch(text);
    while (matches.hasNext())
        documents.append(matches.next().captured(0));
    return documents;
}


} // namespace

// Tells an argument that was sent empty from one that was not sent; argument() returns empty text
// for both.
bool SoapCall::has(const QString &name) const
{
    return std::any_of(arguments.cbegin(), arguments.cend(), [&name](const auto &entry) { return entry.first == name; });
}

QString SoapCall::argument(const QString &name) const
{
    for (const auto &entry : arguments) {
        // When a name was sent twice, the first value wins.
        if (entry.first == name)
            return entry.second;
    }
    return QString();
}

// Keeps the order in which the arguments were sent, so a test can check that too.
QStringList SoapCall::argumentNames() const
{
    QStringList names;
    for (const auto &entry : arguments)
        names.append(entry.first);
    return names;
}

FakeSpeaker::FakeSpeaker(const QString &id, const QString &roomName, QObject *parent)
    : QObject(parent), m_server(std::make_unique<FakeHttpServer>())
{
    // Shared by all speakers in the process, so generated ids differ: the third speaker made gets
    // RINCON_000E58000003A01400. The count also rises for speakers that are given an id.
    static int made = 0;
    ++made;
    state.id = id.isEmpty() ? QStringLiteral("RINCON_000E58%1A01400").arg(made, 6, 10, QLatin1Char('0')) : id;
    if (!roomName.isEmpty())
        state.roomName = roomName;
    m_server->setHandler([this](const RecordedRequest &request) { return handle(request); });
}

FakeSpeaker::~FakeSpeaker() = default;

// The port is fixed because location() and comeBackOnline() name the same one.
bool FakeSpeaker::start() { return m_server->listenOnLoopback(1400); }

void FakeSpeaker::goOffline()
{
    // Skipped for a null address, so the host remembered for comeBackOnline() is not overwritten.
    if (m_server->address() != QHostAddress())
        m_offlineHost = host();
    // The new server starts without a handler, so it is installed again below. The recorded calls
    // and `state` belong to the speaker and survive the change.
    m_server.reset(new FakeHttpServer);
    m_server->setHandler([this](const RecordedRequest &request) { return handle(request); });
}

bool FakeSpeaker::comeBackOnline()
{
    // Returns to the remembered host, so a location handed out earlier is valid again. Fails when
    // no host was remembered.
    return !m_offlineHost.isEmpty() && m_server->listen(QHostAddress(m_offlineHost), 1400);
}

QString FakeSpeaker::host() const { return m_server->host(); }

QString FakeSpeaker::location() const
{
    return QStringLiteral("http://%1:1400/xml/device_description.xml").arg(host());
}

QStringList FakeSpeaker::actions() const
{
    QStringList names;
    for (const SoapCall &call : m_calls)
        names.append(call.action);
    return names;
}

QList<SoapCall> FakeSpeaker::callsOf(const QString &action) const
{
    QList<SoapCall> matching;
    for (const SoapCall &call : m_calls) {
        if (call.action == action)
            matching.append(call);
    }
    return matching;
}

void FakeSpeaker::overrideAction(const QString &action, std::function<ScriptedReply(const SoapCall &)> reply)
{
    // Keyed by the action name alone, whatever the service. A later override of the same action
    // replaces the earlier one.
    m_overrides.insert(action, std::move(reply));
}

void FakeSpeaker::reject(const QString &action, int errorCode, int status)
{
    // The fault replaces the default reply, so a rejected action leaves `state` unchanged.
    overrideAction(action, [errorCode, status](const SoapCall &) { return fault(errorCode, status); });
}

QString FakeSpeaker::escape(const QString &text)
{
    QString result = text;
    // The ampersand goes first. Done later, it would escape the entities made by the other
    // replacements, and "<" would end up as "&amp;lt;".
    result.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    result.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    result.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    result.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    return result;
}

ScriptedReply FakeSpeaker::soapReply(const QString &service, const QString &action,
    const QList<std::pair<QString, QString>> &values)
{
    QString inner;
    // Values are escaped but names are not. A value that is itself an XML document therefore
    // arrives as text, not as child elements of the reply.
    for (const auto &value : values)
        inner += QLatin1Char('<') + value.first + QLatin1Char('>') + escape(value.second) + QStringLiteral("</")
            + value.first + QLatin1Char('>');
    const QString body = QStringLiteral("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>")
        + QStringLiteral("<u:") + action + QStringLiteral("Response xmlns:u=\"") + service + QStringLiteral("\">")
        + inner + QStringLiteral("</u:") + action + QStringLiteral("Response></s:Body></s:Envelope>");
    return ScriptedReply::xml(body.toUtf8());
}

// `errorCode` goes into the fault's detail, while `status` is the HTTP status of the reply.
ScriptedReply FakeSpeaker::fault(int errorCode, int status)
{
    const QByteArray body = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                            "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><s:Fault>"
                            "<faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
                            "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>"
        + QByteArray::number(errorCode) + "</errorCode></UPnPError></detail></s:Fault></s:Body></s:Envelope>";
    return ScriptedReply::xml(body, status);
}

QString FakeSpeaker::memberXml(const QString &extraAttributes) const
{
    // All three texts are filled in by one arg() call, so a "%1" inside a room name is not taken
    // for a placeholder.
    QString xml = QStringLiteral("<ZoneGroupMember UUID=\"%1\" Location=\"%2\" ZoneName=\"%3\" SoftwareVersion=\"79.1-56030\"")
                      .arg(state.id, location(), escape(state.roomName));
    // Added as given, without escaping, so the caller must pass well-formed attributes.
    if (!extraAttributes.isEmpty())
        xml += QLatin1Char(' ') + extraAttributes;
    return xml + QStringLiteral("/>");
}

QString FakeSpeaker::topology(const QList<QList<const FakeSpeaker *>> &groups)
{
    QString xml = QStringLiteral("<ZoneGroupState><ZoneGroups>");
    int serial = 0;
    for (const auto &group : groups) {
        // An empty group has no first member to name as coordinator, and it uses up no serial
        // number.
        if (group.isEmpty())
            continue;
        // The first speaker of a group is its coordinator. The serial keeps group ids apart within
        // one document.
        xml += QStringLiteral("<ZoneGroup Coordinator=\"%1\" ID=\"%1:%2\">").arg(group.first()->id()).arg(++serial);
        for (const FakeSpeaker *speaker : group)
            xml += speaker->memberXml();
        xml += QStringLiteral("</ZoneGroup>");
    }
    return xml + QStringLiteral("</ZoneGroups><VanishedDevices></VanishedDevices></ZoneGroupState>");
}

void FakeSpeaker::shareTopology(const QList<FakeSpeaker *> &speakers, const QString &document)
{
    // Each speaker then reports the same document. Passing an empty one returns them to describing
    // themselves alone.
    for (FakeSpeaker *speaker : speakers)
        speaker->state.zoneGroupState = document;
}

QByteArray FakeSpeaker::describe() const
{
    // Sent unchanged, so a test can also serve a description that is broken or incomplete.
    if (state.deviceDescription)
        return *state.deviceDescription;
    const QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
        "<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><specVersion><major>1</major><minor>0</minor></specVersion>"
        "<device><deviceType>urn:schemas-upnp-org:device:ZonePlayer:1</deviceType>"
        "<friendlyName>%1 - %2 - %3</friendlyName><manufacturer>Sonos, Inc.</manufacturer>"
        "<modelName>%2</modelName><roomName>%4</roomName><UDN>uuid:%3</UDN>"
        "<deviceList><device><deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>"
        "<friendlyName>%4 - %2</friendlyName><UDN>uuid:%3_MR</UDN></device></deviceList>"
        "</device></root>\n")
                            .arg(host(), escape(state.modelName), state.id, escape(state.roomName));
    return xml.toUtf8();
}

QString FakeSpeaker::trackMetadata() const
{
    // Wins over the title and artist, even when it is set to empty text.
    if (state.trackMetaData)
        return *state.trackMetaData;
    // An album alone is not enough to produce metadata.
    if (state.title.isEmpty() && state.artist.isEmpty())
        return QString();
    const QString didl = QStringLiteral(
        "<DIDL-Lite xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
        "xmlns:r=\"urn:schemas-rinconnetworks-com:metadata-1-0/\" xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\">"
        "<item id=\"-1\" parentID=\"-1\" restricted=\"true\"><res protocolInfo=\"sonos.com-http:*:audio/mp4:*\">%1</res>"
        "<upnp:class>object.item.audioItem.musicTrack</upnp:class><dc:title>%2</dc:title><dc:creator>%3</dc:creator>"
        "<upnp:album>%4</upnp:album></item></DIDL-Lite>")
                             .arg(escape(state.currentURI), escape(state.title), escape(state.artist), escape(state.album));
    // The reply writer escapes it once more: the text arrives escaped.
    return didl;
}

int FakeSpeaker::tracksFor(const QString &uri) const
{
    // Lets one address stand for several queue tracks, as an album would; without a function each
    // address is one track.
    return state.tracksFor ? state.tracksFor(uri) : 1;
}

std::optional<ScriptedReply> FakeSpeaker::checkRevision(const SoapCall &call) const
{
    // No value means the edit may go on. At revision 5, "5" and "0" pass, while "4" or a missing
    // argument gets the fault.
    const QString update = call.argument(QStringLiteral("UpdateID"));
    if (update == QLatin1String("0") || update == QString::number(state.queueRevision))
        return std::nullopt;
    // The queue changed since the caller last saw it.
    return fault(1028);
}

ScriptedReply FakeSpeaker::handle(const RecordedRequest &request)
{
    if (request.method == "GET" && request.path == QLatin1String("/xml/device_description.xml")) {
        ScriptedReply reply = ScriptedReply::xml(describe(), state.descriptionStatus);
        // A 204 reply carries no content, so the body built above is dropped.
        if (state.descriptionStatus == 204)
            reply.body.clear();
        return reply;
    }
    const QString service = serviceAt(request.path);
    if (request.method != "POST" || service.isEmpty())
        return ScriptedReply::text("not found", 404);

    SoapCall call;
    call.path = request.path;
    call.soapAction = request.header("SOAPACTION").value_or(QByteArray());
    call.body = request.body;
    QXmlStreamReader reader(request.body);
    bool inBody = false;
    int depth = 0;
    // A parse error also ends this loop, since atEnd() is then true; hasError() tells the cases
    // apart afterwards.
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            ++depth;
            if (!inBody && reader.name() == QLatin1String("Body")) {
                inBody = true;
                // Depth restarts at the Body element, so the action is at depth 1 and its
                // arguments at depth 2. Anything before the body, such as a header, is passed
                // over.
                depth = 0;
            } else if (inBody && depth == 1) {
                call.action = reader.name().toString();
                call.service = reader.namespaceUri().toString();
            } else if (inBody && depth == 2) {
                const QString name = reader.qualifiedName().toString();
                // Reading the text also consumes the argument's end tag, so the branch for end
                // elements does not see it. Without the decrement below, the next argument would
                // be at depth 3 and be missed.
                call.arguments.append({name, reader.readElementText(QXmlStreamReader::IncludeChildElements)});
                --depth;
            }
        } else if (reader.isEndElement()) {
            --depth;
        }
    }
    const bool wellFormed = !reader.hasError() && !call.action.isEmpty();
    // Recorded before the checks, so tests also see calls that are refused as malformed or
    // misaddressed.
    m_calls.append(call);
    // Runs before the reply is made, so a change it makes to `state` already shows in this reply.
    if (onCall)
        onCall(call);
    if (!wellFormed)
        return fault(402);
    QByteArray expectedAction = (call.service + QLatin1Char('#') + call.action).toUtf8();
    QByteArray sentAction = call.soapAction;
    // Strips one pair of enclosing quotes. The size check keeps a single quote character from
    // counting as both ends.
    if (sentAction.size() >= 2 && sentAction.startsWith('"') && sentAction.endsWith('"'))
        sentAction = sentAction.mid(1, sentAction.size() - 2);
    // The service named in the body must fit the path, and the header must name the same service
    // and action as the body. Overrides come after this, so they do not run for a misaddressed
    // call.
    if (call.service != service || sentAction != expectedAction)
        return fault(401);
    if (m_overrides.contains(call.action))
        return m_overrides.value(call.action)(call);
    return defaultReply(call);
}

ScriptedReply FakeSpeaker::defaultReply(const SoapCall &call)
{
    const QString &action = call.action;
    // Reached when no override handles the alarm action; the speaker itself knows none.
    if (call.service == alarmClock)
        return fault(401);
    if (call.service == zoneGroupTopology) {
        if (action == QLatin1String("GetZoneGroupState")) {
            // With no shared document the speaker reports a single group that holds just itself.
            const QString document = state.zoneGroupState.isEmpty() ? topology({{this}}) : state.zoneGroupState;
            return soapReply(zoneGroupTopology, action, {{QStringLiteral("ZoneGroupState"), document}});
        }
        return fault(401);
    }

    if (call.service == renderingControl) {
        if (action == QLatin1String("GetVolume"))
            return soapReply(renderingControl, action, {{QStringLiteral("CurrentVolume"), QString::number(state.volume)}});
        if (action == QLatin1String("SetVolume")) {
            // Stored without a range check; text that is not a number becomes 0.
            state.volume = call.argument(QStringLiteral("DesiredVolume")).toLongLong();
            return soapReply(renderingControl, action, {});
        }
        if (action == QLatin1String("GetMute"))
            return soapReply(renderingControl, action, {{QStringLiteral("CurrentMute"), state.muted ? "1" : "0"}});
        if (action == QLatin1String("SetMute")) {
            // Just the exact text "1" mutes; other text, "true" included, unmutes.
            state.muted = call.argument(QStringLiteral("DesiredMute")) == QLatin1String("1");
            return soapReply(renderingControl, action, {});
        }
        if (action == QLatin1String("GetBass"))
            return soapReply(renderingControl, action, {{QStringLiteral("CurrentBass"), QString::number(state.bass)}});
        if (action == QLatin1String("SetBass")) {
            state.bass = call.argument(QStringLiteral("DesiredBass")).toLongLong();
            return soapReply(renderingControl, action, {});
        }
        return fault(401);
    }

    // AVTransport.
    if (action == QLatin1String("GetPositionInfo")) {
        // The times come straight from `state`. Playing does not advance them, so a test moves the
        // position itself.
        return soapReply(avTransport, action,
            {{QStringLiteral("Track"), QString::number(state.track)},
                {QStringLiteral("TrackDuration"), timeText(state.durationMillis)},
                {QStringLiteral("TrackMetaData"), trackMetadata()},
                {QStringLiteral("TrackURI"), state.currentURI},
                {QStringLiteral("RelTime"), timeText(state.positionMillis)},
                {QStringLiteral("AbsTime"), QStringLiteral("NOT_IMPLEMENTED")},
                {QStringLiteral("RelCount"), QStringLiteral("2147483647")},
                {QStringLiteral("AbsCount"), QStringLiteral("2147483647")}});
    }
    if (action == QLatin1String("GetTransportInfo")) {
        return soapReply(avTransport, action,
            {{QStringLiteral("CurrentTransportState"), state.transportState},
                {QStringLiteral("CurrentTransportStatus"), QStringLiteral("OK")},
                {QStringLiteral("CurrentSpeed"), QStringLiteral("1")}});
    }
    if (action == QLatin1String("GetCurrentTransportActions"))
        return soapReply(avTransport, action, {{QStringLiteral("Actions"), state.transportActions}});
    if (action == QLatin1String("Play")) {
        // Accepted from any state, even with an empty queue or no address set.
        state.transportState = QStringLiteral("PLAYING");
        return soapReply(avTransport, action, {});
    }
    if (action == QLatin1String("Pause")) {
        state.transportState = QStringLiteral("PAUSED_PLAYBACK");
        return soapReply(avTransport, action, {});
    }
    if (action == QLatin1String("Stop")) {
        state.transportState = QStringLiteral("STOPPED");
        return soapReply(avTransport, action, {});
    }
    if (action == QLatin1String("Next") || action == QLatin1String("Previous")) {
        // Previous stops at 0, but Next is not limited by the queue length.
        state.track = std::max(0, state.track + (action == QLatin1String("Next") ? 1 : -1));
        state.positionMillis = 0;
        return soapReply(avTransport, action, {});
    }
    if (action == QLatin1String("Seek")) {
        const QString unit = call.argument(QStringLiteral("Unit"));
        const QString target = call.argument(QStringLiteral("Target"));
        // A target of "0:01:30" sets 90,000 ms. A track number is not checked against the queue,
        // and an unknown unit is refused without changing anything.
        if (unit == QLatin1String("REL_TIME"))
            state.positionMillis = parseTime(target);
        else if (unit == QLatin1String("TRACK_NR"))
            state.track = target.toInt();
        else
            return fault(402);
        return soapReply(avTransport, action, {});
    }
    if (action == QLatin1String("SetPlayMode")) {
        state.playMode = call.argument(QStringLiteral("NewPlayMode"));
        return soapReply(avTransport, action, {});
    }
    if (action == QLatin1String("SetAVTransportURI")) {
        // Neither the transport state nor the queue changes here; a client has to send Play
        // separately.
        state.currentURI = call.argument(QStringLiteral("CurrentURI"));
        state.currentURIMetaData = call.argument(QStringLiteral("CurrentURIMetaData"));
        return soapReply(avTransport, action, {});
    }
    if (action == QLatin1String("BecomeCoordinatorOfStandaloneGroup")
        || action == QLatin1String("DelegateGroupCoordinationTo")) {
        // Acknowledged without regrouping. A test that expects a new grouping sets it through
        // shareTopology().
        return soapReply(avTransport, action, {});
    }
    if (action == QLatin1String("AddMultipleURIsToQueue")) {
        // Checked before anything is changed, so a refused call leaves the queue and its revision
        // as they were.
        if (auto stale = checkRevision(call))
            return *stale;
        const QStringList uris = call.argument(QStringLiteral("EnqueuedURIs")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QStringList metadata = splitMetadata(call.argument(QStringLiteral("EnqueuedURIsMetaData")));
        // The count is compared as text, so it must be written plainly: "2" for two addresses, not
        // "02".
        if (uris.isEmpty() || call.argument(QStringLiteral("NumberOfURIs")) != QString::number(uris.size()))
            return fault(402);
        const int desired = call.argument(QStringLiteral("DesiredFirstTrackNumberEnqueued")).toInt();
        // Turns the 1-based position into a list index. With five tracks queued, 3 gives index 2
        // and 6 gives index 5, the end; 0 and 7 are out of range and also append.
        int at = (desired <= 0 || desired > state.queue.size() + 1) ? int(state.queue.size()) : desired - 1;
        // Kept before `at` moves on, because the reply names the 1-based place of the first new
        // track.
        const int first = at + 1;
        int added = 0;
        for (int i = 0; i < uris.size(); ++i) {
            const int tracks = tracksFor(uris[i]);
            for (int t = 0; t < tracks; ++t) {
                // Advancing `at` keeps the new tracks in the order sent. An address standing for
                // three tracks is queued with "#1" to "#3" added, a single one unchanged. Metadata
                // is paired by position and is empty when the list is shorter.
                state.queue.insert(at++, {tracks == 1 ? uris[i] : uris[i] + QStringLiteral("#%1").arg(t + 1),
                                             metadata.value(i)});
                ++added;
            }
        }
        // Raised once per call, however many tracks were added. The reply returns it, so the
        // caller can use it for its next edit.
        ++state.queueRevision;
        return soapReply(avTransport, action,
            {{QStringLiteral("FirstTrackNumberEnqueued"), QString::number(first)},
                {QStringLiteral("NumTracksAdded"), QString::number(added)},
                {QStringLiteral("NewQueueLength"), QString::number(state.queue.size())},
                {QStringLiteral("NewUpdateID"), QString::number(state.queueRevision)}});
    }
    if (action == QLatin1String("RemoveTrackRangeFromQueue")) {
        if (auto stale = checkRevision(call))
            return *stale;
        const int start = call.argument(QStringLiteral("StartingIndex")).toInt();
        const int count = call.argument(QStringLiteral("NumberOfTracks")).toInt();
        // With five tracks, start 4 and count 2 reach 5 and pass, while count 3 reaches 6 and is
        // refused. A count of zero passes and still raises the revision.
        if (start < 1 || count < 0 || start - 1 + count > state.queue.size())
            return fault(402);
        state.queue.remove(start - 1, count);
        ++state.queueRevision;
        return soapReply(avTransport, action, {{QStringLiteral("NewUpdateID"), QString::number(state.queueRevision)}});
    }
    if (action == QLatin1String("RemoveAllTracksFromQueue")) {
        // Clearing does not look at an UpdateID, so it works from any revision, but it makes older
        // ones stale for the other edits.
        state.queue.clear();
        ++state.queueRevision;
        return soapReply(avTransport, action, {});
    }
    // Actions not handled above get the same fault as in the other services.
    return fault(401);
}
