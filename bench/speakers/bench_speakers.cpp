// Speaker requests and the parsing of their replies, timed against a fake
// speaker on loopback. Prints one line per figure and a summary line.
//
//   bench-speakers [samples per figure]   (BENCH_ROUNDS: rounds, 25 by default)

#include "FastSpeaker.h"
#include "HouseFixture.h"

#include "Platform/BeastTransport.h"
#include "Platform/HttpTransport.h"
#include "Sonos/GuestHouse.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the fraction: 1500 ns gives 1.5, where a cast to whole microseconds would give 1.
double micros(Clock::duration duration)
{
    return std::chrono::duration<double, std::micro>(duration).count();
}

// Takes its own copy because it sorts. The result is one of the values, not a blend of two: of
// four values, 0.5 picks index 2, the third smallest, and 0.9 picks index 3 (3.6 cut down). The
// index is held to the last value, which a q of 1 would otherwise pass. No values give 0.
double quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(double(values.size()) * q))];
}

double medianOf(const std::vector<double> &values)
{
    return quantile(values, 0.5);
}

// CPU time of the calling thread (user and system).
double threadCpuMicros()
{
    // This clock counts the calling thread alone, so the work of the fake speaker's threads stays
    // out of the figure.
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

// One batch: the wall-clock time of each step, and the CPU time this thread
// spent per step over the batch (which a loaded machine disturbs far less
// than wall-clock time).
struct Batch {
    std::vector<double> samples;
    double cpuPerStep = 0;
};

// Every sample of one figure, and the median of each round's samples.
struct Series {
    std::vector<double> samples;
    // One entry per round, in the order of the rounds. roundRatios() pairs two series by this
    // index, so the series it compares must have been filled in the same rounds.
    std::vector<double> roundMedians;
    std::vector<double> roundCpu;

    // The round should hold at least one sample. An empty one would have a median of 0, and
    // roundRatios() divides by the floor's medians.
    void addRound(Batch round)
    {
        roundMedians.push_back(medianOf(round.samples));
        roundCpu.push_back(round.cpuPerStep);
        samples.insert(samples.end(), round.samples.begin(), round.samples.end());
    }
    // Taken over the samples of all rounds together, while cpu() below is the median of one
    // average per round.
    double median() const { return medianOf(samples); }
    double cpu() const { return medianOf(roundCpu); }
};

// Per round, this figure's median over its floor's median in the same round.
std::vector<double> roundRatios(const Series &subject, const Series &floor)
{
    // Dividing within a round cancels a slowdown that hits both: 120 over 60 in a calm round and
    // 240 over 120 in a slow one both give 2. Rounds that only one of the series has are left out.
    std::vector<double> ratios;
    for (size_t i = 0; i < subject.roundMedians.size() && i < floor.roundMedians.size(); ++i)
        ratios.push_back(subject.roundMedians[i] / floor.roundMedians[i]);
    return ratios;
}

// Without a floor the ratio part of the line is left off.
void print(const std::string &what, const Series &s, const Series *floor = nullptr)
{
    std::printf("%-48s median %8.1f us   p90 %8.1f us   cpu %7.1f us", what.c_str(), s.median(),
        quantile(s.samples, 0.9), s.cpu());
    if (floor) {
        const std::vector<double> ratios = roundRatios(s, *floor);
        // With 25 rounds the two ends are the third smallest and the third largest ratio (indexes
        // 2 and 22), so a couple of stray rounds do not widen the range.
        std::printf("   %.2fx floor (rounds %.2f-%.2f)", medianOf(ratios), quantile(ratios, 0.1), quantile(ratios, 0.9));
    }
    std::printf("\n");
    // Flushed per line, so that figures show as they are ready even when the output goes to a pipe
    // or a file.
    std::fflush(stdout);
}

// Times `run` (a synchronous step) `count` times.
Batch timeSync(int count, const std::function<void()> &run)
{
    Batch batch;
    // Reserved ahead, so that the list does not grow and copy itself in the middle of the batch,
    // which would count as CPU time of the steps.
    batch.samples.reserve(size_t(count));
    const double cpu = threadCpuMicros();
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        run();
        // The clock is read before the sample is stored, so storing is outside the wall-clock
        // time. The CPU figure spans the whole loop and includes it.
        batch.samples.push_back(micros(Clock::now() - start));
    }
    // Divides by the count, which must therefore not be 0; main() and interleave() keep it at 1 or
    // more.
    batch.cpuPerStep = (threadCpuMicros() - cpu) / count;
    return batch;
}

