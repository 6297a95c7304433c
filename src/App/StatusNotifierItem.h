#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QDBusServiceWatcher;
class StatusNotifierItemAdaptor;

// The tray icon on trays that speak the StatusNotifierItem protocol over
// D-Bus (KDE Plasma, GNOME with the AppIndicator extension, Ubuntu): an item
// at /StatusNotifierItem on `bus` that registers with the
// StatusNotifierWatcher whenever one runs, also one that starts or restarts
// after us, and hands on the place a tray gives with a click.
//
// Qt's QSystemTrayIcon has an item of its own, but decides once per process
// whether to use it (a watcher with a host at its first look), so a tray
// that starts later never gets it, and it drops the click's place.
class StatusNotifierItem : public QObject {
    Q_OBJECT
public:
    // On the session bus, or on the bus at `busAddress`. The members a
    // check's stand-in replaces are virtual.
    explicit StatusNotifierItem(QString busAddress = {}, QObject *parent = nullptr);
    ~StatusNotifierItem() override;

    // Looks for a watcher, giving it up to `wait` for each answer of this
    // first look (a watcher that answers later is heard later), and follows
    // it from then on. Returns at once: the first look ends with
    // firstLookEnded(), on the next turn without a bus (which it logs).
    virtual void start(std::chrono::milliseconds wait = std::chrono::seconds(2));
    // The first look has ended: isShown() tells what it found.
    virtual bool hasLooked() const { return m_hasLooked; }

    // A watcher holds the item and a tray (the watcher's host) shows it.
    virtual bool isShown() const { return m_shown; }

    // Whether the program with the process id given embeds the icon's own
    // window in its tray. The item stays out of a watcher such a program
    // runs: trays that embed icons as well (GNOME Shell's AppIndicator
    // extension, Xfce's notification area) open a StatusNotifier item only
    // on a double click, or give a right click their own menu, where they
    // pass every click on an embedded icon on to it. Asked at each look.
    std::function<bool(quint32 process)> embedsIcons = [](quint32) { return false; };
    // Looks at the watcher again (what embedsIcons says has changed).
    void lookAgain();

    // The icon: the symbolic icon `name`, looked up in the trays' icon
    // themes and in `themePath`, for trays that tint such icons; `image`
    // (any square size) for the trays that take a picture.
    virtual void setIcon(const QString &name, const QImage &image);
    void setIconThemePath(const QString &path);

    // Read by the adaptor.
    QString title() const { return QStringLiteral("Roomwright"); }
    QString iconName() const { return m_iconName; }
    QString iconThemePath() const { return m_themePath; }
    const QImage &image() const { return m_image; }

signals:
    void firstLookEnded();
    void shownChanged(bool shown);
    // A left click (Activate) or a right click (ContextMenu) on the icon,
    // with the place the tray gives, in screen coordinates, and the X
    // server's time of the click where the tray tells it (else 0).
    void clicked(QPoint place, quint32 time);

private slots:
    // Registers with the watcher when there is one, then asks whether a
    // host shows the item. A slot: the watcher's signals reach it by name.
    void lookAtWatcher();

private:
    QDBusConnection connectToBus(const QString &role) const;
    // Registers with the watcher when there is one that is to hold the
    // item, then asks whether a host shows it; each answer awaited up to
    // `wait`, or the bus's own time limit without one.
    QCoro::Task<void> look(std::optional<std::chrono::milliseconds> wait);
    void setShown(bool shown);
    void endLook();
    // The item on a connection of its own, and that connection closed.
    bool offer();
    void withdraw();

    QString m_busAddress;
    // Follows the watcher.
    QDBusConnection m_bus;
    // Offers the item, while a watcher holds it.
    std::optional<QDBusConnection> m_item;
    int m_offers = 0;
    StatusNotifierItemAdaptor *m_adaptor = nullptr;
    QDBusServiceWatcher *m_watcher = nullptr;
    bool m_shown = false;
    bool m_hasLooked = false;
    // Each look counts; answers to an earlier one are dropped.
    int m_look = 0;
    QString m_iconName;
    QString m_themePath;
    QImage m_image;
};
