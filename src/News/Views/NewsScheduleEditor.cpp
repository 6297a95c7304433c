// The editor section of the news screen: the draft, control by control,
// with the screen's Save, Play now and Delete.
#include "News/Views/NewsScheduleView.h"
#include "News/Views/NewsViewParts.h"

#include "LookKit/Accessibility.h"
#include "LookKit/CapsuleButton.h"
#include "LookKit/DigitLabel.h"
#include "LookKit/Hardware.h"
#include "LookKit/LookKit.h"
#include "LookKit/PickerButton.h"
#include "LookKit/TimeStepper.h"
#include "LookKit/ToggleSwitch.h"
#include "Session/HouseSession.h"

#include <QBoxLayout>
#include <QLabel>
#include <QSlider>


namespace {
using namespace NewsLook;

// The row has no parent until the caller adds it to a layout. The stretch keeps the title at the
// left edge and the picker at the right.
QHBoxLayout *pickerRow(const QString &title, QWidget *picker, QWidget *parent)
{
    auto *row = new QHBoxLayout;
    row->addWidget(plainTextLabel(title, LookKit::font(13), Hardware::ink(), parent));
    row->addStretch(1);
    row->addWidget(picker);
    return row;
}

} // namespace


using namespace NewsViewParts;
using namespace NewsLook;

