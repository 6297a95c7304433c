// Classical filters, saved groupings and request parsing of the Sonos library.
#include "support/FavoriteFixtures.h"
#include "Library/SonosBrowseModel.h"
#include "Platform/TextFolding.h"

#include <QTest>

using Work = SonosBrowseModel::ClassicalWork;
using Mode = SonosBrowseModel::BrowseMode;

// Nearly all tests call static functions of SonosBrowseModel on a handmade list of favourites and
// compare ids or sizes. Only classicalModeNarrowsTheSearch() creates a model, because mode,
// service, composer and work are its state.
class LibraryFiltersTest : public QObject {
    Q_OBJECT
private slots:
    // Pins the size of the table and the kinds of spelling in it, so a name that is dropped,
    // doubled or stripped of its accents by mistake shows up here.
    void composerTableShape()
    {
        const QStringList names = SonosBrowseModel::composerNames();
        QCOMPARE(names.size(), 41);
        int twoWords = 0;
        int hyphenated = 0;
        int accented = 0;
        QSet<QString> folded;
        for (const QString &name : names) {
            // Compares folded names, as the matching does. Two names that differ only in accents
            // or case would be one composer listed twice; "Rachmaninoff" and "Rachmaninov" differ
            // in letters and may both stay.
            const QString key = TextFolding::folded(name);
            QVERIFY2(!folded.contains(key), qPrintable(name)); // every spelling differs after folding
            folded.insert(key);
            twoWords += name.contains(QLatin1Char(' '));
            hyphenated += name.contains(QLatin1Char('-'));
            // Counts names with at least one character outside ASCII, such as "Dvořák".
            accented += std::any_of(name.begin(), name.end(), [](QChar c) { return c.unicode() > 127; });
        }
        QCOMPARE(twoWords, 1);
        QCOMPARE(hyphenated, 1);
        QVERIFY(accented >= 2);
    }

