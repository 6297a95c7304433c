/*
 * Shows lyric lines as labels in a scrolling column and keeps the current one centred. setLines
 * and setPosition both work out m_current from the stored lines and position, restyle labels and
 * then call follow, which jumps or glides the scroll bar. While the widget is not visible they
 * only set m_followPending, and showEvent does the scrolling later. m_lines and m_labels must stay
 * parallel, index for index, because labelOf finds a label by its line's place. The placeholder at
 * the end is a separate widget that swaps a spinner for a notice.
 */
#include "Controller/HardwareLyrics.h"

#include "LookKit/Accessibility.h"
#include "LookKit/FocusRing.h"
#include "LookKit/Hardware.h"
#include "LookKit/LookKit.h"
#include "LookKit/ScrollView.h"
#include "LookKit/Spinner.h"
#include "Platform/ReduceMotion.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {
constexpr int followMillis = 250;

void setColor(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// The lyrics' scroll view, a text to read and a Tab stop of its own: beside
// the arrow and page keys, Home and End go to the start and the end. The
// lines scroll inside a margin that keeps them clear of the focus ring
// around the view.
class LyricsScroll : public ScrollView {
public:
    explicit LyricsScroll(QWidget *parent) : ScrollView(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        const int room = FocusRing::padding;
        setViewportMargins(room, room, room, room);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // The keypad modifier is ignored so that Home and End on the keypad work too; with Shift,
        // Ctrl or Alt held, only the platform's own document shortcuts match.
        const bool plain = !(event->modifiers() & ~Qt::KeypadModifier);
        if (event == QKeySequence::MoveToStartOfDocument || (plain && event->key() == Qt::Key_Home)) {
            verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
        } else if (event == QKeySequence::MoveToEndOfDocument || (plain && event->key() == Qt::Key_End)) {
            verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
        } else {
            QScrollArea::keyPressEvent(event);
        }
    }
};

QString serviceName(TrackLyricsSource::Kind kind)
{
    switch (kind) {
    case TrackLyricsSource::Kind::netease:
        return QStringLiteral("NetEase Cloud Music");
    case TrackLyricsSource::Kind::lrclib:
        return QStringLiteral("LRCLIB");
    case TrackLyricsSource::Kind::kugou:
        return QStringLiteral("KuGou Music");
    }
    return {};
}
} // namespace

// Members are initialised in the order the header declares them: m_column has to exist before
// m_layout and m_attribution, which are built on it.
HardwareLyrics::HardwareLyrics(QWidget *parent)
    : QWidget(parent),
      m_scroll(new LyricsScroll(this)),
      m_column(new QWidget),
      m_layout(new QVBoxLayout(m_column)),
      m_attribution(new QLabel(m_column)),
      m_animation(new QPropertyAnimation(this)),
      m_ink(Hardware::ink()),
      m_open([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scroll);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Both bars are hidden, but the vertical one still holds the scroll position, which the keys
    // and the animation change.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_column->setAutoFillBackground(false);
    m_layout->setContentsMargins(0, 12, 0, 12);
    m_layout->setSpacing(14);
    // The source's name and the stretch go in first; setLines inserts the lines above them.
    m_layout->addWidget(m_attribution);
    m_layout->addStretch(1);
    // Hands m_column, created without a parent, over to the scroll area, which owns it from here
    // on.
    m_scroll->setWidget(m_column);

    m_attribution->setObjectName(QStringLiteral("lyricsSource"));
    m_attribution->setTextFormat(Qt::PlainText);
    m_attribution->setFont(LookKit::font(11));
    m_attribution->setCursor(Qt::PointingHandCursor);
    m_attribution->hide();
    // A plain QLabel has no clicked signal, so the release is caught in eventFilter.
    m_attribution->installEventFilter(this);

    m_animation->setTargetObject(m_scroll->verticalScrollBar());
    m_animation->setPropertyName("value");
    m_animation->setDuration(followMillis);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
}

