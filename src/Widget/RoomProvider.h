#pragma once

#include "Widget/RoomEntry.h"

#include <QUrl>

#include <functional>
#include <optional>

// The widget's timeline provider. It keeps no state: every call reads the
// record file anew. The clock and the file's location are injected.
class RoomProvider {
public:
    using Now = std::function<QDateTime()>;
    using Locate = std::function<std::optional<QString>()>;

    // A record file larger than this is not read.
    static constexpr qint64 maxFileSize = 1024 * 1024;
    static constexpr qint64 reloadSeconds = 900;

    explicit RoomProvider(Now now = {}, Locate file = {});

    // An entry dated now with the empty record; reads no file.
    RoomEntry placeholder() const;
    // An entry dated now with the record read from the file.
    RoomEntry snapshot() const;
    // One entry dated now; the next timeline is due 900 seconds later.
    RoomTimeline timeline() const;

    // The record in `file`, or the empty record when there is no file, it
    // cannot be read, is too large or does not hold a complete record.
    static ControllerWidgetSnapshot readRecord(const std::optional<QString> &file);

private:
    Now m_now;
    Locate m_file;
};

// What the widget shows when there is no record to read.
const ControllerWidgetSnapshot &emptyWidgetSnapshot();

// "roomwright://controller".
QUrl controllerLink();
// "roomwright://favorite?id=<id>", the id percent-encoded so that every
// character but the unreserved ones reaches the application encoded.
QUrl favoriteLink(const QString &id);
