// The widget's timeline provider: what it reads, when it asks again, and the
// links it hands to the application.
#include "Widget/RoomProvider.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QDateTime now(QDate(2026, 12, 17), QTime(5, 40, 0), Qt::UTC);

const QByteArray validText = R"({"room":"Den","title":"T","artist":"A","playing":true,
    "picks":[{"id":"a","name":"A"}],"updated":819171671.5})";

// What the application's link handler does with a link's raw text: the
// fragment is cut, the query split at "&" and each value percent-decoded.
std::optional<QString> idFromLink(const QString &text)
{
    // No slash may stand between the host and the "?", so a link with a path is refused here.
    const QString prefix = QStringLiteral("roomwright://favorite?");
    // A raw "#" would start the fragment and cost the id its tail, so an id's own "#" has to
    // arrive as %23.
    if (!text.startsWith(prefix) || text.contains(QLatin1Char('#')))
        return std::nullopt;
    // The split comes before the decoding: an encoded %26 stays inside the value, while a bare "&"
    // gives a second item and fails the size check.
    const QStringList items = text.mid(prefix.size()).split(QLatin1Char('&'));
    if (items.size() != 1 || !items.first().startsWith(QLatin1String("id=")))
        return std::nullopt;
    // Skips the three characters of "id=" and decodes once. A "+" stays a plus, unlike in form
    // decoding.
    return QUrl::fromPercentEncoding(items.first().mid(3).toUtf8());
}
} // namespace

// The provider gets its clock and its file location as functions, so the tests can move time and
// take the file away between calls. readRecord() is tested directly for damaged input, and
// idFromLink() stands in for the receiving end of the links.
class RoomProviderTest : public QObject {
    Q_OBJECT
private slots:
    void timelineIsOneEntryAndReloadsAfter900Seconds()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("controller-widget.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(validText);
        // QFile buffers its writes; without the close the provider could read an empty or partial
        // file.
        file.close();

        // The provider's clock function captures this by reference, so assigning to it later moves
        // the provider's time.
        QDateTime clock = now;
        RoomProvider provider([&] { return clock; }, [&] { return std::optional<QString>(path); });
        const RoomTimeline first = provider.timeline();
        QCOMPARE(first.entries.size(), 1);
        QCOMPARE(first.entries.first().date, now);
        QCOMPARE(first.entries.first().snapshot.room, QStringLiteral("Den"));
        QCOMPARE(first.reloadAfter, now.addSecs(900));

        // Every call reads the file again.
        clock = now.addSecs(30);
        // With the file gone, a provider that kept the first record would still answer "Den"
        // below.
        QVERIFY(QFile::remove(path));
        const RoomTimeline second = provider.timeline();
        QCOMPARE(second.entries.first().snapshot, emptyWidgetSnapshot());
        // 30 s for the moved clock plus the 900 s interval: the wait counts from the call, not
        // from the earlier timeline.
        QCOMPARE(second.reloadAfter, now.addSecs(930));
    }

    void placeholderReadsNoFile()
    {
        bool located = false;
        // The flag shows whether the location was even asked for. An empty result alone would not,
        // since a missing file also gives the default texts.
        RoomProvider provider([] { return now; }, [&] {
            located = true;
            return std::optional<QString>();
        });
        const RoomEntry entry = provider.placeholder();
        QVERIFY(!located);
        QCOMPARE(entry.date, now);
        QCOMPARE(entry.snapshot.room, QStringLiteral("Roomwright"));
        QCOMPARE(entry.snapshot.title, QStringLiteral("Open your controller"));
        QCOMPARE(entry.snapshot.artist, QStringLiteral("Connect to your rooms"));
        QCOMPARE(entry.snapshot.updated, ControllerWidgetSnapshot::distantPast());
    }

    // The room tells the outcomes apart: "Den" means the record was accepted, "Roomwright" that
    // the empty record took its place.
    void readRecord_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("writeFile");
        QTest::addColumn<QString>("room");

        QTest::newRow("complete record") << validText << true << QStringLiteral("Den");
        // replace() works on a copy and depends on the exact spelling of validText. If that text
        // changes and nothing matches, this row still passes without testing an extra key.
        QTest::newRow("extra key") << QByteArray(validText).replace("{\"room\"", "{\"x\":1,\"room\"") << true
                                   << QStringLiteral("Den");
        QTest::newRow("no file") << QByteArray() << false << QStringLiteral("Roomwright");
        // Has the same content as the row above; the writeFile flag alone separates an empty file
        // from an absent one.
        QTest::newRow("empty file") << QByteArray() << true << QStringLiteral("Roomwright");
        QTest::newRow("updated missing")
            << QByteArray(validText).replace(",\"updated\":819171671.5", "") << true << QStringLiteral("Roomwright");
        QTest::newRow("playing as text")
            << QByteArray(validText).replace("\"playing\":true", "\"playing\":\"true\"") << true
            << QStringLiteral("Roomwright");
        QTest::newRow("damaged") << validText.left(40) << true << QStringLiteral("Roomwright");
        // A valid record padded past the cap with white space.
        QTest::newRow("over the size cap") << validText + QByteArray(RoomProvider::maxFileSize, ' ') << true
                                           << QStringLiteral("Roomwright");
    }

    void readRecord()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, writeFile);
        QFETCH(QString, room);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("controller-widget.json"));
        // The file object ends with this block, which closes and flushes it before readRecord()
        // opens the path.
        if (writeFile) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        QCOMPARE(RoomProvider::readRecord(path).room, room);
    }

    void noContainerGivesTheEmptyRecord()
    {
        QCOMPARE(RoomProvider::readRecord(std::nullopt), emptyWidgetSnapshot());
    }

    void favoriteLinkRoundTrips_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("reserved characters") << QStringLiteral("FV:2/12 a&b#c");
        // The literal "%20" belongs to the id. Its percent sign must be encoded, giving "c%2520d",
        // so that a single decoding returns "c%20d" and not "c d".
        QTest::newRow("plus, equals and percent") << QStringLiteral("a+b=c%20d");
        QTest::newRow("question mark and non-ASCII") << QStringLiteral("x?y=ü");
        QTest::newRow("empty") << QString();
    }

    void favoriteLinkRoundTrips()
    {
        QFETCH(QString, id);
        const QUrl link = favoriteLink(id);
        QVERIFY(link.isValid());
        QCOMPARE(link.scheme(), QStringLiteral("roomwright"));
        QCOMPARE(link.host(), QStringLiteral("favorite"));
        // The fully encoded form is needed because the receiver works on raw text; a prettier form
        // may show some characters decoded.
        QCOMPARE(idFromLink(link.toString(QUrl::FullyEncoded)), std::optional<QString>(id));
    }

    void controllerLinkHasNoPathOrQuery()
    {
        QCOMPARE(controllerLink().toString(QUrl::FullyEncoded), QStringLiteral("roomwright://controller"));
    }
};

QTEST_GUILESS_MAIN(RoomProviderTest)
#include "tst_room_provider.moc"
