/*
 * Builds the sheet's widgets once, then keeps them in step with the session through refresh().
 * Typing in the search field calls refresh() directly, while the session's change signals reach it
 * through a RefreshCoalescer. A refresh sets the notes and button states, works out the matching
 * favourites and rebuilds the rows only when that list differs from the one last built. A click on
 * a row hands its favourite to the bridge and then emits dismissRequested, leaving the closing to
 * the presenter. The session is held by QPointer and may go away while the sheet is up, so code
 * here tests it before use.
 */
#include "AppleMusic/Views/AppleSonosLinkSheet.h"

#include "AppleMusic/AppleMusicSonosBridge.h"
#include "BrowserKit/MusicBrowserControls.h"
#include "LookKit/Accessibility.h"
#include "LookKit/CapsuleButton.h"
#include "LookKit/ClampedLabel.h"
#include "LookKit/Hardware.h"
#include "LookKit/LookKit.h"
#include "LookKit/PlainButton.h"
#include "LookKit/ScrollView.h"
#include "LookKit/ViewLabels.h"
#include "Platform/RefreshCoalescer.h"
#include "Platform/Tasks.h"
#include "Platform/TextFolding.h"
#include "Session/HouseSession.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int sheetWidth = 380;
// Caps the list's minimum height, not its height: in a taller sheet the scroll area still takes
// the spare room through its stretch of 1.
constexpr int listHeightLimit = 320;

// One favourite: the whole row takes the click; its children only draw.
class LinkRow : public MusicRowButton {
public:
    LinkRow(const SonosFavorite &favorite, QWidget *parent) : MusicRowButton(parent)
    {
        setMinimumHeight(60);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        row->addWidget(symbolLabel(QStringLiteral("hifispeaker.fill"), Hardware::ink(), 13, this));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto *name = new ClampedLabel(ControllerType::label(), Hardware::ink(), 2, this);
        name->setText(favorite.name);
        texts->addWidget(name);
        auto *detail = new ClampedLabel(ControllerType::caption(), musicSecondaryInk(), 2, this);
        detail->setText(favorite.detail.value_or(QStringLiteral("Apple Music")));
        texts->addWidget(detail);
        row->addLayout(texts, 1);
        row->addWidget(symbolLabel(QStringLiteral("link"), Hardware::ink(), 13, this));
        // findChildren() also finds nested children, and this must run after the last label is
        // made: one added later would receive the mouse events in place of the row.
        for (QWidget *child : findChildren<QWidget *>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Built from the id, because two favourites may share a name.
        Accessibility::setIdentifier(this, QStringLiteral("sonosLink-") + favorite.id);
        Accessibility::setLabel(this, favorite.name);
    }
    QSize sizeHint() const override { return MusicRowButton::sizeHint().expandedTo(QSize(0, 60)); }
    // Keeps the floor of 60 for width-dependent heights too: a base answer of 44 becomes 60, one
    // of 76 stays 76.
    int heightForWidth(int width) const override { return qMax(60, MusicRowButton::heightForWidth(width)); }
};

PlainButton *glyphButton(const QString &symbol, const QString &label, QWidget *parent)
{
    auto *button = new PlainButton(parent);
    button->setSymbol(symbol, LookKit::symbolSize(14));
    button->setFixedSize(44, 44);
    button->setCursor(Qt::PointingHandCursor);
    Accessibility::setLabel(button, label);
    return button;
}

QLabel *captionLabel(const QString &text, QWidget *parent)
{
    return plainTextLabel(text, ControllerType::caption(), musicSecondaryInk(), parent, true);
}

} // namespace

