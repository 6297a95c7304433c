/*
 * Draws catalogue items as cards with artwork, texts and Sonos controls, and lays them out in a
 * sideways scrolling strip that makes cards just around the part in view. The strip has its full
 * width from the start, so scrolling does not depend on which cards exist. Scrolling, resizing,
 * showing and painting all lead to schedulePlacement(), which folds them into one later
 * placeCards(). That call finds the surrounding page, works out the wanted indexes, drops distant
 * cards and makes the absent ones. Cards are positioned by index, without a layout.
 */
#include "AppleMusic/Views/AppleMusicShelfCard.h"

#include "AppleMusic/Views/AppleCatalogArtwork.h"
#include "AppleMusic/Views/AppleMusicDetailPage.h"
#include "AppleMusic/Views/AppleSonosMoreMenu.h"
#include "AppleMusic/Views/AppleSonosPlayButton.h"
#include "BrowserKit/MusicBrowserControls.h"
#include "LookKit/Accessibility.h"
#include "LookKit/ClampedLabel.h"
#include "LookKit/FocusRing.h"
#include "LookKit/Hardware.h"
#include "LookKit/LookKit.h"
#include "Platform/Icons.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Used for the strip's width and for the step between cards; the two must agree or the last card
// would miss the strip's end.
constexpr int cardSpacing = 16;

// The face of a card's play button: a white "play.fill" on a dark circle.
class PlayBadge : public QWidget {
public:
    explicit PlayBadge(QWidget *parent) : QWidget(parent) { setFixedSize(44, 44); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.7f));
        painter.drawEllipse(rect());
        // A disabled button dims the glyph alone; the circle keeps its strength.
        const qreal dim = isEnabled() ? 1.0 : 0.4;
        Icons::paint(painter, rect(), QStringLiteral("play.fill"), QColor::fromRgbF(1, 1, 1, float(dim)),
            LookKit::symbolSize(16));
    }
};

} // namespace

// Artwork and texts are two separate buttons that run the same browse function, which may be
// empty. Artists get neither the play button nor the menu, so m_play and m_more are set for the
// other kinds alone.
AppleMusicShelfCard::AppleMusicShelfCard(const MusicEnvironment &environment, const AppleCatalogItem &item, qreal size,
    bool showsArtist, std::function<void()> browse, QWidget *parent)
    : QWidget(parent), m_item(item)
{
    setObjectName(QStringLiteral("shelfCard-") + item.id());
    const int side = int(std::lround(size));
    setFixedWidth(side);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);

    // The artwork, with the play button over its bottom trailing corner.
    auto *artworkLayer = new QWidget(this);
    artworkLayer->setFixedSize(side, side);
    m_browse = appleMusicFaceButton(new AppleCatalogArtwork(item, size), artworkLayer);
    // The artwork is the card's shape: it fills the button, the ring goes round it.
    m_browse->setContentsMargins(0, 0, 0, 0);
    m_browse->setGeometry(0, 0, side, side);
    Accessibility::describe(m_browse, QStringLiteral("shelfCardBrowse"), QStringLiteral("Browse ") + item.name);
    connect(m_browse, &QAbstractButton::clicked, this, [browse] {
        if (browse)
            browse();
    });
    const bool artist = item.kind == AppleCatalogItem::Kind::artist;
    if (!artist) {
        m_play = new AppleSonosPlayButton(environment, item.sonosIdentity(), AppleMusicAction::play,
            [](QWidget *parent) { return new PlayBadge(parent); }, artworkLayer);
        // The badge is the button's shape.
        m_play->setContentsMargins(0, 0, 0, 0);
        // Leaves 8 to the right and below: on a side of 160 the badge starts at 160 - 8 - 44 = 108
        // and ends at 152. It is created after the browse button and so lies above it and gets the
        // clicks there.
        m_play->setGeometry(side - 8 - 44, side - 8 - 44, 44, 44);
        Accessibility::describe(
            m_play, QStringLiteral("shelfCardPlay"), QStringLiteral("Play ") + item.name + QStringLiteral(" on Sonos"));
    }
    stack->addWidget(artworkLayer);

    // The texts, and the menu beside them.
    auto *textRow = new QHBoxLayout;
    textRow->setContentsMargins(0, 0, 0, 0);
    textRow->setSpacing(0);
    auto *texts = new QWidget;
    texts->setMinimumHeight(44);
    auto *lines = new QVBoxLayout(texts);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    lines->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    auto *name = new ClampedLabel(ControllerType::label(), Hardware::ink(), 2, texts);
    name->setObjectName(QStringLiteral("shelfCardName"));
    name->setText(item.name);
    lines->addWidget(name);
    if (showsArtistLine(item, showsArtist)) {
        m_artist = new ClampedLabel(ControllerType::caption(), musicSecondaryInk(), 1, texts);
        m_artist->setObjectName(QStringLiteral("shelfCardArtist"));
        m_artist->setText(item.artist);
        lines->addWidget(m_artist);
    }
    lines->addStretch(1);
    m_open = appleMusicFaceButton(texts, this);
    m_open->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    Accessibility::describe(m_open, QStringLiteral("shelfCardOpen"), QStringLiteral("Open ") + item.name);
    connect(m_open, &QAbstractButton::clicked, this, [browse] {
        if (browse)
            browse();
    });
    textRow->addWidget(m_open, 1, Qt::AlignTop);
    if (!artist) {
        m_more = new AppleSonosMoreMenu(
            environment, item.sonosIdentity(), item.kind != AppleCatalogItem::Kind::station, this);
        textRow->addWidget(m_more, 0, Qt::AlignTop);
    }
    stack->addLayout(textRow);
    stack->addStretch(1);
}

