// The widget's snapshot writer on a virtual clock: what it builds from the
// controller's content, when it writes, what the file then holds, what it
// does when it cannot write, and the flush on quit.
#include "Widget/ControllerWidgetSnapshotWriter.h"

#include "support/AsyncTest.h"
#include "support/VirtualClock.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

using namespace std::chrono_literals;

namespace {
using Content = ControllerWidgetSnapshotWriter::Content;

const Content playing{.picks = {{QStringLiteral("f1"), QStringLiteral("Morning Mix")}},
    .room = QStringLiteral("Den"),
    .householdName = QStringLiteral("Home"),
    .title = QStringLiteral("Night Window"),
    .artist = QStringLiteral("Juniper Vale"),
    .playing = true};
// The same record as `playing`, reached another way: no chosen room, and a
// household of that name.
const Content playingByHousehold = [] {
    Content content = playing;
    content.room.reset();
    content.householdName = QStringLiteral("Den");
    return content;
}();
const Content paused = [] {
    Content content = playing;
    content.playing = false;
    return content;
}();

// A writer into a temporary folder on a virtual clock, recording what it
// reports and counting the reloads it asks for.
struct Rig {
    VirtualClock clock;
    const QDateTime start = clock.now();
    QTemporaryDir folder;
    std::shared_ptr<std::atomic<int>> reloads = std::make_shared<std::atomic<int>>(0);
    QList<ControllerWidgetSnapshot> written;
    std::unique_ptr<ControllerWidgetSnapshotWriter> writer;

    explicit Rig(std::optional<std::function<std::optional<QString>()>> file = std::nullopt)
    {
        const QString path = this->path();
        writer = std::make_unique<ControllerWidgetSnapshotWriter>(
            clock, file.value_or([path] { return std::optional<QString>(path); }), [reloads = reloads] { ++*reloads; });
        QObject::connect(writer.get(), &ControllerWidgetSnapshotWriter::snapshotWritten,
            [this](const ControllerWidgetSnapshot &snapshot) { written.append(snapshot); });
    }
    QString path() const { return folder.filePath(QStringLiteral("controller-widget.json")); }
    // Moves the clock on to `ms` after the start.
    void advanceTo(qint64 ms) { clock.advance(std::chrono::milliseconds(ms - elapsed())); }
    qint64 elapsed() const { return start.msecsTo(clock.now()); }
    // Lets every write under way end and be reported, with its reload; for
    // when no record waits (a flush would write it).
    void settle()
    {
        for (int i = 0; i < 2; ++i) {
            writer->flush();
            QCoreApplication::processEvents();
        }
    }
    std::optional<ControllerWidgetSnapshot> read() const
    {
        QFile file(path());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return ControllerWidgetSnapshot::fromJson(file.readAll());
    }
};

// `content`'s record as written when it was taken `ms` after the start.
ControllerWidgetSnapshot recordAt(const Rig &rig, const Content &content, qint64 ms)
{
    ControllerWidgetSnapshot record = ControllerWidgetSnapshotWriter::candidate(content);
    record.updated = rig.start.addMSecs(ms);
    return record;
}

struct Pass {
    qint64 atMs;
    Content content;
};
struct Write {
    // The pass whose record is written, and when the write is due.
    int pass;
    qint64 dueMs;
};
} // namespace

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(QList<Pass>)
Q_DECLARE_METATYPE(QList<Write>)

