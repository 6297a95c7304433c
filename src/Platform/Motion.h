#pragma once

// The motion curves the views animate with, as pure functions. Run a
// linear QVariantAnimation from 0 to 1 over the curve's duration and map its
// value through the curve (QEasingCurve's spline curves are not used: they
// crash on some inputs). Check ReduceMotion::isOn() before starting any.
//
//   Motion::Spring spring{0.44, 0.88};  // response 0.44 s, damping fraction 0.88
//   animation->setDuration(spring.durationMs());
//   ... valueChanged: m_morph = spring.progress(value.toDouble());
//   ... or, over 240 ms: m_energy = from + (to - from) * Motion::easeOut(value.toDouble());
namespace Motion {

// A critically or under-damped spring from 0 to 1 with the given response
// (the period of the undamped oscillation, seconds) and damping fraction.
struct Spring {
    double response = 0.5;
    double damping = 0.825;

    // The spring's position at `seconds` after it started (1 is the target;
    // an under-damped spring passes it and comes back).
    double value(double seconds) const;
    // The time after which it stays within 0.1 % of the target.
    double settlingSeconds() const;
    int durationMs() const;
    // The position at `linear` (0...1) of durationMs(); exactly 1 at the end.
    double progress(double linear) const;
};

// The platform's ease-out (cubic Bézier 0, 0, 0.58, 1) at progress 0...1.
double easeOut(double progress);
// The platform's ease-in-out (cubic Bézier 0.42, 0, 0.58, 1).
double easeInOut(double progress);

} // namespace Motion
