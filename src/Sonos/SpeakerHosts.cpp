#include "Sonos/SpeakerHosts.h"

#include "Sonos/SpeakerFinder.h"

SpeakerHostsLookup defaultSpeakerHosts()
{
    return []() -> QCoro::Task<SpeakerHostMap> { return SpeakerFinder::shared().hosts(); };
}