class ControllerWidgetSnapshotWriterTest : public QObject {
    Q_OBJECT
private slots:
    void candidate_data()
    {
        QTest::addColumn<std::optional<QString>>("room");
        QTest::addColumn<QString>("household");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("wantRoom");
        QTest::addColumn<QString>("wantTitle");
        const std::optional<QString> none;
        QTest::newRow("the chosen room and the title") << std::optional<QString>(QStringLiteral("Den")) << "Home"
                                                       << "Night" << "Den" << "Night";
        QTest::newRow("no chosen room: the household") << none << "Home" << "Night" << "Home" << "Night";
        QTest::newRow("no name at all") << none << "" << "Night" << "Roomwright" << "Night";
        QTest::newRow("a chosen room without a name") << std::optional<QString>(QString()) << "Home" << "Night"
                                                      << "Roomwright" << "Night";
        QTest::newRow("no title") << std::optional<QString>(QStringLiteral("Den")) << "Home" << ""
                                  << "Den" << "Open your controller";
    }
    void candidate()
    {
        QFETCH(std::optional<QString>, room);
        QFETCH(QString, household);
        QFETCH(QString, title);
        QFETCH(QString, wantRoom);
        QFETCH(QString, wantTitle);
        const QList<ControllerWidgetSnapshot::Pick> picks{{"a", "A"}, {"b", "B"}};
        const ControllerWidgetSnapshot record = ControllerWidgetSnapshotWriter::candidate(
            {.picks = picks, .room = room, .householdName = household, .title = title, .artist = QString(), .playing = true});
        QCOMPARE(record.room, wantRoom);
        QCOMPARE(record.title, wantTitle);
        QCOMPARE(record.artist, QString());
        QVERIFY(record.playing);
        QCOMPARE(record.picks, picks);
        QCOMPARE(record.updated, ControllerWidgetSnapshot::distantPast());
    }

    // Each row: passes at their times; the writes that follow, each the
    // waiting record a millisecond before it is due and written (with one
    // reload) when due; nothing more after.
    void writesAfterTheDelay_data()
    {
        QTest::addColumn<QList<Pass>>("passes");
        QTest::addColumn<QList<Write>>("writes");
        QTest::newRow("a new record") << QList<Pass>{{0, playing}} << QList<Write>{{0, 400}};
        QTest::newRow("the same record again")
            << QList<Pass>{{0, playing}, {500, playing}, {600, playingByHousehold}} << QList<Write>{{0, 400}};
        QTest::newRow("the same record while waiting keeps the wait")
            << QList<Pass>{{0, playing}, {200, playingByHousehold}} << QList<Write>{{0, 400}};
        QTest::newRow("a change while waiting starts it again")
            << QList<Pass>{{0, playing}, {200, paused}} << QList<Write>{{1, 600}};
        QTest::newRow("changes apart") << QList<Pass>{{0, playing}, {500, paused}} << QList<Write>{{0, 400}, {1, 900}};
        QTest::newRow("changed and back while waiting")
            << QList<Pass>{{0, playing}, {500, paused}, {700, playing}} << QList<Write>{{0, 400}, {2, 1100}};
    }
    void writesAfterTheDelay()
    {
        QFETCH(QList<Pass>, passes);
        QFETCH(QList<Write>, writes);
        Rig rig;
        int nextPass = 0;
        const auto passUntil = [&](qint64 ms) {
            while (nextPass < passes.size() && passes[nextPass].atMs <= ms) {
                rig.advanceTo(passes[nextPass].atMs);
                rig.writer->track(passes[nextPass].content);
                ++nextPass;
            }
        };
        for (int i = 0; i < writes.size(); ++i) {
            const Write &write = writes[i];
            const ControllerWidgetSnapshot want = recordAt(rig, passes[write.pass].content, passes[write.pass].atMs);
            passUntil(write.dueMs - 1);
            rig.advanceTo(write.dueMs - 1);
            QCOMPARE(rig.writer->pendingSnapshot(), want);
            rig.advanceTo(write.dueMs);
            QVERIFY(!rig.writer->pendingSnapshot());
            QVERIFY(waitUntil([&] { return rig.written.size() == i + 1 && *rig.reloads == i + 1; }));
            QCOMPARE(rig.written.last(), want);
            QCOMPARE(rig.read(), want);
        }
        passUntil(std::numeric_limits<qint64>::max());
        rig.clock.advance(2s);
        rig.settle();
        QVERIFY(!rig.writer->pendingSnapshot());
        QCOMPARE(rig.written.size(), writes.size());
        QCOMPARE(int(*rig.reloads), int(writes.size()));
        QCOMPARE(rig.writer->previousSnapshot(), ControllerWidgetSnapshotWriter::candidate(passes.last().content));
    }

