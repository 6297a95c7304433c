// The process figures of `roomwright -RoomwrightDemo` on the current X display
// (with a window manager and a tray running, as in the end-to-end check;
// bench/panel_startup.sh sets them up on a private Xvfb display):
//   - start to panel mapped;
//   - after 10 s idle with the panel hidden: resident memory and threads;
//   - over the next 10 s, still hidden: CPU time and wake-ups (context
//     switches of every thread), with the threads that woke;
//   - a tray click to the panel mapped again.
// Targets: panel mapped within 300 ms, at most 60 MB and 6 threads, no CPU
// and no wake-ups while hidden.
//
//   bench_panel_startup /path/to/roomwright [runs]
//
// The panel is watched over its own X connection (polled every 2 ms); the
// Escape key and the click go through xdotool.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {
template <typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

xcb_connection_t *display = nullptr;

// The panel: a viewable window titled "Roomwright", 340 wide, anywhere in the tree.
bool panelIn(xcb_window_t window)
{
    XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(display, xcb_get_window_attributes(display, window), nullptr), &std::free);
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return false;
    XcbReply<xcb_get_property_reply_t> name(xcb_get_property_reply(display,
                                                 xcb_get_property(display, 0, window, XCB_ATOM_WM_NAME,
                                                     XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
                                                 nullptr),
        &std::free);
    if (name && QByteArray(static_cast<const char *>(xcb_get_property_value(name.get())),
                    xcb_get_property_value_length(name.get()))
            == "Roomwright") {
        XcbReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(display, xcb_get_geometry(display, window), nullptr), &std::free);
        if (geometry && geometry->width == 340)
            return true;
    }
    XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(display, xcb_query_tree(display, window), nullptr), &std::free);
    if (!tree)
        return false;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        if (panelIn(children[i]))
            return true;
    }
    return false;
}

bool panelMapped()
{
    return panelIn(xcb_setup_roots_iterator(xcb_get_setup(display)).data->root);
}

bool waitFor(const std::function<bool()> &condition, int limitMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limitMs)
            return false;
        QThread::msleep(2);
    }
    return true;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A "Name:  value" line of a /proc status file.
qint64 statusField(const QByteArray &status, const QByteArray &name)
{
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// User and system CPU time of every thread of `pid`, in clock ticks.
long cpuTicks(qint64 pid)
{
    const QList<QByteArray> fields =
        readFile(QStringLiteral("/proc/%1/stat").arg(pid)).split(')').value(1).trimmed().split(' ');
    return fields.value(11).toLong() + fields.value(12).toLong();
}

// Context switches per thread (name and id), voluntary and not: each is a wake-up.
QMap<QString, qint64> switchesPerThread(qint64 pid)
{
    QMap<QString, qint64> switches;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray status = readFile(tasks.filePath(tid + "/status"));
        const QString name = QString::fromUtf8(readFile(tasks.filePath(tid + "/comm")).trimmed());
        switches[name + '/' + tid] =
            statusField(status, "voluntary_ctxt_switches") + statusField(status, "nonvoluntary_ctxt_switches");
    }
    return switches;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2 || qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "usage: %s /path/to/roomwright [runs]  (on an X display with a tray)\n", argv[0]);
        return 2;
    }
    display = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(display)) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    const QString roomwright = QString::fromLocal8Bit(argv[1]);
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    const int idleSeconds = qEnvironmentVariableIsSet("BENCH_IDLE_S") ? qEnvironmentVariableIntValue("BENCH_IDLE_S") : 10;
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);

    std::vector<double> starts, clicks, rss, threads, cpu, wakeups;
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
        environment.insert("XDG_DATA_HOME", home.filePath("data"));
        environment.insert("XDG_CACHE_HOME", home.filePath("cache"));
        environment.insert("XDG_RUNTIME_DIR", home.filePath("run"));
        QDir().mkpath(home.filePath("run"));
        QFile::setPermissions(home.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer timer;
        timer.start();
        process.start(roomwright, {"-RoomwrightDemo"});
        if (!waitFor(panelMapped)) {
            std::fprintf(stderr, "the panel never showed\n");
            return 1;
        }
        starts.push_back(timer.nsecsElapsed() / 1e6);
        const qint64 pid = process.processId();

        run("xdotool", {"key", "Escape"});
        if (!waitFor([] { return !panelMapped(); }, 5000)) {
            std::fprintf(stderr, "Escape did not hide the panel\n");
            return 1;
        }
        QThread::sleep(idleSeconds);
        const QByteArray status = readFile(QStringLiteral("/proc/%1/status").arg(pid));
        rss.push_back(statusField(status, "VmRSS") / 1024.0);
        threads.push_back(statusField(status, "Threads"));

        const long ticksBefore = cpuTicks(pid);
        const QMap<QString, qint64> switchesBefore = switchesPerThread(pid);
        QThread::sleep(idleSeconds);
        const QMap<QString, qint64> switchesAfter = switchesPerThread(pid);
        cpu.push_back((cpuTicks(pid) - ticksBefore) * 1000.0 / ticksPerSecond);
        qint64 woke = 0;
        QStringList wakers;
        for (auto it = switchesAfter.begin(); it != switchesAfter.end(); ++it) {
            const qint64 count = it.value() - switchesBefore.value(it.key(), 0);
            woke += count;
            if (count > 0)
                wakers << QStringLiteral("%1 ×%2").arg(it.key()).arg(count);
        }
        wakeups.push_back(woke);

        // A click on the right end of the top edge, where the tray holds the
        // icon; the pointer leaves it first (a synchronous move to where the
        // pointer already is never returns).
        run("xdotool", {"mousemove", "700", "450"});
        timer.restart();
        run("xdotool", {"mousemove", "--sync", QString::number(qEnvironmentVariableIntValue("BENCH_ICON_X") ?: 1428),
                           QString::number(qEnvironmentVariableIntValue("BENCH_ICON_Y") ?: 12), "click", "1"});
        const bool shown = waitFor(panelMapped, 5000);
        clicks.push_back(shown ? timer.nsecsElapsed() / 1e6 : -1);

        std::printf("run %d: panel mapped %.0f ms after start; hidden %d s: %.1f MB resident, %.0f threads; "
                    "next %d s: %.0f ms CPU, %lld wake-ups%s%s; tray click to panel %s ms\n",
            i + 1, starts.back(), idleSeconds, rss.back(), threads.back(), idleSeconds, cpu.back(),
            static_cast<long long>(woke), wakers.isEmpty() ? "" : " in ", qPrintable(wakers.join(", ")),
            shown ? qPrintable(QString::number(clicks.back(), 'f', 0)) : "-");
        std::fflush(stdout);
        process.terminate();
        process.waitForFinished(5000);
    }
    std::printf("summary (median of %d): panel mapped %.0f ms (target 300), %.1f MB (60), %.0f threads (6), "
                "hidden %.0f ms CPU and %.0f wake-ups per %d s (0), tray click %.0f ms\n",
        runs, median(starts), median(rss), median(threads), median(cpu), median(wakeups), idleSeconds,
        median(clicks));
    xcb_disconnect(display);
    return 0;
}
