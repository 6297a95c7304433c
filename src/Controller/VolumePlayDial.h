#pragma once

#include "Controller/DialModel.h"
#include "LookKit/KitButton.h"
#include "Platform/ViewTask.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <optional>

class Clock;
class PlaybackActivityBars;
class QVariantAnimation;
class VolumePlayDial;

// The dial's play/pause key: a real focusable button ("playButton") that
// the dial moves and sizes per form. A drag of 10 points that starts on it
// is handed to the dial and does not also press the key.
class DialKey : public KitButton {
    Q_OBJECT
public:
    explicit DialKey(VolumePlayDial *dial);
    double pressAmount() const { return m_press; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void animatePress(bool pressed);

    VolumePlayDial *m_dial;
    QPointF m_pressAt;
    bool m_handedOver = false;
    double m_press = 0; // 0 at rest, 1 pressed (the press style's spring)
    double m_pressFrom = 0;
    double m_pressTarget = 0;
    QVariantAnimation *m_spring;
};

// The player face's activity-bar strip, which is also the track-position
// control ("trackPosition"): tap to seek, drag (through the dial), arrow
// keys and the accessibility adjustment.
class TrackStrip : public QWidget {
    Q_OBJECT
public:
    TrackStrip(VolumePlayDial *dial, Clock &clock);
    PlaybackActivityBars *bars() const { return m_bars; }
    void refresh();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    VolumePlayDial *m_dial;
    PlaybackActivityBars *m_bars;
    QPointF m_pressAt;
    bool m_pressed = false;
    bool m_handedOver = false;
    double m_shownSeconds = 0;
};

// The volume-play dial: one painted widget in four forms (the player face,
// the press pill, the fader, the round volume dial) with real children for
// its key and its track strip. It calls nothing on the session: its effects
// leave through the signals (playRequested, seekRequested, volumeCommitted)
// that the deck wires. `volumeExpanded` is the one value the deck and the
// dial share ("open as a volume dial"); both read and write it here.
//
// Holds (450 ms after a key press, 900 ms after a volume edit) sleep on the
// injected clock and die with the dial.
class VolumePlayDial : public QWidget {
    Q_OBJECT
public:
    // The dial's own accent (not Hardware::orange()).
    static QColor accent();

    explicit VolumePlayDial(Clock &clock, QWidget *parent = nullptr);
    ~VolumePlayDial() override;

    // Inputs.
    void setVolume(double volume);
    void setPlaying(bool playing);
    void setVolumeExpanded(bool expanded);
    void setLyrics(bool lyrics);
    void setVolumeEnabled(bool enabled);
    void setPlaybackEnabled(bool enabled);
    void setDiameter(double diameter);
    void setTitle(const QString &title);
    void setPosition(qint64 position);
    void setDuration(qint64 duration);
    void setSeekEnabled(bool enabled);

    double volume() const { return m_volume; }
    bool playing() const { return m_playing; }
    bool volumeExpanded() const { return m_volumeExpanded; }
    bool lyrics() const { return m_lyrics; }
    bool volumeEnabled() const { return m_volumeEnabled; }
    bool playbackEnabled() const { return m_playbackEnabled; }
    bool seekEnabled() const { return m_seekEnabled; }
    double diameter() const { return m_diameter; }
    qint64 position() const { return m_position; }
    qint64 duration() const { return m_duration; }
    QString title() const { return m_title; }

    // Derived.
    AudioControlForm form() const;
    double amount() const;
    double stageHeight() const;
    QRectF stageRect() const;
    std::optional<double> seekDraft() const { return m_seekDraft; }
    std::optional<AudioControlForm> interaction() const { return m_interaction; }
    std::optional<AudioControlForm> settlingForm() const { return m_settlingForm; }
    // The track fraction the faces show: the seek draft, else position / duration.
    double shownProgress() const;
    QString clockText() const;
    QString positionValue() const;

    DialKey *key() const { return m_key; }
    TrackStrip *strip() const { return m_strip; }
    QWidget *statusReading() const { return m_statusReading; }
    QWidget *clockReading() const { return m_clockReading; }

    // The drag gesture, in stage coordinates (the children forward theirs).
    void pointerPressed(QPointF stagePoint);
    void pointerMoved(QPointF stagePoint);
    void pointerReleased();
    void pointerCancelled();
    QPointF toStage(const QWidget *from, QPointF point) const;

    // The key and the strip.
    void keyPressChanged(bool pressed);
    void keyClicked();
    void seekBy(double delta);
    void tapStrip(double x);
    bool canSeekNow() const { return m_seekEnabled && m_duration > 0; }

signals:
    void playRequested();
    void seekRequested(double fraction);
    void volumeCommitted(double fraction);
    void adjustingVolumeChanged(bool adjusting);
    // A volume drag runs (from its first volume event to its end).
    void volumeDraggingChanged(bool dragging);
    void volumeExpandedChanged(bool expanded);
    void formChanged(AudioControlForm form);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool event(QEvent *event) override;

private:
    void dragChanged(QPointF s, QPointF p);
    void finishEdit();
    void cancelEdit();
    void holdFeedback(AudioControlForm form, int milliseconds);
    void endHold();
    void resetForContext();
    void changed();
    void layoutChildren();
    void setDragging(bool dragging);

    Clock &m_clock;
    // Inputs.
    double m_volume = 0;
    bool m_playing = false;
    bool m_volumeExpanded = false;
    bool m_lyrics = false;
    bool m_volumeEnabled = true;
    bool m_playbackEnabled = true;
    double m_diameter = 184;
    QString m_title;
    qint64 m_position = 0;
    qint64 m_duration = 0;
    bool m_seekEnabled = true;

    // View state.
    std::optional<AudioControlForm> m_interaction;
    bool m_buttonPressed = false;
    std::optional<AudioControlForm> m_settlingForm;
    ViewTask m_settleTask;
    std::optional<double> m_seekDraft;
    std::optional<VolumeDialDrag> m_drag;
    std::optional<double> m_slideStart;
    std::optional<double> m_slideDraft;
    bool m_rotaryUsesVertical = false;
    bool m_touching = false;
    std::optional<QPointF> m_pointerStart;
    bool m_dragging = false;

    AudioControlForm m_shownForm = AudioControlForm::play;
    AudioControlForm m_fromForm = AudioControlForm::play;
    double m_morph = 1; // 0 at m_fromForm, 1 at m_shownForm
    QVariantAnimation *m_morphAnimation;

    DialKey *m_key;
    TrackStrip *m_strip;
    // The player face's status word and clock text, as a screen reader
    // finds them where they show.
    QWidget *m_statusReading;
    QWidget *m_clockReading;
};
