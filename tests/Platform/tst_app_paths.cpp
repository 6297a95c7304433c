#include "Platform/AppPaths.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// Changing a mode after the fact leaves a moment in which the folder is open
// to others; here every later change of a mode is refused, so only a folder
// made with its mode passes.
extern "C" int chmod(const char *, mode_t)
{
    errno = EPERM;
    return -1;
}

static QString make(const QString &name)
{
    return name == QLatin1String("Roomwright") ? AppPaths::dataFolder() : AppPaths::sharedContainer();
}

class AppPathsTest : public QObject {
    Q_OBJECT

private slots:
    void foldersAreMadePrivate_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("data folder") << "Roomwright";
        QTest::newRow("shared container") << "HX414141QV.com.quon.roomwright";
    }
    void foldersAreMadePrivate()
    {
        QFETCH(QString, name);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString base = home.path() + QStringLiteral("/data");
        qputenv("XDG_DATA_HOME", QFile::encodeName(base));
        const mode_t previousMask = ::umask(0);
        const QString folder = make(name);
        ::umask(previousMask);

        QCOMPARE(folder, base + QLatin1Char('/') + name);
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
        QVERIFY(S_ISDIR(info.st_mode));
        QCOMPARE(info.st_mode & 0777, mode_t(0700));
        // A second call finds the folder and leaves it as it is.
        QCOMPARE(make(name), folder);
    }
};

QTEST_GUILESS_MAIN(AppPathsTest)
#include "tst_app_paths.moc"