    void classicalTest_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<QString>>("detail");
        // The composer chosen in the filter; a composer named by the favourite itself goes into
        // the name or the detail.
        QTest::addColumn<std::optional<QString>>("composer");
        QTest::addColumn<Work>("work");
        QTest::addColumn<bool>("shown");
        const std::optional<QString> none;
        // Wraps a name for either optional column, detail or filter. It decodes UTF-8 because of
        // names like "Dvořák".
        const auto composer = [](const char *name) { return std::optional<QString>(QString::fromUtf8(name)); };
        QTest::newRow("symphony under all") << "Symphony No. 2 in D" << none << none << Work::all << true;
        QTest::newRow("symphony under symphonies") << "Symphony No. 2 in D" << none << none << Work::symphonies << true;
        QTest::newRow("symphony not a concerto") << "Symphony No. 2 in D" << none << none << Work::concertos << false;
        QTest::newRow("composer alone is classical") << "Late Night" << composer("Chopin") << none << Work::all << true;
        // A composer makes a favourite classical but says nothing about the kind of work, so it
        // passes under "all" and fails under a particular work.
        QTest::newRow("composer alone is no sonata") << "Late Night" << composer("Chopin") << none << Work::sonatas << false;
        QTest::newRow("composer with a sonata") << "Piano Sonata No. 2" << composer("Chopin") << none << Work::sonatas << true;
        QTest::newRow("mass is vocal") << "Mass for Four Voices" << none << none << Work::vocal << true;
        // Terms match whole words only: "Massive" begins with "Mass" but is another word.
        QTest::newRow("massive is not a mass") << "Massive Hits Live" << none << none << Work::all << false;
        // Haydn makes this classical, yet the chamber filter knows "trio" and not its plural. The
        // next case differs in that word and is shown.
        QTest::newRow("trios are not listed") << "Trios for Piano" << composer("Haydn") << none << Work::chamber << false;
        QTest::newRow("trio is chamber") << "Piano Trio" << composer("Haydn") << none << Work::chamber << true;
        // Some words mark a favourite as classical without belonging to a kind of work, so this
        // one shows under "all" and, in the next case, not under symphonies.
        QTest::newRow("baroque names no work") << "Baroque Evenings" << none << none << Work::all << true;
        QTest::newRow("baroque under symphonies") << "Baroque Evenings" << none << none << Work::symphonies << false;
        QTest::newRow("chosen composer hides another") << "Cello Suites" << composer("Bach") << composer("Dvořák") << Work::all << false;
        // Filter and detail are compared after folding, so the plain spelling satisfies the
        // accented choice.
        QTest::newRow("chosen composer shown") << "Cello Concerto" << composer("Dvorak") << composer("Dvořák") << Work::concertos << true;
        QTest::newRow("accent-free spelling matches") << "Dvorak: New World" << none << none << Work::all << true;
        QTest::newRow("hyphenated name with a space") << "Saint Saens Organ" << none << none << Work::all << true;
        QTest::newRow("composer inside a word does not count") << "Bachelor Party" << none << none << Work::all << false;
        QTest::newRow("pop is not classical") << "Summer Hits" << composer("Pop Stars") << none << Work::all << false;
        // "Strauss" alone does not name the table's two-word composer; both words must be there,
        // as in the next case.
        QTest::newRow("two-word composer needs both") << "Strauss Waltzes" << none << none << Work::all << false;
        QTest::newRow("two-word composer") << "Also sprach Zarathustra" << composer("Richard Strauss") << none << Work::all << true;
    }
    void classicalTest()
    {
        QFETCH(QString, name);
        QFETCH(std::optional<QString>, detail);
        QFETCH(std::optional<QString>, composer);
        QFETCH(Work, work);
        QFETCH(bool, shown);
        const QList<SonosFavorite> favorites = {makeFavorite("f", name, detail, "Spotify")};
        // There is a single favourite in the list, so the size tells whether it was shown.
        QCOMPARE(SonosBrowseModel::classicalFavorites(favorites, "", std::nullopt, composer, work).size(), shown ? 1 : 0);
    }

    void classicalModeNarrowsTheSearch()
    {
        const QList<SonosFavorite> favorites = {
            makeFavorite("pop", "Symphony of Lights", "Pop Band", "Spotify"),
            makeFavorite("sym", "Symphonies 1-4", "Brahms · Berliner Philharmoniker", "Spotify"),
            makeFavorite("con", "Violin Concerto", "Brahms", "TuneIn"),
            podcastFavorite("pod", "Brahms Symphony Talk"),
            makeFavorite("other", "Piano Sonatas", "Beethoven", "Spotify"),
        };
        // Declared before the model that is built on it, so it is destroyed after it.
        MemoryStore store;
        SonosBrowseModel model(store);
        model.setMode(Mode::classical);
        // The podcast is left out although its title names both a composer and a symphony.
        // "Symphony of Lights" stays: the word is enough, whoever performs it.
        QCOMPARE(idsOf(model.visibleFavorites(favorites, "")), QStringList({"pop", "sym", "con", "other"}));
        // Search order, then the classical test.
        QCOMPARE(idsOf(model.visibleFavorites(favorites, "brahms")), QStringList({"sym", "con"}));
        // The filters add up: Brahms leaves sym and con, and Spotify then removes con, which is on
        // TuneIn.
        model.setService(QString("Spotify"));
        model.setComposer(QString("Brahms"));
        QCOMPARE(idsOf(model.visibleFavorites(favorites, "")), QStringList({"sym"}));
        // The service is cleared while Brahms stays chosen, so the result is his concerto.
        model.setService(std::nullopt);
        model.setWork(Work::concertos);
        QCOMPARE(idsOf(model.visibleFavorites(favorites, "")), QStringList({"con"}));
        // Back in all-music mode the classical filters do not apply.
        model.setMode(Mode::all);
        QCOMPARE(model.visibleFavorites(favorites, "").size(), 4);
    }

    void composerChoices()
    {
        // Composers appear here in the detail, in the name and behind a separator, and one sits in
        // a podcast. Mahler must therefore be missing from the result.
        const QList<SonosFavorite> favorites = {
            makeFavorite("1", "Piano Concerto No. 2", "Rachmaninoff", "Spotify"),
            makeFavorite("2", "Vespers", "Rachmaninov", "TuneIn"),
            makeFavorite("3", "Cello Concerto", "Dvořák", "Spotify"),
            makeFavorite("4", "Bach Radio", std::nullopt, "TuneIn"),
            makeFavorite("5", "Pop Mix · Vivaldi", std::nullopt, "Spotify"),
            podcastFavorite("6", "Mahler Explained"),
        };
        // Sorted by the locale; a composer in any music favourite counts, and
        // podcasts name none.
        QCOMPARE(SonosBrowseModel::composers(favorites, std::nullopt),
            QStringList({"Bach", "Dvořák", "Rachmaninoff", "Rachmaninov", "Vivaldi"}));
        // Only favourites 1, 3 and 5 are on Spotify, so Bach and the "Rachmaninov" spelling drop
        // out.
        QCOMPARE(SonosBrowseModel::composers(favorites, QString("Spotify")),
            QStringList({"Dvořák", "Rachmaninoff", "Vivaldi"}));
        // Each spelling of the twice-listed composer shows its own favourites.
        QCOMPARE(idsOf(SonosBrowseModel::classicalFavorites(favorites, "", std::nullopt, QString("Rachmaninov"), Work::all)),
            QStringList({"2"}));
    }

    // The three flags are independent of each other: a named mix is a playlist as well, and a
    // radio station is none of the three.
    void playlistsAndMixes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<QString>>("detail");
        QTest::addColumn<bool>("playlist");
        QTest::addColumn<bool>("mix");
        QTest::addColumn<bool>("other");
        const std::optional<QString> none;
        QTest::newRow("named mix") << "Chill Mix" << none << true << true << false;
        QTest::newRow("remix is no mix") << "Remix Collection" << none << false << false << true;
        QTest::newRow("essentials") << "Essentials of Soul" << none << true << false << false;
        // The detail can make a favourite a playlist, but a mix must say so in its name.
        QTest::newRow("mix only in the detail") << "Evening" << std::optional<QString>("Mix") << true << false << false;
        // A mix that is not counted as a playlist; being a mix also keeps it out of the other
        // music.
        QTest::newRow("station mix") << "Similar Artists Mix" << none << false << true << false;
        QTest::newRow("playlists") << "Road Trip" << std::optional<QString>("Playlists · Ann") << true << false << false;
        QTest::newRow("plain album") << "Blue Train" << std::optional<QString>("John Coltrane") << false << false << true;
        QTest::newRow("radio") << "Jazz Radio" << none << false << false << false;
    }
    void playlistsAndMixes()
    {
        QFETCH(QString, name);
        QFETCH(std::optional<QString>, detail);
        QFETCH(bool, playlist);
        QFETCH(bool, mix);
        QFETCH(bool, other);
        const QList<SonosFavorite> favorites = {makeFavorite("f", name, detail)};
        QCOMPARE(SonosBrowseModel::savedPlaylists(favorites).size(), playlist ? 1 : 0);
        QCOMPARE(SonosBrowseModel::savedMixes(favorites).size(), mix ? 1 : 0);
        QCOMPARE(SonosBrowseModel::otherSavedMusic(favorites).size(), other ? 1 : 0);
    }

    void groupingsTakeEachIdOnceAndSkipPodcasts()
    {
        // The ids "road" and "album" come twice with different names, and the podcast has a mix's
        // name.
        const QList<SonosFavorite> favorites = {
            makeFavorite("road", "Road Mix"),
            makeFavorite("album", "Kind of Blue"),
            makeFavorite("fav", "Favourites Mix"),
            podcastFavorite("pod", "Podcast Mix"),
            makeFavorite("album", "Kind of Blue (copy)"),
            makeFavorite("road", "Road Mix again"),
            makeFavorite("dance", "Dance Mixes"),
        };
        // The favourites mix moves to the front; the others keep the order of the list.
        QCOMPARE(idsOf(SonosBrowseModel::savedMixes(favorites)), QStringList({"fav", "road", "dance"}));
        // Plain list order, with a repeated id at its first position: counting the second "road"
        // instead would put it after "fav".
        QCOMPARE(idsOf(SonosBrowseModel::savedPlaylists(favorites)), QStringList({"road", "fav", "dance"}));
        QCOMPARE(idsOf(SonosBrowseModel::otherSavedMusic(favorites)), QStringList({"album"}));
    }

    void requestWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");
        // Nothing is left when every word is filler. The result is then an empty list, not the
        // original words.
        QTest::newRow("only stop words") << "Please play some music for my mood" << QStringList();
        // "favourite" also takes its American spelling, so both spellings of a request give the
        // same word.
        QTest::newRow("plurals made singular") << "I want my favourite mixes" << QStringList({"favorite", "mix"});
        // Filler words are recognised after folding, or "MOOD" would slip through. The words
        // returned are the folded ones: "Café" gives "cafe".
        QTest::newRow("folded first") << "Im in the MOOD for Café Jazz" << QStringList({"cafe", "jazz"});
        QTest::newRow("repeats stay") << "jazz jazz favorites" << QStringList({"jazz", "jazz", "favorite"});
    }
    void requestWords()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, words);
        QCOMPARE(SonosBrowseModel::requestWords(text), words);
    }

    void recommendationMatches()
    {
        // "dinner" has one word in its name and the other in its detail, and "both" has them only
        // as parts of longer words. "jazz" lacks "dinner" and must be missing, as must the
        // podcast.
        const QList<SonosFavorite> favorites = {
            makeFavorite("dinner", "Dinner Party", "Jazz Standards"),
            makeFavorite("jazz", "Jazz Classics"),
            makeFavorite("both", "Jazzy Dinnertime"),
            podcastFavorite("pod", "Jazz Dinner Talk"),
        };
        // No favourite holds all of "jazz", "for" and "dinner": the request
        // words (without "for") are looked for inside words.
        QCOMPARE(idsOf(SonosBrowseModel::recommendationMatches(favorites, "jazz for dinner")),
            QStringList({"dinner", "both"}));
        // A direct search hit wins, ranked.
        QCOMPARE(idsOf(SonosBrowseModel::recommendationMatches(favorites, "jazz classics")), QStringList({"jazz"}));
        // A request of filler words only finds nothing; without this rule, having no words to look
        // for would let every favourite match.
        QVERIFY(SonosBrowseModel::recommendationMatches(favorites, "please play something for me").isEmpty());
    }

    void requestedArtist_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<std::optional<QString>>("artist");
        const std::optional<QString> quiet("The Quiet Set");
        QTest::newRow("the artist") << "the quiet set" << quiet;
        QTest::newRow("any word order") << "Set the Quiet" << quiet;
        QTest::newRow("leading words and a prefix") << "please recommend some music by The Quiet Set" << quiet;
        QTest::newRow("leading words in turn") << "please play some The Quiet Set" << quiet;
        // Without "The" the words do not make up the saved artist's name. "music by" marks the
        // rest as an artist all the same, so it is returned as asked for; the next case has no
        // such words and gives nothing.
        QTest::newRow("explicit remainder with other words") << "music by quiet set" << std::optional<QString>("quiet set");
        QTest::newRow("words missing") << "quiet set" << std::optional<QString>();
        // An artist who is not among the favourites comes back in folded form, in lower case.
        QTest::newRow("unknown artist") << "music by Nobody Here" << std::optional<QString>("nobody here");
        // A known artist comes back in the favourite's own spelling, whatever the case and accents
        // of the request.
        QTest::newRow("other artist as written") << "ZOE KEATING" << std::optional<QString>("Zoë Keating");
    }
    void requestedArtist()
    {
        QFETCH(QString, request);
        QFETCH(std::optional<QString>, artist);
        // In the first detail the artist is only the part after the separator, without "Album".
        const QList<SonosFavorite> favorites = {
            makeFavorite("1", "Late Hours", "Album · The Quiet Set"),
            makeFavorite("2", "Into the Trees", "Zoë Keating"),
        };
        QCOMPARE(SonosBrowseModel::requestedArtist(favorites, request), artist);
    }

    // Texts are folded once per favourite and kept; a favourite whose text
    // changes under the same id must be folded again.
    void changedFavoriteIsFoldedAgain()
    {
        // Both versions share the id "f". The first search has to come before the second version
        // is used, so that a text is already kept for that id.
        const SonosFavorite before = makeFavorite("f", "Morning Jazz");
        QCOMPARE(SonosBrowseModel::matching({before}, "jazz", std::nullopt).size(), 1);
        const SonosFavorite after = makeFavorite("f", "Morning Radio");
        QVERIFY(SonosBrowseModel::matching({after}, "jazz", std::nullopt).isEmpty());
        QVERIFY(SonosBrowseModel::isStation(after));
        // Asks about the earlier version again after the later one, so the kept text must follow
        // the favourite passed in, in both directions.
        QVERIFY(!SonosBrowseModel::isStation(before));
    }
};

// These tests need no widgets, so a main without a GUI application is enough and they run without
// a display.
QTEST_GUILESS_MAIN(LibraryFiltersTest)
#include "tst_libraryfilters.moc"
