/*
 * Feeds raw strings to RoomwrightLink::read and checks two separate answers: whether the string is
 * a link of the scheme at all, and which favorite it names. The second is compared only when the
 * first is yes. Picking links out of a program's argument list is checked apart from the table.
 */
#include "App/RoomwrightLink.h"

#include <QTest>

#include <optional>

// What a link of our scheme names, read from its raw text.
class RoomwrightLinkTest : public QObject {
    Q_OBJECT
private slots:
    void read_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("ours");
        QTest::addColumn<std::optional<QString>>("favorite");
        const std::optional<QString> none;
        QTest::newRow("favourite") << "roomwright://favorite?id=fav-spotify" << true
                                   << std::optional<QString>(QStringLiteral("fav-spotify"));
        // The first id wins over the later one and over the fragment's. Its value is decoded after
        // the query is split, so %26 becomes an & inside the id instead of ending it.
        QTest::newRow("encoded id, other items, a fragment")
            << "roomwright://favorite?x=1&id=fav%20one%26two&id=later#id=frag" << true
            << std::optional<QString>(QStringLiteral("fav one&two"));
        // An id that is present but empty still gives a value, unlike the next two rows, which
        // give nullopt. QString compares null and empty as equal, so either passes.
        QTest::newRow("empty id") << "roomwright://favorite?id=" << true << std::optional<QString>(QString());
        QTest::newRow("id without a value") << "roomwright://favorite?id" << true << none;
        QTest::newRow("no query") << "roomwright://favorite" << true << none;
        QTest::newRow("user and port around the host") << "roomwright://me@favorite:80/?id=f1" << true
                                                       << std::optional<QString>(QStringLiteral("f1"));
        QTest::newRow("another host") << "roomwright://controller?id=f1" << true << none;
        // Host and scheme are matched case-sensitively; QUrl would lower-case both, so parsing
        // with it would break this row and the next.
        QTest::newRow("host in capitals") << "roomwright://FAVORITE?id=f1" << true << none;
        QTest::newRow("scheme in capitals") << "Roomwright://favorite?id=f1" << false << none;
        QTest::newRow("another scheme") << "https://favorite?id=f1" << false << none;
        QTest::newRow("no scheme") << "favorite?id=f1" << false << none;
    }
    void read()
    {
        QFETCH(QString, url);
        QFETCH(bool, ours);
        QFETCH(std::optional<QString>, favorite);
        const std::optional<RoomwrightLink> link = RoomwrightLink::read(url);
        QCOMPARE(link.has_value(), ours);
        if (link)
            QCOMPARE(link->favoriteId(), favorite);
    }

    // The program's name is never a link; links of any scheme count, in
    // order, and other arguments do not.
    void theLinksAmongTheArguments()
    {
        // The first entry has a scheme too, so only its position keeps it out of the result.
        const QStringList arguments{QStringLiteral("roomwright:/usr/bin/roomwright"), QStringLiteral("-RoomwrightScreen"),
            QStringLiteral("music"), QStringLiteral("https://example.invalid"), QStringLiteral("roomwright://controller")};
        QCOMPARE(RoomwrightLink::among(arguments),
            (QStringList{QStringLiteral("https://example.invalid"), QStringLiteral("roomwright://controller")}));
        // Skipping the program's name must also work when there is no first entry.
        QCOMPARE(RoomwrightLink::among({}), QStringList());
    }
};

QTEST_APPLESS_MAIN(RoomwrightLinkTest)
#include "tst_roomwright_link.moc"
