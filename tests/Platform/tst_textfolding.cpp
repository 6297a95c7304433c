// Text folding and the artist of a request such as "music by X".
#include "Platform/TextFolding.h"

#include <QTest>

#include <optional>

// The rows fix two functions: folded() brings a text to a form in which case, accents, width and
// punctuation no longer count, and explicitArtistRequest() takes the artist, in that form, from a
// request that begins with a known prefix.
class TextFoldingTest : public QObject {
    Q_OBJECT
private slots:
    void folding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folded");
        QTest::newRow("empty") << "" << "";
        // Separators at the ends are dropped, so a text of nothing else becomes empty and not a
        // single space.
        QTest::newRow("only punctuation") << "  --  " << "";
        // The run of space, dash and space becomes one space.
        QTest::newRow("accents and dashes") << "Café Nights – Vol. 2" << "cafe nights vol 2";
        QTest::newRow("slash") << "Rock/Pop" << "rock pop";
        QTest::newRow("full-width letters") << "ＡＢＣ" << "abc";
        QTest::newRow("full-width digits and punctuation") << "Ｔｒａｃｋ　１２！" << "track 12";
        // Width folds towards the usual form of each script: Latin letters become narrow, katakana
        // becomes full-width.
        QTest::newRow("half-width katakana") << "ｶﾀｶﾅ" << "カタカナ";
        QTest::newRow("decomposed accent") << QString("Beyonce\u0301") << "beyonce";
        QTest::newRow("upper-case accents") << "ÉCOLE ÀÖ" << "ecole ao";
        QTest::newRow("sharp s folds to ss") << "Straße" << "strasse";
        // In lower case this letter is an i with a combining dot above, and the dot has to go as
        // other accents do.
        QTest::newRow("dotted capital I") << "İstanbul" << "istanbul";
        // Ø and ł have no decomposition in Unicode and are only put in lower case, while ó and ź
        // lose their marks.
        QTest::newRow("letters without decomposition stay") << "Ølsen Łódź" << "ølsen łodz";
        // Canonical decomposition, which splits accents off letters, also splits Hangul syllables
        // into their parts, so the result has to hold them whole again.
        QTest::newRow("Hangul stays composed") << "한국어 노래" << "한국어 노래";
        QTest::newRow("ideographic space separates") << "東京　大阪" << "東京 大阪";
        QTest::newRow("apostrophes and line breaks") << "Don’t\nStop\t Me" << "don t stop me";
        QTest::newRow("digits of other scripts are kept") << "Vol ٣" << "vol ٣";
        QTest::newRow("symbols split") << "AC⚡DC + more" << "ac dc more";
    }
    void folding()
    {
        QFETCH(QString, text);
        QFETCH(QString, folded);
        QCOMPARE(TextFolding::folded(text), folded);
        // Folding a folded text changes nothing.
        QCOMPARE(TextFolding::folded(folded), folded);
    }

    void explicitArtistRequests_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QString>>("artist");
        const std::optional<QString> none;
        QTest::newRow("longest prefix") << "Please recommend music by The Quiet Set" << std::optional<QString>("the quiet set");
        QTest::newRow("recommend music by") << "recommend music by Nils" << std::optional<QString>("nils");
        QTest::newRow("recommend songs by") << "Recommend songs by Nils" << std::optional<QString>("nils");
        QTest::newRow("play music by") << "PLAY MUSIC BY Nils" << std::optional<QString>("nils");
        QTest::newRow("play songs by") << "play songs by Nils" << std::optional<QString>("nils");
        QTest::newRow("music by") << "Music by Nils" << std::optional<QString>("nils");
        QTest::newRow("songs by") << "songs by Nils" << std::optional<QString>("nils");
        QTest::newRow("artist") << "Artist: Nils" << std::optional<QString>("nils");
        QTest::newRow("by") << "by Nils" << std::optional<QString>("nils");
        // The prefix is looked for in the folded text, here "music by cafe tacvba", so the dash
        // and the colon do not hide it.
        QTest::newRow("punctuation folds away") << "  Music—by: Café Tacvba!" << std::optional<QString>("cafe tacvba");
        QTest::newRow("nothing after music by") << "Music by" << none;
        QTest::newRow("nothing after by") << "by" << none;
        // A prefix has to end at a word's end; otherwise this would ask for the artist "ic".
        QTest::newRow("prefix inside a word") << "artistic" << none;
        QTest::newRow("only the first prefix goes") << "by by by" << std::optional<QString>("by by");
        QTest::newRow("not at the start") << "jazz by Nils" << none;
        QTest::newRow("empty") << "" << none;
    }
    void explicitArtistRequests()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<QString>, artist);
        // Compared as optionals, so that no artist and an empty artist remain different answers.
        QCOMPARE(TextFolding::explicitArtistRequest(text), artist);
    }
};

QTEST_GUILESS_MAIN(TextFoldingTest)
#include "tst_textfolding.moc"
