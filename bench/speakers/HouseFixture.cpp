/*
 * Builds the XML that a made-up house of speakers answers with: one large topology document and
 * the SOAP replies around it. The private helpers work bottom up: a speaker gets its id and
 * address, attributes() writes it out, the single, pair and theatre builders turn speakers into
 * members, and group() wraps members under a coordinator it reads back from their text. Ids,
 * addresses and group numbers come from running counters, so they depend on the order of the
 * calls; zoneGroupState() therefore builds the document once and keeps it. soapReply() wraps named
 * values in an envelope and adds one level of escaping to them.
 */
#include "HouseFixture.h"

#include <QList>
#include <QStringList>

namespace {

const QString avTransport = QStringLiteral("urn:schemas-upnp-org:service:AVTransport:1");
const QString renderingControl = QStringLiteral("urn:schemas-upnp-org:service:RenderingControl:1");

// Adds exactly one level of escaping. Text that is escaped already gains another, so &amp; becomes
// &amp;amp;, which is what a document carried as text inside another needs.
QString escaped(QString text)
{
    // The ampersand goes first. Later on it would also catch the ampersands that the other
    // replacements bring in, and a less-than sign would end up as &amp;lt;.
    text.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    text.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    text.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    text.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    text.replace(QLatin1Char('\''), QStringLiteral("&apos;"));
    return text;
}

// The last part of the next speaker's address. The 32 speakers of the house take 20 to 51.
int nextAddress = 20;

struct Speaker {
    QString id;
    QString room;
    QString host;
};

// Each call makes a new speaker and moves both counters on, so a speaker used twice has to be kept
// in a variable. The seventh one made, with model B8E93758, gets the id
// RINCON_B8E9375800000701400: model, serial padded to six digits, fixed ending.
Speaker speaker(const QString &model, const QString &room)
{
    static int serial = 0;
    ++serial;
    const QString id = QStringLiteral("RINCON_%1%2%3").arg(model, QString::number(serial).rightJustified(6, '0'),
        QStringLiteral("01400"));
    return Speaker{id, room, QStringLiteral("192.168.1.%1").arg(nextAddress++)};
}

// The attributes a speaker writes for itself, as current firmware does.
QString attributes(const Speaker &s, bool invisible, const QString &extra)
{
    return QStringLiteral("UUID=\"%1\" Location=\"http://%2:1400/xml/device_description.xml\" ZoneName=\"%3\" "
                          "Icon=\"x-rincon-roomicon:living\" Configuration=\"1\"%4 SoftwareVersion=\"79.1-56030\" "
                          "SWGen=\"2\" MinCompatibleVersion=\"78.0-00000\" LegacyCompatibleVersion=\"58.0-00000\" "
                          "BootSeq=\"%5\" TVConfigurationError=\"0\" HdmiCecAvailable=\"0\" WirelessMode=\"0\" "
                          "WirelessLeafOnly=\"0\" ChannelFreq=\"2437\" BehindWifiExtender=\"0\" WifiEnabled=\"1\" "
                          "EthLink=\"0\" Orientation=\"0\" RoomCalibrationState=\"4\" SecureRegState=\"3\" "
                          "VoiceConfigState=\"0\" MicEnabled=\"0\" AirPlayEnabled=\"1\" IdleState=\"1\" "
                          "MoreInfo=\"\" SSLPort=\"1443\" HHSSLPort=\"1843\"%6")
        .arg(s.id, s.host, escaped(s.room), invisible ? QStringLiteral(" Invisible=\"1\"") : QString(),
            QString::number(100 + s.host.section('.', 3).toInt()), extra);
}

QString single(const QString &room)
{
    return QStringLiteral("<ZoneGroupMember ") + attributes(speaker(QStringLiteral("B8E93758"), room), false, QString())
        + QStringLiteral("/>");
}

// Both halves carry the same map, which names both ids, and only the left one is visible. The left
// is written first, so it becomes the coordinator when the pair opens a group.
QString stereoPair(const QString &room)
{
    const Speaker left = speaker(QStringLiteral("48A6B820"), room);
    const Speaker right = speaker(QStringLiteral("48A6B821"), room);
    const QString map = QStringLiteral(" ChannelMapSet=\"%1:LF,LF;%2:RF,RF\"").arg(left.id, right.id);
    return QStringLiteral("<ZoneGroupMember ") + attributes(left, false, map) + QStringLiteral("/><ZoneGroupMember ")
        + attributes(right, true, map) + QStringLiteral("/>");
}

// The bar is the one visible member and the other three sit inside its element as satellites,
// unlike a stereo pair, whose halves stand side by side. The four share one map, so their ids must
// exist before any of them is written out.
QString homeTheatre(const QString &room)
{
    const Speaker bar = speaker(QStringLiteral("F0F6C1A2"), room);
    const Speaker sub = speaker(QStringLiteral("F0F6C1B3"), room);
    const Speaker left = speaker(QStringLiteral("F0F6C1C4"), room);
    const Speaker right = speaker(QStringLiteral("F0F6C1D5"), room);
    const QString map = QStringLiteral(" HTSatChanMapSet=\"%1:LF,RF;%2:SW;%3:LR;%4:RR\"")
                            .arg(bar.id, sub.id, left.id, right.id);
    QString xml = QStringLiteral("<ZoneGroupMember ") + attributes(bar, false, map) + QStringLiteral(">");
    for (const Speaker &satellite : {sub, left, right})
        xml += QStringLiteral("<Satellite ") + attributes(satellite, true, map) + QStringLiteral("/>");
    return xml + QStringLiteral("</ZoneGroupMember>");
}

// The members must hold at least one speaker, and the one meant to coordinate must come first in
// the text.
QString group(const QString &members)
{
    // The coordinator is the first member's id.
    const qsizetype at = members.indexOf(QStringLiteral("UUID=\"")) + 6;
    // The search position is already past the six characters of the marker, so the id runs up to
    // the next quote. Ids are built from letters, digits and an underscore, so nothing in them
    // needs unescaping.
    const QString coordinator = members.mid(at, members.indexOf(QLatin1Char('"'), at) - at);
    // Raised before use, so the first group gets 101. The members are joined on after the arg()
    // calls, and a percent sign in a room name is therefore not taken for a place marker.
    static int serial = 100;
    return QStringLiteral("<ZoneGroup Coordinator=\"%1\" ID=\"%1:%2\">").arg(coordinator).arg(++serial) + members
        + QStringLiteral("</ZoneGroup>");
}

} // namespace

