#include "Sonos/SpeakerHosts.h"

SpeakerHostsLookup defaultSpeakerHosts()
{
    // Replaced by the shared speaker finder once it exists.
    return []() -> QCoro::Task<SpeakerHostMap> { co_return SpeakerHostMap(); };
}
