/*
 * Wraps the shared finder in a callable that reaches it only when called.
 */
#include "Sonos/SpeakerHosts.h"

#include "Sonos/SpeakerFinder.h"

SpeakerHostsLookup defaultSpeakerHosts()
{
    return []() -> QCoro::Task<SpeakerSearch> { return SpeakerFinder::shared().hosts(); };
}
