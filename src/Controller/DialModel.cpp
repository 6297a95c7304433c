/*
 * Converts pointer positions into fractions of 0 to 1, and fractions back into knob, tick, fader
 * and bar geometry, with no state of its own. A turn drag begins with startTurn; the caller passes
 * that result to turn with the next point and keeps what comes back for the one after. Sideways
 * and vertical drags work instead from the value at the start and the total movement since then.
 * The functions that yield a new value end in clamp01, so dragging far past an edge stops at 0 or
 * 1.
 */
#include "Controller/DialModel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

QString rawValue(AudioControlForm form)
{
    switch (form) {
    case AudioControlForm::press:
        return QStringLiteral("Press");
    case AudioControlForm::turn:
        return QStringLiteral("Turn");
    case AudioControlForm::slide:
        return QStringLiteral("Slide");
    case AudioControlForm::play:
        break;
    }
    return QStringLiteral("Play");
}

std::optional<AudioControlForm> audioControlForm(const QString &raw)
{
    for (auto form : {AudioControlForm::press, AudioControlForm::turn, AudioControlForm::slide, AudioControlForm::play}) {
        if (rawValue(form) == raw)
            return form;
    }
    return std::nullopt;
}

namespace DialMath {

double clamp01(double value)
{
    // Written as a negated test so that NaN, which fails every comparison, also becomes 0.
    if (!(value > 0))
        return 0;
    return value > 1 ? 1 : value;
}

double stageHeight(AudioControlForm form, bool lyrics, double diameter)
{
    if (form == AudioControlForm::turn)
        return diameter;
    return lyrics ? 66 : 124;
}

bool startsOnStrip(QPointF s, double w, double H)
{
    return std::abs(s.y() - (H / 2 - 24)) <= 22 && s.x() >= 4 && s.x() <= w - 4;
}

// The track has a 4-point margin at each end: with w = 208, x = 104 gives 100 / 200 = 0.5. The
// lower limit of 1 keeps the divisor positive in a very narrow stage.
double seekFraction(double x, double w) { return clamp01((x - 4) / std::max(w - 8, 1.0)); }

AudioControlForm firstInteraction(bool volumeExpanded, QPointF t)
{
    if (!volumeExpanded && std::abs(t.x()) >= std::abs(t.y()))
        return AudioControlForm::slide;
    return AudioControlForm::turn;
}

double slideDraft(double start, double dx, double w) { return clamp01(start + dx / std::max(1.0, w - 64)); }

double verticalDraft(double start, double dy) { return clamp01(start - dy / 180); }

bool usesVertical(QPointF start, QPointF centre)
{
    const QPointF d = start - centre;
    return std::hypot(d.x(), d.y()) < 30;
}

VolumeDialDrag startTurn(double volume, QPointF start, QPointF centre)
{
    const QPointF d = start - centre;
    return {volume, std::atan2(d.y(), d.x())};
}

std::optional<VolumeDialDrag> turn(const VolumeDialDrag &drag, QPointF p, QPointF centre)
{
    const QPointF e = p - centre;
    // So close to the centre a small movement swings the angle widely. The caller gets no new
    // drag, so the next usable point is measured from the last angle used.
    if (std::hypot(e.x(), e.y()) < 20)
        return std::nullopt;
    const double a = std::atan2(e.y(), e.x());
    // atan2 jumps between π and −π at 9 o'clock. From 3.1 to −3.1 the raw difference is −6.2;
    // adding 2π gives about 0.083, a small clockwise step that raises the value by about 0.018.
    double delta = a - drag.previousAngle;
    if (delta > std::numbers::pi)
        delta -= 2 * std::numbers::pi;
    if (delta < -std::numbers::pi)
        delta += 2 * std::numbers::pi;
    return VolumeDialDrag{clamp01(drag.value + delta / (3 * std::numbers::pi / 2)), a};
}

QPointF dotPosition(AudioControlForm form, double w, double H, double amount, double diameter)
{
    switch (form) {
    case AudioControlForm::press:
    case AudioControlForm::play:
        return {33 - w / 2, H / 2 - 33};
    case AudioControlForm::turn: {
        // The angle runs clockwise from the top: 0 gives −140°, 0.5 gives 0° and 1 gives 140°.
        const double theta = (amount * 280 - 140) * std::numbers::pi / 180;
        const double r = diameter / 2 - 27;
        return {r * std::sin(theta), -r * std::cos(theta)};
    }
    case AudioControlForm::slide:
        break;
    }
    return {(amount - 0.5) * (w - 64), 0};
}

double percent(double fraction)
{
    const double value = fraction * 100;
    const double whole = std::round(value);
    return std::abs(value - whole) < 1e-9 ? whole : value;
}

int wholePercent(double fraction) { return int(std::floor(percent(fraction))); }

// Compares whole numbers to avoid rounding trouble at the steps: 0.57 is 57 percent, so ticks 0 to
// 28 are lit.
bool tickLit(int index, double amount) { return index * 2 <= int(std::floor(percent(amount))) || amount >= 1; }

double faderFill(double amount, double w) { return std::max(amount * (w - 64), 2.0); }

} // namespace DialMath

namespace PlaybackBarsDrawing {

QVector<Bar> bars(double width, double height, double phase, double energy, double progress)
{
    QVector<Bar> result;
    result.reserve(44);
    const double pitch = width / 44;
    const double t = phase * 2.4;
    for (int i = 0; i < 44; ++i) {
        const double x = i * pitch;
        const double pos = i / 43.0;
        const double s = std::sin(std::numbers::pi * pos);
        // Low at both ends (0.18) and full in the middle. With energy 0 the wave drops out and
        // level is 0.18 for every bar; with energy 1 level follows the wave.
        const double envelope = 0.18 + 0.82 * s * s;
        const double wave = 0.45 + 0.55 * std::abs(std::sin(0.41 * i + t));
        const double level = 0.18 + energy * (wave - 0.18);
        const double h = std::max(height * envelope * level, 3.0);
        result.append({QRectF(x, (height - h) / 2, 2, h), progress >= pos});
    }
    return result;
}

} // namespace PlaybackBarsDrawing
