/*
 * Builds the track area of the controller: artwork beside a column of title, artist, source and
 * like button, with either the lyrics panel or the session's note below. Watched signals from the
 * session, the notes and the view lead to one refresh(), which reads the current state afresh and
 * pushes it into the widgets. Lyric lines and playback position bypass that path and go straight
 * to the lines widget. The artist and like widgets are replaced when the track's identity changes,
 * while the rest are created once and updated. Each refresh ends by measuring how much height is
 * left for the note.
 */
#include "Controller/TrackHeader.h"

#include "Controller/ControllerView.h"
#include "Controller/HardwareLyrics.h"
#include "LookKit/Accessibility.h"
#include "LookKit/FocusKeeper.h"
#include "LookKit/ClampedLabel.h"
#include "LookKit/Hardware.h"
#include "LookKit/LookKit.h"
#include "LookKit/PlainButton.h"
#include "Platform/Icons.h"
#include "Platform/LookBasics.h"
#include "Platform/RefreshCoalescer.h"
#include "Session/HouseSession.h"
#include "TrackNotes/TrackNotes.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {
// The artwork button's face: the decoded picture, or the placeholder.
class ArtworkFace : public PlainButton {
public:
    using PlainButton::PlainButton;
    // Starts from a null image, so missing bytes or a failed decode drop the previous picture and
    // bring back the placeholder.
    void setPicture(const std::optional<QByteArray> &bytes)
    {
        QImage image;
        if (bytes)
            image.loadFromData(*bytes);
        m_image = image;
        update();
    }
    bool hasImage() const { return !m_image.isNull(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 8, 8);
        painter.setClipPath(clip);
        if (!m_image.isNull()) {
            // Fills the face without distortion, and the rounded clip trims the overflow. On the
            // 88 by 100 face a 200 by 100 picture keeps its size and starts at x = (88 - 200) / 2
            // = -56, losing 56 pixels on each side.
            const QSize scaled = m_image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
            const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
            painter.drawImage(target, m_image);
            return;
        }
        painter.fillRect(rect(), Hardware::chassis());
        const QIcon note = Icons::symbol(QStringLiteral("music.note"), Hardware::ink(0.5), 24);
        // The margins leave a centred square of 28 by 28 on the 88 by 100 face, so they have to
        // change along with the fixed size.
        note.paint(&painter, QRect(QPoint(0, 0), size()).adjusted(30, 36, -30, -36));
    }

private:
    QImage m_image;
};
} // namespace

