/*
 * Shows the rooms of a house session and lets the user pick the source group, control its playback
 * and volume, set each speaker's volume and choose which speakers play together. Speaker choices
 * are held in m_selected and reach the session only through apply(); m_baseline keeps the active
 * group's members as last read. Session signals go through a coalescer to refreshView(), which
 * sets the controls from the session, these sets and the pane's flags. Slow work runs in
 * coroutines that hold guarded pointers, since the pane may be gone when they resume.
 */
#include "Controller/RoomControlPane.h"

#include "LookKit/Accessibility.h"
#include "LookKit/CapsuleButton.h"
#include "LookKit/ClampedLabel.h"
#include "LookKit/FocusRing.h"
#include "LookKit/Hardware.h"
#include "LookKit/KitButton.h"
#include "LookKit/LookKit.h"
#include "LookKit/PickerButton.h"
#include "LookKit/PlainButton.h"
#include "LookKit/ScreenPresence.h"
#include "LookKit/ScrollView.h"
#include "LookKit/SheetHost.h"
#include "LookKit/Spinner.h"
#include "LookKit/ViewLabels.h"
#include "Platform/Icons.h"
#include "Platform/RefreshCoalescer.h"
#include "Session/HouseSession.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Sliders run over 0…1000 so that the session's 0…100 keeps a tenth.
constexpr int sliderScale = 1000;
const QColor secondary() { return Hardware::ink(0.55); }

// The fraction is cut off, not rounded: 49.9 reads 49%.
QString percentText(double volume)
{
    return QString::number(static_cast<int>(std::trunc(volume))) + QLatin1Char('%');
}

// Starts from the slider's own palette, so that its other colours stay as they are.
void tint(QSlider *slider, const QColor &color)
{
    QPalette palette = slider->palette();
    palette.setColor(QPalette::Highlight, color);
    slider->setPalette(palette);
}

// Makes a slider on the 0 to 1000 scale. A single step is 10, one percent, and a page step is 100,
// ten percent.
QSlider *volumeSlider(QWidget *parent)
{
    auto *slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(0, sliderScale);
    slider->setSingleStep(sliderScale / 100);
    slider->setPageStep(sliderScale / 10);
    slider->setMinimumHeight(44);
    // Read in the percent shown beside it.
    Accessibility::setRange(slider, 0, 100);
    return slider;
}

// Shows a volume that came from the session without sending it back: with the slider's signals
// blocked, its valueChanged handler does not run. A slider the user is holding is left alone, so
// an incoming value cannot pull it away. A volume of 42.5 becomes 425.
void setSliderQuietly(QSlider *slider, double volume)
{
    if (slider->isSliderDown())
        return;
    const QSignalBlocker blocker(slider);
    slider->setValue(qRound(volume / 100.0 * sliderScale));
}

} // namespace

namespace RoomPaneParts {

// A round ink key with a white symbol: the group's play and pause.
class FilledRoundButton : public KitButton {
public:
    explicit FilledRoundButton(QWidget *parent) : KitButton(parent)
    {
        setFixedSize(44, 44);
        FocusRing::setShape(this, FocusRing::Shape::Circle);
    }
    void setSymbol(const QString &symbol)
    {
        // refreshGroupCard() sets the symbol on each refresh, so an unchanged one returns before
        // it asks for a repaint.
        if (m_symbol == symbol)
            return;
        m_symbol = symbol;
        update();
    }
    QString symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Being disabled goes before being pressed, so a key turned off while held is drawn at
        // 0.4.
        painter.setOpacity(!isEnabled() ? 0.4 : isDown() ? 0.55 : 1.0);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Hardware::ink());
        painter.drawEllipse(QRectF(rect()));
        Icons::paint(painter, QRectF(rect()), m_symbol, Qt::white, LookKit::symbolSize(16));
    }

private:
    QString m_symbol;
};

// The source menu and the shortcuts: side by side when both fit, else
// stacked.
class SourcePicker : public QWidget {
public:
    SourcePicker(QWidget *menu, QWidget *shortcuts, QWidget *parent)
        : QWidget(parent), m_menu(menu), m_shortcuts(shortcuts)
    {
        m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->addWidget(menu, 0, Qt::AlignVCenter | Qt::AlignLeft);
        m_layout->addStretch(1);
        m_layout->addWidget(shortcuts, 0, Qt::AlignVCenter | Qt::AlignLeft);
        // The first arrangement; later ones come from resizeEvent().
        arrange(width());
    }
    bool stacked() const { return m_layout->direction() == QBoxLayout::TopToBottom; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        arrange(width());
    }

private:
    // Compares both size hints and the 12 between them with the width given. Hints of 180 and 120
    // need 312: at 312 the two sit side by side, at 311 they stack with a spacing of 8.
    void arrange(int width)
    {
        const bool fits = m_menu->sizeHint().width() + 12 + m_shortcuts->sizeHint().width() <= width;
        m_layout->setDirection(fits ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        m_layout->setSpacing(fits ? 12 : 8);
    }

    QWidget *m_menu;
    QWidget *m_shortcuts;
    QBoxLayout *m_layout;
};

// The toggle of one speaker row: its mark, name, source symbol and volume
// text; the whole row answers to clicks.
class RoomToggle : public KitButton {
public:
    explicit RoomToggle(QWidget *parent) : KitButton(parent)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        m_mark = new QLabel(this);
        // The mark lets the mouse through, so a click on it lands on the toggle itself.
        m_mark->setAttribute(Qt::WA_TransparentForMouseEvents);
        const int side = int(LookKit::symbolSize(22));
        m_mark->setFixedSize(side, side);
        row->addWidget(m_mark, 0, Qt::AlignVCenter);
        m_name = new ClampedLabel(ControllerType::label(), Hardware::ink(), 0, this);
        m_name->setAttribute(Qt::WA_TransparentForMouseEvents);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // A wrapped name needs more height the narrower it gets, so the policy has the layout work
        // out the height from the width.
        policy.setHeightForWidth(true);
        m_name->setSizePolicy(policy);
        row->addWidget(m_name, 0, Qt::AlignVCenter);
        m_source = symbolLabel(QStringLiteral("waveform"), Hardware::orange(), 12, this);
        row->addWidget(m_source, 0, Qt::AlignVCenter);
        row->addStretch(1);
        m_volume = plainTextLabel(QString(), ControllerType::caption(), secondary(), this);
        m_volume->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(m_volume, 0, Qt::AlignVCenter);
        setMinimumHeight(44);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

