#pragma once

#include "Widget/RoomProvider.h"
#include "Widget/RoomWidgetInterface.h"

// The widget of kind "RoomwrightRoom": `RoomProvider` for its timelines and
// `RoomWidgetView` for its small and medium faces. The plugin serves it to
// the host; tests make it with their own clock and record file.
class RoomwrightWidget : public RoomWidgetInterface {
public:
    explicit RoomwrightWidget(RoomProvider provider = RoomProvider());

    QString kind() const override;
    QString displayName() const override;
    QString description() const override;
    QList<RoomWidgetFamily> supportedFamilies() const override;

    RoomEntry placeholder() const override;
    RoomEntry snapshot() const override;
    RoomTimeline timeline() const override;

    QWidget *makeView(const RoomEntry &entry, RoomWidgetFamily family, OpenLink open, QWidget *parent) const override;
    void setNow(QWidget *view, const QDateTime &now) const override;

private:
    RoomProvider m_provider;
};