AppleSonosLinkSheet::AppleSonosLinkSheet(QPointer<HouseSession> session, AppleSonosIdentity identity,
    QWidget *parent)
    : QWidget(parent), m_session(std::move(session)), m_identity(std::move(identity))
{
    setObjectName(QStringLiteral("sonosLinkSheet"));
    // A plain child widget paints no background unless this is set; with it, Qt fills the sheet
    // with the palette's Window colour chosen below.
    setAutoFillBackground(true);
    QPalette colors = palette();
    colors.setColor(QPalette::Window, Hardware::chassis());
    colors.setColor(QPalette::WindowText, Hardware::ink());
    colors.setColor(QPalette::Text, Hardware::ink());
    colors.setColor(QPalette::Highlight, Hardware::orange());
    setPalette(colors);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->addWidget(plainTextLabel(QStringLiteral("Link favorite"), ControllerType::title(), Hardware::ink(), this));
    header->addStretch(1);
    PlainButton *close = glyphButton(QStringLiteral("xmark"), QStringLiteral("Close Sonos link"), this);
    close->setAction([this] { emit dismissRequested(); });
    header->addWidget(close);
    column->addLayout(header);

    column->addWidget(plainTextLabel(m_identity.title, ControllerType::label(), Hardware::ink(), this, true));
    column->addWidget(captionLabel(
        QStringLiteral("Choose the same ") + m_identity.kind + QStringLiteral(" saved in Sonos Favorites."), this));
    column->addWidget(captionLabel(QStringLiteral("Missing? Save it in the Sonos app, then refresh."), this));

    auto *searchRow = new QHBoxLayout;
    m_search = new MusicBrowseSearchField(QStringLiteral("Find a Sonos favorite"), QStringLiteral("sonosLinkSearch"),
        QStringLiteral("Clear search"), this);
    searchRow->addWidget(m_search, 1);
    m_refreshButton = glyphButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Refresh Sonos links"), this);
    // The task holds the guarded session and not the sheet, so it does not need the sheet to exist
    // any more. The guard is tested inside the task, when it runs, not at the click.
    m_refreshButton->setAction([guard = m_session] {
        startDetached([guard](CancelToken) -> QCoro::Task<void> {
            if (guard)
                co_await guard->refreshSonosLibrary();
        });
    });
    searchRow->addWidget(m_refreshButton);
    column->addLayout(searchRow);

    m_connect = musicActionButton(QStringLiteral("Connect Sonos"), Hardware::orange(), this);
    Accessibility::setLabel(m_connect, QStringLiteral("Connect Sonos"));
    connect(m_connect, &QAbstractButton::clicked, this, [guard = m_session] {
        startDetached([guard](CancelToken) -> QCoro::Task<void> {
            if (guard)
                co_await guard->connect();
        });
    });
    // The alignment keeps the button at its own width; without it the column would stretch it
    // across the sheet.
    column->addWidget(m_connect, 0, Qt::AlignLeft);

    m_libraryNote = captionLabel(QString(), this);
    Accessibility::setIdentifier(m_libraryNote, QStringLiteral("sonosLinkLibraryNote"));
    column->addWidget(m_libraryNote);

    m_scroll = new ScrollView(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Lets the list follow the viewport's width, so that long texts have to fit the sheet instead
    // of running out sideways, where there is no scroll bar.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Made without a parent because setWidget() below hands it to the scroll area, which then owns
    // it.
    m_list = new QWidget;
    m_list->setAutoFillBackground(false);
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(8);
    // Keeps a few rows together at the top instead of spreading them over the spare height.
    m_rows->setAlignment(Qt::AlignTop);
    // Must come after the layout is installed on the list: QScrollArea needs the layout in place
    // when it takes the widget.
    m_scroll->setWidget(m_list);
    column->addWidget(m_scroll, 1);

    m_footer = captionLabel(QString(), this);
    Accessibility::setIdentifier(m_footer, QStringLiteral("sonosLinkFooter"));
    column->addWidget(m_footer);

    connect(m_search, &MusicBrowseSearchField::queryChanged, this, [this] { refresh(); });
    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    // Each session value that refresh() reads has its change signal watched here. A new value read
    // there needs its own watch, or it stays stale until something else causes a refresh.
    if (HouseSession *watched = m_session) {
        m_refresh->watch(watched, &HouseSession::favoritesChanged);
        m_refresh->watch(watched, &HouseSession::hasSonosConnectionChanged);
        m_refresh->watch(watched, &HouseSession::musicQueueBusyChanged);
        m_refresh->watch(watched, &HouseSession::refreshingLibraryChanged);
        m_refresh->watch(watched, &HouseSession::libraryNoteChanged);
        m_refresh->watch(watched, &HouseSession::roomSelectionTitleChanged);
    }
    // The first call fills in the texts and builds the rows, so it has to follow the creation of
    // the widgets it touches.
    refresh();
}

QString AppleSonosLinkSheet::query() const { return m_search->query(); }

void AppleSonosLinkSheet::setQuery(const QString &query) { m_search->setQuery(query); }

QList<SonosFavorite> AppleSonosLinkSheet::matching(const QList<SonosFavorite> &favorites, const QString &query)
{
    if (query.isEmpty())
        return favorites;
    const QString wanted = TextFolding::folded(query);
    QList<SonosFavorite> kept;
    for (const SonosFavorite &favorite : favorites) {
        // Name and detail are joined by a space, so a query may run across both: "blue jazz" finds
        // the name "night blue" with the detail "jazz".
        const QString text = favorite.name + QLatin1Char(' ') + favorite.detail.value_or(QString());
        if (TextFolding::folded(text).contains(wanted))
            kept.append(favorite);
    }
    return kept;
}

QList<SonosFavorite> AppleSonosLinkSheet::candidates() const
{
    if (!m_session)
        return {};
    // The search only removes entries, so the order given by the bridge survives.
    return matching(AppleMusicSonosBridge::candidates(m_identity, m_session->favorites()), query());
}

// Without a session this still gives a complete state: refresh disabled, Connect Sonos visible, no
// note, and the empty message in place of rows.
void AppleSonosLinkSheet::refresh()
{
    const HouseSession *session = m_session;
    const bool connected = session && session->hasSonosConnection();
    const bool busy = session && session->musicQueueBusy();
    m_refreshButton->setEnabled(session && !session->refreshingLibrary());
    m_connect->setVisible(!connected);
    const std::optional<QString> note = session ? session->libraryNote() : std::nullopt;
    m_libraryNote->setText(note.value_or(QString()));
    m_libraryNote->setVisible(note.has_value());
    m_footer->setText(QStringLiteral("Sonos direct · ") + (session ? session->roomSelectionTitle() : QString()));

    const QList<SonosFavorite> shown = candidates();
    // The flag matters on the first call: with no candidates, `shown` equals the still empty
    // m_shown, and the empty message would not be made.
    if (!m_rowsBuilt || shown != m_shown)
        rebuildRows(shown);
    // Runs after a possible rebuild so that new rows get their state as well. The rows are the
    // list's direct button children; the empty message is a label and is passed over.
    for (QAbstractButton *row : m_list->findChildren<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly))
        row->setEnabled(connected && !busy);
}

