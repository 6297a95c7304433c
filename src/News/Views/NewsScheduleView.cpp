/*
 * Builds the morning-news screen and keeps it in step with the session, the controller and the
 * draft being edited. The widgets are made once; after that, the watched signals of session and
 * model pass through one coalescer to refreshView, which writes the whole state into them, while
 * edits change the draft and call it directly. When the screen appears or the household changes, a
 * household task resets the model, begins a fresh draft and reads the schedules. Saving, playing
 * and deleting work on a copy of the draft and hold the model and the house themselves, so they
 * can finish after the screen is gone.
 */
#include "News/Views/NewsScheduleView.h"
#include "News/Views/NewsViewParts.h"

#include "LookKit/Accessibility.h"
#include "LookKit/CapsuleButton.h"
#include "LookKit/ClampedLabel.h"
#include "LookKit/Hardware.h"
#include "LookKit/LookKit.h"
#include "LookKit/PlainButton.h"
#include "LookKit/ScreenPresence.h"
#include "LookKit/ScrollView.h"
#include "LookKit/SheetHost.h"
#include "LookKit/Spinner.h"
#include "News/Views/SessionNewsHouse.h"
#include "Platform/Icons.h"
#include "Platform/RefreshCoalescer.h"
#include "Session/HouseSession.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

#include <algorithm>


using namespace NewsViewParts;
using namespace NewsLook;

