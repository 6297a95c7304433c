// Phrase tests, stations and the favourite search of the Sonos library.
#include "support/FavoriteFixtures.h"
#include "Library/SonosBrowseModel.h"

#include <QTest>

using Section = SonosBrowseModel::ArtistSection;

// The functions under test are static and get small hand-made lists, so no speaker or network is
// needed; only the service filter test builds a model. Results are compared as lists of ids, which
// checks the order as well as the content.
class LibraryTextTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this function first and then runs stationsAndPhrases() once per row. Values
    // are streamed in the order of the columns, and the names must equal those in QFETCH.
    void stationsAndPhrases_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<QString>>("detail");
        QTest::addColumn<bool>("station");
        // A typed empty value is needed because a row value must have exactly the type of its
        // column; std::nullopt has a type of its own.
        const std::optional<QString> none;
        QTest::newRow("radio word") << "Radio Classics" << none << true;
        // Counterpart to the row above: "radio" is only the start of this word, so a plain
        // substring search would wrongly report a station.
        QTest::newRow("word that begins with radio") << "Radiophonic Works" << none << false;
        QTest::newRow("two-word phrase") << "Similar Artists Mix" << none << true;
        QTest::newRow("phrase in the detail") << "Morning" << std::optional<QString>("BBC · Station") << true;
        QTest::newRow("plural") << "Stations of Jazz" << none << true;
        QTest::newRow("accented and upper case") << "RÁDIO Nova" << none << true;
        // Neither field holds the phrase alone. It appears only when name and detail are read as
        // one text, "Similar Artists".
        QTest::newRow("phrase split across name and detail") << "Similar" << std::optional<QString>("Artists") << true;
        QTest::newRow("saved music") << "Blue Train" << std::optional<QString>("John Coltrane") << false;
    }
    void stationsAndPhrases()
    {
        QFETCH(QString, name);
        QFETCH(std::optional<QString>, detail);
        QFETCH(bool, station);
        QCOMPARE(SonosBrowseModel::isStation(makeFavorite("f", name, detail)), station);
    }

    void phraseTestNeedsWholeWords()
    {
        // The phrase is folded by the function, so its capitals do not matter here, while the text
        // must arrive folded already.
        QVERIFY(SonosBrowseModel::containsPhrase("Quiet Set", "the quiet set"));
        QVERIFY(SonosBrowseModel::containsPhrase("the", "the quiet set"));
        QVERIFY(!SonosBrowseModel::containsPhrase("quie", "the quiet set"));
        // Both words occur in the text, but a phrase must also keep their order and stand
        // together.
        QVERIFY(!SonosBrowseModel::containsPhrase("set the", "the quiet set"));
        // The text is taken as given: callers fold it.
        QVERIFY(!SonosBrowseModel::containsPhrase("quiet", "The Quiet Set"));
    }

    void rankedSearchOrder()
    {
        // The input runs from the worst rank to the best, apart from "other", which does not
        // match. A search that forgot to sort would return deep, hour, exact, artist and fail.
        const QList<SonosFavorite> favorites = {
            makeFavorite("deep", "Deep Blue"),
            makeFavorite("hour", "Blue Hour"),
            makeFavorite("other", "Green Fields"),
            makeFavorite("exact", "Blue"),
            makeFavorite("artist", "Evening Set", "Album · Blue"),
        };
        QCOMPARE(idsOf(SonosBrowseModel::matching(favorites, "blue", std::nullopt)),
            QStringList({"artist", "exact", "hour", "deep"}));
        // Lower ranks come first. Rank 0 means the query is an artist of the favourite: "Album ·
        // Blue" gives the artist "Blue", because "Album" is a generic word. The indices below are
        // positions in the list above, so inserting an entry there shifts them.
        QCOMPARE(SonosBrowseModel::searchRank(favorites[4], "blue"), 0);
        // Rank 1 is a name equal to the query, rank 2 a name that starts with it ("Blue Hour"),
        // and rank 3 a match elsewhere ("Deep Blue").
        QCOMPARE(SonosBrowseModel::searchRank(favorites[3], "blue"), 1);
        QCOMPARE(SonosBrowseModel::searchRank(favorites[1], "blue"), 2);
        QCOMPARE(SonosBrowseModel::searchRank(favorites[0], "blue"), 3);
        // A case- and accent-free query finds the same favourites.
        QCOMPARE(idsOf(SonosBrowseModel::matching(favorites, "  BLÜE ", std::nullopt)),
            QStringList({"artist", "exact", "hour", "deep"}));
    }

    void artistRankNeedsTheSameWords()
    {
        const SonosFavorite quiet = makeFavorite("q", "Late Hours", "The Quiet Set");
        const SonosFavorite title = makeFavorite("t", "Quiet Set Live");
        const QList<SonosFavorite> favorites = {title, quiet};
        // Every word occurs, but the artist's words are not the query's.
        QCOMPARE(SonosBrowseModel::searchRank(quiet, "set quiet"), 3);
        // The search itself ignores word order: "set" and "quiet" occur in both favourites, so
        // both are found. Since "q" has rank 3, it gains no lead over "t", which stands first in
        // the list.
        QCOMPARE(idsOf(SonosBrowseModel::matching(favorites, "set quiet", std::nullopt)), QStringList({"t", "q"}));
        // The order of the words is free for rank 0 too, but the set must be complete: with "the"
        // added the query has the same three words as "The Quiet Set".
        QCOMPARE(SonosBrowseModel::searchRank(quiet, "set the quiet"), 0);
        // An explicit request searches for the artist it names.
        QCOMPARE(idsOf(SonosBrowseModel::matching(favorites, "Please recommend music by the quiet set", std::nullopt)),
            QStringList({"q"}));
        // Words may match inside bigger words.
        QCOMPARE(idsOf(SonosBrowseModel::matching(favorites, "hour", std::nullopt)), QStringList({"q"}));
    }

    void searchFilters()
    {
        // All five names contain "Jazz", so the differences below come from the service, its
        // spelling, or being a podcast.
        const QList<SonosFavorite> favorites = {
            makeFavorite("spotify", "Jazz Nights", std::nullopt, "Spotify"),
            makeFavorite("lower", "Jazz Mornings", std::nullopt, "spotify"),
            makeFavorite("none", "Jazz Lounge"),
            podcastFavorite("pod", "Jazz Talk"),
            makeFavorite("apple", "Evening Jazz", std::nullopt, "Apple Music"),
        };
        // An empty query keeps every non-podcast favourite in input order.
        QCOMPARE(idsOf(SonosBrowseModel::matching(favorites, "", std::nullopt)),
            QStringList({"spotify", "lower", "none", "apple"}));
        // Punctuation leaves no word to search for, so this query behaves like the empty one
        // instead of finding nothing.
        QCOMPARE(idsOf(SonosBrowseModel::matching(favorites, " ?! ", std::nullopt)),
            QStringList({"spotify", "lower", "none", "apple"}));
        // The service filter is exact and needs a service.
        QCOMPARE(idsOf(SonosBrowseModel::matching(favorites, "", QString("Spotify"))), QStringList({"spotify"}));
        // The service name is part of the searched text.
        QCOMPARE(idsOf(SonosBrowseModel::matching(favorites, "apple jazz", std::nullopt)), QStringList({"apple"}));
        // "Jazz Talk" contains the word, yet podcasts are left out before the query counts.
        QVERIFY(SonosBrowseModel::matching(favorites, "talk", std::nullopt).isEmpty());
    }

    void visibleFavoritesFollowTheServiceFilter()
    {
        MemoryStore store;
        SonosBrowseModel model(store);
        const QList<SonosFavorite> favorites = {
            makeFavorite("a", "Blue Hour", std::nullopt, "Spotify"),
            makeFavorite("b", "Blue", std::nullopt, "TuneIn"),
        };
        // The list has "a" first, but "Blue" equals the query (rank 1) while "Blue Hour" only
        // starts with it (rank 2).
        QCOMPARE(idsOf(model.visibleFavorites(favorites, "blue")), QStringList({"b", "a"}));
        // The service is state of the model, not an argument: the same call below now gives a
        // shorter list.
        model.setService(QString("Spotify"));
        QCOMPARE(idsOf(model.visibleFavorites(favorites, "blue")), QStringList({"a"}));
    }

    void selectedFavoritesKeepListOrder()
    {
        // Two entries share the id "one", and the station and the podcast are there to be refused
        // even though their ids are selected.
        const QList<SonosFavorite> favorites = {
            makeFavorite("one", "Symphony One"),
            makeFavorite("radio", "Classic Radio"),
            makeFavorite("two", "Sonata Two"),
            podcastFavorite("pod", "Composer Talk"),
            makeFavorite("one", "Symphony One (again)"),
            makeFavorite("three", "Quartet Three"),
        };
        // A QSet has no defined order, so the order of the result can come only from the
        // favourites list.
        const QSet<QString> ids{"three", "pod", "one", "radio", "two"};
        const QList<SonosFavorite> selected = SonosBrowseModel::selectedFavorites(favorites, ids);
        QCOMPARE(idsOf(selected), QStringList({"one", "two", "three"}));
        // For a repeated id the first entry wins; comparing ids alone could not tell the two
        // apart.
        QCOMPARE(selected.first().name, QString("Symphony One"));
    }

    void detailsAndArtistNames_data()
    {
        QTest::addColumn<SonosFavorite>("favorite");
        QTest::addColumn<std::optional<QString>>("detail");
        QTest::addColumn<QStringList>("artists");
        const std::optional<QString> none;
        QTest::newRow("no detail") << makeFavorite("f", "Name") << none << QStringList();
        // The detail is trimmed and compared without case, so " spotify " only repeats the service
        // and is not worth showing.
        QTest::newRow("detail is the service") << makeFavorite("f", "Name", " spotify ", "Spotify") << none << QStringList();
        // Without a service, "Sonos" itself counts as the service name and is hidden. The next row
        // has another service, so there the word is shown.
        QTest::newRow("detail is Sonos without a service") << makeFavorite("f", "Name", "SONOS") << none << QStringList();
        QTest::newRow("Sonos shown beside another service, never an artist") << makeFavorite("f", "Name", "Sonos", "Spotify")
                                                    << std::optional<QString>("Sonos") << QStringList();
        QTest::newRow("only punctuation") << makeFavorite("f", "Name", " · ") << none << QStringList();
        // The detail is split at "·" for the artists, where "Album" and "Playlist" are dropped;
        // the displayed text keeps all three parts.
        QTest::newRow("generic words dropped") << makeFavorite("f", "Name", "Album · The Quiet Set · Playlist")
                                               << std::optional<QString>("Album · The Quiet Set · Playlist")
                                               << QStringList({"The Quiet Set"});
        // For display only the outer white space goes, so the uneven gaps around the dots stay.
        // Each artist part is trimmed on its own, "Made for You" is dropped as generic, and the
        // repeated name is not merged here.
        QTest::newRow("trimmed, not folded, repeats kept")
            << makeFavorite("f", "Name", "\n Café Tacvba ·Made for You· Café Tacvba  ")
            << std::optional<QString>("Café Tacvba ·Made for You· Café Tacvba")
            << QStringList({"Café Tacvba", "Café Tacvba"});
        // The service name makes this favourite a podcast, so "Host Name" is shown but must not
        // turn up among the artists.
        QTest::newRow("podcast shows its detail but has no artists")
            << makeFavorite("f", "Name", "Host Name", "Apple Podcasts") << std::optional<QString>("Host Name")
            << QStringList();
    }
    void detailsAndArtistNames()
    {
        QFETCH(SonosFavorite, favorite);
        QFETCH(std::optional<QString>, detail);
        QFETCH(QStringList, artists);
        QCOMPARE(SonosBrowseModel::displayDetail(favorite), detail);
        QCOMPARE(SonosBrowseModel::artistNames(favorite), artists);
    }

    void serviceAndArtistLists()
    {
        const QList<SonosFavorite> favorites = {
            makeFavorite("1", "A", "Zoë Keating", "Spotify"),
            makeFavorite("2", "B", "zoe keating · Air", "Spotify"),
            makeFavorite("3", "C", "Bonobo", "Apple Music"),
            makeFavorite("4", "D", "Ólafur Arnalds"),
            podcastFavorite("5", "E"),
            makeFavorite("6", "F", "apple music", "apple music"),
        };
        // Services are told apart by exact spelling, so both forms of "Apple Music" remain, while
        // the two Spotify favourites give one entry. Artist names are merged by their folded form
        // instead.
        QCOMPARE(SonosBrowseModel::services(favorites), QStringList({"apple music", "Apple Music", "Spotify"}));
        // The first spelling of a folded name wins; sorted by the locale.
        QCOMPARE(SonosBrowseModel::artists(favorites, "", std::nullopt),
            QStringList({"Air", "Bonobo", "Ólafur Arnalds", "Zoë Keating"}));
        QCOMPARE(SonosBrowseModel::artists(favorites, "", QString("Spotify")), QStringList({"Air", "Zoë Keating"}));
        // The lead-in "music by" is removed, and "keat" then matches part of the folded name.
        // "Air" shares favourite 2 with her name but is not returned: each artist name is tested,
        // not the whole favourite.
        QCOMPARE(SonosBrowseModel::artists(favorites, "music by kEAT", std::nullopt), QStringList({"Zoë Keating"}));
        QCOMPARE(SonosBrowseModel::artists(favorites, "olaf", std::nullopt), QStringList({"Ólafur Arnalds"}));
    }

    void favoritesOfAnArtist()
    {
        const QList<SonosFavorite> favorites = {
            makeFavorite("album", "Late Hours", "The Quiet Set", "Spotify"),
            makeFavorite("radio", "The Quiet Set Radio", std::nullopt, "Spotify"),
            makeFavorite("other", "Loud Set", "Loud Band", "Spotify"),
            makeFavorite("album", "Late Hours", "The Quiet Set", "Spotify"),
            makeFavorite("tunein", "Quiet Set Live", std::nullopt, "TuneIn"),
            makeFavorite("pod", "Quiet Set Talk", std::nullopt, "Podcasts"),
        };
        // "album" matches by its detail and "tunein" by its name. "other" has only the word "Set",
        // "pod" is a podcast by its service, "radio" belongs to the stations section, and the
        // second "album" is a repeat.
        QCOMPARE(idsOf(SonosBrowseModel::artistFavorites(favorites, "quiet set", std::nullopt, Section::music)),
            QStringList({"album", "tunein"}));
        QCOMPARE(idsOf(SonosBrowseModel::artistFavorites(favorites, "Quiet SET", QString("Spotify"), Section::music)),
            QStringList({"album"}));
        QCOMPARE(idsOf(SonosBrowseModel::artistFavorites(favorites, "quiet set", std::nullopt, Section::stations)),
            QStringList({"radio"}));
        // Unlike the free search, which finds "hour" inside "Hours", an artist must match by whole
        // words.
        QVERIFY(SonosBrowseModel::artistFavorites(favorites, "quie", std::nullopt, Section::music).isEmpty());
        // An artist without any word gives an empty list, whereas a search without words keeps
        // everything.
        QVERIFY(SonosBrowseModel::artistFavorites(favorites, " - ", std::nullopt, Section::music).isEmpty());
    }
};

// The guiless main creates a QCoreApplication, so no display is needed. The .moc include below it
// is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(LibraryTextTest)
#include "tst_librarytext.moc"
