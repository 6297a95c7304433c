#pragma once

#include "AppleMusic/AppleMusicForYou.h"
#include "AppleMusic/AppleMusicFramework.h"
#include "BrowserKit/MusicDestination.h"
#include "Platform/ViewTask.h"

#include <QPointer>
#include <QWidget>

class ClampedLabel;
class CapsuleButton;
class QLabel;
class QVBoxLayout;
class RefreshCoalescer;
class ScreenPresence;
class Spinner;

// The For You tab: one shelf of cards per recommendation section of the
// browser's model, or, without Apple Music access, a card that asks the user
// to connect it. The shelves live in the model, so they outlive the tab; a
// reload keeps the old shelves until new ones come, and a failure shows its
// line above them. Preview mode always counts as connected.
class AppleMusicForYouPane : public QWidget {
    Q_OBJECT
public:
    // Without a model in the environment the tab keeps one of its own.
    AppleMusicForYouPane(int refreshRevision, const MusicEnvironment &environment, QWidget *parent = nullptr);

    using Status = AppleMusicFramework::AuthorizationStatus;

    AppleForYouModel *model() const { return m_model; }
    Status access() const { return m_access; }
    bool connecting() const { return m_connecting; }
    int revision() const { return m_revision; }
    bool isOpen() const;
    // "true|revision|refreshRevision" (or "false|…" while not open).
    QString loadKey() const;

    void retry();
    void connectAppleMusic();

private:
    void load();
    void refresh();
    void rebuildShelves();
    void setAccess(Status access);

    MusicEnvironment m_environment;
    std::shared_ptr<AppleMusicFramework> m_layer;
    int m_refreshRevision;
    QPointer<AppleForYouModel> m_model;
    Status m_access;
    bool m_connecting = false;
    int m_revision = 0;
    KeyedTask<QString> m_loading;
    ScreenPresence *m_presence = nullptr;
    RefreshCoalescer *m_refresh;

    // Open.
    QWidget *m_content;
    QWidget *m_progress;
    ClampedLabel *m_error;
    CapsuleButton *m_tryAgain;
    QWidget *m_empty;
    QWidget *m_shelves;
    QList<AppleForYouSection> m_shownSections;
    bool m_shelvesBuilt = false;
    // Not open.
    QWidget *m_connectCard;
    QLabel *m_settingsHint;
    CapsuleButton *m_connect;
    Spinner *m_connectSpinner;
};
