/*
 * Draws one control that is a play key, a press pill, a volume fader or a rotary volume dial, and
 * morphs between these forms as its state changes. Setters and gestures alter the state and then
 * call changed(), which asks form() for the form to show, starts the morph and lays out the
 * children. The key and the strip take their own mouse presses and, once a press has become a
 * drag, pass it to the dial in stage coordinates, where pointerPressed() must come before
 * pointerMoved(). Volume and position are not written by a gesture: the dial emits a request, and
 * the owner answers through the setters. Until then, drafts hold what is shown.
 */
#include "Controller/VolumePlayDial.h"

#include "Controller/Atelier.h"
#include "Controller/PlaybackActivityBars.h"
#include "LookKit/Accessibility.h"
#include "LookKit/FocusRing.h"
#include "LookKit/Hardware.h"
#include "LookKit/LookKit.h"
#include "Platform/Clock.h"
#include "Platform/Icons.h"
#include "Platform/Motion.h"
#include "Platform/ReduceMotion.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace {

// Travel in pixels that turns a press into a drag, for key, strip and stage alike. Exactly 10
// counts: a move of 6 across and 8 down is already a drag.
constexpr double dragThreshold = 10;

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }
double lerp(double a, double b, double t) { return a + (b - a) * t; }
QPointF lerp(QPointF a, QPointF b, double t) { return a + (b - a) * t; }

// What one form shows, for a stage of width w; values between two forms
// are mixed while the dial morphs.
struct Layers {
    // Height of the stage. The offsets and the knob's place below are measured from the stage's
    // centre, so they stay right when the widget is taller than the stage.
    double H = 124;
    double plateWidth = 0;
    double plateHeight = 0;
    double plateRadius = 0;
    double plateOffset = 0;
    double plateOpacity = 0;
    double shadowRadius = 8;
    double dialOpacity = 0;
    double dialScale = 1;
    double faderOpacity = 0;
    double playerOpacity = 0;
    double pressOpacity = 0;
    double pressOffset = 0;
    double knobSize = 40;
    QPointF knob;
    double glyphOpacity = 1;
    double gripOpacity = 0;
};

// Gives the end state of one form. A face has opacity 1 in its own form and 0 in the others, so
// mixing two results cross-fades their faces.
Layers layersFor(AudioControlForm form, double w, bool lyrics, double diameter, double amount)
{
    Layers l;
    l.H = DialMath::stageHeight(form, lyrics, diameter);
    const bool reduce = ReduceMotion::isOn();
    switch (form) {
    case AudioControlForm::play:
        l.plateWidth = w, l.plateHeight = 124, l.plateRadius = 24, l.knobSize = 40;
        break;
    case AudioControlForm::press:
        l.plateWidth = w, l.plateHeight = 66, l.plateRadius = 33, l.knobSize = 46;
        break;
    case AudioControlForm::slide:
        l.plateWidth = w, l.plateHeight = 66, l.plateRadius = 33, l.knobSize = 40;
        break;
    case AudioControlForm::turn:
        // A radius of half the side turns the square plate into a circle.
        l.plateWidth = diameter, l.plateHeight = diameter, l.plateRadius = diameter / 2, l.knobSize = 12;
        break;
    }
    // Rests the 66 high pill on the stage's bottom edge: with H at 124 the offset is 62 - 33 = 29,
    // so the pill runs from 4 above the centre to 62 below it.
    l.plateOffset = form == AudioControlForm::press ? l.H / 2 - 33 : 0;
    l.plateOpacity = form == AudioControlForm::play ? 0 : 1;
    l.shadowRadius = form == AudioControlForm::play ? 12 : 8;
    l.dialOpacity = form == AudioControlForm::turn ? 1 : 0;
    // Outside the turn form the dial waits at 0.9 and grows to full size as it fades in. With
    // reduced motion it stays at 1 and just fades.
    l.dialScale = (form == AudioControlForm::turn || reduce) ? 1 : 0.9;
    l.faderOpacity = form == AudioControlForm::slide ? 1 : 0;
    l.playerOpacity = form == AudioControlForm::play ? 1 : 0;
    l.pressOpacity = form == AudioControlForm::press ? 1 : 0;
    l.pressOffset = form == AudioControlForm::press ? l.H / 2 - 33 : 0;
    l.knob = DialMath::dotPosition(form, w, l.H, amount, diameter);
    l.glyphOpacity = (form == AudioControlForm::press || form == AudioControlForm::play) ? 1 : 0;
    l.gripOpacity = form == AudioControlForm::slide ? 1 : 0;
    return l;
}

// Moves each value from a to b by the share t: a plate going from 124 to 66 high is 95 at t = 0.5.
// A new field in Layers must be added here too, or it falls back to its default during a morph.
Layers mix(const Layers &a, const Layers &b, double t)
{
    // A progress of 1 or more gives the end form exactly, so a spring that overshoots does not
    // push opacities or sizes past their targets.
    if (t >= 1)
        return b;
    Layers l;
    l.H = lerp(a.H, b.H, t);
    l.plateWidth = lerp(a.plateWidth, b.plateWidth, t);
    l.plateHeight = lerp(a.plateHeight, b.plateHeight, t);
    l.plateRadius = lerp(a.plateRadius, b.plateRadius, t);
    l.plateOffset = lerp(a.plateOffset, b.plateOffset, t);
    l.plateOpacity = lerp(a.plateOpacity, b.plateOpacity, t);
    l.shadowRadius = lerp(a.shadowRadius, b.shadowRadius, t);
    l.dialOpacity = lerp(a.dialOpacity, b.dialOpacity, t);
    l.dialScale = lerp(a.dialScale, b.dialScale, t);
    l.faderOpacity = lerp(a.faderOpacity, b.faderOpacity, t);
    l.playerOpacity = lerp(a.playerOpacity, b.playerOpacity, t);
    l.pressOpacity = lerp(a.pressOpacity, b.pressOpacity, t);
    l.pressOffset = lerp(a.pressOffset, b.pressOffset, t);
    l.knobSize = lerp(a.knobSize, b.knobSize, t);
    l.knob = lerp(a.knob, b.knob, t);
    l.glyphOpacity = lerp(a.glyphOpacity, b.glyphOpacity, t);
    l.gripOpacity = lerp(a.gripOpacity, b.gripOpacity, t);
    return l;
}

