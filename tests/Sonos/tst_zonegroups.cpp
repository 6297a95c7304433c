/*
 * Checks how zone group XML becomes rooms, how rooms are merged with separately found hosts and
 * names into a snapshot, and how a whole discovery runs against fake speakers. The parsing tests
 * flatten their results to text with the describe overloads and compare them with literal strings.
 * The discovery tests start speakers, script their answers, hand discover a finder that returns a
 * fixed host map, and then count the requests that arrived. One recording transport serves the
 * whole class, so it has to be reset before each test.
 */
#include "Sonos/GuestHouse.h"
#include "support/AsyncTest.h"
#include "support/FakeSpeaker.h"
#include "support/RecordingTransport.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

// The SOAPAction expected further down is this text followed by # and the action name.
const QString topologyService = QStringLiteral("urn:schemas-upnp-org:service:ZoneGroupTopology:1");

// A GetZoneGroupState reply as a speaker sends it: the document escaped once
// more inside the SOAP body.
QString reply(const QString &document)
{
    // The body arrives as UTF-8 bytes. Tests of the byte readers turn the returned string back
    // with toUtf8, so both kinds of reader see the same reply.
    return QString::fromUtf8(
        FakeSpeaker::soapReply(topologyService, "GetZoneGroupState", {{"ZoneGroupState", document}}).body);
}

// Writes one line per room: id, name, coordinator, members in list order, hosts in map order. A
// room without hosts ends in " | " with nothing after it, and an empty list gives an empty text,
// which the tables use for "no room".
QString describe(const QList<GuestHouse::Room> &rooms)
{
    QStringList lines;
    for (const auto &room : rooms) {
        QStringList members, hosts;
        for (const auto &member : room.members)
            members.append(member.first + '=' + member.second);
        for (auto it = room.hosts.cbegin(); it != room.hosts.cend(); ++it)
            hosts.append(it.key() + '@' + it.value());
        lines.append(room.id + " | " + room.name + " | " + room.coordinator + " | " + members.join(',') + " | "
            + hosts.join(','));
    }
    return lines.join('\n');
}

// Lists players, then groups, then hosts. A group with a playback state gets the word "state" at
// its end, so an expected text without that word also checks that no state was set.
QString describe(const GuestHouse::Snapshot &snapshot)
{
    QStringList lines;
    for (const auto &player : snapshot.players)
        lines.append("player " + player.id + '=' + player.name);
    for (const auto &group : snapshot.groups)
        lines.append("group " + group.id + '=' + group.name + " coordinator " + group.coordinatorId + " ["
            + group.playerIds.join(',') + ']' + (group.playbackState ? " state" : ""));
    for (auto it = snapshot.hosts.cbegin(); it != snapshot.hosts.cend(); ++it)
        lines.append("host " + it.key() + '@' + it.value());
    return lines.join('\n');
}

// Gives the URL form that the house below uses for its members, with the host as the part that
// varies.
QString location(const QString &host)
{
    return QStringLiteral("http://%1:1400/xml/device_description.xml").arg(host);
}

// A house as speakers describe it: a stereo pair, a home theatre with its
// satellites, a bridge, and two grouped rooms, one with an escaped name and
// one without a name.
const QString house = QStringLiteral(
    "<ZoneGroupState><ZoneGroups>"
    "<ZoneGroup Coordinator=\"RINCON_LIVINGL01400\" ID=\"RINCON_LIVINGL01400:1585\">"
    "<ZoneGroupMember UUID=\"RINCON_LIVINGL01400\" Location=\"%1\" ZoneName=\"Living Room\" "
    "ChannelMapSet=\"RINCON_LIVINGL01400:LF,LF;RINCON_LIVINGR01400:RF,RF\" SoftwareVersion=\"79.1-56030\"/>"
    "<ZoneGroupMember UUID=\"RINCON_LIVINGR01400\" Location=\"%2\" ZoneName=\"Living Room\" Invisible=\"1\" "
    "ChannelMapSet=\"RINCON_LIVINGL01400:LF,LF;RINCON_LIVINGR01400:RF,RF\"/>"
    "</ZoneGroup>"
    "<ZoneGroup Coordinator=\"RINCON_BEAM01400\" ID=\"RINCON_BEAM01400:77\">"
    "<ZoneGroupMember UUID=\"RINCON_BEAM01400\" Location=\"%3\" ZoneName=\"TV Room\" "
    "HTSatChanMapSet=\"RINCON_BEAM01400:LF,RF;RINCON_SUB01400:SW\">"
    "<Satellite UUID=\"RINCON_SUB01400\" Location=\"%4\" ZoneName=\"TV Room\" Invisible=\"1\"/>"
    "<Satellite UUID=\"RINCON_SURL01400\" Location=\"%4\" ZoneName=\"TV Room\" Invisible=\"1\"/>"
    "</ZoneGroupMember>"
    "</ZoneGroup>"
    "<ZoneGroup Coordinator=\"RINCON_BRIDGE01400\" ID=\"RINCON_BRIDGE01400:5\">"
    "<ZoneGroupMember UUID=\"RINCON_BRIDGE01400\" Location=\"%5\" ZoneName=\"BRIDGE\" IsZoneBridge=\"1\" Invisible=\"1\"/>"
    "</ZoneGroup>"
    "<ZoneGroup Coordinator=\"RINCON_KITCHEN01400\" ID=\"RINCON_KITCHEN01400:9\">"
    "<ZoneGroupMember UUID=\"RINCON_KITCHEN01400\" Location=\"%6\" ZoneName=\"Kids &amp; Kitchen\"/>"
    "<ZoneGroupMember UUID=\"RINCON_DEN01400\" Location=\"not a url\" ZoneName=\"\"/>"
    "</ZoneGroup>"
    "</ZoneGroups><VanishedDevices></VanishedDevices></ZoneGroupState>")
                          .arg(location("192.168.1.20"), location("192.168.1.21"), location("192.168.1.30"),
                              location("192.168.1.31"), location("192.168.1.40"), location("192.168.1.50"));

} // namespace

