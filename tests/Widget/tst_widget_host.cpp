// The widget host's window with the widget linked in: it re-reads the record
// on a reload, keeps its family and place in its settings, ignores saved
// values it cannot use, and hands the widget's links on.
#include "Widget/RoomwrightWidget.h"
#include "Widget/WidgetHost.h"

#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QDateTime now(QDate(2026, 12, 17), QTime(6, 30, 0), Qt::UTC);

// A record file, the widget reading it at a fixed time, and the host's
// settings, all in a temporary folder.
struct Rig {
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("controller-widget.json"));
    RoomwrightWidget widget{RoomProvider([] { return now; }, [this] { return std::optional<QString>(file); })};
    QSettings settings{dir.filePath(QStringLiteral("host.ini")), QSettings::IniFormat};
    QList<QUrl> opened;

    void writeRoom(const QString &room)
    {
        ControllerWidgetSnapshot record;
        record.room = room;
        record.updated = now;
        QSaveFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(record.toJson());
        QVERIFY(out.commit());
    }

    std::unique_ptr<WidgetHost> host()
    {
        auto made = std::make_unique<WidgetHost>(widget, settings, [this](const QUrl &link) { opened.append(link); });
        made->reload();
        return made;
    }
};

QString shownRoom(const WidgetHost &host)
{
    const auto *room = host.view()->findChild<QLabel *>(QStringLiteral("room"));
    return room ? room->accessibleName() : QString();
}

void sendMouse(QWidget *view, QEvent::Type type, QPoint global, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, view->mapFromGlobal(QPointF(global)), QPointF(global),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(view, &event);
}
} // namespace

class WidgetHostTest : public QObject {
    Q_OBJECT
private slots:
    void reloadReadsTheRecordAgain()
    {
        Rig rig;
        rig.writeRoom(QStringLiteral("Kitchen"));
        auto host = rig.host();
        QCOMPARE(shownRoom(*host), QStringLiteral("Kitchen"));

        rig.writeRoom(QStringLiteral("Study"));
        QCOMPARE(shownRoom(*host), QStringLiteral("Kitchen"));
        host->reload();
        QCOMPARE(shownRoom(*host), QStringLiteral("Study"));
    }

    void familyAndPlaceAreKept()
    {
        Rig rig;
        {
            auto host = rig.host();
            QCOMPARE(host->family(), RoomWidgetFamily::Medium);
            QCOMPARE(host->size(), QSize(364, 170));
            host->setFamily(RoomWidgetFamily::Small);
            QCOMPARE(host->size(), QSize(170, 170));

            // A drag on the widget moves the window; letting go keeps the place.
            host->move(100, 100);
            QWidget *view = host->view();
            sendMouse(view, QEvent::MouseButtonPress, {110, 110}, Qt::LeftButton);
            sendMouse(view, QEvent::MouseMove, {150, 140}, Qt::LeftButton);
            sendMouse(view, QEvent::MouseButtonRelease, {150, 140}, Qt::NoButton);
            QCOMPARE(host->pos(), QPoint(140, 130));
            QVERIFY(rig.opened.isEmpty());
        }
        auto again = rig.host();
        QCOMPARE(again->family(), RoomWidgetFamily::Small);
        QCOMPARE(again->size(), QSize(170, 170));
        QCOMPARE(again->pos(), QPoint(140, 130));
    }

    void unusableSettingsAreIgnored_data()
    {
        QTest::addColumn<QVariant>("family");
        QTest::addColumn<QVariant>("position");
        QTest::newRow("unknown family, place off every screen") << QVariant(QStringLiteral("huge")) << QVariant(QPoint(-5000, -5000));
        QTest::newRow("wrong types") << QVariant(42) << QVariant(QStringLiteral("left"));
    }

    void unusableSettingsAreIgnored()
    {
        QFETCH(QVariant, family);
        QFETCH(QVariant, position);
        Rig rig;
        rig.settings.setValue(QStringLiteral("widget/family"), family);
        rig.settings.setValue(QStringLiteral("widget/position"), position);
        QSettings none(rig.dir.filePath(QStringLiteral("none.ini")), QSettings::IniFormat);
        const QPoint unplaced = WidgetHost(rig.widget, none).pos();
        auto host = rig.host();
        QCOMPARE(host->family(), RoomWidgetFamily::Medium);
        QCOMPARE(host->pos(), unplaced);
    }

    // Small or medium is one choice: radio items of one exclusive group.
    void theSizeIsOneChoiceInTheMenu()
    {
        Rig rig;
        auto host = rig.host();
        std::unique_ptr<QMenu> menu(host->makeMenu(nullptr));
        QAction *small = nullptr;
        QAction *medium = nullptr;
        for (QAction *action : menu->actions()) {
            if (action->text() == QStringLiteral("Small"))
                small = action;
            else if (action->text() == QStringLiteral("Medium"))
                medium = action;
        }
        QVERIFY(small && medium);
        QVERIFY(small->actionGroup() && small->actionGroup() == medium->actionGroup());
        QVERIFY(small->actionGroup()->isExclusive());
        QVERIFY(medium->isChecked() && !small->isChecked());
        small->trigger();
        QCOMPARE(host->family(), RoomWidgetFamily::Small);
        QVERIFY(small->isChecked() && !medium->isChecked());
    }

    void linksReachTheOpener()
    {
        Rig rig;
        auto host = rig.host();
        auto *open = host->view()->findChild<QPushButton *>(QStringLiteral("openController"));
        QVERIFY(open);
        open->click();
        QCOMPARE(rig.opened, QList<QUrl>{QUrl(QStringLiteral("roomwright://controller"))});
    }
};

QTEST_MAIN(WidgetHostTest)
#include "tst_widget_host.moc"
