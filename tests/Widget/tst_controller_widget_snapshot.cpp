// The snapshot file's JSON: what the application writes reads back equal,
// and the reader takes a file whole or not at all.
#include "Widget/ControllerWidgetSnapshot.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {
// The title holds quotes and a slash to exercise JSON escaping, and the time has 789 ms so that a
// date kept in whole seconds would fail the round trip.
ControllerWidgetSnapshot sample()
{
    ControllerWidgetSnapshot snapshot;
    snapshot.room = QStringLiteral("Living Room");
    snapshot.title = QStringLiteral("Night \"Window\" / Part 2");
    snapshot.artist = QStringLiteral("Juniper Vale");
    snapshot.playing = true;
    snapshot.picks = {{QStringLiteral("f1"), QStringLiteral("Morning Mix")}, {QStringLiteral("f2"), QStringLiteral("Jazz")}};
    snapshot.updated = QDateTime(QDate(2026, 12, 17), QTime(4, 5, 6, 789), Qt::UTC);
    return snapshot;
}

const QByteArray validText = R"({"room":"Den","title":"T","artist":"","playing":false,
    "picks":[{"id":"a","name":"A"}],"updated":819171671.5})";
} // namespace

// Writer and reader are also tested apart: a mistake made alike in toJson() and fromJson() would
// survive roundTrip(), but not the fixed number in dateIsSecondsSince2001() or the handwritten
// text behind reader().
class ControllerWidgetSnapshotTest : public QObject {
    Q_OBJECT
private slots:
    void roundTrip()
    {
        const ControllerWidgetSnapshot snapshot = sample();
        const QByteArray text = snapshot.toJson();
        QVERIFY(!text.contains('\n'));
        const auto read = ControllerWidgetSnapshot::fromJson(text);
        // Has to precede the dereference below: QVERIFY leaves the test when the optional is
        // empty.
        QVERIFY(read);
        QCOMPARE(*read, snapshot);
    }

    void dateIsSecondsSince2001()
    {
        ControllerWidgetSnapshot snapshot = sample();
        // One second and 500 ms past the start of 2001 must come out as 1.5, which pins both the
        // unit and the fraction.
        snapshot.updated = QDateTime(QDate(2001, 1, 1), QTime(0, 0, 1, 500), Qt::UTC);
        const QJsonObject object = QJsonDocument::fromJson(snapshot.toJson()).object();
        QCOMPARE(object.value("updated").toDouble(), 1.5);
        // The keys are room, title, artist, playing, picks and updated; a field added to the
        // writer changes this count.
        QCOMPARE(object.keys().size(), 6);
    }

    void reader_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("accepted");
        // Parses validText afresh and drops a single key, so a refusal can be put down to that
        // key.
        auto without = [](const char *key) {
            QJsonObject object = QJsonDocument::fromJson(validText).object();
            object.remove(QLatin1String(key));
            return QJsonDocument(object).toJson();
        };
        auto with = [](const char *key, const QJsonValue &value) {
            QJsonObject object = QJsonDocument::fromJson(validText).object();
            object.insert(QLatin1String(key), value);
            return QJsonDocument(object).toJson();
        };
        QTest::newRow("complete") << validText << true;
        QTest::newRow("an extra key") << with("version", 3) << true;
        QTest::newRow("no updated") << without("updated") << false;
        QTest::newRow("no picks") << without("picks") << false;
        QTest::newRow("no room") << without("room") << false;
        // QJsonValue::toBool() gives false for a string instead of failing, so the reader must
        // check the type itself.
        QTest::newRow("playing as a string") << with("playing", QStringLiteral("true")) << false;
        QTest::newRow("title null") << with("title", QJsonValue::Null) << false;
        QTest::newRow("updated as a string") << with("updated", QStringLiteral("819171671")) << false;
        // One incomplete pick refuses the whole file; it is not merely left out of the list.
        QTest::newRow("a pick without a name") << with("picks", QJsonArray{QJsonObject{{"id", "a"}}}) << false;
        QTest::newRow("a pick that is a string") << with("picks", QJsonArray{QStringLiteral("a")}) << false;
        QTest::newRow("an array") << QByteArray("[]") << false;
        QTest::newRow("cut short") << validText.left(40) << false;
        // 1e300 is a proper JSON number and passes a type check, but as milliseconds it is far
        // beyond a 64-bit integer.
        QTest::newRow("a date beyond any calendar") << with("updated", 1e300) << false;
    }
    void reader()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, accepted);
        QCOMPARE(bool(ControllerWidgetSnapshot::fromJson(text)), accepted);
    }
};

QTEST_GUILESS_MAIN(ControllerWidgetSnapshotTest)
#include "tst_controller_widget_snapshot.moc"