// Creates the controls once and leaves most of them empty; refreshEditor fills them from the
// draft. Every editing control goes the same way: its handler calls editDraft, which changes
// m_draft and then refreshes the whole screen, so the draft and not the control holds the truth.
// The editor has no parent here; buildPage gives it one by adding it to its column.
QWidget *NewsScheduleView::buildEditor()
{
    m_editor = new QWidget;
    m_editor->setObjectName(QStringLiteral("newsEditor"));
    auto *column = new QVBoxLayout(m_editor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto *title = new QHBoxLayout;
    m_editorTitle = plainTextLabel(QString(), LookKit::font(13, QFont::Bold), Hardware::ink(), m_editor);
    m_editorTitle->setObjectName(QStringLiteral("newsEditorTitle"));
    title->addWidget(m_editorTitle);
    title->addStretch(1);
    // Visible only for a stored schedule, since a draft without an id is already new.
    m_new = new CapsuleButton(tr("New"), CapsuleButton::Fill::Quiet, m_editor);
    m_new->setFixedHeight(32);
    m_new->setObjectName(QStringLiteral("newNewsSchedule"));
    m_new->setAction([this] { startNew(); });
    title->addWidget(m_new);
    column->addLayout(title);

    m_room = new PickerButton(m_editor);
    Accessibility::describe(m_room, QStringLiteral("newsRoom"), tr("Room"));
    connect(m_room, &PickerButton::currentIndexChanged, this, [this] {
        const QString room = m_room->currentData();
        editDraft([room](NewsSchedule &draft) { draft.roomID = room; });
    });
    column->addLayout(pickerRow(tr("Room"), m_room, m_editor));

    m_language = new PickerButton(m_editor);
    Accessibility::describe(m_language, QStringLiteral("newsLanguage"), tr("Language"));
    connect(m_language, &PickerButton::currentIndexChanged, this, [this] {
        const QString language = m_language->currentData();
        // A signal that repeats the draft's language must do nothing, or it would wipe the
        // bulletin. A real change passes true to drop it, because the shown bulletin was in the
        // former language.
        if (language != m_draft.language)
            editDraft([language](NewsSchedule &draft) { draft.language = language; }, true);
    });
    column->addLayout(pickerRow(tr("Language"), m_language, m_editor));

    m_category = new PickerButton(m_editor);
    Accessibility::describe(m_category, QStringLiteral("newsCategory"), tr("News"));
    connect(m_category, &PickerButton::currentIndexChanged, this, [this] {
        const QString category = m_category->currentData();
        // The same guard as for the language: only a different category clears the bulletin.
        if (category != m_draft.category)
            editDraft([category](NewsSchedule &draft) { draft.category = category; }, true);
    });
    column->addLayout(pickerRow(tr("News"), m_category, m_editor));

    // Hour and minute are written as they are: a clock time, never a moment,
    // so a daylight-saving gap cannot move them.
    m_time = new TimeStepper(m_editor);
    Accessibility::describe(m_time, QStringLiteral("newsTime"), tr("Time"));
    connect(m_time, &TimeStepper::timeChanged, this, [this](QTime time) {
        editDraft([time](NewsSchedule &draft) {
            // QTime gives -1 for the hour and minute of an invalid time, so such a value becomes
            // 7:00, the time blankSchedule also starts with.
            draft.hour = time.isValid() ? time.hour() : 7;
            draft.minute = time.isValid() ? time.minute() : 0;
        });
    });
    auto *timeRow = new QHBoxLayout;
    timeRow->addWidget(plainTextLabel(tr("Time"), LookKit::font(13), Hardware::ink(), m_editor));
    timeRow->addStretch(1);
    timeRow->addWidget(m_time, 0, Qt::AlignVCenter);
    column->addLayout(timeRow);
    column->addWidget(plainTextLabel(tr("Time follows your Sonos system’s local clock."), LookKit::font(10),
        Hardware::ink(0.55), m_editor, true));

    auto *repeat = new QVBoxLayout;
    repeat->setSpacing(8);
    repeat->addWidget(plainTextLabel(tr("Repeat on"), LookKit::font(11, QFont::Medium), Hardware::ink(), m_editor));
    m_days = new DayChipGrid(m_editor);
    // Monday comes first and Sunday last, although Sunday has the number 0.
    for (int day : {1, 2, 3, 4, 5, 6, 0}) {
        auto *chip = new DayChip(day, m_days);
        m_days->add(chip);
        // Kept so that refreshEditor can set each chip from the draft.
        m_chips.push_back(chip);
        connect(chip, &QAbstractButton::clicked, this, [this, day] {
            editDraft([day](NewsSchedule &draft) {
                // Toggles the day: erase returns how many entries it removed. With {1, 2}, a click
                // on day 2 removes one and leaves {1}; the next click removes none, so the day is
                // inserted again.
                if (!draft.days.erase(day))
                    draft.days.insert(day);
            });
        });
    }
    repeat->addWidget(m_days);
    column->addLayout(repeat);

    auto *volumeRow = new QHBoxLayout;
    volumeRow->addWidget(plainTextLabel(tr("Volume"), LookKit::font(11), Hardware::ink(), m_editor));
    m_volume = new QSlider(Qt::Horizontal, m_editor);
    m_volume->setRange(0, 100);
    m_volume->setSingleStep(1);
    Accessibility::describe(m_volume, QStringLiteral("newsVolume"), tr("News volume"));
    // Fires for every step of a drag, so the draft and the percentage follow the handle. It also
    // fires for setValue, which is why refreshEditor blocks it.
    connect(m_volume, &QSlider::valueChanged, this,
        [this](int value) { editDraft([value](NewsSchedule &draft) { draft.volume = value; }); });
    volumeRow->addWidget(m_volume, 1);
    // Digits of equal width, so the slider keeps its length while the number changes.
    m_volumeText = new DigitLabel(textFont(TextStyle::caption), Hardware::ink(), m_editor);
    m_volumeText->setObjectName(QStringLiteral("newsVolumeText"));
    m_volumeText->setMinimumWidth(36);
    m_volumeText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    volumeRow->addWidget(m_volumeText);
    column->addLayout(volumeRow);

    m_enabled = new ToggleSwitch(tr("Schedule enabled"), m_editor);
    m_enabled->setFont(LookKit::font(13));
    m_enabled->setObjectName(QStringLiteral("newsEnabled"));
    // Unlike clicked, toggled also reports changes made by code, so refreshEditor has to block it
    // as well.
    connect(m_enabled, &QAbstractButton::toggled, this,
        [this](bool on) { editDraft([on](NewsSchedule &draft) { draft.enabled = on; }); });
    column->addWidget(m_enabled);

    // Empty until refreshEditor chooses between the daily programme's text and the one for old
    // bilingual schedules.
    m_programme = plainTextLabel(QString(), LookKit::font(10), Hardware::ink(0.55), m_editor, true);
    m_programme->setObjectName(QStringLiteral("newsProgrammeNote"));
    column->addWidget(m_programme);

    m_save = new CapsuleButton(tr("Save schedule"), CapsuleButton::Fill::Solid, m_editor);
    m_save->setColor(Hardware::orange());
    m_save->setObjectName(QStringLiteral("saveNewsSchedule"));
    m_save->setAction([this] { save(); });
    m_play = new CapsuleButton(tr("Play now"), CapsuleButton::Fill::Quiet, m_editor);
    m_play->setObjectName(QStringLiteral("playNewsNow"));
    m_play->setAction([this] { play(); });
    column->addWidget(new ButtonRow(m_save, m_play, m_editor));

    m_delete = new CapsuleButton(tr("Delete schedule"), CapsuleButton::Fill::Quiet, m_editor);
    m_delete->setColor(destructive());
    m_delete->setObjectName(QStringLiteral("deleteNewsSchedule"));
    // Only opens the question; the deletion starts from the dialog's own button.
    m_delete->setAction([this] { confirmDelete(); });
    column->addWidget(m_delete, 0, Qt::AlignLeft);
    return m_editor;
}

// Writes the draft and the state of the model into the controls. It runs after every edit, so it
// must not cause one itself: the time, volume and enabled controls are blocked while they are set.
void NewsScheduleView::refreshEditor()
{
    // The id alone tells a stored schedule from a new one. Once a save returns the id, the title,
    // the buttons and the Save text change over at the next refresh.
    const bool stored = m_draft.id.has_value();
    m_editorTitle->setText(stored ? tr("Edit schedule") : tr("New schedule"));
    m_new->setVisible(stored);
    m_delete->setVisible(stored);

    // The empty value matches a draft that has no room yet, so the picker has an entry to show for
    // it.
    QList<PickerButton::Option> rooms{{tr("Choose a room"), QString()}};
    const QList<SonosPlayer> players = m_session ? m_session->players() : QList<SonosPlayer>();
    const bool known = std::any_of(players.cbegin(), players.cend(),
        [this](const SonosPlayer &player) { return player.id == m_draft.roomID; });
    // Keeps a room that is no longer in the household selectable, so the picker does not show
    // another room than the draft holds. With players A and B and a draft for C, the entries are
    // the prompt, the unavailable room, A and B. canSave still refuses C.
    if (!m_draft.roomID.isEmpty() && !known)
        rooms.append({tr("Unavailable room"), m_draft.roomID});
    for (const SonosPlayer &player : players)
        rooms.append({player.name, player.id});
    m_room->setOptions(rooms, m_draft.roomID);

    const bool isLegacy = m_draft.language == QLatin1String("bilingual");
    QList<PickerButton::Option> languages;
    // Only the first letter is raised for display: "english" is shown as "English" while the value
    // stays as it is.
    for (const QString &language : NewsSource::languages())
        languages.append({language.left(1).toUpper() + language.mid(1), language});
    // Offered only while the draft already carries this language, so a new schedule cannot pick
    // it.
    if (isLegacy)
        languages.append({legacyLabel, m_draft.language, false});
    m_language->setOptions(languages, m_draft.language);

    QList<PickerButton::Option> categories;
    for (const QString &category : NewsSource::categories())
        categories.append({isLegacy ? legacyLabel : QStringLiteral("Brevimorn"), category});
    m_category->setOptions(categories, m_draft.category);

    {
        // Without the blocker, setTime would report a change, editDraft would run and refresh the
        // screen from inside this refresh. The braces end the block right after the call.
        const QSignalBlocker blocker(m_time);
        m_time->setTime(QTime(m_draft.hour, m_draft.minute));
    }
    // Every chip is set, including those that are off, so no day is left over from the schedule
    // shown before.
    for (DayChip *chip : m_chips)
        chip->setSelectedDay(m_draft.days.count(chip->day) > 0);
    {
        const QSignalBlocker blocker(m_volume);
        m_volume->setValue(m_draft.volume);
    }
    // Taken from the draft and not from the slider, which clamps its own value to 0 to 100.
    m_volumeText->setText(QString::number(m_draft.volume) + QLatin1Char('%'));
    {
        const QSignalBlocker blocker(m_enabled);
        m_enabled->setChecked(m_draft.enabled);
    }
    m_programme->setText(isLegacy ? tr("The weekly podcast is still in design and cannot play. Pause or delete this "
                                       "old prototype schedule, or choose daily English or Japanese news.")
                                  : tr("Plays an original AI-curated programme, up to 12 minutes. New English and "
                                       "Japanese editions are generated once daily at 5 am Sydney time. Earlier "
                                       "alarms use the previous edition. Play now replaces the music in an ungrouped "
                                       "room."));
    m_save->setText(stored ? tr("Save changes") : tr("Save schedule"));
    m_save->setEnabled(canSave());
    m_play->setEnabled(canPlay());
    // Disabling the parent turns off every control inside it, whatever its own state. The draft
    // therefore cannot be edited here while an action runs, which matters because a finished save
    // writes its id into the draft.
    m_editor->setEnabled(!m_model->busy());
}