// The view is held by reference and used by later callbacks, so it must outlive the header.
TrackHeader::TrackHeader(ControllerView &view, QWidget *parent) : QWidget(parent), m_view(view)
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    m_row = row;
    auto *artwork = new ArtworkFace(this);
    artwork->setFixedSize(88, 100);
    artwork->setAction([this] { m_view.setShowLyrics(!m_view.showLyrics()); });
    m_artwork = artwork;
    row->addWidget(artwork, 0, Qt::AlignVCenter);

    m_column = new QVBoxLayout;
    m_column->setSpacing(5);
    m_title = new ClampedLabel(LookKit::font(15, QFont::DemiBold), Hardware::ink(), 3, this);
    m_title->setObjectName(QStringLiteral("trackTitle"));
    m_column->addWidget(m_title);
    m_source = new ClampedLabel(LookKit::font(10), Hardware::ink(0.5), 1, this);
    m_source->setObjectName(QStringLiteral("trackSource"));
    m_column->addWidget(m_source);
    // The stretch stays the last item of the column. rebuildTrackParts() counts on that when it
    // inserts the like button just before it.
    m_column->addStretch();
    row->addLayout(m_column, 1);
    stack->addLayout(row);

    // The lyrics panel.
    m_lyrics = new QWidget(this);
    m_lyrics->setObjectName(QStringLiteral("trackLyrics"));
    m_lyrics->setMinimumHeight(100);
    m_lyrics->setMaximumHeight(150);
    auto *lyrics = new QVBoxLayout(m_lyrics);
    lyrics->setContentsMargins(0, 0, 0, 0);
    lyrics->setSpacing(8);
    auto *lyricsHead = new QHBoxLayout;
    auto *lyricsTitle = new QLabel(QStringLiteral("Lyrics"), m_lyrics);
    lyricsTitle->setFont(LookKit::font(11, QFont::DemiBold));
    lyricsHead->addWidget(lyricsTitle);
    lyricsHead->addStretch();
    auto *close = new PlainButton(m_lyrics);
    close->setSymbol(QStringLiteral("xmark"), LookKit::symbolSize(11));
    close->setFixedSize(28, 28);
    close->setAction([this] { m_view.setShowLyrics(false); });
    Accessibility::describe(close, QStringLiteral("hideLyrics"), QStringLiteral("Hide lyrics"));
    lyricsHead->addWidget(close);
    lyrics->addLayout(lyricsHead);
    m_lines = new HardwareLyrics(m_lyrics);
    m_lines->setInk(Hardware::ink());
    m_placeholder = new TrackLyricsPlaceholder(m_lyrics);
    lyrics->addWidget(m_lines, 1);
    lyrics->addWidget(m_placeholder, 1);
    stack->addWidget(m_lyrics);
    // Closed from the keyboard, the lyrics give the focus to the artwork
    // that opens them.
    FocusKeeper::opens(m_lyrics, artwork);

    // No line limit of its own: only the room the deck leaves cuts it.
    m_note = new ClampedLabel(LookKit::font(12), Hardware::ink(0.55), 100, this);
    m_note->setObjectName(QStringLiteral("sessionNote"));
    m_note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LookBasics::setCutOnPurpose(m_note);
    stack->addWidget(m_note);

    HouseSession &session = m_view.session();
    TrackNotes &notes = m_view.notes();
    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    for (auto signal : {&HouseSession::titleChanged, &HouseSession::artistChanged, &HouseSession::serviceNameChanged,
             &HouseSession::noteChanged, &HouseSession::isBootstrappingChanged, &HouseSession::choosingRoomChanged,
             &HouseSession::isPreviewChanged})
        m_refresh->watch(&session, signal);
    for (auto signal : {&TrackNotes::pictureChanged, &TrackNotes::albumChanged, &TrackNotes::linesChanged,
             &TrackNotes::catalogSongIDChanged, &TrackNotes::lyricsStateChanged})
        m_refresh->watch(&notes, signal);
    m_refresh->watch(&m_view, &ControllerView::showLyricsChanged);
    // The lines are built once per list; the position only restyles.
    connect(&notes, &TrackNotes::linesChanged, this, [this] { m_lines->setLines(m_view.notes().lines()); });
    // Position changes skip refresh(), so playback moving on doesn't decode the artwork or measure
    // the note again.
    connect(&session, &HouseSession::positionMillisChanged, this,
        [this] { m_lines->setPosition(m_view.session().positionMillis()); });
    // Signals report only later changes, and refresh() sets neither the lines nor the position, so
    // both get their first values here.
    m_lines->setLines(notes.lines());
    m_lines->setPosition(session.positionMillis());
    refresh();
}

QString TrackHeader::titleText(const HouseSession &session)
{
    // A known title wins even while the session is still connecting; the two fallbacks apply only
    // without one.
    if (!session.title().isEmpty())
        return session.title();
    if (session.isBootstrapping() || session.choosingRoom())
        return QStringLiteral("Connecting…");
    return QStringLiteral("Nothing playing");
}

QString TrackHeader::sourceText(const HouseSession &session, const TrackNotes &notes)
{
    // The album stands in when the service has no name. If both are empty, refresh() hides the
    // label.
    return session.serviceName().isEmpty() ? notes.album() : session.serviceName();
}

// Volume focus hides the lyrics without touching the view's flag, so they return by themselves
// when the focus ends.
bool TrackHeader::showingLyrics() const { return m_view.showLyrics() && !m_volumeFocus; }

void TrackHeader::setVolumeFocus(bool focus)
{
    if (m_volumeFocus == focus)
        return;
    m_volumeFocus = focus;
    refresh();
}

