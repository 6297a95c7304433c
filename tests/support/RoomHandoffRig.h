#pragma once

// A house session wired to fakes on loopback: the fake Control API for the
// cloud, fake speakers for the local network, a Bonjour lookup that answers
// the speakers' addresses, a virtual clock and polling switched off.

#include "Platform/HttpTransport.h"
#include "Platform/KeyValueStore.h"
#include "Session/HouseSession.h"
#include "Session/LocalBassConnection.h"
#include "Sonos/LocalHouseConnection.h"
#include "support/AsyncTest.h"
#include "support/FakeControlAPI.h"
#include "support/FakeSonosAuth.h"
#include "support/FakeSpeaker.h"
#include "support/GatedTransport.h"
#include "support/VirtualClock.h"

#include <memory>
#include <stdexcept>
#include <vector>

class RoomHandoffRig {
public:
    VirtualClock clock;
    MemoryStore defaults;
    FakeControlAPI api;
    std::shared_ptr<FakeSonosAuth> auth = std::make_shared<FakeSonosAuth>();
    std::shared_ptr<GatedTransport> transport = std::make_shared<GatedTransport>();
    std::vector<std::unique_ptr<FakeSpeaker>> speakers;
    // What the Bonjour lookup answers: service name -> address.
    SpeakerHostMap bonjour;
    int lookups = 0;
    // Runs at the start of every lookup.
    std::function<void()> onLookup;
    std::unique_ptr<HouseSession> session;

    RoomHandoffRig() { api.start(); }

    // A started speaker, announced as "<id>@<room>".
    FakeSpeaker &addSpeaker(const QString &id, const QString &room)
    {
        speakers.push_back(std::make_unique<FakeSpeaker>(id, room));
        FakeSpeaker &speaker = *speakers.back();
        speaker.start();
        bonjour.insert(id + QLatin1Char('@') + room, speaker.host());
        return speaker;
    }

    FakeSpeaker &speaker(const QString &id)
    {
        for (auto &candidate : speakers) {
            if (candidate->id() == id)
                return *candidate;
        }
        throw std::logic_error("no such speaker: " + id.toStdString());
    }

    QList<FakeSpeaker *> allSpeakers() const
    {
        QList<FakeSpeaker *> list;
        for (const auto &candidate : speakers)
            list.append(candidate.get());
        return list;
    }

    SpeakerHostsLookup lookup()
    {
        return [this]() {
            ++lookups;
            if (onLookup)
                onLookup();
            return answer(bonjour);
        };
    }

    HouseSession::Dependencies dependencies(bool guest)
    {
        HouseSession::Dependencies dependencies;
        dependencies.auth = auth;
        dependencies.transport = transport;
        dependencies.clock = &clock;
        dependencies.defaults = &defaults;
        dependencies.arguments = guest ? QStringList{QStringLiteral("-RoomwrightGuest")} : QStringList{};
        dependencies.localHouse = LocalHouseConnection::live(transport, lookup());
        LocalBassConnection bass = LocalBassConnection::standard(transport);
        bass.discover = lookup();
        dependencies.bassConnection = bass;
        return dependencies;
    }

    // Makes the session and starts it up: signed in to the fake Control API,
    // or in guest mode on the fake speakers.
    HouseSession &start(bool guest, std::optional<HouseSession::Dependencies> custom = std::nullopt)
    {
        api.configure(defaults);
        session = std::make_unique<HouseSession>(false, custom.value_or(dependencies(guest)));
        session->setPollingEnabled(false);
        awaitTask(session->bootstrap());
        settle();
        return *session;
    }

    // Spins the event loop until no request of the session is under way.
    bool settle()
    {
        return waitUntil([this] { return transport->inFlight() == 0; });
    }

    // The cloud house: one household "H1" named "Home".
    void addHousehold() { api.addHousehold(QStringLiteral("H1"), QStringLiteral("Home")); }

    // The websocket address that makes `speaker` the player's local host.
    static QString websocketFor(const FakeSpeaker &speaker)
    {
        return QStringLiteral("wss://%1:1443/websocket/api").arg(speaker.host());
    }

    // Commands of the fake Control API whose path ends with `suffix`.
    QList<FakeControlAPI::Command> commandsEndingWith(const QString &suffix) const
    {
        QList<FakeControlAPI::Command> found;
        for (const auto &command : api.commands) {
            if (command.path.endsWith(suffix))
                found.append(command);
        }
        return found;
    }

private:
    static QCoro::Task<SpeakerHostMap> answer(SpeakerHostMap map) { co_return map; }
};
