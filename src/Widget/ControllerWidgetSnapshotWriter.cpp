#include "Widget/ControllerWidgetSnapshotWriter.h"

#include "Platform/Clock.h"
#include "Widget/WidgetReloadRequest.h"

#include <QCoroFuture>
#include <QSaveFile>
#include <QtConcurrent>

#include <sys/stat.h>

ControllerWidgetSnapshot ControllerWidgetSnapshotWriter::candidate(const Content &content)
{
    ControllerWidgetSnapshot record;
    record.picks = content.picks;
    record.room = content.room.value_or(content.householdName);
    if (record.room.isEmpty())
        record.room = QStringLiteral("Roomwright");
    record.title = content.title.isEmpty() ? QStringLiteral("Open your controller") : content.title;
    record.artist = content.artist;
    record.playing = content.playing;
    record.updated = ControllerWidgetSnapshot::distantPast();
    return record;
}

ControllerWidgetSnapshotWriter::ControllerWidgetSnapshotWriter(Clock &clock,
    std::function<std::optional<QString>()> file, std::function<void()> reload, QObject *parent)
    : QObject(parent), m_clock(clock), m_file(std::move(file)), m_reload(std::move(reload))
{
    if (!m_file)
        m_file = ControllerWidgetSnapshot::file;
    // Dropped when no widget host listens.
    if (!m_reload)
        m_reload = [] { requestWidgetReload(widgetReloadSocket(), ControllerWidgetSnapshot::widgetKind()); };
    // Writes run one after another, oldest first.
    m_thread.setMaxThreadCount(1);
    // Writes come seldom: the thread need not wait half a minute for the next.
    m_thread.setExpiryTimeout(idleThreadExpiryMs);
}

ControllerWidgetSnapshotWriter::~ControllerWidgetSnapshotWriter()
{
    m_task.cancel();
    m_thread.waitForDone(flushLimitMs);
}

void ControllerWidgetSnapshotWriter::track(const Content &content)
{
    ControllerWidgetSnapshot record = candidate(content);
    if (m_previous == record)
        return;
    m_previous = record;
    record.updated = m_clock.now();
    m_task.cancel();
    m_pending = record;
    m_task = TaskHandle<void>::start(
        [self = QPointer(this)](CancelToken token) { return writeAfterDelay(self, token); });
}

QCoro::Task<void> ControllerWidgetSnapshotWriter::writeAfterDelay(
    QPointer<ControllerWidgetSnapshotWriter> self, CancelToken token)
{
    co_await self->m_clock.sleep(std::chrono::milliseconds(delayMs), token);
    // A newer pass, a flush or the writer's end would have cancelled the
    // sleep: the writer is there, and a pending record is this task's.
    if (!self->m_pending)
        co_return;
    const ControllerWidgetSnapshot snapshot = *std::exchange(self->m_pending, std::nullopt);
    QThreadPool *thread = &self->m_thread;
    const auto file = self->m_file;
    const auto reload = self->m_reload;
    // Futures made before the awaits: a closure that is a temporary inside
    // a co_await expression is destroyed twice by this compiler.
    QFuture<bool> written = QtConcurrent::run(thread, [file, snapshot] { return write(file, snapshot); });
    const bool replaced = co_await written;
    // A write under way ends even when a newer pass cancels this task; only
    // the reload is left to the newer one.
    if (!self)
        co_return;
    if (replaced)
        emit self->snapshotWritten(snapshot);
    if (token.isCancelled())
        co_return;
    QFuture<void> reloaded = QtConcurrent::run(thread, reload);
    co_await reloaded;
}

bool ControllerWidgetSnapshotWriter::write(
    const std::function<std::optional<QString>()> &file, const ControllerWidgetSnapshot &snapshot)
{
    const std::optional<QString> path = file();
    if (!path)
        return false;
    // A reader sees the old file or the new one whole.
    QSaveFile out(*path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    ::fchmod(out.handle(), 0600);
    out.write(snapshot.toJson());
    return out.commit();
}

void ControllerWidgetSnapshotWriter::flush()
{
    std::optional<ControllerWidgetSnapshot> snapshot = std::exchange(m_pending, std::nullopt);
    QFuture<bool> written;
    if (snapshot) {
        m_task.cancel();
        written = QtConcurrent::run(&m_thread, [file = m_file, record = *snapshot] { return write(file, record); });
        m_thread.start(m_reload);
    }
    m_thread.waitForDone(flushLimitMs);
    if (snapshot && written.isFinished() && written.result())
        emit snapshotWritten(*snapshot);
}
