#pragma once

#include "BrowserKit/MusicBrowseState.h"
#include "BrowserKit/MusicDestination.h"
#include "LookKit/ClampedLabel.h"
#include "LookKit/SheetHost.h"
#include "Platform/KeyValueStore.h"
#include "Session/HouseSession.h"
#include "support/AsyncTest.h"
#include "support/FakeAppleMusicFramework.h"
#include "support/VirtualClock.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QWidget>

#include <memory>

// A session for the Apple Music panes: the preview house (fixtures, no
// requests), or a signed-out house whose Apple Music layer is an in-memory
// fake; a virtual clock, settings in memory, a sheet host and the browser's
// state, with the navigation actions recorded or left out.
struct AppleMusicPaneRig {
    VirtualClock clock;
    MemoryStore defaults;
    std::shared_ptr<FakeAppleMusicFramework> layer = std::make_shared<FakeAppleMusicFramework>();
    std::unique_ptr<HouseSession> session;
    QWidget window;
    SheetHost *host = nullptr;
    MusicBrowseState state;
    QList<MusicDestination> pushed;

    explicit AppleMusicPaneRig(bool demo)
    {
        HouseSession::Dependencies dependencies;
        dependencies.clock = &clock;
        dependencies.defaults = &defaults;
        dependencies.arguments = QStringList{QStringLiteral("roomwright")};
        session = std::make_unique<HouseSession>(demo, dependencies);
        host = new SheetHost(new QWidget, &window);
        window.resize(540, 680);
    }

    // Inside the browser: opening an item pushes it.
    MusicEnvironment browser()
    {
        MusicEnvironment environment = sheet();
        environment.openMusicDestination = [this](const MusicDestination &destination) { pushed.append(destination); };
        return environment;
    }

    // Outside the browser: opening an item shows a sheet.
    MusicEnvironment sheet()
    {
        MusicEnvironment environment;
        environment.session = session.get();
        environment.sheetHost = host;
        environment.browseState = &state;
        environment.appleMusic = layer;
        return environment;
    }

    // Lets queued refreshes run.
    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }

    // Moves the clock and lets what woke finish.
    void advance(std::chrono::milliseconds duration)
    {
        clock.advance(duration);
        settle();
    }
};

template <typename T = QWidget>
T *child(QWidget *root, const QString &name)
{
    return root->findChild<T *>(name);
}

inline QString labelText(QWidget *root, const QString &name)
{
    if (auto *clamped = root->findChild<ClampedLabel *>(name))
        return clamped->text();
    auto *label = root->findChild<QLabel *>(name);
    return label ? label->text() : QString();
}
