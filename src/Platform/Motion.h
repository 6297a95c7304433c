#pragma once

#include <QEasingCurve>

// The motion curves the views animate with, as pure functions of time, and
// as QEasingCurve for QPropertyAnimation / QVariantAnimation. Check
// ReduceMotion::isOn() before starting any of them.
//
//   Motion::Spring spring{0.44, 0.88};  // response 0.44 s, damping fraction 0.88
//   animation->setDuration(spring.durationMs());
//   animation->setEasingCurve(spring.easingCurve());
//   animation->setEasingCurve(Motion::easeOut());  // with setDuration(240)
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
    // The curve over durationMs(), as an easing curve of progress 0...1.
    QEasingCurve easingCurve() const;
};

// The platform's ease-out (cubic Bézier 0, 0, 0.58, 1).
QEasingCurve easeOut();
// Ease-out as a function of progress 0...1.
double easeOutValue(double progress);

} // namespace Motion
