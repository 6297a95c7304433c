/*
 * Checks the value types for catalogue and library items: ids, equality, hashing, names of kinds
 * and sections, subtitles, artwork, and the identity passed on for Sonos playback. Small builders
 * make a resource and add play parameters or a page address; the AppleLibraryItem factories then
 * turn it into a song, track, album, playlist or artist. The identity rows vary those two sources
 * to show which one supplies a catalogue id and when the library id is kept. The cases use no
 * network and share no state, so their order does not matter.
 */
#include "AppleMusic/AppleCatalogItem.h"
#include "AppleMusic/AppleLibraryItem.h"
#include "AppleMusic/AppleSonosResolution.h"
#include "Platform/KeyValueStore.h"

#include <QJsonDocument>
#include <QSet>
#include <QTest>

// Lets a library item be a test data column and be read back with QFETCH. It has to stand outside
// any namespace and before the first use.
Q_DECLARE_METATYPE(AppleLibraryItem)

namespace {

// Sets the fields the rows need and leaves curator, address, artwork and play parameters unset, so
// a row adds just what it tests.
AppleMusicItem resource(AppleMusicItem::Type type, const QString &apiType, const QString &id,
    const QString &name = QStringLiteral("Name"))
{
    AppleMusicItem item;
    item.type = type;
    item.apiType = apiType;
    item.id = id;
    item.name = name;
    item.artistName = QStringLiteral("Artist");
    return item;
}

// Takes the item by value, so the caller's resource stays unchanged and can serve several rows.
// Text that is not a JSON object would leave the parameters empty.
AppleMusicItem withParameters(AppleMusicItem item, const char *json)
{
    item.playParameters = QJsonDocument::fromJson(json).object();
    return item;
}

AppleMusicItem withURL(AppleMusicItem item, const QString &url)
{
    item.url = QUrl(url);
    return item;
}

// Filled by position, so a change in the order of the fields in AppleCatalogItem must be followed
// here and for the station below.
AppleCatalogItem song(const QString &catalogID)
{
    return AppleCatalogItem{catalogID, "Name", "Artist", std::nullopt, std::nullopt, std::nullopt,
        AppleCatalogItem::Kind::song};
}

} // namespace

class AppleItemsTest : public QObject {
    Q_OBJECT

private slots:
    void catalogueItemIdentity()
    {
        // An id is the kind's raw name, a hyphen and the catalogue id. An empty catalogue id is
        // not rejected; it leaves the bare prefix.
        QCOMPARE(song("").id(), QStringLiteral("Songs-"));
        AppleCatalogItem album = song("5");
        album.kind = AppleCatalogItem::Kind::album;
        QCOMPARE(song("5").id(), QStringLiteral("Songs-5"));
        QCOMPARE(album.id(), QStringLiteral("Albums-5"));
        // Song 5 and album 5 share a number but remain two entries, because the kind takes part in
        // equality.
        QCOMPARE(QSet<AppleCatalogItem>({song("5"), album}).size(), 2);

        AppleCatalogItem drawn = song("5");
        drawn.artwork = QUrl("https://art.example/1.jpg");
        // Equality takes in the artwork although the id does not, so two items with the same id
        // can still differ.
        QVERIFY(!(drawn == song("5")));
        QCOMPARE(drawn.id(), song("5").id());
        // Presence counts: an empty artist id is not a missing one.
        AppleCatalogItem emptyArtist = song("5");
        // The optional now holds a null string, which is not the same as holding nothing. Equality
        // has to keep the two apart, and the hashes of these two values differ as well.
        emptyArtist.artistID = QString();
        QVERIFY(!(emptyArtist == song("5")));
        QVERIFY(qHash(emptyArtist) != qHash(song("5")));
        QCOMPARE(qHash(song("5")), qHash(song("5")));

        AppleCatalogItem station{"ra.1", "Radio", "Apple Music", std::nullopt, std::nullopt, std::nullopt,
            AppleCatalogItem::Kind::station};
        // The Sonos key uses the singular kind, "station", whereas id() uses the plural raw name,
        // as in "Songs-5".
        QCOMPARE(station.sonosIdentity(), (AppleSonosIdentity{"catalog-station-ra.1", "Radio", "Apple Music", "station"}));
    }