QString HouseFixture::zoneGroupState()
{
    // Built on the first call only. A second build would go on counting and give the same rooms
    // other ids and addresses.
    static const QString document = [] {
        // Three theatres of four, five pairs, nine single rooms and the bridge make 12 + 10 + 9 +
        // 1 = 32, which speakerCount in the header repeats by hand. The groups number 14 with the
        // bridge's, and the benchmark expects to read 13 rooms, so a change here has to be carried
        // over to both.
        QStringList groups;
        // Multi-room groups.
        groups << group(stereoPair(QStringLiteral("Kitchen")) + single(QStringLiteral("Dining Room"))
                        + homeTheatre(QStringLiteral("Living Room")));
        // C++ does not fix which side of a plus is worked out first, so which builder takes the
        // lower serials is open. The order of the members in the text is fixed, and with it the
        // coordinator.
        groups << group(stereoPair(QStringLiteral("Office")) + single(QStringLiteral("Study")));
        groups << group(stereoPair(QStringLiteral("Mom & Dad")) + single(QStringLiteral("Bathroom")));
        // Rooms on their own.
        groups << group(homeTheatre(QStringLiteral("Den")));
        groups << group(homeTheatre(QStringLiteral("Media Room")));
        groups << group(stereoPair(QStringLiteral("Kids' Room")));
        groups << group(stereoPair(QStringLiteral("Patio")));
        for (const char *room : {"Hall", "Garage", "Nursery", "Library", "Gym", "Porch"})
            groups << group(single(QString::fromLatin1(room)));
        // The bridge is marked invisible and stands in a group of its own, which makes that group
        // the one without a visible member.
        const Speaker bridge = speaker(QStringLiteral("000E58B0"), QStringLiteral("BRIDGE"));
        groups << group(QStringLiteral("<ZoneGroupMember ")
            + attributes(bridge, true, QStringLiteral(" IsZoneBridge=\"1\"")) + QStringLiteral("/>"));
        return QStringLiteral("<ZoneGroupState><ZoneGroups>") + groups.join(QString())
            + QStringLiteral("</ZoneGroups><VanishedDevices></VanishedDevices></ZoneGroupState>");
    }();
    return document;
}

