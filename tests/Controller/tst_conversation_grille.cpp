// The conversation grille, offscreen, on a real preview session with a
// virtual clock.
#include "Controller/Accessibility.h"
#include "Controller/ConversationGrille.h"
#include "Controller/LookKit.h"
#include "Session/HouseSession.h"
#include "support/PreviewSession.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

struct Rig {
    PreviewSession preview;
    VirtualClock &clock = preview.clock;
    std::unique_ptr<HouseSession> &session = preview.session;
    ConversationGrille *grille = nullptr;
    QWidget window;

    Rig()
    {
        grille = new ConversationGrille(session.get(), clock, &window);
        grille->resize(grille->sizeHint());
        window.show();
    }

    void mouse(QEvent::Type type, QPoint at)
    {
        const bool down = type != QEvent::MouseButtonRelease;
        QMouseEvent event(type, at, grille->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
            down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(grille, &event);
    }
};

} // namespace

class ConversationGrilleTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { LookKit::apply(); }

    void tapAndHold_data()
    {
        QTest::addColumn<int>("heldMs");
        QTest::addColumn<int>("moved");
        QTest::addColumn<bool>("conversation"); // a conversation change started
        QTest::addColumn<bool>("muted");
        QTest::newRow("click") << 50 << 0 << true << false;
        QTest::newRow("0.59 s is a click") << 590 << 0 << true << false;
        QTest::newRow("0.6 s mutes, no click") << 600 << 0 << false << true;
        QTest::newRow("held long mutes once") << 2000 << 0 << false << true;
        QTest::newRow("moving 10 keeps the click") << 100 << 10 << true << false;
        QTest::newRow("moving 11 cancels the click") << 100 << 11 << false << false;
        QTest::newRow("moving 11 cancels the hold") << 900 << 11 << false << false;
    }
    void tapAndHold()
    {
        QFETCH(int, heldMs);
        QFETCH(int, moved);
        Rig rig;
        QVERIFY(rig.grille->isEnabled());
        QVERIFY(!rig.session->muted());
        QSignalSpy changes(rig.session.get(), &HouseSession::changingConversationChanged);
        const QPoint centre = rig.grille->rect().center();
        rig.mouse(QEvent::MouseButtonPress, centre);
        if (moved)
            rig.mouse(QEvent::MouseMove, centre + QPoint(0, moved));
        rig.clock.advance(std::chrono::milliseconds(heldMs));
        rig.mouse(QEvent::MouseButtonRelease, centre + QPoint(0, moved));
        QTEST(!changes.isEmpty(), "conversation");
        QTEST(rig.session->muted(), "muted");
    }

    void titleValueAndAction()
    {
        Rig rig;
        ConversationGrille *grille = rig.grille;
        QCOMPARE(grille->objectName(), QStringLiteral("conversationButton"));
        QCOMPARE(grille->accessibleName(), QStringLiteral("Conversation"));
        QCOMPARE(Accessibility::value(grille), QStringLiteral("Off"));
        QCOMPARE(Accessibility::actionNames(grille).contains(QStringLiteral("Mute room")), true);
        QVERIFY(Accessibility::trigger(grille, QStringLiteral("Mute room")));
        QVERIFY(rig.session->muted());
        QCOMPARE(grille->accessibleName(), QStringLiteral("Muted"));
        QVERIFY(Accessibility::actionNames(grille).contains(QStringLiteral("Unmute room")));
        // A click while muted still asks for conversation volume; the title stays "Muted".
        QSignalSpy changes(rig.session.get(), &HouseSession::changingConversationChanged);
        grille->click();
        QVERIFY(!changes.isEmpty());
        QCOMPARE(grille->title(), QStringLiteral("Muted"));
    }

    void withoutARoomNothingReacts()
    {
        Rig rig;
        rig.session->setActiveGroupID(std::nullopt);
        QVERIFY(!rig.grille->isEnabled());
        QSignalSpy changes(rig.session.get(), &HouseSession::changingConversationChanged);
        const QPoint centre = rig.grille->rect().center();
        rig.mouse(QEvent::MouseButtonPress, centre);
        rig.clock.advance(1s);
        rig.mouse(QEvent::MouseButtonRelease, centre);
        rig.grille->click();
        Accessibility::trigger(rig.grille, QStringLiteral("Mute room"));
        QVERIFY(changes.isEmpty());
        QVERIFY(!rig.session->muted());
    }
};

QTEST_MAIN(ConversationGrilleTest)
#include "tst_conversation_grille.moc"
