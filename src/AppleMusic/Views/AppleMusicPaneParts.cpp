#include "AppleMusic/Views/AppleMusicPaneParts.h"

#include "Controller/Accessibility.h"
#include "Controller/ClampedLabel.h"
#include "Controller/Hardware.h"
#include "Controller/SheetHost.h"
#include "Library/Views/MusicBrowserControls.h"
#include "Platform/Icons.h"
#include "Platform/Tasks.h"
#include "Session/HouseSession.h"

#include <QDesktopServices>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace AppleMusicPaneParts {

QLabel *secondaryText(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, musicSecondaryInk());
    label->setPalette(palette);
    return label;
}

void presentSheet(const MusicEnvironment &environment,
    const std::function<QWidget *(const MusicEnvironment &)> &makePage, std::function<void()> onClosed)
{
    SheetHost *host = environment.sheetHost;
    if (!host)
        return;
    MusicEnvironment sheet = environment;
    sheet.openMusicDestination = nullptr;
    sheet.openMusicController = nullptr;
    sheet.dismiss = [host = QPointer(host)] {
        if (host)
            host->dismiss();
    };
    host->present(makePage(sheet), std::move(onClosed));
}

bool openExternal(const QUrl &url)
{
    if (!url.isValid() || url.scheme() != QLatin1String("https"))
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace AppleMusicPaneParts

// --- Artwork ---------------------------------------------------------------------

PaneArtwork::PaneArtwork(int side, qreal cornerRadius, const QString &placeholder, QWidget *parent)
    : ArtworkView(QSize(side, side), cornerRadius, parent), m_cornerRadius(cornerRadius), m_symbol(placeholder)
{
    setPlaceholderSymbol(placeholder);
    Accessibility::setHidden(this, true);
}

void PaneArtwork::paintEvent(QPaintEvent *event)
{
    if (hasImage()) {
        ArtworkView::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    painter.fillPath(frame, Hardware::orange(0.08));
    Icons::paint(painter, rect(), m_symbol, Hardware::orange(), std::round(std::min(width(), height()) * 0.4));
}

// --- Glyph -------------------------------------------------------------------------

PaneGlyph::PaneGlyph(const QString &symbol, qreal points, const QColor &tint, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_points(points), m_tint(tint)
{
    setFixedSize(int(std::ceil(points)) + 4, int(std::ceil(points)) + 4);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    Accessibility::setHidden(this, true);
}

void PaneGlyph::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    Icons::paint(painter, rect(), m_symbol, m_tint, m_points);
}

// --- Content button ----------------------------------------------------------------

ContentButton::ContentButton(QWidget *face, QWidget *parent) : QAbstractButton(parent), m_face(face)
{
    setCursor(Qt::PointingHandCursor);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_face) {
        m_face->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(m_face);
    }
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
    auto dim = [this] {
        if (!m_face)
            return update();
        if (isDown()) {
            auto *effect = new QGraphicsOpacityEffect(m_face);
            effect->setOpacity(0.55);
            m_face->setGraphicsEffect(effect);
        } else {
            m_face->setGraphicsEffect(nullptr);
        }
    };
    connect(this, &QAbstractButton::pressed, this, dim);
    connect(this, &QAbstractButton::released, this, dim);
}

QSize ContentButton::sizeHint() const
{
    return m_face ? m_face->sizeHint() : QSize(44, 44);
}

QSize ContentButton::minimumSizeHint() const
{
    return m_face ? m_face->minimumSizeHint() : QSize(44, 44);
}

bool ContentButton::hasHeightForWidth() const
{
    return m_face && m_face->hasHeightForWidth();
}

int ContentButton::heightForWidth(int width) const
{
    return m_face ? m_face->heightForWidth(width) : -1;
}

void ContentButton::paintEvent(QPaintEvent *)
{
    if (hasFocus()) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Hardware::orange(0.5), 1.5));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
}

// --- Play on Sonos ------------------------------------------------------------------

namespace {

// The "play.fill" face of a bare play button.
class PlaySymbolFace : public QWidget {
public:
    explicit PlaySymbolFace(QWidget *parent = nullptr) : QWidget(parent) { setFixedSize(44, 44); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        Icons::paint(painter, rect(), QStringLiteral("play.fill"), isEnabled() ? Hardware::orange() : Hardware::ink(0.3),
            16);
    }
};

} // namespace

AppleMusicPlayControl::AppleMusicPlayControl(const MusicEnvironment &environment, const AppleSonosIdentity &identity,
    AppleMusicAction action, QWidget *face, QWidget *parent)
    : ContentButton(face ? face : new PlaySymbolFace, parent),
      m_session(environment.session),
      m_identity(identity),
      m_musicAction(action)
{
    setAction([session = m_session, identity, action] {
        // Holds only the session: the play runs to its end whatever
        // becomes of the button.
        startDetached([session, identity, action](CancelToken) -> QCoro::Task<void> {
            if (session)
                co_await session->playAppleMusic(identity, action);
        });
    });
    if (m_session)
        connect(m_session, &HouseSession::musicQueueBusyChanged, this, &AppleMusicPlayControl::refreshEnabled);
    refreshEnabled();
}

void AppleMusicPlayControl::refreshEnabled()
{
    setEnabled(m_session && !m_session->musicQueueBusy());
}

// --- More menu ----------------------------------------------------------------------

AppleMusicMoreControl::AppleMusicMoreControl(const MusicEnvironment &environment, const AppleSonosIdentity &identity,
    bool allowsShuffle, QWidget *parent)
    : QAbstractButton(parent), m_session(environment.session), m_identity(identity), m_allowsShuffle(allowsShuffle)
{
    setFixedSize(44, 44);
    setCursor(Qt::PointingHandCursor);
    Accessibility::setLabel(this, QStringLiteral("More options for ") + identity.title);
    connect(this, &QAbstractButton::clicked, this, &AppleMusicMoreControl::showMenu);
    if (m_session)
        connect(m_session, &HouseSession::musicQueueBusyChanged, this, &AppleMusicMoreControl::refreshEnabled);
    refreshEnabled();
}

QStringList AppleMusicMoreControl::entries() const
{
    if (m_identity.kind == QLatin1String("station"))
        return {};
    QStringList entries;
    if (m_allowsShuffle)
        entries.append(QStringLiteral("Shuffle"));
    entries << QStringLiteral("Play Next") << QStringLiteral("Add to Queue");
    return entries;
}

void AppleMusicMoreControl::showMenu()
{
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const QString &entry : entries()) {
        const AppleMusicAction action = entry == QLatin1String("Shuffle") ? AppleMusicAction::shuffle
            : entry == QLatin1String("Play Next")                        ? AppleMusicAction::next
                                                                         : AppleMusicAction::append;
        connect(menu->addAction(entry), &QAction::triggered, this,
            [session = m_session, identity = m_identity, action] {
                startDetached([session, identity, action](CancelToken) -> QCoro::Task<void> {
                    if (session)
                        co_await session->playAppleMusic(identity, action);
                });
            });
    }
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(mapToGlobal(QPoint(0, height())));
}

void AppleMusicMoreControl::refreshEnabled()
{
    setEnabled(m_session && !m_session->musicQueueBusy());
}

void AppleMusicMoreControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    Icons::paint(painter, rect(), QStringLiteral("ellipsis"), isEnabled() ? Hardware::ink(0.7) : Hardware::ink(0.3), 16);
}
