#pragma once

#include "Platform/HttpTransport.h"
#include "Sonos/SpeakerHosts.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

// Replaceable operations for the bass setting on the local network.
struct LocalBassConnection {
    using Read = std::function<QCoro::Task<std::optional<int>>(QString host)>;
    using Write = std::function<QCoro::Task<bool>(QString host, int level)>;

    SpeakerHostsLookup discover;
    Read read;
    Write write;

    // The shared speaker finder, GuestHouse::bass and GuestHouse::setBass.
    static LocalBassConnection standard(std::shared_ptr<HttpTransport> transport = HttpTransport::shared());

    // The address of the speaker whose service name carries the same device
    // id as `playerID`.
    static std::optional<QString> host(const QString &playerID, const SpeakerHostMap &hosts);
    static QString deviceID(const QString &text);
};