// Returns the id, not the index. The scan stops at the first match from the end, so timed lines
// are expected in ascending order. With times 0, 5000, −1 and 9000 at position 6000, it passes
// 9000 and the untimed −1 and picks 5000.
std::optional<qint64> HardwareLyrics::currentLine(const QList<TrackLine> &lines, qint64 positionMillis)
{
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const TrackLine &line = lines.at(i);
        if (line.time >= 0 && line.time <= positionMillis)
            return line.id;
    }
    return std::nullopt;
}

// Ids must be unique within the lines: with a duplicate, only the first label would be found and
// styled. Returns null for an unknown id.
QLabel *HardwareLyrics::labelOf(qint64 id) const
{
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        if (m_lines.at(i).id == id)
            return m_labels.at(i);
    }
    return nullptr;
}

void HardwareLyrics::setLines(const QList<TrackLine> &lines)
{
    // A glide still running would head for a target computed from the old lines.
    m_animation->stop();
    // Deleting a label also takes it out of the layout, so the insert positions below can start
    // again from 0.
    for (QLabel *label : std::as_const(m_labels))
        delete label;
    m_labels.clear();
    m_lines = lines;
    int at = 0;
    for (const TrackLine &line : std::as_const(m_lines)) {
        auto *label = new QLabel(m_column);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
        label->setText(line.text);
        m_layout->insertWidget(at++, label);
        m_labels.append(label);
    }
    // The stored position is applied to the new lines. If the current id stays the same, say 4 and
    // 4, its label is still a new one, so follow gets no previous line and jumps; from 4 to 7 it
    // may glide.
    const std::optional<qint64> previous = m_current;
    m_current = currentLine(m_lines, m_position);
    for (const TrackLine &line : std::as_const(m_lines))
        style(line.id);
    if (isVisible())
        follow(previous == m_current ? std::nullopt : previous);
    else
        m_followPending = true;
}

void HardwareLyrics::setPosition(qint64 positionMillis)
{
    m_position = positionMillis;
    const std::optional<qint64> previous = m_current;
    m_current = currentLine(m_lines, m_position);
    // Position updates within one line end here, so they neither restyle anything nor pull back a
    // reader who has scrolled away.
    if (previous == m_current)
        return;
    // Only the emphasis moves, and with it every line's ink when a current
    // line appears or goes.
    if (!previous || !m_current) {
        for (const TrackLine &line : std::as_const(m_lines))
            style(line.id);
    } else {
        style(*previous);
        style(*m_current);
    }
    if (isVisible())
        follow(previous);
    else
        m_followPending = true;
}

void HardwareLyrics::style(qint64 id)
{
    QLabel *label = labelOf(id);
    if (!label)
        return;
    // An empty m_current equals no id, so without a current line every label is regular, and the
    // test for a missing current line below gives it full ink.
    const bool current = m_current == id;
    label->setFont(LookKit::font(18, current ? QFont::DemiBold : QFont::Normal));
    setColor(label, Hardware::withOpacity(m_ink, !m_current || current ? 1.0 : 0.6));
    // The "currentLyric" identifier moves with the emphasis, so the line that loses it must be
    // restyled as well, or two labels would carry it.
    Accessibility::setIdentifier(label, current ? QStringLiteral("currentLyric") : QStringLiteral("lyric-%1").arg(id));
}

void HardwareLyrics::setInk(const QColor &ink)
{
    m_ink = ink;
    for (const TrackLine &line : std::as_const(m_lines))
        style(line.id);
    // The source's name has its own opacity and is not covered by style().
    setColor(m_attribution, Hardware::withOpacity(m_ink, 0.5));
}

