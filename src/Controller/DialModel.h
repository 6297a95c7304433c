#pragma once

#include <QPointF>
#include <QString>
#include <QVector>
#include <QRectF>

#include <optional>

// The pure arithmetic of the volume-play dial and its activity bars: forms,
// stage sizes, the drag model, knob positions and the bar heights. The
// widgets (VolumePlayDial, PlaybackActivityBars) only apply these.

// The four forms of the dial.
enum class AudioControlForm { press, turn, slide, play };
QString rawValue(AudioControlForm form);
// Exact, case-sensitive match of "Press", "Turn", "Slide" or "Play".
std::optional<AudioControlForm> audioControlForm(const QString &raw);
inline bool isVolumeForm(AudioControlForm form) { return form == AudioControlForm::turn || form == AudioControlForm::slide; }

// The state carried through a turn drag.
struct VolumeDialDrag {
    double value = 0;         // the volume fraction being edited
    double previousAngle = 0; // radians, of the last pointer position used
    bool operator==(const VolumeDialDrag &) const = default;
};

namespace DialMath {
double clamp01(double value);

// H: `diameter` for the turn form, else 66 with lyrics and 124 without.
double stageHeight(AudioControlForm form, bool lyrics, double diameter);

// A drag starting at `s` (stage coordinates) starts on the activity-bar
// strip: |s.y − (H/2 − 24)| ≤ 22 and 4 ≤ s.x ≤ w − 4.
bool startsOnStrip(QPointF s, double w, double H);
// The track fraction under the pointer at x in a stage of width w.
double seekFraction(double x, double w);

// The first volume event decides: a sideways (or tied) drag slides unless
// the dial is held open; anything else turns.
AudioControlForm firstInteraction(bool volumeExpanded, QPointF translation);
// A sideways drag: w − 64 points span the whole range, rightwards louder.
double slideDraft(double start, double dx, double w);
// A turn drag started near the centre works up and down: 180 points span the
// range, upwards louder.
double verticalDraft(double start, double dy);
// Turn drags that start within 30 points of the centre work up and down.
bool usesVertical(QPointF start, QPointF centre);
VolumeDialDrag startTurn(double volume, QPointF start, QPointF centre);
// One turn event: absent inside the 20-point dead zone round the centre;
// otherwise the drag moved by the small real angle (a crossing of 9 o'clock
// included), 270° per full range, clamped to 0...1.
std::optional<VolumeDialDrag> turn(const VolumeDialDrag &drag, QPointF p, QPointF centre);

// The knob's centre as an offset from the stage's centre (y downwards).
QPointF dotPosition(AudioControlForm form, double w, double H, double amount, double diameter);

// The whole part of fraction × 100, without the loss of the multiplication
// (0.29 × 100 is 28.999… in doubles, and shows 29).
int wholePercent(double fraction);
// fraction × 100, an almost whole result taken as whole (for writing back a
// percentage volume).
double percent(double fraction);

// Tick i of 0...50 is lit when amount ≥ i/50.
bool tickLit(int index, double amount);
// The width of the fader's fill for a stage of width w.
double faderFill(double amount, double w);
} // namespace DialMath

// One frame of the activity bars: 44 bars across W × H.
namespace PlaybackBarsDrawing {
struct Bar {
    QRectF rect;
    bool lit = false; // drawn in the accent, else in ink at 0.24
};
QVector<Bar> bars(double width, double height, double phase, double energy, double progress);
} // namespace PlaybackBarsDrawing
