#pragma once

#include "Platform/Cancellation.h"
#include "Platform/HttpTransport.h"
#include "Sonos/SonosModels.h"
#include "Sonos/SpeakerHosts.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

// Talks to Sonos speakers directly on the local network: UPnP SOAP over
// plain HTTP on port 1400, no account involved. Nothing here throws: every
// request that fails gives an absent result or false, and the caller decides
// what to tell the user. Requests run asynchronously on the calling thread's
// event loop; the transport is injected, the process-wide one by default.
class GuestHouse {
public:
    GuestHouse() = delete;

    using Transport = std::shared_ptr<HttpTransport>;
    // Player id -> host.
    using HostMap = QMap<QString, QString>;

    static inline const QString renderingControl = QStringLiteral("urn:schemas-upnp-org:service:RenderingControl:1");
    static inline const QString avTransport = QStringLiteral("urn:schemas-upnp-org:service:AVTransport:1");
    static inline const QString zoneGroupTopology = QStringLiteral("urn:schemas-upnp-org:service:ZoneGroupTopology:1");
    static inline const QString renderingControlPath = QStringLiteral("/MediaRenderer/RenderingControl/Control");
    static inline const QString avTransportPath = QStringLiteral("/MediaRenderer/AVTransport/Control");
    static inline const QString zoneGroupTopologyPath = QStringLiteral("/ZoneGroupTopology/Control");
    static inline const QString deviceDescriptionPath = QStringLiteral("/xml/device_description.xml");

    // The house as found on the local network.
    struct Snapshot {
        QList<SonosPlayer> players;
        QList<SonosGroup> groups;
        // Every identified speaker's address, and that of every visible
        // member whose Location names one.
        HostMap hosts;
        // Why the speaker lookup could not search, when it knows.
        std::optional<DiscoveryFailure> failure;

        bool operator==(const Snapshot &) const = default;
    };

    // One zone group of the zone group state.
    struct Room {
        QString id;
        QString name;
        QString coordinator;
        // The visible members (id, name) in document order.
        QList<std::pair<QString, QString>> members;
        HostMap hosts;

        bool operator==(const Room &) const = default;
    };

    // One zone group member.
    struct Member {
        QString id;
        QString name;
        bool hidden = false;
        std::optional<QString> host;

        bool operator==(const Member &) const = default;
    };

    // A speaker's identity from its device description.
    struct Identity {
        QString id;
        QString name;

        bool operator==(const Identity &) const = default;
    };

    // One now-playing reading of a room's coordinator.
    struct Now {
        QString title;
        QString artist;
        qint64 positionMillis = 0;
        qint64 durationMillis = 0;
        bool playing = false;
        std::optional<qint64> volume;
        bool canSkip = false;
        bool canSkipBack = false;
        bool canSeek = false;

        bool operator==(const Now &) const = default;
    };

    // The trimmed text of the first element named `name` (matched literally
    // and case-sensitively; any start tag whose name begins with it opens a
    // match); absent when there is none or it holds only white space.
    // Entities are left as they are.
    static std::optional<QString> tag(const QString &name, const QString &xml);
    // A speaker time text ("h:mm:ss") in milliseconds; pieces that are no
    // number are skipped, no number at all gives 0.
    static qint64 millis(const QString &text);
    // A strict decimal integer: an optional sign and ASCII digits, nothing
    // else, within 64 bits.
    static std::optional<qint64> wholeNumber(const QString &text);
    // Escapes "&", "<", ">" and the double quote, in that order.
    static QString escape(const QString &text);

    // RenderingControl.
    static QCoro::Task<std::optional<qint64>> bass(QString host, Transport transport = HttpTransport::shared(), CancelToken cancel = {});
    static QCoro::Task<bool> setBass(QString host, qint64 bass, Transport transport = HttpTransport::shared(), CancelToken cancel = {});
    static QCoro::Task<std::optional<qint64>> volume(QString host, Transport transport = HttpTransport::shared(), CancelToken cancel = {});
    static QCoro::Task<bool> setVolume(QString host, qint64 volume, Transport transport = HttpTransport::shared(), CancelToken cancel = {});
    static QCoro::Task<bool> setMuted(QString host, bool muted, Transport transport = HttpTransport::shared(), CancelToken cancel = {});
    // Whether the speaker is muted; absent when it does not say.
    static QCoro::Task<std::optional<bool>> muted(QString host, Transport transport = HttpTransport::shared(), CancelToken cancel = {});

