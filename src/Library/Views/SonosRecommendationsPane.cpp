/*
 * Shows a request field and mood buttons above artist shortcuts and a column of favourite rows.
 * recommend() is the single entry for a request: it sets m_catalogRequest for a search or clears
 * it for a suggestion, and rebuildLists() reads that text to choose between search results and the
 * browse sections. Signals from the text field, the session and the browse model don't change
 * widgets themselves; they reach refreshControls() and rebuildLists() through one RefreshCoalescer
 * each. The constructor then runs both once, because the pane must be filled before a signal
 * arrives.
 */
#include "Library/Views/SonosRecommendationsPane.h"

#include "BrowserKit/MusicBrowserControls.h"
#include "Library/SonosBrowseModel.h"
#include "Library/Views/ChipFlow.h"
#include "Library/Views/SonosFavoriteRow.h"
#include "LookKit/Accessibility.h"
#include "LookKit/ClampedLabel.h"
#include "LookKit/FocusRing.h"
#include "LookKit/Hardware.h"
#include "LookKit/LookKit.h"
#include "LookKit/PlainButton.h"
#include "LookKit/SheetHost.h"
#include "LookKit/Spinner.h"
#include "Platform/Icons.h"
#include "Platform/RefreshCoalescer.h"
#include "Platform/Tasks.h"
#include "Platform/TextFolding.h"
#include "Session/HouseSession.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int artistLimit = 12;
// Caps only the saved music shown while the model has no recommendations; recommendations from the
// model are shown at whatever length they have.
constexpr int savedMusicLimit = 6;

QSet<QString> idSet(const QList<SonosFavorite> &favorites)
{
    QSet<QString> ids;
    for (const SonosFavorite &favorite : favorites)
        ids.insert(favorite.id);
    return ids;
}

QLabel *captionLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(ControllerType::caption());
    // Headings can be artist names, so the text is shown literally; with automatic detection a
    // name holding markup would be rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, musicSecondaryInk());
    label->setPalette(palette);
    return label;
}

} // namespace