    // Fills in the row's parts from values the pane has worked out; it does not make the widget
    // visible. The name hides QWidget::show(), so a call without arguments on a RoomToggle does
    // not compile unless the base class is named.
    void show(const QString &name, bool selected, bool source, const QString &volume)
    {
        m_name->setText(name);
        const int side = m_mark->width();
        // Made for the pixel ratio of the moment, so the first refresh after a move to a denser
        // screen draws the mark sharp again.
        m_mark->setPixmap(Icons::pixmap(selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
            selected ? Hardware::orange() : Hardware::ink(0.3), side, devicePixelRatioF()));
        m_source->setVisible(source);
        m_volume->setText(volume);
    }
    QString volumeText() const { return m_volume->text(); }
    // Asks for visibility relative to the toggle, so the answer holds even while the pane itself
    // is hidden.
    bool marksSource() const { return m_source->isVisibleTo(this); }
    // Taken from the layout, since the button has no text of its own to measure, and never lower
    // than 44.
    QSize sizeHint() const override { return layout()->totalSizeHint().expandedTo(QSize(0, 44)); }

protected:
    // Paints nothing: the labels draw the content and RoomRow draws the background.
    void paintEvent(QPaintEvent *) override {}

private:
    QLabel *m_mark;
    ClampedLabel *m_name;
    QLabel *m_source;
    QLabel *m_volume;
};

// One speaker: its toggle over its own volume slider, on a rounded
// background that shows whether it is selected.
class RoomRow : public QWidget {
public:
    RoomRow(const QString &id, const QString &name, QWidget *parent) : QWidget(parent), id(id), name(name)
    {
        // The toggle's face and the slider line up 14 inside the row; the
        // toggle's edge stands out by the focus ring's room around its face.
        const int room = FocusRing::padding;
        auto *column = new QVBoxLayout(this);
        // Were the padding 4, the side margins here would be 10, and the slider row's own margin
        // of 4 would bring the slider back to 14.
        column->setContentsMargins(14 - room, 6, 14 - room, 6);
        column->setSpacing(0);
        toggle = new RoomToggle(this);
        Accessibility::describe(toggle, name, name);
        column->addWidget(toggle);
        slider = volumeSlider(this);
        Accessibility::describe(slider, QStringLiteral("sound-") + name + QStringLiteral(" volume"),
            QCoreApplication::translate("RoomControlPane", "%1 volume").arg(name));
        auto *sliderRow = new QHBoxLayout;
        sliderRow->setContentsMargins(room, 0, room, 0);
        sliderRow->addWidget(slider);
        column->addLayout(sliderRow);
    }

    void setSelected(bool selected)
    {
        if (m_selected == selected)
            return;
        m_selected = selected;
        update();
    }

    const QString id;
    const QString name;
    RoomToggle *toggle;
    QSlider *slider;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The half-pixel inset keeps the one-pixel outline inside the widget; drawn on the very
        // edge, half of it would be cut off.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
        painter.fillPath(shape, m_selected ? Hardware::orange(0.055) : Hardware::ink(0.025));
        if (m_selected) {
            painter.setPen(QPen(Hardware::orange(0.25), 1));
            painter.drawPath(shape);
        }
    }

private:
    bool m_selected = false;
};

} // namespace RoomPaneParts

using namespace RoomPaneParts;

