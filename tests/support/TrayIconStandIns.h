#pragma once

// Stand-ins for the status item's two tray icons, told by a check what the
// trays do: which tray runs and shows the icon, when the first look ends and
// where an embedding tray holds the icon. (Widget tests only: the icons live
// with the application.)
#include "App/EmbeddedTrayIcon.h"
#include "App/StatusNotifierItem.h"

#include <QList>
#include <QRect>

#include <functional>
#include <optional>

namespace TrayIconStandIns {
// The embedded icon as a tray holds it: in no tray while unwanted; while
// wanted, at `place` (nothing: not yet taken in).
class Embedded : public EmbeddedTrayIcon {
public:
    using EmbeddedTrayIcon::EmbeddedTrayIcon;
    bool runs = false;
    bool wanted = false;
    std::optional<QRect> place;
    // Each time the icon was offered to the tray, and whether the first look
    // had ended then.
    QList<bool> offers;
    std::function<bool()> looked;

    bool trayRuns() const override { return runs; }
    std::optional<quint32> trayProcess() const override { return std::nullopt; }
    void setWanted(bool value) override
    {
        if (value && !wanted && looked)
            offers.append(looked());
        wanted = value;
        emit changed();
    }
    bool isWanted() const override { return wanted; }
    void setSymbol(const QString &) override {}
    std::optional<QRect> geometry() const override { return wanted ? place : std::optional(QRect()); }
    void moveTo(std::optional<QRect> to)
    {
        place = to;
        emit changed();
    }
};

// A StatusNotifier side whose look and tray the check tells.
class StatusNotifier : public StatusNotifierItem {
public:
    StatusNotifier() : StatusNotifierItem(QStringLiteral("unix:path=/nonexistent/bus")) {}
    bool looked = false;
    bool shown = false;

    void start(std::chrono::milliseconds) override {}
    bool hasLooked() const override { return looked; }
    bool isShown() const override { return shown; }
    void setIcon(const QString &, const QImage &) override {}
    void show(bool value)
    {
        shown = value;
        emit shownChanged(value);
    }
    void endLook()
    {
        looked = true;
        emit firstLookEnded();
    }
};
} // namespace TrayIconStandIns
