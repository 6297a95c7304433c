// The language model's mix: the prompt it is given and the answer read back.
#include "support/AsyncTest.h"
#include "support/FakeLanguageModel.h"
#include "Library/MusicMix.h"

#include <QJsonArray>
#include <QTest>

// Follows a mood and a list of hits through the making of a mix: they become a prompt, the prompt
// goes out in a request with fixed instructions and a schema, and the JSON answer comes back as a
// title, a reason and indices, or as an error. The filtering of indices is checked on its own,
// without a model. Where a model is needed, a fake one is given its answer before the selection
// starts and its recorded requests are read afterwards. Each test builds its own hits and model,
// so the order of tests does not matter.
class MusicMixTest : public QObject {
    Q_OBJECT
private slots:
    void validIndices_data()
    {
        QTest::addColumn<QList<int>>("indices");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("valid");
        // Valid indices run from 0 to count - 1, so with 40 candidates the index 40 is just past
        // the end. What is left keeps the order of first appearance: 5 stays before 2.
        QTest::newRow("negative, repeated and out of range go") << QList<int>{5, -1, 2, 5, 40} << 40 << QList<int>{5, 2};
        QList<int> twenty;
        // Counting down gives 19 to 0, so the expected twelve are 19 to 8; a result sorted by
        // value would fail.
        for (int i = 19; i >= 0; --i)
            twenty.append(i);
        QTest::newRow("first twelve in their order") << twenty << 40 << twenty.mid(0, 12);
        // Fifteen entries hold thirteen different values. Repeats must go before the limit is
        // counted, so 12 still gets in and only 13 is cut.
        QTest::newRow("repeats do not use up the twelve")
            << QList<int>{1, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13} << 40
            << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        QTest::newRow("none") << QList<int>{} << 40 << QList<int>{};
        QTest::newRow("no candidates") << QList<int>{0, 1} << 0 << QList<int>{};
        QTest::newRow("last candidate") << QList<int>{3, 3, 0, 39} << 40 << QList<int>{3, 0, 39};
    }
    void validIndices()
    {
        QFETCH(QList<int>, indices);
        QFETCH(int, count);
        QFETCH(QList<int>, valid);
        QCOMPARE(MixSelectionRules::validIndices(indices, count), valid);
    }

    void promptForTwoCandidates()
    {
        const QList<MusicHit> hits = {
            {QStringLiteral("f1"), QStringLiteral("Morning Pages"), QStringLiteral("The Quiet Set"), std::nullopt, {}},
            {QStringLiteral("f2"), QStringLiteral("Night Drive"), QString(), std::nullopt, {}},
        };
        // The number on a line is the hit's position, not its id. A missing artist leaves its
        // field empty but keeps both bars, and no line break follows the last candidate.
        QCOMPARE(MusicMixComposer::prompt(QStringLiteral("Focus"), hits),
            QStringLiteral("Mood: Focus\nCandidates:\n0: Morning Pages | The Quiet Set | \n1: Night Drive |  | "));
    }