// Leaves the line out where it would be blank or just name Apple Music, and for every station,
// whatever the shelf asks for.
bool AppleMusicShelfCard::showsArtistLine(const AppleCatalogItem &item, bool showsArtist)
{
    return showsArtist && !item.artist.isEmpty() && item.artist != QLatin1String("Apple Music")
        && item.kind != AppleCatalogItem::Kind::station;
}

// The height that a card needs at most: artwork, a gap of 8, two name lines and an artist line
// with the focus ring's padding. It is reserved for all cards, so short names do not make a shelf
// uneven. With line spacings of 20 and 16 and a padding of 4, the texts take 40 + 4 + 16 + 8 = 68,
// and a card of size 160 is 236 high.
int AppleMusicShelfCard::fullHeight(qreal size)
{
    const QFontMetrics label(ControllerType::label());
    const QFontMetrics caption(ControllerType::caption());
    const int texts = std::max(44, 2 * label.lineSpacing() + 4 + caption.lineSpacing() + 2 * FocusRing::padding);
    return int(std::lround(size)) + 8 + texts;
}

// --- Shelf ----------------------------------------------------------------------

AppleMusicShelf::AppleMusicShelf(const MusicEnvironment &environment, const QList<AppleCatalogItem> &items,
    qreal cardSize, bool showsArtist, Browse browse, QWidget *parent)
    : ScrollView(parent),
      m_environment(environment),
      m_items(items),
      m_size(cardSize),
      m_showsArtist(showsArtist),
      m_browse(std::move(browse))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The strip keeps the size set below; resized to the viewport, it would have nothing to
    // scroll.
    setWidgetResizable(false);
    viewport()->setAutoFillBackground(false);
    m_strip = new QWidget;
    m_strip->setAutoFillBackground(false);
    const int side = int(std::lround(cardSize));
    const int count = int(items.size());
    // Three cards with a side of 160 need 480 + 2 * 16 = 512. The test for zero keeps an empty
    // shelf from getting a width of -16.
    const int width = count == 0 ? 0 : count * side + (count - 1) * cardSpacing;
    const int height = AppleMusicShelfCard::fullHeight(cardSize);
    m_strip->setFixedSize(width, height);
    m_strip->installEventFilter(this);
    setWidget(m_strip);
    setFixedHeight(height);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { schedulePlacement(); });
}

// Gives the cards that exist now, from left to right, not one for each item. Entries whose card is
// gone are skipped.
QList<AppleMusicShelfCard *> AppleMusicShelf::cards() const
{
    QList<int> indexes = m_cards.keys();
    std::sort(indexes.begin(), indexes.end());
    QList<AppleMusicShelfCard *> result;
    for (int index : indexes)
        if (AppleMusicShelfCard *card = m_cards.value(index))
            result.append(card);
    return result;
}

