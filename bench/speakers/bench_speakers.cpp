// Speaker requests and the parsing of their replies, timed against a fake
// speaker on loopback. Prints one line per figure and a summary line.
//
//   bench-speakers [iterations]

#include "FastSpeaker.h"
#include "HouseFixture.h"

#include "Platform/CurlTransport.h"
#include "Platform/HttpTransport.h"
#include "Sonos/GuestHouse.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const QString topology = QStringLiteral("urn:schemas-upnp-org:service:ZoneGroupTopology:1");

struct Figure {
    double median = 0;
    double p90 = 0;
};

Figure figure(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    if (samples.empty())
        return {};
    return Figure{samples[samples.size() / 2], samples[samples.size() * 9 / 10]};
}

double micros(Clock::duration duration)
{
    return std::chrono::duration<double, std::micro>(duration).count();
}

void print(const char *what, const Figure &f)
{
    std::printf("%-44s median %9.1f us   p90 %9.1f us\n", what, f.median, f.p90);
    std::fflush(stdout);
}

// Times `run` (a synchronous step) `count` times after a tenth as warm-up.
Figure timeSync(int count, const std::function<void()> &run)
{
    for (int i = 0; i < count / 10; ++i)
        run();
    std::vector<double> samples;
    samples.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        run();
        samples.push_back(micros(Clock::now() - start));
    }
    return figure(std::move(samples));
}