// Builds the sections from top to bottom, then wires the session. The order matters: the closing
// refreshView() touches widgets that the build methods make, and m_refresh must exist before
// syncSelection() or setRefreshing() can schedule on it.
RoomControlPane::RoomControlPane(HouseSession *session, std::function<void()> close, QWidget *parent)
    : QWidget(parent), m_session(session), m_close(std::move(close))
{
    setObjectName(QStringLiteral("roomControlPane"));
    QPalette palette = LookKit::palette();
    palette.setColor(QPalette::WindowText, Hardware::ink());
    setPalette(palette);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(20);
    buildHeader(layout);
    buildEmptyState(layout);
    buildContent(layout);
    buildStatusRow(layout);
    layout->addStretch(1);

    // Opening the pane starts from the group as it is and refreshes the
    // rooms once; the panel hidden and shown again keeps unapplied edits.
    auto *presence = new ScreenPresence(this);
    connect(presence, &ScreenPresence::appeared, this, &RoomControlPane::appear);
    // Reaches only the refresh that appear() started; those from startRefresh() are not held in
    // m_appearance.
    connect(presence, &ScreenPresence::disappeared, this, [this] { m_appearance.cancel(); });

    // One change in the session can raise several of these signals, so they go through the
    // coalescer instead of each redoing the whole view.
    m_refresh = new RefreshCoalescer([this] { refreshView(); }, this);
    for (auto signal : {&HouseSession::groupsChanged, &HouseSession::playersChanged,
             &HouseSession::activeGroupIDChanged, &HouseSession::noteChanged, &HouseSession::phaseChanged,
             &HouseSession::hasSonosConnectionChanged, &HouseSession::isPreviewChanged,
             &HouseSession::signingInChanged, &HouseSession::isDiscoveringChanged,
             &HouseSession::isBootstrappingChanged, &HouseSession::changingRoomsChanged,
             &HouseSession::choosingRoomChanged, &HouseSession::isPlayingChanged, &HouseSession::mutedChanged,
             &HouseSession::volumeFixedChanged, &HouseSession::volumeChanged,
             &HouseSession::sendingPlaybackCommandChanged, &HouseSession::playerVolumesChanged,
             &HouseSession::playerFixedChanged})
        m_refresh->watch(session, signal);

    // A new source drops unapplied edits; a new set of groups only moves an
    // unedited selection.
    connect(session, &HouseSession::activeGroupIDChanged, this, [this] { syncSelection(); });
    connect(session, &HouseSession::groupsChanged, this, [this] {
        if (!pendingChange())
            syncSelection();
    });
    // Fills the view from the session as it is now; the speaker selection is read when the pane
    // appears.
    refreshView();
}

RoomControlPane::~RoomControlPane() = default;

// Gives 116 to each speaker up to three: 2 speakers give 232 and 3 give 348. With more the height
// stays at 348 and the list scrolls. A negative count is taken as 0.
int RoomControlPane::roomListHeight(int speakers) { return std::min(348, 116 * std::max(0, speakers)); }

// True while rooms are being looked for, be it by this pane's own refresh or by the session
// signing in, discovering or starting up. Without a session only the pane's own flag counts.
bool RoomControlPane::findingRooms() const
{
    return m_refreshing
        || (m_session && (m_session->signingIn() || m_session->isDiscovering() || m_session->isBootstrapping()));
}

// True while the grouping or the source is being changed, by this pane or by the session. It is
// kept apart from findingRooms() because a search leaves the speaker toggles usable, while this
// turns them off.
bool RoomControlPane::busy() const
{
    return m_applying || (m_session && (m_session->changingRooms() || m_session->choosingRoom()));
}

// The source room is the coordinator of the active group. There is no value without a session,
// without an active group, or when the active id matches none of the session's groups.
std::optional<QString> RoomControlPane::sourceRoomID() const
{
    if (!m_session)
        return std::nullopt;
    const auto active = m_session->activeGroupID();
    for (const SonosGroup &group : m_session->groups()) {
        if (active && group.id == *active)
            return group.coordinatorId;
    }
    return std::nullopt;
}

// Throws away unapplied edits: both sets become the members of the active group, or empty when
// that group is not found. The view is only scheduled here, so a caller that needs it brought up
// to date at once calls refreshView() itself, as appear() does.
void RoomControlPane::syncSelection()
{
    QSet<QString> members;
    if (m_session) {
        const auto active = m_session->activeGroupID();
        for (const SonosGroup &group : m_session->groups()) {
            if (active && group.id == *active) {
                members = QSet<QString>(group.playerIds.cbegin(), group.playerIds.cend());
                break;
            }
        }
    }
    m_baseline = members;
    m_selected = members;
    m_refresh->schedule();
}

// Has the session read the rooms again, one run at a time for the pane. It is static and takes a
// guarded pointer because the pane may be deleted during the wait; after co_await the pane is not
// touched until that pointer has been checked.
QCoro::Task<void> RoomControlPane::refresh(QPointer<RoomControlPane> pane)
{
    if (!pane || pane->m_refreshing || !pane->m_session)
        co_return;
    // Set before the wait, so that a second call made meanwhile returns at the check above.
    pane->setRefreshing(true);
    QPointer<HouseSession> session = pane->m_session;
    co_await session->refreshRoomControls();
    if (pane)
        pane->setRefreshing(false);
}

void RoomControlPane::startRefresh()
{
    startDetached([pane = QPointer(this)](CancelToken) { return refresh(pane); });
}

void RoomControlPane::setRefreshing(bool refreshing)
{
    m_refreshing = refreshing;
    m_refresh->schedule();
}

// Changes only the local selection; the session hears of it in apply(). With A and B selected,
// toggling B leaves A, and toggling A after that does nothing, as the set may not be emptied this
// way.
void RoomControlPane::toggle(const QString &playerID)
{
    if (m_selected.contains(playerID)) {
        // The last selected speaker stays.
        if (m_selected.size() < 2)
            return;
        m_selected.remove(playerID);
    } else {
        m_selected.insert(playerID);
    }
    // Called directly and not scheduled, so the mark answers the click at once.
    refreshView();
}

// Choosing the group that is already active still drops unapplied edits, since the selection is
// read anew whether or not the session reports a change.
void RoomControlPane::choose(const QString &groupID)
{
    if (!m_session)
        return;
    m_session->choose(groupID);
    syncSelection();
}

