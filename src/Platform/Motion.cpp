#include "Platform/Motion.h"

#include <QPointF>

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

QEasingCurve Spring::easingCurve() const
{
    // Sampled into a spline: QEasingCurve's custom functions cannot carry
    // parameters.
    QEasingCurve curve(QEasingCurve::BezierSpline);
    const double total = settlingSeconds();
    const int segments = 24;
    QPointF previous(0, 0);
    for (int i = 1; i <= segments; ++i) {
        const double x = double(i) / segments;
        const QPointF point(x, i == segments ? 1.0 : value(x * total));
        const QPointF step = (point - previous) / 3;
        curve.addCubicBezierSegment(previous + step, point - step, point);
        previous = point;
    }
    return curve;
}

QEasingCurve easeOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

double easeOutValue(double progress) { return easeOut().valueForProgress(std::clamp(progress, 0.0, 1.0)); }

} // namespace Motion
