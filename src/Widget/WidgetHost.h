#pragma once

#include "Widget/RoomWidgetInterface.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QMenu;
class QSettings;

// The desktop window that shows the widget: frameless, never focused,
// below the other windows, out of the taskbar and the pager. It asks the
// widget for a timeline when told to and at the timeline's time, can be
// dragged, and keeps its family and place in `settings`.
class WidgetHost : public QWidget {
    Q_OBJECT
public:
    // `open` receives the widget's links; by default the running
    // application takes them on its socket, else the desktop opens them.
    WidgetHost(const RoomWidgetInterface &widget, QSettings &settings, RoomWidgetInterface::OpenLink open = {});

    // The application's look for the host's windows and menus: the look's
    // style (its menus as the application's), the light palette and its
    // font. Once, after QApplication.
    static void applyLook();

    RoomWidgetFamily family() const { return m_family; }
    // Shows the widget in `family` from now on.
    void setFamily(RoomWidgetFamily family);
    // Asks the widget for a new timeline and shows its entry.
    void reload();
    // The view showing the current entry.
    QWidget *view() const { return m_view; }
    // The right-click menu: the size (small or medium), Reload and Quit.
    QMenu *makeMenu(QWidget *parent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    const RoomWidgetInterface &m_widget;
    QSettings &m_settings;
    RoomWidgetInterface::OpenLink m_open;
    RoomWidgetFamily m_family = RoomWidgetFamily::Medium;
    QPointer<QWidget> m_view;
    QTimer m_reload;
    QTimer m_minute;
    QPoint m_grab;
};
