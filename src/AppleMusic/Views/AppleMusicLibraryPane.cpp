/*
 * Shows the library tab either as a card that offers to connect or as a search field with a
 * category picker and a list, and keeps the widgets and the load in step with the browser state.
 * Changes of text or section, the application becoming active, a retry and the answer to a
 * connection request all end in refresh(). It rebuilds the body when needed, updates the widgets
 * in place and then calls reload(), which runs the model's load under requestKey(). The pointers
 * to the body's widgets are null while the card is shown, so they are used only when isOpen()
 * holds.
 */
#include "AppleMusic/Views/AppleMusicLibraryPane.h"

#include "AppleMusic/AppleMusicLibrary.h"
#include "AppleMusic/AppleMusicLibraryModel.h"
#include "AppleMusic/Views/AppleLibraryRows.h"
#include "AppleMusic/Views/AppleMusicPaneParts.h"
#include "AppleMusic/Views/AppleMusicResults.h"
#include "AppleMusic/Views/AppleMusicSearchPane.h"
#include "BrowserKit/MusicBrowseState.h"
#include "BrowserKit/MusicBrowserControls.h"
#include "LookKit/Accessibility.h"
#include "LookKit/Hardware.h"
#include "LookKit/PickerButton.h"
#include "Platform/Tasks.h"
#include "Session/HouseSession.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

using namespace AppleMusicPaneParts;

namespace {
// Marks an artist key that carries a catalogue id: showSelected() cuts it off, so
// "catalog-artist-123" gives "123".
const QString catalogArtistPrefix = QStringLiteral("catalog-artist-");
}

QString AppleMusicLibraryPane::filterTitle(AppleLibrarySection section)
{
    return section == AppleLibrarySection::recent ? QStringLiteral("Recent") : AppleLibrarySections::rawValue(section);
}

QString AppleMusicLibraryPane::emptyNoun(AppleLibrarySection section)
{
    return section == AppleLibrarySection::recent ? QStringLiteral("albums")
                                                  : AppleLibrarySections::rawValue(section).toLower();
}

QString AppleMusicLibraryPane::emptyText(AppleLibrarySection section, const QString &query)
{
    if (!query.isEmpty())
        return QStringLiteral("No library results for “") + query + QStringLiteral("”.");
    // With no text and the recent section this gives "No albums in your library yet."
    return QStringLiteral("No ") + emptyNoun(section) + QStringLiteral(" in your library yet.");
}

// The environment parameter has been moved from by the time the model is set, so the model is read
// from m_environment. That relies on m_environment being declared before m_model.
AppleMusicLibraryPane::AppleMusicLibraryPane(MusicEnvironment environment, MusicBrowseState *state,
    int refreshRevision, QWidget *parent)
    : QWidget(parent),
      m_environment(std::move(environment)),
      m_state(state ? state : new MusicBrowseState(this)),
      m_model(m_environment.libraryModel),
      m_refreshRevision(refreshRevision)
{
    setObjectName(QStringLiteral("appleMusicLibraryPane"));
    if (!m_model) {
        HouseSession *session = m_environment.session;
        // The loader holds its own copy of the environment, so it does not reach back into the
        // pane. This model is a child of the pane and goes away with it.
        m_model = new AppleMusicLibraryModel(
            [environment = m_environment](AppleLibrarySection section, QString query, CancelToken cancel) {
                return AppleMusicLibrary::load(environment.appleMusicLayer().get(), section, query, cancel);
            },
            session ? &session->clock() : nullptr, this);
    }
    // Must be read before refresh() below, because isOpen() decides from it which body to build.
    m_access = m_environment.appleMusicLayer()->authorizationStatus();
    m_stack = new QVBoxLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(20);
    connect(m_state, &MusicBrowseState::libraryQueryChanged, this, &AppleMusicLibraryPane::refresh);
    connect(m_state, &MusicBrowseState::librarySectionChanged, this, &AppleMusicLibraryPane::refresh);
    connect(m_state, &MusicBrowseState::becameActive, this, &AppleMusicLibraryPane::becameActive);
    refresh();
}

AppleMusicLibraryPane::~AppleMusicLibraryPane()
{
    // Lets go of the load while the pane is still whole. A model of the pane's own is its child,
    // and is destroyed only later, by the base class.
    m_load.reset();
}

bool AppleMusicLibraryPane::isOpen() const
{
    const HouseSession *session = m_environment.session;
    // Without a session only the authorization counts; in a preview session the pane is open
    // whatever the authorization says.
    return (session && session->isPreview()) || m_access == Status::authorized;
}

