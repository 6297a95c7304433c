/*
 * Checks both directions of the speaker address code: a host string turned into a device
 * description URL on port 1400, and a host taken back out of a location URL. Both checks are
 * table-driven, and an empty expected text stands for a refusal. A name with an underscore is
 * refused either way.
 */
#include "Sonos/SpeakerAddress.h"

#include <QTest>

class SpeakerAddressTest : public QObject {
    Q_OBJECT
private slots:
    void onlyPlainHostsMakeURLs_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("url"); // empty: refused

        QTest::newRow("ipv4") << "192.168.1.20" << "http://192.168.1.20:1400/xml/device_description.xml";
        QTest::newRow("ipv4 zero") << "10.0.0.1" << "http://10.0.0.1:1400/xml/device_description.xml";
        // QUrl puts host names in lower case, so the expected URL differs from the input in its
        // letters.
        QTest::newRow("host name") << "Sonos-000E58A0B1C2.local"
                                   << "http://sonos-000e58a0b1c2.local:1400/xml/device_description.xml";
        QTest::newRow("single label") << "kitchen" << "http://kitchen:1400/xml/device_description.xml";
        QTest::newRow("bracketed ipv6") << "[fe80::1]" << "http://[fe80::1]:1400/xml/device_description.xml";

        QTest::newRow("bare ipv6") << "fe80::1" << "";
        QTest::newRow("ipv6 zone") << "[fe80::1%eth0]" << "";
        QTest::newRow("brackets around a name") << "[kitchen]" << "";
        QTest::newRow("ipv4 in brackets") << "[192.168.1.2]" << "";
        QTest::newRow("octet too big") << "192.168.1.256" << "";
        // Some readers take 010 as octal, which is 8, so an octet with a leading zero could name
        // another machine.
        QTest::newRow("leading zero") << "192.168.1.010" << "";
        QTest::newRow("three octets") << "192.168.1" << "";
        QTest::newRow("hexadecimal number") << "0X1" << "";
        QTest::newRow("hexadecimal address") << "0x7f000001" << "";
        QTest::newRow("hexadecimal last octet") << "127.0.0.0x1" << "";
        QTest::newRow("hexadecimal label last") << "sonos.0xa" << "";
        QTest::newRow("hexadecimal-looking name") << "0xkitchen" << "http://0xkitchen:1400/xml/device_description.xml";
        QTest::newRow("number inside a name") << "10.0.0.1x" << "http://10.0.0.1x:1400/xml/device_description.xml";
        QTest::newRow("port") << "192.168.1.2:80" << "";
        QTest::newRow("path") << "192.168.1.2/x" << "";
        QTest::newRow("query") << "host?x=1" << "";
        QTest::newRow("user info") << "user@host" << "";
        QTest::newRow("space") << "living room" << "";
        QTest::newRow("underscore") << "my_host" << "";
        QTest::newRow("hyphen edge") << "-host" << "";
        QTest::newRow("empty label") << "a..b" << "";
        QTest::newRow("trailing dot") << "host.local." << "";
        QTest::newRow("non-ascii") << QString::fromUtf8("k\u00fcche") << "";
        // A DNS label holds at most 63 characters, so 64 is the first length refused.
        QTest::newRow("label too long") << QString(64, QLatin1Char('a')) << "";
        QTest::newRow("empty") << "" << "";
    }
    void onlyPlainHostsMakeURLs()
    {
        QFETCH(QString, host);
        QFETCH(QString, url);
        const std::optional<QUrl> made = SpeakerAddress::url(host, QStringLiteral("/xml/device_description.xml"));
        if (url.isEmpty()) {
            // When the check holds, made is empty, so the message must test it before reading the
            // URL.
            QVERIFY2(!made, qPrintable(made ? made->toString() : QString()));
        } else {
            QVERIFY(made);
            QCOMPARE(made->toString(QUrl::FullyEncoded), url);
        }
    }

    void hostOfALocation_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("host"); // empty: none
        QTest::newRow("ipv4") << "http://192.168.1.20:1400/xml/device_description.xml" << "192.168.1.20";
        QTest::newRow("ipv6 gets brackets") << "http://[fe80::2]:1400/xml/device_description.xml" << "[fe80::2]";
        QTest::newRow("name") << "http://sonos-a.local:1400/x" << "sonos-a.local";
        QTest::newRow("no host") << "file:///etc/passwd" << "";
        // The space leaves an invalid QUrl, and an invalid URL must give no host instead of a part
        // of one.
        QTest::newRow("not a url") << "http://exa mple/" << "";
        QTest::newRow("underscore host") << "http://my_host:1400/" << "";
    }
    void hostOfALocation()
    {
        QFETCH(QString, location);
        QFETCH(QString, host);
        const std::optional<QString> found = SpeakerAddress::host(QUrl(location, QUrl::StrictMode));
        // A missing host and an empty one compare equal here, so the rows cannot tell the two
        // apart.
        QCOMPARE(found.value_or(QString()), host);
    }
};

QTEST_GUILESS_MAIN(SpeakerAddressTest)
#include "tst_speakeraddress.moc"
