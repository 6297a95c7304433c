// The widget plugin as the host sees it: loaded through QPluginLoader from
// the build's plugin folder, with nothing of the widget linked into this
// program. Reads the record from $XDG_DATA_HOME like the real host.
#include "Widget/ControllerWidgetSnapshot.h"
#include "Widget/RoomWidgetInterface.h"
#include "Widget/WidgetPluginLoader.h"

#include <QFile>
#include <QJsonObject>
#include <QPluginLoader>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

class PluginLoaderTest : public QObject {
    Q_OBJECT
private slots:
    // Reads the metadata embedded in the plugin file. The loader can do this without loading the
    // library, so a host can tell the kind before any plugin code runs.
    void metadataNamesTheKind()
    {
        QPluginLoader loader(QDir(QStringLiteral(ROOMWRIGHT_WIDGET_PLUGIN_DIR)).filePath(widgetPluginFileName()));
        QCOMPARE(loader.metaData().value(QStringLiteral("IID")).toString(), QStringLiteral(RoomWidgetInterface_iid));
        QCOMPARE(loader.metaData().value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("kind")).toString(),
                 QStringLiteral("RoomwrightRoom"));
    }

    // Writes a record the way the controller would, loads the plugin and checks that the record
    // comes back through the interface.
    void loadsAndServesTheWidget()
    {
        QTemporaryDir data;
        // Must come before file() is called, and before the plugin reads the record, because both
        // find the folder through this variable.
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        ControllerWidgetSnapshot record;
        record.room = QStringLiteral("Porch");
        record.updated = QDateTime::currentDateTimeUtc();
        const std::optional<QString> file = ControllerWidgetSnapshot::file();
        QVERIFY(file);
        QFile out(*file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(record.toJson());
        // Closing flushes the buffered record, so the plugin finds it complete on disk.
        out.close();

        // The empty folder comes first in the list, so loading only succeeds if the search goes on
        // past a folder without the plugin.
        const QTemporaryDir empty;
        const LoadedRoomWidget loaded = loadRoomWidget({empty.path(), QStringLiteral(ROOMWRIGHT_WIDGET_PLUGIN_DIR)});
        QVERIFY2(loaded.widget, qPrintable(loaded.error));
        const RoomWidgetInterface &widget = *loaded.widget;
        QCOMPARE(widget.kind(), QStringLiteral("RoomwrightRoom"));
        QCOMPARE(widget.displayName(), QStringLiteral("Roomwright"));
        QCOMPARE(widget.description(),
                 QStringLiteral("Your last room activity and pinned favorites. Open the controller to refresh or play."));
        QCOMPARE(widget.supportedFamilies(), (QList<RoomWidgetFamily>{RoomWidgetFamily::Small, RoomWidgetFamily::Medium}));

        const RoomTimeline timeline = widget.timeline();
        QCOMPARE(timeline.entries.size(), 1);
        QCOMPARE(timeline.entries.first().snapshot.room, QStringLiteral("Porch"));
        // The placeholder carries its own sample room and not the "Porch" of the record.
        QCOMPARE(widget.placeholder().snapshot.room, QStringLiteral("Roomwright"));

        // The view is created without a parent, so the unique_ptr has to delete it.
        std::unique_ptr<QWidget> view(widget.makeView(timeline.entries.first(), RoomWidgetFamily::Small, {}, nullptr));
        QCOMPARE(view->size(), QSize(170, 170));
        widget.setNow(view.get(), QDateTime::currentDateTimeUtc());
    }

    // The error must name both the file and the folder searched, so that a wrong installation can
    // be found from the message.
    void missingPluginIsNamed()
    {
        const QTemporaryDir empty;
        const LoadedRoomWidget loaded = loadRoomWidget({empty.path()});
        QVERIFY(!loaded.widget);
        QVERIFY2(loaded.error.contains(widgetPluginFileName()) && loaded.error.contains(empty.path()),
                 qPrintable(loaded.error));
    }

    // A file that exists but can't be loaded must give an error text as well, not a null widget
    // without a reason.
    void otherLibraryIsRefused()
    {
        // A file of the plugin's name that is no plugin at all.
        QTemporaryDir folder;
        QFile fake(folder.filePath(widgetPluginFileName()));
        QVERIFY(fake.open(QIODevice::WriteOnly));
        fake.write("not a library");
        fake.close();
        const LoadedRoomWidget loaded = loadRoomWidget({folder.path()});
        QVERIFY(!loaded.widget);
        QVERIFY2(loaded.error.contains(QStringLiteral("could not be loaded")), qPrintable(loaded.error));
    }
};

// Needs the full widget application, since a QWidget is created above.
QTEST_MAIN(PluginLoaderTest)
#include "plugin_loader.moc"
