// Mood suggestions: word matching first, then the language model's choice.
#include "support/FakeLanguageModel.h"
#include "support/FavoriteFixtures.h"
#include "Library/SonosBrowseModel.h"
#include "Platform/Tasks.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

namespace {

// Expected after a failed call and also after a cancelled one; in both cases the matched list
// stays in place.
const QString unavailableNote =
    QStringLiteral("Apple Intelligence is unavailable. Suggestions from your favorites are ready.");

// Builds an answer in the form the browse model reads. The indices are the candidate numbers
// printed in the prompt, not favourite ids, and the reason becomes the detail text once the choice
// is accepted.
QJsonObject mixAnswer(const QJsonArray &indices, const QString &reason = QStringLiteral("Calm first."))
{
    return {{"title", "Mix"}, {"reason", reason}, {"indices", indices}};
}

// Favourite i has the id "fi" and the name "Focus i", so each one matches the mood "Focus" and
// none matches "Energy". Tests use the first mood for a word match and the second for the
// fallback.
QList<SonosFavorite> focusFavorites(int count)
{
    QList<SonosFavorite> favorites;
    for (int i = 0; i < count; ++i)
        favorites.append(makeFavorite(QStringLiteral("f%1").arg(i), QStringLiteral("Focus %1").arg(i)));
    return favorites;
}

// Starts a request the way the suggestions pane does: in a task of its own.
TaskHandle<void> startRequest(SonosBrowseModel &model, const QString &mood, const QList<SonosFavorite> &favorites,
    bool demo = false, std::optional<QString> artist = std::nullopt)
{
    // Mood and favourites are captured by value because callers pass temporaries that are gone
    // while a hanging request still waits. The model is captured by reference, which
    // modelGoneWhileWaiting() relies on when it destroys the model first.
    return startDetached([&model, mood, favorites, demo, artist](CancelToken token) {
        return model.recommend(mood, favorites, demo, artist, token);
    });
}

} // namespace

// Each test sets up the fake language model, starts a request and checks the state straight
// afterwards. This works without an event loop because a request runs inside startRequest() until
// it ends or has to wait for the fake; hang() and release() let a test look at the state in
// between.
class MoodSuggestionsTest : public QObject {
    Q_OBJECT
private slots:
    void modelChoosesAmongFortyCandidates()
    {
        MemoryStore store;
        FakeLanguageModel language;
        SonosBrowseModel model(store, language);
        // Must come before the request: the fake is asked during startRequest(), and a prepared
        // answer would replace the matched list before it could be checked.
        language.hang();
        const TaskHandle<void> task = startRequest(model, QStringLiteral("  Focus\n"), focusFavorites(50));

        // The matched list is shown while the model works.
        QVERIFY(model.recommending());
        QVERIFY(model.hasRecommended());
        // All 50 favourites match, but the list shown is cut to 12. The language model gets a
        // larger choice, the first 40.
        QCOMPARE(idsOf(model.recommendations()), idsOf(focusFavorites(12)));
        QCOMPARE(model.recommendationDetail(),
            QStringLiteral("Suggestions from your Sonos favorites. Choose one to play in your room."));
        QCOMPARE(language.requests.size(), 1);
        const QString prompt = language.requests.first().prompt;
        // The mood arrives trimmed. A candidate line holds the number, the name and two more
        // fields, which are empty for these favourites.
        QVERIFY(prompt.startsWith(QStringLiteral("Mood: Focus\nCandidates:\n0: Focus 0 |  | \n")));
        // Numbering starts at 0, so 39 is the fortieth and last candidate, and no line break
        // follows it.
        QVERIFY(prompt.endsWith(QStringLiteral("\n39: Focus 39 |  | ")));

        // The answer is cleaned but not sorted: 39 is valid, the second 3 is a repeat, and 77 lies
        // beyond the last candidate. That leaves f39, f3, f0 in the order given. f39 was not among
        // the 12 shown, so indices refer to the prompt and not to the visible list.
        language.release(mixAnswer({39, 3, 3, 0, 77}, QStringLiteral("Steady to start.")));
        QVERIFY(task.isFinished());
        QCOMPARE(idsOf(model.recommendations()), QStringList({"f39", "f3", "f0"}));
        QCOMPARE(model.recommendationDetail(), QStringLiteral("Steady to start."));
        QVERIFY(model.usesIntelligence());
        QVERIFY(!model.recommending());
    }