// Rounds down, so a time is not shown before it is reached: a quarter of 214000 ms is 53500, which
// counts as 53 whole seconds.
qint64 shownMillis(double fraction, qint64 duration) { return qint64(std::floor(double(duration) * fraction)); }

} // namespace

// ---- The key

DialKey::DialKey(VolumePlayDial *dial) : KitButton(dial), m_dial(dial), m_spring(new QVariantAnimation(this))
{
    // Tab reaches the key, but a mouse click does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    FocusRing::setShape(this, FocusRing::Shape::Circle);
    Accessibility::describe(this, QStringLiteral("playButton"), tr("Play"),
                            tr("Drag sideways for volume, or around the control to turn the dial"));
    const Motion::Spring spring{0.22, 0.72};
    m_spring->setDuration(spring.durationMs());
    m_spring->setStartValue(0.0);
    m_spring->setEndValue(1.0);
    // The animation supplies plain time from 0 to 1, and the spring turns it into the path between
    // the two press depths.
    connect(m_spring, &QVariantAnimation::valueChanged, this, [this, spring](const QVariant &value) {
        m_press = m_pressFrom + (m_pressTarget - m_pressFrom) * spring.progress(value.toDouble());
        update();
    });
    connect(this, &QAbstractButton::pressed, this, [this] {
        animatePress(true);
        m_dial->keyPressChanged(true);
    });
    connect(this, &QAbstractButton::released, this, [this] {
        animatePress(false);
        m_dial->keyPressChanged(false);
    });
    // A click arrives here from the mouse, the keyboard or assistive tools; a drag that was handed
    // over does not end in one.
    connect(this, &QAbstractButton::clicked, m_dial, &VolumePlayDial::keyClicked);
}

// Moves the key's depth, 0 for up and 1 for down, towards its new target.
void DialKey::animatePress(bool pressed)
{
    const double target = pressed ? 1 : 0;
    m_pressTarget = target;
    m_spring->stop();
    // Without motion, or while hidden, the depth is set at once, so no animation has to run for
    // the key to end in the right state.
    if (ReduceMotion::isOn() || !isVisible()) {
        m_press = target;
        update();
        return;
    }
    // Starts from the present depth: a key let go at 0.5 springs back from 0.5 instead of jumping
    // to the bottom first.
    m_pressFrom = m_press;
    m_spring->start();
}

void DialKey::mousePressEvent(QMouseEvent *event)
{
    m_pressAt = event->position();
    // A new press starts as a possible click, whatever the last one became.
    m_handedOver = false;
    QAbstractButton::mousePressEvent(event);
}

void DialKey::mouseMoveEvent(QMouseEvent *event)
{
    // The key goes on receiving the moves of a press that began on it, so it has to forward them
    // for the rest of the drag.
    if (m_handedOver) {
        m_dial->pointerMoved(m_dial->toStage(this, event->position()));
        event->accept();
        return;
    }
    if ((event->buttons() & Qt::LeftButton) && distance(event->position(), m_pressAt) >= dragThreshold) {
        // The drag belongs to the dial from here; the key is not pressed.
        m_handedOver = true;
        const bool wasDown = isDown();
        // setDown() does not emit released(), so the spring and the dial are told by hand below.
        // Without that the dial would stay in its press form.
        setDown(false);
        if (wasDown) {
            animatePress(false);
            m_dial->keyPressChanged(false);
        }
        // The start must be given first, since pointerMoved() does nothing without one. Both
        // points go through the same mapping, so the travel is already past the dial's own
        // threshold.
        m_dial->pointerPressed(m_dial->toStage(this, m_pressAt));
        m_dial->pointerMoved(m_dial->toStage(this, event->position()));
        event->accept();
        return;
    }
    QAbstractButton::mouseMoveEvent(event);
}

