// The guest house's speakers on their own: who a room's speakers are, a
// write that goes to them one after another, what they miss and the search
// that finds them again. Fake speakers on loopback, a house the test holds,
// time on the virtual clock.
#include "Session/GuestSpeakers.h"

#include "support/AsyncTest.h"
#include "support/FakeSpeaker.h"
#include "support/GatedTransport.h"
#include "support/VirtualClock.h"

#include <QTest>

#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {
using Speakers = GuestSpeakers::Speakers;
using Volumes = QHash<QString, double>;

// The speakers wired to a house the test holds: `house` is what they read,
// `reads` counts the reads of the house they ask for, `rows` and `note` are
// what they show.
struct Rig {
    VirtualClock clock;
    std::shared_ptr<GatedTransport> transport = std::make_shared<GatedTransport>();
    CancelToken lifetime = CancelToken::create();
    GuestSpeakers::House house;
    // What the next read of the house finds, when set.
    std::optional<GuestSpeakers::House> nextHouse;
    int reads = 0;
    QHash<QString, qint64> rows;
    std::optional<QString> note;
    std::vector<std::unique_ptr<FakeSpeaker>> fakes;
    std::unique_ptr<GuestSpeakers> speakers;

    Rig()
    {
        GuestSpeakers::Wiring wiring;
        wiring.transport = transport;
        wiring.clock = &clock;
        wiring.lifetime = lifetime;
        wiring.house = [this] { return house; };
        wiring.readHouse = [this](CancelToken) -> QCoro::Task<void> {
            ++reads;
            if (nextHouse)
                house = *nextHouse;
            speakers->houseApplied();
            co_return;
        };
        wiring.readingHouse = [] { return false; };
        wiring.looking = [] { return true; };
        wiring.regrouping = [] { return false; };
        wiring.rows = [this] {
            return [this](const QHash<QString, qint64> &shown) { rows.insert(shown); };
        };
        wiring.note = [this] { return note; };
        wiring.setNote = [this](const std::optional<QString> &text) { note = text; };
        wiring.readNoteShown = [] { return false; };
        wiring.forgetReadNote = [] {};
        speakers = std::make_unique<GuestSpeakers>(wiring);
    }
    ~Rig() { lifetime.cancel(); }

    FakeSpeaker &add(const QString &id)
    {
        fakes.push_back(std::make_unique<FakeSpeaker>(id, QStringLiteral("Hall")));
        FakeSpeaker &speaker = *fakes.back();
        if (!speaker.start())
            throw std::runtime_error("no loopback address left");
        speaker.state.volume = 30;
        house.hosts.insert(id, speaker.host());
        house.players.append(SonosPlayer{id, id});
        return speaker;
    }

    // The room "hall" of `order`, led by `coordinator`.
    void room(const QStringList &order, const QString &coordinator)
    {
        SonosGroup hall;
        hall.id = QStringLiteral("hall");
        hall.name = QStringLiteral("Hall");
        hall.coordinatorId = coordinator;
        hall.playerIds = order;
        house.groups = {hall};
    }

    // A volume for the room "hall" to its speakers, ended by a miss or not.
    GuestSpeakers::Write volume(qint64 volume, bool endsAtMiss)
    {
        GuestSpeakers::Write write;
        write.ask.volume = volume;
        write.room = QStringLiteral("hall");
        write.speakers = speakers->speakersOf(write.room);
        write.endsAtMiss = endsAtMiss;
        write.note = QStringLiteral("Missed.");
        write.current = [] { return true; };
        write.mayTell = [] { return true; };
        write.wait = lifetime;
        write.requests = lifetime;
        return write;
    }

    // Runs the clock on in steps of half a second, letting every request
    // end.
    void advance(std::chrono::milliseconds duration)
    {
        for (auto passed = 0ms; passed < duration; passed += 500ms) {
            clock.advance(500ms);
            if (!waitUntil([this] { return transport->inFlight() == 0; }))
                throw std::runtime_error("requests still under way");
        }
    }
};

QStringList volumesSent(const FakeSpeaker &speaker)
{
    QStringList values;
    for (const SoapCall &call : speaker.callsOf(QStringLiteral("SetVolume")))
        values.append(call.argument(QStringLiteral("DesiredVolume")));
    return values;
}
} // namespace