    void matchedListStaysWhenTheModelGivesNothingUsable_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QJsonArray>("indices");
        QTest::addColumn<QString>("detail");
        const QString matched = QStringLiteral("Suggestions from your Sonos favorites. Choose one to play in your room.");
        // The test passes 12 favourites, so valid indices run from 0 to 11. -1 lies below the
        // range, 12 is the first value past it, and 40 is beyond the limit for long lists too.
        QTest::newRow("no valid index") << false << QJsonArray{-1, 40, 12} << matched;
        QTest::newRow("no index at all") << false << QJsonArray{} << matched;
        // Only a failed call changes the detail text; an answer without a usable index leaves the
        // normal one. The indices of this row are not used.
        QTest::newRow("the call fails") << true << QJsonArray{} << unavailableNote;
    }
    void matchedListStaysWhenTheModelGivesNothingUsable()
    {
        QFETCH(bool, fails);
        QFETCH(QJsonArray, indices);
        QFETCH(QString, detail);
        MemoryStore store;
        FakeLanguageModel language;
        SonosBrowseModel model(store, language);
        if (fails)
            language.fail();
        else
            language.answer(mixAnswer(indices));
        // The handle can be dropped because the fake answers or fails at once, so the request has
        // ended when this call returns.
        startRequest(model, QStringLiteral("Focus"), focusFavorites(12));
        QCOMPARE(language.requests.size(), 1);
        QCOMPARE(idsOf(model.recommendations()), idsOf(focusFavorites(12)));
        QCOMPARE(model.recommendationDetail(), detail);
        QVERIFY(!model.usesIntelligence());
        QVERIFY(!model.recommending());
    }

    void modelIsNotAskedInPreviewOrWhenUnavailable_data()
    {
        QTest::addColumn<bool>("demo");
        QTest::addColumn<bool>("available");
        // One cause per row: in preview the language model is available and still not asked, and
        // in the second row preview is off.
        QTest::newRow("preview") << true << true;
        QTest::newRow("unavailable") << false << false;
    }
    void modelIsNotAskedInPreviewOrWhenUnavailable()
    {
        QFETCH(bool, demo);
        QFETCH(bool, available);
        MemoryStore store;
        FakeLanguageModel language;
        language.available = available;
        SonosBrowseModel model(store, language);
        startRequest(model, QStringLiteral("Focus"), focusFavorites(3), demo);
        QVERIFY(language.requests.isEmpty());
        QCOMPARE(idsOf(model.recommendations()), QStringList({"f0", "f1", "f2"}));
        QVERIFY(!model.recommending());
    }

    void unknownArtistGetsNothingAndNoCall()
    {
        MemoryStore store;
        FakeLanguageModel language;
        SonosBrowseModel model(store, language);
        startRequest(model, QStringLiteral("music by Nobody Here"), focusFavorites(3));
        // With no candidates there is nothing to choose from, so the call is skipped although the
        // fake is available.
        QVERIFY(language.requests.isEmpty());
        // A named artist gets no substitute, whereas a mood without a match falls back to mixes
        // and other music.
        QVERIFY(model.recommendations().isEmpty());
        // The name is taken from the request in folded form, since no saved spelling exists to
        // replace it.
        QCOMPARE(model.recommendedArtist(), std::optional<QString>("nobody here"));
        QCOMPARE(model.recommendationDetail(),
            QStringLiteral("No saved music matches nobody here. Save their music to Sonos Favorites, then refresh."));
        // An empty result still counts as an answer, which sets it apart from a request that was
        // never accepted.
        QVERIFY(model.hasRecommended());
        QVERIFY(!model.recommending());
    }

    void poolByArtistWordsOrMixes_data()
    {
        QTest::addColumn<QString>("mood");
        QTest::addColumn<std::optional<QString>>("artist");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<std::optional<QString>>("recommendedArtist");
        const std::optional<QString> none;
        // No match: saved mixes (favourite mixes first), then every music
        // favourite, each once.
        QTest::newRow("no match") << "Wind down" << none << QStringList({"favmix", "roadmix", "roadmix2", "quiet", "radio"})
                                  << none;
        // One word match is enough: the list is not filled up with the other mixes.
        QTest::newRow("words") << "Energy" << none << QStringList({"roadmix2"}) << none;
        // The lead-in is removed before the artist is looked up, and the result carries the name
        // with its capitals.
        QTest::newRow("artist in the request") << "play some music by The Quiet Set" << none << QStringList({"quiet"})
                                               << std::optional<QString>("The Quiet Set");
        // The argument replaces the artist in the mood text. It matches the name "Radio Folk
        // Station", so an artist request may return a station.
        QTest::newRow("artist argument wins") << "music by The Quiet Set" << std::optional<QString>("Radio Folk")
                                              << QStringList({"radio"}) << std::optional<QString>("Radio Folk");
    }
    void poolByArtistWordsOrMixes()
    {
        QFETCH(QString, mood);
        QFETCH(std::optional<QString>, artist);
        QFETCH(QStringList, ids);
        QFETCH(std::optional<QString>, recommendedArtist);
        // The podcast holds the words "Wind Down" but may not be suggested, which is why that mood
        // counts as unmatched. "quiet" is listed twice to show that the fallback gives it once,
        // and "favmix" stands after "roadmix" so that its move to the front is visible.
        const QList<SonosFavorite> favorites = {
            makeFavorite("roadmix", "Road Mix"),
            makeFavorite("quiet", "Late Hours", "The Quiet Set"),
            podcastFavorite("pod", "Wind Down Mix"),
            makeFavorite("favmix", "Favourites Mix"),
            makeFavorite("roadmix2", "Energy Mix"),
            makeFavorite("radio", "Radio Folk Station"),
            makeFavorite("quiet", "Late Hours", "The Quiet Set"),
        };
        MemoryStore store;
        FakeLanguageModel language;
        // Keeps the language model out, so the ids compared are the pool itself in its own order.
        language.available = false;
        SonosBrowseModel model(store, language);
        startRequest(model, mood, favorites, false, artist);
        QCOMPARE(idsOf(model.recommendations()), ids);
        QCOMPARE(model.recommendedArtist(), recommendedArtist);
    }

    void emptyRequestsChangeNothing_data()
    {
        QTest::addColumn<QString>("mood");
        QTest::addColumn<QList<SonosFavorite>>("favorites");
        QTest::newRow("spaces and line breaks") << " \n\t " << focusFavorites(3);
        QTest::newRow("no favourites") << "Focus" << QList<SonosFavorite>();
        // The name matches the mood, but once podcasts are removed this list is as empty as in the
        // row above.
        QTest::newRow("only podcasts") << "Focus" << QList<SonosFavorite>{podcastFavorite("p", "Focus Talk")};
    }
    void emptyRequestsChangeNothing()
    {
        QFETCH(QString, mood);
        QFETCH(QList<SonosFavorite>, favorites);
        MemoryStore store;
        FakeLanguageModel language;
        SonosBrowseModel model(store, language);
        // The spies must exist before the request, which runs at once. A count of 0 also rules out
        // a short change to true and back, which the getters alone could not show.
        QSignalSpy recommending(&model, &SonosBrowseModel::recommendingChanged);
        QSignalSpy hasRecommended(&model, &SonosBrowseModel::hasRecommendedChanged);
        startRequest(model, mood, favorites);
        QVERIFY(!model.hasRecommended());
        QCOMPARE(recommending.count(), 0);
        QCOMPARE(hasRecommended.count(), 0);
        QVERIFY(language.requests.isEmpty());
    }

    void secondRequestWhileTheModelWorksIsIgnored()
    {
        MemoryStore store;
        FakeLanguageModel language;
        SonosBrowseModel model(store, language);
        language.hang();
        const TaskHandle<void> first = startRequest(model, QStringLiteral("Focus"), focusFavorites(5));
        const TaskHandle<void> second = startRequest(model, QStringLiteral("Energy"), focusFavorites(2));
        // The second request ends at once instead of waiting its turn, and does so without a call
        // or a change to the list: five entries remain, not the two it was given.
        QVERIFY(second.isFinished());
        QCOMPARE(language.requests.size(), 1);
        QCOMPARE(model.recommendations().size(), 5);
        // Index 4 exists only among the five candidates of the first request, so accepting it
        // shows that the answer still belongs to that one.
        language.release(mixAnswer({4}));
        QVERIFY(first.isFinished());
        QCOMPARE(idsOf(model.recommendations()), QStringList({"f4"}));
    }

    // The model may never answer: clear() ends the wait, the mood buttons
    // are free again, and the old request cannot end a newer one.
    void clearEndsAHangingCall()
    {
        MemoryStore store;
        FakeLanguageModel language;
        SonosBrowseModel model(store, language);
        language.hang();
        const TaskHandle<void> stale = startRequest(model, QStringLiteral("Focus"), focusFavorites(5));
        QVERIFY(model.recommending());
        model.clear();
        QVERIFY(stale.isFinished());
        // Ending the task is not enough: the pending call in the fake must be withdrawn too, or a
        // late answer could still arrive.
        QCOMPARE(language.hangingCalls(), 0);
        QVERIFY(!model.recommending());
        QVERIFY(model.recommendations().isEmpty());
        QVERIFY(!model.hasRecommended());
        QCOMPARE(model.recommendationDetail(), QString());

        language.hang();
        // "Energy" matches no name here and there are no mixes, so the pool is all three
        // favourites in list order and index 2 means f2.
        const TaskHandle<void> fresh = startRequest(model, QStringLiteral("Energy"), focusFavorites(3));
        QVERIFY(model.recommending());
        language.release(mixAnswer({2}));
        QVERIFY(fresh.isFinished());
        QCOMPARE(idsOf(model.recommendations()), QStringList({"f2"}));
        QVERIFY(!model.recommending());
    }

    void cancelledCallerKeepsTheMatchedList()
    {
        MemoryStore store;
        FakeLanguageModel language;
        SonosBrowseModel model(store, language);
        language.hang();
        const TaskHandle<void> task = startRequest(model, QStringLiteral("Focus"), focusFavorites(4));
        // Cancelling through the handle differs from clear(): the request ends like a failed call,
        // with the four matches and the note kept, while clear() empties the list and the detail.
        task.cancel();
        QVERIFY(task.isFinished());
        QCOMPARE(model.recommendations().size(), 4);
        QCOMPARE(model.recommendationDetail(), unavailableNote);
        QVERIFY(!model.recommending());
    }

    void modelGoneWhileWaiting()
    {
        MemoryStore store;
        FakeLanguageModel language;
        // Held by pointer so that the test can destroy it while the request is still waiting.
        auto model = std::make_unique<SonosBrowseModel>(store, language);
        language.hang();
        const TaskHandle<void> task = startRequest(*model, QStringLiteral("Focus"), focusFavorites(4));
        // From here on the reference held by the task points to nothing. The destructor has to end
        // the wait, and the resumed request must finish without touching the model.
        model.reset();
        QVERIFY(task.isFinished());
        QCOMPARE(language.hangingCalls(), 0);
    }
};

// This macro defines main(), as the one in the other test does, so each of the two tests has to be
// built as a program of its own.
QTEST_GUILESS_MAIN(MoodSuggestionsTest)
#include "tst_moodsuggestions.moc"
