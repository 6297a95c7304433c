#pragma once

#include <QCoroTask>
#include <QMap>
#include <QString>

#include <functional>

// Bonjour service name -> speaker host, as found on the local network.
using SpeakerHostMap = QMap<QString, QString>;
// One lookup of the speakers on the local network; never fails (an empty map
// means that nothing was found).
using SpeakerHostsLookup = std::function<QCoro::Task<SpeakerHostMap>()>;

// The production lookup: the shared speaker finder's hosts().
SpeakerHostsLookup defaultSpeakerHosts();