class GuestSpeakersTest : public QObject {
    Q_OBJECT
private slots:
    // One list for every write and read: the coordinator first, each
    // address once (the first speaker listed there keeps it), a speaker
    // without an address listed with none, the coordinator found under a
    // longer form of its id.
    void aRoomsSpeakersAreListedOnce_data()
    {
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QString>("coordinator");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QStringList>("hosts");
        // a, b and c have their own addresses; "twin" answers at a's,
        // "gone" has none, "A" is a's id in a shorter form.
        QTest::newRow("in order") << QStringList{"a", "b", "c"} << "a" << QStringList{"a", "b", "c"}
                                  << QStringList{"a", "b", "c"};
        QTest::newRow("coordinator last") << QStringList{"b", "c", "a"} << "a" << QStringList{"a", "b", "c"}
                                          << QStringList{"a", "b", "c"};
        QTest::newRow("two at one address") << QStringList{"twin", "a", "b"} << "a" << QStringList{"a", "b"}
                                            << QStringList{"a", "b"};
        QTest::newRow("one without an address") << QStringList{"a", "gone", "b"} << "a"
                                                << QStringList{"a", "gone", "b"} << QStringList{"a", "", "b"};
        QTest::newRow("coordinator under a shorter id") << QStringList{"b", "A"} << "A" << QStringList{"A", "b"}
                                                        << QStringList{"a", "b"};
    }
    void aRoomsSpeakersAreListedOnce()
    {
        QFETCH(QStringList, order);
        QFETCH(QString, coordinator);
        QFETCH(QStringList, listed);
        QFETCH(QStringList, hosts);
        Rig rig;
        GuestSpeakers::House &house = rig.house;
        house.hosts = {{"a", "127.0.0.2"}, {"b", "127.0.0.3"}, {"c", "127.0.0.4"}, {"twin", "127.0.0.2"}};
        if (coordinator == "A")
            house.hosts.insert("Axx", house.hosts.take("a"));
        rig.room(order, coordinator);

        const Speakers speakers = rig.speakers->speakersOf(QStringLiteral("hall"));
        QStringList ids;
        QStringList addresses;
        const QHash<QString, QString> names{{"127.0.0.2", "a"}, {"127.0.0.3", "b"}, {"127.0.0.4", "c"}};
        for (const auto &speaker : speakers) {
            ids.append(speaker.id);
            addresses.append(names.value(speaker.host));
        }
        QCOMPARE(ids, listed);
        QCOMPARE(addresses, hosts);
        QCOMPARE(rig.speakers->coordinatorHost(QStringLiteral("hall")), std::optional<QString>("127.0.0.2"));
        QVERIFY(rig.speakers->speakersOf(QStringLiteral("elsewhere")).isEmpty());
    }

    // A write goes to each speaker in turn and shows each volume taken in
    // its row; some speakers get a volume of their own. A speaker without an
    // address is passed over, or, for a write that a miss ends, ends it
    // once a read of the house finds it no address either: the rest are not
    // asked, and the note goes up.
    void aWriteGoesToEachSpeakerInTurn_data()
    {
        QTest::addColumn<bool>("endsAtMiss");
        QTest::newRow("passing over a speaker without an address") << false;
        QTest::newRow("ended by it") << true;
    }
    void aWriteGoesToEachSpeakerInTurn()
    {
        QFETCH(bool, endsAtMiss);
        Rig rig;
        FakeSpeaker &a = rig.add("a");
        FakeSpeaker &b = rig.add("b");
        rig.room({"a", "gone", "b"}, "a");
        GuestSpeakers::Write write = rig.volume(12, endsAtMiss);
        write.volumes.insert("a", 20);

        const GuestSpeakers::Written written = awaitTask(rig.speakers->write(write));
        QCOMPARE(volumesSent(a), QStringList{"20"});
        QCOMPARE(volumesSent(b), endsAtMiss ? QStringList() : QStringList{"12"});
        QCOMPARE(written.complete, !endsAtMiss);
        QCOMPARE(written.taken, endsAtMiss ? QStringList{"a"} : (QStringList{"a", "b"}));
        QCOMPARE(rig.reads, endsAtMiss ? 1 : 0);
        QCOMPARE(rig.rows.value("a"), 20);
        QCOMPARE(rig.note, endsAtMiss ? std::optional<QString>("Missed.") : std::nullopt);
    }

    // A speaker that answers nowhere misses the write: the house is read
    // again at once, then after 2, 4 and 8 s; the read that finds it at a
    // new address sends it the write there, the note goes and the search
    // ends.
    void aMissedSpeakerIsLookedForUntilFound()
    {
        Rig rig;
        rig.add("a");
        FakeSpeaker &b = rig.add("b");
        rig.room({"a", "b"}, "a");
        b.goOffline();

        const GuestSpeakers::Written written = awaitTask(rig.speakers->write(rig.volume(40, false)));
        QVERIFY(!written.complete);
        QCOMPARE(rig.reads, 1);
        QCOMPARE(rig.note, std::optional<QString>("Missed."));
        rig.advance(6s);
        QCOMPARE(rig.reads, 3);

        auto moved = std::make_unique<FakeSpeaker>("b", "Hall");
        QVERIFY(moved->start());
        GuestSpeakers::House found = rig.house;
        found.hosts.insert("b", moved->host());
        rig.nextHouse = found;
        QVERIFY(waitUntil([&] {
            rig.advance(1s);
            return moved->state.volume == 40;
        }));
        QCOMPARE(rig.reads, 4);
        QVERIFY(!rig.note);
        QCOMPARE(rig.rows.value("b"), 40);
        rig.advance(60s);
        QCOMPARE(rig.reads, 4);
    }