void HardwareLyrics::setSource(const std::optional<TrackLyricsSource> &source, const KeyValueStore *settings)
{
    if (!source) {
        // Cleared along with hiding the label, so no earlier track's address is kept.
        m_link = QUrl();
        m_attribution->hide();
        return;
    }
    m_link = source->url(settings);
    m_attribution->setText(serviceName(source->kind()));
    Accessibility::describe(m_attribution, QStringLiteral("lyricsSource"), serviceName(source->kind()));
    // The colour is applied here as well as in setInk, since a source may arrive without any
    // change of ink.
    setColor(m_attribution, Hardware::withOpacity(m_ink, 0.5));
    m_attribution->show();
}

bool HardwareLyrics::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_attribution && event->type() == QEvent::MouseButtonRelease) {
        // Other schemes are ignored, and an empty opener is checked for because calling an empty
        // std::function throws. The release is consumed whether or not a page opens.
        const QString scheme = m_link.scheme().toLower();
        if (m_link.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && m_open)
            m_open(m_link);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void HardwareLyrics::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Straight to the current line on the first show and after a change
    // while not seen; else the lyrics stay where the reader left them.
    if (std::exchange(m_followPending, false))
        follow(std::nullopt);
}

void HardwareLyrics::hideEvent(QHideEvent *event)
{
    // No animation runs while the panel is not seen: a follow cut short
    // ends at the next show.
    if (m_animation->state() == QAbstractAnimation::Running) {
        m_animation->stop();
        m_followPending = true;
    }
    QWidget::hideEvent(event);
}

// Scrolls to the current line: at once when `previous` is empty, otherwise with the animation
// unless Reduce Motion is on.
void HardwareLyrics::follow(std::optional<qint64> previous)
{
    if (!m_current)
        return;
    QLabel *label = labelOf(*m_current);
    if (!label)
        return;
    // New or restyled labels would otherwise be laid out only later in the event loop; the column
    // is sized now because the label's place and the bar's range are read next.
    m_column->adjustSize();
    QScrollBar *bar = m_scroll->verticalScrollBar();
    // Lines up the middle of the label with the middle of the viewport. A label at y 400, 40 high,
    // in a viewport of 200 gives 420 − 100 = 320; one near the top gives a negative number, which
    // is clamped to the bar's minimum.
    const int target = std::clamp(label->y() + label->height() / 2 - m_scroll->viewport()->height() / 2, bar->minimum(),
        bar->maximum());
    // Needed before the jump as well: a running animation would overwrite the value at its next
    // step.
    m_animation->stop();
    if (!previous || ReduceMotion::isOn()) {
        bar->setValue(target);
        return;
    }
    // Starts from where the bar is now, so a glide interrupted halfway goes on without a jump.
    m_animation->setStartValue(bar->value());
    m_animation->setEndValue(target);
    m_animation->start();
}

TrackLyricsPlaceholder::TrackLyricsPlaceholder(QWidget *parent)
    : QWidget(parent), m_spinner(new Spinner(Spinner::Size::Small, this)), m_notice(new QLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addStretch(1);
    layout->addWidget(m_spinner, 0, Qt::AlignHCenter);
    // The whole width, so the notice wraps only when that is too narrow.
    layout->addWidget(m_notice);
    layout->addStretch(1);
    m_notice->setObjectName(QStringLiteral("lyricsNotice"));
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setAlignment(Qt::AlignCenter);
    m_notice->setWordWrap(true);
    m_notice->setFont(ControllerType::caption());
    m_notice->setText(QStringLiteral("Lyrics not available for this song."));
    // The note is read back from the label, so the text must be set first.
    Accessibility::setNote(m_notice, m_notice->text());
    setColor(m_notice, Hardware::ink(0.55));
    setState(TrackLyricsState::idle);
}

void TrackLyricsPlaceholder::setState(TrackLyricsState state)
{
    // Any state other than loading shows the notice, including the idle state set by the
    // constructor.
    const bool loading = state == TrackLyricsState::loading;
    m_spinner->setVisible(loading);
    m_notice->setVisible(!loading);
}
