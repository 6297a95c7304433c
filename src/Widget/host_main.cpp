// The desktop widget's host: one frameless window below the others that
// shows the widget's current entry, reloads it when the application asks
// and at the timeline's time, and opens its links through the desktop.
#include "Widget/RoomProvider.h"
#include "Widget/RoomWidgetView.h"
#include "Widget/WidgetReloadListener.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

namespace {
class WidgetHost : public QWidget {
public:
    WidgetHost()
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint | Qt::Tool)
    {
        setObjectName(QStringLiteral("widgetHost"));
        setWindowTitle(QStringLiteral("Roomwright"));
        setAttribute(Qt::WA_TranslucentBackground);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        QSettings settings;
        m_family = settings.value(QStringLiteral("widget/family")).toString() == QStringLiteral("small")
            ? RoomWidgetView::Family::Small
            : RoomWidgetView::Family::Medium;
        if (settings.contains(QStringLiteral("widget/position")))
            move(settings.value(QStringLiteral("widget/position")).toPoint());

        m_reload.setSingleShot(true);
        connect(&m_reload, &QTimer::timeout, this, [this] { reload(); });
        // The relative-time line moves on once a minute.
        m_minute.setInterval(60 * 1000);
        connect(&m_minute, &QTimer::timeout, this, [this] {
            if (m_view)
                m_view->setNow(QDateTime::currentDateTimeUtc());
        });
        m_minute.start();
    }

    void reload()
    {
        const RoomTimeline timeline = m_provider.timeline();
        const RoomEntry entry = timeline.entries.constFirst();
        delete m_view;
        m_view = new RoomWidgetView(entry, m_family, this);
        m_view->installEventFilter(this);
        connect(m_view, &RoomWidgetView::linkActivated, this, [](const QUrl &link) { QDesktopServices::openUrl(link); });
        layout()->addWidget(m_view);
        setFixedSize(m_view->size());
        m_reload.start(int(qBound(qint64(1000), QDateTime::currentDateTimeUtc().msecsTo(timeline.reloadAfter), qint64(3600 * 1000))));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Dragging anywhere on the widget moves the window.
        if (watched == m_view && event->type() == QEvent::MouseButtonPress) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton)
                m_grab = mouse->globalPosition().toPoint() - frameGeometry().topLeft();
        } else if (watched == m_view && event->type() == QEvent::MouseMove) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->buttons() & Qt::LeftButton)
                move(mouse->globalPosition().toPoint() - m_grab);
        } else if (watched == m_view && event->type() == QEvent::MouseButtonRelease) {
            QSettings().setValue(QStringLiteral("widget/position"), pos());
        }
        return QWidget::eventFilter(watched, event);
    }

    void contextMenuEvent(QContextMenuEvent *event) override
    {
        QMenu menu(this);
        QAction *small = menu.addAction(QStringLiteral("Small"));
        QAction *medium = menu.addAction(QStringLiteral("Medium"));
        small->setCheckable(true);
        medium->setCheckable(true);
        small->setChecked(m_family == RoomWidgetView::Family::Small);
        medium->setChecked(m_family == RoomWidgetView::Family::Medium);
        menu.addSeparator();
        QAction *reloadAction = menu.addAction(QStringLiteral("Reload"));
        QAction *quit = menu.addAction(QStringLiteral("Quit"));
        QAction *chosen = menu.exec(event->globalPos());
        if (chosen == small || chosen == medium) {
            m_family = chosen == small ? RoomWidgetView::Family::Small : RoomWidgetView::Family::Medium;
            QSettings().setValue(QStringLiteral("widget/family"),
                                 chosen == small ? QStringLiteral("small") : QStringLiteral("medium"));
            reload();
        } else if (chosen == reloadAction) {
            reload();
        } else if (chosen == quit) {
            QApplication::quit();
        }
    }

private:
    RoomProvider m_provider;
    RoomWidgetView::Family m_family;
    QPointer<RoomWidgetView> m_view;
    QTimer m_reload;
    QTimer m_minute;
    QPoint m_grab;
};
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Roomwright"));
    QApplication::setApplicationName(QStringLiteral("roomwright-widget-host"));
    QApplication::setQuitOnLastWindowClosed(false);

    WidgetHost host;
    WidgetReloadListener listener(ControllerWidgetSnapshot::reloadSocket());
    QObject::connect(&listener, &WidgetReloadListener::reloadRequested, &host, [&host] { host.reload(); });
    listener.listen();
    host.reload();
    host.show();
    return app.exec();
}