    // A speaker that answers but refuses the write misses it, and is not
    // looked for: it is where the house says.
    void aSpeakerThatRefusesIsNotLookedFor_data()
    {
        QTest::addColumn<bool>("alone");
        QTest::newRow("in a write to the room") << false;
        QTest::newRow("in a write to it alone") << true;
    }
    void aSpeakerThatRefusesIsNotLookedFor()
    {
        QFETCH(bool, alone);
        Rig rig;
        rig.add("a");
        FakeSpeaker &b = rig.add("b");
        rig.room({"a", "b"}, "a");
        b.reject(QStringLiteral("SetVolume"), 501);
        GuestSpeakers::Write write = rig.volume(40, false);
        if (alone) {
            write.room.reset();
            write.speakers = {{"b", b.host()}};
        }
        const GuestSpeakers::Written written = awaitTask(rig.speakers->write(write));
        QVERIFY(!written.complete);
        QCOMPARE(rig.note, std::optional<QString>("Missed."));
        QCOMPARE(rig.reads, 1);
        rig.advance(60s);
        QCOMPARE(rig.reads, 1);
    }

    // What a read finds the speakers holding settles what they missed: a
    // mute as a volume, each on its own; the note goes once none misses
    // anything, and a speaker that answers is no longer looked for.
    void aReadSettlesWhatWasMissed()
    {
        Rig rig;
        rig.add("a");
        FakeSpeaker &b = rig.add("b");
        rig.room({"a", "b"}, "a");
        b.reject(QStringLiteral("SetMute"), 501);
        GuestSpeakers::Write mute = rig.volume(0, false);
        mute.ask = GuestSpeakers::Ask{std::nullopt, true};
        awaitTask(rig.speakers->write(mute));
        QCOMPARE(rig.note, std::optional<QString>("Missed."));
        const Speakers speakers = rig.speakers->speakersOf(QStringLiteral("hall"));
        QVERIFY(rig.speakers->missesAmong(speakers));

        const int reads = rig.reads;
        rig.advance(30s);
        QCOMPARE(rig.reads, reads);
        const GuestSpeakers::Rows rows = rig.speakers->rowsFromNow();
        rig.speakers->apply(awaitTask(rig.speakers->read(speakers, true, rig.lifetime)), rows);
        rig.speakers->showMisses(speakers);
        QCOMPARE(rig.note, std::optional<QString>("Missed."));

        b.state.muted = true;
        rig.speakers->apply(awaitTask(rig.speakers->read(speakers, false, rig.lifetime)), rows);
        rig.speakers->showMisses(speakers);
        QVERIFY(!rig.speakers->missesAmong(speakers));
        QVERIFY(!rig.note);
    }

    // A conversation lowering that reached the coordinator only: the next
    // lowering restores later what the coordinator held before the first
    // (unless it was moved since), and what the others hold now.
    void aLoweringThatReachedSomeSpeakersKeepsWhatTheyHeld_data()
    {
        QTest::addColumn<qint64>("coordinatorMovedTo");
        QTest::addColumn<double>("original");
        QTest::addColumn<Volumes>("originals");
        QTest::newRow("still lowered") << qint64(13) << 30.0 << Volumes{{"c", 24}};
        QTest::newRow("moved since") << qint64(20) << 20.0 << Volumes{{"b", 30}, {"c", 24}};
    }
    void aLoweringThatReachedSomeSpeakersKeepsWhatTheyHeld()
    {
        QFETCH(qint64, coordinatorMovedTo);
        QFETCH(double, original);
        QFETCH(Volumes, originals);
        Rig rig;
        FakeSpeaker &a = rig.add("a");
        FakeSpeaker &b = rig.add("b");
        FakeSpeaker &c = rig.add("c");
        c.state.volume = 24;
        rig.room({"a", "b", "c"}, "a");
        const QString hall = QStringLiteral("hall");
        const GuestSpeakers::Lowering first = awaitTask(rig.speakers->beforeLowering(hall, 30, 12, {}, rig.lifetime));
        QCOMPARE(first.original, 30.0);
        QVERIFY(first.originals.isEmpty());
        b.goOffline();
        const GuestSpeakers::Written written = awaitTask(rig.speakers->write(rig.volume(12, true)));
        QCOMPARE(written.taken, QStringList{"a"});
        rig.speakers->lowered(hall, first, written.taken, false);

        QVERIFY(b.comeBackOnline());
        a.state.volume = coordinatorMovedTo;
        const GuestSpeakers::Lowering second
            = awaitTask(rig.speakers->beforeLowering(hall, double(coordinatorMovedTo), 12, {}, rig.lifetime));
        QCOMPARE(second.original, original);
        QCOMPARE(second.originals, originals);
        rig.speakers->lowered(hall, second, {"a", "b", "c"}, true);
        QCOMPARE(rig.speakers->lowering(hall)->originals, originals);
        rig.speakers->forgetLowering(hall);
        QVERIFY(!rig.speakers->lowering(hall));
    }
};

QTEST_GUILESS_MAIN(GuestSpeakersTest)
#include "tst_guest_speakers.moc"
