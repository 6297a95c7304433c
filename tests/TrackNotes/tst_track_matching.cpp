/*
 * Checks the text rules behind track matching without any network: stripping notes from titles,
 * comparing titles and artists, building search queries, parsing timed lyrics and comparing
 * durations. Most tests are tables, where a slot ending in _data adds rows and Qt Test runs the
 * slot of the same name once for each row. The describe() overloads turn lines and queries into
 * strings so that lists can be compared and printed. Very long inputs are checked for their result
 * and, through the running count in transformedUnits(), for how much text reaches the transforms.
 */
#include "TrackNotes/TrackMatching.h"
#include "TrackNotes/TrackNotes.h"

#include <QTest>

#include <functional>

using TextOperation = std::function<void(const QString &)>;
// Registering the type lets addColumn() and QFETCH carry a function in a table cell.
Q_DECLARE_METATYPE(TextOperation)

namespace {
// "id|time|text" per line, so that a failing comparison shows the lines.
QStringList describe(const QList<TrackLine> &lines)
{
    QStringList out;
    for (const TrackLine &line : lines)
        out.append(QStringLiteral("%1|%2|%3").arg(line.id).arg(line.time).arg(line.text));
    return out;
}

// Joins title and artist with a slash, so an empty artist still shows, as in "Hello/".
QStringList describe(const QList<TrackMatching::LyricQuery> &queries)
{
    QStringList out;
    for (const auto &query : queries)
        out.append(query.title + QLatin1Char('/') + query.artist);
    return out;
}
} // namespace