    // Limits count user-perceived characters: an accent written as a
    // combining mark, or a flag of two code points, is one character.
    void textsAreCutByCharacters_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::newRow("plain letter") << QStringLiteral("a");
        QTest::newRow("letter and combining accent") << QStringLiteral("e\u0301");
        // Two code points outside the basic plane take four UTF-16 units, so a cut by QString
        // length would keep too few flags or split one.
        QTest::newRow("flag") << QStringLiteral("\U0001F1EB\U0001F1F7");
    }
    void textsAreCutByCharacters()
    {
        QFETCH(QString, unit);
        // Each text is longer than its limit. The last list is cut after joining, not entry by
        // entry: 50 characters, 2 for the comma and space, then 28 of the second entry make 80.
        const MusicHit hit{QStringLiteral("f"), unit.repeated(100), unit.repeated(75), std::nullopt,
            {unit.repeated(50), unit.repeated(50)}};
        const QString prompt = MusicMixComposer::prompt(unit.repeated(250), {hit});
        QCOMPARE(prompt,
            QStringLiteral("Mood: ") + unit.repeated(200) + QStringLiteral("\nCandidates:\n0: ") + unit.repeated(70)
                + QStringLiteral(" | ") + unit.repeated(60) + QStringLiteral(" | ") + unit.repeated(50)
                + QStringLiteral(", ") + unit.repeated(28));
    }

    void fortyCandidatesGiveFortyLines()
    {
        QList<MusicHit> hits;
        for (int i = 0; i < 40; ++i)
            hits.append({QString::number(i), QStringLiteral("Song %1").arg(i), QString(), std::nullopt, {}});
        const QString prompt = MusicMixComposer::prompt(QStringLiteral("Energy"), hits);
        // Everything after the heading is split at line breaks, so a break after the last
        // candidate would give 41 parts.
        const QStringList lines = prompt.section(QStringLiteral("\nCandidates:\n"), 1).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 40);
        QCOMPARE(lines.first(), QStringLiteral("0: Song 0 |  | "));
        QCOMPARE(lines.last(), QStringLiteral("39: Song 39 |  | "));
    }

    void requestCarriesInstructionsSchemaAndOptions()
    {
        FakeLanguageModel model;
        model.answer({{"title", "Calm"}, {"reason", "Soft first."}, {"indices", QJsonArray{1, 0}}});
        const QList<MusicHit> hits = {{QStringLiteral("a"), QStringLiteral("A"), QString(), std::nullopt, {}},
            {QStringLiteral("b"), QStringLiteral("B"), QString(), std::nullopt, {}}};
        const GeneratedMusicMix mix = awaitTask(MusicMixComposer::select(QStringLiteral("Focus"), hits, model));
        QCOMPARE(mix.title, QStringLiteral("Calm"));
        QCOMPARE(mix.reason, QStringLiteral("Soft first."));
        QCOMPARE(mix.indices, (QList<int>{1, 0}));

        // A failed comparison leaves the test here, so first() is not reached on an empty list.
        QCOMPARE(model.requests.size(), 1);
        const LanguageModelRequest &request = model.requests.first();
        // The next comparison reads the same constant on both sides and would pass after any
        // rewording; the fixed length notices an edit that changes it.
        QCOMPARE(request.instructions.size(), 201);
        QCOMPARE(request.instructions, MusicMixComposer::instructions);
        QCOMPARE(request.prompt, MusicMixComposer::prompt(QStringLiteral("Focus"), hits));
        QCOMPARE(request.temperature, 0.3);
        QCOMPARE(request.maximumResponseTokens, 500);
        QVERIFY(request.includeSchemaInPrompt);
        QCOMPARE(request.schema.typeName, QStringLiteral("GeneratedMusicMix"));
        QStringList names;
        for (const GenerationSchema::Property &property : request.schema.properties)
            names.append(property.name);
        QCOMPARE(names, (QStringList{"title", "reason", "indices"}));
        // Index 2 is there because the comparison of the three names has already passed.
        QCOMPARE(request.schema.properties[2].type, GenerationSchema::ValueType::integerArray);
    }

    void answersThatDoNotFitAreErrors_data()
    {
        QTest::addColumn<QJsonObject>("content");
        QTest::newRow("no indices") << QJsonObject{{"title", "t"}, {"reason", "r"}};
        QTest::newRow("indices as text") << QJsonObject{{"title", "t"}, {"reason", "r"}, {"indices", "1, 2"}};
        // One bad element makes the whole answer an error, although the 1 before it is fine.
        QTest::newRow("fractional index") << QJsonObject{{"title", "t"}, {"reason", "r"}, {"indices", QJsonArray{1, 2.5}}};
        QTest::newRow("index as text") << QJsonObject{{"title", "t"}, {"reason", "r"}, {"indices", QJsonArray{"1"}}};
        // 1e12 is a whole number but above 2147483647, the largest 32-bit int; it must be refused,
        // not wrapped into some other index.
        QTest::newRow("index beyond int") << QJsonObject{{"title", "t"}, {"reason", "r"}, {"indices", QJsonArray{1e12}}};
        QTest::newRow("title as number") << QJsonObject{{"title", 3}, {"reason", "r"}, {"indices", QJsonArray{1}}};
        QTest::newRow("no reason") << QJsonObject{{"title", "t"}, {"indices", QJsonArray{1}}};
    }
    void answersThatDoNotFitAreErrors()
    {
        QFETCH(QJsonObject, content);
        FakeLanguageModel model;
        model.answer(content);
        QVERIFY_THROWS_EXCEPTION(LanguageModelError,
            awaitTask(MusicMixComposer::select(QStringLiteral("Focus"), {}, model)));
    }

    void productionModelIsUnavailable()
    {
        // Code that asks for the standard model has to cope with its being unavailable; this fails
        // as soon as it reports otherwise.
        QVERIFY(!LanguageModel::standard().isAvailable());
    }
};

QTEST_GUILESS_MAIN(MusicMixTest)
#include "tst_musicmix.moc"