// Values are written in list order and escaped; the service, the action and the value names go in
// as they are and must be valid in XML already. An empty list gives a response element with
// nothing in it, as the SetVolume reply has.
QString HouseFixture::soapReply(const QString &service, const QString &action, const QList<std::pair<QString, QString>> &values)
{
    QString inner;
    for (const auto &value : values)
        inner += QLatin1Char('<') + value.first + QLatin1Char('>') + escaped(value.second) + QStringLiteral("</")
            + value.first + QLatin1Char('>');
    return QStringLiteral("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                          "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:")
        + action + QStringLiteral("Response xmlns:u=\"") + service + QStringLiteral("\">") + inner + QStringLiteral("</u:")
        + action + QStringLiteral("Response></s:Body></s:Envelope>");
}

QString HouseFixture::zoneGroupStateReply()
{
    // The room "Mom & Dad" is escaped once inside the document and again here, so the reply holds
    // Mom &amp;amp; Dad and a reader has two levels to undo.
    return soapReply(QStringLiteral("urn:schemas-upnp-org:service:ZoneGroupTopology:1"),
        QStringLiteral("GetZoneGroupState"), {{QStringLiteral("ZoneGroupState"), zoneGroupState()}});
}

QString HouseFixture::positionInfoReply()
{
    // A document in its own right, so its ampersands are already escaped once here and soapReply()
    // adds the second level. The benchmark compares the artist it reads with the creator given
    // here.
    const QString metadata = QStringLiteral(
        "<DIDL-Lite xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
        "xmlns:r=\"urn:schemas-rinconnetworks-com:metadata-1-0/\" xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\">"
        "<item id=\"-1\" parentID=\"-1\" restricted=\"true\"><res protocolInfo=\"sonos.com-http:*:audio/mp4:*\" "
        "duration=\"0:04:13\">x-sonos-http:song%3a1440841475.mp4?sid=204&amp;flags=8224&amp;sn=3</res>"
        "<r:streamContent></r:streamContent><upnp:albumArtURI>/getaa?s=1&amp;u=x-sonos-http%3asong%253a1440841475"
        ".mp4%3fsid%3d204%26flags%3d8224%26sn%3d3</upnp:albumArtURI><dc:title>Don&apos;t Stop Me Now &amp; More"
        "</dc:title><upnp:class>object.item.audioItem.musicTrack</upnp:class><dc:creator>Queen</dc:creator>"
        "<upnp:album>Jazz (2011 Remaster)</upnp:album></item></DIDL-Lite>");
    // TrackURI is a plain value and not XML, so its ampersands stand bare here and are escaped
    // once, while the same address inside the metadata ends up escaped twice.
    return soapReply(avTransport, QStringLiteral("GetPositionInfo"),
        {{QStringLiteral("Track"), QStringLiteral("3")}, {QStringLiteral("TrackDuration"), QStringLiteral("0:04:13")},
            {QStringLiteral("TrackMetaData"), metadata},
            {QStringLiteral("TrackURI"), QStringLiteral("x-sonos-http:song%3a1440841475.mp4?sid=204&flags=8224&sn=3")},
            {QStringLiteral("RelTime"), QStringLiteral("0:01:27")}, {QStringLiteral("AbsTime"), QStringLiteral("NOT_IMPLEMENTED")},
            {QStringLiteral("RelCount"), QStringLiteral("2147483647")}, {QStringLiteral("AbsCount"), QStringLiteral("2147483647")}});
}

QString HouseFixture::transportInfoReply()
{
    return soapReply(avTransport, QStringLiteral("GetTransportInfo"),
        {{QStringLiteral("CurrentTransportState"), QStringLiteral("PLAYING")},
            {QStringLiteral("CurrentTransportStatus"), QStringLiteral("OK")}, {QStringLiteral("CurrentSpeed"), QStringLiteral("1")}});
}

QString HouseFixture::volumeReply()
{
    return soapReply(renderingControl, QStringLiteral("GetVolume"), {{QStringLiteral("CurrentVolume"), QStringLiteral("23")}});
}

QString HouseFixture::transportActionsReply()
{
    return soapReply(avTransport, QStringLiteral("GetCurrentTransportActions"),
        {{QStringLiteral("Actions"), QStringLiteral("Set, Stop, Pause, Play, X_DLNA_SeekTime, Next, X_DLNA_SeekTrackNr, Previous")}});
}
