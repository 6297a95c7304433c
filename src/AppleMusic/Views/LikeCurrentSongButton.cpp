/*
 * Shows whether the current song is a favourite and turns clicks into changes on an
 * AppleMusicSongFavorite. Track data comes in through setTrack(), which redraws at once and then
 * starts a load if the view is on screen; the model's change signals lead back to refresh(), which
 * derives the whole appearance from the model and the stored track. following() adds a second
 * coalescer that feeds setTrack() from the session and the track notes. Loads are tied to a key
 * made of the track data, while a toggle runs detached from the view.
 */
#include "AppleMusic/Views/LikeCurrentSongButton.h"

#include "LookKit/Accessibility.h"
#include "LookKit/Hardware.h"
#include "LookKit/KitButton.h"
#include "LookKit/LookKit.h"
#include "LookKit/ScreenPresence.h"
#include "LookKit/Spinner.h"
#include "Platform/Icons.h"
#include "Platform/RefreshCoalescer.h"
#include "Session/HouseSession.h"
#include "TrackNotes/TrackNotes.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr int padding = 10;
constexpr int spacing = 6;
constexpr int faceHeight = 30;

// The capsule: the heart (or a small spinner while busy) and the text.
class LikeFace : public KitButton {
public:
    explicit LikeFace(QWidget *parent) : KitButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFont(LookKit::font(11, QFont::Medium));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_spinner = new Spinner(Spinner::Size::Small, this);
        // The spinner lies over the button; without this it would swallow clicks made on it.
        m_spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_spinner->hide();
    }

    // Takes both states together so that spinner, text and heart change in one step. The text
    // alters the wanted width, hence updateGeometry() along with the repaint.
    void present(bool busy, bool liked)
    {
        m_busy = busy;
        m_liked = liked;
        m_spinner->setVisible(busy);
        setText(liked ? QStringLiteral("Liked") : QStringLiteral("Like this song"));
        updateGeometry();
        placeSpinner();
        update();
    }
    bool busy() const { return m_busy; }
    QColor tint() const { return m_liked ? Hardware::orange() : Hardware::ink(0.65); }

    // Adds up the same parts that paintEvent() lays out. With a glyph side of 16 and a text 80
    // wide, the width is 10 + 16 + 6 + 80 + 10 = 122; the height is 30 unless the font needs more.
    QSize sizeHint() const override
    {
        const int text = fontMetrics().horizontalAdvance(text_());
        return QSize(padding + glyphSide() + spacing + text + padding, qMax(faceHeight, fontMetrics().height()));
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QAbstractButton::resizeEvent(event);
        placeSpinner();
    }
    // Clicks count inside the capsule only, not in the corners of the rectangle. At a height of 30
    // the radius is 15, so the point (1, 1), about 20 away from the arc's centre at (15, 15), is
    // outside.
    bool hitButton(const QPoint &pos) const override
    {
        QPainterPath capsule;
        const QRectF frame = rect();
        capsule.addRoundedRect(frame, frame.height() / 2, frame.height() / 2);
        return capsule.contains(pos);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled())
            painter.setOpacity(0.5);
        else if (isDown())
            painter.setOpacity(0.55);
        const QRectF frame = rect();
        painter.setPen(Qt::NoPen);
        painter.setBrush(Hardware::chassis());
        painter.drawRoundedRect(frame, frame.height() / 2, frame.height() / 2);
        const QColor color = tint();
        // Centred vertically: a glyph of 16 in a height of 30 starts at 7. While busy the place
        // stays empty for the spinner, which is a child widget and paints itself.
        const QRectF glyph(padding, (height() - glyphSide()) / 2.0, glyphSide(), glyphSide());
        if (!m_busy)
            Icons::paint(painter, glyph, m_liked ? QStringLiteral("heart.fill") : QStringLiteral("heart"), color,
                glyphSide());
        painter.setPen(color);
        painter.setFont(font());
        // QRectF::right() is x plus width, so with a glyph side of 16 the text starts at 26 + 6 =
        // 32. In a button 122 wide that leaves 80, just the text width sizeHint() counted.
        const QRectF words(glyph.right() + spacing, 0, width() - glyph.right() - spacing - padding, height());
        LookKit::paintText(painter, this, words, Qt::AlignVCenter | Qt::AlignLeft, text_());
    }

private:
    QString text_() const { return text(); }
    // The larger of heart and spinner, so the text does not shift when one takes the place of the
    // other.
    int glyphSide() const { return qMax(int(LookKit::symbolSize(11)), m_spinner->sizeHint().width()); }
    void placeSpinner()
    {
        const QSize side = m_spinner->sizeHint();
        m_spinner->setGeometry(padding + (glyphSide() - side.width()) / 2, (height() - side.height()) / 2,
            side.width(), side.height());
    }

    Spinner *m_spinner;
    bool m_busy = false;
    bool m_liked = false;
};

} // namespace

