// The pinned-favourites pane, standalone and offscreen, on a real preview
// session.
#include "Controller/PinnedFavoritesPane.h"
#include "LookKit/LookKit.h"
#include "Session/HouseSession.h"
#include "Session/QuickPicksStore.h"
#include "support/PreviewSession.h"
#include "support/ScreenReaderEvents.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

namespace {

// Members are destroyed in reverse order, so the window goes first and takes the pane with it
// while the session inside preview is still alive. Keep preview above window.
struct Rig {
    PreviewSession preview;
    VirtualClock &clock = preview.clock;
    std::unique_ptr<HouseSession> &session = preview.session;
    PinnedFavoritesPane *pane = nullptr;
    QWidget window;

    Rig()
    {
        pane = new PinnedFavoritesPane(session.get(), &window);
        pane->resize(360, 600);
        window.show();
    }

    // The names of the rows shown, top to bottom.
    QStringList rows() const
    {
        // Pairing the y position with the id lets a plain sort give the order seen on screen,
        // which findChildren does not promise.
        QList<std::pair<int, QString>> shown;
        for (QWidget *row : pane->findChildren<QWidget *>()) {
            // The prefix "pinnedFavorite-" is 15 characters long, so mid(15) leaves the
            // favourite's id. Change both together.
            if (row->objectName().startsWith(QLatin1String("pinnedFavorite-")) && row->isVisibleTo(pane))
                shown.append({row->y(), row->objectName().mid(15)});
        }
        std::sort(shown.begin(), shown.end());
        QStringList ids;
        for (const auto &entry : shown)
            ids.append(entry.second);
        return ids;
    }
    bool emptyTextShown() const
    {
        // A missing label counts as not shown, and so does a label with other words.
        auto *empty = pane->findChild<QLabel *>(QStringLiteral("pinnedFavoritesEmpty"));
        return empty && empty->isVisibleTo(pane) && empty->text() == QStringLiteral("Pin up to six favorites in Browse.");
    }
    QAbstractButton *button(const QString &name) const { return pane->findChild<QAbstractButton *>(name); }
};

} // namespace

class PinnedFavoritesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ScreenReaderEvents::listen();
        LookKit::apply();
    }

    void rowsFollowThePins()
    {
        Rig rig;
        const QList<SonosFavorite> favorites = rig.session->favorites();
        QVERIFY(favorites.size() >= 2);
        const QString first = favorites.at(0).id;
        const QString second = favorites.at(1).id;
        QVERIFY(rig.emptyTextShown());
        QVERIFY(rig.rows().isEmpty());

        // Pin order, not the order of the favourites.
        rig.session->quickPicks()->toggle(second);
        // One pin is enough to take the empty text away.
        QVERIFY(!rig.emptyTextShown());
        rig.session->quickPicks()->toggle(first);
        QCOMPARE(rig.rows(), (QStringList{second, first}));
        QCOMPARE(rig.button("quickPlay-" + first)->accessibleName(), "Quick play " + favorites.at(0).name);
        QCOMPARE(rig.button("unpin-" + first)->accessibleName(), "Unpin " + favorites.at(0).name);

        // A pin whose favourite left the house is not shown.
        rig.session->quickPicks()->toggle(QStringLiteral("gone"));
        // Three ids are pinned now, but "gone" matches no favourite, so the two earlier rows stay
        // as they were.
        QCOMPARE(rig.rows(), (QStringList{second, first}));

        rig.button("quickPlay-" + first)->click();
        QCOMPARE(rig.session->title(), favorites.at(0).name);

        // Unpinning removes the row at once, and says so.
        QVERIFY(QTest::qWaitForWindowExposed(&rig.window));
        // Cleared after the window is exposed and right before the click, so the list compared
        // below holds just what the unpin itself tells.
        ScreenReaderEvents::clear();
        rig.button("unpin-" + second)->click();
        QCOMPARE(rig.rows(), QStringList{first});
        QCOMPARE(ScreenReaderEvents::told(), QStringList{"Unpinned " + favorites.at(1).name});
        // The row going is not proof enough: the pin must have left the store as well.
        QVERIFY(!rig.session->quickPicks()->ids().contains(second));
        rig.button("unpin-" + first)->click();
        QVERIFY(rig.rows().isEmpty());
        // With the last pin gone the pane is back in the state it started in.
        QVERIFY(rig.emptyTextShown());
    }
};

QTEST_MAIN(PinnedFavoritesTest)
#include "tst_pinned_favorites.moc"
