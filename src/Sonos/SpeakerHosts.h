#pragma once

#include "Platform/ServiceDiscovery.h"

#include <QCoroTask>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

// Bonjour service name -> speaker host, as found on the local network.
using SpeakerHostMap = QMap<QString, QString>;

// What one lookup of the speakers on the local network found.
struct SpeakerSearch {
    SpeakerHostMap hosts;
    // Set when the lookup could not search (on): `hosts` then holds what it
    // found before, usually nothing.
    std::optional<DiscoveryFailure> failure = std::nullopt;

    bool operator==(const SpeakerSearch &) const = default;
};

// One lookup of the speakers on the local network; never fails (empty hosts
// mean that nothing was found).
using SpeakerHostsLookup = std::function<QCoro::Task<SpeakerSearch>()>;

// The production lookup: the shared speaker finder's hosts().
SpeakerHostsLookup defaultSpeakerHosts();
