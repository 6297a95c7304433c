// Times the controller panel of the preview house on the current X display
// (with a window manager and a tray running, as in the end-to-end check):
// process start to panel mapped, tray click to panel mapped, and the CPU
// time the process uses while the panel stays hidden.
//
//   panel-startup-bench /path/to/roomwright [runs]
//
// Needs xdotool and xwininfo.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The panel's window id once it is mapped (its client window is 340 wide).
QString mappedPanel()
{
    for (const QString &id : run("xdotool", {"search", "--onlyvisible", "--name", "^Roomwright$"}).split('\n')) {
        if (id.isEmpty())
            continue;
        const QString info = run("xwininfo", {"-id", id});
        if (info.contains("IsViewable") && info.contains("Width: 340"))
            return id;
    }
    return {};
}

bool waitFor(const std::function<bool()> &condition, int limitMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limitMs)
            return false;
        QThread::msleep(5);
    }
    return true;
}

// User and system CPU time of `pid`, in clock ticks.
long cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = stat.readAll().split(')').value(1).trimmed().split(' ');
    return fields.value(11).toLong() + fields.value(12).toLong();
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2 || qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "usage: %s /path/to/roomwright [runs]  (on an X display with a tray)\n", argv[0]);
        return 2;
    }
    const QString roomwright = QString::fromLocal8Bit(argv[1]);
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;

    for (int i = 0; i < runs; ++i) {
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
        environment.insert("XDG_DATA_HOME", home.filePath("data"));
        environment.insert("XDG_RUNTIME_DIR", home.filePath("run"));
        QDir().mkpath(home.filePath("run"));
        QFile::setPermissions(home.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QProcess process;
        process.setProcessEnvironment(environment);
        QElapsedTimer timer;
        timer.start();
        process.start(roomwright, {"-RoomwrightDemo"});
        if (!waitFor([] { return !mappedPanel().isEmpty(); })) {
            std::fprintf(stderr, "the panel never showed\n");
            return 1;
        }
        const qint64 startMs = timer.elapsed();

        // Hide it with Escape, then measure a tray click.
        run("xdotool", {"key", "Escape"});
        waitFor([] { return mappedPanel().isEmpty(); });
        QThread::msleep(200);
        const long before = cpuTicks(process.processId());
        QThread::msleep(3000);
        const long idleTicks = cpuTicks(process.processId()) - before;

        timer.restart();
        // A click on the right end of the top edge, where the tray holds the icon.
        run("xdotool", {"mousemove", "--sync", QString::number(qEnvironmentVariableIntValue("BENCH_ICON_X") ?: 1428),
                           QString::number(qEnvironmentVariableIntValue("BENCH_ICON_Y") ?: 12), "click", "1"});
        const bool shown = waitFor([] { return !mappedPanel().isEmpty(); }, 5000);
        const qint64 clickMs = timer.elapsed();

        std::printf("run %d: start to panel %lld ms; tray click to panel %s ms; hidden for 3 s: %ld CPU ticks (%ld per s)\n",
            i + 1, static_cast<long long>(startMs), shown ? QByteArray::number(clickMs).constData() : "-", idleTicks,
            sysconf(_SC_CLK_TCK));
        process.terminate();
        process.waitForFinished(5000);
    }
    return 0;
}
