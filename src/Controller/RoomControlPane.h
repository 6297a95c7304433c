#pragma once

#include "Platform/ViewTask.h"

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class CapsuleButton;
class HouseSession;
class PickerButton;
class PlainButton;
class QAbstractButton;
class QLabel;
class QMenu;
class QScrollArea;
class QSlider;
class QVBoxLayout;
class RefreshCoalescer;
class Spinner;

namespace RoomPaneParts {
class RoomRow;
class SourcePicker;
} // namespace RoomPaneParts

// The rooms pane: choose the music source, decide which speakers play with
// it, and set the group's and each speaker's volume. Selecting speakers
// edits a pending selection against a baseline taken from the session; only
// Apply regroups. Volumes act at once. Every action is a call on the session.
class RoomControlPane : public QWidget {
    Q_OBJECT
public:
    RoomControlPane(HouseSession *session, std::function<void()> close, QWidget *parent = nullptr);
    ~RoomControlPane() override;

    QSet<QString> selected() const { return m_selected; }
    QSet<QString> baseline() const { return m_baseline; }
    bool isRefreshing() const { return m_refreshing; }
    bool isApplying() const { return m_applying; }
    bool isShowingStatus() const { return m_showingStatus; }

    // The speaker list's height for `speakers` rows: 116 each, at most 348.
    static int roomListHeight(int speakers);

protected:
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool findingRooms() const;
    bool busy() const;
    bool pendingChange() const { return m_selected != m_baseline; }
    std::optional<QString> sourceRoomID() const;

    void appear();
    void syncSelection();
    static QCoro::Task<void> refresh(QPointer<RoomControlPane> pane);
    void startRefresh();
    void toggle(const QString &playerID);
    void choose(const QString &groupID);
    void apply();
    // Tells the rooms grouped, or what went wrong.
    void tellApplied(const QSet<QString> &target);
    void presentStatus();
    void setRefreshing(bool refreshing);

    void buildHeader(QVBoxLayout *layout);
    void buildEmptyState(QVBoxLayout *layout);
    void buildContent(QVBoxLayout *layout);
    void buildStatusRow(QVBoxLayout *layout);
    void rebuildRows();
    void refreshView();
    void refreshGroupCard();

    QPointer<HouseSession> m_session;
    std::function<void()> m_close;

    QSet<QString> m_selected;
    QSet<QString> m_baseline;
    bool m_refreshing = false;
    bool m_applying = false;
    // What a screen reader was last told of the apply row: shown or not,
    // and the count it said.
    bool m_toldPending = false;
    qsizetype m_toldCount = 0;
    bool m_showingStatus = false;

    RefreshCoalescer *m_refresh = nullptr;
    ViewTask m_appearance;
    QStringList m_rowKeys;

    Spinner *m_headerSpinner = nullptr;
    PlainButton *m_options = nullptr;
    QMenu *m_optionsMenu = nullptr;
    QAction *m_refreshAction = nullptr;
    QAction *m_connectAction = nullptr;
    QAction *m_signOutAction = nullptr;

    QWidget *m_empty = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyNote = nullptr;
    CapsuleButton *m_findRooms = nullptr;

    QWidget *m_content = nullptr;
    RoomPaneParts::SourcePicker *m_picker = nullptr;
    PickerButton *m_sourceButton = nullptr;
    QWidget *m_shortcuts = nullptr;
    QWidget *m_card = nullptr;
    QAbstractButton *m_play = nullptr;
    QLabel *m_volumeText = nullptr;
    PlainButton *m_mute = nullptr;
    QSlider *m_groupSlider = nullptr;
    QScrollArea *m_list = nullptr;
    QWidget *m_rowsHolder = nullptr;
    std::vector<RoomPaneParts::RoomRow *> m_rows;
    QWidget *m_applyRow = nullptr;
    QLabel *m_count = nullptr;
    CapsuleButton *m_applyButton = nullptr;

    QWidget *m_statusRow = nullptr;
    PlainButton *m_retry = nullptr;
};
