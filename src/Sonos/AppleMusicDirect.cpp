/*
 * Loads Apple Music items into the queue of a Sonos speaker with SOAP calls to its AVTransport
 * service. play() starts load(), which turns the identities into URIs with metadata and adds the
 * first entry alone; for play and shuffle it then clears the old tracks, starts playback and adds
 * the rest in batches. Later queue changes name the update id that revision() takes from an
 * earlier reply, so the calls must run strictly in order. load() sends through command() and the
 * replaceable Send function, for which live() supplies request(). Refused or unclear replies are
 * thrown as Failure.
 */
#include "Sonos/AppleMusicDirect.h"

#include "Platform/Tasks.h"
#include "Sonos/GuestHouse.h"
#include "Sonos/ReplyDocument.h"
#include "Sonos/SpeakerAddress.h"

#include <QRandomGenerator>

#include <limits>

using namespace std::chrono_literals;

namespace {

// Used twice in a request, as the namespace of the action and in the SOAPACTION header, which have
// to name the same service.
const QString avTransport = QStringLiteral("urn:schemas-upnp-org:service:AVTransport:1");
const QString controlPath = QStringLiteral("/MediaRenderer/AVTransport/Control");
// The descriptor speakers accept for Apple Music items.
const QString appleMusicDescriptor = QStringLiteral("SA_RINCON52231_X_#Svc52231-0-Token");
// Upper limit for one add after the first entry: 40 songs go out as 1, 16, 16 and 7.
constexpr int batchSize = 16;

// How one kind of item is written: uriPrefix precedes the item id in the URI, didlPrefix precedes
// it in the id attribute of the metadata, and didlClass becomes its upnp:class.
struct Kind {
    const char *name;
    const char *uriPrefix;
    const char *didlPrefix;
    const char *didlClass;
};
// A kind that is not listed here is refused by resource(). Songs have no URI prefix, so their URI
// is the bare item id.
constexpr Kind kinds[] = {
    {"song", "", "10032020", "object.item.audioItem.musicTrack"},
    {"album", "x-rincon-cpcontainer:1004206c", "00040000", "object.container.album.musicAlbum"},
    {"playlist", "x-rincon-cpcontainer:1006206c", "1006206c", "object.container.playlistContainer"},
};

// The whole number in `element` of a reply, or absent.
std::optional<qint64> number(const QString &element, const QString &reply)
{
    const std::optional<QString> text = GuestHouse::tag(element, reply);
    if (!text)
        return std::nullopt;
    return GuestHouse::wholeNumber(*text);
}

// Joins one member of each resource with spaces, the form the list arguments of
// AddMultipleURIsToQueue take. Called once for the URIs and once for the metadata, it keeps both
// lists in the same order.
QString joined(const QList<AppleMusicDirect::Resource> &batch, QString AppleMusicDirect::Resource::*member)
{
    QStringList parts;
    for (const auto &resource : batch)
        parts.append(resource.*member);
    return parts.join(QLatin1Char(' '));
}

} // namespace

// description() reads the kind and the code, so both members have to be initialised before m_what
// is made from it.
AppleMusicDirect::Failure::Failure(Kind kind, QString code)
    : m_kind(kind), m_code(std::move(code)), m_what(description().toUtf8())
{
}

QString AppleMusicDirect::Failure::description() const
{
    switch (m_kind) {
    // The code is either the speaker's errorCode or an HTTP status, since request() reports both
    // as rejected.
    case Kind::Rejected:
        if (m_code == QLatin1String("1028"))
            return QStringLiteral("The Sonos queue changed while songs were being added. Queued music will keep "
                                  "playing; try the selection again to replace it.");
        return QStringLiteral("Sonos couldn\u2019t load this Apple Music item (") + m_code
            + QStringLiteral("). Check that Apple Music is connected in the Sonos app and the item is available in "
                             "your account.");
    case Kind::Unsupported:
        return QStringLiteral("This item has no playable Apple Music catalog link. Uploaded files and some private "
                              "collections aren\u2019t available to Sonos.");
    case Kind::Network:
        return QStringLiteral("Sonos is unreachable on this local network. If a VPN is active, enable its approved "
                              "local-network access. Also make sure the Avahi daemon is running and your firewall "
                              "lets mDNS (UDP 5353) and the speakers\u2019 port 1400 through.");
    case Kind::InvalidResponse:
        return QStringLiteral("Sonos didn\u2019t confirm the queue update. Refresh the room before trying again.");
    }
    return {};
}