    // Raw names match exactly, with plural form and capital letter. "All" is a filter but not a
    // kind, which is why the two columns are kept separate.
    void rawValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");   // -1: none
        QTest::addColumn<int>("filter"); // -1: none
        QTest::newRow("Playlists") << "Playlists" << int(AppleCatalogItem::Kind::playlist) << int(AppleCatalogFilter::playlists);
        QTest::newRow("Playlist") << "Playlist" << -1 << -1;
        QTest::newRow("songs") << "songs" << -1 << -1;
        QTest::newRow("All") << "All" << -1 << int(AppleCatalogFilter::all);
        QTest::newRow("Stations") << "Stations" << int(AppleCatalogItem::Kind::station) << int(AppleCatalogFilter::stations);
    }
    void rawValues()
    {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(int, filter);
        const auto foundKind = AppleCatalogItem::kindFromRawValue(text);
        // The optional is flattened to an int with -1 for an empty one, so that it can be compared
        // with a plain column.
        QCOMPARE(foundKind ? int(*foundKind) : -1, kind);
        const auto foundFilter = AppleCatalogFilters::fromRawValue(text);
        QCOMPARE(foundFilter ? int(*foundFilter) : -1, filter);
    }

    // The sentences are shown to the user; the artist model test expects the same two texts, so a
    // change of wording affects both.
    void errorSentences()
    {
        QCOMPARE(AppleCatalogError::accessRequired().description(),
            QStringLiteral("Connect Apple Music to browse artist pages, playlists and stations."));
        QCOMPARE(AppleCatalogError::unavailable().description(),
            QStringLiteral("Apple Music couldn’t load. Check your connection and try again."));
    }

    // Section names are case-sensitive: "Recently added" is known, "Recently Added" is not.
    void librarySections_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("section"); // -1: none
        QTest::newRow("Songs") << "Songs" << int(AppleLibrarySection::songs);
        QTest::newRow("Recently added") << "Recently added" << int(AppleLibrarySection::recent);
        QTest::newRow("songs") << "songs" << -1;
        QTest::newRow("Recently Added") << "Recently Added" << -1;
    }
    void librarySections()
    {
        QFETCH(QString, text);
        QFETCH(int, section);
        const auto found = AppleLibrarySections::fromRawValue(text);
        QCOMPARE(found ? int(*found) : -1, section);
    }

    void libraryItems_data()
    {
        QTest::addColumn<AppleLibraryItem>("item");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<bool>("container");
        using T = AppleMusicItem::Type;
        // With no curator at all the subtitle falls back to the word "Playlist".
        AppleMusicItem noCurator = resource(T::playlist, "library-playlists", "p.1");
        AppleMusicItem emptyCurator = noCurator;
        // A curator that is present but empty is kept as it is, so the subtitle is empty and the
        // fallback is not used.
        emptyCurator.curatorName = QString();
        QTest::newRow("playlist without curator") << AppleLibraryItem::playlist(noCurator) << "playlist-p.1" << "Playlist" << true;
        QTest::newRow("playlist with empty curator") << AppleLibraryItem::playlist(emptyCurator) << "playlist-p.1" << "" << true;
        // The type of the resource sets the id prefix for a track: a song gives "song-i.7", a
        // music video gives "track-8".
        QTest::newRow("track of a song") << AppleLibraryItem::track(resource(T::song, "library-songs", "i.7")) << "song-i.7"
                                         << "Artist" << false;
        QTest::newRow("music video track") << AppleLibraryItem::track(resource(T::musicVideo, "music-videos", "8"))
                                           << "track-8" << "Artist" << false;
        QTest::newRow("artist") << AppleLibraryItem::artist(resource(T::artist, "library-artists", "r.1")) << "artist-r.1"
                                << "Artist" << true;
        // Preview items use the given id unchanged, with no kind prefix; their section decides
        // whether they count as a container.
        QTest::newRow("preview album keeps its id")
            << AppleLibraryItem::preview("library-album", "Harbour Lights", "Marlowe Finch", AppleLibrarySection::albums)
            << "library-album" << "Marlowe Finch" << true;
        QTest::newRow("preview song") << AppleLibraryItem::preview("library-song", "T", "S", AppleLibrarySection::songs)
                                      << "library-song" << "S" << false;
        QTest::newRow("preview recent") << AppleLibraryItem::preview("library-x", "T", "S", AppleLibrarySection::recent)
                                        << "library-x" << "S" << true;
    }
    void libraryItems()
    {
        QFETCH(AppleLibraryItem, item);
        QFETCH(QString, id);
        QFETCH(QString, subtitle);
        QFETCH(bool, container);
        QCOMPARE(item.id(), id);
        QCOMPARE(item.subtitle(), subtitle);
        QCOMPARE(item.isContainer(), container);
    }

    void libraryArtwork()
    {
        AppleMusicItem artist = resource(AppleMusicItem::Type::artist, "library-artists", "r.1");
        QCOMPARE(AppleLibraryItem::artist(artist).artwork(), std::nullopt);
        // The address is a template. Library artwork is asked for at 180 by 180, so "{w}x{h}"
        // becomes "180x180".
        artist.artwork = AppleMusicArtwork{"https://art.example/{w}x{h}.jpg"};
        QCOMPARE(AppleLibraryItem::artist(artist).artwork(), std::optional<QUrl>(QUrl("https://art.example/180x180.jpg")));
        // A preview item has no resource behind it, and so no artwork.
        QCOMPARE(AppleLibraryItem::preview("p", "T", "S", AppleLibrarySection::albums).artwork(), std::nullopt);
    }

    // The two items share an id and differ in subtitle alone. They must be unequal, and the set
    // keeps two of the three entries since the second a is a repeat.
    void previewEqualityTakesEveryField()
    {
        const AppleLibraryItem a = AppleLibraryItem::preview("library-song", "T", "One", AppleLibrarySection::songs);
        const AppleLibraryItem b = AppleLibraryItem::preview("library-song", "T", "Two", AppleLibrarySection::songs);
        QVERIFY(!(a == b));
        QCOMPARE(a.id(), b.id());
        QCOMPARE(QSet<AppleLibraryItem>({a, b, a}).size(), 2);
    }

    // Rows follow the order of the sources. A catalogue id in the play parameters is used if its
    // kind and form fit; next comes the music.apple.com page address; failing both, the key is
    // built from the library id.
    void libraryIdentity_data()
    {
        QTest::addColumn<AppleLibraryItem>("item");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("kind");
        using T = AppleMusicItem::Type;
        const AppleMusicItem librarySong = resource(T::song, "library-songs", "i.abc");
        const QString albumPage = QStringLiteral("https://music.apple.com/us/album/a-title/456");
        // The parameters hold both a library id and a catalogue id, and the key takes the latter:
        // 123, not i.abc.
        QTest::newRow("song with a catalogue id in its play parameters")
            << AppleLibraryItem::song(withParameters(librarySong, R"({"id":"i.abc","kind":"song","catalogId":"123"})"))
            << "catalog-song-123" << "song";
        // On an album page the song is named by the i query item, so the result is 123 and not the
        // album's 456.
        QTest::newRow("song found by its album page")
            << AppleLibraryItem::song(withURL(withParameters(librarySong, R"({"id":"i.abc","kind":"song"})"), albumPage + "?i=123"))
            << "catalog-song-123" << "song";
        // Two i items leave the song ambiguous, so neither is taken and the library key stays.
        QTest::newRow("two i items") << AppleLibraryItem::song(withURL(librarySong, albumPage + "?i=123&i=124"))
                                     << "library-song-i.abc" << "song";
        // This row and the next change one part of the address each, the scheme and then the host.
        // Either is enough for the page to be ignored.
        QTest::newRow("other scheme") << AppleLibraryItem::song(withURL(librarySong, "http://music.apple.com/us/album/a/456?i=123"))
                                      << "library-song-i.abc" << "song";
        QTest::newRow("other host") << AppleLibraryItem::song(withURL(librarySong, "https://music.example.com/us/album/a/456?i=123"))
                                    << "library-song-i.abc" << "song";
        // "12a" is not a numeric song id, so the parameters are passed over; the page is still
        // tried and gives 9.
        QTest::newRow("unplayable catalogue id falls back to the page")
            << AppleLibraryItem::song(withURL(withParameters(librarySong, R"({"kind":"song","catalogId":"12a"})"), albumPage + "?i=9"))
            << "catalog-song-9" << "song";
        // A track is looked up as a song, so parameters of kind "musicVideo" do not fit. There is
        // no address either, which leaves the library key.
        QTest::newRow("music video parameters say another kind")
            << AppleLibraryItem::track(withParameters(resource(T::musicVideo, "music-videos", "5"), R"({"kind":"musicVideo","catalogId":"5"})"))
            << "library-track-5" << "song";
        // For an album the last part of the path is the id, so no query item is needed.
        QTest::newRow("album by its page") << AppleLibraryItem::album(withURL(resource(T::album, "library-albums", "l.1"), albumPage))
                                           << "catalog-album-456" << "album";
        QTest::newRow("playlist by its page")
            << AppleLibraryItem::playlist(withURL(resource(T::playlist, "library-playlists", "p.1"),
                   "https://music.apple.com/us/playlist/a-title/pl.u-xyz"))
            << "catalog-playlist-pl.u-xyz" << "playlist";
        // The parameters name a matching kind and a numeric id, yet the library key is expected:
        // for artists this source is not consulted.
        QTest::newRow("artist ignores its play parameters")
            << AppleLibraryItem::artist(withParameters(resource(T::artist, "library-artists", "r.1"), R"({"kind":"artist","catalogId":"7"})"))
            << "library-artist-r.1" << "artist";
        QTest::newRow("artist with an album address")
            << AppleLibraryItem::artist(withURL(resource(T::artist, "library-artists", "r.1"), albumPage))
            << "catalog-artist-456" << "artist";
        // The doubled word is intended: the prefix "library-" is put before the preview id
        // "library-song".
        QTest::newRow("preview song") << AppleLibraryItem::preview("library-song", "T", "S", AppleLibrarySection::songs)
                                      << "library-library-song" << "song";
        QTest::newRow("preview recent is an artist")
            << AppleLibraryItem::preview("library-album", "T", "S", AppleLibrarySection::recent) << "library-library-album"
            << "artist";
    }
    void libraryIdentity()
    {
        QFETCH(AppleLibraryItem, item);
        QFETCH(QString, key);
        QFETCH(QString, kind);
        // A fresh, empty store for each row, so that nothing remembered for one item can affect
        // the next.
        MemoryStore settings;
        const AppleSonosIdentity identity = item.sonosIdentity(&settings);
        QCOMPARE(identity.key, key);
        QCOMPARE(identity.kind, kind);
        // Title and subtitle pass through unchanged, whichever source supplied the key.
        QCOMPARE(identity.title, item.title());
        QCOMPARE(identity.subtitle, item.subtitle());
    }

    // The reader wants a JSON object whose kind equals the requested one and whose catalogue id is
    // text in the right form for that kind. Other fields, such as isLibrary, are ignored.
    void catalogIDFromPlayParameters_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected"); // empty: none
        QTest::newRow("song") << QByteArray(R"({"kind":"song","catalogId":"123","isLibrary":true})") << "song" << "123";
        // Playlist ids begin with "pl." and are not numeric, so the accepted form depends on the
        // kind.
        QTest::newRow("playlist") << QByteArray(R"({"kind":"playlist","catalogId":"pl.u-1"})") << "playlist" << "pl.u-1";
        QTest::newRow("kind differs") << QByteArray(R"({"kind":"album","catalogId":"123"})") << "song" << "";
        QTest::newRow("no catalogue id") << QByteArray(R"({"kind":"song","id":"i.1"})") << "song" << "";
        // "i.1" has the form of a library id, so it is refused even though it stands in the
        // catalogue field.
        QTest::newRow("wrong form") << QByteArray(R"({"kind":"song","catalogId":"i.1"})") << "song" << "";
        QTest::newRow("kind missing") << QByteArray(R"({"catalogId":"1"})") << "song" << "";
        // A JSON number is not converted to text: 1 is refused where "1" would be of the right
        // form.
        QTest::newRow("catalogue id a number") << QByteArray(R"({"kind":"song","catalogId":1})") << "song" << "";
        // Data that cannot be parsed gives no id, just like a missing field, so callers need no
        // separate error path.
        QTest::newRow("not JSON") << QByteArray("kind=song") << "song" << "";
    }
    void catalogIDFromPlayParameters()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        QCOMPARE(AppleSonosResolution::catalogID(data, kind).value_or(QString()), expected);
    }
};

QTEST_GUILESS_MAIN(AppleItemsTest)
#include "tst_appleitems.moc"
