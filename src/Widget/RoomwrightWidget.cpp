/*
 * Joins the provider and the view behind the host's interface: entries and timelines come straight
 * from the provider, and faces are made as RoomWidgetView. The object keeps no list of the views
 * it made, so setNow must be handed the one to update.
 */
#include "Widget/RoomwrightWidget.h"

#include "Widget/RoomWidgetView.h"

RoomwrightWidget::RoomwrightWidget(RoomProvider provider) : m_provider(std::move(provider)) {}

QString RoomwrightWidget::kind() const
{
    return ControllerWidgetSnapshot::widgetKind();
}

QString RoomwrightWidget::displayName() const
{
    return QStringLiteral("Roomwright");
}

QString RoomwrightWidget::description() const
{
    return QStringLiteral("Your last room activity and pinned favorites. Open the controller to refresh or play.");
}

QList<RoomWidgetFamily> RoomwrightWidget::supportedFamilies() const
{
    return {RoomWidgetFamily::Small, RoomWidgetFamily::Medium};
}

RoomEntry RoomwrightWidget::placeholder() const
{
    return m_provider.placeholder();
}

RoomEntry RoomwrightWidget::snapshot() const
{
    return m_provider.snapshot();
}

RoomTimeline RoomwrightWidget::timeline() const
{
    return m_provider.timeline();
}

QWidget *RoomwrightWidget::makeView(const RoomEntry &entry, RoomWidgetFamily family, OpenLink open, QWidget *parent) const
{
    auto *view = new RoomWidgetView(entry, family, parent);
    // An empty `open` leaves the signal unconnected. The view is also the connection's context, so
    // the connection ends with it.
    if (open)
        QObject::connect(view, &RoomWidgetView::linkActivated, view, std::move(open));
    return view;
}

void RoomwrightWidget::setNow(QWidget *view, const QDateTime &now) const
{
    // A null pointer or a widget of another class is left alone.
    if (auto *face = qobject_cast<RoomWidgetView *>(view))
        face->setNow(now);
}