// Times one awaited task after another on the event loop.
Figure timeTasks(int count, const std::function<QCoro::Task<void>()> &make)
{
    std::vector<double> samples;
    samples.reserve(size_t(count));
    QEventLoop loop;
    bool done = false;
    auto runner = [&]() -> QCoro::Task<void> {
        for (int i = 0; i < count / 10; ++i)
            co_await make();
        for (int i = 0; i < count; ++i) {
            const auto start = Clock::now();
            co_await make();
            samples.push_back(micros(Clock::now() - start));
        }
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done)
        loop.exec();
    return figure(std::move(samples));
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;

    FastSpeaker speaker;
    speaker.answer("SetVolume", utf8(HouseFixture::soapReply(GuestHouse::renderingControl, QStringLiteral("SetVolume"), {})));
    const QString stateReply = HouseFixture::zoneGroupStateReply();
    speaker.answer("GetZoneGroupState", utf8(stateReply));
    speaker.answer("GetPositionInfo", utf8(HouseFixture::positionInfoReply()));
    speaker.answer("GetTransportInfo", utf8(HouseFixture::transportInfoReply()));
    speaker.answer("GetVolume", utf8(HouseFixture::volumeReply()));
    speaker.answer("GetCurrentTransportActions", utf8(HouseFixture::transportActionsReply()));
    if (!speaker.start()) {
        std::fprintf(stderr, "could not start the fake speaker on port 1400\n");
        return 1;
    }
    const std::string host = speaker.host();
    const QString qhost = QString::fromStdString(host);
    std::printf("fake speaker %s:1400, %d iterations, zone group state of %d speakers: %lld bytes in its reply\n",
        host.c_str(), count, HouseFixture::speakerCount, static_cast<long long>(stateReply.toUtf8().size()));

    // The floor: the same requests over one raw kept-alive socket.
    RawClient raw;
    if (!raw.connectTo(host)) {
        std::fprintf(stderr, "could not connect to the fake speaker\n");
        return 1;
    }
    const std::string setVolumeBody = "<?xml version=\"1.0\"?>\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\n<s:Body>\n<u:SetVolume "
        "xmlns:u=\"urn:schemas-upnp-org:service:RenderingControl:1\">\n<InstanceID>0</InstanceID>"
        "<Channel>Master</Channel><DesiredVolume>25</DesiredVolume>\n</u:SetVolume>\n</s:Body>\n</s:Envelope>";
    const std::string setVolume = soapRequest(host, "/MediaRenderer/RenderingControl/Control",
        "urn:schemas-upnp-org:service:RenderingControl:1#SetVolume", setVolumeBody);
    const std::string getState = soapRequest(host, "/ZoneGroupTopology/Control",
        "urn:schemas-upnp-org:service:ZoneGroupTopology:1#GetZoneGroupState",
        "<?xml version=\"1.0\"?>\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\n<s:Body>\n<u:GetZoneGroupState "
        "xmlns:u=\"urn:schemas-upnp-org:service:ZoneGroupTopology:1\">\n\n</u:GetZoneGroupState>\n</s:Body>\n</s:Envelope>");
    bool rawFailed = false;
    const Figure rawSetVolume = timeSync(count, [&] { rawFailed |= raw.exchange(setVolume) < 0; });
    const Figure rawState = timeSync(count, [&] { rawFailed |= raw.exchange(getState) < 0; });
    if (rawFailed) {
        std::fprintf(stderr, "the raw client lost its connection\n");
        return 1;
    }
    print("SetVolume, raw socket (floor)", rawSetVolume);

    struct Contender {
        const char *name;
        std::shared_ptr<HttpTransport> transport;
        Figure setVolume, zoneGroups, nowPlaying;
    };
    std::vector<Contender> contenders{{"qt", std::make_shared<NetworkTransport>(), {}, {}, {}},
        {"curl", std::make_shared<CurlTransport>(), {}, {}, {}}};
    // BENCH_ONLY=curl (or qt) times one transport alone, for profiling.
    if (const QByteArray only = qgetenv("BENCH_ONLY"); !only.isEmpty())
        contenders.erase(std::remove_if(contenders.begin(), contenders.end(),
                             [&](const Contender &c) { return only != c.name; }),
            contenders.end());
    bool failed = false;
    for (Contender &c : contenders) {
        c.setVolume = timeTasks(count, [&]() -> QCoro::Task<void> {
            failed |= !co_await GuestHouse::setVolume(qhost, 25, c.transport);
        });
        print((std::string("SetVolume one at a time, ") + c.name).c_str(), c.setVolume);
        HttpRequest request;
        request.method = "POST";
        request.url = QUrl(QStringLiteral("http://%1:1400/MediaRenderer/RenderingControl/Control").arg(qhost));
        request.body = QByteArray::fromStdString(setVolumeBody);
        request.setHeader("Content-Type", "text/xml; charset=\"utf-8\"");
        request.setHeader("SOAPACTION", "urn:schemas-upnp-org:service:RenderingControl:1#SetVolume");
        const Figure alone = timeTasks(count, [&]() -> QCoro::Task<void> {
            failed |= (co_await c.transport->send(request)).status != 200;
        });
        print((std::string("  the same request through the transport, ") + c.name).c_str(), alone);
    }

    print("GetZoneGroupState, raw socket (floor)", rawState);
    for (Contender &c : contenders) {
        c.zoneGroups = timeTasks(count, [&]() -> QCoro::Task<void> {
            const auto rooms = co_await GuestHouse::zoneGroups(qhost, c.transport);
            failed |= !rooms || rooms->size() != 13;
        });
        print((std::string("zone groups read + parse, ") + c.name).c_str(), c.zoneGroups);
        HttpRequest request;
        request.method = "POST";
        request.url = QUrl(QStringLiteral("http://%1:1400/ZoneGroupTopology/Control").arg(qhost));
        request.body = QByteArray("<s:Envelope/>");
        request.setHeader("SOAPACTION", "urn:schemas-upnp-org:service:ZoneGroupTopology:1#GetZoneGroupState");
        const Figure alone = timeTasks(count, [&]() -> QCoro::Task<void> {
            failed |= (co_await c.transport->send(request)).body.size() < 30000;
        });
        print((std::string("  the same request through the transport, ") + c.name).c_str(), alone);
    }
    for (Contender &c : contenders) {
        c.nowPlaying = timeTasks(count, [&]() -> QCoro::Task<void> {
            const auto now = co_await GuestHouse::nowPlaying(qhost, c.transport);
            failed |= !now || now->artist != QLatin1String("Queen");
        });
        print((std::string("now playing (four reads at once), ") + c.name).c_str(), c.nowPlaying);
    }

    int rooms = 0;
    const Figure parse = timeSync(count, [&] { rooms = int(GuestHouse::rooms(stateReply).size()); });
    print("zone group state parse only", parse);
    const QString position = HouseFixture::positionInfoReply();
    const QString metadataText = GuestHouse::tag(QStringLiteral("TrackMetaData"), position).value_or(QString());
    const Figure unescape = timeSync(count, [&] { (void)GuestHouse::unescape(stateReply); });
    print("unescape of the zone group state reply", unescape);
    const QString actions = HouseFixture::transportActionsReply();
    const QString transportInfo = HouseFixture::transportInfoReply();
    const QString volume = HouseFixture::volumeReply();
    const Figure nowParse = timeSync(count, [&] {
        failed |= GuestHouse::readNow(position, transportInfo, volume, actions).artist != QLatin1String("Queen");
    });
    print("now playing parse only", nowParse);
    if (failed || rooms != 13) {
        std::fprintf(stderr, "a read gave a wrong result\n");
        return 1;
    }

    if (contenders.size() != 2)
        return 0;
    const Contender &qt = contenders[0];
    const Contender &curl = contenders[1];
    std::printf("summary: SetVolume curl %.0f us / qt %.0f us / floor %.0f us (curl %.1fx floor); "
                "zone groups curl %.0f us / qt %.0f us / floor %.0f us (curl %.1fx floor); parse %.0f us; "
                "now-playing parse %.1f us\n",
        curl.setVolume.median, qt.setVolume.median, rawSetVolume.median, curl.setVolume.median / rawSetVolume.median,
        curl.zoneGroups.median, qt.zoneGroups.median, rawState.median, curl.zoneGroups.median / rawState.median,
        parse.median, nowParse.median);
    return 0;
}
