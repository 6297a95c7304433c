/*
 * Shows one view of the widget at a time in a frameless desktop window. A reload fetches a
 * timeline, replaces the view with one for the first entry and starts a single-shot timer for the
 * next reload, so the chain runs by itself after the first call, which the constructor leaves to
 * its caller. A second timer moves the relative time on. The event filter on the view turns mouse
 * drags into window moves, and family and place are kept in the settings.
 */
#include "Widget/WidgetHost.h"

#include "Platform/LookBasics.h"
#include "ChromeStyle/ChromeStyle.h"
#include "Platform/X11Window.h"
#include "Platform/ApplicationSocket.h"

#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QLoggingCategory>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcWidgetHost, "com.quon.app.widget")

namespace {
const QString familyKey = QStringLiteral("widget/family");
const QString positionKey = QStringLiteral("widget/position");
// How long a link waits for the running application to take it.
constexpr int linkWaitMs = 250;

// The running application takes the widget's links on its own socket,
// whether it was installed or not; without one running, the desktop opens
// them (an installed Roomwright is the handler of its scheme, and starts).
void openLink(const QUrl &link)
{
    // Laid out like a command line, with the program's path first. FullyEncoded keeps the
    // percent-encoding of a favourite's id, which the default form could partly undo.
    const QStringList arguments{QCoreApplication::applicationFilePath(), link.toString(QUrl::FullyEncoded)};
    if (!sendToApplication(applicationSocket(), arguments, linkWaitMs))
        QDesktopServices::openUrl(link);
}
} // namespace

// `widget` and `settings` are held by reference and must outlive the host.
WidgetHost::WidgetHost(const RoomWidgetInterface &widget, QSettings &settings, RoomWidgetInterface::OpenLink open)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint | Qt::Tool | Qt::WindowDoesNotAcceptFocus)
    , m_widget(widget)
    , m_settings(settings)
    , m_open(std::move(open))
{
    if (!m_open)
        m_open = openLink;
    setObjectName(QStringLiteral("widgetHost"));
    setWindowTitle(m_widget.displayName());
    setAttribute(Qt::WA_TranslucentBackground);
    // A desktop widget: clicked, never typed into.
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    // A missing or different value leaves the default, medium.
    if (m_settings.value(familyKey).toString() == QStringLiteral("small"))
        m_family = RoomWidgetFamily::Small;
    // A place saved on a screen that is gone would hide the widget.
    const QVariant position = m_settings.value(positionKey);
    if (position.canConvert<QPoint>() && QGuiApplication::screenAt(position.toPoint()))
        move(position.toPoint());

    // winId() creates the native window if there is none yet, so the states can be set on it
    // before the host is shown.
    if (X11Window::connection())
        X11Window::setInitialStates(winId(), {"_NET_WM_STATE_BELOW", "_NET_WM_STATE_SKIP_TASKBAR",
                                                 "_NET_WM_STATE_SKIP_PAGER"});

    m_reload.setSingleShot(true);
    connect(&m_reload, &QTimer::timeout, this, &WidgetHost::reload);
    // The relative-time line moves on once a minute; nothing else ticks.
    m_minute.setInterval(60 * 1000);
    connect(&m_minute, &QTimer::timeout, this, [this] {
        // There is no view until the first reload.
        if (m_view)
            m_widget.setNow(m_view, QDateTime::currentDateTimeUtc());
    });
    m_minute.start();
}

void WidgetHost::applyLook()
{
    QApplication::setStyle(new ChromeStyle);
    QApplication::setPalette(LookBasics::palette());
    QApplication::setFont(LookBasics::font(13));
}

// The family is set before reload(), which reads it. A view's size and layout are fixed when it is
// made, so a new family needs a new view.
void WidgetHost::setFamily(RoomWidgetFamily family)
{
    m_family = family;
    m_settings.setValue(familyKey, family == RoomWidgetFamily::Small ? QStringLiteral("small") : QStringLiteral("medium"));
    reload();
}

void WidgetHost::reload()
{
    const RoomTimeline timeline = m_widget.timeline();
    // A timeline without entries falls back to the placeholder, so there is an entry to show
    // either way.
    const RoomEntry entry = timeline.entries.isEmpty() ? m_widget.placeholder() : timeline.entries.constFirst();
    qCDebug(lcWidgetHost).noquote() << "showing the entry for" << entry.snapshot.room;
    // Deleting the old view also takes it out of the layout. It happens at once, so reload() must
    // not run inside one of that view's own event handlers.
    delete m_view;
    m_view = m_widget.makeView(entry, m_family, m_open, this);
    m_view->installEventFilter(this);
    layout()->addWidget(m_view);
    setFixedSize(m_view->size());
    // Kept between one second and one hour: a time already past gives 1000 ms instead of a busy
    // loop, and the cap also fits the int. Due in 900 seconds, it waits about 900000 ms. Starting
    // the timer again replaces a wait still running, so a manual reload postpones the planned one.
    const qint64 wait = QDateTime::currentDateTimeUtc().msecsTo(timeline.reloadAfter);
    m_reload.start(int(qBound(qint64(1000), wait, qint64(3600 * 1000))));
}

bool WidgetHost::eventFilter(QObject *watched, QEvent *event)
{
    // Dragging anywhere on the widget moves the window.
    if (watched == m_view && event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // The pointer's offset from the window's corner. Pressed at (510, 320) with the window at
        // (500, 300) it is (10, 20); a move to (530, 340) then puts the window at (520, 320).
        if (mouse->button() == Qt::LeftButton)
            m_grab = mouse->globalPosition().toPoint() - frameGeometry().topLeft();
    } else if (watched == m_view && event->type() == QEvent::MouseMove) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->buttons() & Qt::LeftButton)
            move(mouse->globalPosition().toPoint() - m_grab);
    } else if (watched == m_view && event->type() == QEvent::MouseButtonRelease) {
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            m_settings.setValue(positionKey, pos());
    }
    // The view still gets the events handled above, which it needs to tell a click from a drag.
    return QWidget::eventFilter(watched, event);
}

QMenu *WidgetHost::makeMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    // The size is one choice of two: radio items.
    auto *sizes = new QActionGroup(menu);
    sizes->setExclusive(true);
    const std::pair<QString, RoomWidgetFamily> families[] = {
        {QStringLiteral("Small"), RoomWidgetFamily::Small}, {QStringLiteral("Medium"), RoomWidgetFamily::Medium}};
    for (const auto &[name, family] : families) {
        QAction *action = menu->addAction(name);
        action->setCheckable(true);
        action->setChecked(m_family == family);
        sizes->addAction(action);
        connect(action, &QAction::triggered, this, [this, family] {
            // Choosing the size already checked also triggers its action; the test spares a
            // needless reload.
            if (family != m_family)
                setFamily(family);
        });
    }
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Reload")), &QAction::triggered, this, &WidgetHost::reload);
    // Queued, so that quit runs from the event loop after the menu has finished with the click.
    connect(menu->addAction(QStringLiteral("Quit")), &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    return menu;
}

void WidgetHost::contextMenuEvent(QContextMenuEvent *event)
{
    // Built anew for each click, so the checked size is the current one. popup() returns at once,
    // and the menu deletes itself when it closes.
    QMenu *menu = makeMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