AppleMusicDirect::AppleMusicDirect(Send send, RandomIndex random) : m_send(std::move(send)), m_random(std::move(random))
{
}

// Passes no cancel token on, in keeping with command(), which lets an action that has started run
// to its end.
AppleMusicDirect::Send AppleMusicDirect::live(std::shared_ptr<HttpTransport> transport)
{
    return [transport](QString host, QString action, Fields fields) {
        return request(std::move(host), std::move(action), std::move(fields), transport);
    };
}

// Gives a number from 0 up to but not including `bound`, the range the shuffle in load() relies
// on.
AppleMusicDirect::RandomIndex AppleMusicDirect::systemRandom()
{
    return [](quint64 bound) { return QRandomGenerator::system()->bounded(bound); };
}

// Sends one SOAP action and gives the text of the reply. Throws a network failure without a usable
// address or an answer, a rejection with the speaker's code or the HTTP status, and an invalid
// response when a successful reply is cut short.
QCoro::Task<QString> AppleMusicDirect::request(QString host, QString action, Fields fields,
    std::shared_ptr<HttpTransport> transport, CancelToken cancel)
{
    const std::optional<QUrl> url = SpeakerAddress::url(host, controlPath);
    if (!url)
        throw Failure::network();

    QString arguments = QStringLiteral("<InstanceID>0</InstanceID>");
    // Values are escaped because the metadata is itself XML and has to arrive as text inside its
    // element. Field names are written as given.
    for (const auto &field : fields)
        arguments += QLatin1Char('<') + field.first + QLatin1Char('>') + GuestHouse::escape(field.second)
            + QStringLiteral("</") + field.first + QLatin1Char('>');
    const QString body = QStringLiteral("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>")
        + QStringLiteral("<u:") + action + QStringLiteral(" xmlns:u=\"") + avTransport + QStringLiteral("\">")
        + arguments + QStringLiteral("</u:") + action + QStringLiteral("></s:Body></s:Envelope>");

    HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.body = body.toUtf8();
    // An add carries up to 16 items with their metadata and gets 60 seconds, the other actions 10.
    request.timeout = action == QLatin1String("AddMultipleURIsToQueue") ? 60s : 10s;
    request.maxBodyBytes = SpeakerAddress::maxReplyBytes;
    request.followRedirects = false;
    request.cancel = cancel;
    request.setHeader("Content-Type", "text/xml; charset=utf-8");
    // The quotes are part of the header value, and the action after the # has to match the element
    // in the body.
    request.setHeader("SOAPACTION", '"' + (avTransport + QLatin1Char('#') + action).toUtf8() + '"');

    const std::optional<HttpResponse> response = co_await SpeakerAddress::send(*transport, request);
    if (!response)
        throw Failure::network();

    const QString text = QString::fromUtf8(response->body);
    const std::optional<QString> errorCode = GuestHouse::tag(QStringLiteral("errorCode"), text);
    // Status 200 alone is not enough: a reply that carries an errorCode is a refusal whatever its
    // status.
    if (response->status == 200 && !errorCode) {
        // A reply cut short confirms nothing: what the queue now holds is unknown.
        if (!ReplyDocument::isWhole(text))
            throw Failure::invalidResponse();
        co_return text;
    }
    // The speaker's own code takes precedence over the status: a 500 with errorCode 701 is
    // reported as 701, a 500 without one as 500.
    if (errorCode)
        throw Failure::rejected(*errorCode);
    throw Failure::rejected(QString::number(response->status));
}

// Builds the URI and metadata for one item, and throws unsupported if it has no playable catalog
// id or its kind is not in `kinds`. A song with catalog id 123 gets the URI `song%3a123` and the
// metadata id `10032020song%3a123`; an album with that id gets the URI
// `x-rincon-cpcontainer:1004206calbum%3a123`.
AppleMusicDirect::Resource AppleMusicDirect::resource(const AppleSonosIdentity &identity)
{
    const std::optional<QString> catalogID = identity.playableCatalogID();
    if (!catalogID)
        throw Failure::unsupported();
    const Kind *kind = nullptr;
    for (const Kind &candidate : kinds) {
        if (identity.kind == QLatin1String(candidate.name))
            kind = &candidate;
    }
    if (!kind)
        throw Failure::unsupported();
    // %3a is an escaped colon and stays in that form in both the URI and the metadata.
    const QString itemID = identity.kind + QStringLiteral("%3a") + *catalogID;
    Resource resource;
    resource.uri = QLatin1String(kind->uriPrefix) + itemID;
    // The title is escaped here for the metadata document, and request() escapes that whole
    // document again for the SOAP body. An ampersand in a title is thus escaped twice on the wire,
    // as each layer needs.
    resource.metadata = QStringLiteral("<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
                                       "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                                       "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">")
        + QStringLiteral("<item id=\"") + QLatin1String(kind->didlPrefix) + itemID
        + QStringLiteral("\" parentID=\"-1\" restricted=\"true\"><dc:title>") + GuestHouse::escape(identity.title)
        + QStringLiteral("</dc:title><upnp:class>") + QLatin1String(kind->didlClass)
        + QStringLiteral("</upnp:class><desc id=\"cdudn\" nameSpace=\"urn:schemas-rinconnetworks-com:metadata-1-0/\">")
        + appleMusicDescriptor + QStringLiteral("</desc></item></DIDL-Lite>");
    return resource;
}