void AppleSonosLinkSheet::rebuildRows(const QList<SonosFavorite> &shown)
{
    m_shown = shown;
    m_rowsBuilt = true;
    // A layout item does not own its widget, so both are deleted. The rows go at once, so a call
    // from a row's own clicked handler would destroy the button while it is still emitting.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (shown.isEmpty()) {
        QLabel *empty = captionLabel(QStringLiteral("No matching Apple Music favorites on Sonos."), m_list);
        Accessibility::setIdentifier(empty, QStringLiteral("sonosLinkEmpty"));
        m_rows->addWidget(empty);
    }
    for (const SonosFavorite &favorite : shown) {
        auto *row = new LinkRow(favorite, m_list);
        // The favourite is captured by value, since the list it comes from may be gone by the time
        // of the click.
        connect(row, &QAbstractButton::clicked, this, [this, favorite] { choose(favorite); });
        m_rows->addWidget(row);
    }
    m_list->adjustSize();
    // A list 150 high asks for 150, one 700 high for 320 and scrolls, and a single low line still
    // gets 40.
    m_scroll->setMinimumHeight(qBound(40, m_list->sizeHint().height(), listHeightLimit));
    // The list's minimum height feeds into sizeHint(), so the surrounding layout is told to ask
    // again.
    updateGeometry();
}

// Asks to close even if the session is gone and nothing was linked. The emit stays last because a
// receiver may destroy the sheet in response.
void AppleSonosLinkSheet::choose(const SonosFavorite &favorite)
{
    if (m_session)
        m_session->appleMusicBridge()->link(m_identity, favorite);
    emit dismissRequested();
}

QSize AppleSonosLinkSheet::sizeHint() const
{
    // The height is asked for at the fixed width because the wrapped captions depend on it. A
    // layout without height for width answers -1, and then its plain size hint serves.
    return QSize(sheetWidth, layout()->heightForWidth(sheetWidth) > 0 ? layout()->heightForWidth(sheetWidth)
                                                                      : layout()->sizeHint().height());
}
