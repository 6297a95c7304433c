#pragma once

#include "Widget/ControllerWidgetSnapshot.h"

#include <QDateTime>
#include <QList>

// The widget's two sizes.
enum class RoomWidgetFamily { Small, Medium };

// One thing for the desktop widget to show: the record and when it applies.
struct RoomEntry {
    QDateTime date;
    ControllerWidgetSnapshot snapshot;
};

// The entries to show and when to ask for the next timeline.
struct RoomTimeline {
    QList<RoomEntry> entries;
    QDateTime reloadAfter;
};
