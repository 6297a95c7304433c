/*
 * Connects the playing controls to the house session in a loop. Keys, pill and dial turn input
 * into calls on the session; the session's change signals go through a coalescer to refresh(),
 * which writes the session's values back into the widgets. Volume steps pass through
 * changeVolume(), which refuses them while the volume is fixed or the deck is busy. The dial being
 * open or a volume adjustment running gives the volume focus, which sets the dial's height, the
 * room left for the header and the signal to the outside.
 */
#include "Controller/ControllerDeck.h"

#include "Controller/Atelier.h"
#include "Controller/VolumePlayDial.h"
#include "LookKit/Accessibility.h"
#include "LookKit/FocusRing.h"
#include "LookKit/Hardware.h"
#include "LookKit/HardwareKey.h"
#include "LookKit/LookKit.h"
#include "LookKit/PlainButton.h"
#include "Platform/Clock.h"
#include "Session/HouseSession.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

// ---- The pill

VolumePill::VolumePill(QWidget *parent) : KitButton(parent)
{
    setFont(LookKit::font(12)); // the caption style, with equal-cell digits
    setMinimumSize(62, 44);
    FocusRing::setShape(this, FocusRing::Shape::Capsule);
    Accessibility::describe(this, QStringLiteral("sound-Volume"), tr("Volume"), tr("Tap to open or close the volume dial"));
}

void VolumePill::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    Accessibility::setSelected(this, expanded);
    update();
}

// Eight pixels are kept on either side of the text, with 62 as the least width: a text 40.2 wide
// needs 41 + 16 = 57 and gets 62, one 50.3 wide gets 67. The width follows the text, so a new text
// needs updateGeometry().
QSize VolumePill::sizeHint() const
{
    return QSize(std::max(62, int(std::ceil(DigitText::width(font(), text()))) + 16), 44);
}

void VolumePill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (m_expanded) {
        const double radius = height() / 2.0;
        painter.setPen(Qt::NoPen);
        painter.setBrush(Hardware::orange(0.08));
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
    // Set after the capsule is filled, so only the text fades on a disabled pill.
    if (!isEnabled())
        painter.setOpacity(0.4);
    painter.setPen(m_expanded ? Hardware::orange() : Hardware::ink(0.7));
    painter.setFont(font());
    DigitText::paint(painter, this, QRectF(rect()), Qt::AlignCenter, text());
}

// Passes on changes, not target values. Home and End send -100 and 100 and rely on the receiver to
// cut the result to the scale: from 37, Home asks for -63 and changeVolume() makes it 0. Other
// keys keep the button's own handling.
void VolumePill::keyPressEvent(QKeyEvent *event)
{
    double delta = 0;
    switch (event->key()) {
    case Qt::Key_Up: delta = 2; break;
    case Qt::Key_Down: delta = -2; break;
    case Qt::Key_PageUp: delta = 10; break;
    case Qt::Key_PageDown: delta = -10; break;
    case Qt::Key_Home: delta = -100; break;
    case Qt::Key_End: delta = 100; break;
    default: KitButton::keyPressEvent(event); return;
    }
    if (step)
        step(delta);
    // Accepted even with no step set, so the key does not travel on to a parent widget.
    event->accept();
}

// Clicks in the corners outside the capsule do not count.
bool VolumePill::hitButton(const QPoint &pos) const
{
    return hitShapeContains(PlainButton::HitShape::Capsule, QRectF(rect()), pos);
}

// ---- The deck

