#pragma once

#include "Platform/Tasks.h"
#include "Widget/ControllerWidgetSnapshot.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <optional>

class Clock;

// Keeps the widget's snapshot file in step with what the controller shows.
// Each pass builds the record of what shows now; a record whose content
// differs from the last one is written once it has held for `delayMs` on the
// clock (a newer one within that time takes its place), replacing the file
// whole, readable by the user alone, on the writer's one thread; then the
// widget is asked to reload. Nothing is read back from the file.
class ControllerWidgetSnapshotWriter : public QObject {
    Q_OBJECT
public:
    static constexpr int delayMs = 400;
    // How long a flush waits for the writes still under way.
    static constexpr int flushLimitMs = 1000;

    // What the controller shows, as plain values.
    struct Content {
        // The pinned favourites among the favourites, in pin order.
        QList<ControllerWidgetSnapshot::Pick> picks;
        // The chosen room's name; nothing when no room is chosen or the
        // chosen one is not among the rooms.
        std::optional<QString> room;
        QString householdName;
        QString title;
        QString artist;
        bool playing = false;
    };

    // The record of `content`, dated the distant past: the chosen room's
    // name, else the household's, else "Roomwright"; the title, else "Open
    // your controller".
    static ControllerWidgetSnapshot candidate(const Content &content);

    // `file`: where to write, looked up for every write (nothing: no write);
    // `reload`: asks the widget to reload, on the writer's thread. Empty
    // functions stand for the file the widget reads and its host's socket.
    ControllerWidgetSnapshotWriter(Clock &clock, std::function<std::optional<QString>()> file = {},
        std::function<void()> reload = {}, QObject *parent = nullptr);
    ~ControllerWidgetSnapshotWriter() override;

    // A pass over what the controller shows now.
    void track(const Content &content);
    // The content of the last record taken, dated the distant past.
    std::optional<ControllerWidgetSnapshot> previousSnapshot() const { return m_previous; }
    // The record that waits for its delay to pass, dated when it was taken.
    std::optional<ControllerWidgetSnapshot> pendingSnapshot() const { return m_pending; }
    // Writes a waiting record now (and asks for the reload), then waits at
    // most flushLimitMs for the writes under way.
    void flush();

signals:
    // After each write that replaced the file, with what was written.
    void snapshotWritten(const ControllerWidgetSnapshot &snapshot);

private:
    static QCoro::Task<void> writeAfterDelay(QPointer<ControllerWidgetSnapshotWriter> self, CancelToken token);
    // Replaces the file with `snapshot`; false when nothing was written.
    static bool write(const std::function<std::optional<QString>()> &file, const ControllerWidgetSnapshot &snapshot);

    Clock &m_clock;
    std::function<std::optional<QString>()> m_file;
    std::function<void()> m_reload;
    std::optional<ControllerWidgetSnapshot> m_previous;
    std::optional<ControllerWidgetSnapshot> m_pending;
    TaskHandle<void> m_task;
    QThreadPool m_thread;
};
