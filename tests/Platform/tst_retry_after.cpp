/*
 * Checks how RetryAfter::date reads HTTP date texts: each row pairs a text with the moment it must
 * give, and an invalid QDateTime marks a text that must be refused.
 */
#include "Platform/RetryAfter.h"

#include <QTest>

class RetryAfterTest : public QObject {
    Q_OBJECT

private slots:
    void dates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("moment"); // invalid: not a date
        const QDateTime moment(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC);
        QTest::newRow("GMT") << "Sun, 06 Nov 1994 08:49:37 GMT" << moment;
        QTest::newRow("UTC") << "Sun, 06 Nov 1994 08:49:37 UTC" << moment;
        QTest::newRow("UT") << "Sun, 06 Nov 1994 08:49:37 UT" << moment;
        QTest::newRow("any letter case") << "SUN, 06 nov 1994 08:49:37 gmt" << moment;
        QTest::newRow("one-digit day") << "Sun, 6 Nov 1994 08:49:37 GMT" << moment;
        QTest::newRow("other zone") << "Sun, 06 Nov 1994 08:49:37 CET" << QDateTime();
        QTest::newRow("unknown day name") << "Xyz, 06 Nov 1994 08:49:37 GMT" << QDateTime();
        QTest::newRow("unknown month") << "Sun, 06 Nou 1994 08:49:37 GMT" << QDateTime();
        // November has 30 days, so the 31st is refused and not carried over to 1 December; hour 24
        // below is refused in the same way.
        QTest::newRow("no such day") << "Sun, 31 Nov 1994 08:49:37 GMT" << QDateTime();
        QTest::newRow("no such hour") << "Sun, 06 Nov 1994 24:49:37 GMT" << QDateTime();
        QTest::newRow("blank before") << " Sun, 06 Nov 1994 08:49:37 GMT" << QDateTime();
        QTest::newRow("ISO 8601") << "1994-11-06T08:49:37Z" << QDateTime();
    }
    void dates()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, moment);
        // An empty result becomes an invalid QDateTime, which equals the invalid moment of the
        // refusal rows, so one comparison serves both outcomes.
        QCOMPARE(RetryAfter::date(text).value_or(QDateTime()), moment);
    }
};

QTEST_GUILESS_MAIN(RetryAfterTest)
#include "tst_retry_after.moc"