ControllerDeck::ControllerDeck(HouseSession &session, double diameter, bool lyrics, int contentHeight, bool showsHint,
                               QWidget *parent, Clock *clock)
    : QWidget(parent), m_session(session), m_diameter(diameter), m_lyrics(lyrics)
{
    auto *body = new QVBoxLayout(this);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(10);

    auto *tile = new QWidget(this);
    Accessibility::setIdentifier(tile, QStringLiteral("nowPlayingTile"));
    auto *tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 4, 0, 0);
    tileLayout->setSpacing(8);
    auto *upper = new QWidget(tile);
    upper->setObjectName(QStringLiteral("deckContent"));
    // The block keeps this height whatever the dial does, so the hint and the transport row stay
    // in place when the dial grows or shrinks; the header gives way instead.
    upper->setFixedHeight(contentHeight);
    m_contentHeight = contentHeight;
    m_upper = new QVBoxLayout(upper);
    m_upper->setContentsMargins(0, 0, 0, 0);
    m_upper->setSpacing(8);
    // The two equal stretches centre the dial in the free height. A header is inserted above the
    // first one.
    m_upper->addStretch(1);
    m_dial = new VolumePlayDial(clock ? *clock : Clock::system(), upper);
    m_dial->setDiameter(diameter);
    m_upper->addWidget(m_dial);
    m_upper->addStretch(1);
    tileLayout->addWidget(upper);
    m_hint = new QLabel(tile);
    m_hint->setTextFormat(Qt::PlainText);
    m_hint->setFont(LookKit::font(10));
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setMinimumHeight(16);
    QPalette hintPalette = m_hint->palette();
    hintPalette.setColor(QPalette::WindowText, Hardware::ink(0.5));
    m_hint->setPalette(hintPalette);
    m_hint->setObjectName(QStringLiteral("gestureHint"));
    Accessibility::setHidden(m_hint, true);
    // Decided once here; refresh() changes the hint's text but not whether it shows.
    m_hint->setVisible(showsHint);
    tileLayout->addWidget(m_hint);
    body->addWidget(tile);

    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    m_previous = new HardwareKey(QStringLiteral("backward.fill"), false, tr("Previous song"), [this] { previous(); }, this);
    m_previous->setObjectName(QStringLiteral("previousButton"));
    m_previous->setFixedWidth(44);
    m_next = new HardwareKey(QStringLiteral("forward.fill"), false, tr("Next"), [this] { m_session.skip(HouseSession::SkipDirection::next); }, this);
    m_next->setObjectName(QStringLiteral("nextButton"));
    m_next->setFixedWidth(44);
    // Builds one step key. A step that changeVolume() refuses is not told, as no volume was set.
    auto volumeStep = [this](const QString &symbol, const QString &label, double step, const QString &identifier) {
        auto *button = new PlainButton(this);
        button->setSymbol(symbol, LookKit::symbolSize(11));
        button->setFixedSize(44, 44);
        button->setHitShape(PlainButton::HitShape::Circle);
        button->setColor(Hardware::ink(0.6));
        button->setAction([this, step] {
            if (changeVolume(step))
                tellVolume();
        });
        Accessibility::describe(button, identifier, label);
        return button;
    };
    m_down = volumeStep(QStringLiteral("minus"), QStringLiteral("Decrease volume"), -2, QStringLiteral("volumeDownButton"));
    m_up = volumeStep(QStringLiteral("plus"), QStringLiteral("Increase volume"), 2, QStringLiteral("volumeUpButton"));
    m_pill = new VolumePill(this);
    // Unlike the step keys, the pill tells nothing here: refresh() puts the new value on the pill
    // itself, through Accessibility::setValue.
    m_pill->step = [this](double delta) { changeVolume(delta); };
    Accessibility::setAdjustable(
        m_pill, [this] { changeVolume(2); }, [this] { changeVolume(-2); });
    Accessibility::setRange(m_pill, 0, 100);
    // The dial holds the open state. The pill gets its own copy in refresh(), which the dial's
    // volumeExpandedChanged triggers.
    connect(m_pill, &QAbstractButton::clicked, this, [this] {
        const bool open = !m_dial->volumeExpanded();
        m_dial->setVolumeExpanded(open);
        Accessibility::tell(m_pill, open ? tr("Volume dial open") : tr("Volume dial closed"));
    });

    row->addWidget(m_previous, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(m_down, 0, Qt::AlignVCenter);
    row->addWidget(m_pill, 0, Qt::AlignVCenter);
    row->addWidget(m_up, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(m_next, 0, Qt::AlignVCenter);
    body->addLayout(row);

    // The dial's four actions.
    connect(m_dial, &VolumePlayDial::playRequested, this, [this] { m_session.toggle(); });
    connect(m_dial, &VolumePlayDial::seekRequested, this, [this](double fraction) { m_session.seek(fraction); });
    // The dial speaks in fractions and the session in percent. The value has to be in the session
    // before the commit, which takes no argument.
    connect(m_dial, &VolumePlayDial::volumeCommitted, this, [this](double fraction) {
        m_session.setVolume(DialMath::percent(fraction));
        m_session.commitGroupVolume();
    });
    connect(m_dial, &VolumePlayDial::adjustingVolumeChanged, this, &ControllerDeck::setAdjustingVolume);
    // While a drag edits the volume, the session's own reads leave it alone.
    connect(m_dial, &VolumePlayDial::volumeDraggingChanged, this, [this](bool dragging) {
        // A drag's start is passed on unconditionally, its end only while the session still has
        // the flag set.
        if (dragging || m_session.adjustingGroupVolume())
            m_session.setAdjustingGroupVolume(dragging);
    });
    connect(m_dial, &VolumePlayDial::volumeExpandedChanged, this, [this] { refresh(); });

    // Created after the widgets, as refresh() writes to every one of them.
    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    // The list has to cover each session value refresh() reads, directly or through busy() and the
    // volume texts; a value left out would show stale until another signal came. The loop deduces
    // one pointer type for the whole list, so its signals must share one signature.
    for (auto signal : {&HouseSession::activeGroupIDChanged, &HouseSession::choosingRoomChanged,
                        &HouseSession::changingRoomsChanged, &HouseSession::volumeChanged, &HouseSession::mutedChanged,
                        &HouseSession::volumeFixedChanged, &HouseSession::isPlayingChanged, &HouseSession::titleChanged,
                        &HouseSession::positionMillisChanged, &HouseSession::durationMillisChanged,
                        &HouseSession::canSeekChanged, &HouseSession::canSkipChanged, &HouseSession::canGoBackChanged,
                        &HouseSession::sendingPlaybackCommandChanged})
        m_refresh->watch(&m_session, signal);
    // Fills the widgets with the session's present state, without waiting for a first signal.
    refresh();
}

// Replaces the header and deletes the one before at once; null leaves the slot empty. The QPointer
// turns null if a header is destroyed elsewhere, so it is not deleted twice.
void ControllerDeck::setHeader(QWidget *header)
{
    if (m_header) {
        m_upper->removeWidget(m_header);
        delete m_header;
    }
    m_header = header;
    if (header)
        m_upper->insertWidget(0, header);
    fitHeader();
}

// Has to run after each change of the dial's height. In a block of 370 with a spacing of 8, a dial
// 124 high leaves 238 and one opened to 184 leaves 178. A block too small for the dial gives 0.
void ControllerDeck::fitHeader()
{
    // The header has what the dial leaves of the fixed block.
    if (m_header)
        m_header->setMaximumHeight(std::max(0, m_contentHeight - int(std::round(dialHeight())) - m_upper->spacing()));
}

void ControllerDeck::setLyrics(bool lyrics)
{
    if (lyrics == m_lyrics)
        return;
    m_lyrics = lyrics;
    refresh();
}

bool ControllerDeck::busy() const
{
    return !m_session.activeGroupID() || m_session.choosingRoom() || m_session.changingRooms();
}

bool ControllerDeck::volumeExpanded() const { return m_dial->volumeExpanded(); }

bool ControllerDeck::volumeFocus() const { return m_dial->volumeExpanded() || m_adjustingVolume; }

// Volume focus comes first: the dial then has its full diameter, with or without lyrics.
double ControllerDeck::dialHeight() const
{
    if (volumeFocus())
        return m_diameter;
    return m_lyrics ? 66 : 124;
}

// Fixed wins over muted, and fractions are cut off, not rounded: 37.9 reads "37%".
QString ControllerDeck::volumeLabel() const
{
    if (m_session.volumeFixed())
        return tr("Fixed");
    if (m_session.muted())
        return tr("Muted");
    return tr("%1%").arg(qint64(std::trunc(m_session.volume())));
}

// Leaves muting out, so the level can still be told: muted at 37, the label is "Muted" and the
// value "37%".
QString ControllerDeck::volumeValue() const
{
    if (m_session.volumeFixed())
        return tr("Fixed");
    return tr("%1%").arg(qint64(std::trunc(m_session.volume())));
}

// Cuts the result to 0 to 100, so 99 plus 2 gives 100. True means the value was set and committed,
// even when it was at the limit already; false means the session was not touched.
bool ControllerDeck::changeVolume(double delta)
{
    if (m_session.volumeFixed() || busy())
        return false;
    double value = m_session.volume() + delta;
    if (value <= 0)
        value = 0;
    if (value > 100)
        value = 100;
    m_session.setVolume(value);
    m_session.commitGroupVolume();
    return true;
}

void ControllerDeck::tellVolume() { Accessibility::tell(this, tr("Volume %1").arg(volumeValue())); }

// A restart shows only as the position back at the start (the key then
// reads "Previous song"): that is told. Another song is told as it comes.
void ControllerDeck::previous()
{
    // Read before the skip, which may move the position. It is the test refresh() uses for the
    // key's label, so the two must change together; at exactly 3000 ms it still counts as the
    // previous song.
    const bool restart = m_session.canSeek() && m_session.positionMillis() > 3000;
    m_session.skip(HouseSession::SkipDirection::previous);
    if (restart)
        Accessibility::tell(this, Atelier::clock(0) + tr(" of ") + Atelier::clock(m_session.durationMillis()));
}

void ControllerDeck::setAdjustingVolume(bool adjusting)
{
    if (adjusting == m_adjustingVolume)
        return;
    m_adjustingVolume = adjusting;
    refresh();
}

// Safe to repeat at any time after construction, as it derives everything from the session, the
// dial's open state and the deck's own flags. The dial's height goes in before fitHeader(), and
// the volume focus is announced last, when the widgets are up to date.
void ControllerDeck::refresh()
{
    const bool isBusy = busy();
    const bool sending = m_session.sendingPlaybackCommand();
    const bool volumeEnabled = !m_session.volumeFixed() && !isBusy;

    // The session's 0 to 100 becomes the dial's fraction: 37 goes in as 0.37.
    m_dial->setVolume(m_session.volume() / 100);
    m_dial->setPlaying(m_session.isPlaying());
    m_dial->setLyrics(m_lyrics);
    m_dial->setVolumeEnabled(volumeEnabled);
    m_dial->setPlaybackEnabled(!sending && !isBusy);
    m_dial->setTitle(m_session.title());
    m_dial->setPosition(m_session.positionMillis());
    m_dial->setDuration(m_session.durationMillis());
    m_dial->setSeekEnabled(m_session.canSeek() && !sending && !isBusy);
    m_dial->setFixedHeight(int(std::round(dialHeight())));
    fitHeader();

    const bool expanded = m_dial->volumeExpanded();
    m_hint->setText(expanded ? tr("Turn to adjust · tap volume to close") : tr("Tap to play · swipe up or down for volume"));

    m_previous->setEnabled(m_session.canGoBack() && !sending && !isBusy);
    m_previous->setLabel(m_session.canSeek() && m_session.positionMillis() > 3000 ? tr("Restart song") : tr("Previous song"));
    m_next->setEnabled(m_session.canSkip() && !sending && !isBusy);

    m_down->setEnabled(volumeEnabled);
    m_up->setEnabled(volumeEnabled);
    m_pill->setEnabled(volumeEnabled);
    // While the volume cannot be changed the pill also leaves the Tab order.
    m_pill->setFocusPolicy(volumeEnabled ? Qt::StrongFocus : Qt::NoFocus);
    m_pill->setText(volumeLabel());
    m_pill->setExpanded(expanded);
    Accessibility::setValue(m_pill, std::trunc(m_session.volume()), volumeValue());
    // The text may have changed width, say from "9%" to "Muted", so the row has to ask for the
    // size hint again.
    m_pill->updateGeometry();

    const bool focus = volumeFocus();
    if (focus != m_lastFocus) {
        // Stored before the signal, so a slot that leads back into refresh() does not send the
        // same change twice.
        m_lastFocus = focus;
        emit volumeFocusChanged(focus);
    }
}