// The draft starts without a room, because the household task has not chosen one yet. Empty
// dependencies give the controller its shared transport, the system clock and the configured
// address.
NewsScheduleView::NewsScheduleView(HouseSession *session, std::function<void()> onClose, QWidget *parent,
    NewsScheduleController::Dependencies dependencies)
    : QWidget(parent), m_session(session), m_house(SessionNewsHouse::of(session)), m_onClose(std::move(onClose)),
      m_model(NewsScheduleController::create(std::move(dependencies))), m_draft(blankSchedule(QString()))
{
    setObjectName(QStringLiteral("newsScreen"));
    QPalette palette = LookKit::palette();
    palette.setColor(QPalette::Window, Hardware::chassis());
    palette.setColor(QPalette::WindowText, Hardware::ink());
    palette.setColor(QPalette::Highlight, Hardware::orange());
    setPalette(palette);
    setAutoFillBackground(true);

    auto *page = new QWidget;
    page->setPalette(palette);
    page->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    auto *scroll = new ScrollView(page);
    scroll->setObjectName(QStringLiteral("newsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(buildPage());
    column->addWidget(scroll, 1);

    // The page sits inside the host so that confirmDelete can present its dialog through it.
    m_host = new SheetHost(page, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_host);

    // Gathers bursts of signals: a single reset of the model can announce schedules, loaded,
    // bulletin and message one after another.
    m_refresh = new RefreshCoalescer([this] { refreshView(); }, this);
    // The session state that refreshView and its helpers read. A new property used there needs its
    // signal in this list, or the screen shows an old value until something else changes. The loop
    // works because all these signals have the same type.
    for (auto signal : {&HouseSession::newsHouseholdIDChanged, &HouseSession::musicQueueBusyChanged,
             &HouseSession::changingRoomsChanged, &HouseSession::choosingRoomChanged, &HouseSession::isPreviewChanged,
             &HouseSession::signingInChanged, &HouseSession::isBootstrappingChanged, &HouseSession::noteChanged,
             &HouseSession::groupsChanged, &HouseSession::playersChanged, &HouseSession::activeGroupIDChanged})
        m_refresh->watch(session, signal);
    for (auto signal : {&NewsScheduleController::schedulesChanged, &NewsScheduleController::busyChanged,
             &NewsScheduleController::loadedChanged, &NewsScheduleController::messageChanged,
             &NewsScheduleController::failedChanged, &NewsScheduleController::bulletinChanged})
        m_refresh->watch(m_model.get(), signal);
    // The household task runs while the screen is open, hidden panel or not.
    auto *presence = new ScreenPresence(this);
    connect(presence, &ScreenPresence::appeared, this, &NewsScheduleView::runHouseholdTask);
    connect(presence, &ScreenPresence::disappeared, this, [this] { m_household.reset(); });
    // A change while the screen is away is ignored here, because the next appearance runs the task
    // anyway with the household of that moment.
    connect(session, &HouseSession::newsHouseholdIDChanged, this, [this, presence] {
        if (presence->isPresent())
            runHouseholdTask();
    });
    // The first filling: no signal has come yet, and the builders left the pickers and many labels
    // empty.
    refreshView();
}

NewsScheduleView::~NewsScheduleView() = default;

// A new schedule for weekdays at 7:00; the days {1, 2, 3, 4, 5} give the recurrence "ON_12345". It
// has no id, so saving it creates an alarm instead of changing one. An empty room is allowed and
// shows as the prompt to choose one.
NewsSchedule NewsScheduleView::blankSchedule(const QString &roomID)
{
    NewsSchedule schedule;
    schedule.roomID = roomID;
    schedule.hour = 7;
    schedule.minute = 0;
    schedule.days = {1, 2, 3, 4, 5};
    schedule.volume = 20;
    schedule.enabled = true;
    schedule.language = QStringLiteral("english");
    schedule.category = QStringLiteral("latest");
    return schedule;
}

QString NewsScheduleView::rowTime(const NewsSchedule &schedule)
{
    // The first five characters drop the seconds: 7 and 5 give "07:05:00" and then "07:05".
    return QString::asprintf("%02d:%02d:00", schedule.hour, schedule.minute).left(5);
}

QString NewsScheduleView::rowDetail(const NewsSchedule &schedule)
{
    return languageLabel(schedule.language) + QStringLiteral(" · ") + titleCase(schedule.category)
        + QStringLiteral(" · ") + (schedule.enabled ? QStringLiteral("On") : QStringLiteral("Paused"));
}

// Whole minutes, rounded down: 719 seconds show as 11 minutes, and anything under 60 as 0.
QString NewsScheduleView::bulletinDetail(qint64 clipSeconds)
{
    return QStringLiteral("AI-written and narrated · ") + QString::number(clipSeconds / 60) + QStringLiteral(" minutes");
}

QString NewsScheduleView::weekdayName(int day, bool full)
{
    // Qt counts Monday as 1 and Sunday as 7; here Sunday is 0.
    const int qtDay = day == 0 ? 7 : day;
    return QLocale().dayName(qtDay, full ? QLocale::LongFormat : QLocale::ShortFormat);
}

// Matches the conditions under which the controller turns an action away. Since run drops a call
// silently when busy or without a household, the buttons are switched off beforehand instead of
// appearing to do nothing.
bool NewsScheduleView::canAct() const
{
    return m_session && m_session->newsHouseholdID() && !m_model->busy() && !m_session->musicQueueBusy()
        && !m_session->changingRooms() && !m_session->choosingRoom();
}

bool NewsScheduleView::canSave() const
{
    // The loaded list is required because the controller's save fails without it, for instance
    // after a save whose outcome is unknown.
    if (!canAct() || !m_model->loaded() || !m_draft.valid())
        return false;
    // An old bilingual alarm can be written back only when it already exists and is paused, so the
    // user can switch it off. Enabled, or as a new schedule, it is refused.
    const bool writable = NewsSource::languages().contains(m_draft.language) || (m_draft.id && !m_draft.enabled);
    if (!writable)
        return false;
    const QList<SonosPlayer> players = m_session->players();
    // The room must be among the current players, so a schedule for an unavailable room can be
    // deleted but not saved.
    return std::any_of(players.cbegin(), players.cend(),
        [this](const SonosPlayer &player) { return player.id == m_draft.roomID; });
}

// Does not ask for a loaded list, as canSave does, because playing neither reads nor writes
// alarms.
bool NewsScheduleView::canPlay() const
{
    return canAct() && m_draft.valid() && NewsSource::languages().contains(m_draft.language);
}

QString NewsScheduleView::roomName(const QString &roomID) const
{
    if (m_session) {
        for (const SonosPlayer &player : m_session->players()) {
            if (player.id == roomID)
                return player.name;
        }
    }
    return tr("Unavailable room");
}

// Starts the screen over for the current household. Any unsaved draft is replaced.
void NewsScheduleView::runHouseholdTask()
{
    if (!m_session)
        return;
    const std::optional<QString> household = m_session->newsHouseholdID();
    m_household.run(household, [this, household, self = QPointer(this)](CancelToken cancel) -> QCoro::Task<void> {
        // Must come before refresh, because the controller ignores an action until its scope names
        // the household the house is in.
        m_model->reset(household);
        QString room;
        const auto active = m_session->activeGroupID();
        for (const SonosGroup &group : m_session->groups()) {
            // Prefers the coordinator of the active group as the room for the new draft. If no
            // group matches, the first player is taken, and with no players the room stays empty.
            if (active && group.id == *active) {
                room = group.coordinatorId;
                break;
            }
        }
        if (room.isEmpty() && !m_session->players().isEmpty())
            room = m_session->players().constFirst().id;
        setDraft(blankSchedule(room));
        // Without a household the screen is left with an empty list and a blank draft, and nothing
        // is requested.
        if (!household)
            co_return;
        // Local copies keep the model and the house alive through the wait below, even if the view
        // is destroyed meanwhile.
        const auto model = m_model;
        const auto house = m_house;
        co_await cancellable(model->refresh(house, room), cancel);
    });
}

void NewsScheduleView::setDraft(const NewsSchedule &draft)
{
    m_draft = draft;
    refreshView();
}

// The path by which the editor's controls change the draft. The bulletin goes before the refresh,
// so the one pass shows both changes, and the refresh is called directly so that the controls
// answer at once.
void NewsScheduleView::editDraft(const std::function<void(NewsSchedule &)> &change, bool clearsBulletin)
{
    change(m_draft);
    if (clearsBulletin)
        m_model->setBulletin(std::nullopt);
    refreshView();
}

// Message and bulletin speak of the action before, so they go when another draft is taken up. The
// failed flag can stay as it is, because refreshView reads it only together with a message.
void NewsScheduleView::clearStatus()
{
    if (m_model->message())
        m_model->setMessage(std::nullopt);
    m_model->setBulletin(std::nullopt);
}

void NewsScheduleView::choose(const NewsSchedule &schedule)
{
    // The copy carries the alarm's id, which turns the editor to editing, marks the matching row
    // and makes a save update that alarm.
    m_draft = schedule;
    clearStatus();
    refreshView();
}

void NewsScheduleView::startNew()
{
    // Keeps the chosen room but drops the id and every other value.
    m_draft = blankSchedule(m_draft.roomID);
    clearStatus();
    refreshView();
}

void NewsScheduleView::save()
{
    // The action works on the draft as it was at the press, whatever happens to m_draft during the
    // wait.
    const NewsSchedule copy = m_draft;
    startDetached([model = m_model, house = m_house, copy, self = QPointer(this)](CancelToken) -> QCoro::Task<void> {
        const std::optional<QString> id = co_await model->save(copy, house);
        // An id comes back only if the alarm was stored and the household stayed the same. The
        // view may have been destroyed meanwhile, hence the second test.
        if (id && self) {
            // With the id in the draft, the next save updates this alarm instead of creating
            // another.
            self->m_draft.id = id;
            self->refreshView();
        }
    });
}

void NewsScheduleView::play()
{
    const NewsSchedule copy = m_draft;
    startDetached([model = m_model, house = m_house, session = m_session, copy](CancelToken) -> QCoro::Task<void> {
        co_await model->play(copy, house);
        // Runs after a failed play too, since play reports its outcome only through the model's
        // fields and the speaker may have been partly changed. The session is tested after the
        // wait, not before it.
        if (session)
            co_await session->refreshPlayback();
    });
}

// Asks first and deletes only from the dialog's second button; Cancel merely dismisses the dialog.
void NewsScheduleView::confirmDelete()
{
    m_deleting = true;
    auto *dialog = new QWidget;
    dialog->setObjectName(QStringLiteral("newsDeleteConfirmation"));
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->addWidget(plainTextLabel(tr("Delete this morning news schedule from Sonos?"),
        textFont(TextStyle::headline), Hardware::ink(), dialog, true));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new CapsuleButton(tr("Cancel"), CapsuleButton::Fill::Quiet, dialog);
    cancel->setObjectName(QStringLiteral("newsDeleteCancel"));
    auto *destroy = new CapsuleButton(tr("Delete schedule"), CapsuleButton::Fill::Solid, dialog);
    destroy->setColor(destructive());
    destroy->setObjectName(QStringLiteral("newsDeleteConfirm"));
    buttons->addWidget(cancel);
    buttons->addWidget(destroy);
    column->addLayout(buttons);
    connect(cancel, &QAbstractButton::clicked, this, [this] { m_host->dismiss(); });
    connect(destroy, &QAbstractButton::clicked, this, [this] {
        // Copied before the dialog is dismissed, so the deletion is tied to the schedule the
        // question was about.
        const NewsSchedule copy = m_draft;
        m_host->dismiss();
        startDetached([model = m_model, house = m_house, copy, self = QPointer(this)](CancelToken) -> QCoro::Task<void> {
            const bool deleted = co_await model->deleteSchedule(copy, house);
            // On success the editor moves to a new draft in the same room, because the old id no
            // longer exists. After a failure the draft stays, so the user can try again.
            if (deleted && self)
                self->setDraft(blankSchedule(copy.roomID));
        });
    });
    // The callback lowers the flag that was raised at the top; the guarded pointer covers a view
    // that is destroyed first.
    m_host->present(dialog, [self = QPointer(this)] {
        if (self)
            self->m_deleting = false;
    });
}

QWidget *NewsScheduleView::buildHeader()
{
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(20, 16, 20, 0);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(plainTextLabel(tr("Morning news"), textFont(TextStyle::title2, QFont::DemiBold), Hardware::ink(), header));
    titles->addWidget(plainTextLabel(QStringLiteral("Oskeli · Talmerin"), textFont(TextStyle::caption), secondary(), header));
    row->addLayout(titles);
    row->addStretch(1);
    auto *close = new PlainButton(header);
    close->setSymbol(QStringLiteral("xmark"), LookKit::symbolSize(13));
    close->setFixedSize(44, 44);
    Accessibility::describe(close, QStringLiteral("closeNews"), tr("Close morning news"));
    // The screen does not close itself. It asks its owner through the callback, which may be
    // empty.
    close->setAction([this] {
        if (m_onClose)
            m_onClose();
    });
    row->addWidget(close, 0, Qt::AlignVCenter);
    return header;
}

// Lays out the page from top to bottom: introduction, connection, saved schedules, editor,
// progress, status and bulletin. Most blocks are kept as members because refreshView shows or
// hides them as a whole.
QWidget *NewsScheduleView::buildPage()
{
    auto *page = new QWidget;
    page->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(22);

    column->addWidget(plainTextLabel(tr("Wake up to Brevimorn in English or Japanese in your chosen room. Schedules run on "
                                   "Sonos, even when this app is closed."),
        textFont(TextStyle::subheadline), secondary(), page, true));

    // Shown only without a household; its button looks for speakers and its note repeats what the
    // session reports.
    m_connect = new QWidget(page);
    auto *connectColumn = new QVBoxLayout(m_connect);
    connectColumn->setContentsMargins(0, 0, 0, 0);
    connectColumn->setSpacing(8);
    auto *connectLabel = new QHBoxLayout;
    connectLabel->addWidget(symbolLabel(QStringLiteral("wifi"), secondary(), 11, m_connect), 0, Qt::AlignTop);
    QLabel *connectText = plainTextLabel(tr("Connect to Sonos to save or play morning news."),
        textFont(TextStyle::subheadline), secondary(), m_connect, true);
    connectText->setObjectName(QStringLiteral("newsConnectLabel"));
    // Save and Play now are off meanwhile: the note says why.
    Accessibility::setNote(connectText, connectText->text());
    connectLabel->addWidget(connectText, 1);
    connectColumn->addLayout(connectLabel);
    m_findSonos = new CapsuleButton(tr("Find Sonos on Wi-Fi"), CapsuleButton::Fill::Quiet, m_connect);
    m_findSonos->setObjectName(QStringLiteral("newsFindSonos"));
    connect(m_findSonos, &QAbstractButton::clicked, this, [this] {
        startDetached([session = m_session](CancelToken) -> QCoro::Task<void> {
            // The session may be gone by the time the detached work runs.
            if (session)
                co_await session->enterGuest();
        });
    });
    connectColumn->addWidget(m_findSonos, 0, Qt::AlignLeft);
    m_sessionNote = plainTextLabel(QString(), textFont(TextStyle::footnote), secondary(), m_connect, true);
    m_sessionNote->setObjectName(QStringLiteral("newsSessionNote"));
    connectColumn->addWidget(m_sessionNote);
    column->addWidget(m_connect);

    m_saved = new QWidget(page);
    auto *savedColumn = new QVBoxLayout(m_saved);
    savedColumn->setContentsMargins(0, 0, 0, 0);
    savedColumn->setSpacing(10);
    auto *savedHeader = new QHBoxLayout;
    savedHeader->addWidget(plainTextLabel(tr("Schedules"), textFont(TextStyle::headline), Hardware::ink(), m_saved));
    savedHeader->addStretch(1);
    m_refreshButton = new CapsuleButton(tr("Refresh"), CapsuleButton::Fill::Quiet, m_saved);
    m_refreshButton->setFixedHeight(32);
    m_refreshButton->setObjectName(QStringLiteral("refreshNewsSchedules"));
    connect(m_refreshButton, &QAbstractButton::clicked, this, [this] {
        const QList<SonosPlayer> players = m_session ? m_session->players() : QList<SonosPlayer>();
        // The first player is asked, whatever room the draft names. Without players the room is
        // empty.
        const QString room = players.isEmpty() ? QString() : players.constFirst().id;
        // The closure takes the model and the house by value, so the read can go on without the
        // view.
        startDetached([model = m_model, house = m_house, room](CancelToken) { return model->refresh(house, room); });
    });
    savedHeader->addWidget(m_refreshButton);
    savedColumn->addLayout(savedHeader);
    m_noSchedules = plainTextLabel(tr("No morning news schedules yet."), textFont(TextStyle::subheadline), secondary(), m_saved);
    m_noSchedules->setObjectName(QStringLiteral("newsNoSchedules"));
    savedColumn->addWidget(m_noSchedules);
    // Starts empty; refreshRows adds and removes the rows as the list changes.
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setSpacing(10);
    savedColumn->addLayout(m_rowsLayout);
    column->addWidget(m_saved);

    column->addWidget(buildEditor());

    m_busy = new QWidget(page);
    m_busy->setObjectName(QStringLiteral("newsBusy"));
    auto *busyRow = new QHBoxLayout(m_busy);
    busyRow->setContentsMargins(0, 0, 0, 0);
    busyRow->setSpacing(8);
    busyRow->addWidget(new Spinner(Spinner::Size::Small, m_busy));
    busyRow->addWidget(plainTextLabel(tr("Connecting to Sonos and preparing news…"), textFont(TextStyle::footnote),
        Hardware::ink(), m_busy));
    busyRow->addStretch(1);
    column->addWidget(m_busy);

    m_status = new QWidget(page);
    auto *statusRow = new QHBoxLayout(m_status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(6);
    // Has no picture until there is a message to mark.
    m_statusIcon = new QLabel(m_status);
    statusRow->addWidget(m_statusIcon, 0, Qt::AlignTop);
    m_statusText = plainTextLabel(QString(), textFont(TextStyle::footnote), Hardware::ink(), m_status, true);
    m_statusText->setObjectName(QStringLiteral("newsStatus"));
    statusRow->addWidget(m_statusText, 1);
    column->addWidget(m_status);

    m_bulletin = new QWidget(page);
    auto *bulletinColumn = new QVBoxLayout(m_bulletin);
    bulletinColumn->setContentsMargins(0, 0, 0, 0);
    bulletinColumn->setSpacing(5);
    m_bulletinTitle = plainTextLabel(QString(), textFont(TextStyle::subheadline, QFont::Medium), Hardware::ink(), m_bulletin, true);
    m_bulletinTitle->setObjectName(QStringLiteral("newsBulletinTitle"));
    bulletinColumn->addWidget(m_bulletinTitle);
    m_bulletinDetail = plainTextLabel(QString(), textFont(TextStyle::caption), secondary(), m_bulletin);
    m_bulletinDetail->setObjectName(QStringLiteral("newsBulletinDetail"));
    bulletinColumn->addWidget(m_bulletinDetail);
    column->addWidget(m_bulletin);
    // Takes up the spare height, so the blocks stay together at the top when some are hidden.
    column->addStretch(1);
    return page;
}

// Makes the number of rows equal the number of schedules and then writes every row anew. Rows
// belong to positions and not to alarms, so after a change a row may show a different schedule.
void NewsScheduleView::refreshRows()
{
    const QList<NewsSchedule> schedules = m_model->schedules();
    // Surplus rows go from the end: with three rows and one schedule, the last two are deleted.
    // Deleting a widget also takes it out of its layout.
    while (int(m_rows.size()) > schedules.size()) {
        delete m_rows.back();
        m_rows.pop_back();
    }
    while (int(m_rows.size()) < schedules.size()) {
        auto *row = new ScheduleRow(m_saved);
        // Reads the row's schedule at the click and not when connecting, because a reused row may
        // hold another one by then.
        connect(row, &QAbstractButton::clicked, this, [this, row] { choose(row->schedule); });
        m_rowsLayout->addWidget(row);
        m_rows.push_back(row);
    }
    const bool act = canAct();
    for (int i = 0; i < schedules.size(); ++i) {
        const NewsSchedule &schedule = schedules.at(i);
        ScheduleRow *row = m_rows[size_t(i)];
        row->setObjectName(QStringLiteral("newsSchedule-") + schedule.id.value_or(QString()));
        // The row whose id equals the draft's is marked. A new draft has no id, so it marks no
        // stored alarm.
        row->show(schedule, rowTime(schedule) + QStringLiteral(" · ") + roomName(schedule.roomID),
            schedule.id == m_draft.id);
        // Off while an action runs, so the draft cannot be swapped for another schedule before a
        // save writes its id into it.
        row->setEnabled(act);
    }
}

// Brings every block in line with the current state and can be run at any time, as it only reads
// the session, the model and the draft. Once the session is gone the widgets stay as they last
// were.
void NewsScheduleView::refreshView()
{
    if (!m_session)
        return;
    const bool household = m_session->newsHouseholdID().has_value();
    const bool preview = m_session->isPreview();
    m_connect->setVisible(!household);
    // In preview neither the search button nor the session's note is shown.
    m_findSonos->setVisible(!preview);
    m_findSonos->setText(m_session->signingIn() ? tr("Finding rooms…") : tr("Find Sonos on Wi-Fi"));
    m_findSonos->setEnabled(!m_session->signingIn() && !m_session->isBootstrapping());
    const std::optional<QString> note = m_session->note();
    m_sessionNote->setText(note.value_or(QString()));
    Accessibility::setNote(m_sessionNote, preview ? QString() : note.value_or(QString()));
    m_sessionNote->setVisible(!preview && note.has_value());

    // The editor stays visible without a household, but canAct keeps its Save and Play now off.
    m_saved->setVisible(household);
    m_refreshButton->setEnabled(canAct());
    // An empty list means there are no schedules only after a successful read. Before that, or
    // while a save has the flag down, the text would claim too much.
    m_noSchedules->setVisible(m_model->loaded() && m_model->schedules().isEmpty());
    refreshRows();
    refreshEditor();

    m_busy->setVisible(m_model->busy());
    const std::optional<QString> message = m_model->message();
    m_status->setVisible(message.has_value());
    if (message) {
        const bool failed = m_model->failed();
        const QColor color = failed ? destructive() : Hardware::ink();
        const qreal side = LookKit::symbolSize(10);
        // Drawn for the screen's pixel ratio so that it stays sharp; the label keeps the size in
        // logical pixels.
        m_statusIcon->setPixmap(Icons::pixmap(failed ? QStringLiteral("exclamationmark.circle")
                                                     : QStringLiteral("checkmark.circle"),
            color, side, devicePixelRatioF()));
        m_statusIcon->setFixedSize(int(side), int(side));
        m_statusText->setText(*message);
        // Changes only the text colour in a copy of the label's palette. It is set for success as
        // well, or the text would keep the failure colour of the message before.
        QPalette palette = m_statusText->palette();
        palette.setColor(QPalette::WindowText, color);
        m_statusText->setPalette(palette);
        Accessibility::setValue(m_statusText, failed ? QStringLiteral("failed") : QStringLiteral("done"));
    }
    const std::optional<NewsBulletin> bulletin = m_model->bulletin();
    // Appears after playing or after saving an enabled schedule, and goes when the draft's
    // language or category changes.
    m_bulletin->setVisible(bulletin.has_value());
    if (bulletin) {
        m_bulletinTitle->setText(bulletin->title);
        m_bulletinDetail->setText(bulletinDetail(bulletin->clipSeconds));
    }
}