    // AVTransport.
    static QCoro::Task<bool> transport(QString action, QString host, Transport transport = HttpTransport::shared(), CancelToken cancel = {});
    static QCoro::Task<bool> seek(QString host, qint64 millis, Transport transport = HttpTransport::shared(), CancelToken cancel = {});
    static QCoro::Task<bool> playMode(QString host, bool shuffle, bool repeats, Transport transport = HttpTransport::shared(), CancelToken cancel = {});
    // Hands the coordination of the group at `host` to `coordinator`.
    static QCoro::Task<bool> delegate(QString coordinator, QString host, Transport transport = HttpTransport::shared(), CancelToken cancel = {});

    // Discovery and zone groups.
    static QCoro::Task<Snapshot> discover(SpeakerHostsLookup lookup = defaultSpeakerHosts(),
        Transport transport = HttpTransport::shared(), CancelToken cancel = {});
    static QCoro::Task<std::optional<Identity>> identity(QString host, Transport transport = HttpTransport::shared(), CancelToken cancel = {});
    // The device description text of the speaker at `host`; absent on any
    // failure, a description cut short included.
    static QCoro::Task<std::optional<QString>> deviceDescription(QString host,
        Transport transport = HttpTransport::shared(), CancelToken cancel = {});
    static QCoro::Task<std::optional<QList<Room>>> zoneGroups(QString host, Transport transport = HttpTransport::shared(), CancelToken cancel = {});
    static QList<Room> rooms(const QString &reply);
    // The same from the reply's bytes, which must be valid UTF-8.
    static QList<Room> rooms(const QByteArray &utf8Reply);
    // The rooms of a zone group reply as it came; absent unless it is UTF-8
    // and one whole XML document.
    static std::optional<QList<Room>> roomsOfReply(const QByteArray &reply);
    static QList<Member> members(const QString &inner);
    // Decodes the five entities in passes, at most three, each pass one scan
    // of the text; stops after a pass that changed nothing.
    static QString unescape(const QString &text);
    static Snapshot snapshot(const QList<Room> &rooms, HostMap hosts, const QMap<QString, QString> &names);
    // Whether the player coordinates a room of its own; absent when the
    // zone groups cannot be read or do not list it as a visible member.
    static QCoro::Task<std::optional<bool>> standaloneRoom(QString playerId, QString host,
        Transport transport = HttpTransport::shared(), CancelToken cancel = {});

    // Now playing, read from a room's coordinator; absent when the position
    // read gets no reply.
    static QCoro::Task<std::optional<Now>> nowPlaying(QString host, Transport transport = HttpTransport::shared(), CancelToken cancel = {});
    // The reading from the four reply bodies (an empty text for a read
    // without reply).
    static Now readNow(const QString &position, const QString &transportState, const QString &volumeReply,
        const QString &actionsReply);

private:
    friend struct SpeakerSOAP;
    friend struct LocalHouseConnection;

    static QString clock(qint64 millis);
    static QString unescapePasses(const QString &text, int passes);
    static QString envelope(const QString &action, const QString &service, const QString &inner);
    // Posts a request to port 1400 of the host; the reply body on a 2xx
    // status, absent on any failure.
    static QCoro::Task<std::optional<QString>> call(QString host, QString path, QString action, QString body,
        Transport transport, CancelToken cancel);
    // The same for a reply that is to be read: absent unless it is one whole
    // XML document.
    static QCoro::Task<std::optional<QString>> callForReading(QString host, QString path, QString action,
        QString body, Transport transport, CancelToken cancel);
    // The same, the reply body as it came.
    static QCoro::Task<std::optional<QByteArray>> callBytes(QString host, QString path, QString action,
        QString body, Transport transport, CancelToken cancel);
    // The device description's text as it came, not yet read.
    static QCoro::Task<std::optional<QString>> descriptionText(QString host, Transport transport, CancelToken cancel);
    static QCoro::Task<bool> command(QString host, QString service, QString path, QString action, QString inner,
        Transport transport, CancelToken cancel);
    static QCoro::Task<std::optional<qint64>> readInteger(QString host, QString action, QString inner, QString element,
        Transport transport, CancelToken cancel);
};

// Writers of complete speaker requests.
struct SpeakerSOAP {
    SpeakerSOAP() = delete;

    // A SetAVTransportURI request for `uri`, with DIDL-Lite metadata naming
    // `title`.
    static QString setURIEnvelope(const QString &uri, const QString &title);
};