void DialKey::mouseReleaseEvent(QMouseEvent *event)
{
    // The release is kept from QAbstractButton, so the end of a drag does not count as a click on
    // play.
    if (m_handedOver) {
        m_handedOver = false;
        m_dial->pointerReleased();
        event->accept();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void DialKey::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // These three values are left on the key by layoutChildren(), so the knob follows the dial's
    // morph without knowing about forms.
    const double size = property("knobSize").toDouble();
    const double glyphOpacity = property("glyphOpacity").toDouble();
    const double gripOpacity = property("gripOpacity").toDouble();
    const bool reduce = ReduceMotion::isOn();
    // A full press shrinks a 40 wide knob to 36 and lowers it by 2. With reduced motion the
    // darkening further down is the one sign of a press.
    const double scale = reduce ? 1 : 1 - 0.1 * m_press;
    const double drop = reduce ? 0 : 2 * m_press;
    painter.translate(width() / 2.0, height() / 2.0 + drop);
    painter.scale(scale, scale);
    const QRectF circle(-size / 2, -size / 2, size, size);
    // Shadow, then the gradient disc.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.14f));
    painter.drawEllipse(circle.translated(0, 2).adjusted(-0.5, -0.5, 0.5, 0.5));
    QLinearGradient gradient(circle.topLeft(), circle.bottomRight());
    gradient.setColorAt(0, Hardware::withOpacity(VolumePlayDial::accent(), 0.95));
    gradient.setColorAt(1, VolumePlayDial::accent());
    painter.setBrush(gradient);
    painter.drawEllipse(circle);
    if (m_press > 0) {
        painter.setBrush(QColor::fromRgbF(0, 0, 0, float(0.08 * m_press)));
        painter.drawEllipse(circle);
    }
    if (glyphOpacity > 0) {
        painter.setOpacity(glyphOpacity);
        const QString symbol = m_dial->playing() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
        const double glyph = LookKit::symbolSize(15);
        Icons::paint(painter, QRectF(-glyph / 2, -glyph / 2, glyph, glyph), symbol, Qt::white, glyph);
    }
    if (gripOpacity > 0) {
        painter.setOpacity(gripOpacity);
        painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.65f));
        for (int i = -1; i <= 1; ++i)
            painter.drawRoundedRect(QRectF(i * 3 - 0.5, -5, 1, 10), 0.5, 0.5);
    }
}

// ---- The strip

TrackStrip::TrackStrip(VolumePlayDial *dial, Clock &clock) : QWidget(dial), m_dial(dial), m_bars(new PlaybackActivityBars(clock, this))
{
    m_bars->setAccent(VolumePlayDial::accent());
    Accessibility::describe(this, QStringLiteral("trackPosition"), tr("Track position"), tr("Drag the waveform to seek"));
    // Assistive tools step by 5% of the track, the arrow keys in keyPressEvent() by 2%.
    Accessibility::setAdjustable(
        this, [this] { m_dial->seekBy(0.05); }, [this] { m_dial->seekBy(-0.05); });
}

void TrackStrip::refresh()
{
    // Runs at the end of each changed(), so focus, bars and spoken value follow the dial's state.
    setFocusPolicy(m_dial->canSeekNow() ? Qt::StrongFocus : Qt::NoFocus);
    // Changing the policy does not take away a focus the strip already has, so it is given up
    // here.
    if (!m_dial->canSeekNow() && hasFocus())
        clearFocus();
    m_bars->setPlaying(m_dial->playing() && m_dial->form() == AudioControlForm::play && !m_dial->title().isEmpty());
    m_bars->setProgress(m_dial->shownProgress());
    // The position in seconds, as the clock texts show it. Playing on, a
    // second at a time, it is read when asked; a seek or a new track is told.
    const qint64 duration = m_dial->canSeekNow() ? m_dial->duration() : 0;
    const double seconds = double(shownMillis(m_dial->shownProgress(), duration) / 1000);
    // While playing, a step from 109 to 111 seconds passes quietly; one to 112, or a step back, is
    // told. The last value is replaced after this test because the test needs the old one.
    const bool playingOn = m_dial->playing() && seconds > m_shownSeconds && seconds - m_shownSeconds <= 2;
    m_shownSeconds = seconds;
    // Read as the clock shows it ("1:49 of 3:34"), not as bare seconds.
    Accessibility::setRange(this, 0, double(duration / 1000), Accessibility::Reading::shown);
    Accessibility::setValue(this, seconds, m_dial->positionValue(),
        playingOn ? Accessibility::Change::runsOn : Accessibility::Change::told);
}

void TrackStrip::resizeEvent(QResizeEvent *)
{
    // The bars keep clear of the focus ring around the strip.
    const int room = FocusRing::padding;
    // The 5 pixels above and below leave bars 34 high in a strip of 44. The limits at 0 keep a
    // very narrow strip from asking for a negative size.
    m_bars->setGeometry(room, 5, std::max(0, width() - 2 * room), std::max(0, height() - 10));
}

void TrackStrip::keyPressEvent(QKeyEvent *event)
{
    const bool later = event->key() == Qt::Key_Right || event->key() == Qt::Key_Up;
    const bool earlier = event->key() == Qt::Key_Left || event->key() == Qt::Key_Down;
    if ((later || earlier) && m_dial->canSeekNow()) {
        m_dial->seekBy(later ? 0.02 : -0.02);
        event->accept();
        return;
    }
    // Other keys, and the arrows while seeking is off, go on to the parent.
    event->ignore();
}

void TrackStrip::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Nothing is sent to the dial yet: the press may still end as a tap, which seeks on release.
    m_pressAt = event->position();
    m_pressed = true;
    m_handedOver = false;
    event->accept();
}

void TrackStrip::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    // The original press point is handed over, so the dial can tell that the drag began on the
    // strip and treat it as a seek. The same move then goes on to pointerMoved() below.
    if (!m_handedOver && distance(event->position(), m_pressAt) >= dragThreshold) {
        m_handedOver = true;
        m_dial->pointerPressed(m_dial->toStage(this, m_pressAt));
    }
    if (m_handedOver)
        m_dial->pointerMoved(m_dial->toStage(this, event->position()));
}

void TrackStrip::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    m_pressed = false;
    if (m_handedOver) {
        m_handedOver = false;
        m_dial->pointerReleased();
        return;
    }
    // Short of the threshold the press was a tap, and its place along the strip is the place to
    // play from.
    m_dial->tapStrip(event->position().x());
}

// ---- The dial

QColor VolumePlayDial::accent()
{
    static const QColor value = QColor::fromRgbF(0.94f, 0.39f, 0.20f, 1.0f);
    return value;
}