void TrackHeader::rebuildTrackParts()
{
    HouseSession &session = m_view.session();
    const QString artist = session.artist();
    // The second test compares the widget's presence with the need for one: a name without a
    // widget also triggers a build, even if the text is unchanged.
    if (artist != m_artistText || (!m_artist) != artist.isEmpty()) {
        // Deleting a widget also removes it from its layout, so index 1 is again the place right
        // below the title.
        delete m_artist;
        m_artist = nullptr;
        m_artistText = artist;
        if (!artist.isEmpty()) {
            if (m_view.factories().artistButton) {
                m_artist = m_view.factories().artistButton(artist);
            } else {
                auto *label = new ClampedLabel(LookKit::font(12), Hardware::orange(), 2);
                label->setText(artist);
                m_artist = label;
            }
            // A name already set by the factory is kept; only an unnamed widget gets the default.
            m_artist->setObjectName(m_artist->objectName().isEmpty() ? QStringLiteral("trackArtist") : m_artist->objectName());
            // A long name ends in "…" on its second line.
            LookBasics::setCutOnPurpose(m_artist);
            m_artist->setParent(this);
            m_column->insertWidget(1, m_artist);
        }
    }
    // The like button reloads with every track: rebuilt when the title or artist changes.
    const QString identity = session.title().isEmpty() ? QString() : session.title() + QLatin1Char('\n') + artist;
    // Title and artist are joined by a line break, so a change in either gives a new identity. An
    // empty title gives an empty identity and no button. The second test builds a button that is
    // still absent once a factory is available.
    if (identity != m_likeTitle || (!m_like && !identity.isEmpty() && m_view.factories().likeButton)) {
        delete m_like;
        m_like = nullptr;
        m_likeTitle = identity;
        if (!identity.isEmpty() && m_view.factories().likeButton) {
            m_like = m_view.factories().likeButton(session, m_view.notes());
            m_like->setParent(this);
            // The last index belongs to the stretch. With title, artist, source and stretch the
            // count is 4, so the button goes in at 3, below the source.
            m_column->insertWidget(m_column->count() - 1, m_like);
        }
    }
}

void TrackHeader::refresh()
{
    HouseSession &session = m_view.session();
    TrackNotes &notes = m_view.notes();
    // The cast holds because the constructor stores an ArtworkFace here, and nothing else may be
    // assigned to this field.
    static_cast<ArtworkFace *>(m_artwork)->setPicture(notes.picture());
    Accessibility::describe(m_artwork, QStringLiteral("trackMediaToggle"),
        m_view.showLyrics() ? QStringLiteral("Hide lyrics") : QStringLiteral("Show lyrics"));
    m_title->setText(titleText(session));
    rebuildTrackParts();
    const QString source = sourceText(session, notes);
    m_source->setText(source);
    m_source->setVisible(!source.isEmpty());

    const bool lyrics = showingLyrics();
    m_lyrics->setVisible(lyrics);
    const bool hasLines = !notes.lines().isEmpty();
    m_lines->setVisible(hasLines);
    m_placeholder->setVisible(!hasLines);
    m_lines->setSource(notes.lyricsSource());
    m_placeholder->setState(notes.lyricsState());
    m_note->setText(session.note().value_or(QString()));
    Accessibility::setNote(m_note, session.note().value_or(QString()));
    // Runs after the texts and the column's widgets are set, because the row height it measures
    // depends on them.
    fitNote();
    updateGeometry();
}

void TrackHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new width can wrap the title differently and so change the row's height and the note's
    // share.
    fitNote();
}

bool TrackHeader::event(QEvent *event)
{
    // A part of the row that shows or changes asks for a new layout: the
    // note's room is measured again first.
    if (event->type() == QEvent::LayoutRequest)
        fitNote();
    return QWidget::event(event);
}

// Gives the note what the row leaves of the header's maximum height. Its own changes can cause
// another layout request and so another call, but Qt ignores setters given the same value, so
// repeated calls settle.
void TrackHeader::fitNote()
{
    int room = QWIDGETSIZE_MAX;
    // Without a maximum height, or before the header has a width, there is nothing to measure
    // against and the note stays unlimited.
    if (maximumHeight() < QWIDGETSIZE_MAX && width() > 0) {
        const int row = m_row->hasHeightForWidth() ? m_row->totalHeightForWidth(width()) : m_row->sizeHint().height();
        // With a maximum of 180, a row of 110 and the spacing of 12, the note gets 58. A row of
        // 175 would give -7, which is raised to 0 because a maximum height can't be negative.
        room = std::max(0, maximumHeight() - row - layout()->spacing());
    }
    m_note->setMaximumHeight(room);
    // A note without room for a line takes none, nor the spacing above it,
    // which the track row would otherwise give up (its title squeezed).
    const bool wanted = !showingLyrics() && m_view.session().note().has_value();
    m_note->setVisible(wanted && room >= m_note->oneLineHeight());
}