// Sends the selected speakers to the session as the new group, then shows and tells what came of
// it. The target is copied first, because syncSelection() replaces m_selected when the session has
// answered, and tellApplied() still needs what was asked for.
void RoomControlPane::apply()
{
    const QSet<QString> target = m_selected;
    // Apply goes with its row: the keyboard's focus then goes on to the
    // source menu, which says the group.
    const bool focused = m_applyButton->hasFocus();
    // The flag goes up before the refresh, which then turns the Apply button off, so a second
    // click cannot start another change during the wait.
    m_applying = true;
    refreshView();
    // Runs to its end after the pane closes; only the session is needed.
    startDetached([session = m_session, pane = QPointer(this), target, focused](CancelToken) -> QCoro::Task<void> {
        if (session)
            co_await session->groupRooms(target);
        if (!pane)
            co_return;
        // The order matters. syncSelection() reads the group the session now has into m_baseline,
        // which tellApplied() compares with the target. The flag must drop before refreshView(),
        // or the source menu would stay off and the focus step below would be passed over.
        pane->syncSelection();
        pane->m_applying = false;
        pane->refreshView();
        pane->tellApplied(target);
        if (focused && pane->isVisible() && pane->m_sourceButton->isEnabled())
            pane->m_sourceButton->setFocus(Qt::TabFocusReason);
    });
}

// Judges the outcome from the sets: a baseline equal to the target means that the session now has
// the group asked for. With Kitchen and Den in the target it tells "Grouped: Kitchen, Den". The
// names follow the order of the session's players, since a QSet has no order to rely on.
void RoomControlPane::tellApplied(const QSet<QString> &target)
{
    if (!m_session)
        return;
    if (m_baseline != target) {
        // The session's note says what went wrong.
        Accessibility::tell(this, m_session->note().value_or(QString()));
        return;
    }
    QStringList names;
    for (const SonosPlayer &player : m_session->players())
        if (target.contains(player.id))
            names << player.name;
    Accessibility::tell(this, tr("Grouped: %1").arg(names.join(QStringLiteral(", "))));
}

// Shows the session's note in an alert on the nearest SheetHost above the pane. The text is read
// once, when the alert is made, so a later note does not change an alert already open.
void RoomControlPane::presentStatus()
{
    SheetHost *host = nullptr;
    for (QWidget *ancestor = parentWidget(); ancestor && !host; ancestor = ancestor->parentWidget())
        host = qobject_cast<SheetHost *>(ancestor);
    m_showingStatus = true;
    if (!host)
        return;

    // Made without a parent and handed to the host in present() below.
    auto *alert = new QWidget;
    alert->setObjectName(QStringLiteral("roomStatusAlert"));
    auto *column = new QVBoxLayout(alert);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->addWidget(plainTextLabel(tr("Room status"), ControllerType::label(), Hardware::ink(), alert));
    QLabel *message = plainTextLabel(m_session ? m_session->note().value_or(QString()) : QString(),
        ControllerType::body(), Hardware::ink(), alert);
    message->setObjectName(QStringLiteral("roomStatusMessage"));
    message->setWordWrap(true);
    column->addWidget(message);
    auto *ok = new CapsuleButton(tr("OK"), CapsuleButton::Fill::Solid, alert);
    ok->setObjectName(QStringLiteral("roomStatusOK"));
    ok->setMinimumWidth(72);
    column->addWidget(ok, 0, Qt::AlignRight);
    // Guarded, because the click comes after this method has returned and the host may be gone by
    // then.
    QPointer<SheetHost> presenter(host);
    connect(ok, &QAbstractButton::clicked, alert, [presenter] {
        if (presenter)
            presenter->dismiss();
    });
    host->present(alert, [pane = QPointer(this)] {
        if (pane)
            pane->m_showingStatus = false;
    });
}

// Makes the title, the spinner, the options menu and the close button. The menu's actions are kept
// in members, because refreshView() turns them on and off, and shows or hides signing out, as the
// session's state changes.
void RoomControlPane::buildHeader(QVBoxLayout *layout)
{
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(plainTextLabel(tr("Rooms"), ControllerType::heading(), Hardware::ink(), this));
    header->addStretch(1);
    m_headerSpinner = new Spinner(Spinner::Size::Small, this);
    Accessibility::describe(m_headerSpinner, QStringLiteral("roomsUpdating"), tr("Updating rooms"));
    header->addWidget(m_headerSpinner, 0, Qt::AlignVCenter);

    m_optionsMenu = new QMenu(this);
    m_optionsMenu->setObjectName(QStringLiteral("roomOptionsMenu"));
    m_refreshAction = m_optionsMenu->addAction(Icons::symbol(QStringLiteral("arrow.clockwise")), tr("Refresh rooms"));
    connect(m_refreshAction, &QAction::triggered, this, [this] { startRefresh(); });
    // Added without a text; refreshView() names it by whether the session has a connection.
    m_connectAction = m_optionsMenu->addAction(Icons::symbol(QStringLiteral("arrow.clockwise")), QString());
    m_connectAction->setObjectName(QStringLiteral("reconnectSonos"));
    connect(m_connectAction, &QAction::triggered, this, [this] {
        // Captures the session and not the pane, so the connecting does not depend on the pane
        // staying open.
        startDetached([session = m_session](CancelToken) -> QCoro::Task<void> {
            if (session)
                co_await session->connect();
        });
    });
    m_signOutAction = m_optionsMenu->addAction(
        Icons::symbol(QStringLiteral("rectangle.portrait.and.arrow.right")), tr("Sign out"));
    connect(m_signOutAction, &QAction::triggered, this, [this] {
        if (m_session)
            m_session->signOut();
        // Comes last, because the close action belongs to the host and may do away with the pane.
        if (m_close)
            m_close();
    });

    m_options = new PlainButton(this);
    m_options->setSymbol(QStringLiteral("ellipsis"), LookKit::symbolSize(13));
    m_options->setFixedSize(44, 44);
    Accessibility::describe(m_options, QStringLiteral("roomOptions"), tr("Room options"));
    // Opens the menu at the button's lower left corner; popup() takes screen coordinates, so the
    // point is mapped first.
    m_options->setAction([this] { m_optionsMenu->popup(m_options->mapToGlobal(QPoint(0, m_options->height()))); });
    header->addWidget(m_options, 0, Qt::AlignVCenter);

    auto *close = new PlainButton(this);
    close->setSymbol(QStringLiteral("xmark"), LookKit::symbolSize(13));
    close->setFixedSize(44, 44);
    close->setHitShape(PlainButton::HitShape::Rectangle);
    Accessibility::describe(close, QStringLiteral("closeRooms"), tr("Close rooms"));
    close->setAction([this] {
        if (m_close)
            m_close();
    });
    header->addWidget(close, 0, Qt::AlignVCenter);
    layout->addLayout(header);
}

