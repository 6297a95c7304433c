/*
 * Shows personal recommendations as shelves, or a card asking the user to connect Apple Music
 * while the tab is closed to them. isOpen() decides between the two from the preview mode and
 * m_access, and refresh() applies it to the widgets. Loading is separate: load() runs the model
 * under a key made of the open state and two revisions, and the model's signals lead back to
 * refresh(), which rebuilds the shelves when the sections differ. Changes of access arrive through
 * setAccess(), both from the layer's signal and from the user's own request.
 */
#include "AppleMusic/Views/AppleMusicForYouPane.h"

#include "AppleMusic/Views/AppleMusicDetailPage.h"
#include "AppleMusic/Views/AppleMusicShelfCard.h"
#include "BrowserKit/MusicBrowserControls.h"
#include "LookKit/CapsuleButton.h"
#include "LookKit/ClampedLabel.h"
#include "LookKit/Hardware.h"
#include "LookKit/LookKit.h"
#include "LookKit/ScreenPresence.h"
#include "LookKit/Spinner.h"
#include "Platform/RefreshCoalescer.h"
#include "Platform/Tasks.h"
#include "Session/HouseSession.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

AppleMusicForYouPane::AppleMusicForYouPane(int refreshRevision, const MusicEnvironment &environment, QWidget *parent)
    : QWidget(parent),
      m_environment(environment),
      m_layer(environment.appleMusicLayer()),
      m_refreshRevision(refreshRevision),
      m_model(environment.forYouModel),
      m_access(m_layer->authorizationStatus())
{
    // Loads once on screen, then on every change of its key.
    m_presence = new ScreenPresence(this);
    connect(m_presence, &ScreenPresence::appeared, this, &AppleMusicForYouPane::load);
    setObjectName(QStringLiteral("appleMusicForYou"));
    // A model from the environment is used as it is, and sections it already holds appear with the
    // first refresh(). Otherwise the pane makes its own as a child, which goes when the pane does.
    if (!m_model) {
        m_model = new AppleForYouModel(
            [layer = m_layer](CancelToken cancel) { return AppleMusicForYou::load(layer.get(), cancel); }, this);
    }
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // The open tab: loading, failure, empty, shelves.
    m_content = new QWidget(this);
    auto *rows = new QVBoxLayout(m_content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(28);
    m_progress = appleMusicProgressRow(QStringLiteral("forYouLoading"), QStringLiteral("Finding music for you…"), m_content);
    m_progress->layout()->setContentsMargins(0, 20, 0, 20);
    rows->addWidget(m_progress);

    // The text and its button share a wrapper, so refresh() shows or hides both at once through
    // the parent of m_error. A widget put between the two would break that.
    auto *errorRow = new QWidget(m_content);
    auto *errorLines = new QVBoxLayout(errorRow);
    errorLines->setContentsMargins(0, 0, 0, 0);
    errorLines->setSpacing(28);
    m_error = new ClampedLabel(ControllerType::caption(), musicSecondaryInk(), 4, errorRow);
    m_error->setObjectName(QStringLiteral("forYouError"));
    errorLines->addWidget(m_error);
    m_tryAgain = new CapsuleButton(QStringLiteral("Try again"), CapsuleButton::Fill::Quiet, errorRow);
    m_tryAgain->setObjectName(QStringLiteral("forYouTryAgain"));
    connect(m_tryAgain, &QAbstractButton::clicked, this, &AppleMusicForYouPane::retry);
    errorLines->addWidget(m_tryAgain, 0, Qt::AlignLeft);
    rows->addWidget(errorRow);

    m_empty = new QWidget(m_content);
    m_empty->setObjectName(QStringLiteral("forYouEmpty"));
    auto *emptyLines = new QVBoxLayout(m_empty);
    emptyLines->setContentsMargins(0, 0, 0, 0);
    emptyLines->setSpacing(28);
    emptyLines->addWidget(
        musicTextLabel(QStringLiteral("No recommendations yet"), ControllerType::heading(), Hardware::ink(), m_empty));
    emptyLines->addWidget(musicTextLabel(QStringLiteral("Your mixes and stations will appear as Apple Music makes them "
                                                   "available for your account."),
        ControllerType::caption(), musicSecondaryInk(), m_empty));
    rows->addWidget(m_empty);

    m_shelves = new QWidget(m_content);
    m_shelves->setObjectName(QStringLiteral("forYouShelves"));
    auto *shelves = new QVBoxLayout(m_shelves);
    shelves->setContentsMargins(0, 0, 0, 0);
    shelves->setSpacing(28);
    rows->addWidget(m_shelves);
    stack->addWidget(m_content);

    // The connect card.
    m_connectCard = new QWidget(this);
    m_connectCard->setObjectName(QStringLiteral("forYouConnectCard"));
    auto *card = new QVBoxLayout(m_connectCard);
    card->setContentsMargins(0, 12, 0, 12);
    card->setSpacing(12);
    auto *title = new QHBoxLayout;
    title->setSpacing(8);
    title->addWidget(new MusicSymbolView(QStringLiteral("sparkles"), ControllerType::heading().pixelSize(),
        Hardware::ink(), m_connectCard));
    title->addWidget(musicTextLabel(QStringLiteral("Made for you"), ControllerType::heading(), Hardware::ink(), m_connectCard));
    title->addStretch(1);
    card->addLayout(title);
    card->addWidget(musicTextLabel(QStringLiteral("Connect Apple Music to see your personalized playlists, stations and "
                                             "recommendations."),
        ControllerType::body(), musicSecondaryInk(), m_connectCard));
    m_settingsHint = musicTextLabel(QStringLiteral("Allow Apple Music access: unlock your keyring and start Roomwright again."),
        ControllerType::caption(), Hardware::ink(), m_connectCard);
    m_settingsHint->setObjectName(QStringLiteral("forYouSettingsHint"));
    card->addWidget(m_settingsHint);
    m_connect = musicActionButton(QStringLiteral("Connect Apple Music"), Hardware::orange(), m_connectCard);
    m_connect->setObjectName(QStringLiteral("forYouConnectAppleMusic"));
    connect(m_connect, &QAbstractButton::clicked, this, &AppleMusicForYouPane::connectAppleMusic);
    card->addWidget(m_connect, 0, Qt::AlignLeft);
    m_connectSpinner = new Spinner(Spinner::Size::Regular, m_connectCard);
    m_connectSpinner->setObjectName(QStringLiteral("forYouConnecting"));
    card->addWidget(m_connectSpinner, 0, Qt::AlignLeft);
    stack->addWidget(m_connectCard);
    stack->addStretch(1);

    // These signals share one refresh, which reads the model's full state each time and so does
    // not depend on their order.
    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    m_refresh->watch(m_model.data(), &AppleForYouModel::loadingChanged);
    m_refresh->watch(m_model.data(), &AppleForYouModel::errorChanged);
    m_refresh->watch(m_model.data(), &AppleForYouModel::sectionsChanged);
    if (HouseSession *session = m_environment.session) {
        m_refresh->watch(session, &HouseSession::isPreviewChanged);
        // Preview mode can open or close the tab without any change of access, so the content has
        // to be loaded as well as shown.
        connect(session, &HouseSession::isPreviewChanged, this, &AppleMusicForYouPane::load);
    }
    // The layer's status changes when the user connects or disconnects Apple
    // Music: the tab reads it again, and a status that opens it loads.
    connect(m_layer.get(), &AppleMusicFramework::authorizationStatusChanged, this,
        [this] { setAccess(m_layer->authorizationStatus()); });
    // Chooses between card and content before any signal has come, and builds the shelves for the
    // first time if the tab is open.
    refresh();
}

// Preview mode opens the tab whatever the access status is; otherwise only an authorized status
// does.
bool AppleMusicForYouPane::isOpen() const
{
    return (m_environment.session && m_environment.session->isPreview()) || m_access == Status::authorized;
}

// The open state is part of the key, so gaining access is enough to load. With revisions 1 and 3,
// a closed tab has "false|1|3", and opening it gives "true|1|3".
QString AppleMusicForYouPane::loadKey() const
{
    return (isOpen() ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char('|')
        + QString::number(m_revision) + QLatin1Char('|') + QString::number(m_refreshRevision);
}

// Raising the revision makes a new key, without which the same load would not run again. If the
// tab is off screen, the new key waits for its next appearance.
void AppleMusicForYouPane::retry()
{
    ++m_revision;
    load();
}

// One answer from the user can arrive twice, from the layer's signal and from connectAppleMusic().
// The second finds the status unchanged and does nothing.
void AppleMusicForYouPane::setAccess(Status access)
{
    if (m_access == access)
        return;
    m_access = access;
    load();
    refresh();
}

void AppleMusicForYouPane::connectAppleMusic()
{
    // A request is already under way; a second one would clear the flag while the first was still
    // waiting.
    if (m_connecting)
        return;
    m_connecting = true;
    refresh();
    // Not tied to the tab: it runs to its end and then writes the tab's
    // state only while the tab is still there.
    startDetached([self = QPointer(this), layer = m_layer](CancelToken) -> QCoro::Task<void> {
        const Status status = co_await layer->requestAuthorization();
        if (!self)
            co_return;
        // Cleared first, so that the refresh() inside setAccess() no longer shows the spinner. The
        // refresh() after it is needed when the status did not change: setAccess() then returns
        // early, and the spinner would stay in place of the button.
        self->m_connecting = false;
        self->setAccess(status);
        self->refresh();
    });
}

void AppleMusicForYouPane::load()
{
    // Nothing loads off screen. The appeared signal calls this again, and it then uses the
    // revisions and access of that moment.
    if (!m_presence->isPresent())
        return;
    const bool open = isOpen();
    const bool preview = m_environment.session && m_environment.session->isPreview();
    // The same two revisions as in loadKey() but without the open state, so for the model closing
    // and reopening the tab is not a new refresh.
    const std::optional<QString> refreshKey =
        QString::number(m_revision) + QLatin1Char('|') + QString::number(m_refreshRevision);
    // Run for a closed tab as well. The body then ends without touching the model, but the new key
    // takes the place of the one from when the tab was open.
    m_loading.run(loadKey(), [model = m_model, open, preview, refreshKey](CancelToken cancel) -> QCoro::Task<void> {
        if (open && model)
            co_await model->load(preview, refreshKey, cancel);
    });
}

// Derives every visibility from the current state, so it can be called at any time and repeatedly.
// It never starts a load.
void AppleMusicForYouPane::refresh()
{
    const bool open = isOpen();
    m_content->setVisible(open);
    m_connectCard->setVisible(!open);
    if (!open) {
        // After a refusal the button gives way to the hint. In any other closed state the button
        // shows, or the spinner while a request is running.
        const bool refused = m_access == Status::denied || m_access == Status::restricted;
        m_settingsHint->setVisible(refused);
        m_connect->setVisible(!refused && !m_connecting);
        m_connect->setEnabled(!m_connecting);
        m_connectSpinner->setVisible(!refused && m_connecting);
        // The shelves are left as built. They are hidden with m_content and come back when the tab
        // opens again.
        return;
    }
    const bool loading = m_model->loading();
    const std::optional<QString> error = m_model->error();
    const QList<AppleForYouSection> sections = m_model->sections();
    // The loading line is for an empty tab. When shelves are already there, a reload runs without
    // it and they stay in place.
    m_progress->setVisible(loading && sections.isEmpty());
    m_error->parentWidget()->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));
    // Waits until loading has ended without an error, so the text does not flash up before the
    // first answer. An error with sections present shows above the shelves.
    m_empty->setVisible(!loading && !error && sections.isEmpty());
    // Comparing with what is shown keeps the existing cards when only loading or error has
    // changed. The flag forces the first build, where an empty result would otherwise equal the
    // empty list that nothing has been built from.
    if (!m_shelvesBuilt || sections != m_shownSections)
        rebuildShelves();
}