LikeCurrentSongButton::LikeCurrentSongButton(AppleMusicSongFavorite::Operations operations, QWidget *parent)
    : QWidget(parent), m_favorite(new AppleMusicSongFavorite(std::move(operations), this))
{
    // Loads once on screen, then on every change of its key.
    m_presence = new ScreenPresence(this);
    // load() does nothing off screen, so a track set while hidden gets its rating read when the
    // view appears.
    connect(m_presence, &ScreenPresence::appeared, this, &LikeCurrentSongButton::load);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_button = new LikeFace(this);
    Accessibility::setIdentifier(m_button, QStringLiteral("likeCurrentSong"));
    connect(m_button, &QAbstractButton::clicked, this, &LikeCurrentSongButton::toggle);
    column->addWidget(m_button, 0, Qt::AlignLeft);

    m_status = new QLabel(this);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_status->setFont(LookKit::font(10));
    QPalette secondary = m_status->palette();
    secondary.setColor(QPalette::WindowText, Hardware::ink(0.55));
    m_status->setPalette(secondary);
    // The note wraps in the width it is given instead of widening the header.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    Accessibility::setIdentifier(m_status, QStringLiteral("songFavoriteStatus"));
    m_status->hide();
    column->addWidget(m_status);

    // One refresh() serves all four signals, because it reads the model's complete state and does
    // not care which part changed.
    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    m_refresh->watch(m_favorite, &AppleMusicSongFavorite::isFavoriteChanged);
    m_refresh->watch(m_favorite, &AppleMusicSongFavorite::isLoadingChanged);
    m_refresh->watch(m_favorite, &AppleMusicSongFavorite::isSavingChanged);
    m_refresh->watch(m_favorite, &AppleMusicSongFavorite::noteChanged);
    // No signal has come yet, so the first look is set by hand.
    refresh();
}

LikeCurrentSongButton *LikeCurrentSongButton::following(HouseSession &session, TrackNotes &notes,
    AppleMusicSongFavorite::Operations operations, QWidget *parent)
{
    auto *button = new LikeCurrentSongButton(std::move(operations), parent);
    const QPointer<HouseSession> watchedSession(&session);
    const QPointer<TrackNotes> watchedNotes(&notes);
    // The coalescer is a child of the button, which is why its callback can hold the button by
    // plain pointer; session and notes live elsewhere and are guarded.
    auto *follow = new RefreshCoalescer(
        [button, watchedSession, watchedNotes] {
            if (!watchedSession || !watchedNotes)
                return;
            button->setTrack(watchedNotes->catalogSongID(),
                watchedSession->title() + QLatin1Char('\n') + watchedSession->artist(), watchedSession->isPreview());
        },
        button);
    follow->watch(&session, &HouseSession::titleChanged);
    follow->watch(&session, &HouseSession::artistChanged);
    follow->watch(&session, &HouseSession::isPreviewChanged);
    follow->watch(&notes, &TrackNotes::catalogSongIDChanged);
    // The signals report later changes only; the present values are handed over here.
    button->setTrack(notes.catalogSongID(), session.title() + QLatin1Char('\n') + session.artist(), session.isPreview());
    return button;
}

// For the title "Night Window", the artist "Juniper Vale", the id "123" and no preview, the key is
// those three and "false", each on its own line. An absent id leaves its line empty, so the id's
// arrival changes the key.
QString LikeCurrentSongButton::loadKey() const
{
    return m_trackIdentity + QLatin1Char('\n') + m_songID.value_or(QString()) + QLatin1Char('\n')
        + (m_preview ? QStringLiteral("true") : QStringLiteral("false"));
}

// The fields are stored first because refresh() and load() both read them. refresh() is needed
// even when load() returns early: the enabled state and the tooltip depend on the new id and
// preview flag.
void LikeCurrentSongButton::setTrack(std::optional<QString> songID, QString trackIdentity, bool preview)
{
    m_songID = std::move(songID);
    m_trackIdentity = std::move(trackIdentity);
    m_preview = preview;
    refresh();
    load();
}

void LikeCurrentSongButton::load()
{
    if (!m_presence->isPresent())
        return;
    // The task carries its own copies of id and preview flag, so it keeps asking about the track
    // it was started for even after setTrack() stores another.
    m_load.run(loadKey(), [favorite = QPointer(m_favorite), songID = m_songID, preview = m_preview](
                              CancelToken cancel) -> QCoro::Task<void> {
        if (favorite)
            co_await favorite->load(songID, preview, cancel);
    });
}

void LikeCurrentSongButton::toggle()
{
    // The id test also guards the dereference of m_songID below.
    if (!m_songID || !m_button->isEnabled())
        return;
    // The change belongs to the model: it goes on if this view goes away
    // first, and the model's generation drops an outcome that came too late.
    startDetached([favorite = QPointer(m_favorite), songID = *m_songID, preview = m_preview](
                      CancelToken) -> QCoro::Task<void> {
        if (favorite)
            co_await favorite->toggle(songID, preview);
    });
}

void LikeCurrentSongButton::refresh()
{
    const bool liked = m_favorite->isFavorite() == true;
    const bool busy = m_favorite->isLoading() || m_favorite->isSaving();
    // The cast holds because the constructor puts a LikeFace into m_button; the header knows just
    // the base class, as LikeFace is local to this source.
    static_cast<LikeFace *>(m_button)->present(busy, liked);
    // Being disabled while busy keeps a second click from starting another change before the first
    // has ended.
    m_button->setEnabled(m_songID && !m_preview && !busy);
    m_button->setAccessibleName(
        liked ? QStringLiteral("Remove from Apple Music Favorites") : QStringLiteral("Like this song in Apple Music"));
    Accessibility::setValue(m_button, liked ? QStringLiteral("Liked") : QString());
    // Preview is tested before the missing id, so a preview without an id is explained as a
    // preview and not as a wait for a match.
    QString help = QStringLiteral("Save to Apple Music Favorites");
    if (m_preview)
        help = QStringLiteral("Favorites are unavailable in preview.");
    else if (!m_songID)
        help = QStringLiteral("Waiting for a matching Apple Music song.");
    m_button->setToolTip(help);
    const std::optional<QString> note = m_favorite->note();
    m_status->setText(note.value_or(QString()));
    Accessibility::setNote(m_status, note.value_or(QString()));
    // Without a note the label is hidden, so the layout gives it no line under the button.
    m_status->setVisible(note.has_value());
    updateGeometry();
}