// Times one awaited task after another on the event loop.
Batch timeTasks(int count, const std::function<QCoro::Task<void>()> &make)
{
    Batch batch;
    batch.samples.reserve(size_t(count));
    QEventLoop loop;
    bool done = false;
    double cpu = 0;
    // The lambda is kept in a variable because the coroutine goes on reading its captures through
    // it after the first suspension; a temporary would be gone by then.
    auto runner = [&]() -> QCoro::Task<void> {
        cpu = threadCpuMicros();
        for (int i = 0; i < count; ++i) {
            const auto start = Clock::now();
            // The next task is made only after this one has finished, so requests do not overlap.
            // While it waits, the event loop runs on this same thread, and what the loop does for
            // the request is part of the CPU figure.
            co_await make();
            batch.samples.push_back(micros(Clock::now() - start));
        }
        batch.cpuPerStep = (threadCpuMicros() - cpu) / count;
        done = true;
        loop.quit();
    };
    auto running = runner();
    // A QCoro task starts running at once. If no step had to wait, the runner is already through
    // here and its quit() came before the loop ran, where it has no effect; exec() would then not
    // return.
    if (!done)
        loop.exec();
    return batch;
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// One figure timed in batches: `run(n)` gives n samples.
struct Step {
    std::string name;
    std::function<Batch(int)> run;
    // Not owned. The series has to stay at this address until interleave() is done.
    Series *series;
};

// Runs the steps in rounds, each step one batch per round, the order turned
// round every other round, so that a slow spell of a loaded machine falls on
// a floor and the figures measured against it alike.
void interleave(const std::vector<Step> &steps, int rounds, int perRound)
{
    // A warm-up batch of half the size for each step, its samples thrown away, so that opening
    // connections and filling caches does not count.
    for (const Step &step : steps)
        (void)step.run(std::max(1, perRound / 2));
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < steps.size(); ++i) {
            // With three steps the even rounds run 0, 1, 2 and the odd ones 2, 1, 0.
            const Step &step = steps[round % 2 == 0 ? i : steps.size() - 1 - i];
            step.series->addRound(step.run(perRound));
        }
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // At least 10 samples. An argument that is not a number reads as 0 and so gives 10 too, not
    // the default of 2000.
    const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
    // An unset, unreadable, zero or negative BENCH_ROUNDS falls back to 25. Either way there are
    // no more rounds than samples, which leaves at least one sample for a round.
    const int rounds = std::clamp(qEnvironmentVariableIntValue("BENCH_ROUNDS"), 0, count) > 0
        ? std::clamp(qEnvironmentVariableIntValue("BENCH_ROUNDS"), 1, count)
        : std::min(25, count);
    // Whole division: 2000 samples in 25 rounds are 80 each, and so are 2010, the last 10 being
    // dropped.
    const int perRound = std::max(1, count / rounds);
    // BENCH_FIGURE=setvolume, zonegroups, nowplaying or parse times one group
    // of figures alone, for profiling.
    const QByteArray only = qgetenv("BENCH_FIGURE");
    const auto wanted = [&](const char *figure) { return only.isEmpty() || only == figure; };

    // Declared ahead of the raw client and the transports, so it is destroyed after them and
    // outlives their connections.
    FastSpeaker speaker;
    // The replies are set before start(), because the speaker's threads look them up while they
    // serve.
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
    std::printf("fake speaker %s:1400, %d rounds of %d per figure, floor and transports interleaved; "
                "zone group state of %d speakers: %lld bytes in its reply\n",
        host.c_str(), rounds, perRound, HouseFixture::speakerCount, static_cast<long long>(stateReply.toUtf8().size()));
    std::printf("(median: of every sample; cpu: this thread's CPU time per step, median of rounds; Nx floor: "
                "median over rounds of the round's median over the floor's median in the same round, with the "
                "10th-90th percentile of rounds)\n");

    // The floor: the same requests over one raw kept-alive socket.
    RawClient raw;
    if (!raw.connectTo(host)) {
        std::fprintf(stderr, "could not connect to the fake speaker\n");
        return 1;
    }
    // The raw client and the bare transport request both send this body, so their figures differ
    // by the client and not by the payload. Its volume of 25 is the one the GuestHouse call below
    // sets.
    const std::string setVolumeBody = "<?xml version=\"1.0\"?>\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\n<s:Body>\n<u:SetVolume "
        "xmlns:u=\"urn:schemas-upnp-org:service:RenderingControl:1\">\n<InstanceID>0</InstanceID>"
        "<Channel>Master</Channel><DesiredVolume>25</DesiredVolume>\n</u:SetVolume>\n</s:Body>\n</s:Envelope>";
    // Put together once, outside the timing, so the floor does not include building a request.
    const std::string setVolume = soapRequest(host, "/MediaRenderer/RenderingControl/Control",
        "urn:schemas-upnp-org:service:RenderingControl:1#SetVolume", setVolumeBody);
    const std::string getState = soapRequest(host, "/ZoneGroupTopology/Control",
        "urn:schemas-upnp-org:service:ZoneGroupTopology:1#GetZoneGroupState",
        "<?xml version=\"1.0\"?>\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\n<s:Body>\n<u:GetZoneGroupState "
        "xmlns:u=\"urn:schemas-upnp-org:service:ZoneGroupTopology:1\">\n\n</u:GetZoneGroupState>\n</s:Body>\n</s:Envelope>");
    // Once set it stays set, also by a warm-up batch. It is looked at after the last figure, so a
    // failure does not stop the run but makes the program return 1.
    bool failed = false;
    const auto rawRun = [&](const std::string &request) {
        // The request is captured by value because the step runs long after this call has
        // returned. The rest are locals of main() and may be captured by reference.
        return [&, request](int n) { return timeSync(n, [&] { failed |= raw.exchange(request) < 0; }); };
    };

    struct Contender {
        const char *name;
        std::shared_ptr<HttpTransport> transport;
        // The "Bare" series time a request sent straight through the transport. Set beside the
        // series of the GuestHouse call, they show what reading the reply and the layer above the
        // transport add.
        Series setVolume, setVolumeBare, zoneGroups, zoneGroupsBare, nowPlaying;
    };
    std::vector<Contender> contenders;
    // The summary at the end takes the entries by position, qt first and beast second.
    contenders.push_back({"qt", std::make_shared<NetworkTransport>(), {}, {}, {}, {}, {}});
    contenders.push_back({"beast", std::make_shared<BeastTransport>(), {}, {}, {}, {}, {}});
    // BENCH_ONLY=beast (or qt) times one transport alone, for profiling.
    if (const QByteArray transport = qgetenv("BENCH_ONLY"); !transport.isEmpty())
        contenders.erase(std::remove_if(contenders.begin(), contenders.end(),
                             [&](const Contender &c) { return transport != c.name; }),
            contenders.end());

    HttpRequest setVolumeRequest;
    setVolumeRequest.method = "POST";
    setVolumeRequest.url = QUrl(QStringLiteral("http://%1:1400/MediaRenderer/RenderingControl/Control").arg(qhost));
    setVolumeRequest.body = QByteArray::fromStdString(setVolumeBody);
    setVolumeRequest.setHeader("Content-Type", "text/xml; charset=\"utf-8\"");
    setVolumeRequest.setHeader("SOAPACTION", "urn:schemas-upnp-org:service:RenderingControl:1#SetVolume");
    HttpRequest stateRequest;
    stateRequest.method = "POST";
    stateRequest.url = QUrl(QStringLiteral("http://%1:1400/ZoneGroupTopology/Control").arg(qhost));
    // A stub is enough, because the fake speaker picks its reply by the action in the request's
    // head and not by the body.
    stateRequest.body = QByteArray("<s:Envelope/>");
    stateRequest.setHeader("SOAPACTION", "urn:schemas-upnp-org:service:ZoneGroupTopology:1#GetZoneGroupState");

    Series rawSetVolume, rawState;
    if (wanted("setvolume")) {
        std::vector<Step> steps{{"raw", rawRun(setVolume), &rawSetVolume}};
        // The steps keep references and pointers into the contenders, so that list must not grow
        // or shrink from here on.
        for (Contender &c : contenders) {
            steps.push_back({c.name, [&](int n) {
                return timeTasks(n, [&]() -> QCoro::Task<void> {
                    failed |= !co_await GuestHouse::setVolume(qhost, 25, c.transport);
                });
            }, &c.setVolume});
            steps.push_back({c.name, [&](int n) {
                return timeTasks(n, [&]() -> QCoro::Task<void> {
                    failed |= (co_await c.transport->send(setVolumeRequest)).status != 200;
                });
            }, &c.setVolumeBare});
        }
        interleave(steps, rounds, perRound);
        print("SetVolume, raw socket (floor)", rawSetVolume);
        for (const Contender &c : contenders) {
            print(std::string("SetVolume one at a time, ") + c.name, c.setVolume, &rawSetVolume);
            print(std::string("  the same request through the transport, ") + c.name, c.setVolumeBare, &rawSetVolume);
        }
    }

    if (wanted("zonegroups")) {
        std::vector<Step> steps{{"raw", rawRun(getState), &rawState}};
        for (Contender &c : contenders) {
            steps.push_back({c.name, [&](int n) {
                return timeTasks(n, [&]() -> QCoro::Task<void> {
                    const auto rooms = co_await GuestHouse::zoneGroups(qhost, c.transport);
                    // The fixture has 14 groups, and the bridge's holds no visible speaker, which
                    // leaves 13.
                    failed |= !rooms || rooms->size() != 13;
                });
            }, &c.zoneGroups});
            steps.push_back({c.name, [&](int n) {
                return timeTasks(n, [&]() -> QCoro::Task<void> {
                    // Tells a cut-short or error reply from the full one by size alone, since
                    // parsing would add to the time measured. A much smaller fixture house would
                    // fall under the limit and count as a failure.
                    failed |= (co_await c.transport->send(stateRequest)).body.size() < 30000;
                });
            }, &c.zoneGroupsBare});
        }
        interleave(steps, rounds, perRound);
        print("GetZoneGroupState, raw socket (floor)", rawState);
        for (const Contender &c : contenders) {
            print(std::string("zone groups read + parse, ") + c.name, c.zoneGroups, &rawState);
            print(std::string("  the same request through the transport, ") + c.name, c.zoneGroupsBare, &rawState);
        }
    }

    if (wanted("nowplaying")) {
        // No raw step runs here, so there is no floor to compare with and print() gets none.
        std::vector<Step> steps;
        for (Contender &c : contenders) {
            steps.push_back({c.name, [&](int n) {
                return timeTasks(n, [&]() -> QCoro::Task<void> {
                    const auto now = co_await GuestHouse::nowPlaying(qhost, c.transport);
                    failed |= !now || now->artist != QLatin1String("Queen");
                });
            }, &c.nowPlaying});
        }
        interleave(steps, rounds, perRound);
        for (const Contender &c : contenders)
            print(std::string("now playing (four reads at once), ") + c.name, c.nowPlaying);
    }

    Series parse, parseText, unescape, nowParse;
    // Starts at the expected number, so that the check at the end passes when the parse group was
    // not asked for.
    int rooms = 13;
    if (wanted("parse")) {
        // The replies are built before the timing starts, so the steps measure reading alone.
        const QString position = HouseFixture::positionInfoReply();
        const QString actions = HouseFixture::transportActionsReply();
        const QString transportInfo = HouseFixture::transportInfoReply();
        const QString volume = HouseFixture::volumeReply();
        // As the reader takes it: the reply's bytes, read whole as they came.
        const QByteArray stateBytes = stateReply.toUtf8();
        interleave({{"parse", [&](int n) {
                         return timeSync(n, [&] {
                             const auto read = GuestHouse::roomsOfReply(stateBytes);
                             // Overwritten on each run, so the check at the end sees the last one.
                             // A reply that could not be read counts as 0 rooms and fails it.
                             rooms = read ? int(read->size()) : 0;
                         });
                     }, &parse},
                       {"parse text", [&](int n) {
                            return timeSync(n, [&] { failed |= GuestHouse::rooms(stateReply).size() != 13; });
                        }, &parseText},
                       {"unescape", [&](int n) {
                            return timeSync(n, [&] { (void)GuestHouse::unescape(stateReply); });
                        }, &unescape},
                       {"now", [&](int n) {
                            return timeSync(n, [&] {
                                failed |= GuestHouse::readNow(position, transportInfo, volume, actions).artist
                                    != QLatin1String("Queen");
                            });
                        }, &nowParse}},
            rounds, perRound);
        print("zone group state parse only (UTF-8 bytes)", parse);
        print("  the same from decoded text", parseText);
        print("unescape of the zone group state reply", unescape);
        print("now playing parse only", nowParse);
    }
    if (failed || rooms != 13) {
        std::fprintf(stderr, "a request failed or a read gave a wrong result\n");
        return 1;
    }

    // The summary needs both transports and all the groups of figures. With a selection of either,
    // entries would be missing or their series empty.
    if (contenders.size() != 2 || !only.isEmpty())
        return 0;
    const Contender &qt = contenders[0];
    const Contender &beast = contenders[1];
    // The ratios are medians of the per-round ratios, so they need not equal the quotient of the
    // two medians printed beside them.
    std::printf("summary: SetVolume beast %.0f us / qt %.0f us / floor %.0f us (beast %.2fx floor); "
                "zone groups beast %.0f us / qt %.0f us / floor %.0f us (beast %.2fx floor); parse %.0f us; "
                "now-playing parse %.1f us\n",
        beast.setVolume.median(), qt.setVolume.median(), rawSetVolume.median(),
        medianOf(roundRatios(beast.setVolume, rawSetVolume)), beast.zoneGroups.median(), qt.zoneGroups.median(),
        rawState.median(), medianOf(roundRatios(beast.zoneGroups, rawState)), parse.median(), nowParse.median());
    return 0;
}