void AppleMusicForYouPane::rebuildShelves()
{
    // Set even when there are no sections, because that pass is the one that hides the empty
    // container.
    m_shelvesBuilt = true;
    // The copy serves as the source for the loop below and as the comparison for the next
    // refresh(), so both see the same list.
    m_shownSections = m_model->sections();
    auto *layout = static_cast<QVBoxLayout *>(m_shelves->layout());
    // The shelf widgets are deleted explicitly, since removing an item from a layout leaves its
    // widget alive under its parent.
    while (QLayoutItem *entry = layout->takeAt(0)) {
        delete entry->widget();
        delete entry;
    }
    for (const AppleForYouSection &section : std::as_const(m_shownSections)) {
        auto *shelf = new QWidget(m_shelves);
        shelf->setObjectName(QStringLiteral("forYouShelf-") + section.id);
        auto *lines = new QVBoxLayout(shelf);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(12);
        auto *title = new ClampedLabel(ControllerType::heading(), Hardware::ink(), 2, shelf);
        title->setObjectName(QStringLiteral("forYouSection-") + section.id);
        title->setText(section.title);
        lines->addWidget(title);
        lines->addWidget(new AppleMusicShelf(m_environment, section.items, 156, true,
            [self = QPointer(this)](const AppleCatalogItem &item) {
                // The card's callback checks that the pane still exists and reads the environment
                // from it at the time of the click.
                if (self)
                    openAppleCatalogItem(self->m_environment, self, item);
            },
            shelf));
        layout->addWidget(shelf);
    }
    // Hidden when empty, so the container does not add the spacing of a row below the empty text
    // or the error.
    m_shelves->setVisible(!m_shownSections.isEmpty());
}