SonosRecommendationsPane::SonosRecommendationsPane(MusicEnvironment environment, QWidget *parent)
    : QWidget(parent), m_environment(std::move(environment))
{
    setObjectName(QStringLiteral("sonosRecommendationsPane"));
    m_stack = new QVBoxLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(12);

    // Request row; its rule is painted by the pane under the row.
    m_requestRow = new QWidget(this);
    auto *row = new QHBoxLayout(m_requestRow);
    // The bottom margin of one pixel keeps the field and buttons off the line that paintEvent()
    // fills; without it they could cover the rule.
    row->setContentsMargins(0, 0, 0, 1);
    row->setSpacing(10);
    row->addWidget(new MusicSymbolView(QStringLiteral("magnifyingglass"), 13, Hardware::orange(), m_requestRow));
    m_field = new QLineEdit(m_requestRow);
    m_field->setFrame(false);
    m_field->setFont(ControllerType::body());
    m_field->setPlaceholderText(QStringLiteral("Artists, songs, or albums"));
    // The text and its cursor keep clear of the focus ring.
    m_field->setTextMargins(FocusRing::padding, 0, FocusRing::padding, 0);
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    Accessibility::describe(m_field, QStringLiteral("recommendationMood"),
        QStringLiteral("Search Apple Music or choose a mood below"));
    // The rule's colour depends on the field's focus but is painted by the pane, so the pane has
    // to see the field's focus events.
    m_field->installEventFilter(this);
    connect(m_field, &QLineEdit::returnPressed, this, [this] { recommend(true); });
    row->addWidget(m_field, 1);
    auto *info = new PlainButton(m_requestRow);
    info->setSymbol(QStringLiteral("info.circle"), LookKit::symbolSize(13));
    info->setColor(musicSecondaryInk());
    info->setFixedSize(44, 44);
    Accessibility::setLabel(info, QStringLiteral("About suggestions"));
    info->setAction([this] { showHelp(); });
    row->addWidget(info);
    m_submit = new PlainButton(m_requestRow);
    m_submit->setFixedSize(44, 44);
    Accessibility::setIdentifier(m_submit, QStringLiteral("suggestMusic"));
    m_submit->setAction([this] { recommend(true); });
    // The layout centres the spinner inside the button, where it stands in for the arrow while
    // suggestions are being found.
    auto *submitLayout = new QHBoxLayout(m_submit);
    submitLayout->setContentsMargins(0, 0, 0, 0);
    m_submitSpinner = new Spinner(Spinner::Size::Small, m_submit);
    submitLayout->addWidget(m_submitSpinner, 0, Qt::AlignCenter);
    row->addWidget(m_submit);
    m_stack->addWidget(m_requestRow);

    // Mood strip.
    auto *moodStrip = new QWidget(this);
    auto *moodRow = new QHBoxLayout(moodStrip);
    moodRow->setContentsMargins(0, 0, 0, 0);
    moodRow->setSpacing(24);
    for (const QString &mood : moods) {
        auto *button = new PlainButton(moodStrip);
        button->setLabelText(mood);
        button->setFont(ControllerType::caption());
        button->setMinimumHeight(44);
        button->setObjectName(QStringLiteral("mood-") + mood);
        Accessibility::setLabel(button, mood);
        // The text has to be in the field before recommend() runs, because recommend() takes the
        // request from there and not from an argument.
        button->setAction([this, mood] {
            m_field->setText(mood);
            m_catalogRequest.clear();
            recommend(false);
        });
        m_moodButtons.append(button);
        moodRow->addWidget(button);
    }
    moodRow->addStretch(1);
    m_stack->addWidget(moodStrip);

    // Artist shortcuts: whole names on one line, wrapping onto further rows.
    m_artists = new ChipFlow(8, 44, this);
    m_artists->setObjectName(QStringLiteral("forYouArtists"));
    m_stack->addWidget(m_artists);

    m_controls = new RefreshCoalescer([this] { refreshControls(); }, this);
    m_lists = new RefreshCoalescer([this] { rebuildLists(); }, this);
    connect(m_field, &QLineEdit::textChanged, m_controls, &RefreshCoalescer::schedule);
    // Without a session the pane still works as a form: the controls follow the text, but nothing
    // is watched for lists and rebuildLists() returns at once.
    if (HouseSession *session = m_environment.session) {
        SonosBrowseModel *model = session->sonosBrowse();
        // Progress affects only the request row and the moods, so it goes to the controls; the
        // lists wait for the result signals below.
        m_controls->watch(model, &SonosBrowseModel::recommendingChanged);
        for (auto signal : {&HouseSession::favoritesChanged, &HouseSession::artistChanged,
                 &HouseSession::serviceNameChanged})
            m_lists->watch(session, signal);
        for (auto signal : {&SonosBrowseModel::recommendationsChanged, &SonosBrowseModel::hasRecommendedChanged,
                 &SonosBrowseModel::recommendedArtistChanged, &SonosBrowseModel::recentFavoritesChanged})
            m_lists->watch(model, signal);
    }
    refreshControls();
    rebuildLists();
}

// Text of spaces alone counts as no request, which keeps the submit button disabled and makes
// recommend() return.
bool SonosRecommendationsPane::hasRequest() const
{
    return !m_field->text().trimmed().isEmpty();
}

