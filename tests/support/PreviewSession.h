#pragma once

#include "Platform/KeyValueStore.h"
#include "Session/HouseSession.h"
#include "support/VirtualClock.h"

#include <memory>

// A real session on the preview house, with a virtual clock and settings in
// memory, for views tested on their own.
struct PreviewSession {
    VirtualClock clock;
    MemoryStore defaults;
    std::unique_ptr<HouseSession> session;

    PreviewSession()
    {
        HouseSession::Dependencies dependencies;
        dependencies.clock = &clock;
        dependencies.defaults = &defaults;
        dependencies.arguments = QStringList{QStringLiteral("roomwright")};
        session = std::make_unique<HouseSession>(true, dependencies);
    }
};
