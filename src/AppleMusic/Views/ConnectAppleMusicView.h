#pragma once

#include "Platform/Tasks.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class AppleMusicFramework;
class PlainButton;
class QLabel;
class QLineEdit;
class SheetHost;

// The "Connect Apple Music" overlay: two password fields for the developer
// token and the music user token, Connect and Cancel. Connect has the layer
// check the pair with the service before it keeps it; a refusal or a
// failure shows its sentence. Both fields are emptied whenever the overlay
// closes.
class ConnectAppleMusicView : public QWidget {
    Q_OBJECT
public:
    explicit ConnectAppleMusicView(AppleMusicFramework *framework, QWidget *parent = nullptr);
    ~ConnectAppleMusicView() override;

    // Shows the overlay on `host` each time the layer asks the user to
    // connect; closing it without new tokens ends that request.
    static void attach(SheetHost *host, AppleMusicFramework *framework);

    QSize sizeHint() const override;

signals:
    // The overlay is done: connected or cancelled.
    void closed();

private:
    void connectTokens();
    void cancel();
    void clearFields();
    void setChecking(bool checking);

    QPointer<AppleMusicFramework> m_framework;
    QLineEdit *m_developerToken;
    QLineEdit *m_userToken;
    QLabel *m_message;
    PlainButton *m_connect;
    PlainButton *m_cancel;
    TaskHandle<void> m_check;
};