// Takes the queue's update id from a reply, to be sent as UpdateID with the next change. Accepts
// an optional plus sign and up to ten ASCII digits with a value from 1 to 4294967295. Anything
// else, 0 and a missing element included, throws an invalid response.
QString AppleMusicDirect::revision(const QString &reply)
{
    const std::optional<QString> text = GuestHouse::tag(QStringLiteral("NewUpdateID"), reply);
    if (!text)
        throw Failure::invalidResponse();
    QStringView digits(*text);
    if (digits.startsWith(QLatin1Char('+')))
        digits = digits.mid(1);
    // Ten digits are enough for the largest 32-bit number and cannot overflow the qint64 below.
    if (digits.isEmpty() || digits.size() > 10)
        throw Failure::invalidResponse();
    // toLongLong() on its own would also take a minus sign.
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            throw Failure::invalidResponse();
    }
    const qint64 value = digits.toLongLong();
    if (value == 0 || value > qint64(std::numeric_limits<quint32>::max()))
        throw Failure::invalidResponse();
    // The text goes back as received, including a plus sign, so the speaker gets its own spelling
    // again.
    return *text;
}

// Compares the UDN in the speaker's description with the wanted id: `RINCON_A` matches
// `uuid:RINCON_A` and nothing else. A missing description or UDN counts as no.
QCoro::Task<bool> AppleMusicDirect::isCoordinator(QString coordinatorId, QString host,
    std::shared_ptr<HttpTransport> transport, CancelToken cancel)
{
    const std::optional<QString> description = co_await GuestHouse::deviceDescription(host, transport, cancel);
    if (!description)
        co_return false;
    const std::optional<QString> udn = GuestHouse::tag(QStringLiteral("UDN"), *description);
    co_return udn && *udn == QStringLiteral("uuid:") + coordinatorId;
}

QCoro::Task<QString> AppleMusicDirect::command(Send send, QString host, QString action, Fields fields, CancelToken cancel)
{
    // Cancelled before this point, nothing is sent at all.
    cancel.throwIfCancelled();
    // A task of its own: once handed to the speaker, an action runs to its
    // end whatever happens to the caller.
    auto sending = startDetached([send, host, action, fields](CancelToken) { return send(host, action, fields); });
    const QString reply = co_await sending.result();
    // A cancel that arrived during the action surfaces here. The speaker has finished the action,
    // but the caller gets the exception instead of the reply.
    cancel.throwIfCancelled();
    co_return reply;
}

QCoro::Task<void> AppleMusicDirect::play(QList<AppleSonosIdentity> identities, QString host, QString coordinator,
    AppleMusicAction action, ProgressHandler progress, CancelToken cancel) const
{
    // A copy of this value: the load may outlive it.
    return load(*this, std::move(identities), std::move(host), std::move(coordinator), action, std::move(progress),
        std::move(cancel));
}