// Makes the part shown while the session has no groups. Title and note start blank: refreshView()
// fills them, and hides the note when the session has none.
void RoomControlPane::buildEmptyState(QVBoxLayout *layout)
{
    m_empty = new QWidget(this);
    auto *column = new QVBoxLayout(m_empty);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *title = new QHBoxLayout;
    title->setContentsMargins(0, 24, 0, 24);
    title->addWidget(symbolLabel(QStringLiteral("hifispeaker"), secondary(), 13, m_empty));
    m_emptyTitle = plainTextLabel(QString(), ControllerType::body(), secondary(), m_empty);
    m_emptyTitle->setObjectName(QStringLiteral("roomsEmptyTitle"));
    title->addWidget(m_emptyTitle);
    title->addStretch(1);
    column->addLayout(title);
    m_emptyNote = plainTextLabel(QString(), ControllerType::caption(), secondary(), m_empty);
    m_emptyNote->setObjectName(QStringLiteral("roomsEmptyNote"));
    m_emptyNote->setWordWrap(true);
    column->addWidget(m_emptyNote);
    m_findRooms = new CapsuleButton(tr("Find Sonos on Wi-Fi"), CapsuleButton::Fill::Quiet, m_empty);
    m_findRooms->setObjectName(QStringLiteral("findLocalRooms"));
    connect(m_findRooms, &QAbstractButton::clicked, this, [this] {
        // Like connecting, this holds only the session, so it can go on without the pane.
        startDetached([session = m_session](CancelToken) -> QCoro::Task<void> {
            if (session)
                co_await session->enterGuest();
        });
    });
    column->addWidget(m_findRooms, 0, Qt::AlignLeft);
    layout->addWidget(m_empty);
}

