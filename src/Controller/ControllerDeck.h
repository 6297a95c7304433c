#pragma once

#include "LookKit/KitButton.h"
#include "Platform/RefreshCoalescer.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class Clock;
class HardwareKey;
class HouseSession;
class PlainButton;
class QLabel;
class QVBoxLayout;
class VolumePlayDial;

// The deck's volume pill: the volume text ("37%", "Muted", "Fixed") in a
// capsule that holds the dial open as a volume dial ("sound-Volume").
class VolumePill : public KitButton {
    Q_OBJECT
public:
    explicit VolumePill(QWidget *parent = nullptr);
    void setExpanded(bool expanded);
    bool expanded() const { return m_expanded; }
    QSize sizeHint() const override;
    // The keys a slider takes: the up and down arrows (±2), Page Up and Down
    // (±10), Home and End (0 and 100).
    std::function<void(double)> step;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    bool m_expanded = false;
};

// The middle block of the playing screen: a now-playing tile (the header the
// playing screen puts in the slot, the volume-play dial and a hint line)
// over a transport row (previous, volume down, the pill, volume up, next).
// Every action is a call on the session; group volume goes one way: the
// value into HouseSession::volume, then one commitGroupVolume().
//
//   auto *deck = new ControllerDeck(session, 184, showLyrics, 370, true);
//   deck->setHeader(trackHeader);
//   connect(deck, &ControllerDeck::volumeFocusChanged, trackHeader, &TrackHeader::setVolumeFocus);
class ControllerDeck : public QWidget {
    Q_OBJECT
public:
    ControllerDeck(HouseSession &session, double diameter, bool lyrics, int contentHeight, bool showsHint,
                   QWidget *parent = nullptr, Clock *clock = nullptr);

    // The header slot; the deck takes ownership. The header's maximum height
    // is what the dial leaves of the fixed block.
    void setHeader(QWidget *header);
    void setLyrics(bool lyrics);

    bool busy() const;
    bool volumeFocus() const;
    double dialHeight() const;
    QString volumeLabel() const;
    QString volumeValue() const;
    bool volumeExpanded() const;

    VolumePlayDial *dial() const { return m_dial; }
    VolumePill *pill() const { return m_pill; }

    // Steps the group volume by `delta` and commits it (nothing while the
    // volume is fixed or the deck busy).
    bool changeVolume(double delta);
    // Tells the volume a step key set: the focus is on the key, not on the
    // pill that shows the volume.
    void tellVolume();
    // The previous key: skips back, or restarts the song after its first 3 s.
    void previous();

signals:
    void volumeFocusChanged(bool focus);

private:
    void refresh();
    void setAdjustingVolume(bool adjusting);
    void fitHeader();

    HouseSession &m_session;
    double m_diameter;
    int m_contentHeight = 0;
    bool m_lyrics;
    bool m_adjustingVolume = false;
    bool m_lastFocus = false;
    QVBoxLayout *m_upper;
    QPointer<QWidget> m_header;
    VolumePlayDial *m_dial;
    QLabel *m_hint;
    HardwareKey *m_previous;
    HardwareKey *m_next;
    PlainButton *m_down;
    PlainButton *m_up;
    VolumePill *m_pill;
    RefreshCoalescer *m_refresh;
};