// The first entry is added and checked before the old tracks are removed, so a refused item leaves
// the old queue in place. With 40 songs and 5 old tracks the steps are: normal mode, add 1, remove
// tracks 1 to 5, select the queue, seek, play, then add 16, 16 and 7. For next and append the work
// ends after the first add.
QCoro::Task<void> AppleMusicDirect::load(AppleMusicDirect direct, QList<AppleSonosIdentity> identities, QString host,
    QString coordinator, AppleMusicAction action, ProgressHandler progress, CancelToken cancel)
{
    const bool replace = action == AppleMusicAction::play || action == AppleMusicAction::shuffle;
    const bool shuffle = action == AppleMusicAction::shuffle;

    // What may be loaded.
    if (identities.isEmpty())
        throw Failure::unsupported();
    // Several items must all be songs and must replace the queue. Albums and playlists, and items
    // for next or append, are taken one at a time.
    if (identities.size() > 1) {
        const bool songs = std::all_of(identities.cbegin(), identities.cend(),
            [](const AppleSonosIdentity &identity) { return identity.kind == QLatin1String("song"); });
        if (!songs || !replace)
            throw Failure::unsupported();
        if (shuffle) {
            // Fisher-Yates from the end: place i is swapped with a random place from 0 to i, hence
            // the bound i + 1. Three songs draw with bounds 3 and 2.
            for (qsizetype i = identities.size() - 1; i > 0; --i)
                identities.swapItemsAt(i, qsizetype(direct.m_random(quint64(i) + 1)));
        }
    }
    // All entries are built before the first call, so an unsupported item throws while the queue
    // is still untouched.
    QList<Resource> entries;
    for (const AppleSonosIdentity &identity : identities)
        entries.append(resource(identity));
    const qint64 total = entries.size();

    // Every awaited call below takes named locals only.
    auto send = [&direct, &host, &cancel](const QString &name, const Fields &fields) {
        return command(direct.m_send, host, name, fields, cancel);
    };
    const QString setPlayMode = QStringLiteral("SetPlayMode");
    const QString addToQueue = QStringLiteral("AddMultipleURIsToQueue");
    // Arguments for `count` entries starting at `from`. NumberOfURIs is counted from the batch
    // itself, so it agrees with the two lists. `position` is 0 where no particular place is asked
    // for.
    auto addFields = [&entries](qsizetype from, qsizetype count, const QString &revision, qint64 position, bool asNext) {
        const QList<Resource> batch = entries.mid(from, count);
        return Fields{{QStringLiteral("UpdateID"), revision},
            {QStringLiteral("NumberOfURIs"), QString::number(batch.size())},
            {QStringLiteral("EnqueuedURIs"), joined(batch, &Resource::uri)},
            {QStringLiteral("EnqueuedURIsMetaData"), joined(batch, &Resource::metadata)},
            {QStringLiteral("ContainerURI"), QString()}, {QStringLiteral("ContainerMetaData"), QString()},
            {QStringLiteral("DesiredFirstTrackNumberEnqueued"), QString::number(position)},
            {QStringLiteral("EnqueueAsNext"), asNext ? QStringLiteral("1") : QStringLiteral("0")}};
    };
    // Tracks confirmed so far over all adds. check() raises it and tests the queue length against
    // it, and the progress reports read it.
    qint64 queued = 0;
    // Checks one reply to AddMultipleURIsToQueue; gives its NumTracksAdded and
    // NewQueueLength.
    auto check = [&queued, total, replace](const QString &reply, qsizetype batch, bool first) {
        const std::optional<qint64> firstTrack = number(QStringLiteral("FirstTrackNumberEnqueued"), reply);
        const std::optional<qint64> added = number(QStringLiteral("NumTracksAdded"), reply);
        const std::optional<qint64> length = number(QStringLiteral("NewQueueLength"), reply);
        // The three numbers must be present and positive, and the queue cannot be shorter than
        // what was just added to it.
        if (!firstTrack || *firstTrack <= 0 || !added || *added <= 0 || !length || *length < *added)
            throw Failure::invalidResponse();
        // With several songs one entry is one track, so the counts must agree. A single album may
        // add any number, for instance 12.
        if (total > 1 && *added != batch)
            throw Failure::invalidResponse();
        // Once the old tracks are gone, the queue may hold just what this load has added; another
        // length means it was changed from elsewhere. After 17 tracks, a batch of 16 must give a
        // length of 33. The first add is exempt because old tracks may still be there.
        if (replace && !first && *length != queued + *added)
            throw Failure::invalidResponse();
        queued += *added;
        return std::make_pair(*added, *length);
    };

    // Opening.
    qint64 position = 0;
    if (replace) {
        // Shuffle is switched off before the queue is filled and set again later if it was asked
        // for.
        const Fields normal{{QStringLiteral("NewPlayMode"), QStringLiteral("NORMAL")}};
        co_await send(setPlayMode, normal);
    } else if (action == AppleMusicAction::next) {
        const QString getPosition = QStringLiteral("GetPositionInfo");
        const Fields none;
        const QString reply = co_await send(getPosition, none);
        const std::optional<qint64> track = number(QStringLiteral("Track"), reply);
        // The place after the current track: track 4 gives 5. The bound keeps the addition from
        // overflowing, and without a usable number the place is 1.
        position = (track && *track < std::numeric_limits<qint64>::max()) ? *track + 1 : 1;
    }

    // The first entry alone.
    cancel.throwIfCancelled();
    // No reply has supplied an update id yet, so this first add sends 0.
    const Fields firstFields = addFields(0, 1, QStringLiteral("0"), position, action == AppleMusicAction::next);
    const QString firstReply = co_await send(addToQueue, firstFields);
    const std::pair<qint64, qint64> first = check(firstReply, 1, true);
    // Next and append are complete here, as the check at the top lets them have just one item.
    if (!replace)
        co_return;

    QString revision;
    qsizetype index = 1;
    // The length after the add minus the tracks added is what the queue held before. A length of 6
    // after adding 1 means 5 old tracks, which are removed from place 1 on.
    const qint64 oldTracks = first.second - first.first;
    if (oldTracks > 0) {
        revision = AppleMusicDirect::revision(firstReply);
        const QString remove = QStringLiteral("RemoveTrackRangeFromQueue");
        const Fields range{{QStringLiteral("UpdateID"), revision}, {QStringLiteral("StartingIndex"), QStringLiteral("1")},
            {QStringLiteral("NumberOfTracks"), QString::number(oldTracks)}};
        const QString removed = co_await send(remove, range);
        // The removal changed the queue, so the next add needs the id from this reply rather than
        // the one before. With a single entry no add follows, and a reply without an id is then no
        // failure.
        if (index < entries.size())
            revision = AppleMusicDirect::revision(removed);
    } else if (index < entries.size()) {
        revision = AppleMusicDirect::revision(firstReply);
    }
    const QString setURI = QStringLiteral("SetAVTransportURI");
    // Points the player at its queue, named by the coordinator's id, as in
    // `x-rincon-queue:RINCON_A#0`. This has to precede Seek and Play, which act on whatever is
    // selected.
    const Fields queueURI{{QStringLiteral("CurrentURI"), QStringLiteral("x-rincon-queue:") + coordinator + QStringLiteral("#0")},
        {QStringLiteral("CurrentURIMetaData"), QString()}};
    co_await send(setURI, queueURI);
    // A single item is completely queued by now, so its final mode can be set before playback.
    // Several songs wait until the last batch is in.
    if (total == 1) {
        const Fields mode{{QStringLiteral("NewPlayMode"), shuffle ? QStringLiteral("SHUFFLE_NOREPEAT") : QStringLiteral("NORMAL")}};
        co_await send(setPlayMode, mode);
    }
    const QString seek = QStringLiteral("Seek");
    // Track numbers start at 1, and with the old tracks removed that is the first new one.
    const Fields firstTrack{{QStringLiteral("Unit"), QStringLiteral("TRACK_NR")}, {QStringLiteral("Target"), QStringLiteral("1")}};
    co_await send(seek, firstTrack);
    const QString playAction = QStringLiteral("Play");
    const Fields speed{{QStringLiteral("Speed"), QStringLiteral("1")}};
    co_await send(playAction, speed);
    // The first report comes once playback has been started; 40 songs give 1 of 40.
    if (progress) {
        const Progress report{queued, total};
        co_await progress(report);
    }

    // The rest, 16 at a time, while the first entry plays.
    while (index < entries.size()) {
        // A cancel between batches leaves the songs already queued where they are; nothing is
        // rolled back.
        cancel.throwIfCancelled();
        const qsizetype count = std::min<qsizetype>(batchSize, entries.size() - index);
        const Fields batchFields = addFields(index, count, revision, 0, false);
        const QString reply = co_await send(addToQueue, batchFields);
        // Throws before `index` moves on if the speaker took another number of songs than were
        // sent.
        check(reply, count, false);
        index += count;
        // Each add needs the id from the reply before it. After the last batch none is needed, so
        // none is demanded.
        if (index < entries.size())
            revision = AppleMusicDirect::revision(reply);
        if (progress) {
            const Progress report{queued, total};
            co_await progress(report);
        }
    }

    // load() has already mixed the songs itself, and the mode is set after the last add, when the
    // whole selection is in the queue.
    if (total > 1 && shuffle) {
        const Fields shuffled{{QStringLiteral("NewPlayMode"), QStringLiteral("SHUFFLE_NOREPEAT")}};
        co_await send(setPlayMode, shuffled);
    }
}