class TrackMatchingTest : public QObject {
    Q_OBJECT
private slots:
    // The rows pin down what counts as a note: a parenthesised group at the very end, apart from
    // white space, that holds a known marker or "From ... Soundtrack" and no further parenthesis.
    // Opening and closing brackets may differ in width.
    void titleLosesOnlyATrailingMarkedNote_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        QTest::newRow("theme song") << QStringLiteral(u"愛過 (電視劇主題曲)") << QStringLiteral(u"愛過");
        QTest::newRow("simplified theme song") << QStringLiteral(u"爱过（电视剧主题歌）") << QStringLiteral(u"爱过");
        QTest::newRow("ending song, full-width") << QStringLiteral(u"Song（片尾曲）") << QStringLiteral("Song");
        QTest::newRow("full-width opens, ASCII closes") << QStringLiteral(u"Song（插曲)") << QStringLiteral("Song");
        QTest::newRow("ASCII opens, full-width closes") << QStringLiteral(u"Song (片頭曲）") << QStringLiteral("Song");
        QTest::newRow("words around the marker go too") << QStringLiteral(u"Song (動畫《X》片头曲 OP)")
                                                         << QStringLiteral("Song");
        QTest::newRow("from soundtrack") << QStringLiteral("Song (From \"The Film\" Soundtrack)") << QStringLiteral("Song");
        QTest::newRow("from soundtrack, lower case") << QStringLiteral("Song (from the soundtrack)") << QStringLiteral("Song");
        // "From" and "from" are both accepted, but all capitals are not, so this is not a plain
        // case-insensitive search.
        QTest::newRow("FROM in capitals stays") << QStringLiteral("Song (FROM The Film SOUNDTRACK)")
                                                << QStringLiteral("Song (FROM The Film SOUNDTRACK)");
        QTest::newRow("Soundtrack without from stays") << QStringLiteral("Song (Original Soundtrack)")
                                                       << QStringLiteral("Song (Original Soundtrack)");
        QTest::newRow("text after the group") << QStringLiteral(u"Song (主題曲) Live") << QStringLiteral(u"Song (主題曲) Live");
        QTest::newRow("nested parenthesis") << QStringLiteral(u"Song (主題曲 (Remix))") << QStringLiteral(u"Song (主題曲 (Remix))");
        // Stripping happens once. The first marked group stays, although it stands at the end
        // after the second is gone.
        QTest::newRow("only the last group") << QStringLiteral(u"A (主題曲) B (片尾曲)") << QStringLiteral(u"A (主題曲) B");
        QTest::newRow("unmarked group") << QStringLiteral("Song (Live)") << QStringLiteral("Song (Live)");
        QTest::newRow("trailing white space and line break") << QStringLiteral(u"Song (概念作品) \t\n") << QStringLiteral("Song");
        // U+3000 is the ideographic space and U+2028 the line separator, so trimming has to know
        // Unicode white space and not just ASCII.
        QTest::newRow("trimmed") << QStringLiteral(u"\u3000 Song \u2028") << QStringLiteral("Song");
        // An empty result is allowed here. queryVariants() shows what follows from it: no search
        // query is made.
        QTest::newRow("nothing but the note") << QStringLiteral(u"(主題曲)") << QString();
    }
    void titleLosesOnlyATrailingMarkedNote()
    {
        QFETCH(QString, title);
        QFETCH(QString, expected);
        QCOMPARE(TrackMatching::title(title), expected);
    }

    // A note that opens and never closes, many megabytes long, is read in
    // one short pass (a backtracking pattern took minutes here).
    void aHugeUnclosedNoteIsReadAtOnce()
    {
        QString crafted = QStringLiteral("(");
        crafted += QStringLiteral("From ").repeated(2'000'000);
        // The text has ten million characters after the bracket. The expected value is its first
        // longestTitle units, trimmed because the cut may land just behind a space.
        QCOMPARE(TrackMatching::title(crafted), crafted.left(TrackMatching::longestTitle).trimmed());
        QVERIFY(TrackMatching::sameTitle(crafted, crafted.left(TrackMatching::longestTitle)));
        // Below the bound a closed note of the same kind is still found.
        const QString note = QStringLiteral("Song (") + QStringLiteral("From ").repeated(150)
            + QStringLiteral("Soundtrack)");
        // The note has 150 repeats of five characters between "Song (" and "Soundtrack)", 767
        // units in all. If longestTitle were set below that, the closing bracket would be cut off
        // and this check would fail.
        QCOMPARE(TrackMatching::title(note), QStringLiteral("Song"));
    }

    // Two titles are the same when their keys agree. A key drops the trailing note, punctuation
    // and spaces, and evens out script, case, accents and character width.
    void titleComparison_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("Traditional and Simplified") << QStringLiteral(u"愛的代價") << QStringLiteral(u"爱的代价") << true;
        QTest::newRow("case and accents") << QStringLiteral(u"Café Del Mar") << QStringLiteral("cafe del mar") << true;
        QTest::newRow("decomposed accent") << QStringLiteral(u"Caf\u00e9") << QStringLiteral(u"Cafe\u0301") << true;
        QTest::newRow("full-width letters") << QStringLiteral(u"Ｈｅｌｌｏ") << QStringLiteral("hello") << true;
        // The half-width text writes the first sound with two characters and the full-width one
        // with a single character, so replacing characters one for one would not make them equal.
        QTest::newRow("half-width katakana") << QStringLiteral(u"ｶﾞｰﾙ") << QStringLiteral(u"ガール") << true;
        QTest::newRow("spaces and punctuation") << QStringLiteral("Don't Stop - Me Now!") << QStringLiteral("dont stop me now")
                                                << true;
        QTest::newRow("marked note on one side") << QStringLiteral(u"月亮代表我的心 (電影主題曲)")
                                                 << QStringLiteral(u"月亮代表我的心") << true;
        // Capital FROM does not mark a note, so the words stay in the key and
        // "songfromxsoundtrack" is compared with "song".
        QTest::newRow("FROM note is part of the title") << QStringLiteral("Song (FROM X SOUNDTRACK)") << QStringLiteral("Song")
                                                        << false;
        QTest::newRow("different titles") << QStringLiteral("Hello") << QStringLiteral("Goodbye") << false;
        // Both sides reduce to an empty key. If empty keys were equal, two unrelated titles made
        // only of a note or of punctuation would match.
        QTest::newRow("empty key never matches") << QStringLiteral(u"(主題曲)") << QStringLiteral(u"(主題曲)") << false;
        QTest::newRow("punctuation only") << QStringLiteral("!!!") << QStringLiteral("!!!") << false;
        QTest::newRow("digits count") << QStringLiteral("Song 2") << QStringLiteral("Song") << false;
        // A real title at the bound is read whole; past it nothing counts.
        const QString traditional = QStringLiteral(u"愛").repeated(TrackMatching::longestTitle);
        QTest::newRow("scripts at the bound") << traditional << QStringLiteral(u"爱").repeated(TrackMatching::longestTitle)
                                              << true;
        // The second title is one character shorter and gains an "x", so both have longestTitle
        // units and differ in the last one alone. A cut that came one unit too early would call
        // them equal.
        QTest::newRow("last unit at the bound counts") << traditional << QStringLiteral(u"爱").repeated(TrackMatching::longestTitle - 1) + "x"
                                                       << false;
        QTest::newRow("crafted titles differ past the bound")
            << traditional + QStringLiteral("A").repeated(280'000) << traditional + QStringLiteral("B").repeated(280'000) << true;
    }
    void titleComparison()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(TrackMatching::sameTitle(a, b), same);
        // The comparison has to give the same answer with its sides swapped, so one row covers
        // both orders.
        QCOMPARE(TrackMatching::sameTitle(b, a), same);
    }

    void normalizedKeepsOnlyLettersMarksAndNumbers()
    {
        // Full-width letters become plain lower-case ones, and the dash, spaces and brackets go.
        // The year stays, because digits count and normalized() does not strip a bracketed group
        // the way title() does.
        QCOMPARE(TrackMatching::normalized(QStringLiteral(u"Ｔｈｅ Ｂｅａｔｌｅｓ — Let It Be (1970)")),
            QStringLiteral("thebeatlesletitbe1970"));
        QCOMPARE(TrackMatching::normalized(QStringLiteral(u"張學友")), QStringLiteral(u"张学友"));
        QCOMPARE(TrackMatching::normalized(QStringLiteral(" .,;!? ")), QString());
    }

    // The candidate is optional, and an absent one is a mismatch, not a wildcard. Names are
    // compared by the same kind of key as titles but keep a bracketed note, so "Beyond (主題曲)" is
    // not "Beyond".
    void artistComparison_data()
    {
        QTest::addColumn<std::optional<QString>>("candidate");
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<bool>("same");
        QTest::newRow("absent candidate") << std::optional<QString>() << QStringLiteral("Adele") << false;
        QTest::newRow("both punctuation") << std::optional<QString>(QStringLiteral("...")) << QStringLiteral("...") << false;
        QTest::newRow("scripts") << std::optional<QString>(QStringLiteral(u"张学友")) << QStringLiteral(u"張學友") << true;
        QTest::newRow("case") << std::optional<QString>(QStringLiteral("BEYOND")) << QStringLiteral("Beyond") << true;
        QTest::newRow("bracketed note is not stripped")
            << std::optional<QString>(QStringLiteral(u"Beyond (主題曲)")) << QStringLiteral("Beyond") << false;
        QTest::newRow("other artist") << std::optional<QString>(QStringLiteral("Adele")) << QStringLiteral("Adel") << false;
        // Four units repeated 70,000 times make 280,000. The next row swaps one character for its
        // Simplified form throughout and still expects a match.
        const QString crafted = QStringLiteral(u"張學友 ").repeated(70'000);
        QTest::newRow("crafted names, scripts") << std::optional<QString>(crafted)
                                                << QString(crafted).replace(QStringLiteral(u"學"), QStringLiteral(u"学")) << true;
        QTest::newRow("crafted name against a real one") << std::optional<QString>(crafted) << QStringLiteral(u"張學友")
                                                         << false;
    }
    void artistComparison()
    {
        QFETCH(std::optional<QString>, candidate);
        QFETCH(QString, wanted);
        QFETCH(bool, same);
        QCOMPARE(TrackNotes::same(candidate, wanted), same);
    }

    // A crafted title or artist of a few hundred kilobytes (from a speaker or
    // a lyrics reply) costs no more transform work than a real one.
    void transformWorkIsBounded_data()
    {
        // Each row states how many texts the operation may hand to the transforms, and the test
        // allows longestTitle units for each. A comparison has two sides, so its figure is 2.
        QTest::addColumn<TextOperation>("operation");
        QTest::addColumn<int>("transformedTexts");
        using Op = TextOperation;
        QTest::newRow("normalized") << Op([](const QString &t) { TrackMatching::normalized(t); }) << 1;
        QTest::newRow("same title") << Op([](const QString &t) { TrackMatching::sameTitle(t, t); }) << 2;
        QTest::newRow("same artist") << Op([](const QString &t) { TrackNotes::same(t, t); }) << 2;
        // A title is converted once to each script, which makes two passes.
        QTest::newRow("title queries") << Op([](const QString &t) { TrackMatching::titleQueries(t); }) << 2;
        // Title and artist each take two conversions, so four in all. Converting again for each of
        // the nine combinations would break this limit.
        QTest::newRow("lyric queries") << Op([](const QString &t) { TrackMatching::lyricQueries(t, t); }) << 4;
        QTest::newRow("script forms") << Op([](const QString &t) {
            TrackMatching::traditionalToSimplified(t);
            TrackMatching::simplifiedToTraditional(t);
        }) << 2;
    }
    void transformWorkIsBounded()
    {
        QFETCH(TextOperation, operation);
        QFETCH(int, transformedTexts);
        // 282 KB of UTF-8, with a surrogate pair astride the bound.
        const QString crafted = QStringLiteral(u"愛").repeated(TrackMatching::longestTitle - 1)
            + QStringLiteral(u"\U0001F3B5") + QStringLiteral(u"愛的代價 ").repeated(22'000);
        // The tail alone reaches the size: 22,000 repeats of four three-byte characters and a
        // space are 286,000 bytes.
        QVERIFY(crafted.toUtf8().size() > 280'000);
        // The counter keeps adding up across calls, so only the difference belongs to this row.
        const qint64 before = TrackMatching::transformedUnits();
        operation(crafted);
        const qint64 handed = TrackMatching::transformedUnits() - before;
        // An operation that skipped the transforms altogether would pass the upper limit below, so
        // zero has to fail here.
        QVERIFY2(handed > 0, "nothing reached the transforms");
        // The limit depends on the number of texts and not on their length, so work that grows
        // with the input shows up as a failure with the real count.
        QVERIFY2(handed <= transformedTexts * TrackMatching::longestTitle, qPrintable(QString::number(handed)));
    }

    void queryVariants()
    {
        // Neither script conversion changes Latin text, so the three possible forms fall together
        // into one query.
        QCOMPARE(describe(TrackMatching::lyricQueries(QStringLiteral("Hello"), QStringLiteral("Adele"))),
            QStringList{QStringLiteral("Hello/Adele")});
        // An empty artist is still one artist.
        QCOMPARE(describe(TrackMatching::lyricQueries(QStringLiteral("Hello"), QString())),
            QStringList{QStringLiteral("Hello/")});

        // Both contain a Traditional and a Simplified character, so both
        // transforms change both.
        const QString title = QStringLiteral(u"愛过 (電視劇主題曲)");
        const QString artist = QStringLiteral(u"張学友");
        // The order matters: the title as given without its note comes first, then the Simplified
        // form, then the Traditional one. The given title mixes both scripts, so all three differ.
        QCOMPARE(TrackMatching::titleQueries(title),
            (QStringList{QStringLiteral(u"愛过"), QStringLiteral(u"爱过"), QStringLiteral(u"愛過")}));
        const QStringList artists{QStringLiteral(u"張学友"), QStringLiteral(u"张学友"), QStringLiteral(u"張學友")};
        QStringList expected;
        // The title is the outer loop. One title form is paired with all three artist forms before
        // the next title form begins, which gives nine queries in a fixed order.
        for (const QString &t : {QStringLiteral(u"愛过"), QStringLiteral(u"爱过"), QStringLiteral(u"愛過")}) {
            for (const QString &a : artists)
                expected.append(t + QLatin1Char('/') + a);
        }
        const auto queries = TrackMatching::lyricQueries(title, artist);
        QCOMPARE(describe(queries), expected);
        // Putting the queries in a set drops equal ones, so a size of nine shows that no query
        // would be sent twice.
        QCOMPARE(QSet<TrackMatching::LyricQuery>(queries.cbegin(), queries.cend()).size(), 9);

        // A Traditional-only title has two forms.
        QCOMPARE(TrackMatching::titleQueries(QStringLiteral(u"愛的代價")),
            (QStringList{QStringLiteral(u"愛的代價"), QStringLiteral(u"爱的代价")}));
        // Nothing left after stripping: no query at all.
        QVERIFY(TrackMatching::titleQueries(QStringLiteral(u"(主題曲)")).isEmpty());
        // A known artist is not enough to search by. Without a title form there is nothing to pair
        // it with.
        QVERIFY(TrackMatching::lyricQueries(QStringLiteral(u"(主題曲)"), artist).isEmpty());
    }

    // Times are in milliseconds, and a line with several stamps appears once for each. Stamps are
    // cut from the text even when their time is not usable, and a line without a usable stamp or
    // without words gives nothing.
    void lrcParsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        // As a double, 2.01 lies just under its decimal value, so times 1000 and cut to a whole
        // number it is 2009, not 2010. Minutes may pass 59, and 75:00 is 4500000, but 60 seconds
        // is out of range and line c is dropped.
        QTest::newRow("stamps, repeats, out of range, tags")
            << QStringLiteral("[00:02.01]a\n[01:00.00][75:00] b \n[00:60.00]c\n[ar:X]")
            << QStringList{QStringLiteral("0|2009|a"), QStringLiteral("1|60000|b"), QStringLiteral("2|4500000|b")};
        QTest::newRow("CRLF line ends")
            << QStringLiteral("[00:02.01]a\r\n[01:00.00][75:00] b \r\n[00:60.00]c\r\n[ar:X]\r\n")
            << QStringList{QStringLiteral("0|2009|a"), QStringLiteral("1|60000|b"), QStringLiteral("2|4500000|b")};
        // Ids follow the sorted order and not the order in the text: "third" is written first and
        // gets id 2. Lines with equal times keep their order, so "first" stays ahead of "second".
        QTest::newRow("sorted, stable for equal times")
            << QStringLiteral("[00:03.00]third\n[00:01.00]first\n[00:01.00]second")
            << QStringList{QStringLiteral("0|1000|first"), QStringLiteral("1|1000|second"), QStringLiteral("2|3000|third")};
        QTest::newRow("whole seconds and a long fraction cut, not rounded")
            << QStringLiteral("[00:05]x\n[00:01.2399]y")
            << QStringList{QStringLiteral("0|1239|y"), QStringLiteral("1|5000|x")};
        // Only the stamp itself is removed. The spaces on both sides of it stay, which leaves two
        // between the words.
        QTest::newRow("stamp inside the line") << QStringLiteral("a [00:01.00] b")
                                               << QStringList{QStringLiteral("0|1000|a  b")};
        QTest::newRow("stamps without words") << QStringLiteral("[00:01.00][00:02.00] \t") << QStringList{};
        QTest::newRow("out-of-range stamp still cut from the text")
            << QStringLiteral("[00:61.00][00:04.50]words") << QStringList{QStringLiteral("0|4500|words")};
        // Full-width digits make a stamp, which is cut from the text, but they
        // are not read as a time.
        QTest::newRow("full-width digits") << QStringLiteral(u"[０１:０２.００]x\n[00:07.00][０１:００]y")
                                           << QStringList{QStringLiteral("0|7000|y")};
        // The first number times 60 is 9223372036854775860, just above the qint64 maximum of
        // 9223372036854775807, and the second does not fit a qint64 at all. Both lines are dropped
        // instead of wrapping to a wrong time, and the last line gets id 0.
        QTest::newRow("minutes overflowing the time")
            << QStringLiteral("[153722867280912931:00]x\n[99999999999999999999:00]y\n[00:01]z")
            << QStringList{QStringLiteral("0|1000|z")};
        QTest::newRow("ideographic space trimmed") << QStringLiteral(u"[00:01.00]\u3000歌\u3000")
                                                   << QStringList{QStringLiteral(u"0|1000|歌")};
        QTest::newRow("empty") << QString() << QStringList{};
        QTest::newRow("plain text") << QStringLiteral("no stamps\nat all") << QStringList{};
    }
    void lrcParsing()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QCOMPARE(describe(TrackNotes::timed(text)), lines);
    }

    void durationTolerance()
    {
        // The limit of 3000 ms is inclusive in both directions, and one millisecond more is
        // refused.
        QVERIFY(TrackMatching::durationMatches(203000, 200000));
        QVERIFY(TrackMatching::durationMatches(197000, 200000));
        QVERIFY(!TrackMatching::durationMatches(203001, 200000));
        // The distance between these two values is one more than a qint64 can hold. A plain
        // subtraction would overflow, so this pair checks that extreme lengths are still refused.
        QVERIFY(!TrackMatching::durationMatches(std::numeric_limits<qint64>::max(), -1));
    }
};

QTEST_GUILESS_MAIN(TrackMatchingTest)
#include "tst_track_matching.moc"
