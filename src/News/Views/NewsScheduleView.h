#pragma once

#include "News/NewsScheduleController.h"
#include "News/NewsSchedule.h"
#include "Platform/ViewTask.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class HouseSession;
class NewsHouse;
class CapsuleButton;
class DigitLabel;
class PickerButton;
class QAbstractButton;
class QLabel;
class QSlider;
class TimeStepper;
class ToggleSwitch;
class QVBoxLayout;
class RefreshCoalescer;
class SheetHost;

namespace NewsViewParts {
class ButtonRow;
class DayChip;
class DayChipGrid;
class ScheduleRow;
} // namespace NewsViewParts

// The morning-news screen: the household's news schedules as the speakers
// hold them, the editor of one schedule (the draft), Save, Play now and
// Delete, and the lines that report the controller's work. It owns one
// NewsScheduleController; every speaker request is the controller's.
class NewsScheduleView : public QWidget {
    Q_OBJECT
public:
    NewsScheduleView(HouseSession *session, std::function<void()> onClose, QWidget *parent = nullptr,
        NewsScheduleController::Dependencies dependencies = {});
    ~NewsScheduleView() override;

    NewsSchedule draft() const { return m_draft; }
    NewsScheduleController *model() const { return m_model.get(); }
    bool isDeleting() const { return m_deleting; }

    // The schedule a new draft starts from, in room `roomID`.
    static NewsSchedule blankSchedule(const QString &roomID);
    // "07:05 · Kitchen"-style first line and "English · Latest · On" second line of a row.
    static QString rowTime(const NewsSchedule &schedule);
    static QString rowDetail(const NewsSchedule &schedule);
    // "AI-written and narrated · 9 minutes" for a bulletin of 599 seconds.
    static QString bulletinDetail(qint64 clipSeconds);
    // The weekday names Monday first, Sunday last, with 0 for Sunday.
    static QString weekdayName(int day, bool full);

private:
    bool canAct() const;
    bool canSave() const;
    bool canPlay() const;
    QString roomName(const QString &roomID) const;

    void runHouseholdTask();
    void choose(const NewsSchedule &schedule);
    void startNew();
    void save();
    void play();
    void confirmDelete();
    void setDraft(const NewsSchedule &draft);
    void editDraft(const std::function<void(NewsSchedule &)> &change, bool clearsBulletin = false);
    void clearStatus();

    QWidget *buildHeader();
    QWidget *buildPage();
    QWidget *buildEditor();
    void refreshView();
    void refreshRows();
    void refreshEditor();

    QPointer<HouseSession> m_session;
    std::shared_ptr<NewsHouse> m_house;
    std::function<void()> m_onClose;
    std::shared_ptr<NewsScheduleController> m_model;
    NewsSchedule m_draft;
    bool m_deleting = false;

    RefreshCoalescer *m_refresh = nullptr;
    KeyedTask<std::optional<QString>> m_household;
    SheetHost *m_host = nullptr;

    QWidget *m_connect = nullptr;
    CapsuleButton *m_findSonos = nullptr;
    QLabel *m_sessionNote = nullptr;
    QWidget *m_saved = nullptr;
    CapsuleButton *m_refreshButton = nullptr;
    QLabel *m_noSchedules = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    std::vector<NewsViewParts::ScheduleRow *> m_rows;
    QWidget *m_busy = nullptr;
    QWidget *m_status = nullptr;
    QLabel *m_statusIcon = nullptr;
    QLabel *m_statusText = nullptr;
    QWidget *m_bulletin = nullptr;
    QLabel *m_bulletinTitle = nullptr;
    QLabel *m_bulletinDetail = nullptr;

    QWidget *m_editor = nullptr;
    QLabel *m_editorTitle = nullptr;
    CapsuleButton *m_new = nullptr;
    PickerButton *m_room = nullptr;
    PickerButton *m_language = nullptr;
    PickerButton *m_category = nullptr;
    TimeStepper *m_time = nullptr;
    NewsViewParts::DayChipGrid *m_days = nullptr;
    std::vector<NewsViewParts::DayChip *> m_chips;
    QSlider *m_volume = nullptr;
    DigitLabel *m_volumeText = nullptr;
    ToggleSwitch *m_enabled = nullptr;
    QLabel *m_programme = nullptr;
    CapsuleButton *m_save = nullptr;
    CapsuleButton *m_play = nullptr;
    CapsuleButton *m_delete = nullptr;
};