void SonosRecommendationsPane::refreshControls()
{
    const HouseSession *session = m_environment.session;
    const bool recommending = session && session->sonosBrowse()->recommending();
    const bool request = hasRequest();
    m_submitSpinner->setVisible(recommending);
    // The symbol is emptied while recommending so that the spinner, a child of the same button, is
    // not drawn together with the arrow.
    m_submit->setSymbol(recommending ? QString() : QStringLiteral("arrow.up"), LookKit::symbolSize(14));
    m_submit->setColor(!recommending && request ? Hardware::orange() : Hardware::ink(0.25));
    m_submit->setEnabled(!recommending && request);
    Accessibility::setLabel(m_submit,
        recommending ? QStringLiteral("Finding suggestions") : QStringLiteral("Search or suggest music"));
    for (PlainButton *button : std::as_const(m_moodButtons)) {
        // The selection is derived from the text and not stored: typing "Focus" by hand marks that
        // mood too, and editing it to "Focus x" unmarks it. The comparison uses the untrimmed
        // text, so a trailing space also unmarks it.
        const bool chosen = button->labelText() == m_field->text();
        button->setColor(chosen ? Hardware::orange() : Hardware::ink(0.7));
        button->setEnabled(!recommending);
        Accessibility::setValue(button, chosen ? QStringLiteral("Selected") : QString());
        Accessibility::setSelected(button, chosen);
    }
    update();
}

void SonosRecommendationsPane::recommend(bool searchCatalog)
{
    HouseSession *session = m_environment.session;
    // Return in the field arrives here even when the submit button is disabled, so the button's
    // conditions are checked again. This also keeps a second request from starting while one is
    // running.
    if (!session || session->sonosBrowse()->recommending() || !hasRequest())
        return;
    m_field->clearFocus();
    const QString request = m_field->text().trimmed();
    if (searchCatalog) {
        // A search starts no work in the model. The stored request makes the next rebuildLists()
        // create the catalogue results, and it stays in force until a mood is chosen or another
        // search is submitted.
        m_catalogRequest = request;
        m_lists->schedule();
        return;
    }
    m_catalogRequest.clear();
    // m_catalogRequest has no change signal, so the rebuild is scheduled by hand; otherwise old
    // search results would stay up until the model or session reported something.
    m_lists->schedule();
    const QList<SonosFavorite> favorites = session->favorites();
    const std::optional<QString> artist = SonosBrowseModel::requestedArtist(favorites, request);
    // Not kept: the request runs to its end with the model, whatever becomes
    // of the pane.
    startDetached([model = QPointer(session->sonosBrowse()), request, favorites, demo = session->isPreview(),
                      artist](CancelToken) -> QCoro::Task<void> {
        // The task holds the model weakly and captures the request, favourites and artist by
        // value, so it needs nothing from the pane. If the model is already gone, it ends without
        // doing anything.
        if (model)
            co_await model->recommend(request, favorites, demo, artist);
    });
}

// Needs a session; rebuildLists(), its caller, has checked for one. Candidates are compared in
// folded form but shown as written, so of two spellings that fold alike the first one is kept.
void SonosRecommendationsPane::updateArtists()
{
    const HouseSession *session = m_environment.session;
    const QList<SonosFavorite> music = RoomSource::music(session->favorites());
    QStringList candidates;
    const QString playing = session->artist().trimmed();
    // The playing artist goes first, so it wins over a later duplicate and is not lost to the
    // limit.
    if (!playing.isEmpty())
        candidates.append(playing);
    candidates += SonosBrowseModel::artists(music, QString(), std::nullopt);
    const QString service = TextFolding::folded(session->serviceName());
    QStringList names;
    QSet<QString> seen;
    for (const QString &name : std::as_const(candidates)) {
        const QString folded = TextFolding::folded(name);
        // A name equal to the service name is dropped, since it would be offered as an artist
        // although it names the music service.
        if (folded.isEmpty() || folded == service || seen.contains(folded))
            continue;
        seen.insert(folded);
        names.append(name);
    }
    // The cut comes after filtering, so dropped names use up no places: of 14 candidates with one
    // duplicate and one service name, 12 remain and all are shown.
    names = names.mid(0, artistLimit);
    // An unchanged list keeps the present chips, so the many rebuilds caused by other signals do
    // not recreate them.
    if (names == m_artistNames)
        return;
    m_artistNames = names;
    QList<QWidget *> chips;
    for (const QString &name : names) {
        auto *button = new ArtistBrowseButton(name, false, ControllerType::caption(), m_environment);
        button->setChipStyle();
        button->setMinimumHeight(44);
        button->setObjectName(QStringLiteral("recommendArtist-") + name);
        chips.append(button);
    }
    m_artists->setChips(chips);
}