// Finds the nearest scroll area around the shelf and listens to its vertical bar. It is run at
// each placement because the shelf can be moved to another parent; the old page is disconnected
// first, so it no longer triggers placements.
void AppleMusicShelf::followPage()
{
    QAbstractScrollArea *page = nullptr;
    for (QWidget *ancestor = parentWidget(); ancestor && !page; ancestor = ancestor->parentWidget())
        page = qobject_cast<QAbstractScrollArea *>(ancestor);
    if (page == m_page)
        return;
    if (m_page)
        m_page->verticalScrollBar()->disconnect(this);
    m_page = page;
    if (m_page) {
        connect(m_page->verticalScrollBar(), &QScrollBar::valueChanged, this, &AppleMusicShelf::schedulePlacement);
        connect(m_page->verticalScrollBar(), &QScrollBar::rangeChanged, this, &AppleMusicShelf::schedulePlacement);
    }
}

// Compares both areas in window coordinates, with the page's viewport extended by its own height
// above and below. For a viewport 600 high at the top of the window, a shelf at 1100 counts as
// near and one at 1300 does not. Without a surrounding page the window itself is the measure.
bool AppleMusicShelf::nearView() const
{
    const QWidget *port = m_page ? m_page->viewport() : window();
    const QRect shown(port->mapTo(window(), QPoint(0, 0)), port->size());
    const QRect area(mapTo(window(), QPoint(0, 0)), size());
    return shown.adjusted(0, -shown.height(), 0, shown.height()).intersects(area);
}

void AppleMusicShelf::placeCards()
{
    // Cleared before the early return, since a flag left set while hidden would block every later
    // placement.
    m_scheduled = false;
    // Hidden (its page covered by another), it keeps the cards it has.
    if (!isVisible())
        return;
    followPage();
    // The part of the strip the shelf shows, while it is near view (none
    // when it is far).
    const QRect seen = nearView() ? QRect(horizontalScrollBar()->value(), 0, viewport()->width(), m_strip->height())
                                  : QRect();
    const int side = int(std::lround(m_size));
    const int step = side + cardSpacing;
    // An empty range, which keeps the loop that makes cards from running when the shelf is far
    // away or has no items.
    int first = 0;
    int last = -1;
    if (!seen.isEmpty() && !m_items.isEmpty()) {
        // With a step of 176, a scroll position of 400 and a viewport 600 wide, the view spans 400
        // to 999: 400 / 176 - 1 = 1 and 999 / 176 + 1 = 6, so cards 1 to 6 are made. The bounds
        // keep the indexes inside the list.
        first = std::max(0, seen.left() / step - 1);
        last = std::min(int(m_items.size()) - 1, seen.right() / step + 1);
    }
    // Cards far out of view go; the ones in view (and one either side) come.
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        // One card more on each side is kept than is made, so scrolling back and forth over an
        // edge does not rebuild the same card again and again.
        if (!it.value() || it.key() < first - 1 || it.key() > last + 1) {
            if (it.value())
                it.value()->deleteLater();
            it = m_cards.erase(it);
        } else {
            ++it;
        }
    }
    for (int index = first; index <= last; ++index) {
        if (m_cards.value(index))
            continue;
        const AppleCatalogItem item = m_items.at(index);
        auto *card = new AppleMusicShelfCard(
            m_environment, item, m_size, m_showsArtist,
            [browse = m_browse, item] {
                if (browse)
                    browse(item);
            },
            m_strip);
        card->setGeometry(index * step, 0, side, m_strip->height());
        // A child added to a parent that is already visible stays hidden until it is shown.
        card->show();
        m_cards.insert(index, card);
    }
}

// Any number of requests before the event loop runs again end in one placement. With the shelf as
// the timer's context, the call is dropped if the shelf is destroyed first.
void AppleMusicShelf::schedulePlacement()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] { placeCards(); });
}

bool AppleMusicShelf::eventFilter(QObject *watched, QEvent *event)
{
    // A paint of the strip means part of it came into view (also when the
    // page around the shelf scrolls).
    if (watched == m_strip && event->type() == QEvent::Paint)
        schedulePlacement();
    return QScrollArea::eventFilter(watched, event);
}

void AppleMusicShelf::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    schedulePlacement();
}

// Placement is skipped while the shelf is hidden, so it has to be asked for again here.
void AppleMusicShelf::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    schedulePlacement();
}