    // The file is replaced whole and readable by the user alone, also when
    // the one it replaces was open to others.
    void theFileIsTheUsersAlone()
    {
        Rig rig;
        QFile old(rig.path());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("{}");
        old.close();
        QVERIFY(old.setPermissions(old.permissions() | QFile::ReadOther | QFile::ReadGroup));
        rig.writer->track(playing);
        rig.advanceTo(400);
        QVERIFY(waitUntil([&] { return rig.written.size() == 1; }));
        QCOMPARE(rig.read(), recordAt(rig, playing, 0));
        QCOMPARE(QFile::permissions(rig.path()) & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        QCOMPARE(QDir(rig.folder.path()).entryList(QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("controller-widget.json")});
    }

    // A write that cannot be made is not reported and leaves nothing
    // behind; the widget is still asked to reload.
    void aWriteThatFailsIsNotReported_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("no location") << QString();
        QTest::newRow("a folder that is not there") << QStringLiteral("gone/controller-widget.json");
        QTest::newRow("a folder in the file's place") << QStringLiteral("taken");
    }
    void aWriteThatFailsIsNotReported()
    {
        QFETCH(QString, where);
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("taken")));
        const std::optional<QString> path
            = where.isEmpty() ? std::nullopt : std::optional<QString>(folder.filePath(where));
        Rig rig([path] { return path; });
        rig.writer->track(playing);
        rig.advanceTo(400);
        QVERIFY(waitUntil([&] { return *rig.reloads == 1; }));
        rig.settle();
        QVERIFY(rig.written.isEmpty());
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("taken")});
        QVERIFY(QDir(folder.filePath(QStringLiteral("taken"))).isEmpty());
        QCOMPARE(rig.writer->previousSnapshot(), ControllerWidgetSnapshotWriter::candidate(playing));
    }

    // Quitting writes the record that still waits, before the flush
    // returns, and asks for its reload; its wait then writes nothing more.
    void theFlushWritesTheWaitingRecord()
    {
        Rig rig;
        rig.writer->track(playing);
        rig.advanceTo(100);
        rig.writer->flush();
        QCOMPARE(rig.read(), recordAt(rig, playing, 0));
        QCOMPARE(rig.written, QList<ControllerWidgetSnapshot>{recordAt(rig, playing, 0)});
        QCOMPARE(int(*rig.reloads), 1);
        rig.advanceTo(1000);
        rig.settle();
        QCOMPARE(rig.written.size(), 1);
        QCOMPARE(int(*rig.reloads), 1);
    }

    // A write that does not end holds the flush no longer than its bound,
    // and is not reported.
    void theFlushWaitsABoundedWhile()
    {
        auto stuck = std::make_shared<QSemaphore>();
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("controller-widget.json"));
        Rig rig([stuck, path] {
            stuck->acquire();
            return std::optional<QString>(path);
        });
        rig.writer->track(playing);
        rig.writer->flush();
        QVERIFY(rig.written.isEmpty());
        stuck->release();
        QVERIFY(waitUntil([&] { return QFile::exists(path) && *rig.reloads == 1; }));
    }

    // A writer that goes while its write waits or runs leaves no work
    // behind that reaches it.
    void aWriterGoneMidWayIsNotReached_data()
    {
        QTest::addColumn<qint64>("goneAtMs");
        QTest::newRow("waiting") << qint64(200);
        QTest::newRow("writing") << qint64(400);
    }
    void aWriterGoneMidWayIsNotReached()
    {
        QFETCH(qint64, goneAtMs);
        Rig rig;
        rig.writer->track(playing);
        rig.advanceTo(goneAtMs);
        rig.writer.reset();
        rig.advanceTo(1000);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QVERIFY(rig.written.isEmpty());
        QCOMPARE(int(*rig.reloads), 0);
    }
};

QTEST_GUILESS_MAIN(ControllerWidgetSnapshotWriterTest)
#include "tst_controller_widget_snapshot_writer.moc"