// Key, strip and readings must exist before the changed() at the end, which lays out and refreshes
// them all.
VolumePlayDial::VolumePlayDial(Clock &clock, QWidget *parent)
    : QWidget(parent), m_clock(clock), m_morphAnimation(new QVariantAnimation(this))
{
    Accessibility::setIdentifier(this, QStringLiteral("audioControlStage"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const Motion::Spring spring{0.44, 0.88};
    m_morphAnimation->setDuration(spring.durationMs());
    m_morphAnimation->setStartValue(0.0);
    m_morphAnimation->setEndValue(1.0);
    connect(m_morphAnimation, &QVariantAnimation::valueChanged, this, [this, spring](const QVariant &value) {
        m_morph = spring.progress(value.toDouble());
        layoutChildren();
        update();
    });
    m_key = new DialKey(this);
    m_strip = new TrackStrip(this, clock);
    // Makes a widget that gives assistive tools the words the dial paints itself. It lets the
    // mouse through, so the area under it still takes drags.
    auto reading = [this](const QString &identifier, std::function<QString()> words) {
        auto *text = new QWidget(this);
        text->setObjectName(identifier);
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        text->setFocusPolicy(Qt::NoFocus);
        Accessibility::setStaticText(text, std::move(words));
        return text;
    };
    m_statusReading = reading(QStringLiteral("playbackStatus"), [this] { return m_playing ? tr("PLAYING") : tr("PAUSED"); });
    m_clockReading = reading(QStringLiteral("playbackClock"), [this] { return clockText(); });
    // Set before changed(), so that the first call finds no difference and neither morphs nor
    // reports a form change.
    m_shownForm = form();
    changed();
}

VolumePlayDial::~VolumePlayDial() = default;

// The way a committed volume comes back. During a drag amount() prefers the draft, so a value
// arriving then does not pull the knob from under the pointer.
void VolumePlayDial::setVolume(double volume)
{
    if (volume == m_volume)
        return;
    m_volume = volume;
    changed();
}

void VolumePlayDial::setPlaying(bool playing)
{
    if (playing == m_playing)
        return;
    m_playing = playing;
    // The label names what a press will do, so it is the opposite of the present state.
    Accessibility::setLabel(m_key, playing ? tr("Pause") : tr("Play"));
    changed();
}

void VolumePlayDial::setVolumeExpanded(bool expanded)
{
    if (expanded == m_volumeExpanded)
        return;
    m_volumeExpanded = expanded;
    // A drag under way outranks the expanded state in form(), and a held form would show after
    // collapsing, so both are dropped to let the new state appear at once.
    cancelEdit();
    endHold();
    changed();
    emit volumeExpandedChanged(expanded);
}

// Returns to the resting form when the context changes. The drag and the hold are dropped here as
// well because setVolumeExpanded() returns early when the control is already collapsed; changed()
// is repeated for the same reason.
void VolumePlayDial::resetForContext()
{
    cancelEdit();
    endHold();
    setVolumeExpanded(false);
    changed();
}

void VolumePlayDial::setLyrics(bool lyrics)
{
    if (lyrics == m_lyrics)
        return;
    m_lyrics = lyrics;
    resetForContext();
}

void VolumePlayDial::setVolumeEnabled(bool enabled)
{
    if (enabled == m_volumeEnabled)
        return;
    m_volumeEnabled = enabled;
    if (!enabled)
        resetForContext();
    changed();
}

void VolumePlayDial::setPlaybackEnabled(bool enabled)
{
    m_playbackEnabled = enabled;
    m_key->setEnabled(enabled);
}

void VolumePlayDial::setDiameter(double diameter)
{
    if (diameter == m_diameter)
        return;
    m_diameter = diameter;
    changed();
}

void VolumePlayDial::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    // A seek draft made on the last track must not be committed to the new one.
    resetForContext();
}

void VolumePlayDial::setPosition(qint64 position)
{
    if (position == m_position)
        return;
    m_position = position;
    changed();
}

void VolumePlayDial::setDuration(qint64 duration)
{
    if (duration == m_duration)
        return;
    m_duration = duration;
    changed();
}

void VolumePlayDial::setSeekEnabled(bool enabled)
{
    if (enabled == m_seekEnabled)
        return;
    m_seekEnabled = enabled;
    // Drops the draft so that strip and clock go back to the real position.
    if (!enabled)
        m_seekDraft.reset();
    changed();
}

// Picks the form by rank: the drag under way, the expanded dial, a key held down, the form held
// after an action, then the resting form. After a slide, for instance, the held form keeps the
// fader for 900 ms before press (with lyrics) or play returns.
AudioControlForm VolumePlayDial::form() const
{
    if (m_interaction)
        return *m_interaction;
    if (m_volumeExpanded)
        return AudioControlForm::turn;
    if (m_buttonPressed)
        return AudioControlForm::press;
    if (m_settlingForm)
        return *m_settlingForm;
    if (m_lyrics)
        return AudioControlForm::press;
    return AudioControlForm::play;
}

// The volume to show, from 0 to 1. The slide draft comes before the turning drag because a turn
// steered vertically sets both.
double VolumePlayDial::amount() const
{
    if (m_slideDraft)
        return DialMath::clamp01(*m_slideDraft);
    if (m_drag)
        return DialMath::clamp01(m_drag->value);
    return DialMath::clamp01(m_volume);
}

// Follows the form being moved to, not the height halfway through a morph.
double VolumePlayDial::stageHeight() const { return DialMath::stageHeight(form(), m_lyrics, m_diameter); }

QRectF VolumePlayDial::stageRect() const
{
    const double H = stageHeight();
    // The stage is centred vertically: 124 high in a widget of 200, it starts at 38.
    return QRectF(0, (height() - H) / 2, width(), H);
}

// Maps a child's point to the dial, then counts it from the stage's top left: with that top at 38,
// y = 100 becomes 62. The result depends on the form at the time of the call, since the stage's
// height does.
QPointF VolumePlayDial::toStage(const QWidget *from, QPointF point) const
{
    const QPointF local = from == this ? point : from->mapTo(this, point);
    return local - stageRect().topLeft();
}

// A seek draft wins over the real position, so bars and clock follow the pointer. Otherwise 90000
// of 200000 ms gives 0.45; the lower limit of 1 prevents a division by zero when no duration is
// set.
double VolumePlayDial::shownProgress() const
{
    if (m_seekDraft)
        return *m_seekDraft;
    return DialMath::clamp01(double(m_position) / double(std::max<qint64>(m_duration, 1)));
}


QString VolumePlayDial::clockText() const
{
    return Atelier::clock(shownMillis(shownProgress(), m_duration)) + QStringLiteral(" / ") + Atelier::clock(m_duration);
}

QString VolumePlayDial::positionValue() const
{
    if (!canSeekNow())
        return tr("Unavailable");
    return Atelier::clock(shownMillis(shownProgress(), m_duration)) + tr(" of ") + Atelier::clock(m_duration);
}

// ---- Gestures

void VolumePlayDial::pointerPressed(QPointF stagePoint)
{
    // Only a start is noted; the form does not change until the pointer has travelled far enough.
    m_pointerStart = stagePoint;
}

void VolumePlayDial::pointerMoved(QPointF p)
{
    if (!m_pointerStart)
        return;
    // The threshold is tested once per drag. After that, coming back close to the start still
    // adjusts the value.
    if (!m_touching) {
        if (distance(*m_pointerStart, p) < dragThreshold)
            return;
        m_touching = true;
    }
    dragChanged(*m_pointerStart, p);
}

void VolumePlayDial::pointerReleased()
{
    m_pointerStart.reset();
    if (!m_touching)
        return;
    // Must run before cancelEdit(), which wipes the drafts it sends.
    finishEdit();
    m_touching = false;
    cancelEdit();
    changed();
}

// Ends a drag without sending a seek or a volume and without holding its form. With no drag under
// way it just forgets the start, so several event handlers can call it freely.
void VolumePlayDial::pointerCancelled()
{
    m_pointerStart.reset();
    if (!m_touching)
        return;
    m_touching = false;
    cancelEdit();
    changed();
}

// Takes the drag's start and the present point. The start stays the same for the whole drag, so
// the choice between seeking and volume comes out the same on each move.
void VolumePlayDial::dragChanged(QPointF s, QPointF p)
{
    const QPointF t = p - s;
    const double w = width();
    if (DialMath::startsOnStrip(s, w, stageHeight()) && !m_interaction && form() == AudioControlForm::play) {
        // A drag that began on the strip does nothing when seeking is impossible; it does not turn
        // into a volume drag.
        if (!m_seekEnabled || m_duration <= 0)
            return;
        // Seeking goes by where the pointer is, not by how far it has moved.
        m_seekDraft = DialMath::seekFraction(p.x(), w);
        changed();
        return;
    }
    if (!m_volumeEnabled)
        return;
    // Centre of the dial in stage coordinates: a diameter of 200 puts it 100 below the stage's
    // top.
    const QPointF centre(w / 2, m_diameter / 2);
    // The first move past the threshold fixes the form for the whole drag; later moves just change
    // the value.
    if (!m_interaction) {
        endHold();
        // Slides and vertical turns are measured from this volume, so a setVolume() during the
        // drag does not shift them.
        m_slideStart = m_volume;
        m_interaction = DialMath::firstInteraction(m_volumeExpanded, t);
        if (*m_interaction == AudioControlForm::turn) {
            // Depending on where the drag began, the dial follows vertical travel instead of the
            // angle. The form is still turn, but the value then lives in m_slideDraft.
            m_rotaryUsesVertical = DialMath::usesVertical(s, centre);
            m_drag = DialMath::startTurn(m_volume, s, centre);
        }
        setDragging(true);
    }
    const double start = m_slideStart.value_or(m_volume);
    if (*m_interaction == AudioControlForm::slide) {
        m_slideDraft = DialMath::slideDraft(start, t.x(), w);
    } else if (m_rotaryUsesVertical) {
        m_slideDraft = DialMath::verticalDraft(start, t.y());
    } else if (m_drag) {
        // Each turn continues from the last accepted state. When no new state is returned, the
        // dial keeps the value it had.
        if (auto next = DialMath::turn(*m_drag, p, centre))
            m_drag = next;
    }
    changed();
}

void VolumePlayDial::finishEdit()
{
    // Copied first because cancelEdit() clears it, and the hold below needs it.
    const std::optional<AudioControlForm> used = m_interaction;
    // Seeking is checked again at release, in case it went away during the drag. The commit goes
    // out before cancelEdit() reports the end of dragging; if no listener has called setVolume()
    // by then, the knob goes back to the old volume.
    if (canSeekNow() && m_seekDraft) {
        emit seekRequested(*m_seekDraft);
    } else if (m_volumeEnabled) {
        if (m_slideDraft)
            emit volumeCommitted(*m_slideDraft);
        else if (m_drag)
            emit volumeCommitted(m_drag->value);
    }
    cancelEdit();
    // Keeps the fader or dial up briefly so the result can be read. An expanded control shows the
    // dial anyway, and a seek has no interaction to hold.
    if (used && !m_volumeExpanded)
        holdFeedback(*used, 900);
    changed();
}

// Clears all that a drag has built up. It does not refresh the view, so callers must follow it
// with changed().
void VolumePlayDial::cancelEdit()
{
    m_drag.reset();
    m_slideStart.reset();
    m_slideDraft.reset();
    m_interaction.reset();
    m_seekDraft.reset();
    m_rotaryUsesVertical = false;
    setDragging(false);
}

void VolumePlayDial::setDragging(bool dragging)
{
    if (dragging == m_dragging)
        return;
    m_dragging = dragging;
    emit volumeDraggingChanged(dragging);
}

// The two go together: the task is what would clear the held form, so cancelling it alone would
// leave that form in place. Callers refresh the view.
void VolumePlayDial::endHold()
{
    m_settleTask.cancel();
    m_settlingForm.reset();
}

// Shows a form for a while after the action that caused it, replacing an earlier hold. Callers run
// changed() to bring it up; the task does so when the time is over.
void VolumePlayDial::holdFeedback(AudioControlForm held, int milliseconds)
{
    m_settleTask.cancel();
    m_settlingForm.reset();
    m_settlingForm = held;
    Clock *clock = &m_clock;
    // The dial can be destroyed during the wait, so it is held by a QPointer and tested
    // afterwards. The clock is captured on its own so that the wait does not go through the dial.
    m_settleTask.start([self = QPointer<VolumePlayDial>(this), clock, milliseconds](CancelToken cancel) -> QCoro::Task<void> {
        try {
            co_await clock->sleep(std::chrono::milliseconds(milliseconds), cancel);
        } catch (const CancellationError &) {
            co_return;
        }
        // The wait can end normally just as a newer press cancels the hold, so both conditions are
        // tested before the form is cleared.
        if (!self || cancel.isCancelled())
            co_return;
        self->m_settlingForm.reset();
        self->changed();
    });
}

// Qt sends released() before clicked(), so on a click this runs with false first, and keyClicked()
// then holds the press form.
void VolumePlayDial::keyPressChanged(bool pressed)
{
    if (pressed)
        endHold();
    m_buttonPressed = pressed;
    changed();
}

void VolumePlayDial::keyClicked()
{
    // The hold is set before the request goes out, so the pill is already in place if a listener
    // changes the playing state at once.
    holdFeedback(AudioControlForm::press, 450);
    changed();
    emit playRequested();
}

void VolumePlayDial::seekBy(double delta)
{
    if (!canSeekNow())
        return;
    // Steps are limited to the track: 0.98 plus 0.05 asks for 1, and 0.02 minus 0.05 asks for 0.
    const double current = m_seekDraft.value_or(DialMath::clamp01(double(m_position) / double(m_duration)));
    emit seekRequested(delta > 0 ? std::min(1.0, current + delta) : std::max(0.0, current + delta));
}

void VolumePlayDial::tapStrip(double x)
{
    if (!canSeekNow())
        return;
    // A tap at 75 on a strip 300 wide asks for 0.25.
    emit seekRequested(DialMath::clamp01(x / std::max(double(m_strip->width()), 1.0)));
}

// The common end of each state change: compares the form wanted with the one shown, starts a morph
// if they differ, then updates children, spoken state and painting.
void VolumePlayDial::changed()
{
    const AudioControlForm now = form();
    if (now != m_shownForm) {
        m_fromForm = m_shownForm;
        // Stored before the signals go out, so a listener that calls back into a setter does not
        // set off the same morph again.
        m_shownForm = now;
        m_morphAnimation->stop();
        if (ReduceMotion::isOn() || !isVisible()) {
            m_morph = 1;
        } else {
            m_morph = 0;
            m_morphAnimation->start();
        }
        emit formChanged(now);
        // Sent with each change of form, without comparing it to the value sent last.
        emit adjustingVolumeChanged(isVolumeForm(now));
    }
    Accessibility::setValue(this, m_playing ? tr("Playing") : tr("Paused"));
    layoutChildren();
    m_strip->refresh();
    update();
}

// Uses the same mix as paintEvent(), so the key and the readings stay on the faces drawn beneath
// them. It runs on each frame of a morph.
void VolumePlayDial::layoutChildren()
{
    const double w = width();
    const Layers l = mix(layersFor(m_fromForm, w, m_lyrics, m_diameter, amount()),
                         layersFor(m_shownForm, w, m_lyrics, m_diameter, amount()), m_morph);
    const QPointF centre(w / 2, height() / 2.0);
    const bool keyActive = m_shownForm == AudioControlForm::play || m_shownForm == AudioControlForm::press;
    // A key to press is at least 44 across; the volume's knob (no target
    // of its own) is as small as it is drawn, with its shadow, so that the
    // focus ring around it keeps off the dial's marks.
    const double box = keyActive ? std::max(l.knobSize, 44.0) : l.knobSize + 2 * FocusRing::margin;
    const QPointF knob = centre + l.knob;
    m_key->setGeometry(QRectF(knob.x() - box / 2, knob.y() - box / 2, box, box).toAlignedRect());
    m_key->setProperty("knobSize", l.knobSize);
    m_key->setProperty("glyphOpacity", l.glyphOpacity);
    m_key->setProperty("gripOpacity", l.gripOpacity);
    // Goes by the form being moved to, so from the start of a morph into a volume form the knob
    // lets presses through to the stage, which handles the drag.
    m_key->setAttribute(Qt::WA_TransparentForMouseEvents, !keyActive);
    Accessibility::setHidden(m_key, !keyActive);
    m_key->update();

    const bool strip = m_shownForm == AudioControlForm::play;
    m_strip->setVisible(strip);
    if (strip)
        m_strip->setGeometry(QRectF(4, centre.y() - 24 - 22, std::max(0.0, w - 8), 44).toAlignedRect());
    // Over the words the player face paints, level with the key.
    const QRectF words(4, centre.y() + l.H / 2 - 33 - 14, std::max(0.0, w - 8), 28);
    m_statusReading->setVisible(strip);
    m_clockReading->setVisible(strip);
    if (strip) {
        const QFontMetricsF status(LookKit::font(8, QFont::Normal, LookKit::Design::Monospaced));
        // The 62 at the left matches the indent paintEvent() gives the status word, which leaves
        // room for the key.
        m_statusReading->setGeometry(
            QRectF(words.left() + 62, words.top(), status.horizontalAdvance(tr("PAUSED")), words.height()).toAlignedRect());
        const QFontMetricsF clock(LookKit::font(10, QFont::Normal, LookKit::Design::Monospaced));
        const double clockWidth = std::min(words.width(), clock.horizontalAdvance(clockText()) + 4);
        m_clockReading->setGeometry(
            QRectF(words.right() - clockWidth, words.top(), clockWidth, words.height()).toAlignedRect());
    }
}

// ---- Mouse on the stage itself

void VolumePlayDial::mousePressEvent(QMouseEvent *event)
{
    // Presses beside the stage are left to the parent, as the widget can be taller than its stage.
    if (event->button() != Qt::LeftButton || !stageRect().contains(event->position())) {
        event->ignore();
        return;
    }
    pointerPressed(toStage(this, event->position()));
}

void VolumePlayDial::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        // The release went elsewhere: nothing of the drag sticks.
        pointerCancelled();
        return;
    }
    pointerMoved(toStage(this, event->position()));
}