// QTest runs the private slots, and a slot whose name ends in _data fills the table for the slot
// without that ending. The transport is a member and outlives a single test, so what one test
// leaves in it would be seen by the next.
class ZoneGroupsTest : public QObject {
    Q_OBJECT

    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();

private slots:
    // Runs before each test function and each data row. Without the clear, checks such as "no
    // request was made" would see requests of earlier tests; the divisor is put back because the
    // test with faulty speakers raises it to 10.
    void init()
    {
        transport->clear();
        transport->setTimeoutDivisor(1);
    }

    void unescapeDecodesUpToThreePasses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("decoded");
        QTest::newRow("once") << "&lt;a b=&quot;1&quot; c=&apos;2&apos;&gt;" << "<a b=\"1\" c='2'>";
        QTest::newRow("twice") << "&amp;lt;" << "<";
        // The passes go from &amp;amp;amp;lt; to &amp;amp;lt;, then to &amp;lt;, then to &lt;,
        // where decoding stops although one more pass would give the bare sign.
        QTest::newRow("four times stops after three") << "&amp;amp;amp;lt;" << "&lt;";
        // The first pass yields &gt;, whose ampersand was only just produced, so it takes a second
        // pass to reach the sign itself.
        QTest::newRow("ampersand last in a pass") << "&amp;gt;" << ">";
        QTest::newRow("plain") << "Living Room" << "Living Room";
        QTest::newRow("lone ampersand") << "Rock & Roll" << "Rock & Roll";
        QTest::newRow("adjacent") << "&lt;&lt;&amp;&amp;x" << "<<&&x";
        // Neither a doubled ampersand nor an ampersand directly followed by a semicolon is an
        // entity; both stay as they are, while the &lt; between them is decoded.
        QTest::newRow("ampersand before an entity") << "&&lt;&;" << "&<&;";
        QTest::newRow("no semicolon") << "a &lt b &amp" << "a &lt b &amp";
        // This row and the next end in an entity, one whole and one cut off. Looking ahead for the
        // semicolon must find the first and must not run past the end for the second.
        QTest::newRow("entities in the last eight characters") << "0123456789&amp;&quot;&lt;" << "0123456789&\"<";
        QTest::newRow("cut entity at the end") << "0123456789abcdef&quo" << "0123456789abcdef&quo";
    }
    void unescapeDecodesUpToThreePasses()
    {
        QFETCH(QString, text);
        QFETCH(QString, decoded);
        QCOMPARE(GuestHouse::unescape(text), decoded);
        // The same decoding on UTF-8 bytes, as a zone group reply is read.
        const QString document = "<ZoneGroup Coordinator=\"A\" ID=\"g\"><ZoneGroupMember UUID=\"A\" ZoneName=\""
            + GuestHouse::escape(text) + "\"/></ZoneGroup>" + text;
        // Here the two readers are only compared with each other; what the decoding should give
        // was checked above. The text stands once as an escaped zone name and once bare after the
        // group, so the bytes also end in it.
        QCOMPARE(describe(GuestHouse::rooms(document.toUtf8())), describe(GuestHouse::rooms(document)));
    }

    void roomsOfARealHouse()
    {
        // The reply adds one level of escaping to the house, so the kitchen's name travels as Kids
        // &amp;amp; Kitchen and has to be decoded twice. The den's Location is no URL: the den
        // stays a member with an empty name but gets no host entry.
        const QList<GuestHouse::Room> rooms = GuestHouse::rooms(reply(house));
        // The stereo pair's hidden right speaker, the satellites and the
        // bridge make no room and no member.
        QCOMPARE(describe(rooms),
            QStringLiteral("RINCON_LIVINGL01400:1585 | Living Room | RINCON_LIVINGL01400 | RINCON_LIVINGL01400=Living Room | "
                           "RINCON_LIVINGL01400@192.168.1.20\n"
                           "RINCON_BEAM01400:77 | TV Room | RINCON_BEAM01400 | RINCON_BEAM01400=TV Room | "
                           "RINCON_BEAM01400@192.168.1.30\n"
                           "RINCON_KITCHEN01400:9 | Kids & Kitchen | RINCON_KITCHEN01400 | "
                           "RINCON_KITCHEN01400=Kids & Kitchen,RINCON_DEN01400= | RINCON_KITCHEN01400@192.168.1.50"));
    }

    void snapshotOfARealHouse()
    {
        const QList<GuestHouse::Room> rooms = GuestHouse::rooms(reply(house));
        // As the identity reads found them; the Location of a member wins.
        const GuestHouse::HostMap hosts{{"RINCON_LIVINGL01400", "192.168.1.20"},
            {"RINCON_KITCHEN01400", "10.0.0.5"}, {"RINCON_DEN01400", "192.168.1.51"},
            {"RINCON_LIVINGR01400", "192.168.1.21"}};
        // These names only fill gaps: the den has an empty zone name and becomes Den, while the
        // kitchen keeps Kids & Kitchen instead of taking Kitchen from here.
        const QMap<QString, QString> names{{"RINCON_LIVINGL01400", "Living Room"},
            {"RINCON_KITCHEN01400", "Kitchen"}, {"RINCON_DEN01400", "Den"}, {"RINCON_LIVINGR01400", "Living Room"}};
        const GuestHouse::Snapshot snapshot = GuestHouse::snapshot(rooms, hosts, names);
        // Players come in the order of the rooms and hosts in the order of their ids. The hidden
        // right speaker appears as a host but not as a player, so the hosts of a snapshot can
        // outnumber its players.
        QCOMPARE(describe(snapshot),
            QStringLiteral("player RINCON_LIVINGL01400=Living Room\n"
                           "player RINCON_BEAM01400=TV Room\n"
                           "player RINCON_KITCHEN01400=Kids & Kitchen\n"
                           "player RINCON_DEN01400=Den\n"
                           "group RINCON_LIVINGL01400:1585=Living Room coordinator RINCON_LIVINGL01400 [RINCON_LIVINGL01400]\n"
                           "group RINCON_BEAM01400:77=TV Room coordinator RINCON_BEAM01400 [RINCON_BEAM01400]\n"
                           "group RINCON_KITCHEN01400:9=Kids & Kitchen coordinator RINCON_KITCHEN01400 "
                           "[RINCON_KITCHEN01400,RINCON_DEN01400]\n"
                           "host RINCON_BEAM01400@192.168.1.30\n"
                           "host RINCON_DEN01400@192.168.1.51\n"
                           "host RINCON_KITCHEN01400@192.168.1.50\n"
                           "host RINCON_LIVINGL01400@192.168.1.20\n"
                           "host RINCON_LIVINGR01400@192.168.1.21"));
        // The describe text leaves out icon and websocketUrl, so they are checked here on their
        // own.
        QVERIFY(std::all_of(snapshot.players.cbegin(), snapshot.players.cend(),
            [](const SonosPlayer &player) { return !player.icon && !player.websocketUrl; }));
    }

    void roomQuirks_data()
    {
        // Each row holds only the group elements; the test wraps them in the outer state. The
        // expected text is in the describe format, so a row whose members have no usable Location
        // ends in " | ".
        QTest::addColumn<QString>("groups");
        QTest::addColumn<QString>("rooms");

        // The hidden player remains the coordinator although it is no member, and the room takes
        // its name from the visible member. Code that looks up the coordinator among the members
        // has to expect not finding it.
        QTest::newRow("hidden coordinator")
            << "<ZoneGroup Coordinator=\"H\" ID=\"g\"><ZoneGroupMember UUID=\"H\" ZoneName=\"Hidden\" Invisible=\"1\"/>"
               "<ZoneGroupMember UUID=\"V\" ZoneName=\"Office\"/></ZoneGroup>"
            << "g | Office | H | V=Office | ";
        QTest::newRow("lower-case coordinator")
            << "<ZoneGroup coordinator=\"A\" ID=\"g\"><ZoneGroupMember UUID=\"A\" ZoneName=\"Den\"/></ZoneGroup>"
            << "g | Den | A | A=Den | ";
        // The coordinator attribute is accepted with a small first letter, as in the row above,
        // but not in capitals. Without a coordinator the group gives no room.
        QTest::newRow("capitals are skipped")
            << "<ZoneGroup COORDINATOR=\"A\" ID=\"g\"><ZoneGroupMember UUID=\"A\" ZoneName=\"Den\"/></ZoneGroup>"
            << "";
        // The misleading attributes come first on purpose of the row: a plain text search for
        // Coordinator= or ID= would stop at B and x, while matching whole attribute names gives A
        // and g.
        QTest::newRow("a longer attribute name is not the coordinator")
            << "<ZoneGroup OldCoordinator=\"B\" Coordinator=\"A\" GroupID=\"x\" ID=\"g\">"
               "<ZoneGroupMember UUID=\"A\" ZoneName=\"Den\"/></ZoneGroup>"
            << "g | Den | A | A=Den | ";
        QTest::newRow("no id takes the coordinator")
            << "<ZoneGroup Coordinator=\"A\"><ZoneGroupMember UUID=\"A\" ZoneName=\"Den\"/></ZoneGroup>"
            << "A | Den | A | A=Den | ";
        // A group in which no visible member is left gives no room at all, not a room with an
        // empty member list.
        QTest::newRow("all invisible")
            << "<ZoneGroup Coordinator=\"A\" ID=\"g\"><ZoneGroupMember UUID=\"A\" Invisible=\"1\"/>"
               "<ZoneGroupMember UUID=\"B\" Invisible=\"1\"/></ZoneGroup>"
            << "";
        // Of the values used in this table only 1 hides a member; 0 and the word true do not.
        QTest::newRow("other invisible values stay visible")
            << "<ZoneGroup Coordinator=\"A\" ID=\"g\"><ZoneGroupMember UUID=\"A\" ZoneName=\"One\" Invisible=\"0\"/>"
               "<ZoneGroupMember UUID=\"B\" ZoneName=\"Two\" Invisible=\"true\"/></ZoneGroup>"
            << "g | One | A | A=One,B=Two | ";
        // A member without UUID is dropped, since nothing could refer to it. A missing ZoneName
        // gives Room, whereas an empty one stays empty, as for the den in the house above, and so
        // leaves space for the device name in the snapshot.
        QTest::newRow("member without uuid or name")
            << "<ZoneGroup Coordinator=\"A\" ID=\"g\"><ZoneGroupMember ZoneName=\"Ghost\"/>"
               "<ZoneGroupMember UUID=\"A\"/></ZoneGroup>"
            << "g | Room | A | A=Room | ";
        QTest::newRow("member listed twice: first host wins")
            << "<ZoneGroup Coordinator=\"A\" ID=\"g\"><ZoneGroupMember UUID=\"A\" ZoneName=\"One\" "
               "Location=\"http://10.0.0.1:1400/x\"/><ZoneGroupMember UUID=\"A\" ZoneName=\"One\" "
               "Location=\"http://10.0.0.2:1400/x\"/></ZoneGroup>"
            << "g | One | A | A=One,A=One | A@10.0.0.1";
        QTest::newRow("ipv6 location")
            << "<ZoneGroup Coordinator=\"A\" ID=\"g\"><ZoneGroupMember UUID=\"A\" ZoneName=\"One\" "
               "Location=\"http://[fe80::5]:1400/x\"/></ZoneGroup>"
            << "g | One | A | A=One | A@[fe80::5]";
        // The underscore makes the host unacceptable, as in the speaker address tests. Only the
        // host entry is lost; the member and its room stay.
        QTest::newRow("location host that is no plain host")
            << "<ZoneGroup Coordinator=\"A\" ID=\"g\"><ZoneGroupMember UUID=\"A\" ZoneName=\"One\" "
               "Location=\"http://evil_host:1400/x\"/></ZoneGroup>"
            << "g | One | A | A=One | ";
        // The element name begins with ZoneGroup but goes on, so the reader has to check where the
        // name ends before it takes the element for a group.
        QTest::newRow("zone groups element is not a group")
            << "<ZoneGroupsX Coordinator=\"A\"><ZoneGroupMember UUID=\"A\"/></ZoneGroupsX>" << "";
        // With the reply's own level the apostrophe is escaped three times: &amp;amp;apos; becomes
        // &amp;apos;, then &apos;, then the character. That uses up the three passes that unescape
        // makes.
        QTest::newRow("name escaped twice inside the state")
            << "<ZoneGroup Coordinator=\"A\" ID=\"g\"><ZoneGroupMember UUID=\"A\" ZoneName=\"Kid&amp;apos;s &amp;amp; Co\"/>"
               "</ZoneGroup>"
            << "g | Kid's & Co | A | A=Kid's & Co | ";
        // The end tag is missing, so the group is dropped even though its member was complete.
        QTest::newRow("unclosed group") << "<ZoneGroup Coordinator=\"A\"><ZoneGroupMember UUID=\"A\"/>" << "";
        // A name that starts with U+FEFF keeps it (reading from UTF-8 bytes,
        // QString::fromUtf8 would drop it).
        QTest::newRow("name starting with a byte order mark")
            << QStringLiteral("<ZoneGroup Coordinator=\"A\" ID=\"g\"><ZoneGroupMember UUID=\"A\" ZoneName=\"\uFEFF\uFEFFDen\"/>"
                              "</ZoneGroup>")
            << QStringLiteral("g | \uFEFF\uFEFFDen | A | A=\uFEFF\uFEFFDen | ");
    }
    void roomQuirks()
    {
        QFETCH(QString, groups);
        QFETCH(QString, rooms);
        const QString document = "<ZoneGroupState><ZoneGroups>" + groups + "</ZoneGroups></ZoneGroupState>";
        QCOMPARE(describe(GuestHouse::rooms(reply(document))), rooms);
        // The reader of the reply's bytes finds the same, and so does the
        // reading of the reply as it came.
        QCOMPARE(describe(GuestHouse::rooms(reply(document).toUtf8())), rooms);
        // The reply reader returns an optional. A missing result and an empty list both come out
        // as an empty text here, so the rows that expect no room do not tell these two apart.
        QCOMPARE(describe(GuestHouse::roomsOfReply(reply(document).toUtf8()).value_or(QList<GuestHouse::Room>())),
            rooms);
    }

    // The usual "http://a.b.c.d:port/path" is read in place; every other
    // form must give what QUrl gives.
    void locationHosts_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("host"); // empty: none
        // 65535 is the highest port number, so 65536 makes the URL invalid, as does the cut
        // percent escape in a%2. In the lower rows 010 is octal for 8, and in 1.2.3 the last part
        // fills the two remaining octets, which gives 1.2.0.3. A shortcut for the usual form must
        // hand such input on instead of refusing it.
        const QList<std::pair<const char *, const char *>> rows = {
            {"http://192.168.1.25:1400/xml/device_description.xml", "192.168.1.25"},
            {"http://10.0.0.1", "10.0.0.1"},
            {"http://10.0.0.1/", "10.0.0.1"},
            {"http://1.2.3.4:65535/x", "1.2.3.4"},
            {"http://1.2.3.4:65536/x", ""},
            {"http://1.2.3.256:1400/x", ""},
            {"http://1.2.3.4.5:1400/x", ""},
            {"http://1.2.3.4:1400x", ""},
            {"http://1.2.3.4:1400/a b", ""},
            {"http://1.2.3.4:1400/a%2", ""},
            {"http:1.2.3.4/x", ""},
            // QUrl reads these as other addresses or takes what the plain
            // form does not.
            {"http://010.0.0.1:1400/x", "8.0.0.1"},
            {"http://1.2.3:1400/x", "1.2.0.3"},
            {"http://1.2.3.4:0/x", "1.2.3.4"},
            {"http://1.2.3.4:01400/x", "1.2.3.4"},
            {"http://1.2.3.4:/x", "1.2.3.4"},
            {"http://1.2.3.4:1400/a%20b", "1.2.3.4"},
            {"http://1.2.3.4:1400?x", "1.2.3.4"},
            {"http://1.2.3.4:1400/x#y", "1.2.3.4"},
            {"HTTP://1.2.3.4:1400/x", "1.2.3.4"},
            {"http://user@1.2.3.4:1400/x", "1.2.3.4"},
        };
        // The location is also the name of its row, so a failure shows the input at once.
        for (const auto &[location, host] : rows)
            QTest::newRow(location) << QString::fromLatin1(location) << QString::fromLatin1(host);
    }
    void locationHosts()
    {
        QFETCH(QString, location);
        QFETCH(QString, host);
        // The location is placed inside an attribute, so it is escaped first; a quote or an
        // ampersand in a new row would otherwise break the document.
        const QString document = "<ZoneGroupState><ZoneGroups><ZoneGroup Coordinator=\"A\" ID=\"g\"><ZoneGroupMember "
                                 "UUID=\"A\" ZoneName=\"One\" Location=\""
            + GuestHouse::escape(location) + "\"/></ZoneGroup></ZoneGroups></ZoneGroupState>";
        // A refused location removes only the host entry. The room and its member are expected in
        // every row, so a bad address must not cost the house a player.
        const QString expected = "g | One | A | A=One | " + (host.isEmpty() ? QString() : "A@" + host);
        QCOMPARE(describe(GuestHouse::rooms(reply(document).toUtf8())), expected);
        QCOMPARE(describe(GuestHouse::rooms(reply(document))), expected);
        QCOMPARE(describe(GuestHouse::roomsOfReply(reply(document).toUtf8()).value_or(QList<GuestHouse::Room>())),
            expected);
    }

    void snapshotEdges()
    {
        // A player in two groups is one player, listed in both groups; a
        // coordinator without a zone name takes its device name, else "Room".
        const QString document = QStringLiteral(
            "<ZoneGroups>"
            "<ZoneGroup Coordinator=\"A\" ID=\"g1\"><ZoneGroupMember UUID=\"A\" ZoneName=\"\"/>"
            "<ZoneGroupMember UUID=\"B\" ZoneName=\"Bath\"/></ZoneGroup>"
            "<ZoneGroup Coordinator=\"C\" ID=\"g2\"><ZoneGroupMember UUID=\"C\" ZoneName=\"\"/>"
            "<ZoneGroupMember UUID=\"B\" ZoneName=\"Bath again\"/></ZoneGroup>"
            "</ZoneGroups>");
        // The document goes in without a SOAP reply around it and is read just the same. Player B
        // keeps Bath, the name from its first group, and Bath again is ignored.
        const GuestHouse::Snapshot snapshot
            = GuestHouse::snapshot(GuestHouse::rooms(document), {{"A", "10.0.0.1"}}, {{"A", "Attic"}});
        QCOMPARE(describe(snapshot),
            QStringLiteral("player A=Attic\nplayer B=Bath\nplayer C=Room\n"
                           "group g1=Attic coordinator A [A,B]\ngroup g2=Room coordinator C [C,B]\n"
                           "host A@10.0.0.1"));
        // Without rooms the given hosts pass through, but the name Attic makes no player: players
        // come from the rooms alone.
        QCOMPARE(describe(GuestHouse::snapshot({}, {{"A", "10.0.0.1"}}, {{"A", "Attic"}})),
            QStringLiteral("host A@10.0.0.1"));
    }

    // Three speakers on their own loopback addresses; the finder reports one
    // of them twice.
    void discoveryFindsTheHouse()
    {
        FakeSpeaker kitchen("RINCON_KITCHEN01400", "Kitchen"), den("RINCON_DEN01400", "Den"),
            office("RINCON_OFFICE01400", "Office");
        for (FakeSpeaker *speaker : {&kitchen, &den, &office})
            QVERIFY(speaker->start());
        FakeSpeaker::shareTopology({&kitchen, &den, &office}, FakeSpeaker::topology({{&kitchen, &den}, {&office}}));

        // The two kitchen names lead to the same address, so the finder's result has four entries
        // for three speakers. The read count below would be 2 if discovery went by name instead of
        // by address.
        const SpeakerHostMap found{{"Sonos-KITCHEN", kitchen.host()}, {"Sonos-KITCHEN-2", kitchen.host()},
            {"Sonos-DEN", den.host()}, {"Sonos-OFFICE", office.host()}};
        // A lambda that is a coroutine reads its captures from the closure object, not from the
        // coroutine frame. The finder therefore has to stay alive until its task has finished.
        const GuestHouse::Snapshot snapshot
            = awaitTask(GuestHouse::discover([found]() -> QCoro::Task<SpeakerSearch> { co_return SpeakerSearch{found}; }, transport));

        // Players and groups follow the shared topology, while the hosts are ordered by player id.
        // That is why the addresses are filled in as den, kitchen, office.
        QCOMPARE(describe(snapshot),
            QStringLiteral("player RINCON_KITCHEN01400=Kitchen\nplayer RINCON_DEN01400=Den\n"
                           "player RINCON_OFFICE01400=Office\n"
                           "group RINCON_KITCHEN01400:1=Kitchen coordinator RINCON_KITCHEN01400 "
                           "[RINCON_KITCHEN01400,RINCON_DEN01400]\n"
                           "group RINCON_OFFICE01400:2=Office coordinator RINCON_OFFICE01400 [RINCON_OFFICE01400]\n"
                           "host RINCON_DEN01400@%1\nhost RINCON_KITCHEN01400@%2\nhost RINCON_OFFICE01400@%3")
                .arg(den.host(), kitchen.host(), office.host()));

        // One identity read per address, with its own time-out.
        QCOMPARE(kitchen.server().requestsTo("/xml/device_description.xml").size(), 1);
        // The first recorded request is an identity read, because a speaker is asked for zone
        // groups only after it has been identified.
        QCOMPARE(transport->requests().constFirst().timeout, std::chrono::milliseconds(3000));
        // The zone groups are asked of the first host in text order only.
        QStringList hosts{kitchen.host(), den.host(), office.host()};
        std::sort(hosts.begin(), hosts.end());
        int asked = 0;
        for (FakeSpeaker *speaker : {&kitchen, &den, &office}) {
            const int calls = int(speaker->callsOf("GetZoneGroupState").size());
            asked += calls;
            QCOMPARE(calls, speaker->host() == hosts.first() ? 1 : 0);
        }
        // The loop alone would let two speakers on one address each count a call; the sum makes
        // sure that a single speaker was asked.
        QCOMPARE(asked, 1);
    }

    // An offline speaker, one that never answers, one that answers garbage
    // and one whose description has no UDN leave the others' house intact.
    void faultySpeakersDoNotSpoilDiscovery()
    {
        FakeSpeaker kitchen("RINCON_KITCHEN01400", "Kitchen"), den("RINCON_DEN01400", "Den");
        FakeSpeaker offline, slow, garbage, anonymous;
        for (FakeSpeaker *speaker : {&kitchen, &den, &offline, &slow, &garbage, &anonymous})
            QVERIFY(speaker->start());
        // The address is read while the speaker is still running, so the map can list it after the
        // speaker has gone.
        const QString offlineHost = offline.host();
        offline.goOffline();
        slow.server().setHandler([](const RecordedRequest &) { return ScriptedReply::stalled(); });
        // The status is 200 on purpose of the case: the read has to fail on the content, not on
        // the status.
        garbage.server().setHandler([](const RecordedRequest &) { return ScriptedReply::text("\x01\x02 not xml", 200); });
        anonymous.state.deviceDescription = QByteArray("<root><device><roomName>Nobody</roomName></device></root>");
        const QString document = FakeSpeaker::topology({{&kitchen}, {&den}});
        FakeSpeaker::shareTopology({&kitchen, &den}, document);

        // The keys put the four faulty speakers before the two good ones, so a discovery that gave
        // up at the first failure would find no house.
        const SpeakerHostMap found{{"a", offlineHost}, {"b", slow.host()}, {"c", garbage.host()},
            {"d", anonymous.host()}, {"e", kitchen.host()}, {"f", den.host()}};
        // The stalled speaker is only given up when its time-out passes. Divided by 10, the 3000
        // ms of an identity read become 300 ms, which keeps the test short.
        transport->setTimeoutDivisor(10);
        const GuestHouse::Snapshot snapshot = awaitTask(
            GuestHouse::discover([found]() -> QCoro::Task<SpeakerSearch> { co_return SpeakerSearch{found}; }, transport), 5s);

        QCOMPARE(describe(snapshot),
            QStringLiteral("player RINCON_KITCHEN01400=Kitchen\nplayer RINCON_DEN01400=Den\n"
                           "group RINCON_KITCHEN01400:1=Kitchen coordinator RINCON_KITCHEN01400 [RINCON_KITCHEN01400]\n"
                           "group RINCON_DEN01400:2=Den coordinator RINCON_DEN01400 [RINCON_DEN01400]\n"
                           "host RINCON_DEN01400@%1\nhost RINCON_KITCHEN01400@%2")
                .arg(den.host(), kitchen.host()));
        // Speakers that could not be identified are not asked for zone groups.
        QVERIFY(slow.calls().isEmpty() && garbage.calls().isEmpty() && anonymous.calls().isEmpty());
    }

    // A zone group reply that fails or holds no room moves on to the next
    // host, in text order.
    void zoneGroupsAreAskedHostByHost()
    {
        FakeSpeaker first("RINCON_A01400", "Attic"), second("RINCON_B01400", "Bath"), third("RINCON_C01400", "Cellar");
        for (FakeSpeaker *speaker : {&first, &second, &third})
            QVERIFY(speaker->start());
        QList<FakeSpeaker *> byHost{&first, &second, &third};
        // The roles are given out by address, not by variable, because the order of asking depends
        // on the hosts. The first host fails, the second answers without a room, and only the
        // third describes the house.
        std::sort(byHost.begin(), byHost.end(),
            [](FakeSpeaker *a, FakeSpeaker *b) { return a->host() < b->host(); });
        byHost[0]->reject("GetZoneGroupState", 501);
        // This answer is a proper SOAP reply whose state has no group in it, so the request
        // succeeds and it is the missing room that has to move discovery on.
        byHost[1]->overrideAction("GetZoneGroupState", [](const SoapCall &) {
            return FakeSpeaker::soapReply(topologyService, "GetZoneGroupState", {{"ZoneGroupState", "<ZoneGroups/>"}});
        });
        byHost[2]->state.zoneGroupState = FakeSpeaker::topology({{&first, &second, &third}});

        const SpeakerHostMap found{{"a", first.host()}, {"b", second.host()}, {"c", third.host()}};
        const GuestHouse::Snapshot snapshot
            = awaitTask(GuestHouse::discover([found]() -> QCoro::Task<SpeakerSearch> { co_return SpeakerSearch{found}; }, transport));
        // One call each shows that a failed host is not asked again and that none is skipped.
        for (FakeSpeaker *speaker : byHost)
            QCOMPARE(speaker->callsOf("GetZoneGroupState").size(), 1);
        QCOMPARE(snapshot.groups.size(), 1);
        // The player ids follow the order in which the topology lists the members, whichever
        // address each speaker got.
        QCOMPARE(snapshot.groups.constFirst().playerIds,
            QStringList({"RINCON_A01400", "RINCON_B01400", "RINCON_C01400"}));
        // The action takes no arguments, and its header joins service type and action name with #.
        // The first host in order is checked, so the request is seen even though it was rejected.
        const SoapCall call = byHost[0]->calls().constFirst();
        QCOMPARE(call.soapAction, QByteArray("urn:schemas-upnp-org:service:ZoneGroupTopology:1#GetZoneGroupState"));
        QCOMPARE(call.path, QStringLiteral("/ZoneGroupTopology/Control"));
        QVERIFY(call.arguments.isEmpty());
    }

    // Without zone groups every identified speaker is a room of its own,
    // ordered by player id.
    void withoutZoneGroupsEachSpeakerIsARoom()
    {
        FakeSpeaker zulu("RINCON_Z01400", "Zulu"), alpha("RINCON_A01400", "Alpha"), unnamed("RINCON_M01400");
        for (FakeSpeaker *speaker : {&zulu, &alpha, &unnamed}) {
            QVERIFY(speaker->start());
            // All of the speakers have to refuse: a single usable reply would supply the groups
            // and the fallback would not be reached.
            speaker->reject("GetZoneGroupState", 500);
        }
        // No roomName and no friendlyName: "Room".
        unnamed.state.deviceDescription = QByteArray("<root><device><UDN>uuid:RINCON_M01400</UDN></device></root>");
        // The keys would give the order Alpha, unnamed, Zulu as well, so the map is no witness for
        // the sorting; the expected text below fixes the result by player id.
        const SpeakerHostMap found{{"z", zulu.host()}, {"a", alpha.host()}, {"m", unnamed.host()}};
        const GuestHouse::Snapshot snapshot
            = awaitTask(GuestHouse::discover([found]() -> QCoro::Task<SpeakerSearch> { co_return SpeakerSearch{found}; }, transport));
        // In the fallback the player id serves three times, as group id, as coordinator and as the
        // only member, so the group id lacks the number after the colon that a topology gives.
        QCOMPARE(describe(snapshot),
            QStringLiteral("player RINCON_A01400=Alpha\nplayer RINCON_M01400=Room\nplayer RINCON_Z01400=Zulu\n"
                           "group RINCON_A01400=Alpha coordinator RINCON_A01400 [RINCON_A01400]\n"
                           "group RINCON_M01400=Room coordinator RINCON_M01400 [RINCON_M01400]\n"
                           "group RINCON_Z01400=Zulu coordinator RINCON_Z01400 [RINCON_Z01400]\n"
                           "host RINCON_A01400@%1\nhost RINCON_M01400@%2\nhost RINCON_Z01400@%3")
                .arg(alpha.host(), unnamed.host(), zulu.host()));
    }

    void nothingFoundIsAnEmptyHouse_data()
    {
        // An empty optional means that the search worked and found nothing; a value says why the
        // search itself failed.
        QTest::addColumn<std::optional<DiscoveryFailure>>("failure");
        QTest::newRow("nothing announced") << std::optional<DiscoveryFailure>();
        QTest::newRow("no mDNS daemon") << std::optional<DiscoveryFailure>(DiscoveryFailure::daemonNotRunning);
    }
    void nothingFoundIsAnEmptyHouse()
    {
        QFETCH(std::optional<DiscoveryFailure>, failure);
        const GuestHouse::Snapshot snapshot = awaitTask(GuestHouse::discover(
            [failure]() -> QCoro::Task<SpeakerSearch> { co_return SpeakerSearch{{}, failure}; }, transport));
        // The whole snapshot is compared instead of its describe text, because that text does not
        // show the failure and would be empty in both rows.
        GuestHouse::Snapshot expected;
        expected.failure = failure;
        QCOMPARE(snapshot, expected);
        // With no host found there is nobody to ask, so not a single request may go out.
        QVERIFY(transport->requests().isEmpty());
    }

    void identityReadsTheDeviceDescription_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("description");
        QTest::addColumn<QString>("identity"); // "id=name", empty: absent
        QTest::newRow("room name") << 200
                                   << QByteArray("<root><device><friendlyName>F</friendlyName><roomName>Den</roomName>"
                                                 "<UDN>uuid:RINCON_X01400</UDN></device></root>")
                                   << "RINCON_X01400=Den";
        // A room name of blanks counts as empty. The elements stand directly under the root in
        // this row, so they must be found without a device element around them.
        QTest::newRow("empty room name takes friendly name")
            << 200 << QByteArray("<root><roomName> </roomName><friendlyName>F</friendlyName><UDN>uuid:R1</UDN></root>")
            << "R1=F";
        QTest::newRow("neither") << 200 << QByteArray("<root><UDN>uuid:R1</UDN></root>") << "R1=Room";
        // The XML entities are decoded a single time here, numeric ones such as &#39; included.
        // The next row shows the difference from unescape: &amp;lt; ends as &lt; and is not
        // decoded further.
        QTest::newRow("entities decoded once")
            << 200
            << QByteArray("<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device><roomName>Tom &amp; Jerry&#39;s"
                          "</roomName><UDN>uuid:R1</UDN></device></root>")
            << "R1=Tom & Jerry's";
        QTest::newRow("escaped entity stays") << 200
                                              << QByteArray("<root><friendlyName>A &amp;lt; B</friendlyName>"
                                                            "<UDN>uuid:R1</UDN></root>")
                                              << "R1=A &lt; B";
        // The second UDN must not replace the first, otherwise the speaker would be known as R2.
        QTest::newRow("first of a name counts")
            << 200 << QByteArray("<root><roomName>Den</roomName><UDN>uuid:R1</UDN><UDN>uuid:R2</UDN></root>")
            << "R1=Den";
        // The UDN is complete before the bare ampersand breaks the document, yet the identity is
        // refused: what was read before an error does not count.
        QTest::newRow("not well-formed") << 200 << QByteArray("<root><UDN>uuid:R1</UDN><roomName>A & B</roomName></root>")
                                         << "";
        QTest::newRow("no udn") << 200 << QByteArray("<root><roomName>Den</roomName></root>") << "";
        QTest::newRow("status 204") << 204 << QByteArray() << "";
        // The body would give a valid identity, so it is the status that refuses it: among the
        // rows only 200 is accepted.
        QTest::newRow("status 201") << 201 << QByteArray("<root><UDN>uuid:R1</UDN></root>") << "";
        // The byte 0xFF cannot occur in UTF-8, so the document is refused although the UDN before
        // it is readable.
        QTest::newRow("not utf-8") << 200 << QByteArray("<root><UDN>uuid:R1</UDN>\xff</root>") << "";
    }
    void identityReadsTheDeviceDescription()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, description);
        QFETCH(QString, identity);
        FakeSpeaker speaker;
        QVERIFY(speaker.start());
        // The scripted reply answers the next request in place of the speaker's own description.
        speaker.server().enqueue(ScriptedReply::xml(description, status));
        const std::optional<GuestHouse::Identity> read = awaitTask(GuestHouse::identity(speaker.host(), transport));
        // An absent identity becomes an empty text, which matches the empty column. The expected
        // ids carry no uuid: prefix, so the read has to remove it from the UDN.
        QCOMPARE(read ? read->id + '=' + read->name : QString(), identity);
        QCOMPARE(speaker.server().requests().constFirst().method, QByteArray("GET"));
    }

    void standaloneRoom_data()
    {
        QTest::addColumn<QString>("player");
        // The variant holds three outcomes: true, false, and invalid for a player about whom
        // nothing can be said.
        QTest::addColumn<QVariant>("expected");
        // Player A shares its group with B and B2, but both are hidden, so A still counts as
        // alone.
        QTest::newRow("coordinator with hidden members") << "A" << QVariant(true);
        QTest::newRow("coordinator of two") << "C" << QVariant(false);
        QTest::newRow("member") << "D" << QVariant(false);
        // A hidden player gives no answer instead of false, the same as a player that is in no
        // group.
        QTest::newRow("only hidden") << "B" << QVariant();
        QTest::newRow("in no group") << "Z" << QVariant();
    }
    void standaloneRoom()
    {
        QFETCH(QString, player);
        QFETCH(QVariant, expected);
        FakeSpeaker speaker;
        QVERIFY(speaker.start());
        speaker.state.zoneGroupState = QStringLiteral(
            "<ZoneGroupState><ZoneGroups>"
            "<ZoneGroup Coordinator=\"A\" ID=\"1\"><ZoneGroupMember UUID=\"A\" ZoneName=\"TV\"/>"
            "<ZoneGroupMember UUID=\"B\" Invisible=\"1\"/><ZoneGroupMember UUID=\"B2\" Invisible=\"1\"/></ZoneGroup>"
            "<ZoneGroup Coordinator=\"C\" ID=\"2\"><ZoneGroupMember UUID=\"C\" ZoneName=\"Den\"/>"
            "<ZoneGroupMember UUID=\"D\" ZoneName=\"Bath\"/></ZoneGroup>"
            "</ZoneGroups></ZoneGroupState>");
        const std::optional<bool> result = awaitTask(GuestHouse::standaloneRoom(player, speaker.host(), transport));
        // An invalid variant would turn into false with toBool, which is a real answer here, so it
        // is tested first and expects an empty result.
        if (expected.isValid())
            QCOMPARE(result, std::optional<bool>(expected.toBool()));
        else
            QVERIFY(!result);
    }

    void standaloneRoomWithoutAnswer()
    {
        FakeSpeaker speaker;
        QVERIFY(speaker.start());
        speaker.reject("GetZoneGroupState", 500);
        // A rejected request leaves the result empty. The caller can thus tell an unknown state
        // from a room that is grouped.
        QVERIFY(!awaitTask(GuestHouse::standaloneRoom(speaker.id(), speaker.host(), transport)));
    }
};

QTEST_GUILESS_MAIN(ZoneGroupsTest)
#include "tst_zonegroups.moc"
