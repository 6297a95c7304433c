#pragma once

#include "App/AppDelegate.h"

#include <QWidget>

class HouseSession;
class QLabel;

// Stands in for the controller's root view: shows the chosen room and what
// plays there, and reports its size and scrolling the way the root view does.
class ControllerPlaceholderView : public QWidget {
    Q_OBJECT
public:
    ControllerPlaceholderView(HouseSession &session, ControllerViewHooks hooks, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    HouseSession &m_session;
    ControllerViewHooks m_hooks;
    QLabel *m_room = nullptr;
    QLabel *m_track = nullptr;
};
