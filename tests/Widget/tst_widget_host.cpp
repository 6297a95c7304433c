// The widget host's window with the widget linked in: it re-reads the record
// on a reload, keeps its family and place in its settings, ignores saved
// values it cannot use, hands the widget's links on (to the running
// application by default), and draws its menu in the look's language.
#include "App/RoomwrightLink.h"
#include "App/SingleInstance.h"
#include "Platform/Icons.h"
#include "Platform/LookBasics.h"
#include "Widget/RoomwrightWidget.h"
#include "Widget/WidgetHost.h"

#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QFile>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <functional>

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

QAction *actionNamed(const QMenu &menu, const QString &text)
{
    for (QAction *action : menu.actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// The box around the pixels of `rect` in `image` that are `marked`.
QRect markedBox(const QImage &image, const QRect &rect, const std::function<bool(const QColor &)> &marked)
{
    QRect box;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (marked(image.pixelColor(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

// The box around the pixels of `rect` darker than `lightness`.
QRect inkBox(const QImage &image, const QRect &rect, int lightness)
{
    return markedBox(image, rect, [lightness](const QColor &color) { return color.lightness() < lightness; });
}

bool close(const QColor &actual, const QColor &expected, int tolerance)
{
    return std::abs(actual.red() - expected.red()) <= tolerance && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance;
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
    // The host's look, as the host program sets it.
    void initTestCase() { WidgetHost::applyLook(); }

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
        QAction *small = actionNamed(*menu, QStringLiteral("Small"));
        QAction *medium = actionNamed(*menu, QStringLiteral("Medium"));
        QVERIFY(small && medium);
        QVERIFY(small->actionGroup() && small->actionGroup() == medium->actionGroup());
        QVERIFY(small->actionGroup()->isExclusive());
        QVERIFY(medium->isChecked() && !small->isChecked());
        small->trigger();
        QCOMPARE(host->family(), RoomWidgetFamily::Small);
        QVERIFY(small->isChecked() && !medium->isChecked());
    }

    // The right-click menu is drawn as the application's menus are: a white
    // plate whose window is cut round (a corner shows the desktop behind),
    // the look's check mark on the chosen size and nothing (no radio
    // bullet) on the other, the item under the pointer on orange.
    void theMenuIsDrawnInTheLook()
    {
        Rig rig;
        auto host = rig.host();
        std::unique_ptr<QMenu> menu(host->makeMenu(nullptr));
        menu->popup(QPoint(100, 100));
        QVERIFY(QTest::qWaitForWindowExposed(menu.get()));
        QAction *reload = actionNamed(*menu, QStringLiteral("Reload"));
        menu->setActiveAction(reload);

        // The window as the display shows it over the desktop: its mask cuts it.
        const QColor desktop(0, 90, 200);
        QImage shown(menu->size(), QImage::Format_ARGB32);
        shown.fill(desktop);
        menu->render(&shown);
        const int right = menu->width() - 1;
        const int bottom = menu->height() - 1;
        for (const QPoint corner : {QPoint(0, 0), QPoint(right, 0), QPoint(0, bottom), QPoint(right, bottom)})
            QVERIFY2(shown.pixelColor(corner) == desktop,
                qPrintable(QStringLiteral("%1 at %2, %3").arg(shown.pixelColor(corner).name()).arg(corner.x()).arg(corner.y())));
        QVERIFY2(close(shown.pixelColor(menu->width() / 2, 3), Qt::white, 2), "a white plate");

        const QRect reloadRow = menu->actionGeometry(reload);
        const QColor fill = shown.pixelColor(reloadRow.left() + 3, reloadRow.center().y());
        QVERIFY2(close(fill, LookBasics::orange(), 12), qPrintable(fill.name()));

        // The check column: the first 28 points of a row.
        const auto checkColumn = [&](const QString &size) {
            const QRect row = menu->actionGeometry(actionNamed(*menu, size));
            return QRect(row.left() + 2, row.top() + 2, 26, row.height() - 4);
        };
        QVERIFY2(inkBox(shown, checkColumn(QStringLiteral("Small")), 245).isEmpty(), "the size not chosen shows no mark");
        const QImage glyph = Icons::pixmap(QStringLiteral("checkmark"), Qt::black, 12, 1.0).toImage();
        const QRect glyphBox = markedBox(glyph, glyph.rect(), [](const QColor &color) { return color.alpha() > 128; });
        const QRect mark = inkBox(shown, checkColumn(QStringLiteral("Medium")), 110);
        QVERIFY2(std::abs(mark.width() - glyphBox.width()) <= 1 && std::abs(mark.height() - glyphBox.height()) <= 1,
            qPrintable(QStringLiteral("a mark of %1×%2, the check mark is %3×%4")
                           .arg(mark.width())
                           .arg(mark.height())
                           .arg(glyphBox.width())
                           .arg(glyphBox.height())));
        menu->close();
    }

    // Built and not installed, no desktop knows the application as the
    // handler of its links: the host hands them to the running application
    // on its own socket, where a second start's arguments go.
    void linksReachTheRunningApplication_data()
    {
        QTest::addColumn<QString>("pickID");
        QTest::addColumn<QString>("host");
        QTest::newRow("open controller") << QString() << "controller";
        QTest::newRow("a pick") << "FV:2/31 & more" << "favorite";
    }
    void linksReachTheRunningApplication()
    {
        QFETCH(QString, pickID);
        QFETCH(QString, host);
        QTemporaryDir runtime;
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", saved); });
        SingleInstance application;
        QVERIFY(application.listen());
        QSignalSpy received(&application, &SingleInstance::argumentsReceived);

        Rig rig;
        ControllerWidgetSnapshot record;
        record.updated = now;
        if (!pickID.isEmpty())
            record.picks = {{pickID, QStringLiteral("Morning Jazz")}};
        QSaveFile out(rig.file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(record.toJson());
        QVERIFY(out.commit());
        WidgetHost widgetHost(rig.widget, rig.settings);
        widgetHost.reload();
        auto *control = widgetHost.view()->findChild<QPushButton *>(
            pickID.isEmpty() ? QStringLiteral("openController") : QStringLiteral("pick"));
        QVERIFY(control);
        control->click();

        QVERIFY(received.wait());
        const QStringList arguments = received.first().first().toStringList();
        const QStringList links = RoomwrightLink::among(arguments);
        QCOMPARE(links.size(), 1);
        const QUrl link(links.first());
        QCOMPARE(link.scheme(), QStringLiteral("roomwright"));
        QCOMPARE(link.host(), host);
        QCOMPARE(QUrlQuery(link).queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded), pickID);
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
