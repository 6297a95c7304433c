#pragma once

#include <QByteArray>

#include <functional>
#include <optional>

class KeyValueStore;

// The one Reduce Motion preference. With it on, every decorative animation
// (form morphs, press springs, resize animations, timeline-driven bars,
// scrolling animations) is off and changes show at once.
//
//   if (!ReduceMotion::isOn()) startAnimation(); else jumpToEnd();
//
// Read once and cached: the setting "motion/reduce" (a boolean), else the
// environment variable ROOMWRIGHT_REDUCE_MOTION ("1"/"true"/"yes" or
// "0"/"false"/"no"), else the desktop portal's animation setting, else off.
namespace ReduceMotion {
bool isOn();
// Forces the answer (tests); std::nullopt goes back to reading the sources.
void setOverride(std::optional<bool> value);

// The decision from its three sources; the portal is asked only when the
// setting and the environment say nothing.
bool decide(const KeyValueStore &settings, const QByteArray &environment,
            const std::function<std::optional<bool>()> &portalAnimationsEnabled);
} // namespace ReduceMotion
