// The reply walk on the worst shapes of a reply at the largest size taken
// (4 MiB), beside Qt's XML reader on the same bytes.
//
//   bench_reply_shapes [repeats]   (5 by default; the best of them is shown)
//
// BENCH_SHAPE=text times only the shapes whose name holds that text, and
// BENCH_QT=0 leaves Qt's reader out, for profiling.
//
// Qt's reader is timed at 64 KiB, then at double the size, up to 4 MiB or
// until one reading takes more than two seconds.

#include "Sonos/GuestHouse.h"
#include "Sonos/ReplyDocument.h"
#include "Sonos/SpeakerAddress.h"

#include <QCoreApplication>
#include <QXmlStreamReader>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

namespace {

using Clock = std::chrono::steady_clock;

double millisOf(const std::function<void()> &run, int repeats)
{
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        const auto start = Clock::now();
        run();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

bool qtReadsWhole(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

// A document of about `size` bytes: `head`, `piece` as often as fits, `tail`.
QByteArray repeated(qsizetype size, const QByteArray &head, const QByteArray &piece, const QByteArray &tail)
{
    QByteArray out = head;
    out.reserve(size);
    while (out.size() + piece.size() + tail.size() <= size)
        out += piece;
    return out + tail;
}

struct Shape {
    const char *name;
    std::function<QByteArray(qsizetype size)> make;
};

QByteArray manyAttributes(qsizetype size)
{
    QByteArray out = "<r";
    out.reserve(size);
    for (int i = 0; out.size() + 16 < size; ++i)
        out += " a" + QByteArray::number(i) + "=\"\"";
    return out + "/>";
}

QByteArray deepNesting(qsizetype size)
{
    const qsizetype depth = (size - 1) / 7;
    return QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth);
}

// An alarm list as a speaker sends it, `inner` inside it before its alarm.
QByteArray alarmList(const QByteArray &inner)
{
    return "<Alarms>" + inner
        + "<Alarm ID=\"12\" StartTime=\"07:00:00\" Duration=\"01:00:00\" Recurrence=\"WEEKDAYS\" Enabled=\"1\" "
          "RoomUUID=\"RINCON_A\" ProgramURI=\"x-rincon-mp3radio://news.example/a.mp3?a=1&amp;b=2\" "
          "ProgramMetaData=\"\" PlayMode=\"NORMAL\" Volume=\"25\" IncludeLinkedZones=\"0\"/></Alarms>";
}

QByteArray alarmWithManyAttributes(qsizetype size)
{
    QByteArray extra;
    extra.reserve(size);
    for (int i = 0; extra.size() + 400 < size; ++i)
        extra += " a" + QByteArray::number(i) + "=\"\"";
    return alarmList("").replace("<Alarm ", "<Alarm" + extra + " ");
}

// A zone group reply as a speaker sends it, with `inner` inside its state.
QByteArray zoneGroupReply(const QByteArray &inner)
{
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
           "<u:GetZoneGroupStateResponse xmlns:u=\"urn:schemas-upnp-org:service:ZoneGroupTopology:1\">"
           "<ZoneGroupState>&lt;ZoneGroupState&gt;&lt;ZoneGroups&gt;&lt;ZoneGroup Coordinator=&quot;RINCON_A&quot; "
           "ID=&quot;RINCON_A:1&quot;&gt;&lt;ZoneGroupMember UUID=&quot;RINCON_A&quot; ZoneName=&quot;Den&quot;/&gt;"
           "&lt;/ZoneGroup&gt;&lt;/ZoneGroups&gt;"
        + inner
        + "&lt;/ZoneGroupState&gt;</ZoneGroupState></u:GetZoneGroupStateResponse></s:Body></s:Envelope>";
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const qsizetype largest = SpeakerAddress::maxReplyBytes;
    const std::vector<Shape> shapes = {
        {"a run of \"]\"", [](qsizetype n) { return repeated(n, "<r>", "]", "</r>"); }},
        {"\"] \" over and over", [](qsizetype n) { return repeated(n, "<r>", "] ", "</r>"); }},
        {"many attributes", manyAttributes},
        {"deep nesting", deepNesting},
        {"a long name", [](qsizetype n) { return repeated(n, "<r", "a", "/>"); }},
        {"many entities", [](qsizetype n) { return repeated(n, "<r>", "&amp;", "</r>"); }},
        {"many character references", [](qsizetype n) { return repeated(n, "<r>", "&#233;", "</r>"); }},
        {"many entities in an attribute", [](qsizetype n) { return repeated(n, "<r a=\"", "&quot;", "\"/>"); }},
        {"a long comment", [](qsizetype n) { return repeated(n, "<r><!--", "x", "--></r>"); }},
        {"a long comment of \"-\" and more", [](qsizetype n) { return repeated(n, "<r><!--", "-x", "--></r>"); }},
        {"long CDATA", [](qsizetype n) { return repeated(n, "<r><![CDATA[", "x", "]]></r>"); }},
        {"long CDATA of \"]\"", [](qsizetype n) { return repeated(n, "<r><![CDATA[", "]", "]]></r>"); }},
        {"a long instruction", [](qsizetype n) { return repeated(n, "<?p ", "x", "?><r/>"); }},
        {"many elements", [](qsizetype n) { return repeated(n, "<r>", "<a b=\"c\"/>", "</r>"); }},
        {"long Thai text", [](qsizetype n) { return repeated(n, "<r>", "\xe0\xb8\x81", "</r>"); }},
        {"long plain text", [](qsizetype n) { return repeated(n, "<r>", "abcdefgh", "</r>"); }},
        {"a zone group reply with a run of \"]\"",
            [](qsizetype n) { return zoneGroupReply(QByteArray(n - 700, ']')); }},
        {"an alarm with many attributes", alarmWithManyAttributes},
        {"an alarm list with a run of \"]\"", [](qsizetype n) { return alarmList(QByteArray(n - 400, ']')); }},
        {"an alarm list nested deep", [](qsizetype n) {
             const qsizetype depth = (n - 400) / 7;
             return alarmList(QByteArray("<a>").repeated(depth)) + QByteArray("</a>").repeated(depth);
         }},
        {"a zone group reply with many members", [](qsizetype n) {
             return zoneGroupReply(repeated(n - 700, "", "&lt;ZoneGroupMember UUID=&quot;R&quot;/&gt;", ""));
         }},
    };

    std::printf("the best of %d readings of each shape at %lld bytes; ms\n", repeats, static_cast<long long>(largest));
    // bytes: ReplyDocument::decodedOnce (the zone group reply's walk, which
    // decodes); text: ReplyDocument::isWhole (the reads); fields:
    // ReplyDocument::firstTexts (the device description); rooms:
    // GuestHouse::roomsOfReply (the zone group reply read whole); alarms:
    // ReplyDocument::elements (the alarm client's reader).
    std::printf("%-40s %8s %8s %8s %8s %8s %8s   %s\n", "shape", "bytes", "text", "fields", "rooms", "alarms", "Qt",
        "Qt's reader by size");
    double worstWalk = 0;
    double worstRead = 0;
    const QByteArray only = qgetenv("BENCH_SHAPE");
    const bool withQt = qEnvironmentVariableIntValue("BENCH_QT") != 0 || qgetenv("BENCH_QT").isEmpty();
    for (const Shape &shape : shapes) {
        if (!QByteArray(shape.name).contains(only))
            continue;
        const QByteArray bytes = shape.make(largest);
        const QString text = QString::fromUtf8(bytes);
        // The zone group reply's way, the reads' way and the device
        // description's way.
        const double asBytes = millisOf([&] { (void)ReplyDocument::decodedOnce(bytes); }, repeats);
        const double rooms = millisOf([&] { (void)GuestHouse::roomsOfReply(bytes); }, repeats);
        const double asText = millisOf([&] { (void)ReplyDocument::isWhole(text); }, repeats);
        const QList<QLatin1StringView> names = {QLatin1StringView("UDN")};
        const double fields = millisOf([&] { (void)ReplyDocument::firstTexts(text, names); }, repeats);
        const double alarms = millisOf([&] { (void)ReplyDocument::elements(text); }, repeats);
        worstWalk = std::max({worstWalk, asBytes, asText, fields, alarms});
        worstRead = std::max(worstRead, rooms);

        QByteArray qtSizes;
        double qt = -1;
        for (qsizetype size = 64 * 1024; withQt && size <= largest; size *= 2) {
            const QByteArray sample = size == largest ? bytes : shape.make(size);
            const double taken = millisOf([&] { (void)qtReadsWhole(sample); }, size == largest ? repeats : 1);
            qtSizes += QByteArray::number(size / 1024) + " KiB " + QByteArray::number(taken, 'f', 1) + "  ";
            if (size == largest)
                qt = taken;
            if (taken > 2000)
                break;
        }
        std::printf("%-40s %8.2f %8.2f %8.2f %8.2f %8.2f %8s   %s\n", shape.name, asBytes, asText, fields, rooms, alarms,
            qt < 0 ? "-" : QByteArray::number(qt, 'f', 2).constData(), qtSizes.constData());
        std::fflush(stdout);
    }
    std::printf("summary: the slowest reading by the walk %.1f ms, of a zone group reply %.1f ms, at %lld bytes\n",
        worstWalk, worstRead, static_cast<long long>(largest));
    return 0;
}
