/*
 * Shows Sonos favourites as rows, with a link to the artist, and acts on them through
 * HouseSession. rebuild() makes the widgets when the options change which ones are needed, and
 * ends in refresh(), which updates what can change in place: enabled state, service label and
 * selection. Session signals lead to refresh() through the coalescer. A click goes to activate(),
 * which either calls the pane's selection action or plays the favourite. estimatedHeight() repeats
 * the layout's numbers as plain sums, so a change to the layout in rebuild() has to be made there
 * too.
 */
#include "Library/Views/SonosFavoriteRow.h"

#include "BrowserKit/MusicBrowserControls.h"
#include "Library/SonosBrowseModel.h"
#include "LookKit/Accessibility.h"
#include "LookKit/ArtworkView.h"
#include "LookKit/ClampedLabel.h"
#include "LookKit/FocusRing.h"
#include "LookKit/Hardware.h"
#include "LookKit/LookKit.h"
#include "LookKit/PlainButton.h"
#include "Platform/Icons.h"
#include "Platform/RefreshCoalescer.h"
#include "Session/HouseSession.h"
#include "Session/QuickPicksStore.h"

#include <QHBoxLayout>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {
HouseSession::PlaybackOrder playbackOrder(const SonosFavoriteRowOptions &options)
{
    return options.orderedPlayback ? HouseSession::PlaybackOrder::ordered : HouseSession::PlaybackOrder::roomSettings;
}

// Stands for "no limit" where a line count is required, both in the labels and as the upper bound
// in estimatedHeight().
constexpr int unlimitedLines = 1000;
// The detail line starts under the name: past the row button's room for
// the focus ring, the artwork and the space after it.
constexpr int detailIndent = FocusRing::padding + 44 + 12;
constexpr int selectionIndent = detailIndent + 22 + 12;

QFont systemFont(int size, QFont::Weight weight = QFont::Normal)
{
    return LookKit::font(size, weight);
}

// The service names of the house's music favourites, worked out once per
// favourites list (every row of a pane asks for the same list).
QStringList houseServices(const QList<SonosFavorite> &favorites)
{
    // One cache shared by all rows, without a lock, so it must be used from the GUI thread only.
    // The lists are compared by content, and `filled` makes the first call work the services out
    // even when the favourites are empty and so equal to the initial list.
    static QList<SonosFavorite> lastFavorites;
    static QStringList lastServices;
    static bool filled = false;
    if (!filled || lastFavorites != favorites) {
        lastFavorites = favorites;
        lastServices = SonosBrowseModel::services(favorites);
        filled = true;
    }
    return lastServices;
}

// The selection circle: "checkmark.circle.fill" in orange when selected,
// "circle" in faint ink otherwise.
class SelectionCircle : public QWidget {
public:
    explicit SelectionCircle(QWidget *parent) : QWidget(parent)
    {
        // Square and fixed, so the icon can be painted at the full width; clicks on the circle
        // fall through to the row button.
        const int side = int(LookKit::symbolSize(22));
        setFixedSize(side, side);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setSelected(bool selected)
    {
        m_selected = selected;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        Icons::paint(painter, rect(), m_selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
            m_selected ? Hardware::orange() : Hardware::ink(0.3), width());
    }

private:
    bool m_selected = false;
};

// For what stands inside a button: without this the child would be the target of the mouse press,
// and the button around it might miss the click.
void passThrough(QWidget *widget)
{
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
}

} // namespace

// --- Artist button --------------------------------------------------------------