// Identifies one load by everything that should cause a new one. An open pane with the text
// "blue", revision 2 and refresh revision 0 has a key ending in "|blue|true|2|0".
QString AppleMusicLibraryPane::requestKey() const
{
    return AppleLibrarySections::rawValue(m_state->librarySection()) + QLatin1Char('|') + m_state->libraryQuery()
        + QLatin1Char('|') + (isOpen() ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char('|')
        + QString::number(m_revision) + QLatin1Char('|') + QString::number(m_refreshRevision);
}

void AppleMusicLibraryPane::becameActive()
{
    m_access = m_environment.appleMusicLayer()->authorizationStatus();
    // Changes the key even when the section, the text and the access are the same as before.
    ++m_revision;
    refresh();
}

// Replaces the whole body with the kind that isOpen() calls for. The text and the section are not
// lost, since they live in m_state and are read from there again.
void AppleMusicLibraryPane::rebuild()
{
    if (m_body) {
        m_body->hide();
        m_body->setParent(nullptr);
        // Deleted later rather than at once, because a click on the card's own connect button
        // leads here through connectAccess() and refresh(), and that button is still delivering
        // its signal.
        m_body->deleteLater();
    }
    // These all pointed into the old body, so they must not outlive it.
    m_field = nullptr;
    m_category = nullptr;
    m_menu = nullptr;
    m_artists = nullptr;
    m_inLibrary = nullptr;
    m_list = nullptr;
    // Remembers which kind of body was built. It holds no value before the first build, so the
    // comparison in refresh() then always differs and forces one.
    m_bodyOpen = isOpen();
    if (!*m_bodyOpen) {
        m_body = connectCard();
        m_stack->addWidget(m_body);
        return;
    }
    m_body = new QWidget(this);
    auto *stack = new QVBoxLayout(m_body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(20);
    m_field = new MusicBrowseSearchField(QStringLiteral("Search your library"), QStringLiteral("appleLibrarySearch"),
        QStringLiteral("Clear library search"), m_body);
    m_category = musicFilterPicker();
    Accessibility::describe(m_category, QStringLiteral("appleLibraryCategory"), QStringLiteral("Library category"));
    QStringList values;
    for (AppleLibrarySection section : AppleLibrarySections::allCases())
        values.append(AppleLibrarySections::rawValue(section));
    // The entries are made in the order of allCases(), so an entry's index can be used to look up
    // its section there.
    m_menu = AppleMusicPaneParts::categoryMenu(values, QStringLiteral("librarySection-"),
        [state = m_state](int index) { state->setLibrarySection(AppleLibrarySections::allCases().at(index)); },
        m_category);
    m_category->setMenu(m_menu);
    m_field->setFilter(m_category);
    // Filled in before the signal is connected, so this first text is not sent back to the state.
    m_field->setQuery(m_state->libraryQuery());
    connect(m_field, &MusicBrowseSearchField::queryChanged, m_state, &MusicBrowseState::setLibraryQuery);
    stack->addWidget(m_field);
    m_inLibrary = new QLabel(QStringLiteral("In Your Library"), m_body);
    m_inLibrary->setObjectName(QStringLiteral("inYourLibrary"));
    m_inLibrary->setFont(ControllerType::heading());
    stack->addWidget(m_inLibrary);
    m_list = new AppleLibraryRows(
        m_environment, m_model, QString(),
        [this] {
            ++m_revision;
            refresh();
        },
        [this](const AppleLibraryItem &item) { showSelected(item); }, m_body);
    stack->addWidget(m_list);
    m_stack->addWidget(m_body);
}

QWidget *AppleMusicLibraryPane::connectCard()
{
    auto *card = new QWidget(this);
    card->setObjectName(QStringLiteral("appleLibraryConnect"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 12, 0, 12);
    layout->setSpacing(12);
    QWidget *title = symbolTitle(QStringLiteral("music.note.house"), QStringLiteral("Your Apple Music library"), card);
    layout->addWidget(title);
    layout->addWidget(musicTextLabel(QStringLiteral("Browse your playlists, albums, artists and songs. Play directly "
                                                    "using Apple Music connected to your Sonos speakers."),
        ControllerType::caption(), musicSecondaryInk(), card));
    // With access denied or restricted the card ends with this line of text and offers no connect
    // button.
    if (m_access == Status::denied || m_access == Status::restricted) {
        auto *off = musicTextLabel(QStringLiteral("Apple Music access is off. Unlock your keyring and start "
                                                  "Roomwright again to show your collection."),
            ControllerType::caption(), musicSecondaryInk(), card);
        off->setObjectName(QStringLiteral("appleLibraryAccessOff"));
        layout->addWidget(off);
        return card;
    }
    QAbstractButton *button = connectButton(QStringLiteral("connectAppleLibrary"), m_connecting, card);
    connect(button, &QAbstractButton::clicked, this, &AppleMusicLibraryPane::connectAccess);
    layout->addWidget(button, 0, Qt::AlignLeft);
    return card;
}

void AppleMusicLibraryPane::showCategory()
{
    const AppleLibrarySection current = m_state->librarySection();
    markCategory(m_menu, int(AppleLibrarySections::allCases().indexOf(current)));
    m_category->setTitle(filterTitle(current));
    m_category->setActive(false);
    // Assistive technology gets the raw value, while the visible title is the one from
    // filterTitle().
    Accessibility::setValue(m_category, AppleLibrarySections::rawValue(current));
}

// Brings everything into line with the state. The order matters: the body must fit isOpen() before
// its widgets are touched, and the load comes last.
void AppleMusicLibraryPane::refresh()
{
    // The connect card shows the request's progress, so it is drawn anew.
    if (m_bodyOpen != isOpen() || !isOpen())
        rebuild();
    // The body now matches isOpen(), so the field, the picker, the heading and the list exist
    // here.
    if (isOpen()) {
        const QString query = m_state->libraryQuery();
        // Text of only spaces does not count as searching, so the category picker stays and no
        // artists are shown.
        const bool searching = !query.trimmed().isEmpty();
        m_field->setQuery(query);
        showCategory();
        m_category->setVisible(!searching);
        if (searching) {
            const QString term = AppleMusicSearchPane::catalogTerm(query);
            // While the user goes on typing, the same artists view is kept and only given the new
            // term.
            if (m_artists) {
                m_artists->setTerm(term);
            } else {
                AppleMusicResultsOptions options;
                options.artistsPreview = true;
                m_artists = new AppleMusicResults(m_environment, term, AppleCatalogFilter::artists, options, m_body);
                // Position 1 is just below the search field and pushes the "In Your Library"
                // heading and the list down.
                static_cast<QVBoxLayout *>(m_body->layout())->insertWidget(1, m_artists);
            }
        } else if (m_artists) {
            delete m_artists;
            m_artists = nullptr;
        }
        m_inLibrary->setVisible(searching);
        m_list->setEmptyText(emptyText(m_state->librarySection(), query));
    }
    // Also called for the connect card, where it drops a load that may be left from when the pane
    // was open.
    reload();
}

void AppleMusicLibraryPane::reload()
{
    if (!isOpen()) {
        m_load.reset();
        return;
    }
    HouseSession *session = m_environment.session;
    const bool demo = session && session->isPreview();
    // Only the two counters, without section or text: revision 2 and refresh revision 1 give
    // "2|1".
    const QString refreshKey = QString::number(m_revision) + QLatin1Char('|') + QString::number(m_refreshRevision);
    // Section and text are copied now, so later changes in the state do not alter this load. The
    // model is held weakly, and if it is gone when the task starts nothing is loaded.
    m_load.run(requestKey(), [model = m_model, section = m_state->librarySection(), query = m_state->libraryQuery(),
                                 demo, refreshKey](CancelToken cancel) -> QCoro::Task<void> {
        if (model)
            co_await model->load(section, query, demo, refreshKey, cancel);
    });
}

void AppleMusicLibraryPane::connectAccess()
{
    if (m_connecting)
        return;
    // Set before refresh(), so that the card drawn there has a busy button.
    m_connecting = true;
    refresh();
    // Not tied to the view: only a living tab takes the answer.
    startDetached([self = QPointer(this), layer = m_environment.appleMusicLayer()](CancelToken) -> QCoro::Task<void> {
        const Status status = co_await layer->requestAuthorization();
        if (!self)
            co_return;
        // Both values must be set before refresh(), which chooses by them between the library, the
        // card with its button and the card saying that access is off.
        self->m_access = status;
        self->m_connecting = false;
        self->refresh();
    });
}

// Opens an artist page for artists and for previews of artists, and the library detail for other
// items.
void AppleMusicLibraryPane::showSelected(const AppleLibraryItem &item)
{
    using Case = AppleLibraryItem::Case;
    const bool artist = item.itemCase() == Case::artist;
    const bool previewArtist = item.itemCase() == Case::preview && item.previewKind() == AppleLibrarySection::artists;
    std::optional<QString> catalogID;
    if (artist) {
        // A key without the prefix leaves the id empty, and the artist page then gets just the
        // name. Previews of artists take that path too.
        const QString key = item.sonosIdentity().key;
        if (key.startsWith(catalogArtistPrefix))
            catalogID = key.mid(catalogArtistPrefix.size());
    }
    // The item is captured by value, so the builder does not depend on the caller's reference.
    presentMusicSheet(m_environment, this, [item, artist, previewArtist, catalogID](const MusicEnvironment &sheet) -> QWidget * {
        if (artist || previewArtist)
            return sheet.pageFactory().artistPane(item.title(), catalogID, sheet);
        return new AppleLibraryDetail(item, sheet);
    });
}

QSize AppleMusicLibraryPane::sizeHint() const
{
    QSize hint = QWidget::sizeHint();
    // A layout hint of 500 becomes 640, and one of 800 stays.
    hint.setWidth(std::max(hint.width(), 640));
    return hint;
}