// Builds the lists anew on each call instead of updating rows. The artist shortcuts live outside
// m_listsWidget, so they outlast the deletion below and are refreshed separately.
void SonosRecommendationsPane::rebuildLists()
{
    HouseSession *session = m_environment.session;
    if (!session)
        return;
    updateArtists();
    m_artists->setVisible(!m_artistNames.isEmpty());

    // Deleting the container destroys all rows of the previous build immediately and takes it out
    // of m_stack, so no pointer to a row may be kept between builds. On the first call the pointer
    // is null, which delete accepts.
    delete m_listsWidget;
    m_listsWidget = new QWidget(this);
    auto *stack = new QVBoxLayout(m_listsWidget);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    m_stack->addWidget(m_listsWidget);

    const SonosBrowseModel *model = session->sonosBrowse();
    const QList<SonosFavorite> music = RoomSource::music(session->favorites());
    SonosFavoriteRowOptions linked;
    linked.showsArtistLink = true;
    const SonosFavoriteRowOptions plain;

    if (!m_catalogRequest.isEmpty()) {
        // When explicitArtistRequest() yields a term, the catalogue is searched for that term; the
        // saved matches below still use the request as submitted.
        const QString term = TextFolding::explicitArtistRequest(m_catalogRequest).value_or(m_catalogRequest);
        stack->addWidget(m_environment.pageFactory().catalogResults(term, m_environment));
        const QList<SonosFavorite> matches = SonosBrowseModel::matching(music, m_catalogRequest, std::nullopt);
        if (!matches.isEmpty()) {
            auto *heading = new QLabel(QStringLiteral("Saved on Sonos"), m_listsWidget);
            heading->setFont(ControllerType::label());
            heading->setObjectName(QStringLiteral("savedOnSonosHeading"));
            stack->addWidget(heading);
            for (const SonosFavorite &favorite : matches)
                stack->addWidget(new SonosFavoriteRow(m_environment, favorite, linked, m_listsWidget));
        }
        // Search results replace the browse sections entirely; the two are not mixed in one
        // column.
        return;
    }

    const QList<SonosFavorite> recommendations = model->recommendations();
    const QList<SonosFavorite> recent = model->recentFavorites();
    QList<SonosFavorite> mixes = SonosBrowseModel::savedMixes(music);
    // An item already listed as a recommendation or as recent is left out of the mixes, so that
    // one favourite does not appear there a second time.
    const QSet<QString> shownElsewhere = idSet(recommendations) + idSet(recent);
    mixes.removeIf([&](const SonosFavorite &favorite) { return shownElsewhere.contains(favorite.id); });
    QList<SonosFavorite> suggestions;
    // hasRecommended() is asked instead of testing for an empty list: a request that found nothing
    // must show its empty message and not fall back to saved music.
    if (model->hasRecommended()) {
        suggestions = recommendations;
    } else {
        // The fallback takes saved items that no other section shows, in their saved order. If 12
        // items include 2 mixes and 3 other recent ones, 7 are left and the first 6 are shown.
        const QSet<QString> taken = idSet(mixes) + idSet(recent);
        for (const SonosFavorite &favorite : music)
            if (!taken.contains(favorite.id))
                suggestions.append(favorite);
        suggestions = suggestions.mid(0, savedMusicLimit);
    }

    // Adds a heading and its rows to the column, even for an empty list, so callers check for rows
    // first. The captures are references to locals; the lambda must not be kept beyond this call.
    const auto section = [&](const QString &identifier, const QString &title, const QList<SonosFavorite> &rows,
                             const SonosFavoriteRowOptions &options) {
        auto *box = new QWidget(m_listsWidget);
        box->setObjectName(identifier);
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(14);
        auto *heading = captionLabel(title, box);
        heading->setObjectName(identifier + QStringLiteral("Heading"));
        column->addWidget(heading);
        for (const SonosFavorite &favorite : rows)
            column->addWidget(new SonosFavoriteRow(m_environment, favorite, options, box));
        stack->addWidget(box);
    };
    const auto suggestionsSection = [&] {
        if (!suggestions.isEmpty()) {
            // An artist name from the model takes precedence as the heading; otherwise the wording
            // tells recommendations from the saved-music fallback.
            const QString heading = model->recommendedArtist().value_or(
                model->hasRecommended() ? QStringLiteral("Suggestions") : QStringLiteral("Saved music"));
            section(QStringLiteral("forYouSuggestions"), heading, suggestions, linked);
        } else if (model->hasRecommended()) {
            // Reached only when recommendations exist as a result but hold no rows. An empty
            // fallback adds nothing here, as the note for missing favourites covers that case.
            const std::optional<QString> artist = model->recommendedArtist();
            auto *empty = captionLabel(artist ? QStringLiteral("No saved music by ") + *artist + QLatin1Char('.')
                                              : QStringLiteral("No suggestions yet."),
                m_listsWidget);
            empty->setObjectName(QStringLiteral("artistRecommendationEmpty"));
            stack->addWidget(empty);
        }
    };

    // The note does not end the build: recommendations and recent items come from the model and
    // can still follow it.
    if (music.isEmpty()) {
        auto *note = captionLabel(QStringLiteral("Save music to Sonos Favorites, then refresh."), m_listsWidget);
        note->setObjectName(QStringLiteral("recommendationsEmptyNote"));
        stack->addWidget(note);
    }
    // Requested suggestions lead the column, while the saved-music fallback comes after mixes and
    // recent items. The two opposite conditions make sure the section is added once.
    if (model->hasRecommended())
        suggestionsSection();
    if (!mixes.isEmpty())
        section(QStringLiteral("forYouMixes"), QStringLiteral("Mixes"), mixes, plain);
    if (!recent.isEmpty())
        section(QStringLiteral("forYouRecentlyPlayed"), QStringLiteral("Recent"), recent, plain);
    if (!model->hasRecommended())
        suggestionsSection();
}