// Makes the part shown while there are groups: source picker, group volume card, speaker list and
// footer. The controls are wired to the session here, but their values and enabled states come
// from refreshView(), and the speaker rows from rebuildRows().
void RoomControlPane::buildContent(QVBoxLayout *layout)
{
    m_content = new QWidget(this);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    // Source menu and shortcuts.
    m_sourceButton = new PickerButton(m_content);
    m_sourceButton->setSymbol(QStringLiteral("hifispeaker.fill"), Hardware::orange());
    m_sourceButton->setColor(Hardware::ink());
    m_sourceButton->setPadding(0, 0);
    Accessibility::describe(m_sourceButton, QStringLiteral("roomSource"), tr("Music source"));
    // The item's data is the group id that refreshView() stored beside the group's name.
    connect(m_sourceButton, &PickerButton::activated, this,
        [this](int index) { choose(m_sourceButton->itemData(index)); });

    m_shortcuts = new RoundedFill(Hardware::ink(0.045), RoundedFill::capsule, m_content);
    auto *shortcutRow = new QHBoxLayout(m_shortcuts);
    shortcutRow->setContentsMargins(0, 0, 0, 0);
    shortcutRow->setSpacing(0);
    auto shortcut = [this, shortcutRow](const QString &title, const QString &identifier, const QString &label,
                        std::function<void()> action) {
        auto *button = new PlainButton(m_shortcuts);
        button->setFont(ControllerType::caption());
        button->setLabelText(title);
        // Read after the font and text are set, since the hint depends on both; a hint of 20 gives
        // a key at least 48 wide.
        button->setMinimumSize(button->sizeHint().width() + 28, 44);
        button->setAction(std::move(action));
        Accessibility::describe(button, identifier, label);
        shortcutRow->addWidget(button);
        return button;
    };
    // This key and Solo edit only m_selected, as toggle() does, so the group itself stays as it is
    // until Apply is pressed.
    shortcut(tr("All"), QStringLiteral("selectAllRooms"), tr("Select all rooms"), [this] {
        m_selected.clear();
        if (m_session) {
            for (const SonosPlayer &player : m_session->players())
                m_selected.insert(player.id);
        }
        refreshView();
    });
    auto *divider = new QFrame(m_shortcuts);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(16);
    shortcutRow->addWidget(divider, 0, Qt::AlignVCenter);
    shortcut(tr("Solo"), QStringLiteral("selectSourceRoom"), tr("Select source room only"), [this] {
        m_selected.clear();
        // Without a source room the selection ends up empty, and refreshView() then keeps Apply
        // off.
        if (const auto source = sourceRoomID())
            m_selected.insert(*source);
        refreshView();
    });
    // Holds the capsule to its size hint, so that spare width goes to the picker's stretch and not
    // to the keys.
    m_shortcuts->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_picker = new SourcePicker(m_sourceButton, m_shortcuts, m_content);
    column->addWidget(m_picker);

    // Group volume card.
    m_card = new RoundedFill(Hardware::ink(0.04), 20, m_content);
    auto *card = new QVBoxLayout(m_card);
    card->setContentsMargins(12, 12, 12, 12);
    card->setSpacing(4);
    auto *first = new QHBoxLayout;
    auto *play = new FilledRoundButton(m_card);
    Accessibility::setIdentifier(play, QStringLiteral("roomPlayback"));
    connect(play, &QAbstractButton::clicked, this, [this] {
        if (m_session)
            m_session->toggle();
    });
    m_play = play;
    first->addWidget(m_play);
    auto *volumeTitle = plainTextLabel(tr("Volume"), ControllerType::label(), Hardware::ink(), m_card);
    volumeTitle->setContentsMargins(4, 0, 0, 0);
    first->addWidget(volumeTitle);
    first->addStretch(1);
    m_volumeText = plainTextLabel(QString(), ControllerType::caption(), secondary(), m_card);
    m_volumeText->setObjectName(QStringLiteral("groupVolumeText"));
    first->addWidget(m_volumeText);
    card->addLayout(first);

    auto *second = new QHBoxLayout;
    second->setSpacing(8);
    m_mute = new PlainButton(m_card);
    m_mute->setFixedSize(44, 44);
    m_mute->setObjectName(QStringLiteral("roomMute"));
    m_mute->setAction([this] {
        if (m_session)
            m_session->toggleMute();
    });
    second->addWidget(m_mute);
    m_groupSlider = volumeSlider(m_card);
    tint(m_groupSlider, Hardware::orange());
    Accessibility::describe(m_groupSlider, QStringLiteral("sound-Group volume"), tr("Group volume"));
    // From press to release the session knows that a drag is on; the release handler and
    // hideEvent() both end that state.
    connect(m_groupSlider, &QSlider::sliderPressed, this, [this] {
        if (m_session)
            m_session->setAdjustingGroupVolume(true);
    });
    // Sends each new value during a drag but leaves the commit to sliderReleased while the slider
    // is down. A slider value of 425 is sent as 42.5. Values set through setSliderQuietly() do not
    // come here, so a volume read from the session is not sent back to it.
    connect(m_groupSlider, &QSlider::valueChanged, this, [this](int value) {
        if (!m_session)
            return;
        m_session->setVolume(double(value) * 100.0 / sliderScale);
        // A key press or a click on the track is a whole edit, like a short drag.
        if (!m_groupSlider->isSliderDown())
            m_session->commitGroupVolume();
    });
    connect(m_groupSlider, &QSlider::sliderReleased, this, [this] {
        if (!m_session)
            return;
        m_session->setAdjustingGroupVolume(false);
        m_session->commitGroupVolume();
    });
    second->addWidget(m_groupSlider, 1);
    card->addLayout(second);
    column->addWidget(m_card);

    // Speaker rows.
    m_list = new ScrollView(m_content);
    m_list->setObjectName(QStringLiteral("roomList"));
    m_list->setWidgetResizable(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    // Made without a parent; setWidget() below gives it to the scroll view, which then owns it.
    m_rowsHolder = new QWidget;
    m_rowsHolder->setAutoFillBackground(false);
    auto *rows = new QVBoxLayout(m_rowsHolder);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    // The stretch stays last and takes up the spare height; rebuildRows() puts the rows in before
    // it.
    rows->addStretch(1);
    m_list->setWidget(m_rowsHolder);
    column->addWidget(m_list);

    // Selection footer: a 44-point band, with the apply row while it matters.
    auto *footer = new QWidget(m_content);
    // The band keeps its height while m_applyRow is hidden, so the pane does not jump as that row
    // comes and goes.
    footer->setFixedHeight(44);
    auto *footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(0, 0, 0, 0);
    m_applyRow = new QWidget(footer);
    auto *applyRow = new QHBoxLayout(m_applyRow);
    applyRow->setContentsMargins(0, 0, 0, 0);
    m_count = plainTextLabel(QString(), ControllerType::caption(), secondary(), m_applyRow);
    Accessibility::describe(m_count, QStringLiteral("selectedRoomCount"), tr("Selected rooms"));
    applyRow->addWidget(m_count);
    applyRow->addStretch(1);
    m_applyButton = new CapsuleButton(tr("Apply"), CapsuleButton::Fill::Solid, m_applyRow);
    m_applyButton->setFixedHeight(44);
    m_applyButton->setPadding(22);
    Accessibility::describe(m_applyButton, QStringLiteral("applyRoomGroup"), tr("Apply room group"));
    connect(m_applyButton, &QAbstractButton::clicked, this, [this] { apply(); });
    applyRow->addWidget(m_applyButton);
    footerRow->addWidget(m_applyRow);
    column->addWidget(footer);

    layout->addWidget(m_content);
}

// Makes the row that refreshView() shows while the session has a note. One button opens the whole
// message, since the row itself shows only a fixed title; the other starts the same refresh as the
// menu does.
void RoomControlPane::buildStatusRow(QVBoxLayout *layout)
{
    m_statusRow = new QWidget(this);
    auto *row = new QHBoxLayout(m_statusRow);
    row->setContentsMargins(0, 0, 0, 0);
    auto *status = new PlainButton(m_statusRow);
    status->setFont(ControllerType::caption());
    status->setColor(secondary());
    status->setSymbol(QStringLiteral("info.circle"), LookKit::symbolSize(12));
    status->setLabelText(tr("Room status"));
    status->setMinimumHeight(44);
    Accessibility::describe(status, QStringLiteral("roomStatus"), tr("Room status"), tr("Show full status message"));
    status->setAction([this] { presentStatus(); });
    row->addWidget(status);
    row->addStretch(1);
    m_retry = new PlainButton(m_statusRow);
    m_retry->setSymbol(QStringLiteral("arrow.clockwise"), LookKit::symbolSize(13));
    m_retry->setFixedSize(44, 44);
    Accessibility::describe(m_retry, QStringLiteral("retryRooms"), tr("Retry room connection"));
    m_retry->setAction([this] { startRefresh(); });
    row->addWidget(m_retry);
    layout->addWidget(m_statusRow);
}

// Makes the speaker rows again only when the speakers' ids, names, number or order have changed.
// Otherwise the widgets stay, and with them the keyboard's focus and a slider drag under way. The
// volumes and marks are left to refreshView(), which sets them on old and new rows alike.
void RoomControlPane::rebuildRows()
{
    const QList<SonosPlayer> players = m_session ? m_session->players() : QList<SonosPlayer>();
    QStringList keys;
    // The name is part of the key, so renaming a speaker brings new rows with the new name even
    // though its id is the same.
    for (const SonosPlayer &player : players)
        keys.append(player.id + QLatin1Char('\n') + player.name);
    if (keys == m_rowKeys)
        return;
    m_rowKeys = keys;
    for (RoomRow *row : m_rows)
        delete row;
    m_rows.clear();
    auto *rows = static_cast<QVBoxLayout *>(m_rowsHolder->layout());
    for (const SonosPlayer &player : players) {
        auto *row = new RoomRow(player.id, player.name, m_rowsHolder);
        // The handlers below hold their own copy of the id, as the loop's player is gone by the
        // time they run.
        const QString id = player.id;
        connect(row->toggle, &QAbstractButton::clicked, this, [this, id] { toggle(id); });
        // A speaker's volume goes to the session on each change of value, during a drag too; there
        // is no separate commit as there is for the group.
        connect(row->slider, &QSlider::valueChanged, this, [this, id](int value) {
            if (m_session)
                m_session->setPlayerVolume(id, double(value) * 100.0 / sliderScale);
        });
        // The wheel scrolls the list; it never changes a volume.
        row->slider->installEventFilter(this);
        // The place just before the stretch: with only the stretch in the layout the first row
        // goes in at 0, and the next at 1.
        rows->insertWidget(rows->count() - 1, row);
        m_rows.push_back(row);
    }
    m_list->setFixedHeight(roomListHeight(int(players.size())));
}

// Hands a wheel event meant for a row's slider to the list's scroll bar, and returns true so that
// the slider does not get it. rebuildRows() installs the filter on the speakers' sliders; the
// group slider keeps its own wheel handling.
bool RoomControlPane::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel && qobject_cast<QSlider *>(watched)) {
        QCoreApplication::sendEvent(m_list->verticalScrollBar(), event);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Sets the group's card from the session. It uses m_session unchecked, so it must be called after
// a check, as refreshView() does. While a speaker selection is pending, play, mute and volume are
// off: they would act on the group as it still is, not on the one the marks show.
void RoomControlPane::refreshGroupCard()
{
    const bool pending = pendingChange();
    const bool working = busy();
    const bool playing = m_session->isPlaying();
    // buildContent() puts a FilledRoundButton in m_play, so the cast holds; another kind of button
    // there would break it.
    auto *play = static_cast<FilledRoundButton *>(m_play);
    play->setSymbol(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
    Accessibility::setLabel(play, playing ? tr("Pause group") : tr("Play group"));
    play->setEnabled(!pending && !m_refreshing && !working && !m_session->sendingPlaybackCommand());

    const bool fixed = m_session->volumeFixed();
    m_volumeText->setText(fixed ? tr("Fixed") : percentText(m_session->volume()));
    const bool muted = m_session->muted();
    m_mute->setSymbol(muted ? QStringLiteral("speaker.slash.fill") : QStringLiteral("speaker.wave.2.fill"),
        LookKit::symbolSize(16));
    m_mute->setColor(muted ? Hardware::orange() : Hardware::ink());
    Accessibility::setLabel(m_mute, muted ? tr("Unmute group") : tr("Mute group"));
    m_mute->setEnabled(!pending && !m_refreshing && !working);

    setSliderQuietly(m_groupSlider, m_session->volume());
    // A fixed volume turns off the slider, but not play or mute.
    m_groupSlider->setEnabled(!pending && !m_refreshing && !fixed && !working);
}

// Brings the whole pane in line with the session, the local selection and the pane's flags. It can
// run as often as wanted: the sliders are set with their signals blocked, so a refresh does not
// come back to the session as a volume command. Without a session it leaves the view as it stands.
void RoomControlPane::refreshView()
{
    if (!m_session)
        return;
    const bool finding = findingRooms();
    const bool working = busy();
    const bool hasGroups = !m_session->groups().isEmpty();
    const std::optional<QString> note = m_session->note();

    m_headerSpinner->setVisible(finding || working);
    m_refreshAction->setEnabled(!m_refreshing && !working);
    const bool preview = m_session->isPreview();
    // In preview the action reads as connecting for the first time, even where the session reports
    // a connection.
    m_connectAction->setText(m_session->hasSonosConnection() && !preview ? tr("Reconnect Sonos account")
                                                                          : tr("Connect Sonos account"));
    m_connectAction->setEnabled(!m_session->signingIn() && !m_session->changingRooms());
    m_signOutAction->setVisible(m_session->phase() == Phase::ready && !preview);
    m_signOutAction->setEnabled(!m_session->signingIn() && !m_session->changingRooms());

    m_empty->setVisible(!hasGroups);
    m_content->setVisible(hasGroups);
    m_emptyTitle->setText(finding ? tr("Finding rooms…") : tr("No rooms found"));
    m_emptyNote->setText(note.value_or(QString()));
    Accessibility::setNote(m_emptyNote, note.value_or(QString()));
    m_emptyNote->setVisible(note.has_value());
    m_findRooms->setText(finding ? tr("Finding rooms…") : tr("Find Sonos on Wi-Fi"));
    m_findRooms->setEnabled(!finding && !working);

    // Must come before the loop over m_rows below, which needs rows that match the present
    // speakers.
    rebuildRows();

    // Source menu and shortcuts.
    QList<PickerButton::Option> sources;
    for (const SonosGroup &group : m_session->groups())
        sources.append({group.name, group.id});
    m_sourceButton->setOptions(sources, m_session->activeGroupID().value_or(QString()));
    // An index below 0 means that no group is chosen, and the button then shows the prompt instead
    // of a name.
    const bool chosen = m_sourceButton->currentIndex() >= 0;
    m_sourceButton->setTitle(chosen ? QString() : tr("Choose a room"));
    Accessibility::setValue(m_sourceButton, chosen ? m_sourceButton->currentText() : tr("Choose a room"));
    // Looks at fewer states than busy() does: while the session is choosing a room this menu stays
    // on, so another source can still be picked, though the other room controls are off.
    m_sourceButton->setEnabled(!m_applying && !m_session->changingRooms());
    m_shortcuts->setEnabled(!working);

    refreshGroupCard();

    // Speaker rows.
    const std::optional<QString> source = sourceRoomID();
    const QHash<QString, double> volumes = m_session->playerVolumes();
    const QHash<QString, bool> fixedPlayers = m_session->playerFixed();
    // Serves the hint alone; toggle() is what refuses to remove the last speaker.
    const bool lastOne = m_selected.size() == 1;
    for (RoomRow *row : m_rows) {
        const bool selected = m_selected.contains(row->id);
        const bool fixed = fixedPlayers.value(row->id, false);
        const auto volume = volumes.constFind(row->id);
        const bool known = volume != volumes.cend();
        row->setSelected(selected);
        // Fixed goes before a known volume. A speaker whose volume is not known shows a dash, with
        // its slider at 0 and turned off. With no source room the optional is empty and equals no
        // id, so no row gets the source mark.
        row->toggle->show(row->name, selected, source == row->id,
            fixed ? tr("Fixed") : known ? percentText(*volume) : QStringLiteral("—"));
        row->toggle->setEnabled(!working);
        Accessibility::setValue(row->toggle, selected ? tr("Selected") : tr("Not selected"));
        Accessibility::setSelected(row->toggle, selected);
        Accessibility::setHint(row->toggle, selected && lastOne ? tr("At least one room must remain selected.")
                                                                : tr("Double tap to change selection"));
        setSliderQuietly(row->slider, known ? *volume : 0.0);
        tint(row->slider, selected ? Hardware::orange() : Hardware::ink(0.35));
        row->slider->setEnabled(known && !fixed && !working);
    }

    // Apply row.
    const bool changing = m_applying || m_session->changingRooms();
    m_applyRow->setVisible(pendingChange() || changing);
    const int count = int(m_selected.size());
    m_count->setText(QString::number(count) + (count == 1 ? tr(" room") : tr(" rooms")));
    // The row coming is told with its words ("2 rooms. Apply room group"),
    // then each new count while it shows.
    if (pendingChange() && !changing && !m_toldPending)
        Accessibility::tell(m_count, m_count->text() + QStringLiteral(". ") + m_applyButton->accessibleName());
    else if (pendingChange() && !changing && count != m_toldCount)
        Accessibility::tell(m_count, m_count->text());
    // Stored on each refresh, also when nothing is pending, so that the next edit after an apply
    // or a return to the old group is told in full again.
    m_toldPending = pendingChange();
    m_toldCount = count;
    Accessibility::setValue(m_count, QString::number(count));
    m_applyButton->setBusy(changing);
    m_applyButton->setText(changing ? tr("Applying…") : tr("Apply"));
    m_applyButton->setEnabled(pendingChange() && !m_selected.isEmpty() && !working);

    m_statusRow->setVisible(note.has_value());
    m_retry->setEnabled(!m_refreshing && !working);
}

// Reads the selection first, so the pane opens on the group already known, and then starts a
// refresh that brings it up to date as the session's signals come in.
void RoomControlPane::appear()
{
    syncSelection();
    refreshView();
    m_appearance.start([pane = QPointer(this)](CancelToken) { return refresh(pane); });
}

// Sent whether or not a drag is on, because a slider hidden in mid-drag may not report its
// release.
void RoomControlPane::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A drag of the group volume does not outlive the pane on screen, nor
    // the panel's: the session's volume reads take over again.
    if (m_session)
        m_session->setAdjustingGroupVolume(false);
}
