#include "Platform/Motion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Motion {

double Spring::value(double seconds) const
{
    if (seconds <= 0)
        return 0;
    const double omega = 2 * std::numbers::pi / std::max(response, 0.01);
    const double zeta = std::clamp(damping, 0.0, 1.0);
    if (zeta >= 1.0)
        return 1 - (1 + omega * seconds) * std::exp(-omega * seconds);
    const double damped = omega * std::sqrt(1 - zeta * zeta);
    const double decay = std::exp(-zeta * omega * seconds);
    return 1 - decay * (std::cos(damped * seconds) + zeta * omega / damped * std::sin(damped * seconds));
}

double Spring::settlingSeconds() const
{
    // The last moment, on a 1 ms grid, at which it is 0.1 % or more away.
    const double step = 0.001;
    double last = 0;
    for (double t = step; t < 10.0; t += step) {
        if (std::abs(1 - value(t)) >= 0.001)
            last = t;
    }
    return last + step;
}

int Spring::durationMs() const { return int(std::ceil(settlingSeconds() * 1000)); }

double Spring::progress(double linear) const
{
    if (linear >= 1)
        return 1;
    return value(std::max(linear, 0.0) * durationMs() / 1000.0);
}

namespace {
// A cubic Bézier timing curve from (0, 0) to (1, 1) with control points
// (x1, y1) and (x2, y2), at progress p: solve x(t) = p by bisection (x is
// increasing), then return y(t).
double timingCurve(double x1, double y1, double x2, double y2, double progress)
{
    const double p = std::clamp(progress, 0.0, 1.0);
    auto bezier = [](double a, double b, double t) {
        const double u = 1 - t;
        return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
    };
    double lo = 0, hi = 1;
    for (int i = 0; i < 50; ++i) {
        const double mid = (lo + hi) / 2;
        (bezier(x1, x2, mid) < p ? lo : hi) = mid;
    }
    return bezier(y1, y2, (lo + hi) / 2);
}
} // namespace

double easeOut(double progress) { return timingCurve(0.0, 0.0, 0.58, 1.0, progress); }

double easeInOut(double progress) { return timingCurve(0.42, 0.0, 0.58, 1.0, progress); }

} // namespace Motion