ArtistBrowseButton::ArtistBrowseButton(const QString &artist, bool underlined, const QFont &font,
    MusicEnvironment environment, QWidget *parent)
    : KitButton(parent), m_environment(std::move(environment))
{
    QFont shown = font;
    shown.setUnderline(underlined);
    setFont(shown);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The name keeps clear of the focus ring around the link (the button's margins).
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_label = new ClampedLabel(shown, Hardware::orange(), 2, this);
    passThrough(m_label);
    layout->addWidget(m_label);
    connect(this, &QAbstractButton::clicked, this, &ArtistBrowseButton::open);
    // Comes last because it writes to m_label, which has to exist by then.
    setArtist(artist);
}

// Sets the name for the eye, for accessibility and for open(), which reads m_artist at the time of
// the click. The hint is announced to the layout because another name may need another width or
// number of lines.
void ArtistBrowseButton::setArtist(const QString &artist)
{
    m_artist = artist;
    m_label->setText(artist);
    Accessibility::describe(this, QStringLiteral("artistBrowse-") + artist, QStringLiteral("Explore ") + artist);
    updateGeometry();
}

void ArtistBrowseButton::setMaxLines(int lines)
{
    m_label->setMaxLines(lines);
    updateGeometry();
}

void ArtistBrowseButton::setChipStyle()
{
    // Nothing sets this back: a link once made a chip stays one.
    m_chip = true;
    FocusRing::setShape(this, FocusRing::Shape::Capsule);
    m_label->setMaxLines(1);
    // 12 either side of the name, the ring's room included.
    layout()->setContentsMargins(12 - FocusRing::padding, 0, 12 - FocusRing::padding, 0);
    updateGeometry();
    update();
}

void ArtistBrowseButton::paintEvent(QPaintEvent *)
{
    // The label draws the name; a chip has a capsule behind it.
    if (!m_chip)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The capsule is inset by 6 at the top and bottom: a chip 44 high gets one 32 high, with ends
    // of radius 16, while the whole 44 stays clickable.
    const QRectF capsule = QRectF(rect()).adjusted(0, 6, 0, -6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Hardware::ink(isDown() ? 0.09 : 0.05));
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
}

void ArtistBrowseButton::open()
{
    // An environment that can navigate takes the destination, and the sheet is the fallback for
    // places without a browser around them.
    if (m_environment.openMusicDestination) {
        m_environment.openMusicDestination(MusicDestination::artist(m_artist));
        return;
    }
    // On the environment's host, else the one this link stands in.
    presentMusicSheet(m_environment, this, [artist = m_artist](const MusicEnvironment &sheet) {
        return sheet.pageFactory().artistPane(artist, std::nullopt, sheet);
    });
}

// --- Favourite row ------------------------------------------------------------------

SonosFavoriteRow::SonosFavoriteRow(MusicEnvironment environment, const SonosFavorite &favorite,
    SonosFavoriteRowOptions options, QWidget *parent)
    : QWidget(parent), m_environment(std::move(environment)), m_favorite(favorite), m_options(std::move(options))
{
    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    if (HouseSession *session = m_environment.session) {
        m_refresh->watch(session, &HouseSession::favoritesChanged);
        m_refresh->watch(session, &HouseSession::musicQueueBusyChanged);
        m_refresh->watch(session->quickPicks(), &QuickPicksStore::idsChanged);
    }
    // Needs m_environment, m_favorite and m_options, which the initialisers have set by now.
    rebuild();
}

void SonosFavoriteRow::setOptions(SonosFavoriteRowOptions options)
{
    // These three options decide which widgets exist and how many lines they may take. The others
    // are read from m_options when needed, so a new selection action that replaces an old one
    // takes effect at the next click without a rebuild.
    const bool sameShape = bool(options.selectionAction) == bool(m_options.selectionAction)
        && options.showsArtistLink == m_options.showsArtistLink && options.expandsDetails == m_options.expandsDetails;
    m_options = std::move(options);
    if (sameShape)
        refresh();
    else
        rebuild();
}

void SonosFavoriteRow::setSelected(bool selected)
{
    if (m_options.isSelected == selected)
        return;
    // The flag is kept in the options, so a later rebuild() still shows the row as selected.
    m_options.isSelected = selected;
    refresh();
}

void SonosFavoriteRow::rebuild()
{
    // The row's own widgets go; the row itself (one per favourite) stays.
    qDeleteAll(findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    // A widget holds one layout at a time, so the old one must go before a new one can be
    // installed. On the first call there is none, and deleting null does nothing.
    delete layout();
    // The widgets behind these pointers have just been deleted, and some are not made again in
    // every mode. refresh() and the accessors take null to mean "absent", so a stale pointer here
    // would be used after its widget is gone.
    m_circle = nullptr;
    m_service = nullptr;
    m_detail = nullptr;
    m_artistLink = nullptr;
    m_detailLine = nullptr;
    m_optionsButton = nullptr;

    const bool selecting = bool(m_options.selectionAction);
    // Applies to the name and to the plain detail text; the service keeps to one line.
    const int lines = m_options.expandsDetails ? unlimitedLines : 2;

    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(12);
    auto *column = new QVBoxLayout;
    column->setSpacing(5);
    outer->addLayout(column, 1);

    m_rowButton = new MusicRowButton(this);
    auto *buttonLayout = new QHBoxLayout(m_rowButton);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->setSpacing(12);
    if (selecting) {
        m_circle = new SelectionCircle(m_rowButton);
        buttonLayout->addWidget(m_circle);
    }
    // The size of 44 and the spacing of 12 above are also written into detailIndent, which lines
    // the detail up under the name.
    auto *artwork = new ArtworkView(QSize(44, 44), 7, m_rowButton);
    artwork->setPlaceholderSymbol(QStringLiteral("music.note"));
    artwork->setUrl(m_favorite.artworkURL());
    passThrough(artwork);
    buttonLayout->addWidget(artwork);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_name = new ClampedLabel(systemFont(14, QFont::Medium), Hardware::ink(), lines, m_rowButton);
    m_name->setText(m_favorite.name);
    passThrough(m_name);
    texts->addWidget(m_name);
    m_service = new ClampedLabel(systemFont(11), musicSecondaryInk(), 1, m_rowButton);
    passThrough(m_service);
    texts->addWidget(m_service);
    buttonLayout->addLayout(texts, 1);
    connect(m_rowButton, &QAbstractButton::clicked, this, &SonosFavoriteRow::activate);
    Accessibility::describe(m_rowButton, m_favorite.name, m_favorite.name);
    Accessibility::setHint(m_rowButton, selecting ? QStringLiteral("Select for ordered playback")
                                                  : QStringLiteral("Play in your selected room"));
    column->addWidget(m_rowButton);

    // The detail line is made only when there is something to show; otherwise m_detailLine,
    // m_detail and m_artistLink stay null.
    if (const std::optional<QString> detail = SonosBrowseModel::displayDetail(m_favorite)) {
        m_detailLine = new QWidget(this);
        auto *line = new QHBoxLayout(m_detailLine);
        const QStringList artists = SonosBrowseModel::artistNames(m_favorite);
        // A favourite without artist names falls back to the plain text even when the pane asks
        // for links.
        const bool link = m_options.showsArtistLink && !artists.isEmpty();
        // A link keeps its ring's room inside its edge: it starts that much
        // sooner, so its name stands under the name above it.
        line->setContentsMargins((selecting ? selectionIndent : detailIndent) - (link ? FocusRing::padding : 0), 0, 0, 0);
        if (link) {
            // The link leads to the first artist, also when the favourite names several.
            m_artistLink = new ArtistBrowseButton(artists.first(), true, systemFont(12), m_environment, m_detailLine);
            // Aligned left with a stretch after it, so that the clickable area ends with the name
            // instead of filling the row.
            line->addWidget(m_artistLink, 0, Qt::AlignLeft);
            line->addStretch(1);
        } else {
            m_detail = new ClampedLabel(systemFont(12), musicSecondaryInk(), lines, m_detailLine);
            m_detail->setText(*detail);
            line->addWidget(m_detail, 1);
        }
        column->addWidget(m_detailLine);
    }

    // Left out while selecting, which gives the texts its 44 and the spacing of 12;
    // estimatedHeight() counts on the same.
    if (!selecting) {
        m_optionsButton = new PlainButton(this);
        m_optionsButton->setSymbol(QStringLiteral("ellipsis"), LookKit::symbolSize(13));
        m_optionsButton->setFixedSize(44, 44);
        m_optionsButton->setAction([this] { showOptions(); });
        Accessibility::setLabel(m_optionsButton, QStringLiteral("Options for ") + m_favorite.name);
        outer->addWidget(m_optionsButton, 0, Qt::AlignVCenter);
    }
    // The new widgets have no service text, busy state or selection yet.
    refresh();
}

int SonosFavoriteRow::estimatedHeight(const SonosFavorite &favorite, const SonosFavoriteRowOptions &options, int width)
{
    // Made once and kept, since a pane may ask for the height of every favourite it lists. The
    // fonts must match those given to the labels in rebuild().
    static const QFontMetrics name(systemFont(14, QFont::Medium));
    static const QFontMetrics service(systemFont(11));
    static const QFontMetrics detail(systemFont(12));
    const bool selecting = bool(options.selectionAction);
    const int maxLines = options.expandsDetails ? unlimitedLines : 2;
    // Average character widths: shaping thousands of texts would cost what
    // the rows not made save.
    const auto lines = [maxLines](const QFontMetrics &metrics, const QString &text, int room) {
        const qsizetype advance = metrics.averageCharWidth() * text.size();
        // Division rounded up, then held between 1 and maxLines. With an average character of 7
        // and room for 200, 40 characters come to 280 and (280 + 199) / 200 gives 2 lines; 90
        // characters would give 4, cut to 2 unless details are expanded. No room at all, or an
        // empty text, counts as one line.
        return int(std::clamp<qsizetype>(room > 0 ? (advance + room - 1) / room : 1, 1, maxLines));
    };
    const int room = FocusRing::padding;
    // Takes off the indent, the ring's room at the right and then either the circle's 34 or the
    // options button with its gap, 56. At width 400 that leaves 288 less twice the ring's padding
    // for a row that plays, and 310 less the same while selecting.
    const int textRoom = width - detailIndent - room - (selecting ? selectionIndent - detailIndent : 44 + 12);
    // The 4 is the spacing between name and service. The service line is counted even where
    // refresh() hides it, so the estimate can come out higher than the row.
    const int texts = lines(name, favorite.name, textRoom) * name.lineSpacing() + 4 + service.lineSpacing();
    // The row button keeps the ring's room around its face.
    int height = std::max(44, texts) + 2 * room;
    if (const std::optional<QString> shown = SonosBrowseModel::displayDetail(favorite)) {
        // The detail line stands outside the row button, so the ring's room at the right is not
        // taken off here.
        const int detailRoom = width - (selecting ? selectionIndent : detailIndent) - (selecting ? 0 : 44 + 12);
        // The 5 is the column's spacing between the row button and the detail line.
        height += 5 + lines(detail, *shown, detailRoom) * detail.lineSpacing();
        // An artist link keeps room for its focus ring around the name.
        if (options.showsArtistLink && !SonosBrowseModel::artistNames(favorite).isEmpty())
            height += 2 * FocusRing::padding;
    }
    return height;
}

// The label is left out when it would tell nothing: the house's favourites all come from one
// service and this one names that same service. With two services, or with no service name on this
// favourite, it is shown.
bool SonosFavoriteRow::showsService() const
{
    const HouseSession *session = m_environment.session;
    const QStringList services = houseServices(session ? session->favorites() : QList<SonosFavorite>());
    if (services.size() != 1)
        return true;
    // Tested before the name is read below, because both the service and its name can be absent.
    const bool named = m_favorite.service && m_favorite.service->name;
    return !named || *m_favorite.service->name != services.first();
}

QString SonosFavoriteRow::serviceText() const
{
    if (m_favorite.service && m_favorite.service->name)
        return *m_favorite.service->name;
    return QStringLiteral("Sonos");
}

QString SonosFavoriteRow::shownService() const
{
    // Asks isHidden() and not isVisible(): a row whose window is not on screen yet is not visible,
    // though its label was never hidden.
    return m_service && !m_service->isHidden() ? m_service->text() : QString();
}

// Brings the existing widgets up to date without making or deleting any, so it is cheap enough for
// each session change. It relies on rebuild() having made the row button and the service label;
// the circle and the options button may be absent.
void SonosFavoriteRow::refresh()
{
    const HouseSession *session = m_environment.session;
    const bool busy = session && session->musicQueueBusy();
    const bool selecting = bool(m_options.selectionAction);
    // While the music queue is busy neither playing nor the menu can be started. The artist link
    // is left alone.
    m_rowButton->setEnabled(!busy);
    if (m_optionsButton)
        m_optionsButton->setEnabled(!busy);
    if (m_circle)
        static_cast<SelectionCircle *>(m_circle)->setSelected(m_options.isSelected);
    const bool service = showsService();
    m_service->setText(service ? serviceText() : QString());
    m_service->setVisible(service);
    // Cleared outside selection mode, so that a plain row is not announced as "Not selected".
    Accessibility::setValue(m_rowButton,
        selecting ? (m_options.isSelected ? QStringLiteral("Selected") : QStringLiteral("Not selected")) : QString());
    // A choice only while choosing (a row that plays is a plain button).
    if (selecting || m_options.isSelected)
        Accessibility::setSelected(m_rowButton, m_options.isSelected);
}

// A selection action replaces playing altogether. The row does not change its own selected state
// here: the owner does that through setSelected() or setOptions(). Without a session a tap on a
// row that plays does nothing.
void SonosFavoriteRow::activate()
{
    if (m_options.selectionAction) {
        m_options.selectionAction();
        return;
    }
    if (HouseSession *session = m_environment.session)
        session->play(m_favorite, playbackOrder(m_options));
}

QMenu *SonosFavoriteRow::buildOptionsMenu()
{
    auto *menu = new QMenu;
    menu->setObjectName(QStringLiteral("favoriteOptionsMenu"));
    // Serves as a heading: it names the service, also where the row hides it, and cannot be
    // chosen.
    QAction *label = menu->addAction(menuSafeText(serviceText()));
    label->setEnabled(false);
    HouseSession *session = m_environment.session;
    // Without a session there is nothing to pin to or play on, so the menu holds the heading
    // alone.
    if (!session)
        return menu;
    QuickPicksStore *picks = session->quickPicks();
    const QString id = m_favorite.id;
    const bool pinned = picks->ids().contains(id);
    QAction *pin = menu->addAction(pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"));
    // Unpinning is possible at any time, pinning only while the store holds fewer than its limit.
    pin->setEnabled(pinned || picks->ids().size() < QuickPicksStore::limit);
    // The menu belongs to the caller and can outlive both the session and the row, so its actions
    // check these pointers when they run.
    const QPointer<HouseSession> guard(session);
    const QPointer<SonosFavoriteRow> row(this);
    // The menu is the context of this and the connections below, so they end with it. `pinned`
    // holds the state the entry's text was made from.
    connect(pin, &QAction::triggered, menu, [guard, row, id, pinned, name = m_favorite.name] {
        if (!guard || !row)
            return;
        // The list may make its rows again as the pins change.
        const QPointer<QWidget> window = row->window();
        // Nothing may use the row after this call, which is why the window was fetched before it
        // and the name was copied into the lambda.
        guard->quickPicks()->toggle(id);
        // Speaks only if the toggle really changed the state. If the favourite was not pinned and
        // still is not, false equals false and nothing is announced.
        if (guard->quickPicks()->ids().contains(id) != pinned)
            Accessibility::tell(window, (pinned ? QStringLiteral("Unpinned ") : QStringLiteral("Pinned ")) + name);
    });
    // Copied for the actions, which then play what the menu was opened for, in the order set at
    // that time, even if the row has gone since.
    const SonosFavorite favorite = m_favorite;
    const HouseSession::PlaybackOrder order = playbackOrder(m_options);
    connect(menu->addAction(QStringLiteral("Play now")), &QAction::triggered, menu, [guard, favorite, order] {
        if (guard)
            guard->play(favorite, order);
    });
    // Stations can only be played now; the two queue entries are left out for them.
    if (!SonosBrowseModel::isStation(m_favorite)) {
        connect(menu->addAction(QStringLiteral("Play next")), &QAction::triggered, menu, [guard, favorite] {
            if (guard)
                guard->queueFavorite(favorite, HouseSession::QueuePosition::next);
        });
        connect(menu->addAction(QStringLiteral("Add to queue")), &QAction::triggered, menu, [guard, favorite] {
            if (guard)
                guard->queueFavorite(favorite, HouseSession::QueuePosition::end);
        });
    }
    return menu;
}

void SonosFavoriteRow::showOptions()
{
    QMenu *menu = buildOptionsMenu();
    // popup() returns at once and the menu has no parent, so closing it is what frees it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Opens with its corner at the lower left of the options button.
    menu->popup(m_optionsButton->mapToGlobal(QPoint(0, m_optionsButton->height())));
}

// The rows reflect the pins at the time of the call; the list does not watch the store, so a
// caller that wants later changes has to make a new one. The widget has no parent yet and is the
// caller's to place or delete. Without a session it is an empty list, not null.
QWidget *makePinnedFavoritesList(const MusicEnvironment &environment)
{
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("pinnedFavoritesList"));
    auto *layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    if (HouseSession *session = environment.session) {
        for (const SonosFavorite &favorite : session->quickPicks()->items(session->favorites()))
            layout->addWidget(new SonosFavoriteRow(environment, favorite, {}, list));
    }
    return list;
}
