/*
 * Runs the like button against scripted Apple Music operations and checks which requests it sends
 * and what it then shows. A case fills a Script, builds the button on the script's operations, and
 * passes it a song id, a track identity and a preview flag through setTrack. Requests run as
 * coroutines, so outcomes are awaited with waitUntil, and a zero wait gives an unwanted request
 * the chance to appear. The last case uses a preview session and track notes in place of a Script.
 */
#include "AppleMusic/AppleMusicFramework.h"
#include "AppleMusic/Views/LikeCurrentSongButton.h"
#include "LookKit/Accessibility.h"
#include "LookKit/Spinner.h"
#include "Platform/Tasks.h"
#include "Session/HouseSession.h"
#include "TrackNotes/TrackNotes.h"
#include "support/AsyncTest.h"
#include "support/PreviewSession.h"
#include "support/RecordingTransport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

namespace {

const QString kSong = QStringLiteral("1440857781");
// Title and artist joined by a newline, the same form that followsTheSessionAndTheNotes expects
// from trackIdentity().
const QString kTrack = QStringLiteral("Night Window\nJuniper Vale");

// Operations with access granted that answer from a script; a held reply
// waits for its latch.
struct Script {
    // Holds HTTP methods only, in sending order. A request is entered before it waits at the gate,
    // so a held request already counts as sent.
    QStringList sent;
    // Status and body pairs, used up from the front, one for each request.
    QList<std::pair<int, QByteArray>> replies;
    std::shared_ptr<Latch> gate;

    // The send lambda captures this, so the Script must stay in place and outlive the button and
    // any request still waiting. The cases declare the Script before the button for that reason.
    AppleMusicSongFavorite::Operations operations()
    {
        AppleMusicSongFavorite::Operations ops;
        ops.authorized = [] { return true; };
        ops.authorize = []() -> QCoro::Task<bool> { co_return true; };
        ops.send = [this](HttpRequest request) -> QCoro::Task<QByteArray> {
            sent.append(QString::fromLatin1(request.method));
            // An exhausted script answers 404 with no body, so an unplanned request still gets a
            // reply and is noticed through the sent list.
            const auto reply = replies.isEmpty() ? std::pair<int, QByteArray>{404, {}} : replies.takeFirst();
            // The local copy keeps the latch alive while this request waits, even if the test
            // replaces the gate meanwhile.
            if (auto waiting = gate)
                co_await *waiting;
            // Any status but 200 becomes an exception, so a body scripted beside another status
            // would not reach the button.
            if (reply.first != 200)
                throw AppleMusicRequestError::withStatus(reply.first);
            co_return reply.second;
        };
        return ops;
    }
};

// Body of a rating reply. The cases below read 1 as a favourite and -1 as not one.
QByteArray rating(int value)
{
    return QStringLiteral(R"({"data":[{"attributes":{"value":%1}}]})").arg(value).toUtf8();
}

// Renders the widget and looks for one pixel within an orange range. The limits are exclusive: red
// 201, green 81 and blue 89 match, while green 140 does not.
bool showsOrange(QWidget *widget)
{
    const QImage image = widget->grab().toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.red() > 200 && pixel.green() > 80 && pixel.green() < 140 && pixel.blue() < 90)
                return true;
        }
    }
    return false;
}

} // namespace

class LikeCurrentSongButtonTest : public QObject {
    Q_OBJECT

private slots:
    void waitsForASongIDThenReads()
    {
        Script script;
        LikeCurrentSongButton like(script.operations());
        like.setTrack(std::nullopt, kTrack, false);
        like.show();
        QAbstractButton *button = like.button();
        QCOMPARE(button->objectName(), QStringLiteral("likeCurrentSong"));
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("Like this song"));
        QCOMPARE(button->toolTip(), QStringLiteral("Waiting for a matching Apple Music song."));
        // A click on a disabled button has no effect; the zero wait lets pending events run before
        // the sent list is checked.
        button->click();
        QTest::qWait(0);
        QVERIFY(script.sent.isEmpty());