void VolumePlayDial::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        pointerReleased();
}

bool VolumePlayDial::event(QEvent *event)
{
    // Losing the mouse grab means the release may not arrive, so the drag is dropped uncommitted.
    // The event still goes on to QWidget.
    if (event->type() == QEvent::UngrabMouse)
        pointerCancelled();
    return QWidget::event(event);
}

void VolumePlayDial::hideEvent(QHideEvent *event)
{
    pointerCancelled();
    // A hold cut short by hiding would otherwise keep its form for good.
    endHold();
    m_buttonPressed = false;
    // Ends the morph at its final form, so the dial does not reappear halfway between two.
    m_morphAnimation->stop();
    m_morph = 1;
    changed();
    QWidget::hideEvent(event);
}

void VolumePlayDial::resizeEvent(QResizeEvent *)
{
    layoutChildren();
}

// ---- Faces

void VolumePlayDial::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double w = width();
    const double a = amount();
    // Both forms are worked out again for the present width and amount, so a resize or a drag
    // during a morph is followed at once.
    const Layers l = mix(layersFor(m_fromForm, w, m_lyrics, m_diameter, a), layersFor(m_shownForm, w, m_lyrics, m_diameter, a), m_morph);
    const QPointF c(w / 2, height() / 2.0);
    const QRectF stage(0, c.y() - l.H / 2, w, l.H);
    const QColor ink = Hardware::ink();

    // The plate.
    if (l.plateOpacity > 0) {
        painter.save();
        painter.setOpacity(l.plateOpacity);
        const QRectF plate(c.x() - l.plateWidth / 2, c.y() + l.plateOffset - l.plateHeight / 2, l.plateWidth, l.plateHeight);
        painter.setPen(Qt::NoPen);
        // Three faint layers, widest first, build a soft shadow: a radius of 8 gives spreads of 4,
        // 2.7 and 1.3. Where they overlap the darkness adds up to about 0.04.
        for (int i = 3; i >= 1; --i) {
            const double spread = l.shadowRadius * i / 6.0;
            painter.setBrush(QColor::fromRgbF(0, 0, 0, float(0.04 / 3)));
            painter.drawRoundedRect(plate.translated(0, 6).adjusted(-spread, -spread, spread, spread), l.plateRadius + spread,
                                    l.plateRadius + spread);
        }
        QLinearGradient gradient(plate.topLeft(), plate.bottomLeft());
        gradient.setColorAt(0, QColor::fromRgbF(0.97f, 0.97f, 0.97f));
        gradient.setColorAt(1, QColor::fromRgbF(0.93f, 0.93f, 0.93f));
        painter.setBrush(gradient);
        painter.drawRoundedRect(plate, l.plateRadius, l.plateRadius);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Hardware::ink(0.06), 1));
        // Half a pixel inwards keeps the one pixel outline inside the plate's edge.
        painter.drawRoundedRect(plate.adjusted(0.5, 0.5, -0.5, -0.5), l.plateRadius - 0.5, l.plateRadius - 0.5);
        painter.restore();
    }

    // The dial face.
    if (l.dialOpacity > 0) {
        painter.save();
        painter.setOpacity(l.dialOpacity);
        painter.translate(c);
        painter.scale(l.dialScale, l.dialScale);
        const double D = m_diameter;
        painter.setPen(Qt::NoPen);
        for (int i = 0; i <= 50; ++i) {
            painter.save();
            // The 51 ticks stand 5.6 degrees apart, from -140 to 140, which puts tick 25 at the
            // top.
            painter.rotate(i * 280.0 / 50 - 140);
            const double tall = i % 5 == 0 ? 7 : 4;
            painter.setBrush(DialMath::tickLit(i, a) ? Hardware::withOpacity(accent(), 0.8) : Hardware::ink(0.16));
            // Long and short ticks share a middle 8 inside the rim: at D = 200 that is 92 from the
            // centre, and a long one runs from 88.5 to 95.5.
            painter.drawRoundedRect(QRectF(-0.5, -(D / 2 - 8) - tall / 2, 1, tall), 0.5, 0.5);
            painter.restore();
        }
        const double disc = D / 2 - 18;
        painter.setBrush(Hardware::chassis());
        painter.drawEllipse(QPointF(0, 0), disc, disc);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.08f), 1));
        painter.drawEllipse(QPointF(0, 0), disc - 0.5, disc - 0.5);
        // The number over "VOLUME".
        const QFont number = LookKit::font(40, QFont::Medium, LookKit::Design::Rounded);
        const QFont caption = LookKit::font(8, QFont::Normal, LookKit::Design::Monospaced);
        const double numberHeight = QFontMetricsF(number).height();
        const double captionHeight = QFontMetricsF(caption).height();
        // Number, gap of 2 and caption are centred as one block: heights of 48 and 10 make 60, so
        // it starts 30 above the centre.
        const double top = -(numberHeight + 2 + captionHeight) / 2;
        painter.setPen(ink);
        painter.setFont(number);
        DigitText::paint(painter, this, QRectF(-disc, top, 2 * disc, numberHeight), Qt::AlignCenter,
                         QString::number(DialMath::wholePercent(a)));
        painter.setPen(Hardware::ink(0.4));
        painter.setFont(caption);
        LookKit::paintText(painter, this, QRectF(-disc, top + numberHeight + 2, 2 * disc, captionHeight), Qt::AlignCenter, tr("VOLUME"));
        painter.restore();
    }

    // The fader.
    if (l.faderOpacity > 0) {
        painter.save();
        painter.setOpacity(l.faderOpacity);
        const double inner = w - 64;
        // Track, gap and ticks make a column 21 high, centred 7 below the middle to leave room for
        // the text above it.
        const double columnTop = c.y() + 7 - (5 + 12 + 4) / 2.0;
        painter.setPen(Qt::NoPen);
        painter.setBrush(Hardware::ink(0.12));
        painter.drawRoundedRect(QRectF(32, columnTop, inner, 5), 2.5, 2.5);
        painter.setBrush(accent());
        painter.drawRoundedRect(QRectF(32, columnTop + 1.5, DialMath::faderFill(a, w), 2), 1, 1);
        painter.setBrush(Hardware::ink(0.17));
        for (int i = 0; i <= 20; ++i) {
            const double tall = i % 5 == 0 ? 4 : 2;
            // The last tick's own width is taken off first, so it ends level with the track: with
            // w = 364 it covers 331 to 332, and the track ends at 332.
            const double x = 32 + (inner - 1) * i / 20.0;
            painter.drawRect(QRectF(x, columnTop + 5 + 12 + (4 - tall) / 2, 1, tall));
        }
        const QFont label = LookKit::font(9, QFont::Normal, LookKit::Design::Monospaced);
        const QFont number = LookKit::font(22, QFont::Medium);
        const double rowHeight = QFontMetricsF(number).height();
        const QRectF row(32, columnTop - 56, inner, rowHeight);
        painter.setPen(Hardware::ink(0.6));
        painter.setFont(label);
        LookKit::paintText(painter, this, row, Qt::AlignLeft | Qt::AlignVCenter, tr("VOLUME"));
        painter.setFont(number);
        DigitText::paint(painter, this, row, Qt::AlignRight | Qt::AlignVCenter, QString::number(DialMath::wholePercent(a)));
        painter.restore();
    }

    // The player face: status word and clock text, level with the key.
    if (l.playerOpacity > 0) {
        painter.save();
        painter.setOpacity(l.playerOpacity);
        // The same row that layoutChildren() gives the readings; a change to one needs the other.
        // It hangs from the mixed stage height, so it moves with the morph.
        const QRectF row(4, stage.bottom() - 33 - 14, w - 8, 28);
        painter.setPen(Hardware::ink(0.55));
        painter.setFont(LookKit::font(8, QFont::Normal, LookKit::Design::Monospaced));
        LookKit::paintText(painter, this, row.adjusted(62, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, m_playing ? tr("PLAYING") : tr("PAUSED"));
        // The clock darkens while a seek is being dragged, as it then shows the draft and not the
        // real position.
        painter.setPen(Hardware::ink(m_seekDraft ? 1.0 : 0.55));
        painter.setFont(LookKit::font(10, QFont::Normal, LookKit::Design::Monospaced));
        DigitText::paint(painter, this, row, Qt::AlignRight | Qt::AlignVCenter, clockText());
        painter.restore();
    }

    // The press row on the pill.
    if (l.pressOpacity > 0) {
        painter.save();
        painter.setOpacity(l.pressOpacity);
        const double y = c.y() + l.pressOffset;
        // Starts 76 from the left to clear the key and stops 24 before the right edge: a width of
        // 300 leaves 200 for the words and the small state dot at their end.
        const QRectF row(76, y - 14, w - 76 - 24, 28);
        painter.setPen(ink);
        painter.setFont(LookKit::font(15, QFont::DemiBold));
        LookKit::paintText(painter, this, row, Qt::AlignLeft | Qt::AlignVCenter, m_playing ? tr("Pause music") : tr("Play music"));
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_playing ? accent() : Hardware::ink(0.3));
        painter.drawEllipse(QRectF(row.right() - 3, y - 1.5, 3, 3));
        painter.restore();
    }
}