void SonosRecommendationsPane::showHelp()
{
    SheetHost *host = m_environment.sheetHost;
    // The host is checked before the sheet is created, because the widget has no parent yet and
    // would leak if there were nobody to present it.
    if (!host)
        return;
    auto *help = new QWidget;
    help->setObjectName(QStringLiteral("suggestionsHelp"));
    help->setMinimumWidth(280);
    auto *column = new QVBoxLayout(help);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    for (const QString &text :
        {QStringLiteral("Search Apple Music or get suggestions from saved Sonos Favorites. Save more music in Sonos, "
                        "then refresh."),
            QStringLiteral("Apple Intelligence can arrange suggestions on supported devices. Recent shows favorites "
                           "played here.")}) {
        auto *label = new QLabel(text, help);
        label->setFont(ControllerType::body());
        label->setWordWrap(true);
        column->addWidget(label);
    }
    auto *done = new PlainButton(help);
    done->setLabelText(QStringLiteral("Done"));
    done->setColor(Hardware::orange());
    done->setFont(ControllerType::body());
    // The host is held weakly, so pressing Done after it has been destroyed does nothing.
    done->setAction([host = QPointer(host)] {
        if (host)
            host->dismiss();
    });
    column->addWidget(done, 0, Qt::AlignLeft);
    host->present(help);
}

bool SonosRecommendationsPane::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed and then passed on, so the field still handles its own focus
    // change.
    if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

void SonosRecommendationsPane::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect row = m_requestRow->geometry();
    // QRect::bottom() is the last pixel inside the row: for a row at 0 with height 45 it is 44,
    // the pixel line the layout's bottom margin leaves free.
    painter.fillRect(QRect(row.left(), row.bottom(), row.width(), 1),
        m_field->hasFocus() ? Hardware::orange(0.5) : Hardware::ink(0.1));
}