        // The reply has to be in place before setTrack supplies the song id, because that is what
        // sets off the read.
        script.replies = {{200, rating(-1)}};
        like.setTrack(kSong, kTrack, false);
        // isFavorite() is an optional, so comparing with false waits for a loaded answer; an empty
        // one does not match.
        QVERIFY(waitUntil([&] { return like.favorite()->isFavorite() == false; }));
        QCOMPARE(script.sent, QStringList{"GET"});
        // The key joins track identity, song id and preview flag with newlines, so a change in any
        // of them alters it.
        QCOMPARE(like.loadKey(), kTrack + QStringLiteral("\n1440857781\nfalse"));
        QVERIFY(waitUntil([&] { return button->isEnabled(); }));
        QCOMPARE(button->toolTip(), QStringLiteral("Save to Apple Music Favorites"));
    }

    void previewSendsNothing()
    {
        Script script;
        LikeCurrentSongButton like(script.operations());
        like.setTrack(kSong, kTrack, true);
        like.show();
        QVERIFY(!like.button()->isEnabled());
        QCOMPARE(like.button()->toolTip(), QStringLiteral("Favorites are unavailable in preview."));
        QTest::qWait(0);
        QVERIFY(script.sent.isEmpty());
        QCOMPARE(like.favorite()->isFavorite(), std::optional<bool>());
    }

    void readsAgainOnlyWhenTheKeyChanges()
    {
        Script script;
        script.replies = {{200, rating(1)}, {200, rating(1)}, {200, rating(1)}};
        LikeCurrentSongButton like(script.operations());
        like.setTrack(kSong, kTrack, false);
        like.show();
        QVERIFY(waitUntil([&] { return like.favorite()->isFavorite() == true; }));
        // The same song played again.
        like.setTrack(kSong, kTrack, false);
        QTest::qWait(0);
        QCOMPARE(script.sent.size(), 1);
        // Another artist with the same song id.
        like.setTrack(kSong, QStringLiteral("Night Window\nSomeone Else"), false);
        // The key includes the track identity, so a new artist causes a second read although the
        // song id is unchanged.
        QVERIFY(waitUntil([&] { return script.sent.size() == 2; }));
    }

    void likingShowsTheOutcome()
    {
        Script script;
        // One reply for the read on showing, one for the read that the click makes first, and one
        // for the PUT that saves the favourite.
        script.replies = {{404, {}}, {404, {}}, {200, {}}};
        LikeCurrentSongButton like(script.operations());
        like.resize(200, 80);
        like.setTrack(kSong, kTrack, false);
        like.show();
        QAbstractButton *button = like.button();
        QVERIFY(waitUntil([&] { return button->isEnabled(); }));
        QCOMPARE(button->accessibleName(), QStringLiteral("Like this song in Apple Music"));
        QVERIFY(!showsOrange(button));

        button->click();
        QVERIFY(waitUntil([&] { return like.status()->isVisible(); }));
        QCOMPARE(script.sent, (QStringList{"GET", "GET", "PUT"}));
        QCOMPARE(button->text(), QStringLiteral("Liked"));
        QCOMPARE(button->accessibleName(), QStringLiteral("Remove from Apple Music Favorites"));
        QCOMPARE(Accessibility::value(button), QStringLiteral("Liked"));
        QCOMPARE(button->toolTip(), QStringLiteral("Save to Apple Music Favorites"));
        QCOMPARE(like.status()->objectName(), QStringLiteral("songFavoriteStatus"));
        QCOMPARE(like.status()->text(), QStringLiteral("Added to Apple Music Favorites."));
        QVERIFY(showsOrange(button));
    }

    void busyShowsTheSpinnerAndDisables()
    {
        Script script;
        // The gate is set before the track so that the first read stops there and the busy state
        // lasts long enough to inspect.
        script.gate = std::make_shared<Latch>();
        script.replies = {{200, rating(1)}};
        LikeCurrentSongButton like(script.operations());
        like.setTrack(kSong, kTrack, false);
        like.show();
        QVERIFY(waitUntil([&] { return like.favorite()->isLoading() && !like.button()->isEnabled(); }));
        QVERIFY(like.button()->findChild<Spinner *>()->isVisible());
        script.gate->fire();
        QVERIFY(waitUntil([&] { return like.button()->isEnabled(); }));
        QVERIFY(!like.button()->findChild<Spinner *>()->isVisible());
    }

    void aChangeOutlivesTheButton()
    {
        Script script;
        script.replies = {{404, {}}, {404, {}}, {200, {}}};
        auto like = std::make_unique<LikeCurrentSongButton>(script.operations());
        like->setTrack(kSong, kTrack, false);
        like->show();
        QVERIFY(waitUntil([&] { return like->button()->isEnabled(); }));
        // Set only after the first read has finished, so it holds the GET started by the click and
        // nothing earlier.
        script.gate = std::make_shared<Latch>();
        like->button()->click();
        // Destroys the button while its request waits. Opening the gate then resumes that request
        // without a button, and the list still ends at the second GET: no PUT has followed.
        like.reset();
        script.gate->fire();
        QTest::qWait(0);
        QCOMPARE(script.sent, (QStringList{"GET", "GET"}));
    }

    void followsTheSessionAndTheNotes()
    {
        PreviewSession preview;
        TrackNotes notes(std::make_shared<RecordingTransport>());
        // The unique_ptr takes over the returned button. Being declared last, it is destroyed
        // before the notes and the session it follows.
        std::unique_ptr<LikeCurrentSongButton> like(LikeCurrentSongButton::following(*preview.session, notes));
        QCOMPARE(like->trackIdentity(), preview.session->title() + QLatin1Char('\n') + preview.session->artist());
        QVERIFY(like->preview());
        QVERIFY(!like->button()->isEnabled());
    }
};

QTEST_MAIN(LikeCurrentSongButtonTest)
#include "tst_like_current_song_button.moc"
